// The log memo edited and moved about through real key events, and emptied
// in every way an operator can.
#include "LogMemoSupport.h"
#include "TestRegistry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

using namespace logmemotest;

// Replays key events on a shown LogMemo and compares text, caret and selection with the expected
// outcome. Three tests are driven by tables whose rows hold the starting lines, a caret point with
// the column as x and the line as y, and an event list put together from keys() and typed().
// memoAfterEvents shows the memo, sets the caret and sends the events, so the slots mostly check
// the state left behind. Paging is tested separately, since the size of a page is known only once
// the memo is shown.
class LogMemoKeysTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and data row. The rows that cut put text on the shared
    // clipboard, and this keeps it from reaching a later one.
    void init() { QGuiApplication::clipboard()->clear(); }

    void keysEditTheText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QPoint>("caret");

        const QStringList two{"hello", "world"};
        QTest::newRow("typing into a line") << two << QPoint(2, 0) << typed("XY") << QStringList{"heXYllo", "world"}
                                            << QPoint(4, 0);
        // An empty memo has no line to type into, so the first character has to create one.
        QTest::newRow("typing into an empty memo") << QStringList() << QPoint(0, 0) << typed("ab")
                                                   << QStringList{"ab"} << QPoint(2, 0);
        QTest::newRow("Return splits") << two << QPoint(2, 0) << keys({{Qt::Key_Return, kNone}})
                                       << QStringList{"he", "llo", "world"} << QPoint(0, 1);
        // The keypad's Enter is a different key code from Return and carries the keypad modifier,
        // yet it must split the line in the same way.
        QTest::newRow("Enter at line end opens a line")
            << two << QPoint(5, 1) << keys({{Qt::Key_Enter, Qt::KeypadModifier}}) << QStringList{"hello", "world", ""}
            << QPoint(0, 2);
        QTest::newRow("Backspace inside a line") << two << QPoint(3, 1) << keys({{Qt::Key_Backspace, kNone}})
                                                 << QStringList{"hello", "wold"} << QPoint(2, 1);
        // The caret lands at the seam, column 5, which is the old length of "hello".
        QTest::newRow("Backspace at line start joins") << two << QPoint(0, 1) << keys({{Qt::Key_Backspace, kNone}})
                                                       << QStringList{"helloworld"} << QPoint(5, 0);
        // There is nothing before the caret to remove or join, so text and caret stay as they are.
        QTest::newRow("Backspace at the very start") << two << QPoint(0, 0) << keys({{Qt::Key_Backspace, kNone}})
                                                     << two << QPoint(0, 0);
        QTest::newRow("Delete inside a line") << two << QPoint(0, 0) << keys({{Qt::Key_Delete, kNone}})
                                              << QStringList{"ello", "world"} << QPoint(0, 0);
        QTest::newRow("Delete at line end joins") << two << QPoint(5, 0) << keys({{Qt::Key_Delete, kNone}})
                                                  << QStringList{"helloworld"} << QPoint(5, 0);
        QTest::newRow("Delete at the very end") << two << QPoint(5, 1) << keys({{Qt::Key_Delete, kNone}}) << two
                                                << QPoint(5, 1);
        // The two Shift+Right presses select "el", and "Z" takes its place: "h" + "Z" + "lo", with
        // the caret behind the new character.
        QTest::newRow("typing replaces a selection")
            << two << QPoint(1, 0) << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}}) + typed("Z")
            << QStringList{"hZlo", "world"} << QPoint(2, 0);
        // The caret goes down at column 3 through "big", which is just long enough, to "world".
        // Removing "lo\nbig\nwor" joins "hel" and "ld".
        QTest::newRow("Backspace removes a selection over lines")
            << QStringList{"hello", "big", "world"} << QPoint(3, 0)
            << keys({{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}, {Qt::Key_Backspace, kNone}})
            << QStringList{"helld"} << QPoint(3, 0);
        // The selected "ello" goes first and the split comes after it, so "h" is followed by an
        // empty line that holds the caret.
        QTest::newRow("Return replaces a selection")
            << two << QPoint(1, 0) << keys({{Qt::Key_End, kShift}, {Qt::Key_Return, kNone}})
            << QStringList{"h", "", "world"} << QPoint(0, 1);
        // The emoji is two UTF-16 units, so columns 1 to 3 belong to it. Backspace from column 3
        // has to remove both, as taking one would leave half a surrogate pair.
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
        QCOMPARE(memo->toPlainText(), expected.join(u'\n'));
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), caret);
        // No row may end with a selection, including those that began by making one and then typed
        // over it or deleted it.
        QVERIFY(!memo->hasSelection());
    }

    // However the operator erases everything, the memo is as empty as a new
    // one: the next logged line is its first, not the second after a blank.
    void erasedMemoTakesTheNextLineFirst_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        // Set for the one row that sends no keys and empties the memo by calling selectAll() and
        // cut() directly.
        QTest::addColumn<bool>("cutAllThroughApi");

        const QStringList two{"ab", "c"};
        QTest::newRow("Select All, Delete")
            << two << QPoint(0, 0) << keys({{Qt::Key_A, kCtrl}, {Qt::Key_Delete, kNone}}) << false;
        QTest::newRow("Select All, Backspace")
            << two << QPoint(1, 0) << keys({{Qt::Key_A, kCtrl}, {Qt::Key_Backspace, kNone}}) << false;
        QTest::newRow("Select All, Cut") << two << QPoint(0, 1) << keys({{Qt::Key_A, kCtrl}, {Qt::Key_X, kCtrl}})
                                         << false;
        // Four presses are needed for three characters, because the second one removes the line
        // break between "ab" and "c".
        QTest::newRow("Backspace until empty")
            << two << QPoint(1, 1)
            << keys({{Qt::Key_Backspace, kNone},
                     {Qt::Key_Backspace, kNone},
                     {Qt::Key_Backspace, kNone},
                     {Qt::Key_Backspace, kNone}})
            << false;
        // The same count going forwards: "a", "b", the break, then "c".
        QTest::newRow("Delete until empty")
            << two << QPoint(0, 0)
            << keys({{Qt::Key_Delete, kNone}, {Qt::Key_Delete, kNone}, {Qt::Key_Delete, kNone},
                     {Qt::Key_Delete, kNone}})
            << false;
        QTest::newRow("typed into, then taken back")
            << QStringList() << QPoint(0, 0) << typed("x") + keys({{Qt::Key_Backspace, kNone}}) << false;
        // Selects everything without Ctrl+A and across an empty line, so emptying the memo must
        // not depend on how the selection was made.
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
        // The text would be empty with one blank line left over as well, so the line count is the
        // check that proves the memo has none.
        QCOMPARE(memo->lineCount(), 0);
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), QPoint(0, 0));

        memo->appendLine(QStringLiteral("ReadInputBit(24, 5);"));
        // A second line shows that appending goes on normally after the first has taken index 0.
        memo->appendLine(QStringLiteral("ReadInputBit(25, 5);"));
        QCOMPARE(linesOf(*memo), (QStringList{"ReadInputBit(24, 5);", "ReadInputBit(25, 5);"}));
        QCOMPARE(memo->toPlainText(), QStringLiteral("ReadInputBit(24, 5);\nReadInputBit(25, 5);"));
        QCOMPARE(memo->firstVisibleLine(), 0);
        // The caret still stands where the text begins.
        QTest::keyClicks(memo.get(), QStringLiteral(">"));
        QCOMPARE(memo->line(0), QStringLiteral(">ReadInputBit(24, 5);"));
    }

    void keysMoveAndSelect_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QPoint>("start");  // column, line
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QPoint>("caret");
        QTest::addColumn<QString>("selected");

        const QStringList three{"hello world", "ab", "last line"};
        QTest::newRow("Right at line end goes to the next line")
            << three << QPoint(11, 0) << keys({{Qt::Key_Right, kNone}}) << QPoint(0, 1) << QString();
        // The caret goes to the end of the line above, column 2 of "ab", not to its start.
        QTest::newRow("Left at line start goes to the line above")
            << three << QPoint(0, 2) << keys({{Qt::Key_Left, kNone}}) << QPoint(2, 1) << QString();
        // "ab" is too short for column 7, so the caret stands at column 2 there but returns to 7
        // on the longer line below. The memo has to remember the wanted column apart from the
        // actual one.
        QTest::newRow("Down past a short line keeps the column")
            << three << QPoint(7, 0) << keys({{Qt::Key_Down, kNone}, {Qt::Key_Down, kNone}}) << QPoint(7, 2)
            << QString();
        QTest::newRow("Down onto a short line stops at its end")
            << three << QPoint(7, 0) << keys({{Qt::Key_Down, kNone}}) << QPoint(2, 1) << QString();
        // With no line above, the caret keeps its column instead of jumping to the line's start.
        QTest::newRow("Up on the first line stays") << three << QPoint(4, 0) << keys({{Qt::Key_Up, kNone}})
                                                    << QPoint(4, 0) << QString();
        QTest::newRow("Ctrl+End") << three << QPoint(3, 1) << keys({{Qt::Key_End, kCtrl}}) << QPoint(9, 2)
                                  << QString();
        QTest::newRow("Ctrl+Home") << three << QPoint(3, 1) << keys({{Qt::Key_Home, kCtrl}}) << QPoint(0, 0)
                                   << QString();
        // The jump passes the space as well and stops before "world", at column 6.
        QTest::newRow("Ctrl+Right goes to the next word") << three << QPoint(0, 0) << keys({{Qt::Key_Right, kCtrl}})
                                                          << QPoint(6, 0) << QString();
        QTest::newRow("Shift+Right selects characters")
            << three << QPoint(0, 0)
            << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}}) << QPoint(3, 0)
            << QString("hel");
        // The short middle line stops the caret at column 2 on the way, but the selection ends at
        // column 6 of the last line, giving "last l".
        QTest::newRow("Shift+Down selects over the line break")
            << three << QPoint(6, 0) << keys({{Qt::Key_Down, kShift}, {Qt::Key_Down, kShift}}) << QPoint(6, 2)
            << QString("world\nab\nlast l");
        // The first press takes "a" and the second the line break. The selected text reads in
        // document order although the caret moved backwards and stands at its front.
        QTest::newRow("Shift+Left back over a line break")
            << three << QPoint(1, 1) << keys({{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}}) << QPoint(11, 0)
            << QString("\na");
        QTest::newRow("Shift+End") << three << QPoint(6, 0) << keys({{Qt::Key_End, kShift}}) << QPoint(11, 0)
                                   << QString("world");
        QTest::newRow("Ctrl+Shift+End") << three << QPoint(1, 1) << keys({{Qt::Key_End, kCtrl | kShift}})
                                        << QPoint(9, 2) << QString("b\nlast line");
        // The caret goes to the end of the text wherever it stood before.
        QTest::newRow("Ctrl+A selects everything") << three << QPoint(1, 1) << keys({{Qt::Key_A, kCtrl}})
                                                   << QPoint(9, 2) << QString("hello world\nab\nlast line");
        // Right without Shift drops the selection and leaves the caret at its end, column 3,
        // instead of stepping on to column 4.
        QTest::newRow("an arrow ends a selection at its end")
            << three << QPoint(1, 0) << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Right, kNone}})
            << QPoint(3, 0) << QString();
        // One press moves the caret from column 1 to 3, over both UTF-16 units, so a selection
        // cannot end in the middle of the character.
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
        // hasSelection() has to agree with selectedText(): it is true exactly when the expected
        // text is not empty.
        QCOMPARE(memo->hasSelection(), !selected.isEmpty());
        // Moving and selecting must leave the lines untouched.
        QCOMPARE(linesOf(*memo), lines);
    }

    void pageKeysMoveAPageAndBack()
    {
        auto memo = shownMemo(numberedLines(100));
        QVERIFY(memo);
        // The line comes first here, so this is column 3 of the top line; a column other than 0
        // shows whether paging keeps it.
        memo->setCaret(0, 3);
        // The scroll bar's page step is counted in lines, so it can be compared with caret lines
        // directly.
        const int page = memo->verticalScrollBar()->pageStep();
        // Below 50, one page down from the top stays well inside the 100 lines, so the end of the
        // text cannot cut the move short.
        QVERIFY(page > 2 && page < 50);
        QTest::keyClick(memo.get(), Qt::Key_PageDown);
        QCOMPARE(memo->caretLine(), page);
        QCOMPARE(memo->caretColumn(), 3);
        // The view has to follow the caret: its line must lie among the page of lines that starts
        // at the first visible one.
        QVERIFY(memo->caretLine() >= memo->firstVisibleLine());
        QVERIFY(memo->caretLine() < memo->firstVisibleLine() + page);
        QTest::keyClick(memo.get(), Qt::Key_PageUp);
        QCOMPARE(memo->caretLine(), 0);
        // Paging back must scroll the view to the top again, not just move the caret there.
        QCOMPARE(memo->firstVisibleLine(), 0);
    }
};

VORNALIS_TEST(LogMemoKeysTest);
#include "tst_logmemokeys.moc"
