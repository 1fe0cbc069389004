// The system's ANSI code page: the one a Windows build gets from the system,
// Windows-1252 everywhere else so that files move between machines unchanged.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace AnsiCodePage {

QString decode(QByteArrayView bytes);

// Empty when some character has no form in the code page; the caller then
// picks an encoding that can hold it rather than writing a substitute.
std::optional<QByteArray> encode(QStringView text);

}  // namespace AnsiCodePage
