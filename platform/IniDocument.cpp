#include "platform/IniDocument.h"

namespace {

// Only ASCII blanks are stripped: the structure of a line then reads the same
// whether its bytes are taken as UTF-8 or as ANSI, which keeps a rewritten
// file stable when it is read back in the other encoding.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f';
}

QStringView stripBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Reads a name as case-folded code points; hashing and comparing both go
// through it, so names that compare equal always hash alike.
class FoldedReader {
public:
    explicit FoldedReader(QStringView s) : s_(s) {}
    bool atEnd() const { return i_ >= s_.size(); }
    char32_t next()
    {
        char32_t c = s_[i_++].unicode();
        if (c < 0x80)
            return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
        if (QChar::isHighSurrogate(c) && i_ < s_.size() && s_[i_].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), s_[i_++].unicode());
        return QChar::toCaseFolded(c);
    }

private:
    QStringView s_;
    qsizetype i_ = 0;
};

}  // namespace

bool operator==(const CaselessName& a, const CaselessName& b) noexcept
{
    // ASCII settles almost every comparison without folding.
    const qsizetype n = a.text.size();
    if (n == b.text.size()) {
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t x = a.text[i].unicode();
            const char16_t y = b.text[i].unicode();
            if (x == y)
                continue;
            if (x >= 0x80 || y >= 0x80)
                break;
            if ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z')
                return false;
        }
        if (i == n)
            return true;
    }
    FoldedReader ra(a.text);
    FoldedReader rb(b.text);
    while (!ra.atEnd() && !rb.atEnd()) {
        if (ra.next() != rb.next())
            return false;
    }
    return ra.atEnd() && rb.atEnd();
}

size_t qHash(const CaselessName& name, size_t seed) noexcept
{
    // FNV-1a over the folded code points, high bits folded into the low ones
    // that pick the bucket.
    quint64 h = 0xCBF29CE484222325ULL ^ seed;
    FoldedReader r(name.text);
    while (!r.atEnd()) {
        h ^= r.next();
        h *= 0x100000001B3ULL;
    }
    return size_t(h ^ (h >> 29));
}

IniDocument::IniDocument(QString text) : text_(std::move(text))
{
    const QStringView all(text_);
    const qsizetype n = all.size();
    // A section's lines gather here first so that the section then gets a
    // vector of exactly the size it needs.
    std::vector<Line> lines;
    auto closeSection = [&] {
        if (!sections_.empty()) {
            Section& section = sections_.back();
            section.lines.assign(lines.begin(), lines.end());
            if (qsizetype(lines.size()) > kScanLimit) {
                for (qsizetype at = 0; at < qsizetype(lines.size()); ++at)
                    indexKey(section, at);
            }
        }
        lines.clear();
    };
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView line = stripBlanks(all.sliced(pos, end - pos));
        pos = end + 1;
        if (end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n')
            ++pos;

        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            closeSection();
            addSection(stripBlanks(line.sliced(1, line.size() - 2)));
            continue;
        }
        // Lines before the first section belong to nothing and are dropped.
        if (!sections_.empty())
            addLine(lines, line);
    }
    closeSection();
}

void IniDocument::addSection(QStringView name)
{
    const qsizetype at = qsizetype(sections_.size());
    sections_.push_back(Section{name, {}, {}});
    Index& first = sectionIndex_[Name{name}];
    if (first.at < 0)
        first.at = at;
}

void IniDocument::addLine(std::vector<Line>& lines, QStringView text)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        lines.push_back(Line{text, {}, -1, false});
    else
        lines.push_back(Line{stripBlanks(text.first(eq)), stripBlanks(text.sliced(eq + 1)), -1, true});
}

void IniDocument::indexKey(Section& section, qsizetype at)
{
    const Line& line = section.lines[size_t(at)];
    if (!line.isKey)
        return;
    Index& first = section.keys[Name{line.key}];
    if (first.at < 0)
        first.at = at;
}

qsizetype IniDocument::findKey(const Section& section, QStringView key)
{
    if (qsizetype(section.lines.size()) > kScanLimit)
        return section.keys.value(Name{key}).at;
    const Name wanted{key};
    for (qsizetype at = 0; at < qsizetype(section.lines.size()); ++at) {
        const Line& line = section.lines[size_t(at)];
        if (line.isKey && Name{line.key} == wanted)
            return at;
    }
    return -1;
}

QStringView IniDocument::keep(QStringView text)
{
    owned_.push_back(text.toString());
    return owned_.back();
}

void IniDocument::storeValue(Line& line, QStringView value)
{
    // Each line owns at most one written value, so repeated writes to a key
    // replace it rather than pile up.
    if (line.valueSlot < 0) {
        line.valueSlot = qint32(owned_.size());
        owned_.emplace_back();
    }
    QString& slot = owned_[size_t(line.valueSlot)];
    slot = value.toString();
    line.value = slot;
}

std::optional<QStringView> IniDocument::value(QStringView section, QStringView key) const
{
    const qsizetype s = sectionIndex_.value(Name{section}).at;
    if (s < 0)
        return std::nullopt;
    const Section& sec = sections_[size_t(s)];
    const qsizetype k = findKey(sec, key);
    if (k < 0)
        return std::nullopt;
    return sec.lines[size_t(k)].value;
}

void IniDocument::setValue(QStringView section, QStringView key, QStringView value)
{
    qsizetype s = sectionIndex_.value(Name{section}).at;
    if (s < 0) {
        s = qsizetype(sections_.size());
        addSection(keep(section));
    }
    Section& sec = sections_[size_t(s)];
    const qsizetype k = findKey(sec, key);
    if (k >= 0) {
        storeValue(sec.lines[size_t(k)], value);
        return;
    }
    Line line{keep(key), {}, -1, true};
    storeValue(line, value);
    sec.lines.push_back(line);
    const qsizetype count = qsizetype(sec.lines.size());
    if (count == kScanLimit + 1) {
        for (qsizetype at = 0; at < count; ++at)
            indexKey(sec, at);
    } else if (count > kScanLimit + 1) {
        indexKey(sec, count - 1);
    }
}

qsizetype IniDocument::writtenLength() const
{
    qsizetype length = 0;
    for (const Section& section : sections_) {
        length += section.name.size() + 6;
        for (const Line& line : section.lines)
            length += line.key.size() + (line.isKey ? 1 + line.value.size() : 0) + 2;
    }
    return length;
}
