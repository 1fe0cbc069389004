#include "widgets/SpriteCache.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace {

// Room around the area for antialiased edges.
constexpr int kMargin = 2;
// Height of the bands in which the used part of a sprite is measured.
constexpr int kBand = 24;

// Splits the pixmap into bands and keeps, per band, the columns that hold
// anything.
QList<QRect> usedParts(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QList<QRect> parts;
    for (int top = 0; top < image.height(); top += kBand) {
        const int bottom = std::min(image.height(), top + kBand);
        int left = image.width();
        int right = -1;
        for (int y = top; y < bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(row[x]) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        if (right >= left)
            parts.append(QRect(left, top, right - left + 1, bottom - top));
    }
    // Each copy has its cost; one whole copy wins unless the parts save most of it.
    qint64 used = 0;
    for (const QRect& part : parts)
        used += qint64(part.width()) * part.height();
    if (used * 2 > qint64(image.width()) * image.height())
        return {image.rect()};
    return parts;
}

}  // namespace

void SpriteCache::draw(QPainter* canvas, const QString& key, const QRectF& area, const Paint& paint)
{
    const QTransform transform = canvas->combinedTransform();  // area to device pixels
    QPaintDevice* device = canvas->device();
    if (transform.type() > QTransform::TxRotate || !device || device->devicePixelRatioF() != 1.0 ||
        canvas->opacity() != 1.0) {
        paint(canvas);
        return;
    }

    const QRectF onDevice = transform.mapRect(area);
    const double wholeX = std::floor(onDevice.left());
    const double wholeY = std::floor(onDevice.top());
    // The sub-pixel offset and the turn decide the antialiasing, so they are
    // part of the key; the whole-pixel place is not.
    const int fractionX = int(std::lround((onDevice.left() - wholeX) * 64.0));
    const int fractionY = int(std::lround((onDevice.top() - wholeY) * 64.0));
    const auto fixed = [](double value) { return qint64(std::llround(value * 65536.0)); };
    const Key fullKey{key,
                      {fractionX, fractionY, fixed(transform.m11()), fixed(transform.m12()), fixed(transform.m21()),
                       fixed(transform.m22()), fixed(area.width()), fixed(area.height())}};

    auto found = fSprites.constFind(fullKey);
    if (found == fSprites.constEnd()) {
        const QSize size(int(std::ceil(onDevice.width() + 1.0)) + 2 * kMargin,
                         int(std::ceil(onDevice.height() + 1.0)) + 2 * kMargin);
        Sprite sprite{QPixmap(size), {}};
        sprite.pixels.fill(Qt::transparent);
        QPainter painter(&sprite.pixels);
        painter.setRenderHints(canvas->renderHints());
        painter.setFont(canvas->font());
        painter.setPen(canvas->pen());
        painter.setBrush(canvas->brush());
        // The canvas' transform, moved so that the area lands at the margin
        // with the same sub-pixel offset as on the canvas.
        const QTransform shift = QTransform::fromTranslate(kMargin - wholeX, kMargin - wholeY);
        painter.setTransform(transform * shift);
        paint(&painter);
        painter.end();
        sprite.parts = usedParts(sprite.pixels);
        found = fSprites.insert(fullKey, sprite);
    }

    canvas->save();
    canvas->resetTransform();
    const QPointF origin(wholeX - kMargin, wholeY - kMargin);
    for (const QRect& part : found->parts)
        canvas->drawPixmap(origin + QPointF(part.topLeft()), found->pixels, QRectF(part));
    canvas->restore();
}
