// The log window's text: the compact line store under it, the memo edited
// through real key and mouse events, how its view follows appended lines,
// and the window's setLog/getLog.
#include "TestRegistry.h"

#include "app/logFormUnit.h"
#include "widgets/LogLines.h"
#include "widgets/LogMemo.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTestEventList>

#include <algorithm>
#include <memory>

namespace {

// Reads line by line instead of splitting the joined text, because that text is empty both for a
// store without lines and for one holding a single empty line. The list tells the two apart.
QStringList linesOf(const LogLines& lines)
{
    QStringList all;
    for (int i = 0; i < lines.lineCount(); ++i)
        all.append(lines.line(i));
    return all;
}

// Goes through the memo's own store, so tests of the widget compare what it holds and not what it
// has painted.
QStringList linesOf(const LogMemo& memo)
{
    return linesOf(memo.lines());
}

// Each line carries its own index as the first argument, so a test can tell from the text which
// line it got.
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("WriteOutputBit(%1, 5, -1);").arg(i));
    return lines;
}

// A memo on screen holding the lines, with the caret at the start.
std::unique_ptr<LogMemo> shownMemo(const QStringList& lines, QSize size = QSize(300, 160))
{
    // The lines go in before the memo is sized and shown, so showing it has to lay out text that
    // is already there. viewFollowsTheEnd relies on this when it expects the first view to stand
    // at the end.
    auto memo = std::make_unique<LogMemo>();
    for (const QString& line : lines)
        memo->appendLine(line);
    memo->resize(size);
    memo->show();
    // Asks for the window to be active, since the tests go on to send it key events.
    memo->activateWindow();
    // Null means the window never got on screen within Qt's timeout. Callers check the pointer
    // with QVERIFY before they use it.
    if (!QTest::qWaitForWindowExposed(memo.get()))
        return nullptr;
    return memo;
}

// A shown memo holding the lines, after the events were sent to it with the
// caret first at start (column, line).
std::unique_ptr<LogMemo> memoAfterEvents(const QStringList& lines, QPoint start, QTestEventList& events)
{
    auto memo = shownMemo(lines);
    if (memo) {
        // The point holds column in x and line in y, while setCaret takes the line first, hence
        // the swapped order.
        memo->setCaret(start.y(), start.x());
        // Replays the recorded events in order on the memo. The caret has to be placed before
        // this, as the events act from where it stands.
        events.simulate(memo.get());
    }
    return memo;
}

QTestEventList keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses)
{
    // Only records the key clicks; nothing is sent until simulate() runs. That lets a data row
    // hold a whole key sequence as a value.
    QTestEventList events;
    for (const auto& [key, modifiers] : presses)
        events.addKeyClick(key, modifiers);
    return events;
}

QTestEventList typed(const QString& text)
{
    QTestEventList events;
    // Adds one key click per character, so "XY" reaches the memo as two separate insertions and
    // not as one block of text.
    events.addKeyClicks(text);
    return events;
}

// The list owns its events, so the second list's are copied over.
QTestEventList operator+(QTestEventList a, const QTestEventList& b)
{
    for (const QTestEvent* event : b)
        a.append(event->clone());
    return a;
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

}  // namespace

// Runs the line store without a widget, so a failure here points at the store and not at the memo
// drawn over it. Rows for appends and for single edits each start from a new store and compare the
// outcome as a list and as joined text. The longest-line figure has a test of its own because it
// does not follow the text back down. The random test then mixes the edits on one long-lived
// store, with a QStringList getting the same changes step by step.
class LogLinesTest : public QObject {
    Q_OBJECT
private slots:
    void appendSplitsAtLineBreaks_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("lines");
        // No append at all must leave zero lines, in contrast to appending an empty value, which
        // makes one line.
        QTest::newRow("nothing") << QStringList() << QStringList();
        QTest::newRow("one call") << QStringList{"WriteOutputBit(1, 5, -1);"}
                                  << QStringList{"WriteOutputBit(1, 5, -1);"};
        QTest::newRow("same value twice") << QStringList{"same", "same"} << QStringList{"same", "same"};
        // An empty value still counts as a logged line. Its joined text is empty as well, so the
        // line count is what separates this row from "nothing".
        QTest::newRow("empty value") << QStringList{""} << QStringList{""};
        QTest::newRow("LF inside") << QStringList{"a\nb"} << QStringList{"a", "b"};
        // CR LF is a single break; taking its two characters one by one would put an empty line
        // between "a" and "b".
        QTest::newRow("CRLF inside") << QStringList{"a\r\nb"} << QStringList{"a", "b"};
        QTest::newRow("lone CR") << QStringList{"a\rb"} << QStringList{"a", "b"};
        // Pairing goes by the CR directly before the LF: the first CR breaks alone, the second one
        // with the LF. That makes two breaks and three empty lines.
        QTest::newRow("CR then CRLF") << QStringList{"\r\r\n"} << QStringList{"", "", ""};
        QTest::newRow("empty lines between") << QStringList{"a\n\nb", "", "c"} << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("trailing break") << QStringList{"a\n", "b"} << QStringList{"a", "", "b"};
        // These texts must come back unchanged whatever form the store keeps them in. The emoji
        // takes two UTF-16 units, so the second line has a size of 3 though it shows two
        // characters.
        const QStringList beyondAscii{QStringLiteral("Grüße – 20 °C"), QStringLiteral("\U0001F600x")};
        QTest::newRow("beyond ASCII") << beyondAscii << beyondAscii;
    }
    void appendSplitsAtLineBreaks()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, lines);
        LogLines store;
        for (const QString& value : values)
            store.append(value);
        QCOMPARE(store.lineCount(), int(lines.size()));
        QCOMPARE(linesOf(store), lines);
        QCOMPARE(store.text(), lines.join(u'\n'));
        // Worked out from the expected lines in QString units: the beyond-ASCII row gives 13 from
        // its first line, and the row without lines gives 0.
        int longest = 0;
        for (const QString& line : lines)
            longest = std::max(longest, int(line.size()));
        QCOMPARE(store.maxLineLength(), longest);
        // One below the first index and one past the last read as an empty string, also for a
        // store without any lines.
        QCOMPARE(store.line(-1), QString());
        QCOMPARE(store.line(store.lineCount()), QString());
    }

    void editsKeepTheOtherLines_data()
    {
        // The name picks the call in the test below; what is neither "replace" nor "insert" runs
        // as a removal. Rows for removal leave the text empty because it is not used.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("replace first, longer") << "replace" << 0 << "ZERO and more"
                                               << QStringList{"ZERO and more", "one", "two", "three"};
        QTest::newRow("replace middle, shorter") << "replace" << 2 << "2" << QStringList{"zero", "one", "2", "three"};
        QTest::newRow("replace newest") << "replace" << 3 << "THREE!" << QStringList{"zero", "one", "two", "THREE!"};
        QTest::newRow("replace with empty") << "replace" << 1 << "" << QStringList{"zero", "", "two", "three"};
        const QString one = QStringLiteral("ëins \U0001F600");
        QTest::newRow("replace beyond ASCII") << "replace" << 1 << one << QStringList{"zero", one, "two", "three"};
        // Valid indexes for replacing run from 0 to 3 here, so 4 must be ignored and must not add
        // a line.
        QTest::newRow("replace past the end") << "replace" << 4 << "x" << QStringList{"zero", "one", "two", "three"};
        QTest::newRow("insert at top") << "insert" << 0 << "new" << QStringList{"new", "zero", "one", "two", "three"};
        QTest::newRow("insert in middle") << "insert" << 2 << "new"
                                          << QStringList{"zero", "one", "new", "two", "three"};
        // For an insert, an index equal to the line count is allowed and puts the line last.
        QTest::newRow("insert at end") << "insert" << 4 << "new" << QStringList{"zero", "one", "two", "three", "new"};
        QTest::newRow("remove first") << "remove" << 0 << "" << QStringList{"one", "two", "three"};
        QTest::newRow("remove middle") << "remove" << 1 << "" << QStringList{"zero", "two", "three"};
        QTest::newRow("remove newest") << "remove" << 3 << "" << QStringList{"zero", "one", "two"};
        QTest::newRow("remove before the start") << "remove" << -1 << "" << QStringList{"zero", "one", "two", "three"};
    }
    void editsKeepTheOtherLines()
    {
        QFETCH(QString, operation);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        LogLines store;
        // Three lines come from one value and the fourth from another, which gives the indexes 0
        // to 3 that the rows refer to.
        store.append(QStringLiteral("zero\none\ntwo"));
        store.append(QStringLiteral("three"));
        if (operation == u"replace")
            store.replaceLine(index, text);
        else if (operation == u"insert")
            store.insertLine(index, text);
        else
            store.removeLine(index);
        QCOMPARE(linesOf(store), lines);
        // The joined text is checked on its own, since it must follow the new line order too and
        // not the order in which text was stored.
        QCOMPARE(store.text(), lines.join(u'\n'));
        // What comes after lands behind the rest, whatever the edit did to
        // the buffer's end.
        store.append(QStringLiteral("four"));
        QCOMPARE(linesOf(store), lines + QStringList{"four"});
    }

    void longestLineOnlyGrows()
    {
        LogLines store;
        // The second line sets the mark: "abcdefgh" has 8 characters against 3 in "abc".
        store.append(QStringLiteral("abc\nabcdefgh"));
        QCOMPARE(store.maxLineLength(), 8);
        store.replaceLine(1, QStringLiteral("x"));
        // Neither the replacement nor this removal lowers the mark. Only "x" remains, and 8 is
        // still the answer; code that uses the figure gets an upper bound, not an exact width.
        store.removeLine(0);
        QCOMPARE(store.maxLineLength(), 8);
        // Ten characters beat the old mark of 8, so inserted lines count toward it just as
        // appended ones do.
        store.insertLine(0, QStringLiteral("0123456789"));
        QCOMPARE(store.maxLineLength(), 10);
    }

    // Mixed edits on many lines, checked against a plain list. Enough of
    // them that old bytes pile up and get dropped more than once.
    void manyEditsKeepEveryLine()
    {
        LogLines store;
        QStringList model;
        for (int i = 0; i < 300; ++i) {
            const QString line = QStringLiteral("line %1 ÄÖÜ").arg(i);
            store.append(line);
            model.append(line);
        }
        QRandomGenerator random(20240601);
        for (int step = 0; step < 30000; ++step) {
            // Drawn from the model's size before the edit, so the index names an existing line for
            // replacing, inserting and removing alike. It needs a model that is not empty, which
            // the removal branch below sees to.
            const int i = int(random.bounded(model.size()));
            const QString text = QStringLiteral("edit %1 ").arg(step).repeated(int(random.bounded(1, 6)));
            switch (random.bounded(5)) {
            case 0:
            case 1:
                store.replaceLine(i, text);
                model[i] = text;
                break;
            case 2: {
                // Three lines go in with one call: a plain one, an empty one and one ending beyond
                // ASCII. The model takes them one at a time at i, i + 1 and i + 2 to end up in the
                // same order.
                const QStringList more{text, QString(), text + u'\u00e9'};
                store.insertLines(i, more);
                for (int k = 0; k < more.size(); ++k)
                    model.insert(i + k, more[k]);
                break;
            }
            case 3: {
                // Caps the count at the lines left from i on, so the store and the model are asked
                // to remove the same existing lines. With i on the last line the count is 1.
                const int count = int(std::min<qsizetype>(3, model.size() - i));
                // A removal that would leave fewer than 50 lines is skipped on both sides. With 52
                // lines and a count of 3, for instance, 49 would remain, so nothing is removed.
                if (model.size() - count < 50)
                    break;
                store.removeLines(i, count);
                model.remove(i, count);
                break;
            }
            default:
                store.append(text);
                model.append(text);
                break;
            }
            // A full comparison in each of the 30000 steps would make the test slow. Checking
            // every 5000 steps still narrows a mismatch down to one stretch of edits.
            if (step % 5000 == 0)
                QCOMPARE(linesOf(store), model);
        }
        QCOMPARE(linesOf(store), model);
        QCOMPARE(store.text(), model.join(u'\n'));
    }
};

// Drives the memo the way an operator does: a shown widget gets recorded key events or mouse
// events on its viewport, and the test then reads back text, caret, selection, clipboard and
// scroll position. The table-driven key tests go through memoAfterEvents, which shows the memo,
// sets the caret and replays the events. Carets are compared as QPoint(column, line), while
// setCaret takes the line first. The later tests cover what the view draws and follows, and
// finally the form that wraps the memo.
class LogMemoTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row, so text copied by one row cannot be
    // pasted by the next.
    void init() { QGuiApplication::clipboard()->clear(); }

    void keysEditTheText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QPoint>("caret");

        // Both lines have five characters, so column 5 is the line end in the rows below.
        const QStringList two{"hello", "world"};
        QTest::newRow("typing into a line") << two << QPoint(2, 0) << typed("XY") << QStringList{"heXYllo", "world"}
                                            << QPoint(4, 0);
        // A memo without lines still takes a caret at 0, 0, and the first typed character has to
        // create the line it goes into.
        QTest::newRow("typing into an empty memo") << QStringList() << QPoint(0, 0) << typed("ab")
                                                   << QStringList{"ab"} << QPoint(2, 0);
        QTest::newRow("Return splits") << two << QPoint(2, 0) << keys({{Qt::Key_Return, kNone}})
                                       << QStringList{"he", "llo", "world"} << QPoint(0, 1);
        // The keypad Enter arrives with KeypadModifier set, which must not stop it from splitting
        // the line like Return.
        QTest::newRow("Enter at line end opens a line")
            << two << QPoint(5, 1) << keys({{Qt::Key_Enter, Qt::KeypadModifier}}) << QStringList{"hello", "world", ""}
            << QPoint(0, 2);
        QTest::newRow("Backspace inside a line") << two << QPoint(3, 1) << keys({{Qt::Key_Backspace, kNone}})
                                                 << QStringList{"hello", "wold"} << QPoint(2, 1);
        QTest::newRow("Backspace at line start joins") << two << QPoint(0, 1) << keys({{Qt::Key_Backspace, kNone}})
                                                       << QStringList{"helloworld"} << QPoint(5, 0);
        // There is no character before the caret and no line above to join, so text and caret stay
        // as they are. The row for Delete at the very end is its mirror image.
        QTest::newRow("Backspace at the very start") << two << QPoint(0, 0) << keys({{Qt::Key_Backspace, kNone}})
                                                     << two << QPoint(0, 0);
        QTest::newRow("Delete inside a line") << two << QPoint(0, 0) << keys({{Qt::Key_Delete, kNone}})
                                              << QStringList{"ello", "world"} << QPoint(0, 0);
        QTest::newRow("Delete at line end joins") << two << QPoint(5, 0) << keys({{Qt::Key_Delete, kNone}})
                                                  << QStringList{"helloworld"} << QPoint(5, 0);
        QTest::newRow("Delete at the very end") << two << QPoint(5, 1) << keys({{Qt::Key_Delete, kNone}}) << two
                                                << QPoint(5, 1);
        // From column 1 the two steps select "el". The typed "Z" takes its place, and the caret
        // ends behind it at column 2.
        QTest::newRow("typing replaces a selection")
            << two << QPoint(1, 0) << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}}) + typed("Z")
            << QStringList{"hZlo", "world"} << QPoint(2, 0);
        // Two steps down reach column 3 of "world". What stands before the selection, "hel", joins
        // what stands after it, "ld", and the line between goes away entirely.
        QTest::newRow("Backspace removes a selection over lines")
            << QStringList{"hello", "big", "world"} << QPoint(3, 0)
            << keys({{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}, {Qt::Key_Backspace, kNone}})
            << QStringList{"helld"} << QPoint(3, 0);
        // "ello" goes first, then the line splits at column 1. Nothing is left behind the caret,
        // so the new line is empty.
        QTest::newRow("Return replaces a selection")
            << two << QPoint(1, 0) << keys({{Qt::Key_End, kShift}, {Qt::Key_Return, kNone}})
            << QStringList{"h", "", "world"} << QPoint(0, 1);
        // The emoji fills columns 1 and 2 as a surrogate pair, so the caret at 3 is just behind
        // it. One key press has to remove both units; taking one would leave half a character.
        QTest::newRow("Backspace takes a whole emoji")
            << QStringList{QStringLiteral("a\U0001F600b")} << QPoint(3, 0) << keys({{Qt::Key_Backspace, kNone}})
            << QStringList{"ab"} << QPoint(1, 0);
        QTest::newRow("typing after End and Home")
            << two << QPoint(2, 1) << keys({{Qt::Key_End, kNone}}) + typed("!") + keys({{Qt::Key_Home, kNone}}) +
                                          typed(">")
            << QStringList{"hello", ">world!"} << QPoint(1, 1);
    }
    void keysEditTheText()
    {
        QFETCH(QStringList, lines);
        QFETCH(QPoint, start);
        QFETCH(QTestEventList, events);
        QFETCH(QStringList, expected);
        QFETCH(QPoint, caret);
        auto memo = memoAfterEvents(lines, start, events);
        QVERIFY(memo);
        QCOMPARE(linesOf(*memo), expected);
        // The plain text joins lines with LF and adds no break after the last.
        QCOMPARE(memo->toPlainText(), expected.join(u'\n'));
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), caret);
        // None of these edits may leave a selection behind, or the next key typed would replace
        // text the user did not select.
        QVERIFY(!memo->hasSelection());
    }

    // However the operator erases everything, the memo is as empty as a new
    // one: the next logged line is its first, not the second after a blank.
    void erasedMemoTakesTheNextLineFirst_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        // Tells the test to call selectAll() and cut() itself. The row that sets it sends no
        // events, so both the key path and the direct calls are covered.
        QTest::addColumn<bool>("cutAllThroughApi");

        const QStringList two{"ab", "c"};
        QTest::newRow("Select All, Delete")
            << two << QPoint(0, 0) << keys({{Qt::Key_A, kCtrl}, {Qt::Key_Delete, kNone}}) << false;
        QTest::newRow("Select All, Backspace")
            << two << QPoint(1, 0) << keys({{Qt::Key_A, kCtrl}, {Qt::Key_Backspace, kNone}}) << false;
        QTest::newRow("Select All, Cut") << two << QPoint(0, 1) << keys({{Qt::Key_A, kCtrl}, {Qt::Key_X, kCtrl}})
                                         << false;
        // Starting behind "c", the four presses take "c", the line break, "b" and "a". The break
        // counts as one press like any character.
        QTest::newRow("Backspace until empty")
            << two << QPoint(1, 1)
            << keys({{Qt::Key_Backspace, kNone},
                     {Qt::Key_Backspace, kNone},
                     {Qt::Key_Backspace, kNone},
                     {Qt::Key_Backspace, kNone}})
            << false;
        QTest::newRow("Delete until empty")
            << two << QPoint(0, 0)
            << keys({{Qt::Key_Delete, kNone}, {Qt::Key_Delete, kNone}, {Qt::Key_Delete, kNone},
                     {Qt::Key_Delete, kNone}})
            << false;
        QTest::newRow("typed into, then taken back")
            << QStringList() << QPoint(0, 0) << typed("x") + keys({{Qt::Key_Backspace, kNone}}) << false;
        // The selection runs over an empty line in the middle and is made by moving the caret, not
        // by Select All, so it has to reach the empty memo by the ordinary way of deleting a
        // range.
        QTest::newRow("selected to the end by keys, Delete")
            << QStringList{"ab", "", "c"} << QPoint(0, 0)
            << keys({{Qt::Key_End, kCtrl | kShift}, {Qt::Key_Delete, kNone}}) << false;
        QTest::newRow("selectAll and cut") << two << QPoint(0, 0) << QTestEventList() << true;
    }
    void erasedMemoTakesTheNextLineFirst()
    {
        QFETCH(QStringList, lines);
        QFETCH(QPoint, start);
        QFETCH(QTestEventList, events);
        QFETCH(bool, cutAllThroughApi);
        auto memo = memoAfterEvents(lines, start, events);
        QVERIFY(memo);
        if (cutAllThroughApi) {
            memo->selectAll();
            memo->cut();
        }
        QCOMPARE(memo->toPlainText(), QString());
        // Empty text alone would not prove it, as a memo with one blank line gives the same. Zero
        // lines is what makes the next appended line the first.
        QCOMPARE(memo->lineCount(), 0);
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), QPoint(0, 0));

        memo->appendLine(QStringLiteral("ReadInputBit(24, 5);"));
        memo->appendLine(QStringLiteral("ReadInputBit(25, 5);"));
        QCOMPARE(linesOf(*memo), (QStringList{"ReadInputBit(24, 5);", "ReadInputBit(25, 5);"}));
        QCOMPARE(memo->toPlainText(), QStringLiteral("ReadInputBit(24, 5);\nReadInputBit(25, 5);"));
        QCOMPARE(memo->firstVisibleLine(), 0);
        // The caret still stands where the text begins.
        QTest::keyClicks(memo.get(), QStringLiteral(">"));
        // Appending must not carry the caret along: it stood at 0, 0 after the erasing, so the
        // typed ">" lands before the first logged line.
        QCOMPARE(memo->line(0), QStringLiteral(">ReadInputBit(24, 5);"));
    }

    void keysMoveAndSelect_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QPoint>("caret");
        QTest::addColumn<QString>("selected");

        // The lengths are 11, 2 and 9. The short line in the middle is there to force the caret
        // back from columns it does not have.
        const QStringList three{"hello world", "ab", "last line"};
        QTest::newRow("Right at line end goes to the next line")
            << three << QPoint(11, 0) << keys({{Qt::Key_Right, kNone}}) << QPoint(0, 1) << QString();
        QTest::newRow("Left at line start goes to the line above")
            << three << QPoint(0, 2) << keys({{Qt::Key_Left, kNone}}) << QPoint(2, 1) << QString();
        // Column 7 does not exist in "ab", so the caret stops at 2 there, but the wanted column is
        // remembered and comes back on the longer third line.
        QTest::newRow("Down past a short line keeps the column")
            << three << QPoint(7, 0) << keys({{Qt::Key_Down, kNone}, {Qt::Key_Down, kNone}}) << QPoint(7, 2)
            << QString();
        QTest::newRow("Down onto a short line stops at its end")
            << three << QPoint(7, 0) << keys({{Qt::Key_Down, kNone}}) << QPoint(2, 1) << QString();
        QTest::newRow("Up on the first line stays") << three << QPoint(4, 0) << keys({{Qt::Key_Up, kNone}})
                                                    << QPoint(4, 0) << QString();
        QTest::newRow("Ctrl+End") << three << QPoint(3, 1) << keys({{Qt::Key_End, kCtrl}}) << QPoint(9, 2)
                                  << QString();
        QTest::newRow("Ctrl+Home") << three << QPoint(3, 1) << keys({{Qt::Key_Home, kCtrl}}) << QPoint(0, 0)
                                   << QString();
        QTest::newRow("Ctrl+Right goes to the next word") << three << QPoint(0, 0) << keys({{Qt::Key_Right, kCtrl}})
                                                          << QPoint(6, 0) << QString();
        QTest::newRow("Shift+Right selects characters")
            << three << QPoint(0, 0)
            << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}}) << QPoint(3, 0)
            << QString("hel");
        QTest::newRow("Shift+Down selects over the line break")
            << three << QPoint(6, 0) << keys({{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}) << QPoint(6, 2)
            << QString("world\nab\nlast l");
        // The first step goes from column 1 to 0, the second over the break to column 11 above.
        // The selected text therefore starts with the break itself, and the caret sits at the
        // front of the selection.
        QTest::newRow("Shift+Left back over a line break")
            << three << QPoint(1, 1) << keys({{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}}) << QPoint(11, 0)
            << QString("\na");
        QTest::newRow("Shift+End") << three << QPoint(6, 0) << keys({{Qt::Key_End, kShift}}) << QPoint(11, 0)
                                   << QString("world");
        QTest::newRow("Ctrl+Shift+End") << three << QPoint(1, 1) << keys({{Qt::Key_End, kCtrl | kShift}})
                                        << QPoint(9, 2) << QString("b\nlast line");
        // Select All leaves the caret behind the last character, wherever it stood before.
        QTest::newRow("Ctrl+A selects everything") << three << QPoint(1, 1) << keys({{Qt::Key_A, kCtrl}})
                                                   << QPoint(9, 2) << QString("hello world\nab\nlast line");
        // With "el" selected up to column 3, Right without Shift only drops the selection and
        // stays at its end; it does not move on to 4.
        QTest::newRow("an arrow ends a selection at its end")
            << three << QPoint(1, 0) << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Right, kNone}})
            << QPoint(3, 0) << QString();
        // One press moves two columns, from 1 to 3, so that the caret never stands between the two
        // halves of the surrogate pair.
        QTest::newRow("Right steps over an emoji whole")
            << QStringList{QStringLiteral("a\U0001F600b")} << QPoint(1, 0) << keys({{Qt::Key_Right, kShift}})
            << QPoint(3, 0) << QStringLiteral("\U0001F600");
    }
    void keysMoveAndSelect()
    {
        QFETCH(QStringList, lines);
        QFETCH(QPoint, start);
        QFETCH(QTestEventList, events);
        QFETCH(QPoint, caret);
        QFETCH(QString, selected);
        auto memo = memoAfterEvents(lines, start, events);
        QVERIFY(memo);
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), caret);
        QCOMPARE(memo->selectedText(), selected);
        // The flag has to agree with the text: an empty range does not count as a selection.
        QCOMPARE(memo->hasSelection(), !selected.isEmpty());
        QCOMPARE(linesOf(*memo), lines);
    }

    void pageKeysMoveAPageAndBack()
    {
        auto memo = shownMemo(numberedLines(100));
        QVERIFY(memo);
        memo->setCaret(0, 3);
        // The scroll bar counts in lines, so its page step is the number of rows that a page key
        // moves by.
        const int page = memo->verticalScrollBar()->pageStep();
        QVERIFY(page > 2 && page < 50);
        QTest::keyClick(memo.get(), Qt::Key_PageDown);
        QCOMPARE(memo->caretLine(), page);
        QCOMPARE(memo->caretColumn(), 3);
        QVERIFY(memo->caretLine() >= memo->firstVisibleLine());
        // The caret has to be inside the visible rows, which run from the first visible line up to
        // but not including that line plus the page.
        QVERIFY(memo->caretLine() < memo->firstVisibleLine() + page);
        QTest::keyClick(memo.get(), Qt::Key_PageUp);
        QCOMPARE(memo->caretLine(), 0);
        QCOMPARE(memo->firstVisibleLine(), 0);
    }

    void clipboardCopyCutAndPaste_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("clipboardBefore");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("clipboardAfter");
        QTest::addColumn<QPoint>("caret");

        const QStringList two{"abc", "def"};
        // Copies "ab", goes to the end of "def" at column 3 and pastes there, which leaves the
        // caret at column 5.
        QTest::newRow("copy, then paste elsewhere")
            << two << QString() << QPoint(0, 0)
            << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_C, kCtrl}, {Qt::Key_End, kCtrl},
                     {Qt::Key_V, kCtrl}})
            << QStringList{"abc", "defab"} << QString("ab") << QPoint(5, 1);
        QTest::newRow("copy over lines leaves the text")
            << two << QString() << QPoint(1, 0) << keys({{Qt::Key_Down, kShift}, {Qt::Key_C, kCtrl}}) << two
            << QString("bc\nd") << QPoint(1, 1);
        // Ctrl+C with nothing selected must not write an empty string over what the clipboard
        // holds.
        QTest::newRow("copy without a selection keeps the clipboard")
            << two << QString("kept") << QPoint(1, 0) << keys({{Qt::Key_C, kCtrl}}) << two << QString("kept")
            << QPoint(1, 0);
        QTest::newRow("cut") << two << QString() << QPoint(1, 0) << keys({{Qt::Key_End, kShift}, {Qt::Key_X, kCtrl}})
                             << QStringList{"a", "def"} << QString("bc") << QPoint(1, 0);
        // The line splits at column 2: "ab" takes the first pasted line, "cd" goes behind the last
        // one, and the middle line stands alone. The caret stops after "z", before "cd".
        QTest::newRow("pasting lines splits the line")
            << QStringList{"abcd"} << QString("x\ny\nz") << QPoint(2, 0) << keys({{Qt::Key_V, kCtrl}})
            << QStringList{"abx", "y", "zcd"} << QString("x\ny\nz") << QPoint(1, 2);
        // Two CR LF breaks make three lines, the last one empty with the caret on it. The text on
        // the clipboard keeps its own breaks.
        QTest::newRow("pasting CRLF text into an empty memo")
            << QStringList() << QString("1\r\n2\r\n") << QPoint(0, 0) << keys({{Qt::Key_V, kCtrl}})
            << QStringList{"1", "2", ""} << QString("1\r\n2\r\n") << QPoint(0, 2);
        // The selection "bc", break, "d" goes before the paste, so "a" and "ef" end up around "XY"
        // on one line.
        QTest::newRow("paste replaces the selection")
            << two << QString("XY") << QPoint(1, 0) << keys({{Qt::Key_Down, kShift}, {Qt::Key_V, kCtrl}})
            << QStringList{"aXYef"} << QString("XY") << QPoint(3, 0);
    }
    void clipboardCopyCutAndPaste()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, clipboardBefore);
        QFETCH(QPoint, start);
        QFETCH(QTestEventList, events);
        QFETCH(QStringList, expected);
        QFETCH(QString, clipboardAfter);
        QFETCH(QPoint, caret);
        // Set after init() has cleared the clipboard and before the events are replayed, since a
        // row may paste right away.
        QGuiApplication::clipboard()->setText(clipboardBefore);
        auto memo = memoAfterEvents(lines, start, events);
        QVERIFY(memo);
        QCOMPARE(linesOf(*memo), expected);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardAfter);
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), caret);
    }

    void readOnlyMemoOnlyCopies()
    {
        auto memo = shownMemo({"abc", "def"});
        QVERIFY(memo);
        QVERIFY(!memo->isReadOnly());
        memo->setReadOnly(true);
        // Puts something on the clipboard, so that the Ctrl+V below has text it must refuse and
        // does not pass for lack of any.
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        memo->setCaret(0, 1);
        QTest::keyClicks(memo.get(), QStringLiteral("xy"));
        QTest::keyClick(memo.get(), Qt::Key_Return);
        QTest::keyClick(memo.get(), Qt::Key_Backspace);
        QTest::keyClick(memo.get(), Qt::Key_Delete);
        QTest::keyClick(memo.get(), Qt::Key_V, kCtrl);
        QCOMPARE(linesOf(*memo), (QStringList{"abc", "def"}));
        // The refused keys must not have moved the caret either: it is still at column 1, so
        // Shift+End selects "bc". Selecting goes on working in a read-only memo.
        QTest::keyClick(memo.get(), Qt::Key_End, kShift);
        QTest::keyClick(memo.get(), Qt::Key_X, kCtrl);
        QCOMPARE(linesOf(*memo), (QStringList{"abc", "def"}));
        QTest::keyClick(memo.get(), Qt::Key_C, kCtrl);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bc"));
    }

    // Clicks go where the rows are drawn: one line height each, from the top,
    // starting at the line scrolled to.
    void clickPlacesTheCaret_data()
    {
        QTest::addColumn<int>("scrolledTo");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("farRight");
        QTest::addColumn<QPoint>("caret");  // column, line
        const int end = int(QStringLiteral("WriteOutputBit(43, 5, -1);").size());
        QTest::newRow("top row, left edge") << 0 << 0 << false << QPoint(0, 0);
        QTest::newRow("scrolled, fourth row") << 40 << 3 << false << QPoint(0, 43);
        QTest::newRow("scrolled, right of the text") << 40 << 3 << true << QPoint(end, 43);
        // The click is aimed far down the view, and there the last line, 99, has to take the
        // caret.
        QTest::newRow("below the last line") << 95 << 30 << false << QPoint(0, 99);
    }
    void clickPlacesTheCaret()
    {
        QFETCH(int, scrolledTo);
        QFETCH(int, row);
        QFETCH(bool, farRight);
        QFETCH(QPoint, caret);
        auto memo = shownMemo(numberedLines(100), QSize(300, 300));
        QVERIFY(memo);
        memo->verticalScrollBar()->setValue(scrolledTo);
        // The bar cuts a value beyond its maximum, so asking for 95 may leave the view further up.
        // The check allows for that.
        QCOMPARE(memo->firstVisibleLine(), std::min(scrolledTo, memo->verticalScrollBar()->maximum()));
        const int height = QFontMetrics(memo->font()).lineSpacing();
        // Aims at the middle of the row: with a line height of 16, row 3 gives y = 56. The cap at
        // the last pixel row keeps a click for row 30 inside the viewport.
        const QPoint at(farRight ? memo->viewport()->width() - 2 : 1,
                        std::min(row * height + height / 2, memo->viewport()->height() - 1));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kNone, at);
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), caret);
        QVERIFY(!memo->hasSelection());
    }

    void mouseSelects()
    {
        auto memo = shownMemo({"first line", "second line", "third line"});
        QVERIFY(memo);
        const int height = QFontMetrics(memo->font()).lineSpacing();
        const auto rowY = [height](int row) { return row * height + height / 2; };
        // A spot near the right edge, past the end of these short lines, so a click there puts the
        // caret at the line's end.
        const int right = memo->viewport()->width() - 2;

        // Shift+click reaches from the caret to the click.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kNone, QPoint(1, rowY(0)));
        // The plain click before it fixed the start at 0, 0. This one moves only the far end, to
        // the end of the second line.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kShift, QPoint(right, rowY(1)));
        QCOMPARE(memo->selectedText(), QStringLiteral("first line\nsecond line"));

        // Dragging from the end of the third line up to the start of the second.
        QTest::mousePress(memo->viewport(), Qt::LeftButton, kNone, QPoint(right, rowY(2)));
        // A stop halfway along the second line. The selection has to be worked out again from the
        // press point on the next move, not added to.
        QTest::mouseMove(memo->viewport(), QPoint(right / 2, rowY(1)));
        QTest::mouseMove(memo->viewport(), QPoint(1, rowY(1)));
        QTest::mouseRelease(memo->viewport(), Qt::LeftButton, kNone, QPoint(1, rowY(1)));
        QCOMPARE(memo->selectedText(), QStringLiteral("second line\nthird line"));
        // On a drag upward the caret is at the end that moved, here the front of the selection,
        // and not where the button went down.
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), QPoint(0, 1));

        // A plain click ends the selection; a double click takes the word.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kNone, QPoint(right, rowY(0)));
        QVERIFY(!memo->hasSelection());
        // The spot is right of the text, so the word taken is the one the line ends with.
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, kNone, QPoint(right - 2, rowY(0)));
        QCOMPARE(memo->selectedText(), QStringLiteral("line"));
    }

    // Only rows that hold lines show text, and a selection shows in the
    // highlight colour.
    void drawsTheLinesAndTheSelection()
    {
        // Two lines in a view 200 pixels high leave room below them, where the test looks for a
        // row that nothing is drawn in.
        auto memo = shownMemo({"WWWW", "WWWW"}, QSize(200, 200));
        QVERIFY(memo);
        const int height = QFontMetrics(memo->font()).lineSpacing();
        const QColor base = memo->palette().color(QPalette::Base);
        const QColor highlight = memo->palette().color(QPalette::Highlight);
        // The middle half of each row, clear of the margin above the text.
        const auto rowHas = [&](const QImage& image, int row, const QColor& color) {
            // With a line height of 16, row 1 is searched from y = 20 to 28. One pixel of exactly
            // the given colour is enough, and the first 40 columns reach into the text at the
            // left.
            for (int y = row * height + height / 4; y <= row * height + 3 * height / 4; ++y)
                for (int x = 0; x < 40; ++x)
                    if (image.pixelColor(x, y) == color)
                        return true;
            return false;
        };
        // The opposite test, so it scans the full width: a single pixel that differs from the base
        // colour means something is drawn in the row.
        const auto rowIsPlain = [&](const QImage& image, int row) {
            for (int y = row * height + height / 4; y <= row * height + 3 * height / 4; ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) != base)
                        return false;
            return true;
        };
        QImage image = memo->viewport()->grab().toImage();
        QVERIFY(!rowIsPlain(image, 0));
        QVERIFY(!rowIsPlain(image, 1));
        QVERIFY(rowIsPlain(image, 3));
        // Taken before anything is selected, so that the highlight found later is known to come
        // from the selection.
        QVERIFY(!rowHas(image, 0, highlight));

        memo->setCaret(0, 0);
        QTest::keyClick(memo.get(), Qt::Key_End, kShift);
        // The image is a snapshot, so it has to be grabbed again to show the selection.
        image = memo->viewport()->grab().toImage();
        QVERIFY(rowHas(image, 0, highlight));
        QVERIFY(!rowHas(image, 1, highlight));
    }

    // A view at the last line moves on with appended lines; one scrolled up
    // stays put, also across being hidden and shown again.
    void viewFollowsTheEnd_data()
    {
        // The two flags are independent, and the four rows cover each combination of them.
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<bool>("hiddenWhileAppending");
        QTest::newRow("at the end") << false << false;
        QTest::newRow("scrolled up") << true << false;
        QTest::newRow("at the end, hidden") << false << true;
        QTest::newRow("scrolled up, hidden") << true << true;
    }
    void viewFollowsTheEnd()
    {
        QFETCH(bool, scrolledUp);
        QFETCH(bool, hiddenWhileAppending);
        auto memo = shownMemo(numberedLines(60));
        QVERIFY(memo);
        QScrollBar* bar = memo->verticalScrollBar();
        const int rows = bar->pageStep();
        // The memo starts out at the end: if 8 rows fit, the first visible of the 60 lines is 52.
        // Both the row count and the bar are read from the widget, so the test does not depend on
        // the font.
        QCOMPARE(memo->firstVisibleLine(), 60 - rows);
        QCOMPARE(bar->value(), bar->maximum());
        if (scrolledUp)
            bar->setValue(10);
        const int caretLine = bar->value() + 1;  // in view, so that placing it scrolls nothing
        memo->setCaret(caretLine, 2);
        if (hiddenWhileAppending)
            memo->hide();
        // Read after hiding and before appending, so a change found later can only come from the
        // appended lines.
        const int maximumBefore = bar->maximum();
        for (int i = 60; i < 90; ++i)
            memo->appendLine(QStringLiteral("WriteOutputBit(%1, 5, -1);").arg(i));
        if (hiddenWhileAppending) {
            // Nothing is laid out for a memo nobody sees.
            QCOMPARE(bar->maximum(), maximumBefore);
            // Showing the memo again has to bring the scroll range up to date with the 30 lines
            // added meanwhile.
            memo->show();
            QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
        }
        QCOMPARE(memo->lineCount(), 90);
        QCOMPARE(bar->maximum(), 90 - rows);
        QCOMPARE(memo->firstVisibleLine(), scrolledUp ? 10 : 90 - rows);
        QCOMPARE(memo->line(89), QStringLiteral("WriteOutputBit(89, 5, -1);"));
        // The caret stays with its line: following the end moves the view, not the place where
        // typing goes.
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), QPoint(2, caretLine));
    }

    void logWindowKeepsEveryCall()
    {
        TLogForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form.size(), QSize(331, 480));
        // With this attribute off, Qt leaves the log window out when it decides whether the last
        // window was closed and the application should quit.
        QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(form.Memo1->objectName(), QStringLiteral("Memo1"));
        QCOMPARE(form.Memo1->parentWidget(), &form);
        QVERIFY(!form.Memo1->isReadOnly());
        QVERIFY(form.getLog().isEmpty());

        form.setLog(QStringLiteral("same"));
        // Logging the same text twice must give two lines. Skipping a value equal to the last one
        // would lose a call.
        form.setLog(QStringLiteral("same"));
        QCOMPARE(form.Memo1->lineCount(), 2);
        QCOMPARE(form.getLog(), QStringLiteral("same\nsame"));
        // One value with a CR LF inside adds two lines, from 2 to 4, and getLog gives the break
        // back as LF.
        form.setLog(QStringLiteral("two\r\nlines"));
        QCOMPARE(form.Memo1->lineCount(), 4);
        QCOMPARE(form.getLog(), QStringLiteral("same\nsame\ntwo\nlines"));

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Checked only once the form is on screen, when its layout has been applied: the memo must
        // fill the whole client area.
        QCOMPARE(form.Memo1->geometry(), form.rect());
        // Closing only hides the form here. The object lives on until the end of the test, and its
        // log must still be readable.
        form.close();
        QVERIFY(!form.isVisible());
        QCOMPARE(form.getLog(), QStringLiteral("same\nsame\ntwo\nlines"));
    }
};

VORNALIS_TEST(LogLinesTest);
VORNALIS_TEST(LogMemoTest);
#include "tst_logmemo.moc"
