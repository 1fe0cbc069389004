// UTF-8 and UTF-16 conversions the configuration files need, independent of
// any library so that every build converts alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Utf8 {

constexpr char16_t kReplacement = 0xFFFD;

inline bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline char32_t combineSurrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view bytes);

// Bytes to UTF-16. Each byte that does not start a well-formed sequence
// becomes one U+FFFD, and decoding goes on at the next byte.
std::u16string decode(std::string_view bytes);

// The most bytes encodeInto writes for `units` UTF-16 code units.
constexpr std::size_t maxEncodedSize(std::size_t units) { return units * 3; }

// Writes the UTF-8 form of `text` at `out` and returns the end of what it
// wrote. An unpaired surrogate is no character and becomes U+FFFD.
char* encodeInto(std::u16string_view text, char* out);

std::string encode(std::u16string_view text);

}  // namespace Utf8
