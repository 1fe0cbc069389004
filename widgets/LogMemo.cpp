#include "widgets/LogMemo.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <cmath>
#include <limits>

namespace {

// Room between the frame and the text.
constexpr int kMargin = 3;
constexpr int kCaretWidth = 1;

// What word-wise moves and double-clicks treat as one run of characters.
enum class CharKind { Space, Word, Other };

CharKind kindOf(QChar c)
{
    if (c.isSpace())
        return CharKind::Space;
    if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'_')
        return CharKind::Word;
    return CharKind::Other;
}

// True when the column would fall between the two halves of a character
// outside the Basic Multilingual Plane.
bool splitsPair(const QString& text, int column)
{
    return column > 0 && column < text.size() && text[column].isLowSurrogate() &&
           text[column - 1].isHighSurrogate();
}

// Text a key press types: printable characters without a Ctrl shortcut
// (Ctrl with Alt is AltGr on some keyboards and does type).
bool typesText(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers modifiers = e->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    if (modifiers & Qt::MetaModifier)
        return false;
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const QList<uint> codePoints = text.toUcs4();
    return std::all_of(codePoints.cbegin(), codePoints.cend(), [](uint c) { return QChar::isPrint(char32_t(c)); });
}

}  // namespace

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
        return;
    }
    const bool follow = atBottom();
    const int firstNew = fLines.lineCount();
    fLines.append(value);
    updateScrollBars();
    QScrollBar* bar = verticalScrollBar();
    if (follow)
        bar->setValue(bar->maximum());
    if (firstNew <= bar->value() + fullRows())
        viewport()->update();
}

void LogMemo::setReadOnly(bool readOnly)
{
    fReadOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    restartBlink();
    viewport()->update();
}

QString LogMemo::selectedText() const
{
    if (!hasSelection())
        return QString();
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    if (start.line == end.line)
        return fLines.line(start.line).mid(start.column, end.column - start.column);
    QString text = fLines.line(start.line).mid(start.column);
    for (int i = start.line + 1; i < end.line; ++i) {
        text += u'\n';
        text += fLines.line(i);
    }
    text += u'\n';
    text += fLines.line(end.line).left(end.column);
    return text;
}

void LogMemo::setCaret(int line, int column, bool keepAnchor)
{
    fGoalColumn = -1;
    moveCaret({line, column}, keepAnchor);
}

int LogMemo::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void LogMemo::selectAll()
{
    fGoalColumn = -1;
    const int last = viewLineCount() - 1;
    fAnchor = {0, 0};
    moveCaret({last, int(fLines.line(last).size())}, true);
}

void LogMemo::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LogMemo::cut()
{
    if (fReadOnly || !hasSelection())
        return;
    copy();
    removeSelectedText();
    textChanged();
}

void LogMemo::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insertText(text);
}

// ---- Caret and selection ----

LogMemo::TextPos LogMemo::clamped(TextPos p) const
{
    p.line = std::clamp(p.line, 0, viewLineCount() - 1);
    const QString text = fLines.line(p.line);
    p.column = std::clamp(p.column, 0, int(text.size()));
    if (splitsPair(text, p.column))
        --p.column;
    return p;
}

void LogMemo::moveCaret(TextPos to, bool keepAnchor)
{
    fCaret = clamped(to);
    if (!keepAnchor)
        fAnchor = fCaret;
    restartBlink();
    ensureCaretVisible();
    viewport()->update();
}

LogMemo::TextPos LogMemo::stepLeft(TextPos p) const
{
    if (p.column > 0) {
        const QString text = fLines.line(p.line);
        --p.column;
        if (splitsPair(text, p.column))
            --p.column;
        return p;
    }
    if (p.line > 0)
        return {p.line - 1, int(fLines.line(p.line - 1).size())};
    return p;
}

LogMemo::TextPos LogMemo::stepRight(TextPos p) const
{
    const QString text = fLines.line(p.line);
    if (p.column < text.size()) {
        ++p.column;
        if (splitsPair(text, p.column))
            ++p.column;
        return p;
    }
    if (p.line < viewLineCount() - 1)
        return {p.line + 1, 0};
    return p;
}

LogMemo::TextPos LogMemo::wordLeft(TextPos p) const
{
    if (p.column == 0)
        return stepLeft(p);
    const QString text = fLines.line(p.line);
    while (p.column > 0 && kindOf(text[p.column - 1]) == CharKind::Space)
        --p.column;
    if (p.column > 0) {
        const CharKind kind = kindOf(text[p.column - 1]);
        while (p.column > 0 && kindOf(text[p.column - 1]) == kind)
            --p.column;
    }
    return p;
}

LogMemo::TextPos LogMemo::wordRight(TextPos p) const
{
    const QString text = fLines.line(p.line);
    if (p.column >= text.size())
        return stepRight(p);
    const CharKind kind = kindOf(text[p.column]);
    if (kind != CharKind::Space) {
        while (p.column < text.size() && kindOf(text[p.column]) == kind)
            ++p.column;
    }
    while (p.column < text.size() && kindOf(text[p.column]) == CharKind::Space)
        ++p.column;
    return p;
}

LogMemo::TextPos LogMemo::lineMove(int lines) const
{
    const qint64 target = std::clamp<qint64>(qint64(fCaret.line) + lines, 0, viewLineCount() - 1);
    return {int(target), fGoalColumn};
}

// ---- Keys ----

bool LogMemo::moveByKey(QKeyEvent* e)
{
    enum class Where { Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown, LineStart, LineEnd, Top, Bottom };
    struct Binding {
        QKeySequence::StandardKey key;
        Where where;
        bool select;
    };
    const Binding bindings[] = {
        {QKeySequence::MoveToPreviousChar, Where::Left, false},
        {QKeySequence::SelectPreviousChar, Where::Left, true},
        {QKeySequence::MoveToNextChar, Where::Right, false},
        {QKeySequence::SelectNextChar, Where::Right, true},
        {QKeySequence::MoveToPreviousWord, Where::WordLeft, false},
        {QKeySequence::SelectPreviousWord, Where::WordLeft, true},
        {QKeySequence::MoveToNextWord, Where::WordRight, false},
        {QKeySequence::SelectNextWord, Where::WordRight, true},
        {QKeySequence::MoveToPreviousLine, Where::Up, false},
        {QKeySequence::SelectPreviousLine, Where::Up, true},
        {QKeySequence::MoveToNextLine, Where::Down, false},
        {QKeySequence::SelectNextLine, Where::Down, true},
        {QKeySequence::MoveToPreviousPage, Where::PageUp, false},
        {QKeySequence::SelectPreviousPage, Where::PageUp, true},
        {QKeySequence::MoveToNextPage, Where::PageDown, false},
        {QKeySequence::SelectNextPage, Where::PageDown, true},
        {QKeySequence::MoveToStartOfLine, Where::LineStart, false},
        {QKeySequence::MoveToStartOfBlock, Where::LineStart, false},
        {QKeySequence::SelectStartOfLine, Where::LineStart, true},
        {QKeySequence::SelectStartOfBlock, Where::LineStart, true},
        {QKeySequence::MoveToEndOfLine, Where::LineEnd, false},
        {QKeySequence::MoveToEndOfBlock, Where::LineEnd, false},
        {QKeySequence::SelectEndOfLine, Where::LineEnd, true},
        {QKeySequence::SelectEndOfBlock, Where::LineEnd, true},
        {QKeySequence::MoveToStartOfDocument, Where::Top, false},
        {QKeySequence::SelectStartOfDocument, Where::Top, true},
        {QKeySequence::MoveToEndOfDocument, Where::Bottom, false},
        {QKeySequence::SelectEndOfDocument, Where::Bottom, true},
    };
    const auto found = std::find_if(std::begin(bindings), std::end(bindings),
                                    [e](const Binding& b) { return e->matches(b.key); });
    if (found == std::end(bindings))
        return false;

    const bool vertical = found->where == Where::Up || found->where == Where::Down ||
                          found->where == Where::PageUp || found->where == Where::PageDown;
    if (!vertical)
        fGoalColumn = -1;
    else if (fGoalColumn < 0)
        fGoalColumn = fCaret.column;
    const int page = fullRows();
    TextPos to = fCaret;
    switch (found->where) {
    case Where::Left:
        // An arrow without Shift first collapses a selection to its end.
        to = hasSelection() && !found->select ? selectionStart() : stepLeft(fCaret);
        break;
    case Where::Right:
        to = hasSelection() && !found->select ? selectionEnd() : stepRight(fCaret);
        break;
    case Where::WordLeft:
        to = wordLeft(fCaret);
        break;
    case Where::WordRight:
        to = wordRight(fCaret);
        break;
    case Where::Up:
        to = lineMove(-1);
        break;
    case Where::Down:
        to = lineMove(1);
        break;
    case Where::PageUp:
        // The view turns a page with the caret, as the caret's row stays.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        to = lineMove(-page);
        break;
    case Where::PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        to = lineMove(page);
        break;
    case Where::LineStart:
        to.column = 0;
        break;
    case Where::LineEnd:
        to.column = int(fLines.line(fCaret.line).size());
        break;
    case Where::Top:
        to = {0, 0};
        break;
    case Where::Bottom:
        to.line = viewLineCount() - 1;
        to.column = int(fLines.line(to.line).size());
        break;
    }
    moveCaret(to, found->select);
    return true;
}

bool LogMemo::editByKey(QKeyEvent* e)
{
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (fReadOnly)
        return false;
    if (e->matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (e->matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)) {
        if (!hasSelection())
            fCaret = e->matches(QKeySequence::DeleteStartOfWord) ? wordLeft(fCaret) : wordRight(fCaret);
        if (removeSelectedText())
            textChanged();
        return true;
    }
    if (e->matches(QKeySequence::Delete)) {
        removeForward();
        return true;
    }
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        removeBackward();
        return true;
    }
    if (e->matches(QKeySequence::InsertParagraphSeparator) || e->matches(QKeySequence::InsertLineSeparator)) {
        insertText(QStringLiteral("\n"));
        return true;
    }
    if (typesText(e)) {
        insertText(e->text());
        return true;
    }
    return false;
}

// Keys the memo handles itself even where the window has a shortcut for
// them, as any text box does.
bool LogMemo::isOwnKey(QKeyEvent* e) const
{
    const QKeySequence::StandardKey keys[] = {
        QKeySequence::Copy,
        QKeySequence::SelectAll,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
    };
    const QKeySequence::StandardKey editKeys[] = {
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
    };
    const auto matches = [e](QKeySequence::StandardKey key) { return e->matches(key); };
    if (std::any_of(std::begin(keys), std::end(keys), matches))
        return true;
    if (fReadOnly)
        return false;
    return std::any_of(std::begin(editKeys), std::end(editKeys), matches) || e->key() == Qt::Key_Backspace ||
           typesText(e);
}

// ---- Edits ----

void LogMemo::insertText(const QString& text)
{
    if (fReadOnly)
        return;
    removeSelectedText();
    if (fLines.isEmpty())
        fLines.append(QString());
    const QStringList parts = LogLines::splitLines(text);
    const QString current = fLines.line(fCaret.line);
    const QString before = current.left(fCaret.column);
    const QString after = current.mid(fCaret.column);
    if (parts.size() == 1) {
        fLines.replaceLine(fCaret.line, before + parts.first() + after);
        fCaret.column += int(parts.first().size());
    } else {
        QStringList following = parts.mid(1);
        const int column = int(following.last().size());
        following.last() += after;
        fLines.replaceLine(fCaret.line, before + parts.first());
        fLines.insertLines(fCaret.line + 1, following);
        fCaret = {fCaret.line + int(following.size()), column};
    }
    fAnchor = fCaret;
    textChanged();
}

bool LogMemo::removeSelectedText()
{
    if (fReadOnly || !hasSelection())
        return false;
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    const QString joined = fLines.line(start.line).left(start.column) + fLines.line(end.line).mid(end.column);
    // The lines below go first: if they are the newest, the buffer takes
    // their bytes back.
    fLines.removeLines(start.line + 1, end.line - start.line);
    fLines.replaceLine(start.line, joined);
    fCaret = fAnchor = start;
    return true;
}

void LogMemo::removeBackward()
{
    if (fReadOnly)
        return;
    if (!hasSelection()) {
        // Selecting the character or line break before the caret and
        // removing that joins lines at a line's start.
        fCaret = stepLeft(fCaret);
        if (!hasSelection())
            return;
    }
    removeSelectedText();
    textChanged();
}

void LogMemo::removeForward()
{
    if (fReadOnly)
        return;
    if (!hasSelection()) {
        fCaret = stepRight(fCaret);
        if (!hasSelection())
            return;
    }
    removeSelectedText();
    textChanged();
}

void LogMemo::textChanged()
{
    fGoalColumn = -1;
    if (isVisible())
        updateScrollBars();
    restartBlink();
    ensureCaretVisible();
    viewport()->update();
}

// ---- Geometry ----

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

void LogMemo::restartBlink()
{
    fCaretShown = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && isVisible() && !fReadOnly && period > 0)
        fBlink.start(period / 2, this);
    else
        fBlink.stop();
}

// ---- Events ----

bool LogMemo::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && isOwnKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void LogMemo::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    const QFontMetricsF metrics(font());
    const QPalette& colors = palette();
    const int height = lineHeight();
    const int first = firstVisibleLine();
    const int last = std::min(viewLineCount() - 1, first + (viewport()->height() - kMargin) / height + 1);
    const qreal left = textLeft();
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    const QRect dirty = e->rect();
    painter.setFont(font());
    for (int i = first; i <= last; ++i) {
        const int top = kMargin + (i - first) * height;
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
    if (hasFocus() && fCaretShown && !fReadOnly)
        painter.fillRect(caretRect(), colors.color(QPalette::Text));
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

void LogMemo::keyPressEvent(QKeyEvent* e)
{
    if (moveByKey(e) || editByKey(e)) {
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void LogMemo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    fGoalColumn = -1;
    fDragging = true;
    moveCaret(positionAt(e->position()), e->modifiers() & Qt::ShiftModifier);
}

void LogMemo::mouseMoveEvent(QMouseEvent* e)
{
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
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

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
    const int hit = std::min(at.column, int(text.size()) - 1);
    const CharKind kind = kindOf(text[hit]);
    int from = hit;
    int to = hit;
    while (from > 0 && kindOf(text[from - 1]) == kind)
        --from;
    while (to < text.size() && kindOf(text[to]) == kind)
        ++to;
    fGoalColumn = -1;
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
    menu.exec(e->globalPos());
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

void LogMemo::inputMethodEvent(QInputMethodEvent* e)
{
    if (fReadOnly) {
        e->ignore();
        return;
    }
    if (!e->commitString().isEmpty())
        insertText(e->commitString());
    e->accept();
}

QVariant LogMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !fReadOnly;
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImCursorPosition:
        return fCaret.column;
    case Qt::ImAnchorPosition:
        return fAnchor.line == fCaret.line ? fAnchor.column : fCaret.column;
    case Qt::ImSurroundingText:
        return fLines.line(fCaret.line);
    case Qt::ImCurrentSelection:
        return selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
