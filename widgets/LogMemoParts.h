// What the files of LogMemo share among themselves and nobody else needs:
// the view's fixed measures and the character classes of word-wise moves.
#pragma once

#include <QChar>
#include <QString>

namespace logmemo {

// Room between the frame and the text.
inline constexpr int kMargin = 3;
inline constexpr int kCaretWidth = 1;

// What word-wise moves and double-clicks treat as one run of characters.
enum class CharKind { Space, Word, Other };

CharKind kindOf(QChar c);

// True when the column would fall between the two halves of a character
// outside the Basic Multilingual Plane.
bool splitsPair(const QString& text, int column);

}  // namespace logmemo
