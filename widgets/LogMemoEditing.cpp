// The caret, the selection and the edits made at them.
#include "widgets/LogMemo.h"
#include "widgets/LogMemoParts.h"

#include <QClipboard>
#include <QGuiApplication>

using logmemo::CharKind;
using logmemo::kindOf;
using logmemo::splitsPair;

namespace logmemo {

// Judges one UTF-16 unit at a time. Both halves of a surrogate pair count as Word, so a run of one
// kind never ends between them, and a combining mark stays with its letter.
CharKind kindOf(QChar c)
{
    if (c.isSpace())
        return CharKind::Space;
    if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'_')
        return CharKind::Word;
    return CharKind::Other;
}

// True when column lies between the two halves of a pair. The range check comes first because
// column may equal text.size(), where there is no unit to read.
bool splitsPair(const QString& text, int column)
{
    return column > 0 && column < text.size() && text[column].isLowSurrogate() &&
           text[column - 1].isHighSurrogate();
}

}  // namespace logmemo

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

void LogMemo::selectAll()
{
    fGoalColumn = -1;
    const int last = viewLineCount() - 1;
    // The anchor is set first because moveCaret keeps it. In an empty memo both ends land on 0, 0,
    // which is no selection.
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

// The break between two lines counts as one step, and a surrogate pair is crossed whole.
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

// Skips spaces, then one run of a single kind: in "foo  bar" column 8 goes to 5, and 5 goes to 0.
// Only from column 0 does it cross to the line above.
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

// Skips the run under the caret, then the spaces after it: in "foo  bar" column 0 goes to 5, and 5
// goes to 8, the line's end.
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
    // Added in 64 bits so that a large step cannot overflow before it is clamped.
    const qint64 target = std::clamp<qint64>(qint64(fCaret.line) + lines, 0, viewLineCount() - 1);
    return {int(target), fGoalColumn};
}

void LogMemo::insertText(const QString& text)
{
    if (fReadOnly)
        return;
    removeSelectedText();
    // replaceLine ignores an index the store does not hold, so an empty store needs a real line
    // first.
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
        // Taken before the old tail is joined on, so the caret ends between the two: "x\ny" put at
        // column 2 of "abcd" gives "abx" and "ycd", with the caret at column 1 of the second.
        const int column = int(following.last().size());
        following.last() += after;
        fLines.replaceLine(fCaret.line, before + parts.first());
        fLines.insertLines(fCaret.line + 1, following);
        fCaret = {fCaret.line + int(following.size()), column};
        fAnchor = fCaret;
        // In a full log insertLines drops the oldest lines, so the caret, set in the old
        // numbering, has to move up with the text.
        followDroppedLines(fLines.droppedByLastChange());
    }
    fAnchor = fCaret;
    textChanged();
}

// Changes only the text, caret and anchor; callers follow with textChanged. False means nothing
// was removed.
bool LogMemo::removeSelectedText()
{
    if (fReadOnly || !hasSelection())
        return false;
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    // Built before any line goes, as the end line is among those removed.
    const QString joined = fLines.line(start.line).left(start.column) + fLines.line(end.line).mid(end.column);
    // The lines below go first: if they are the newest, the buffer takes
    // their bytes back.
    fLines.removeLines(start.line + 1, end.line - start.line);
    fLines.replaceLine(start.line, joined);
    // With all text gone the memo holds no line at all, as a new one: the
    // empty line left would otherwise stand before the next appended line.
    // The view still gives the caret an empty line to stand on.
    if (fLines.lineCount() == 1 && joined.isEmpty())
        fLines.removeLine(0);
    fCaret = fAnchor = start;
    return true;
}

void LogMemo::removeTo(TextPos to)
{
    if (fReadOnly)
        return;
    // Without a selection, selecting from the caret to there and removing
    // that also takes a line break, joining two lines.
    if (!hasSelection())
        fCaret = to;
    // With no selection and the caret already at the target, nothing is removed and no refresh
    // follows.
    if (removeSelectedText())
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
