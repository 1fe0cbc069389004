#include "configfile/IniDocument.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>


namespace {

// Only ASCII blanks are stripped: the structure of a line then reads the same
// whether its bytes are taken as UTF-8 or as ANSI, which keeps a rewritten
// file stable when it is read back in the other encoding.
bool isBlank(char16_t u)
{
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f';
}

std::u16string_view stripBlanks(std::u16string_view s)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

}  // namespace

IniDocument::IniDocument(std::u16string text) : fText(std::make_unique<const std::u16string>(std::move(text)))
{
    const std::u16string_view all(*fText);
    const std::size_t n = all.size();
    // One look ahead at the line count spares the line vector its copies as
    // it grows.
    fLines.reserve(std::size_t(std::count(all.begin(), all.end(), u'\n')) + 1);
    auto closeSection = [&] {
        if (!fSections.empty()) {
            Section& section = fSections.back();
            section.count = std::uint32_t(fLines.size() - section.first);
            if (std::ptrdiff_t(section.count) > kScanLimit)
                indexKeys(section, 0);
        }
    };
    std::size_t pos = 0;
    while (pos < n) {
        std::size_t end = pos;
        while (end < n && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const std::u16string_view line = stripBlanks(all.substr(pos, end - pos));
        pos = end + 1;
        if (end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n')
            ++pos;

        if (line.empty() || line.front() == u';')
            continue;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            closeSection();
            addSection(stripBlanks(line.substr(1, line.size() - 2)));
            continue;
        }
        // Lines before the first section belong to nothing and are dropped.
        if (!fSections.empty())
            addLine(line);
    }
    closeSection();
}

void IniDocument::addSection(std::u16string_view name)
{
    const std::ptrdiff_t at = std::ptrdiff_t(fSections.size());
    if (fLines.size() > UINT32_MAX)
        throw std::length_error("too many lines in a configuration file");
    fSections.push_back(Section{name, std::uint32_t(fLines.size()), 0, nullptr});
    fSectionIndex.addFirst(name, at, [this](std::ptrdiff_t i) { return fSections[std::size_t(i)].name; });
}

namespace {

std::uint32_t valueLength(std::u16string_view value)
{
    if (value.size() > UINT32_MAX)
        throw std::length_error("line too long in a configuration file");
    return std::uint32_t(value.size());
}

}  // namespace

void IniDocument::addLine(std::u16string_view text)
{
    const std::size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos) {
        fLines.push_back(Line{text, nullptr, 0, -1});
        return;
    }
    const std::u16string_view value = stripBlanks(text.substr(eq + 1));
    // A value may be empty but is never null: its place in the text marks a key line.
    fLines.push_back(Line{stripBlanks(text.substr(0, eq)), value.data(), valueLength(value), -1});
}

void IniDocument::indexKeys(Section& section, std::ptrdiff_t from)
{
    if (!section.extra)
        section.extra = std::make_unique<SectionExtra>();
    const auto keyAt = [this, &section](std::ptrdiff_t at) { return lineAt(section, std::size_t(at)).key; };
    for (std::ptrdiff_t at = from; at < std::ptrdiff_t(section.size()); ++at) {
        const Line& line = lineAt(section, std::size_t(at));
        if (line.isKey())
            section.extra->keys.addFirst(line.key, at, keyAt);
    }
}

std::ptrdiff_t IniDocument::findKey(const Section& section, std::u16string_view key) const
{
    const std::size_t size = section.size();
    if (std::ptrdiff_t(size) > kScanLimit)
        return section.extra->keys.find(
            key, [this, &section](std::ptrdiff_t at) { return lineAt(section, std::size_t(at)).key; });
    const CaselessName wanted{key};
    for (std::size_t at = 0; at < size; ++at) {
        const Line& line = lineAt(section, at);
        if (line.isKey() && CaselessName{line.key} == wanted)
            return std::ptrdiff_t(at);
    }
    return -1;
}

std::ptrdiff_t IniDocument::findSection(std::u16string_view name) const
{
    return fSectionIndex.find(name, [this](std::ptrdiff_t i) { return fSections[std::size_t(i)].name; });
}

std::u16string_view IniDocument::keep(std::u16string_view text)
{
    fOwned.push_back(std::make_unique<std::u16string>(text));
    return *fOwned.back();
}

void IniDocument::storeValue(Line& line, std::u16string_view value)
{
    // Each line owns at most one written value, so repeated writes to a key
    // replace it rather than pile up.
    if (line.valueSlot < 0) {
        line.valueSlot = std::int32_t(fOwned.size());
        fOwned.push_back(std::make_unique<std::u16string>());
    }
    std::u16string& slot = *fOwned[std::size_t(line.valueSlot)];
    slot.assign(value);
    line.value = slot.data();
    line.valueLength = valueLength(slot);
}

std::optional<std::u16string_view> IniDocument::value(std::u16string_view section,
                                                      std::u16string_view key) const
{
    const std::ptrdiff_t s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const Section& sec = fSections[std::size_t(s)];
    const std::ptrdiff_t k = findKey(sec, key);
    if (k < 0)
        return std::nullopt;
    return lineAt(sec, std::size_t(k)).valueText();
}

void IniDocument::setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    std::ptrdiff_t s = findSection(section);
    if (s < 0) {
        s = std::ptrdiff_t(fSections.size());
        addSection(keep(section));
    }
    Section& sec = fSections[std::size_t(s)];
    const std::ptrdiff_t k = findKey(sec, key);
    if (k >= 0) {
        storeValue(lineAt(sec, std::size_t(k)), value);
        return;
    }
    if (!sec.extra)
        sec.extra = std::make_unique<SectionExtra>();
    Line line{keep(key), nullptr, 0, -1};
    storeValue(line, value);
    sec.extra->added.push_back(line);
    const std::ptrdiff_t count = std::ptrdiff_t(sec.size());
    if (count == kScanLimit + 1)
        indexKeys(sec, 0);
    else if (count > kScanLimit + 1)
        indexKeys(sec, count - 1);
}

std::size_t IniDocument::writtenLength() const
{
    std::size_t length = 0;
    auto lineLength = [](const Line& line) {
        return line.key.size() + (line.isKey() ? 1 + line.valueLength : 0) + 2;
    };
    for (const Section& section : fSections) {
        length += section.name.size() + 6;
        for (std::size_t i = 0; i < section.count; ++i)
            length += lineLength(fLines[section.first + i]);
        if (section.extra) {
            for (const Line& line : section.extra->added)
                length += lineLength(line);
        }
    }
    return length;
}
