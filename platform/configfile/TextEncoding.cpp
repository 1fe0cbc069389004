#include "platform/configfile/TextEncoding.h"

#include "platform/configfile/AnsiCodePage.h"
#include "platform/configfile/Utf8.h"

#include <algorithm>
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

// Copies the leading ASCII bytes into `out` as characters; returns how many.
std::size_t widenAscii(std::string_view bytes, char16_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
        for (std::size_t k = 0; k < 8; ++k)
            out[i + k] = p[i + k];
    }
    for (; i < n && p[i] < 0x80; ++i)
        out[i] = p[i];
    return i;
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

// Bytes to set aside at first: what mostly-ASCII text takes, so that a big
// file's buffer is no larger than it needs to be.
std::size_t initialCapacity(TextEncoding encoding, std::size_t length)
{
    const bool utf16 = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    return (utf16 ? length * 2 : length + length / 16) + 16;
}

}  // namespace

DecodedText decodeText(std::string_view bytes)
{
    if (bytes.starts_with(kUtf8Bom))
        return {Utf8::decode(bytes.substr(3)), TextEncoding::Utf8WithBom};
    if (bytes.starts_with(kUtf16LEBom))
        return {decodeUtf16(bytes.substr(2), false), TextEncoding::Utf16LE};
    if (bytes.starts_with(kUtf16BEBom))
        return {decodeUtf16(bytes.substr(2), true), TextEncoding::Utf16BE};
    // One pass for the usual plain ASCII file; the rest is looked at again
    // only when a byte above 0x7F turns up.
    std::u16string text(bytes.size(), u'\0');
    const std::size_t ascii = widenAscii(bytes, text.data());
    if (ascii == bytes.size())
        return {std::move(text), TextEncoding::Ansi};
    const std::string_view rest = bytes.substr(ascii);
    if (Utf8::isValid(rest)) {
        text.resize(ascii);
        text += Utf8::decode(rest);
        return {std::move(text), TextEncoding::Utf8};
    }
    // Cut after ASCII, which never ends a multi-byte character.
    text.resize(ascii);
    text += AnsiCodePage::decode(rest);
    return {std::move(text), TextEncoding::Ansi};
}

TextEncoder::TextEncoder(TextEncoding encoding, std::size_t expectedLength)
    : encoding_(encoding), out_(initialCapacity(encoding, expectedLength), '\0')
{
    const std::string_view bom = encoding_ == TextEncoding::Utf8WithBom ? kUtf8Bom
                               : encoding_ == TextEncoding::Utf16LE     ? kUtf16LEBom
                               : encoding_ == TextEncoding::Utf16BE     ? kUtf16BEBom
                                                                        : std::string_view();
    bom.copy(room(bom.size()), bom.size());
    used_ += bom.size();
}

char* TextEncoder::room(std::size_t bytes)
{
    if (out_.size() - used_ < bytes)
        out_.resize(std::max(out_.size() + out_.size() / 2, used_ + bytes));
    return out_.data() + used_;
}

bool TextEncoder::add(std::u16string_view piece)
{
    if (failed_)
        return false;
    char* start = nullptr;
    char* end = nullptr;
    switch (encoding_) {
    case TextEncoding::Ansi:
        start = room(AnsiCodePage::maxEncodedSize(piece));
        end = AnsiCodePage::encodeInto(piece, start);
        break;
    case TextEncoding::Utf8:
    case TextEncoding::Utf8WithBom:
        start = room(Utf8::maxEncodedSize(piece.size()));
        end = Utf8::encodeInto(piece, start);
        break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        start = room(piece.size() * 2);
        end = encodeUtf16(piece, encoding_ == TextEncoding::Utf16BE, start);
        break;
    }
    failed_ = end == nullptr;
    if (failed_)
        return false;
    // Checked while the bytes are fresh in the cache; the whole output is
    // looked at again only when this finds a byte above 0x7F.
    if (!nonAscii_)
        nonAscii_ = !isAscii(std::string_view(start, std::size_t(end - start)));
    used_ = std::size_t(end - out_.data());
    return true;
}

bool TextEncoder::readsAsUtf8() const
{
    return nonAscii_ && Utf8::isValid(std::string_view(out_.data(), used_));
}

std::string TextEncoder::take()
{
    out_.resize(used_);
    return std::move(out_);
}
