#include "configfile/AnsiCodePage.h"

#ifdef _WIN32

#include "configfile/Utf8.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <limits>

namespace AnsiCodePage {

std::u16string decode(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    if (GetACP() == CP_UTF8)
        return Utf8::decode(bytes);
    // The Win32 calls take int lengths, so huge input goes in pieces; a piece
    // never ends on a lead byte, which keeps double-byte characters whole.
    std::u16string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t n = std::min<std::size_t>(bytes.size() - pos, std::size_t(1) << 28);
        if (pos + n < bytes.size() && IsDBCSLeadByte(static_cast<BYTE>(bytes[pos + n - 1])))
            --n;
        const int len = MultiByteToWideChar(CP_ACP, 0, bytes.data() + pos, int(n), nullptr, 0);
        const std::size_t start = out.size();
        out.resize(start + std::size_t(len));
        MultiByteToWideChar(CP_ACP, 0, bytes.data() + pos, int(n),
                            reinterpret_cast<wchar_t*>(out.data() + start), len);
        pos += n;
    }
    return out;
}

std::size_t maxEncodedSize(std::u16string_view text)
{
    return Utf8::maxEncodedSize(text.size());  // UTF-8 as the code page; others take at most 2
}

char* encodeInto(std::u16string_view text, char* out)
{
    if (text.empty())
        return out;
    if (text.size() > std::size_t(std::numeric_limits<int>::max() / 4))
        return nullptr;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int room = int(maxEncodedSize(text));
    if (GetACP() == CP_UTF8) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, wide, int(text.size()), out, room, nullptr, nullptr);
        return len > 0 ? out + len : nullptr;
    }
    BOOL lossy = FALSE;
    const int len = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), out, room,
                                        nullptr, &lossy);
    return len > 0 && !lossy ? out + len : nullptr;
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

// The byte for a character, or -1 when the code page has none.
int byteFor(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == ch)
            return 0x80 + i;
    }
    return -1;
}

}  // namespace

std::u16string decode(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    char16_t* dst = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = (b & 0xE0) == 0x80 ? kHighControls[b - 0x80] : char16_t(b);
    }
    return out;
}

std::size_t maxEncodedSize(std::u16string_view text)
{
    return text.size();
}

char* encodeInto(std::u16string_view text, char* out)
{
    for (const char16_t u : text) {
        if (u < 0x80) {
            *out++ = static_cast<char>(u);
            continue;
        }
        const int b = byteFor(u);
        if (b < 0)
            return nullptr;
        *out++ = static_cast<char>(b);
    }
    return out;
}

}  // namespace AnsiCodePage

#endif
