// The keyboard and the input method: which keys move the caret, which edit,
// and which the memo keeps from the window's shortcuts.
#include "widgets/LogMemo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <iterator>

namespace {

// Text a key press types: printable characters without a Ctrl shortcut
// (Ctrl with Alt is AltGr on some keyboards and does type).
bool typesText(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers modifiers = e->modifiers();
    // Ctrl alone is refused here; Ctrl with Alt goes on to the tests of the text itself.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    if (modifiers & Qt::MetaModifier)
        return false;
    const QString text = e->text();
    // Arrows, function keys and bare modifiers carry no text. Without this test all_of would be
    // true for their empty list and they would count as typing.
    if (text.isEmpty())
        return false;
    // Whole code points are judged, since half of a surrogate pair is not printable by itself.
    // Control characters fail the test, so Tab, Escape and the text of Backspace or Enter are not
    // typed.
    const QList<uint> codePoints = text.toUcs4();
    return std::all_of(codePoints.cbegin(), codePoints.cend(), [](uint c) { return QChar::isPrint(char32_t(c)); });
}

}  // namespace

// Looks the key up in a table, works out the target from fCaret and hands it to moveCaret, with
// the flag that tells a Shift move from a plain one. False means the key is no move and nothing
// was changed, so that keyPressEvent can offer it to editByKey.
bool LogMemo::moveByKey(QKeyEvent* e)
{
    enum class Where { Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown, LineStart, LineEnd, Top, Bottom };
    struct Binding {
        QKeySequence::StandardKey key;
        Where where;
        bool select;
    };
    // The keys are Qt's standard ones, so the platform decides which presses match. The first
    // match wins. A row shows one whole line, so the line and block variants share their targets.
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

    // The goal column is taken from the caret at the first vertical move and kept through the ones
    // that follow: a run of Down that starts in column 40 still has 40 on record after crossing a
    // line of 10 characters. A sideways move or a jump resets it to -1, which means none.
    const bool vertical = found->where == Where::Up || found->where == Where::Down ||
                          found->where == Where::PageUp || found->where == Where::PageDown;
    if (!vertical)
        fGoalColumn = -1;
    else if (fGoalColumn < 0)
        fGoalColumn = fCaret.column;
    // At least 1 even in a very low view, so a page move has a distance to go.
    const int page = fullRows();
    TextPos to = fCaret;
    switch (found->where) {
    case Where::Left:
        // An arrow without Shift first collapses a selection to its end.
        to = hasSelection() && !found->select ? selectionStart() : stepLeft(fCaret);
        break;
    case Where::Right:
        // The mirror of Left: with columns 3 to 7 selected the caret goes to 7, not 8, whichever
        // end it stood at.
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
        // The scroll bar clamps the value to its range, so near the end the view may turn by less
        // than a page, while lineMove is still asked for a whole one.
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
        // The line is set first, because the column is then measured on that line and not on the
        // caret's.
        to.line = viewLineCount() - 1;
        to.column = int(fLines.line(to.line).size());
        break;
    }
    moveCaret(to, found->select);
    return true;
}

// Tries the command table, then Backspace, then typed text. True means that the key was taken, not
// that the text changed: the commands report nothing back. In a read-only memo an editing key
// returns false and so reaches the base class.
bool LogMemo::editByKey(QKeyEvent* e)
{
    struct Command {
        QKeySequence::StandardKey key;
        bool edits;  // not in a read-only memo
        // A plain function pointer, so the lambdas in the table can capture nothing and get the
        // memo as their argument.
        void (*run)(LogMemo&);
    };
    const auto newLine = [](LogMemo& m) { m.insertText(QStringLiteral("\n")); };
    const Command commands[] = {
        {QKeySequence::SelectAll, false, [](LogMemo& m) { m.selectAll(); }},
        {QKeySequence::Copy, false, [](LogMemo& m) { m.copy(); }},
        {QKeySequence::Cut, true, [](LogMemo& m) { m.cut(); }},
        {QKeySequence::Paste, true, [](LogMemo& m) { m.paste(); }},
        {QKeySequence::DeleteStartOfWord, true, [](LogMemo& m) { m.removeTo(m.wordLeft(m.fCaret)); }},
        {QKeySequence::DeleteEndOfWord, true, [](LogMemo& m) { m.removeTo(m.wordRight(m.fCaret)); }},
        {QKeySequence::Delete, true, [](LogMemo& m) { m.removeTo(m.stepRight(m.fCaret)); }},
        {QKeySequence::InsertParagraphSeparator, true, newLine},
        {QKeySequence::InsertLineSeparator, true, newLine},
    };
    const auto found = std::find_if(std::begin(commands), std::end(commands),
                                    [e](const Command& c) { return e->matches(c.key); });
    if (found != std::end(commands)) {
        // Copy and Select All have edits set to false and therefore work in a read-only memo too.
        if (found->edits && fReadOnly)
            return false;
        found->run(*this);
        return true;
    }
    if (fReadOnly)
        return false;
    // Shift and the keypad flag do no harm to a Backspace, but with Ctrl, Alt or Meta it is not a
    // plain one and must not remove a single character.
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        removeTo(stepLeft(fCaret));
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
    // These change no text, so they are claimed in a read-only memo as well. The editing keys
    // below are claimed only when the memo can be edited; otherwise a window shortcut on Delete,
    // say, keeps working.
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
    // Typed text is claimed too, so a window shortcut on a bare letter does not swallow that
    // letter while the memo is being written in.
    return std::any_of(std::begin(editKeys), std::end(editKeys), matches) || e->key() == Qt::Key_Backspace ||
           typesText(e);
}

// Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it only claims the
// key, which then arrives as an ordinary press in keyPressEvent, where the work is done.
bool LogMemo::event(QEvent* e)
{
    // The type is tested first, since only then is the cast to QKeyEvent valid.
    if (e->type() == QEvent::ShortcutOverride && isOwnKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void LogMemo::keyPressEvent(QKeyEvent* e)
{
    // The order matters: editByKey is not asked once moveByKey has taken the key, so one press
    // never does both.
    if (moveByKey(e) || editByKey(e)) {
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// Only committed text enters the memo; text still being composed is not shown. Events during
// composition often have an empty commit string and then leave the text as it is.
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

// The input method is told of the caret's line alone, so the cursor and anchor positions are
// columns in that line and must stay in step with the surrounding text.
QVariant LogMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !fReadOnly;
    case Qt::ImCursorRectangle:
        // caretRect counts from the viewport's corner, the input method from the memo's, hence the
        // shift.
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
