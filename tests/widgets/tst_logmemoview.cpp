// The log memo under the mouse and on screen: clicks and drags, what it
// draws, and how its view follows appended lines.
#include "LogMemoSupport.h"
#include "TestRegistry.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>

#include <algorithm>

using namespace logmemotest;

class LogMemoViewTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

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
        QCOMPARE(memo->firstVisibleLine(), std::min(scrolledTo, memo->verticalScrollBar()->maximum()));
        const int height = QFontMetrics(memo->font()).lineSpacing();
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
        const int right = memo->viewport()->width() - 2;

        // Shift+click reaches from the caret to the click.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kNone, QPoint(1, rowY(0)));
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kShift, QPoint(right, rowY(1)));
        QCOMPARE(memo->selectedText(), QStringLiteral("first line\nsecond line"));

        // Dragging from the end of the third line up to the start of the second.
        QTest::mousePress(memo->viewport(), Qt::LeftButton, kNone, QPoint(right, rowY(2)));
        QTest::mouseMove(memo->viewport(), QPoint(right / 2, rowY(1)));
        QTest::mouseMove(memo->viewport(), QPoint(1, rowY(1)));
        QTest::mouseRelease(memo->viewport(), Qt::LeftButton, kNone, QPoint(1, rowY(1)));
        QCOMPARE(memo->selectedText(), QStringLiteral("second line\nthird line"));
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), QPoint(0, 1));

        // A plain click ends the selection; a double click takes the word.
        QTest::mouseClick(memo->viewport(), Qt::LeftButton, kNone, QPoint(right, rowY(0)));
        QVERIFY(!memo->hasSelection());
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, kNone, QPoint(right - 2, rowY(0)));
        QCOMPARE(memo->selectedText(), QStringLiteral("line"));
    }

    // Only rows that hold lines show text, and a selection shows in the
    // highlight colour.
    void drawsTheLinesAndTheSelection()
    {
        auto memo = shownMemo({"WWWW", "WWWW"}, QSize(200, 200));
        QVERIFY(memo);
        const int height = QFontMetrics(memo->font()).lineSpacing();
        const QColor base = memo->palette().color(QPalette::Base);
        const QColor highlight = memo->palette().color(QPalette::Highlight);
        // The middle half of each row, clear of the margin above the text.
        const auto rowHas = [&](const QImage& image, int row, const QColor& color) {
            for (int y = row * height + height / 4; y <= row * height + 3 * height / 4; ++y)
                for (int x = 0; x < 40; ++x)
                    if (image.pixelColor(x, y) == color)
                        return true;
            return false;
        };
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
        QVERIFY(!rowHas(image, 0, highlight));

        memo->setCaret(0, 0);
        QTest::keyClick(memo.get(), Qt::Key_End, kShift);
        image = memo->viewport()->grab().toImage();
        QVERIFY(rowHas(image, 0, highlight));
        QVERIFY(!rowHas(image, 1, highlight));
    }

    // A view at the last line moves on with appended lines; one scrolled up
    // stays on its lines, also across being hidden and shown again and when
    // the oldest lines go for new ones.
    void viewFollowsTheEnd_data()
    {
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<bool>("hiddenWhileAppending");
        QTest::addColumn<int>("maximum");
        for (const int maximum : {1000000, 70}) {
            const QString kept = maximum < 90 ? QStringLiteral(", oldest dropped") : QString();
            QTest::addRow("at the end%s", qPrintable(kept)) << false << false << maximum;
            QTest::addRow("scrolled up%s", qPrintable(kept)) << true << false << maximum;
            QTest::addRow("at the end, hidden%s", qPrintable(kept)) << false << true << maximum;
            QTest::addRow("scrolled up, hidden%s", qPrintable(kept)) << true << true << maximum;
        }
    }
    void viewFollowsTheEnd()
    {
        QFETCH(bool, scrolledUp);
        QFETCH(bool, hiddenWhileAppending);
        QFETCH(int, maximum);
        auto memo = shownMemo(numberedLines(60));
        QVERIFY(memo);
        memo->setMaximumLineCount(maximum);
        QScrollBar* bar = memo->verticalScrollBar();
        const int rows = bar->pageStep();
        QCOMPARE(memo->firstVisibleLine(), 60 - rows);
        QCOMPARE(bar->value(), bar->maximum());
        if (scrolledUp)
            bar->setValue(30);
        const int caretLine = bar->value() + 1;  // in view, so that placing it scrolls nothing
        memo->setCaret(caretLine, 2);
        if (hiddenWhileAppending)
            memo->hide();
        const int maximumBefore = bar->maximum();
        for (int i = 60; i < 90; ++i)
            memo->appendLine(QStringLiteral("WriteOutputBit(%1, 5, -1);").arg(i));
        if (hiddenWhileAppending) {
            // Nothing is laid out for a memo nobody sees.
            QCOMPARE(bar->maximum(), maximumBefore);
            memo->show();
            QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
        }
        const int kept = std::min(90, maximum);
        const int dropped = 90 - kept;
        QCOMPARE(memo->lineCount(), kept);
        QCOMPARE(memo->line(0), QStringLiteral("WriteOutputBit(%1, 5, -1);").arg(dropped));
        QCOMPARE(memo->line(kept - 1), QStringLiteral("WriteOutputBit(89, 5, -1);"));
        QCOMPARE(bar->maximum(), kept - rows);
        QCOMPARE(memo->firstVisibleLine(), scrolledUp ? 30 - dropped : kept - rows);
        // The caret stays on its text.
        QCOMPARE(QPoint(memo->caretColumn(), memo->caretLine()), QPoint(2, caretLine - dropped));
        QCOMPARE(memo->line(memo->caretLine()), QStringLiteral("WriteOutputBit(%1, 5, -1);").arg(caretLine));
    }
};

VORNALIS_TEST(LogMemoViewTest);
#include "tst_logmemoview.moc"
