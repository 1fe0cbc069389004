// QString and the engine's UTF-16 strings hold the same code units, so text
// crosses between them without conversion.
#pragma once

#include <QString>

#include <string_view>

// A view of the string's characters, valid while the string is unchanged.
inline std::u16string_view utf16View(const QString& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

inline QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}
