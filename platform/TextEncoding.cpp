#include "platform/TextEncoding.h"

#include "platform/AnsiCodePage.h"

#include <cstring>

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LEBom[] = "\xFF\xFE";
constexpr char kUtf16BEBom[] = "\xFE\xFF";

bool isAscii(QByteArrayView bytes)
{
    // Eight bytes at a time: any high bit set means a byte above 0x7F.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        quint64 word;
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
qsizetype widenAscii(QByteArrayView bytes, QChar* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    auto* dst = reinterpret_cast<char16_t*>(out);
    qsizetype i = 0;
    for (; n - i >= 8; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
        for (int k = 0; k < 8; ++k)
            dst[i + k] = p[i + k];
    }
    for (; i < n && p[i] < 0x80; ++i)
        dst[i] = p[i];
    return i;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int trail;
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
            return false;
        }
        if (end - p <= trail)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= trail; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += trail + 1;
    }
    return true;
}

// Copies code units as they are, unpaired surrogates included, so that a
// UTF-16 file writes back byte for byte. A stray last byte cannot be a
// character and reads as U+FFFD.
QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    const qsizetype units = bytes.size() / 2;
    QString out(units + bytes.size() % 2, Qt::Uninitialized);
    QChar* dst = out.data();
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < units; ++i, src += 2) {
        const char16_t hi = bigEndian ? src[0] : src[1];
        const char16_t lo = bigEndian ? src[1] : src[0];
        *dst++ = QChar(char16_t((hi << 8) | lo));
    }
    if (bytes.size() % 2)
        *dst = QChar::ReplacementCharacter;
    return out;
}

char* encodeUtf16(QStringView text, bool bigEndian, char* out)
{
    auto* dst = reinterpret_cast<unsigned char*>(out);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        dst[bigEndian ? 0 : 1] = static_cast<unsigned char>(u >> 8);
        dst[bigEndian ? 1 : 0] = static_cast<unsigned char>(u & 0xFF);
        dst += 2;
    }
    return reinterpret_cast<char*>(dst);
}

// At most 3 bytes per UTF-16 unit. An unpaired surrogate is no character
// and becomes U+FFFD.
char* encodeUtf8(QStringView text, char* out)
{
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            *dst++ = static_cast<unsigned char>(c);
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            else
                c = QChar::ReplacementCharacter;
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

// Bytes to set aside at first: what mostly-ASCII text takes, so that a big
// file's buffer is no larger than it needs to be.
qsizetype initialCapacity(TextEncoding encoding, qsizetype length)
{
    const bool utf16 = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    return (utf16 ? length * 2 : length + length / 16) + 16;
}

}  // namespace

DecodedText decodeText(QByteArrayView bytes)
{
    if (bytes.startsWith(QByteArrayView(kUtf8Bom)))
        return {QString::fromUtf8(bytes.sliced(3)), TextEncoding::Utf8WithBom};
    if (bytes.startsWith(QByteArrayView(kUtf16LEBom)))
        return {decodeUtf16(bytes.sliced(2), false), TextEncoding::Utf16LE};
    if (bytes.startsWith(QByteArrayView(kUtf16BEBom)))
        return {decodeUtf16(bytes.sliced(2), true), TextEncoding::Utf16BE};
    // One pass for the usual plain ASCII file; the rest is looked at again
    // only when a byte above 0x7F turns up.
    QString text(bytes.size(), Qt::Uninitialized);
    const qsizetype ascii = widenAscii(bytes, text.data());
    if (ascii == bytes.size())
        return {text, TextEncoding::Ansi};
    const QByteArrayView rest = bytes.sliced(ascii);
    if (isValidUtf8(rest)) {
        text.clear();
        return {QString::fromUtf8(bytes), TextEncoding::Utf8};
    }
    // Cut after ASCII, which never ends a multi-byte character.
    text.truncate(ascii);
    text += AnsiCodePage::decode(rest);
    return {text, TextEncoding::Ansi};
}

TextEncoder::TextEncoder(TextEncoding encoding, qsizetype expectedLength)
    : encoding_(encoding), out_(initialCapacity(encoding, expectedLength), Qt::Uninitialized)
{
    const char* bom = encoding_ == TextEncoding::Utf8WithBom ? kUtf8Bom
                    : encoding_ == TextEncoding::Utf16LE     ? kUtf16LEBom
                    : encoding_ == TextEncoding::Utf16BE     ? kUtf16BEBom
                                                             : "";
    const qsizetype size = qsizetype(std::strlen(bom));
    std::memcpy(room(size), bom, size_t(size));
    used_ += size;
}

char* TextEncoder::room(qsizetype bytes)
{
    if (out_.size() - used_ < bytes)
        out_.resize(qMax(out_.size() + out_.size() / 2, used_ + bytes));
    return out_.data() + used_;
}

bool TextEncoder::add(QStringView piece)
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
        start = room(piece.size() * 3);
        end = encodeUtf8(piece, start);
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
        nonAscii_ = !isAscii(QByteArrayView(start, end - start));
    used_ = end - out_.constData();
    return true;
}

bool TextEncoder::readsAsUtf8() const
{
    return nonAscii_ && isValidUtf8(QByteArrayView(out_.constData(), used_));
}

QByteArray TextEncoder::take()
{
    out_.resize(used_);
    return std::move(out_);
}
