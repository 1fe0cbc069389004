// The colours that say whether a switch is proven, shared by the frame's
// drawing and the readback monitor.
#pragma once

#include <QColor>

inline const QColor kGreen(0xFF008000u);
inline const QColor kDarkRed(0xFF8B0000u);
