// Selecting inputs: the hit test, both drive modes with their driver calls
// and log lines, and the readback monitor that reports what the card did.
#include "MainWindowFixture.h"
#include "bank/Station.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "widgets/PaintBoxItem.h"

#include <QCheckBox>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {

// Traces the simulated card's calls into a file of the fixture's folder.
QStringList traceLines(const QString& path)
{
    // Trimming drops the newline at the end of the trace, which would otherwise add an empty entry
    // to the list and spoil the count of calls.
    const QString text = QString::fromUtf8(readFileBytes(path)).trimmed();
    // Splitting an empty string gives a list with one empty entry, so an empty trace needs its own
    // case to count as no calls.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

}  // namespace

// Tests drive the window through clicks or direct calls to its handlers, then compare the
// simulated card's levels, the log and the relay frame. Lines count right 1, bottom 2, left 3, top
// 4, with 0 for none. The output bit is 4 * switch + line - 1, with switches counted from 0: the
// left input of f.relay(1) is 4 + 3 - 1 = 6.
class DriveTest : public QObject {
    Q_OBJECT
private slots:
    void bitWriteModeReleasesThenSelects()
    {
        MainWindowFixture f;
        // Nothing is selected yet, so this click logs a single select call. In the log, -1
        // switches an output on and 0 switches it off.
        f.clickPin(1, ilBottom);
        QCOMPARE(f.logLines(), QStringList{QStringLiteral("WriteOutputBit(4294967293, 5, -1);")});
        f.clickPin(1, ilLeft);
        // The order matters: bit 5 goes off before bit 6 comes on, so the two inputs of the switch
        // are not connected together during the change.
        QCOMPARE(f.logLines().mid(1), (QStringList{QStringLiteral("WriteOutputBit(4294967293, 5, 0);"),
                                                   QStringLiteral("WriteOutputBit(4294967293, 6, -1);")}));
        QCOMPARE(HalvexSim_BitLevel(5), 0);
        QCOMPARE(HalvexSim_BitLevel(6), 1);
        QCOMPARE(f.relay(1)->SelPosition, ilLeft);
    }

    void maskedModeMakesOneSelectiveCall()
    {
        MainWindowFixture f;
        const QString trace = f.path(QStringLiteral("trace.txt"));
        // Made in bit-write mode, this leaves bit 5 on as the previous input, which the masked
        // call must then leave alone.
        f.clickPin(1, ilBottom);
        f.form->bUseWriteOutputBit->setChecked(false);
        // Tracing starts after the first click and ends before the file is read, so the trace
        // holds only the calls of the second click.
        QCOMPARE(HalvexSim_SetTraceFile(trace.toLocal8Bit().constData()), 1);
        f.clickPin(1, ilLeft);
        HalvexSim_SetTraceFile(nullptr);
        QCOMPARE(f.logLines().last(), QStringLiteral("SetupPortsSelective(4294967293, 6, -1);"));
        QCOMPARE(f.logLines().size(), 2);
        // Only bit 6 changed: the previous input's bit is not written in this mode.
        QCOMPARE(HalvexSim_BitLevel(6), 1);
        QCOMPARE(HalvexSim_BitLevel(5), 1);
        const QStringList calls = traceLines(trace);
        QCOMPARE(calls.size(), 1);
        // Data and data mask are zero but for byte 0, which holds bit 6.
        QVERIFY2(calls[0].contains(QStringLiteral("40 00 00 00 00 00")), qPrintable(calls[0]));
        // Bit 6 of byte 0 is 1 << 6, or 40 in hex. The pattern appears once as the data and once
        // as the mask: the mask limits the call to that bit, and the data sets it.
        QCOMPARE(calls[0].count(QStringLiteral("40 00 00 00 00 00")), 2);
    }

    // The second click releases bit 19, which the masked mode had set. The release thus follows
    // the recorded selection, whichever mode made it, and the check box decides only how the
    // current click is driven.
    void modeIsReadAtEachClick()
    {
        MainWindowFixture f;
        f.form->bUseWriteOutputBit->setChecked(false);
        f.clickPin(4, ilTop);
        f.form->bUseWriteOutputBit->setChecked(true);
        f.clickPin(4, ilRight);
        QCOMPARE(f.logLines(), (QStringList{QStringLiteral("SetupPortsSelective(4294967293, 19, -1);"),
                                           QStringLiteral("WriteOutputBit(4294967293, 19, 0);"),
                                           QStringLiteral("WriteOutputBit(4294967293, 16, -1);")}));
    }

    void clickingTheSelectedInputOnlySelectsAgain()
    {
        MainWindowFixture f;
        f.clickPin(2, ilTop);
        // Set by hand to the slow interval, so that finding 200 afterwards proves that the
        // repeated click restarted the countdown.
        f.form->ReadbackTimer->setInterval(1000);
        f.clickPin(2, ilTop);
        // Old and new input are the same, so there is no release call between the two selects; the
        // contact is not opened for a moment by choosing it again.
        QCOMPARE(f.logLines(), (QStringList{QStringLiteral("WriteOutputBit(4294967293, 11, -1);"),
                                           QStringLiteral("WriteOutputBit(4294967293, 11, -1);")}));
        QCOMPARE(f.form->ReadbackTimer->interval(), 200);
        QVERIFY(f.form->ReadbackTimer->isActive());
    }

    void firstSelectionReleasesNothing()
    {
        MainWindowFixture f;
        // Driven straight through the driver, so the window has no record of it. Clicking another
        // switch must leave this output on, and the single log line shows that a switch without a
        // selection has nothing to release.
        QVERIFY(WriteOutputBit(SoleDevice, 0, 0xFF) == 0);  // switch 1's right input is connected
        f.clickPin(3, ilLeft);
        QCOMPARE(HalvexSim_BitLevel(0), 1);
        QCOMPARE(f.logLines(), QStringList{QStringLiteral("WriteOutputBit(4294967293, 14, -1);")});
    }

    void selectingNoneReleasesAndSelectsNothingElse()
    {
        MainWindowFixture f;
        f.clickPin(0, ilLeft);
        QCOMPARE(HalvexSim_BitLevel(2), 1);
        // With ilNone there is an input to release but none to select, so exactly one call
        // follows, and it switches bit 2 off.
        f.relay(0)->doSelectInput(ilNone);
        QCOMPARE(f.logLines().last(), QStringLiteral("WriteOutputBit(4294967293, 2, 0);"));
        QCOMPARE(f.logLines().size(), 2);
        QCOMPARE(HalvexSim_BitLevel(0), 0);
        QCOMPARE(HalvexSim_BitLevel(2), 0);
        QCOMPARE(f.relay(0)->SelPosition, ilNone);

        // In masked mode, a switch that has no selection has nothing to drive for ilNone. The
        // card's call counter is compared as well as the log, so a call that went unlogged would
        // be noticed too.
        f.form->bUseWriteOutputBit->setChecked(false);
        const quint64 before = HalvexSim_TotalCalls();
        f.relay(1)->doSelectInput(ilNone);
        QCOMPARE(HalvexSim_TotalCalls(), before);
        QCOMPARE(f.logLines().size(), 2);
    }

    // Each row is a value that doSelectInput can receive but that names none of a switch's four
    // inputs: the centre pin, the end marker and a number outside the list.
    void positionsOfOtherSwitchesAreRefused_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("centre") << int(ilCenter);
        QTest::newRow("end marker") << int(ilLast);
        QTest::newRow("beyond") << 200;
    }
    void positionsOfOtherSwitchesAreRefused()
    {
        QFETCH(int, line);
        MainWindowFixture f;
        // Gives the switch a selection to keep; a refusal has to leave it as it was, not clear it.
        f.clickPin(0, ilTop);
        // An accepted selection sets the interval to 200, so a value that stays at 1000 shows that
        // the refused one returned before touching the timer.
        f.form->ReadbackTimer->setInterval(1000);
        const quint64 before = HalvexSim_TotalCalls();
        f.relay(0)->doSelectInput(static_cast<TLine>(line));
        QCOMPARE(HalvexSim_TotalCalls(), before);
        QCOMPARE(f.relay(0)->SelPosition, ilTop);
        QCOMPARE(f.logLines().size(), 1);
        QCOMPARE(f.form->ReadbackTimer->interval(), 1000);
    }

    void hitTestTakesAnyButtonAndHalfOpenBoxes_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("relay");
        QTest::addColumn<int>("line");
        // Switch 3 stands at X = 390, and its left pin's box runs from 37 to 57 across and from 29
        // to 49 down. The left and top edges belong to the box, the right and bottom edges do not,
        // so (37, 29) hits while x = 57 or y = 49 misses.
        QTest::newRow("left edge, left button") << QPointF(390 + 37, 29) << int(Qt::LeftButton) << 2 << int(ilLeft);
        QTest::newRow("right button") << QPointF(390 + 47, 39) << int(Qt::RightButton) << 2 << int(ilLeft);
        QTest::newRow("middle button") << QPointF(390 + 47, 39) << int(Qt::MiddleButton) << 2 << int(ilLeft);
        // A relay of -1 means that no pin is hit; the line is then not looked at.
        QTest::newRow("right edge is out") << QPointF(390 + 57, 39) << int(Qt::LeftButton) << -1 << 0;
        QTest::newRow("bottom edge is out") << QPointF(390 + 47, 49) << int(Qt::LeftButton) << -1 << 0;
        QTest::newRow("empty panel") << QPointF(600, 420) << int(Qt::LeftButton) << -1 << 0;
    }
    void hitTestTakesAnyButtonAndHalfOpenBoxes()
    {
        QFETCH(QPointF, point);
        QFETCH(int, button);
        QFETCH(int, relay);
        QFETCH(int, line);
        MainWindowFixture f;
        f.form->ReadbackTimer->setInterval(1000);
        const quint64 before = HalvexSim_TotalCalls();
        f.form->RelayPanelMouseDown(f.form->RelayPanel, Qt::MouseButton(button), Qt::NoModifier, float(point.x()),
                                    float(point.y()));
        // Checks all five switches, so a hit must change the one meant and leave the other four
        // without a selection.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(int(f.relay(i)->SelPosition), i == relay ? line : int(ilNone));
        // A miss must have no effect at all: no driver call, no log line and no restart of the
        // countdown.
        if (relay < 0) {
            QCOMPARE(HalvexSim_TotalCalls(), before);
            QVERIFY(f.logLines().isEmpty());
            QCOMPARE(f.form->ReadbackTimer->interval(), 1000);
        }
    }

    void realClickOnAPinSelectsIt()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        // Qt delivers the mouse events of a scrolling view to its viewport, so the click goes
        // there rather than to the panel itself. The window has to be exposed first, so that the
        // event passes through the real layout.
        QTest::mouseClick(f.form->RelayPanel->viewport(), Qt::LeftButton, {}, f.pinCentre(3, ilBottom).toPoint());
        QCOMPARE(f.relay(3)->SelPosition, ilBottom);
        QCOMPARE(f.logLines(), QStringList{QStringLiteral("WriteOutputBit(4294967293, 13, -1);")});
    }

    void arrowWaitsForTheReadback()
    {
        MainWindowFixture f;
        f.clickPin(0, ilRight);
        // The click records only what was asked for. The arrow shows what was read back, so it
        // still stands at (0 + 1) * 90 = 90 degrees, and the tick then turns it to (1 + 1) * 90 =
        // 180 for the right input.
        QCOMPARE(f.relay(0)->ActualPosition, ilNone);
        QCOMPARE(f.relay(0)->PaintBox1->rotation(), 90.0);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(f.relay(0)->ActualPosition, ilRight);
        QCOMPARE(f.relay(0)->PaintBox1->rotation(), 180.0);
        QVERIFY(f.relay(0)->bReadbackCorrectly);
    }

    void timerIntervals()
    {
        MainWindowFixture f;
        QTimer* timer = f.form->ReadbackTimer;
        f.clickPin(0, ilTop);
        // A selection asks for a readback after 200 ms; the tick then falls back to one each
        // second until the next selection.
        QCOMPARE(timer->interval(), 200);
        QVERIFY(timer->isActive());
        f.form->ReadbackTimerTimer(timer);
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());
        // Selections in quick succession restart the countdown each time.
        f.clickPin(1, ilTop);
        // Without a restart, at most firstRemaining - 60 ms would be left after the wait. From 200
        // that is 140, and the test asks for more than 160, while a restarted countdown is back
        // near 200. This leaves some room for a slow machine.
        const int firstRemaining = timer->remainingTime();
        QTest::qWait(60);
        f.clickPin(2, ilTop);
        QVERIFY(timer->remainingTime() > firstRemaining - 60 + 20);
        QCOMPARE(timer->interval(), 200);
    }

    void readbackRules_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<int>>("forcedSet");    // inputs whose contact reads set whatever the relay does
        QTest::addColumn<QList<int>>("forcedClear");  // inputs whose contact never closes
        QTest::addColumn<bool>("simulate");
        QTest::addColumn<int>("actual");
        QTest::addColumn<bool>("green");
        QTest::newRow("agrees") << int(ilLeft) << QList<int>{} << QList<int>{} << false << int(ilLeft) << true;
        // The full decision table is the bank's; these rows show the window applies it.
        QTest::newRow("a contact that opens keeps the last position, unproven")
            << int(ilBottom) << QList<int>{} << QList<int>{2} << false << int(ilBottom) << false;
        // The card contradicts the selection on both counts: input 1 reads closed and the selected
        // input 4 reads open. The window must still show the top input in green.
        QTest::newRow("simulated success") << int(ilTop) << QList<int>{1} << QList<int>{4} << true << int(ilTop)
                                           << true;
    }
    void readbackRules()
    {
        QFETCH(int, selected);
        QFETCH(QList<int>, forcedSet);
        QFETCH(QList<int>, forcedClear);
        QFETCH(bool, simulate);
        QFETCH(int, actual);
        QFETCH(bool, green);
        MainWindowFixture f;
        TRelayFrame* frame = f.relay(2);
        f.clickPin(2, static_cast<TLine>(selected));
        // A first tick on a healthy card proves the selection, so that the faults set next have a
        // last position to keep.
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        for (int line : forcedSet)
            HalvexSim_SetStuck(frame->RelayPosition[line].iBit, 1);
        for (int line : forcedClear)
            HalvexSim_SetStuck(frame->RelayPosition[line].iBit, 0);
        // Ticked only after the first readback, so that the position proven there comes from the
        // card and not from the simulation.
        f.form->bSimulateSuccess->setChecked(simulate);
        // Readbacks report through the arrow and its colour; the log is for driver calls that
        // select or release, so the tick must add no line.
        const qsizetype logged = f.logLines().size();
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(int(frame->ActualPosition), actual);
        QCOMPARE(frame->bReadbackCorrectly, green);
        QCOMPARE(frame->outputStroke.color(), green ? QColor(0, 128, 0) : QColor(139, 0, 0));
        // One quarter turn per line, with none at 90: the bottom input (2) gives 270, left (3)
        // gives 360 and top (4) gives 450. The angle is not reduced to one turn.
        QCOMPARE(frame->PaintBox1->rotation(), (actual + 1) * 90.0);
        // Simulated success is the window's alone: the bank keeps the card's word.
        QCOMPARE(f.windows->station().bank.state(2).proven, green && !simulate);
        QCOMPARE(f.logLines().size(), logged);
        HalvexSim_Reset();
    }

    // A new selection is unproven from the moment it is made, also when the
    // same input is chosen again: dark red until a readback made after it.
    void aSelectionIsUnprovenUntilReadAgain()
    {
        MainWindowFixture f;
        TRelayFrame* frame = f.relay(1);
        f.clickPin(1, ilLeft);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QVERIFY(frame->bReadbackCorrectly);
        // The first round chooses the input that is already selected, the second a different one.
        // Each round ends with a successful readback, so the next starts from a proven state and
        // can show the proof being dropped.
        for (const TLine again : {ilLeft, ilTop}) {
            f.clickPin(1, again);
            QVERIFY(!frame->bReadbackCorrectly);
            QCOMPARE(frame->outputStroke.color(), QColor(139, 0, 0));
            QVERIFY(!f.windows->station().bank.state(1).proven);
            f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
            QVERIFY(frame->bReadbackCorrectly);
        }
    }

    void aTickReadsTwentyBits()
    {
        MainWindowFixture f;
        // Only the difference counts, since the counter may already hold earlier calls. Five
        // switches with four inputs each make 20 reads, one call per contact.
        const quint64 before = HalvexSim_CallCount("ReadInputBit");
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(HalvexSim_CallCount("ReadInputBit") - before, quint64(20));
    }

    void stuckRelayShowsDarkRed()
    {
        MainWindowFixture f;
        // The contact is held open before the first click, so no position has ever been proven.
        // The arrow therefore stays at none instead of keeping a last position, as it does when a
        // proven contact opens later.
        HalvexSim_SetStuck(f.relay(1)->RelayPosition[ilLeft].iBit, 0);
        f.clickPin(1, ilLeft);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QVERIFY(!f.relay(1)->bReadbackCorrectly);
        QCOMPARE(f.relay(1)->ActualPosition, ilNone);
    }

    void failedCallsAreLoggedAsFailed_data()
    {
        QTest::addColumn<bool>("bitWrite");
        QTest::addColumn<QStringList>("log");
        const QString failed = QStringLiteral("  failed: status %1").arg(HALVEX_STATUS_NOT_RESPONDING);
        // Each failed call is followed by its own failure line. A failed release does not stop the
        // select after it, so bit-write mode logs four lines and the masked mode, with its single
        // call, two.
        QTest::newRow("bit-write") << true
                                   << QStringList{QStringLiteral("WriteOutputBit(4294967293, 2, 0);"), failed,
                                                  QStringLiteral("WriteOutputBit(4294967293, 3, -1);"), failed};
        QTest::newRow("masked") << false
                                << QStringList{QStringLiteral("SetupPortsSelective(4294967293, 3, -1);"), failed};
    }
    void failedCallsAreLoggedAsFailed()
    {
        QFETCH(bool, bitWrite);
        QFETCH(QStringList, log);
        MainWindowFixture f;
        // Selects while the card still answers, so that the next click in bit-write mode has an
        // input to release.
        f.clickPin(0, ilLeft);
        const qsizetype before = f.logLines().size();
        f.form->bUseWriteOutputBit->setChecked(bitWrite);
        // The card is absent for this one click only, so the log lines taken from "before" onwards
        // all belong to it.
        HalvexSim_SetAbsent(1);
        f.clickPin(0, ilTop);
        HalvexSim_SetAbsent(0);
        QCOMPARE(f.logLines().mid(before), log);
        QCOMPARE(f.relay(0)->SelPosition, ilTop);  // the selection is recorded all the same
        QCOMPARE(f.windows->station().bank.cardStatus().lastError(), HALVEX_STATUS_NOT_RESPONDING);
        // The next call that succeeds makes the card ready again, and logs as ever.
        f.clickPin(0, ilTop);
        // The top input was recorded although its calls failed, so this click chooses it again.
        // The success must also clear the stored error, and the status text goes back to ready.
        QVERIFY(!f.logLines().last().startsWith(QStringLiteral("  failed")));
        QCOMPARE(f.windows->station().bank.cardStatus().text(), std::string("Card ready"));
    }

    void secondPressOfADoubleClickSelects()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        const QPoint pin = f.pinCentre(3, ilBottom).toPoint();
        QTest::mouseClick(f.form->RelayPanel->viewport(), Qt::LeftButton, Qt::NoModifier, pin);
        // Qt reports the second press of a double-click as a double-click event, not as an
        // ordinary press. A panel that handled only presses would lose one of two quick clicks.
        QTest::mouseDClick(f.form->RelayPanel->viewport(), Qt::LeftButton, Qt::NoModifier, pin);
        QTest::mouseRelease(f.form->RelayPanel->viewport(), Qt::LeftButton, Qt::NoModifier, pin);
        // The first press and the double-click's press: two selections, one line each.
        QCOMPARE(f.logLines().size(), 2);
        QCOMPARE(f.relay(3)->SelPosition, ilBottom);
    }

    void absentCardIsNeverGreen()
    {
        MainWindowFixture f;
        // Proves the position first. When the reads then fail, the position stays at the top
        // because nothing newer is known, but the proof is dropped, so an old green cannot outlive
        // the card's silence.
        f.clickPin(0, ilTop);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QVERIFY(f.relay(0)->bReadbackCorrectly);
        HalvexSim_SetAbsent(1);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        HalvexSim_SetAbsent(0);
        QCOMPARE(f.relay(0)->ActualPosition, ilTop);
        QVERIFY(!f.relay(0)->bReadbackCorrectly);
        QCOMPARE(f.relay(0)->outputStroke.color(), QColor(139, 0, 0));
    }
};

VORNALIS_TEST(DriveTest);
#include "tst_drive.moc"
