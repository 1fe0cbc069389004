// Renders graphics scenes into images and reads pixels back, for tests that
// check the drawing on the pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QGraphicsScene;

namespace testsupport {

// Renders the scene's area one to one into a white image. The scene is
// rendered twice, as a window paints it again after its first paint moved
// controls into place.
QImage renderScene(QGraphicsScene& scene, const QRectF& area);

// Lightness 0 (black) to 255 (white).
int lightness(QRgb pixel);
// True when the pixel is within tolerance of the colour in every channel.
bool closeTo(QRgb pixel, QColor expected, int tolerance = 12);
// Pixels in the box whose lightness is below the threshold.
int darkPixels(const QImage& image, const QRect& box, int threshold = 128);
// Writes the image as a PNG for a developer to look at; empty when written,
// else why not.
QString savePicture(const QImage& image, const QString& path);

}  // namespace testsupport
