// How a configuration file's bytes become text and back.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

enum class TextEncoding {
    Ansi,          // the system's ANSI code page, no byte-order mark
    Utf8,          // UTF-8 found without a byte-order mark
    Utf8WithBom,
    Utf16LE,       // always with its byte-order mark
    Utf16BE,
};

struct DecodedText {
    QString text;
    TextEncoding encoding = TextEncoding::Ansi;
};

// A byte-order mark decides; without one, bytes that are valid UTF-8 and not
// plain ASCII are UTF-8, anything else is ANSI.
DecodedText decodeText(QByteArrayView bytes);

// Encodes text handed over in pieces, the encoding's byte-order mark first,
// so that a large file never needs its whole text in one more string.
class TextEncoder {
public:
    TextEncoder(TextEncoding encoding, qsizetype expectedLength);
    // False once ANSI has met a character it cannot hold; what follows is
    // then ignored.
    bool add(QStringView piece);
    // True when what is written, read without a byte-order mark, would be
    // taken for UTF-8: valid UTF-8 that is not plain ASCII.
    bool readsAsUtf8() const;
    QByteArray take();

private:
    // Room for `bytes` more at the end of what is written.
    char* room(qsizetype bytes);

    TextEncoding encoding_;
    QByteArray out_;  // its size is capacity; `used_` is what is written
    qsizetype used_ = 0;
    bool failed_ = false;
    bool nonAscii_ = false;
};
