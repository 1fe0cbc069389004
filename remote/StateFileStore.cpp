/*
 * Turns a file name into a path in the configured folder, or into an SCPI error with its text.
 * check runs the steps in order: nameError judges the text alone, the rules file is refused for a
 * store, pathOf builds the path, and lookAt inspects what is there. The disk is not consulted
 * until the name has passed. The file itself is neither opened nor changed here.
 */
#include "remote/StateFileStore.h"

#include "configfile/Utf8.h"

#include "remote/ScpiArguments.h"
#include "remote/ScpiErrors.h"

#include <array>
#include <cctype>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

namespace vornalis::remote {

namespace {

std::string upperAscii(std::string_view text)
{
    std::string upper;
    for (const char c : text)
        upper += char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Names Windows gives to devices: "con.txt" opens the console, not a file.
// Blanks before the extension do not make them files either.
bool isDeviceName(std::string_view name)
{
    // Cuts at the first dot, so "con.tar.gz" is judged as "CON"; with the blanks stripped, "nul
    // .txt" is judged as "NUL".
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    const std::string upper = upperAscii(base);
    static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const std::string_view device : kPlain) {
        if (upper == device)
            return true;
    }
    if (!upper.starts_with("COM") && !upper.starts_with("LPT"))
        return false;
    // A port's number: a digit, or the superscript one, two or three.
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9"
           || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The station's rules file, read at start: "Default", any case, whatever
// extension the name gives (the store replaces it with kExtension).
bool isRulesFileName(std::string_view name)
{
    // Cuts at the last dot as pathOf does, so the test agrees with the file that would be written:
    // "default.txt" matches, while "default.old.txt" stands for default.old.RFSwitchConfig and
    // does not.
    return upperAscii(name.substr(0, name.rfind('.'))) == "DEFAULT";
}

enum class Found { Nothing, RegularFile, Link, Other, Unreadable };

struct Look {
    Found found = Found::Nothing;
    std::string reason;  // Unreadable: the system's words
};

// What is at the path itself, links not followed.
Look lookAt(const std::string& path)
{
#ifdef _WIN32
    // The first call only measures, the second converts. The size is passed explicitly, so no
    // terminator is counted; the wstring supplies its own for GetFileAttributesW. An empty path
    // gives length 0 and ends as Unreadable.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length <= 0
        || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), wide.data(), length)
               != length)
        return {Found::Unreadable, "the path is not UTF-8"};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a missing file or folder counts as Nothing; another failure, such as denied access,
        // must not pass for a free path.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        return {Found::Unreadable, "system error " + std::to_string(error)};
    }
    // Symbolic links and junctions are reparse points.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {Found::Link, {}};
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return {Found::Other, {}};
    return {Found::RegularFile, {}};
#else
    struct stat status {};
    // lstat rather than stat: stat would report on a link's target, and the Link case below could
    // never occur.
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return {Found::Unreadable, std::strerror(errno)};
    }
    if (S_ISLNK(status.st_mode))
        return {Found::Link, {}};
    if (!S_ISREG(status.st_mode))
        return {Found::Other, {}};
    return {Found::RegularFile, {}};
#endif
}

}  // namespace

std::string StateFileStore::nameError(std::string_view name)
{
    if (name.empty())
        return "the name is empty";
    if (!Utf8::isValid(name))
        return "the name is not UTF-8";
    // Bytes can be tested one at a time because in valid UTF-8 the bytes of a multi-byte character
    // are all 0x80 or above, so none is mistaken for a separator.
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':')
            return "a name only, no folders or drives";
        if (b < 0x20 || b == 0x7F)
            return "control characters in the name";
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return "the name holds a character file names cannot hold";
    }
    if (name.find("..") != std::string_view::npos)
        return "a name only, no folders or drives";
    if (name.front() == '.' || name.front() == ' ')
        return "the name starts with a dot or a space";
    if (name.back() == '.' || name.back() == ' ')
        return "the name ends with a dot or a space";
    if (isDeviceName(name))
        return "the name is a device name";
    return {};
}

std::string StateFileStore::pathOf(std::string_view name) const
{
    const std::size_t dot = name.rfind('.');
    std::string path = fFolder;
    if (!path.empty() && path.back() != '/'
#ifdef _WIN32
        && path.back() != '\\'
#endif
    )
        path += '/';
    // Without a dot, npos takes the whole name; "bench.v2" loses its "v2" and becomes
    // bench.RFSwitchConfig, the same file as "bench".
    path += name.substr(0, dot);
    path += '.';
    path += kExtension;
    return path;
}

StateFileStore::Checked StateFileStore::check(std::string_view name, Use use) const
{
    if (std::string reason = nameError(name); !reason.empty())
        return {kFileNameError, std::move(reason), {}};
    if (use == Use::Store && isRulesFileName(name))
        return {kFileNameError, "Default holds the station's rules and is never written", {}};
    std::string path = pathOf(name);
    const Look look = lookAt(path);
    switch (look.found) {
    case Found::Nothing:
        // A store may create a new file, so a missing one is an error for a load only.
        if (use == Use::Load)
            return {kFileNameNotFound, "no such file: " + path.substr(path.rfind('/') + 1), {}};
        break;
    case Found::RegularFile: break;
    case Found::Link: return {kMassStorageError, "a link is not followed: " + path, {}};
    case Found::Other: return {kMassStorageError, "not a regular file: " + path, {}};
    case Found::Unreadable: return {kMassStorageError, path + ": " + look.reason, {}};
    }
    return {0, {}, std::move(path)};
}

}  // namespace vornalis::remote
