// The colours of the switch drawings and of what the window says about them,
// named once. 32-bit ARGB, alpha in the top byte.
#pragma once

#include <QColor>

inline const QColor kBlack(0xFF000000u);
inline const QColor kWhite(0xFFFFFFFFu);
inline const QColor kLightSteelBlue(0xFFB0C4DEu);  // the far end of the bodies' and pins' fill
inline const QColor kBlue(0xFF0000FFu);            // the pin under the pointer
inline const QColor kLightGrey(0xFFE0E0E0u);       // the relay body before its first paint
inline const QColor kGreen(0xFF008000u);           // proven by readback
inline const QColor kDarkRed(0xFF8B0000u);         // not proven, or a card error
