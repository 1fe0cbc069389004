/*
 * Draws a graphics scene into a QImage and judges the result by its pixels: colour within a
 * tolerance per channel, or a count of dark pixels in a box. An image can also be saved as a PNG.
 */
#include "RenderSupport.h"

#include <QGraphicsScene>
#include <QImageWriter>
#include <QPainter>

#include <cstdlib>

namespace testsupport {

QImage renderScene(QGraphicsScene& scene, const QRectF& area)
{
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass starts from white again, so the returned image holds the second paint alone.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), area.size()), area);
    }
    return image;
}

int lightness(QRgb pixel)
{
    return qGray(pixel);
}

bool closeTo(QRgb pixel, QColor expected, int tolerance)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

int darkPixels(const QImage& image, const QRect& box, int threshold)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside it: top 0 with height 10
    // covers rows 0 to 9.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (lightness(image.pixel(x, y)) < threshold)
                ++count;
    return count;
}

QString savePicture(const QImage& image, const QString& path)
{
    if (image.isNull())
        return QStringLiteral("no image to write to %1").arg(path);
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return {};
    return QStringLiteral("%1: %2").arg(path, writer.errorString());
}

}  // namespace testsupport
