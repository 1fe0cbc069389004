// How a configuration file's bytes become text and back.
#pragma once

#include <cstddef>
#include <memory>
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
    std::size_t lineFeeds = 0;  // counted while the bytes were fresh in the cache
};

// A byte-order mark decides; without one, bytes that are valid UTF-8 and not
// plain ASCII are UTF-8, anything else is ANSI.
DecodedText decodeText(std::string_view bytes);

// decodeText for bytes that arrive in pieces. Plain ASCII goes straight into
// the text, so a large file's bytes need not be kept; only from a byte-order
// mark or the first byte above 0x7F on are the bytes kept to be looked at
// whole.
class TextDecoder {
public:
    explicit TextDecoder(std::size_t expectedSize = 0);
    void add(std::string_view bytes);
    DecodedText finish();

private:
    DecodedText decode();
    enum class State { Start, Ascii, Kept };
    State fState = State::Start;
    std::size_t fExpected;
    std::u16string fText;  // the ASCII before fBytes
    std::string fBytes;    // the start of the file, or what follows the ASCII
    std::size_t fLineFeeds = 0;  // in fText up to fLineFeedsUpTo
    std::size_t fLineFeedsUpTo = 0;
};

// Encodes text handed over in pieces, the encoding's byte-order mark first,
// straight into one buffer sized for the whole text, so that a large file
// never needs its whole text in one more string and no byte is copied twice.
class TextEncoder {
public:
    TextEncoder(TextEncoding encoding, std::size_t expectedLength);
    // False once ANSI has met a character it cannot hold; what follows is
    // then ignored.
    bool add(std::u16string_view piece)
    {
        // Almost all text is ASCII, which every byte-wise encoding writes as
        // it is; anything else takes the general path. The short pieces
        // that punctuate each line are copied here without a call.
        if (fFailed || !fByteWise || fCapacity - fSize < piece.size())
            return addSlowly(piece);
        if (piece.size() >= 4)
            return addLong(piece);
        char* out = fBuffer.get() + fSize;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] >= 0x80) {
                fSize += i;
                return addSlowly(piece.substr(i));
            }
            out[i] = static_cast<char>(piece[i]);
        }
        fSize += piece.size();
        return true;
    }
    // True when what is written, read without a byte-order mark, would be
    // taken for UTF-8: valid UTF-8 that is not plain ASCII.
    bool readsAsUtf8() const;
    std::string_view bytes() const { return {fBuffer.get(), fSize}; }

private:
    bool addLong(std::u16string_view piece);
    bool addSlowly(std::u16string_view piece);
    // Encodes into `out`, which has room for the piece, and returns the end
    // of what it wrote, or nullptr.
    char* encodeInto(std::u16string_view piece, char* out) const;
    void reserve(std::size_t more);

    TextEncoding fEncoding;
    bool fByteWise;  // ASCII is written byte for byte
    // Not a std::string: that would be zero-filled ahead of being written.
    std::unique_ptr<char[]> fBuffer;
    std::size_t fCapacity = 0;
    std::size_t fSize = 0;
    bool fFailed = false;
    bool fNonAscii = false;
};
