// Simple case folding (the one-to-one mappings of the Unicode character
// database), so that names compare without regard to case the same way on
// every build, with or without Qt.
#pragma once

namespace CaseFolding {

// The folded form of a code point; the code point itself when it has none.
char32_t fold(char32_t c);

}  // namespace CaseFolding
