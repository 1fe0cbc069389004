// The system's ANSI code page: the one a Windows build gets from the system,
// Windows-1252 everywhere else so that files move between machines unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace AnsiCodePage {

std::u16string decode(std::string_view bytes);

// The most bytes `text` can take in the code page.
std::size_t maxEncodedSize(std::u16string_view text);

// Writes the text's bytes at `out`, which has room for maxEncodedSize(text),
// and returns the end of what it wrote; nullptr when some character has no
// form in the code page, so that the caller can pick an encoding that holds
// it rather than write a substitute.
char* encodeInto(std::u16string_view text, char* out);

}  // namespace AnsiCodePage
