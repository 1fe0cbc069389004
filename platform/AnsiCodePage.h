// The system's ANSI code page: the one a Windows build gets from the system,
// Windows-1252 everywhere else so that files move between machines unchanged.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>


namespace AnsiCodePage {

QString decode(QByteArrayView bytes);

// The most bytes `text` can take in the code page.
qsizetype maxEncodedSize(QStringView text);

// Writes the text's bytes at `out`, which has room for maxEncodedSize(text),
// and returns the end of what it wrote; nullptr when some character has no
// form in the code page, so that the caller can pick an encoding that holds
// it rather than write a substitute.
char* encodeInto(QStringView text, char* out);

}  // namespace AnsiCodePage
