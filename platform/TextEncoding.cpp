#include "platform/TextEncoding.h"

#include "platform/AnsiCodePage.h"

#include <optional>
#include <utility>

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LEBom[] = "\xFF\xFE";
constexpr char kUtf16BEBom[] = "\xFE\xFF";

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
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

QByteArray encodeUtf16(QStringView text, bool bigEndian)
{
    QByteArray out((text.size() + 1) * 2, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    auto put = [&](char16_t u) {
        dst[bigEndian ? 0 : 1] = static_cast<unsigned char>(u >> 8);
        dst[bigEndian ? 1 : 0] = static_cast<unsigned char>(u & 0xFF);
        dst += 2;
    };
    put(0xFEFF);
    for (const QChar ch : text)
        put(ch.unicode());
    return out;
}

}  // namespace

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

DecodedText decodeText(QByteArrayView bytes)
{
    if (bytes.startsWith(QByteArrayView(kUtf8Bom)))
        return {QString::fromUtf8(bytes.sliced(3)), TextEncoding::Utf8WithBom};
    if (bytes.startsWith(QByteArrayView(kUtf16LEBom)))
        return {decodeUtf16(bytes.sliced(2), false), TextEncoding::Utf16LE};
    if (bytes.startsWith(QByteArrayView(kUtf16BEBom)))
        return {decodeUtf16(bytes.sliced(2), true), TextEncoding::Utf16BE};
    if (!isAscii(bytes) && isValidUtf8(bytes))
        return {QString::fromUtf8(bytes), TextEncoding::Utf8};
    return {AnsiCodePage::decode(bytes), TextEncoding::Ansi};
}

QByteArray encodeText(QStringView text, TextEncoding& encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        if (std::optional<QByteArray> ansi = AnsiCodePage::encode(text))
            return *std::move(ansi);
        // Rather than lose characters to "?", switch to an encoding that
        // holds them all and that every reader recognises by its mark.
        encoding = TextEncoding::Utf8WithBom;
        return QByteArray(kUtf8Bom) + text.toUtf8();
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf8WithBom:
        return QByteArray(kUtf8Bom) + text.toUtf8();
    case TextEncoding::Utf16LE:
        return encodeUtf16(text, false);
    case TextEncoding::Utf16BE:
        return encodeUtf16(text, true);
    }
    return {};
}
