// The fonts of the switch picture. The family is pinned so that every
// machine draws the same pixels.
#pragma once

#include <QFont>

namespace vornalis {

// The frames' labels: bold, 12 pixels.
inline QFont labelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

// What a canvas starts each paint with: regular, 12 pixels.
inline QFont canvasFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

}  // namespace vornalis
