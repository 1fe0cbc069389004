/*
 * Converts between UTF-8 bytes and UTF-16 code units, replacing malformed input instead of
 * failing. One classifier of byte sequences serves both the validity check and the decoder, so the
 * two agree on what is well formed. The encoder writes into a buffer its caller has already sized
 * for the worst case. No state is kept between calls, so a character split across two of them is
 * not rejoined.
 */
#include "configfile/Utf8.h"

namespace Utf8 {

namespace {

// Length of the well-formed sequence at p (before end), or 0 when there is none.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char b = *p;
    if (b < 0x80)
        return 1;
    std::size_t trail;
    // The first byte can narrow the range of the second byte only; later ones may take all of 0x80
    // to 0xBF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        trail = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        trail = 2;
        if (b == 0xE0)
            lo = 0xA0;  // overlong
        else if (b == 0xED)
            hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        trail = 3;
        if (b == 0xF0)
            lo = 0x90;  // overlong
        else if (b == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before p[1] is read: a sequence cut off by the end of the input counts as
    // malformed.
    if (std::size_t(end - p) <= trail)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i <= trail; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return trail + 1;
}

}  // namespace

bool isValid(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const std::size_t n = sequenceLength(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

std::u16string decode(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');  // never more units than bytes
    char16_t* dst = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            *dst++ = *p++;
            continue;
        }
        const std::size_t n = sequenceLength(p, end);
        if (n == 0) {
            *dst++ = kReplacement;
            ++p;
            continue;
        }
        // The mask drops the length bits: for 0xE2 0x82 0xAC, n is 3 and the mask 0x0F, leaving 2,
        // which the loop extends to 0x82 and then 0x20AC.
        char32_t c = *p & (0x7F >> n);
        for (std::size_t i = 1; i < n; ++i)
            c = c << 6 | (p[i] & 0x3F);
        p += n;
        if (c < 0x10000) {
            *dst++ = char16_t(c);
        } else {
            // U+1F600 becomes 0xF600 here, whose upper and lower ten bits give 0xD83D and 0xDE00.
            c -= 0x10000;
            *dst++ = char16_t(0xD800 + (c >> 10));
            *dst++ = char16_t(0xDC00 + (c & 0x3FF));
        }
    }
    out.resize(std::size_t(dst - out.data()));
    return out;
}

char* encodeInto(std::u16string_view text, char* out)
{
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *dst++ = static_cast<unsigned char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A pair consumes two units and writes four bytes, so the limit of three bytes per
            // unit still holds.
            if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(text[i + 1]))
                c = combineSurrogates(c, text[++i]);
            else
                c = kReplacement;
        }
        if (c < 0x800) {
            *dst++ = static_cast<unsigned char>(0xC0 | c >> 6);
        } else if (c < 0x10000) {
            *dst++ = static_cast<unsigned char>(0xE0 | c >> 12);
            *dst++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        } else {
            *dst++ = static_cast<unsigned char>(0xF0 | c >> 18);
            *dst++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        }
        *dst++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return reinterpret_cast<char*>(dst);
}

std::string encode(std::u16string_view text)
{
    std::string out(maxEncodedSize(text.size()), '\0');
    out.resize(std::size_t(encodeInto(text, out.data()) - out.data()));
    return out;
}

}  // namespace Utf8
