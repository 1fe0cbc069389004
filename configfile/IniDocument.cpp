/*
 * Splits decoded configuration text into sections and lines in one pass, then serves look-ups and
 * changes on that structure. Loaded names and values stay ranges of the original text, while
 * written ones get strings of their own through keep, so both kinds are read through text(). A
 * look-up runs findSection and then findKey, which yield positions, negative when nothing matches.
 * Each change to the content also adjusts fWrittenLength. A section longer than kScanLimit must
 * have its key index built before findKey is called on it.
 */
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

IniDocument::IniDocument(std::u16string text, std::size_t lineFeeds)
    : fText(std::make_unique<const std::u16string>(std::move(text)))
{
    const std::u16string_view all(*fText);
    const std::size_t n = all.size();
    // Positions are kept in 32 bits, sizes in 31.
    if (n >= kOwned)
        throw std::length_error("configuration file too large");
    // Knowing the line count spares the line vector its copies as it grows.
    if (lineFeeds == kUncounted)
        lineFeeds = std::size_t(std::count(all.begin(), all.end(), u'\n'));
    // One more than the line feeds, since the last line may end without one. The cap at n keeps an
    // overstated count from reserving more than the text could fill.
    fLines.reserve(std::min(lineFeeds, n) + 1);
    // A section's length is known only when the next header or the end of the text is reached. The
    // count must be set before indexKeys runs, which takes its range from size().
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
        // One pass finds the line's end and its first "=": most characters
        // lie above all three and cost one comparison.
        std::size_t end = pos;
        std::size_t eq = std::u16string_view::npos;
        for (; end < n; ++end) {
            const char16_t c = all[end];
            if (c <= u'=') {
                if (c == u'\r' || c == u'\n')
                    break;
                if (c == u'=' && eq == std::u16string_view::npos)
                    eq = end;
            }
        }
        const std::u16string_view line = stripBlanks(all.substr(pos, end - pos));
        // CR LF counts as one line end, and so does a lone CR or LF. At the end of the text pos
        // becomes n + 1, which also ends the loop.
        pos = end + 1;
        if (end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n')
            ++pos;

        if (line.empty() || line.front() == u';')
            continue;
        // This test comes before any split at "=", so "[a=b]" opens a section called "a=b", while
        // "[a]=b" is a key line whose key is "[a]".
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            closeSection();
            addSection(loaded(stripBlanks(line.substr(1, line.size() - 2))));
            continue;
        }
        // Lines before the first section belong to nothing and are dropped.
        if (!fSections.empty())
            addLine(line, eq == std::u16string_view::npos ? eq : eq - std::size_t(line.data() - all.data()));
    }
    closeSection();
}

void IniDocument::addSection(TextRef name)
{
    const std::ptrdiff_t at = std::ptrdiff_t(fSections.size());
    if (fLines.size() > UINT32_MAX)
        throw std::length_error("too many lines in a configuration file");
    // The next loaded line will land at `first`. The count stays 0 until closeSection sets it, and
    // for good in a section that setValue creates.
    fSections.push_back(Section{name, std::uint32_t(fLines.size()), 0, nullptr});
    // The 6 are two brackets and two CR LF pairs, so a section called "Main" adds 10.
    fWrittenLength += text(name).size() + 6;
    fSectionIndex.addFirst(text(name), at, [this](std::ptrdiff_t i) { return text(fSections[std::size_t(i)].name); });
}

// Here `eq` counts from the start of the stripped line. For "  a = 1" the scan finds 4 and the
// line starts at 2, so 2 arrives and gives key "a" and value "1". Any further "=" stays in the
// value.
void IniDocument::addLine(std::u16string_view text, std::size_t eq)
{
    if (eq == std::u16string_view::npos) {
        fLines.push_back(Line{loaded(text), kNoValue});
        fWrittenLength += lineLength(fLines.back());
        return;
    }
    // A value may be empty but always has a place in the text, which marks a key line.
    fLines.push_back(Line{loaded(stripBlanks(text.substr(0, eq))), loaded(stripBlanks(text.substr(eq + 1)))});
    fWrittenLength += lineLength(fLines.back());
}

// Positions are added in ascending order, so the earliest of several equal keys is the one kept.
// Lines without "=" are not indexed but still take up a position.
void IniDocument::indexKeys(Section& section, std::ptrdiff_t from)
{
    if (!section.extra)
        section.extra = std::make_unique<SectionExtra>();
    const auto keyAt = [this, &section](std::ptrdiff_t at) { return text(lineAt(section, std::size_t(at)).key); };
    for (std::ptrdiff_t at = from; at < std::ptrdiff_t(section.size()); ++at) {
        const Line& line = lineAt(section, std::size_t(at));
        if (line.isKey())
            section.extra->keys.addFirst(text(line.key), at, keyAt);
    }
}

std::ptrdiff_t IniDocument::findKey(const Section& section, std::u16string_view key) const
{
    const std::size_t size = section.size();
    // 16 lines are scanned, 17 use the index. There is no check for a missing `extra` here, so
    // whoever lengthens a section must index it before the next look-up.
    if (std::ptrdiff_t(size) > kScanLimit)
        return section.extra->keys.find(
            key, [this, &section](std::ptrdiff_t at) { return text(lineAt(section, std::size_t(at)).key); });
    const CaselessName wanted{key};
    for (std::size_t at = 0; at < size; ++at) {
        const Line& line = lineAt(section, at);
        if (line.isKey() && CaselessName{text(line.key)} == wanted)
            return std::ptrdiff_t(at);
    }
    return -1;
}

std::ptrdiff_t IniDocument::findSection(std::u16string_view name) const
{
    return fSectionIndex.find(name, [this](std::ptrdiff_t i) { return text(fSections[std::size_t(i)].name); });
}

IniDocument::TextRef IniDocument::keep(std::u16string_view piece)
{
    if (fOwned.size() >= kOwned)
        throw std::length_error("too many changes to a configuration file");
    fOwned.push_back(std::make_unique<std::u16string>(piece));
    // The flag stands in place of a length, so text() takes the string's current size and
    // storeValue can assign a longer value without changing the TextRef.
    return TextRef{std::uint32_t(fOwned.size() - 1), kOwned};
}

void IniDocument::storeValue(Line& line, std::u16string_view value)
{
    // Each line owns at most one written value, so repeated writes to a key
    // replace it rather than pile up.
    fWrittenLength = fWrittenLength - text(line.value).size() + value.size();
    if (line.value.owned())
        fOwned[line.value.at]->assign(value);
    else
        line.value = keep(value);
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
    return text(lineAt(sec, std::size_t(k)).value);
}

void IniDocument::setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    std::ptrdiff_t s = findSection(section);
    if (s < 0) {
        s = std::ptrdiff_t(fSections.size());
        addSection(keep(section));
    }
    // Taken only after addSection, which may grow fSections and move its elements.
    Section& sec = fSections[std::size_t(s)];
    const std::ptrdiff_t k = findKey(sec, key);
    if (k >= 0) {
        storeValue(lineAt(sec, std::size_t(k)), value);
        return;
    }
    if (!sec.extra)
        sec.extra = std::make_unique<SectionExtra>();
    const TextRef keyRef = keep(key);
    sec.extra->added.push_back(Line{keyRef, keep(value)});
    fWrittenLength += lineLength(sec.extra->added.back());
    const std::ptrdiff_t count = std::ptrdiff_t(sec.size());
    // The line that takes the section to 17 has the whole of it indexed, as findKey stops scanning
    // at that size. Beyond that the older lines are already indexed and only the last is added.
    if (count == kScanLimit + 1)
        indexKeys(sec, 0);
    else if (count > kScanLimit + 1)
        indexKeys(sec, count - 1);
}

std::vector<IniDocument::Entry> IniDocument::entries(std::u16string_view section) const
{
    std::vector<Entry> lines;
    const std::ptrdiff_t s = findSection(section);
    if (s < 0)
        return lines;
    const Section& sec = fSections[std::size_t(s)];
    lines.reserve(sec.size());
    for (std::size_t at = 0; at < sec.size(); ++at) {
        const Line& line = lineAt(sec, at);
        lines.push_back({text(line.key), line.isKey() ? std::optional(text(line.value)) : std::nullopt});
    }
    return lines;
}

void IniDocument::clearSection(std::u16string_view section)
{
    const std::ptrdiff_t s = findSection(section);
    if (s < 0)
        return;
    Section& sec = fSections[std::size_t(s)];
    // The lengths come off first, because size() and lineAt() depend on the count and `extra` that
    // are reset below. The header's own share stays counted.
    for (std::size_t at = 0; at < sec.size(); ++at)
        fWrittenLength -= lineLength(lineAt(sec, at));
    // The loaded lines stay in fLines, no longer part of any section.
    sec.count = 0;
    sec.extra.reset();
}
