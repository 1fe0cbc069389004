/*
 * Treats paths purely as strings: the public functions first find where the last component begins
 * and look for a dot only after it, so a dot in a folder name is never taken for an extension.
 */
#include "configfile/PathNames.h"

namespace {

bool isSeparator(char16_t c)
{
#ifdef _WIN32
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

std::size_t fileNameStart(std::u16string_view path)
{
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return i;
}

}  // namespace

namespace PathNames {

std::u16string changeExtension(std::u16string_view path, std::u16string_view ext)
{
    const std::size_t start = fileNameStart(path);
    const std::u16string_view name = path.substr(start);
    if (name.empty())
        return std::u16string(path);
    const std::size_t dot = name.rfind(u'.');
    // For "a.b/c.txt", start is 4 and dot is 1, so the first five characters, "a.b/c", are kept.
    std::u16string result(path.substr(0, dot == std::u16string_view::npos ? path.size() : start + dot));
    if (!ext.empty()) {
        if (!ext.starts_with(u'.'))
            result += u'.';
        result += ext;
    }
    return result;
}

std::u16string_view fileNameWithoutExtension(std::u16string_view path)
{
    const std::u16string_view name = path.substr(fileNameStart(path));
    return name.substr(0, name.rfind(u'.'));
}

}  // namespace PathNames
