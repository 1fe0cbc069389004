// The sections and lines of a configuration file, kept in file order for
// writing and indexed by case-insensitive name so that a look-up does not
// scan the file.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// A section or key name compared without regard to case.
struct CaselessName {
    QStringView text;
};
bool operator==(const CaselessName& a, const CaselessName& b) noexcept;
size_t qHash(const CaselessName& name, size_t seed) noexcept;

class IniDocument {
public:
    IniDocument() = default;
    // Parses decoded file text.
    explicit IniDocument(QString text);

    // The first occurrence of `key` in the first section called `section`.
    // The view is valid until the document next changes.
    std::optional<QStringView> value(QStringView section, QStringView key) const;
    // Updates the key in place, or adds it at the end of the section, adding
    // the section at the end when there is none.
    void setValue(QStringView section, QStringView key, QStringView value);

    bool isEmpty() const { return sections_.empty(); }
    // The written form, handed to `put` piece by piece: every line ends in
    // CR LF, with an empty line after each section.
    template <typename Put>
    void write(Put&& put) const;
    // Length of the written form in UTF-16 code units.
    qsizetype writtenLength() const;

private:
    using Name = CaselessName;
    // A position in sections_ or in a section's lines; -1 until set, so that
    // one hash operation both finds and claims a slot.
    struct Index {
        qsizetype at = -1;
    };
    struct Line {
        QStringView key;  // the whole text of a line that is not a key line
        QStringView value;
        qint32 valueSlot = -1;  // where owned_ holds a written value
        bool isKey = false;
    };
    struct Section {
        QStringView name;
        std::vector<Line> lines;
        // First occurrence of each key, kept only for sections longer than
        // kScanLimit lines; shorter ones are searched directly, which costs
        // no more than hashing and keeps small sections light.
        QHash<Name, Index> keys;
    };
    static constexpr qsizetype kScanLimit = 16;

    void addSection(QStringView name);
    static void addLine(std::vector<Line>& lines, QStringView text);
    static void indexKey(Section& section, qsizetype at);
    static qsizetype findKey(const Section& section, QStringView key);
    QStringView keep(QStringView text);
    void storeValue(Line& line, QStringView value);

    // Every view above points into text_ or into a string of owned_; neither
    // is ever changed in place, so the views stay valid (also in copies,
    // which share the same buffers).
    QString text_;
    std::vector<QString> owned_;
    std::vector<Section> sections_;
    QHash<Name, Index> sectionIndex_;  // first occurrence of each section
};

template <typename Put>
void IniDocument::write(Put&& put) const
{
    for (const Section& section : sections_) {
        put(u"[");
        put(section.name);
        put(u"]\r\n");
        for (const Line& line : section.lines) {
            put(line.key);
            if (line.isKey) {
                put(u"=");
                put(line.value);
            }
            put(u"\r\n");
        }
        put(u"\r\n");
    }
}
