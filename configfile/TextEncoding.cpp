#include "configfile/TextEncoding.h"

#include "configfile/AnsiCodePage.h"
#include "configfile/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

bool isAscii(std::string_view bytes)
{
    // Eight bytes at a time: any high bit set means a byte above 0x7F.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    }
    return true;
}

// Appends the leading ASCII bytes to `out` as characters; returns how
// many. Goes through a small buffer so that `out` is written once, never
// zero-filled ahead.
std::size_t appendAscii(std::string_view bytes, std::u16string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    constexpr std::size_t kSlice = 1024;
    char16_t buffer[kSlice];
    std::size_t i = 0;
    while (i < n) {
        const std::size_t sliceEnd = std::min(n, i + kSlice);
        std::size_t k = i;
        for (; sliceEnd - k >= 8; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + k, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (std::size_t j = 0; j < 8; ++j)
                buffer[k - i + j] = p[k + j];
        }
        for (; k < sliceEnd && p[k] < 0x80; ++k)
            buffer[k - i] = p[k];
        out.append(buffer, k - i);
        const bool stopped = k < sliceEnd;
        i = k;
        if (stopped)
            break;
    }
    return i;
}

std::size_t countLineFeeds(std::string_view bytes)
{
    // Eight bytes at a time: each lane of `lanes` counts the line feeds of
    // its byte position, for at most 255 words so that no lane overflows.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    std::size_t count = 0;
    while (end - p >= 8) {
        std::uint64_t lanes = 0;
        for (int words = 0; words < 255 && end - p >= 8; ++words, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t x = word ^ (kOnes * '\n');
            // High bit of each lane set exactly where the byte is zero.
            const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
            lanes += zero >> 7;
        }
        count += std::size_t((lanes * kOnes) >> 56);
    }
    for (; p < end; ++p)
        count += *p == '\n';
    return count;
}

// Copies code units as they are, unpaired surrogates included, so that a
// UTF-16 file writes back byte for byte. A stray last byte cannot be a
// character and reads as U+FFFD.
std::u16string decodeUtf16(std::string_view bytes, bool bigEndian)
{
    const std::size_t units = bytes.size() / 2;
    std::u16string out(units + bytes.size() % 2, u'\0');
    char16_t* dst = out.data();
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < units; ++i, src += 2) {
        const char16_t hi = bigEndian ? src[0] : src[1];
        const char16_t lo = bigEndian ? src[1] : src[0];
        *dst++ = char16_t((hi << 8) | lo);
    }
    if (bytes.size() % 2)
        *dst = Utf8::kReplacement;
    return out;
}

char* encodeUtf16(std::u16string_view text, bool bigEndian, char* out)
{
    auto* dst = reinterpret_cast<unsigned char*>(out);
    for (const char16_t u : text) {
        dst[bigEndian ? 0 : 1] = static_cast<unsigned char>(u >> 8);
        dst[bigEndian ? 1 : 0] = static_cast<unsigned char>(u & 0xFF);
        dst += 2;
    }
    return reinterpret_cast<char*>(dst);
}

// The most bytes one code unit takes.
std::size_t maxBytesPerUnit(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return AnsiCodePage::maxEncodedSize(u"x");
    case TextEncoding::Utf8:
    case TextEncoding::Utf8WithBom:
        return Utf8::maxEncodedSize(1);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return 2;
    }
    return 3;
}

}  // namespace

DecodedText decodeText(std::string_view bytes)
{
    TextDecoder decoder(bytes.size());
    decoder.add(bytes);
    return decoder.finish();
}

TextDecoder::TextDecoder(std::size_t expectedSize) : fExpected(expectedSize) {}

void TextDecoder::add(std::string_view bytes)
{
    if (fState == State::Kept) {
        fBytes += bytes;
        return;
    }
    std::string start;
    if (fState == State::Start) {
        // The longest mark must be in before the first look.
        fBytes += bytes;
        if (fBytes.size() < kUtf8Bom.size())
            return;
        const std::string_view head(fBytes);
        if (head.starts_with(kUtf8Bom) || head.starts_with(kUtf16LEBom) || head.starts_with(kUtf16BEBom)) {
            fBytes.reserve(fExpected);
            fState = State::Kept;
            return;
        }
        start.swap(fBytes);
        bytes = start;
        fText.reserve(fExpected);
        fState = State::Ascii;
    }
    // One pass for the usual plain ASCII file; the rest is kept and looked
    // at again only when a byte above 0x7F turns up.
    const std::size_t ascii = appendAscii(bytes, fText);
    fLineFeeds += countLineFeeds(bytes.substr(0, ascii));
    fLineFeedsUpTo = fText.size();
    if (ascii < bytes.size()) {
        fBytes.assign(bytes.substr(ascii));
        fState = State::Kept;
    }
}

DecodedText TextDecoder::finish()
{
    DecodedText decoded = decode();
    const std::u16string_view added = std::u16string_view(decoded.text).substr(fLineFeedsUpTo);
    decoded.lineFeeds = fLineFeeds + std::size_t(std::count(added.begin(), added.end(), u'\n'));
    return decoded;
}

DecodedText TextDecoder::decode()
{
    const std::string_view bytes(fBytes);
    if (fText.empty()) {
        if (bytes.starts_with(kUtf8Bom))
            return {Utf8::decode(bytes.substr(3)), TextEncoding::Utf8WithBom};
        if (bytes.starts_with(kUtf16LEBom))
            return {decodeUtf16(bytes.substr(2), false), TextEncoding::Utf16LE};
        if (bytes.starts_with(kUtf16BEBom))
            return {decodeUtf16(bytes.substr(2), true), TextEncoding::Utf16BE};
        // Too short for a mark, or with nothing decoded yet.
        if (fState == State::Start) {
            fState = State::Ascii;
            std::string start;
            start.swap(fBytes);
            add(start);
            return decode();
        }
    }
    if (bytes.empty())
        return {std::move(fText), TextEncoding::Ansi};
    // Cut after ASCII, which never ends a multi-byte character.
    if (Utf8::isValid(bytes)) {
        fText += Utf8::decode(bytes);
        return {std::move(fText), TextEncoding::Utf8};
    }
    fText += AnsiCodePage::decode(bytes);
    return {std::move(fText), TextEncoding::Ansi};
}

TextEncoder::TextEncoder(TextEncoding encoding, std::size_t expectedLength)
    : fEncoding(encoding),
      fByteWise(encoding != TextEncoding::Utf16LE && encoding != TextEncoding::Utf16BE)
{
    const std::string_view mark = fEncoding == TextEncoding::Utf8WithBom ? kUtf8Bom
                                : fEncoding == TextEncoding::Utf16LE     ? kUtf16LEBom
                                : fEncoding == TextEncoding::Utf16BE     ? kUtf16BEBom
                                                                         : std::string_view();
    // Room for the text as ASCII (all of it, for UTF-16); pages of a large
    // buffer are only taken from the system where text lands.
    reserve(mark.size() + expectedLength * (fByteWise ? 1 : 2) + 16);
    for (const char c : mark)
        fBuffer[fSize++] = c;
}

void TextEncoder::reserve(std::size_t more)
{
    if (fCapacity - fSize >= more)
        return;
    const std::size_t capacity = std::max(fSize + more, fCapacity + fCapacity / 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (fSize)
        std::memcpy(grown.get(), fBuffer.get(), fSize);
    fBuffer = std::move(grown);
    fCapacity = capacity;
}

char* TextEncoder::encodeInto(std::u16string_view piece, char* out) const
{
    switch (fEncoding) {
    case TextEncoding::Ansi:
        return AnsiCodePage::encodeInto(piece, out);
    case TextEncoding::Utf8:
    case TextEncoding::Utf8WithBom:
        return Utf8::encodeInto(piece, out);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return encodeUtf16(piece, fEncoding == TextEncoding::Utf16BE, out);
    }
    return nullptr;
}

bool TextEncoder::addLong(std::u16string_view piece)
{
    char* out = fBuffer.get() + fSize;
    const std::size_t n = piece.size();
    std::size_t i = 0;
    // Four code units at a time while they are all ASCII (the packing
    // reads them in little-endian order).
    for (; std::endian::native == std::endian::little && n - i >= 4; i += 4) {
        std::uint64_t units;
        std::memcpy(&units, piece.data() + i, 8);
        if (units & 0xFF80FF80FF80FF80ULL)
            break;
        units = (units | units >> 8) & 0x0000FFFF0000FFFFULL;
        const std::uint32_t packed = std::uint32_t(units | units >> 16);
        std::memcpy(out + i, &packed, 4);
    }
    for (; i < n; ++i) {
        if (piece[i] >= 0x80) {
            fSize += i;
            return addSlowly(piece.substr(i));
        }
        out[i] = static_cast<char>(piece[i]);
    }
    fSize += n;
    return true;
}

bool TextEncoder::addSlowly(std::u16string_view piece)
{
    if (fFailed)
        return false;
    // In slices, so that no single call of the system's converter meets
    // more than it can count.
    constexpr std::size_t kSlice = std::size_t(1) << 20;
    while (!piece.empty()) {
        std::size_t n = std::min(piece.size(), kSlice);
        // A slice never ends between the two halves of a surrogate pair.
        if (n < piece.size() && Utf8::isHighSurrogate(piece[n - 1]))
            --n;
        const std::u16string_view slice = piece.substr(0, n);
        reserve(n * maxBytesPerUnit(fEncoding));
        char* const start = fBuffer.get() + fSize;
        const char* end = encodeInto(slice, start);
        if (!end) {
            fFailed = true;
            return false;
        }
        // Checked while the bytes are fresh in the cache; the whole output is
        // looked at again only when this finds a byte above 0x7F.
        if (!fNonAscii)
            fNonAscii = !isAscii(std::string_view(start, std::size_t(end - start)));
        fSize += std::size_t(end - start);
        piece.remove_prefix(n);
    }
    return true;
}

bool TextEncoder::readsAsUtf8() const
{
    return fNonAscii && Utf8::isValid(bytes());
}
