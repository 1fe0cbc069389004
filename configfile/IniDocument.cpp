#include "configfile/IniDocument.h"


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

IniDocument::IniDocument(std::u16string text) : text_(std::make_unique<const std::u16string>(std::move(text)))
{
    const std::u16string_view all(*text_);
    const std::size_t n = all.size();
    // A section's lines gather here first so that the section then gets a
    // vector of exactly the size it needs.
    std::vector<Line> lines;
    auto closeSection = [&] {
        if (!sections_.empty()) {
            Section& section = sections_.back();
            section.lines.assign(lines.begin(), lines.end());
            if (std::ptrdiff_t(lines.size()) > kScanLimit) {
                for (std::ptrdiff_t at = 0; at < std::ptrdiff_t(lines.size()); ++at)
                    indexKey(section, at);
            }
        }
        lines.clear();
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
        if (!sections_.empty())
            addLine(lines, line);
    }
    closeSection();
}

void IniDocument::addSection(std::u16string_view name)
{
    const std::ptrdiff_t at = std::ptrdiff_t(sections_.size());
    sections_.push_back(Section{name, {}, {}});
    sectionIndex_.addFirst(name, at, [this](std::ptrdiff_t i) { return sections_[std::size_t(i)].name; });
}

void IniDocument::addLine(std::vector<Line>& lines, std::u16string_view text)
{
    const std::size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos)
        lines.push_back(Line{text, {}, -1, false});
    else
        lines.push_back(Line{stripBlanks(text.substr(0, eq)), stripBlanks(text.substr(eq + 1)), -1, true});
}

auto IniDocument::keyAt(const Section& section)
{
    return [&section](std::ptrdiff_t at) { return section.lines[std::size_t(at)].key; };
}

void IniDocument::indexKey(Section& section, std::ptrdiff_t at)
{
    const Line& line = section.lines[std::size_t(at)];
    if (!line.isKey)
        return;
    section.keys.addFirst(line.key, at, keyAt(section));
}

std::ptrdiff_t IniDocument::findKey(const Section& section, std::u16string_view key)
{
    if (std::ptrdiff_t(section.lines.size()) > kScanLimit)
        return section.keys.find(key, keyAt(section));
    const CaselessName wanted{key};
    for (std::ptrdiff_t at = 0; at < std::ptrdiff_t(section.lines.size()); ++at) {
        const Line& line = section.lines[std::size_t(at)];
        if (line.isKey && CaselessName{line.key} == wanted)
            return at;
    }
    return -1;
}

std::ptrdiff_t IniDocument::findSection(std::u16string_view name) const
{
    return sectionIndex_.find(name, [this](std::ptrdiff_t i) { return sections_[std::size_t(i)].name; });
}

std::u16string_view IniDocument::keep(std::u16string_view text)
{
    owned_.push_back(std::make_unique<std::u16string>(text));
    return *owned_.back();
}

void IniDocument::storeValue(Line& line, std::u16string_view value)
{
    // Each line owns at most one written value, so repeated writes to a key
    // replace it rather than pile up.
    if (line.valueSlot < 0) {
        line.valueSlot = std::int32_t(owned_.size());
        owned_.push_back(std::make_unique<std::u16string>());
    }
    std::u16string& slot = *owned_[std::size_t(line.valueSlot)];
    slot.assign(value);
    line.value = slot;
}

std::optional<std::u16string_view> IniDocument::value(std::u16string_view section,
                                                      std::u16string_view key) const
{
    const std::ptrdiff_t s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const Section& sec = sections_[std::size_t(s)];
    const std::ptrdiff_t k = findKey(sec, key);
    if (k < 0)
        return std::nullopt;
    return sec.lines[std::size_t(k)].value;
}

void IniDocument::setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    std::ptrdiff_t s = findSection(section);
    if (s < 0) {
        s = std::ptrdiff_t(sections_.size());
        addSection(keep(section));
    }
    Section& sec = sections_[std::size_t(s)];
    const std::ptrdiff_t k = findKey(sec, key);
    if (k >= 0) {
        storeValue(sec.lines[std::size_t(k)], value);
        return;
    }
    Line line{keep(key), {}, -1, true};
    storeValue(line, value);
    sec.lines.push_back(line);
    const std::ptrdiff_t count = std::ptrdiff_t(sec.lines.size());
    if (count == kScanLimit + 1) {
        for (std::ptrdiff_t at = 0; at < count; ++at)
            indexKey(sec, at);
    } else if (count > kScanLimit + 1) {
        indexKey(sec, count - 1);
    }
}

std::size_t IniDocument::writtenLength() const
{
    std::size_t length = 0;
    for (const Section& section : sections_) {
        length += section.name.size() + 6;
        for (const Line& line : section.lines)
            length += line.key.size() + (line.isKey ? 1 + line.value.size() : 0) + 2;
    }
    return length;
}
