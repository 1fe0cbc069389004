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

// Encodes text with its byte-order mark. When ANSI cannot hold every
// character the text is written as UTF-8 with a mark instead, and `encoding`
// is changed to say so.
QByteArray encodeText(QStringView text, TextEncoding& encoding);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes);
