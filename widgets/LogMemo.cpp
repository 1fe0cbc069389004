// The memo as a widget: construction, appending, and the events that only
// keep the view and the caret's blink in step. Layout, editing, keys, the
// mouse and painting each have a file of their own (LogMemo*.cpp).
#include "widgets/LogMemo.h"

#include <QGuiApplication>
#include <QScrollBar>
#include <QStyleHints>

LogMemo::LogMemo(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Pinned like the rest of the program's fonts, so that every machine
    // shows the same; fixed pitch keeps the driver calls' columns aligned.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    setFont(mono);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void LogMemo::appendLine(const QString& value)
{
    if (!isVisible()) {
        // Nothing on screen to keep up to date: showing the memo catches up.
        fLines.append(value);
        followDroppedLines(fLines.droppedByLastChange());
        return;
    }
    const bool follow = atBottom();
    const int firstNew = fLines.lineCount();
    fLines.append(value);
    const int dropped = fLines.droppedByLastChange();
    followDroppedLines(dropped);
    updateScrollBars();
    QScrollBar* bar = verticalScrollBar();
    if (follow)
        bar->setValue(bar->maximum());
    if (dropped > 0 || firstNew <= bar->value() + fullRows())
        viewport()->update();
}

void LogMemo::setMaximumLineCount(int count)
{
    fLines.setMaximumLineCount(count);
    followDroppedLines(fLines.droppedByLastChange());
    if (isVisible())
        updateScrollBars();
    viewport()->update();
}

void LogMemo::followDroppedLines(int dropped)
{
    if (dropped <= 0)
        return;
    const auto up = [dropped](TextPos p) { return p.line >= dropped ? TextPos{p.line - dropped, p.column} : TextPos{}; };
    fCaret = up(fCaret);
    fAnchor = up(fAnchor);
    // A view at the end goes on following it; one scrolled up keeps its lines.
    if (!atBottom())
        verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - dropped));
}

void LogMemo::setReadOnly(bool readOnly)
{
    fReadOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    restartBlink();
    viewport()->update();
}

void LogMemo::restartBlink()
{
    fCaretShown = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && isVisible() && !fReadOnly && period > 0)
        fBlink.start(period / 2, this);
    else
        fBlink.stop();
}

void LogMemo::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    followOrKeepPlace();
}

void LogMemo::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    followOrKeepPlace();
    restartBlink();
}

void LogMemo::hideEvent(QHideEvent* e)
{
    fBlink.stop();
    QAbstractScrollArea::hideEvent(e);
}

void LogMemo::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        followOrKeepPlace();
}

void LogMemo::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void LogMemo::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    fBlink.stop();
    viewport()->update();
}

void LogMemo::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != fBlink.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    fCaretShown = !fCaretShown;
    viewport()->update(caretRect());
}
