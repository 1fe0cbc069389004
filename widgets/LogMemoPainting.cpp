// Drawing the rows in view, the selection over them and the caret.
#include "widgets/LogMemo.h"
#include "widgets/LogMemoParts.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

using logmemo::kMargin;

// Each row is drawn plain first; its selected part is then filled over and the whole text drawn
// again, clipped to that band. Drawing the full string from the same baseline keeps the characters
// exactly in place.
void LogMemo::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    const QFontMetricsF metrics(font());
    const QPalette& colors = palette();
    const int height = lineHeight();
    const int first = firstVisibleLine();
    // One row more than fits, for the row cut off at the foot: with a height of 100 and rows of
    // 20, (100 - 3) / 20 is 4, so the loop runs to first + 5.
    const int last = std::min(viewLineCount() - 1, first + (viewport()->height() - kMargin) / height + 1);
    const qreal left = textLeft();
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    const QRect dirty = e->rect();
    painter.setFont(font());
    for (int i = first; i <= last; ++i) {
        const int top = kMargin + (i - first) * height;
        // QRect's bottom() is the last pixel inside, hence > here but <= at the top.
        if (top > dirty.bottom() || top + height <= dirty.top())
            continue;
        const QString text = fLines.line(i);
        const QPointF baseline(left, top + metrics.ascent());
        painter.setPen(colors.color(QPalette::Text));
        painter.drawText(baseline, text);
        if (!hasSelection() || i < start.line || i > end.line)
            continue;
        const int from = i == start.line ? start.column : 0;
        const int to = i == end.line ? end.column : int(text.size());
        qreal right = left + advance(text, to);
        if (i < end.line)
            right += metrics.horizontalAdvance(u' ');  // the selected line break
        const QRectF band(QPointF(left + advance(text, from), top), QPointF(right, top + height));
        painter.fillRect(band, colors.color(QPalette::Highlight));
        painter.save();
        painter.setClipRect(band);
        painter.setPen(colors.color(QPalette::HighlightedText));
        painter.drawText(baseline, text);
        painter.restore();
    }
    // Drawn last, so that the highlight cannot cover it.
    if (hasFocus() && fCaretShown && !fReadOnly)
        painter.fillRect(caretRect(), colors.color(QPalette::Text));
}
