#include "configfile/NameIndex.h"

#include "configfile/CaseFolding.h"
#include "configfile/Utf8.h"

#include <cstdint>

namespace {

// Reads a name as case-folded code points; hashing and comparing both go
// through it, so names that compare equal always hash alike.
class FoldedReader {
public:
    explicit FoldedReader(std::u16string_view s) : fText(s) {}
    bool atEnd() const { return fPos >= fText.size(); }
    char32_t next()
    {
        char32_t c = fText[fPos++];
        if (c < 0x80)
            return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
        if (Utf8::isHighSurrogate(c) && fPos < fText.size() && Utf8::isLowSurrogate(fText[fPos]))
            c = Utf8::combineSurrogates(c, fText[fPos++]);
        return CaseFolding::fold(c);
    }

private:
    std::u16string_view fText;
    std::size_t fPos = 0;
};

}  // namespace

bool operator==(const CaselessName& a, const CaselessName& b) noexcept
{
    // ASCII settles almost every comparison without folding.
    const std::size_t n = a.text.size();
    if (n == b.text.size()) {
        std::size_t i = 0;
        for (; i < n; ++i) {
            const char16_t x = a.text[i];
            const char16_t y = b.text[i];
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

std::size_t caselessHash(std::u16string_view name) noexcept
{
    // FNV-1a over the folded code points, high bits folded into the low ones
    // that pick the bucket.
    std::uint64_t h = 0xCBF29CE484222325ULL;
    FoldedReader r(name);
    while (!r.atEnd()) {
        h ^= r.next();
        h *= 0x100000001B3ULL;
    }
    return std::size_t(h ^ (h >> 29));
}

void NameIndex::grow()
{
    std::vector<Slot> old(fSlots.empty() ? 16 : fSlots.size() * 2);
    old.swap(fSlots);
    for (const Slot& slot : old) {
        if (slot.at < 0)
            continue;
        std::size_t i = slot.hash & mask();
        while (fSlots[i].at >= 0)
            i = (i + 1) & mask();
        fSlots[i] = slot;
    }
}
