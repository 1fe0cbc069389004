// How a configuration file's bytes become text and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TextEncoding {
    Ansi,          // the system's ANSI code page, no byte-order mark
    Utf8,          // UTF-8 found without a byte-order mark
    Utf8WithBom,
    Utf16LE,       // always with its byte-order mark
    Utf16BE,
};

struct DecodedText {
    std::u16string text;
    TextEncoding encoding = TextEncoding::Ansi;
};

// A byte-order mark decides; without one, bytes that are valid UTF-8 and not
// plain ASCII are UTF-8, anything else is ANSI.
DecodedText decodeText(std::string_view bytes);

// Encodes text handed over in pieces, the encoding's byte-order mark first,
// so that a large file never needs its whole text in one more string.
class TextEncoder {
public:
    TextEncoder(TextEncoding encoding, std::size_t expectedLength);
    // False once ANSI has met a character it cannot hold; what follows is
    // then ignored.
    bool add(std::u16string_view piece);
    // True when what is written, read without a byte-order mark, would be
    // taken for UTF-8: valid UTF-8 that is not plain ASCII.
    bool readsAsUtf8() const;
    std::string take();

private:
    // Encodes into `out`, which has room for the piece, and returns the end
    // of what it wrote, or nullptr.
    char* encodeInto(std::u16string_view piece, char* out) const;

    TextEncoding encoding_;
    std::string out_;
    bool failed_ = false;
    bool nonAscii_ = false;
};
