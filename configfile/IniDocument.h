// The sections and lines of a configuration file, kept in file order for
// writing and indexed by case-insensitive name so that a look-up does not
// scan the file.
#pragma once

#include "configfile/NameIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniDocument {
public:
    IniDocument() = default;
    // Parses decoded file text; `lineFeeds`, when known, is how many it holds.
    static constexpr std::size_t kUncounted = std::size_t(-1);
    explicit IniDocument(std::u16string text, std::size_t lineFeeds = kUncounted);

    // The first occurrence of `key` in the first section called `section`.
    // The view is valid until the document next changes.
    std::optional<std::u16string_view> value(std::u16string_view section, std::u16string_view key) const;
    // Updates the key in place, or adds it at the end of the section, adding
    // the section at the end when there is none.
    void setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    // A line of a section as read: a key and its value, or, for a line
    // without "=", its whole text as the key and no value.
    struct Entry {
        std::u16string_view key;
        std::optional<std::u16string_view> value;
    };
    // The lines of the first section called `section`, in file order; views
    // valid until the document next changes.
    std::vector<Entry> entries(std::u16string_view section) const;
    // Empties the first section called `section`, keeping its header and its
    // place; nothing when there is none.
    void clearSection(std::u16string_view section);

    bool isEmpty() const { return fSections.empty(); }
    // True when a section of that name (any case) is present.
    bool hasSection(std::u16string_view section) const { return findSection(section) >= 0; }
    // The written form, handed to `put` piece by piece: every line ends in
    // CR LF, with an empty line after each section.
    template <typename Put>
    void write(Put&& put) const;
    // Length of the written form in UTF-16 code units.
    std::size_t writtenLength() const { return fWrittenLength; }

private:
    // A piece of text: a range of *fText, or, with kOwned set in `size`,
    // the whole of *fOwned[at]. Positions rather than views keep a line
    // record at 16 bytes, which a file of a million lines feels.
    struct TextRef {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
        bool owned() const { return (size & kOwned) != 0; }
    };
    static constexpr std::uint32_t kOwned = 0x80000000u;
    static constexpr TextRef kNoValue{UINT32_MAX, 0};
    struct Line {
        TextRef key;  // the whole text of a line that is not a key line
        TextRef value = kNoValue;  // kNoValue: not a key line
        bool isKey() const { return value.at != kNoValue.at || value.size != kNoValue.size; }
    };
    // What a section gains after loading: lines added by setValue, and the
    // index of its keys once it is long.
    struct SectionExtra {
        std::vector<Line> added;
        // First occurrence of each key, kept only for sections longer than
        // kScanLimit lines; shorter ones are searched directly, which costs
        // no more than hashing and keeps small sections light.
        NameIndex keys;
    };
    // A section's lines are the loaded ones, fLines[first, first + count),
    // then extra->added. All loaded lines share one vector rather than one
    // heap block per section.
    struct Section {
        TextRef name;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::unique_ptr<SectionExtra> extra;
        std::size_t size() const { return count + (extra ? extra->added.size() : 0); }
    };
    static constexpr std::ptrdiff_t kScanLimit = 16;

    const Line& lineAt(const Section& section, std::size_t at) const
    {
        return at < section.count ? fLines[section.first + at] : section.extra->added[at - section.count];
    }
    Line& lineAt(Section& section, std::size_t at)
    {
        return at < section.count ? fLines[section.first + at] : section.extra->added[at - section.count];
    }
    std::u16string_view text(TextRef ref) const
    {
        return ref.owned() ? std::u16string_view(*fOwned[ref.at]) : std::u16string_view(fText->data() + ref.at, ref.size);
    }
    // A loaded piece, which lies within *fText.
    TextRef loaded(std::u16string_view piece) const
    {
        return TextRef{std::uint32_t(piece.data() - fText->data()), std::uint32_t(piece.size())};
    }
    std::size_t lineLength(const Line& line) const
    {
        return text(line.key).size() + (line.isKey() ? 1 + text(line.value).size() : 0) + 2;
    }
    void addSection(TextRef name);
    // `eq` is where the first "=" is in `text`, or npos.
    void addLine(std::u16string_view text, std::size_t eq);
    void indexKeys(Section& section, std::ptrdiff_t from);
    std::ptrdiff_t findKey(const Section& section, std::u16string_view key) const;
    std::ptrdiff_t findSection(std::u16string_view name) const;
    TextRef keep(std::u16string_view text);
    void storeValue(Line& line, std::u16string_view value);

    // Every TextRef above points into *fText or names a string of fOwned.
    // Each string has a heap home of its own that a move of the document or
    // a growing vector leaves in place (a short string kept inside a
    // std::u16string would move with it), so the views value() hands out
    // stay valid. A document is moved, never copied.
    std::unique_ptr<const std::u16string> fText;
    std::vector<std::unique_ptr<std::u16string>> fOwned;
    std::vector<Line> fLines;
    std::vector<Section> fSections;
    NameIndex fSectionIndex;  // first occurrence of each section
    // Kept up to date as the document changes, so that writing a large file
    // takes no extra pass over its lines to size the output.
    std::size_t fWrittenLength = 0;
};

template <typename Put>
void IniDocument::write(Put&& put) const
{
    auto putLine = [this, &put](const Line& line) {
        put(text(line.key));
        if (line.isKey()) {
            put(u"=");
            put(text(line.value));
        }
        put(u"\r\n");
    };
    for (const Section& section : fSections) {
        put(u"[");
        put(text(section.name));
        put(u"]\r\n");
        for (std::size_t i = 0; i < section.count; ++i)
            putLine(fLines[section.first + i]);
        if (section.extra) {
            for (const Line& line : section.extra->added)
                putLine(line);
        }
        put(u"\r\n");
    }
}
