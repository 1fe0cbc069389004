// The log memo and the clipboard: copy, cut and paste by keys, and a
// read-only memo that only copies.
#include "LogMemoSupport.h"
#include "TestRegistry.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace logmemotest;

// Sends key events to a shown LogMemo and checks its lines, its caret and the clipboard
// afterwards. The clipboard is shared by the whole application, so each run starts by clearing it
// and then sets the text it needs. In the table test this must happen before memoAfterEvents,
// which shows the memo, places the caret and replays the row's keys in one go. Positions in the
// rows are points with the column as x and the line as y, while setCaret takes the line first.
class LogMemoClipboardTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so nothing copied in one
    // row can be pasted in the next.
    void init() { QGuiApplication::clipboard()->clear(); }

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
        // Selects and copies "ab", then Ctrl+End drops the selection and goes behind "def", where
        // the paste ends at column 5.
        QTest::newRow("copy, then paste elsewhere")
            << two << QString() << QPoint(0, 0)
            << keys({{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_C, kCtrl}, {Qt::Key_End, kCtrl},
                     {Qt::Key_V, kCtrl}})
            << QStringList{"abc", "defab"} << QString("ab") << QPoint(5, 1);
        // Shift+Down goes from column 1 of the first line to column 1 of the second, so the copied
        // text spans the break, written as LF.
        QTest::newRow("copy over lines leaves the text")
            << two << QString() << QPoint(1, 0) << keys({{Qt::Key_Down, kShift}, {Qt::Key_C, kCtrl}}) << two
            << QString("bc\nd") << QPoint(1, 1);
        QTest::newRow("copy without a selection keeps the clipboard")
            << two << QString("kept") << QPoint(1, 0) << keys({{Qt::Key_C, kCtrl}}) << two << QString("kept")
            << QPoint(1, 0);
        QTest::newRow("cut") << two << QString() << QPoint(1, 0) << keys({{Qt::Key_End, kShift}, {Qt::Key_X, kCtrl}})
                             << QStringList{"a", "def"} << QString("bc") << QPoint(1, 0);
        QTest::newRow("pasting lines splits the line")
            << QStringList{"abcd"} << QString("x\ny\nz") << QPoint(2, 0) << keys({{Qt::Key_V, kCtrl}})
            << QStringList{"abx", "y", "zcd"} << QString("x\ny\nz") << QPoint(1, 2);
        // The final CRLF opens an empty third line, where the caret ends. The clipboard itself
        // keeps its CRLF breaks.
        QTest::newRow("pasting CRLF text into an empty memo")
            << QStringList() << QString("1\r\n2\r\n") << QPoint(0, 0) << keys({{Qt::Key_V, kCtrl}})
            << QStringList{"1", "2", ""} << QString("1\r\n2\r\n") << QPoint(0, 2);
        // Removing "bc\nd" joins the two lines into "aef", and the paste goes in behind the "a".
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
        QGuiApplication::clipboard()->setText(clipboardBefore);
        auto memo = memoAfterEvents(lines, start, events);
        // The memo is null if its window never came on screen; stopping here keeps the lines below
        // from dereferencing it.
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
        // Gives Ctrl+V something to insert, so that a paste the memo let through would show in its
        // lines.
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        memo->setCaret(0, 1);
        QTest::keyClicks(memo.get(), QStringLiteral("xy"));
        QTest::keyClick(memo.get(), Qt::Key_Return);
        QTest::keyClick(memo.get(), Qt::Key_Backspace);
        QTest::keyClick(memo.get(), Qt::Key_Delete);
        QTest::keyClick(memo.get(), Qt::Key_V, kCtrl);
        // The extra parentheses are needed because the preprocessor does not see braces as
        // grouping and would split the macro's arguments at the comma.
        QCOMPARE(linesOf(*memo), (QStringList{"abc", "def"}));
        QTest::keyClick(memo.get(), Qt::Key_End, kShift);
        QTest::keyClick(memo.get(), Qt::Key_X, kCtrl);
        QCOMPARE(linesOf(*memo), (QStringList{"abc", "def"}));
        QTest::keyClick(memo.get(), Qt::Key_C, kCtrl);
        // Copying still works when read-only. "bc" also shows that the refused keys left the caret
        // at column 1, where Shift+End began.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bc"));
    }
};

VORNALIS_TEST(LogMemoClipboardTest);
#include "tst_logmemoclipboard.moc"
