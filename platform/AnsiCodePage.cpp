#include "platform/AnsiCodePage.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <limits>

namespace AnsiCodePage {

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    if (GetACP() == CP_UTF8)
        return QString::fromUtf8(bytes);
    // The Win32 calls take int lengths, so huge input goes in pieces; a piece
    // never ends on a lead byte, which keeps double-byte characters whole.
    QString out;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype n = qMin<qsizetype>(bytes.size() - pos, 1 << 28);
        if (pos + n < bytes.size() && IsDBCSLeadByte(static_cast<BYTE>(bytes[pos + n - 1])))
            --n;
        const int len = MultiByteToWideChar(CP_ACP, 0, bytes.data() + pos, int(n), nullptr, 0);
        const qsizetype start = out.size();
        out.resize(start + len);
        MultiByteToWideChar(CP_ACP, 0, bytes.data() + pos, int(n),
                            reinterpret_cast<wchar_t*>(out.data() + start), len);
        pos += n;
    }
    return out;
}

std::optional<QByteArray> encode(QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    if (GetACP() == CP_UTF8)
        return text.toUtf8();
    if (text.size() > std::numeric_limits<int>::max() / 4)
        return std::nullopt;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    BOOL lossy = FALSE;
    const int len = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()),
                                        nullptr, 0, nullptr, &lossy);
    if (lossy || len <= 0)
        return std::nullopt;
    QByteArray out(len, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), out.data(), len,
                        nullptr, &lossy);
    if (lossy)
        return std::nullopt;
    return out;
}

}  // namespace AnsiCodePage

#else

namespace AnsiCodePage {

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined stand for the C1 control of the same value, as on Windows, so
// that every byte reads and writes back unchanged.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<char> byteFor(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<char>(ch);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == ch)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

QString decode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b));
    }
    return out;
}

std::optional<QByteArray> encode(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    for (const QChar ch : text) {
        const std::optional<char> b = byteFor(ch.unicode());
        if (!b)
            return std::nullopt;
        *dst++ = *b;
    }
    return out;
}

}  // namespace AnsiCodePage

#endif
