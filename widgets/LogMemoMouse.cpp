// The mouse: placing the caret, selecting by dragging and double-clicking,
// and the context menu.
#include "widgets/LogMemo.h"
#include "widgets/LogMemoParts.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

using logmemo::CharKind;
using logmemo::kindOf;

void LogMemo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    // The next Up or Down takes its goal column from the place clicked, not from an earlier run of
    // moves.
    fGoalColumn = -1;
    fDragging = true;
    moveCaret(positionAt(e->position()), e->modifiers() & Qt::ShiftModifier);
}

void LogMemo::mouseMoveEvent(QMouseEvent* e)
{
    // The button is checked along with the flag, because a release that went elsewhere would leave
    // fDragging set.
    if (fDragging && (e->buttons() & Qt::LeftButton))
        moveCaret(positionAt(e->position()), true);
    else
        QAbstractScrollArea::mouseMoveEvent(e);
}

void LogMemo::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    fDragging = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a separate mouse selection, such as X11, get this copy; the ordinary
    // clipboard is left alone.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// The first click's release has cleared fDragging and it is not set again here, so moving on with
// the button held does not alter the selected run.
void LogMemo::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // Selects the run of word characters, spaces or punctuation under the
    // pointer, so that a number or name can be copied in one go.
    const TextPos at = positionAt(e->position());
    const QString text = fLines.line(at.line);
    if (text.isEmpty())
        return;
    // A click past the end gives a column equal to the length, which has no character. In "abc 42"
    // column 6 becomes hit 5, and the run then grows to columns 4 to 6, the number.
    const int hit = std::min(at.column, int(text.size()) - 1);
    const CharKind kind = kindOf(text[hit]);
    int from = hit;
    int to = hit;
    while (from > 0 && kindOf(text[from - 1]) == kind)
        --from;
    while (to < text.size() && kindOf(text[to]) == kind)
        ++to;
    fGoalColumn = -1;
    // The anchor is placed before the caret, as moveCaret with true selects from the anchor that
    // is already there.
    fAnchor = clamped({at.line, from});
    moveCaret({at.line, to}, true);
}

void LogMemo::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    QAction* cutAction = menu.addAction(tr("Cu&t"));
    cutAction->setEnabled(!fReadOnly && hasSelection());
    connect(cutAction, &QAction::triggered, this, &LogMemo::cut);
    QAction* copyAction = menu.addAction(tr("&Copy"));
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, &LogMemo::copy);
    QAction* pasteAction = menu.addAction(tr("&Paste"));
    pasteAction->setEnabled(!fReadOnly && !QGuiApplication::clipboard()->text().isEmpty());
    connect(pasteAction, &QAction::triggered, this, &LogMemo::paste);
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(tr("Select &All"));
    connect(selectAllAction, &QAction::triggered, this, &LogMemo::selectAll);
    // exec returns only after the menu has closed, so the menu can live on the stack.
    menu.exec(e->globalPos());
}
