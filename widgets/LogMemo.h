// The log window's text box: a plain, editable multi-line memo for a text
// that grows at its end and keeps its newest maximumLineCount() lines. A standard text edit keeps a layout object for every
// line, which at millions of lines costs about a kilobyte each; this one
// keeps the text in LogLines and lays out and draws only the rows on screen.
// All rows have the font's line height, so the vertical scroll bar counts
// lines and the visible rows follow from its value alone.
#pragma once

#include "widgets/LogLines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <algorithm>
#include <compare>

class LogMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogMemo(QWidget* parent = nullptr);

    // Adds the value as new last lines (a line break in it starts another
    // line). A view showing the last line moves on to show the new one; a
    // view scrolled elsewhere stays where it is.
    void appendLine(const QString& value);

    // The newest lines kept (LogLines::kDefaultMaximumLineCount unless set);
    // the oldest go as new ones come, and the view, the caret and the
    // selection stay on the lines they were on.
    int maximumLineCount() const { return fLines.maximumLineCount(); }
    void setMaximumLineCount(int count);

    // All lines joined by "\n".
    QString toPlainText() const { return fLines.text(); }
    int lineCount() const { return fLines.lineCount(); }
    QString line(int i) const { return fLines.line(i); }
    const LogLines& lines() const { return fLines; }

    bool isReadOnly() const { return fReadOnly; }
    void setReadOnly(bool readOnly);

    // The caret and the selection's other end, as line and column (UTF-16
    // code units into the line).
    int caretLine() const { return fCaret.line; }
    int caretColumn() const { return fCaret.column; }
    int anchorLine() const { return fAnchor.line; }
    int anchorColumn() const { return fAnchor.column; }
    bool hasSelection() const { return fCaret != fAnchor; }
    // The selected text, lines joined by "\n".
    QString selectedText() const;
    // Puts the caret at the nearest valid place to (line, column); with
    // keepAnchor the selection reaches from the anchor to it.
    void setCaret(int line, int column, bool keepAnchor = false);

    // The topmost line in view.
    int firstVisibleLine() const;

    void selectAll();
    void copy() const;
    void cut();
    void paste();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    struct TextPos {
        int line = 0;
        int column = 0;
        friend auto operator<=>(const TextPos&, const TextPos&) = default;
    };

    // The line count as the view sees it: an empty memo still has one empty
    // line for the caret to stand on.
    int viewLineCount() const { return fLines.isEmpty() ? 1 : fLines.lineCount(); }
    TextPos clamped(TextPos p) const;
    TextPos selectionStart() const { return std::min(fCaret, fAnchor); }
    TextPos selectionEnd() const { return std::max(fCaret, fAnchor); }
    void moveCaret(TextPos to, bool keepAnchor);
    TextPos stepLeft(TextPos p) const;
    TextPos stepRight(TextPos p) const;
    TextPos wordLeft(TextPos p) const;
    TextPos wordRight(TextPos p) const;
    TextPos lineMove(int lines) const;
    bool moveByKey(QKeyEvent* e);
    bool editByKey(QKeyEvent* e);
    bool isOwnKey(QKeyEvent* e) const;

    // Edits at the caret; each does nothing in a read-only memo.
    void insertText(const QString& text);
    bool removeSelectedText();
    // Removes the selection or, without one, the text from the caret to the
    // given place.
    void removeTo(TextPos to);
    void textChanged();
    // Moves the caret, the selection and the view up by the lines dropped
    // from the top of the store.
    void followDroppedLines(int dropped);

    int lineHeight() const;
    int fullRows() const;
    qreal textLeft() const;
    qreal advance(const QString& text, int column) const;
    TextPos positionAt(const QPointF& point) const;
    QRect caretRect() const;
    bool atBottom() const;
    void updateScrollBars();
    void followOrKeepPlace();
    void ensureCaretVisible();
    void restartBlink();

    LogLines fLines;
    TextPos fCaret;
    TextPos fAnchor;
    // The column that up, down and page moves aim for, so that passing a
    // short line does not pull the caret to the left for good.
    int fGoalColumn = -1;
    bool fReadOnly = false;
    bool fDragging = false;
    bool fCaretShown = true;
    QBasicTimer fBlink;
};
