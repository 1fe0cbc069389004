// Where the memo's rows and characters stand on screen and how the scroll
// bars follow the text and the caret.
#include "widgets/LogMemo.h"
#include "widgets/LogMemoParts.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QScrollBar>

#include <cmath>
#include <limits>

using logmemo::kCaretWidth;
using logmemo::kMargin;

int LogMemo::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int LogMemo::lineHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

// Rows that fit in the view whole.
int LogMemo::fullRows() const
{
    return std::max(1, (viewport()->height() - kMargin) / lineHeight());
}

// Where column 0 is drawn, in viewport coordinates.
qreal LogMemo::textLeft() const
{
    return kMargin - horizontalScrollBar()->value();
}

qreal LogMemo::advance(const QString& text, int column) const
{
    return column <= 0 ? 0.0 : QFontMetricsF(font()).horizontalAdvance(text, column);
}

LogMemo::TextPos LogMemo::positionAt(const QPointF& point) const
{
    const qint64 row = qint64(std::floor((point.y() - kMargin) / lineHeight()));
    const int line = int(std::clamp<qint64>(firstVisibleLine() + row, 0, viewLineCount() - 1));
    const QString text = fLines.line(line);
    const qreal x = point.x() - textLeft();
    // The last column whose left edge is at or before x, then whichever of
    // it and the next edge is nearer.
    int low = 0;
    int high = int(text.size());
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (advance(text, middle) <= x)
            low = middle;
        else
            high = middle - 1;
    }
    TextPos p = clamped({line, low});
    if (p.column < text.size()) {
        const TextPos next = stepRight(p);
        if (x - advance(text, p.column) > advance(text, next.column) - x)
            p = next;
    }
    return p;
}

QRect LogMemo::caretRect() const
{
    const qint64 row = qint64(fCaret.line) - firstVisibleLine();
    if (row < -1 || row > fullRows() + 1)
        return QRect();
    const int x = int(std::floor(textLeft() + advance(fLines.line(fCaret.line), fCaret.column)));
    return QRect(x, kMargin + int(row) * lineHeight(), kCaretWidth, lineHeight());
}

bool LogMemo::atBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogMemo::updateScrollBars()
{
    const int rows = fullRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, viewLineCount() - rows));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);

    // The widest character stands for all, so that a proportional fallback
    // font is not cut off at the right.
    const QFontMetricsF metrics(font());
    const qreal charWidth = std::max(metrics.averageCharWidth(), metrics.horizontalAdvance(u'W'));
    const qreal textWidth = std::min<qreal>(std::ceil(fLines.maxLineLength() * charWidth),
                                            std::numeric_limits<int>::max() / 2);
    const int view = viewport()->width();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, int(textWidth) + 2 * kMargin + kCaretWidth - view));
    horizontal->setPageStep(view);
    horizontal->setSingleStep(std::max(1, int(charWidth * 2)));
}

// After the view was shown or its size or font changed: a view at the end
// stays at the end. A hidden memo waits until it is shown.
void LogMemo::followOrKeepPlace()
{
    if (!isVisible())
        return;
    const bool follow = atBottom();
    updateScrollBars();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

void LogMemo::ensureCaretVisible()
{
    if (!isVisible())
        return;
    QScrollBar* vertical = verticalScrollBar();
    const int rows = fullRows();
    if (fCaret.line < vertical->value())
        vertical->setValue(fCaret.line);
    else if (fCaret.line - vertical->value() >= rows)
        vertical->setValue(fCaret.line - rows + 1);

    QScrollBar* horizontal = horizontalScrollBar();
    const qreal x = advance(fLines.line(fCaret.line), fCaret.column);
    const int view = std::max(1, viewport()->width() - 2 * kMargin - kCaretWidth);
    if (x < horizontal->value())
        horizontal->setValue(int(std::floor(x)));
    else if (x > horizontal->value() + view)
        horizontal->setValue(int(std::ceil(x)) - view);
}
