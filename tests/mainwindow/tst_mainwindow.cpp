// The main window as created: the switch bank, the card set-up, the start-up
// read of the animation setting, hover tracking, the debug panel and the
// log window.
#include "MainWindowFixture.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "bank/Station.h"
#include "dio/Halvex.h"
#include "widgets/StatusArea.h"
#include "widgets/RelayPanelView.h"
#include "widgets/RotatableEditBox.h"

#include <QCheckBox>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {

// Builds a fixture whose folder already holds a default configuration with these bytes. The
// callback has to write the file before the window is created, because the start-up tests expect
// the window to have read it. The fixture is returned as a temporary, so it is constructed
// directly in the caller's variable and is neither copied nor moved.
MainWindowFixture withDefaultFile(const QByteArray& content)
{
    return MainWindowFixture([&](const QString& dir) {
        QVERIFY(writeFileBytes(dir + QStringLiteral("/Default.RFSwitchConfig"), content));
    });
}

}  // namespace

// Each test builds its own window and mostly calls the form's handlers directly, such as
// ReadbackTimerTimer and RelayPanelMouseMove, so that it need not wait for a timer or a real
// pointer. The simulated card is reached through free functions and is shared by all tests in the
// process, so a test that makes the card absent or a contact stuck has to undo that before it
// ends.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void createsTheSwitchBank()
    {
        MainWindowFixture f;
        for (int i = 0; i < 5; ++i) {
            TRelayFrame* frame = f.relay(i);
            QCOMPARE(frame->objectName(), QStringLiteral("RelayFrame%1").arg(i));
            QCOMPARE(frame->fRelayIndex, i);
            // Switches stand 180 apart from X = 30: the first at 30, the second at 210, the fifth
            // at 750. The hover and debug panel tests rely on these positions.
            QCOMPARE(frame->pos(), QPointF(180 * i + 30, 0));
            QCOMPARE(frame->DeviceIndex, 0xFFFFFFFDu);
            // All five switches share the form's single edit box, so only one label can be open
            // for editing at a time.
            QCOMPARE(frame->fEdit, f.form->Edit1);
            // Measured from the switch's own left edge. For the second switch this gives 210 + 107
            // = 317, the left edge used in the hover rows.
            QCOMPARE(frame->PinCircleLoc[ilRight].Left, 107.0f);
        }
        QVERIFY(!f.form->Edit1->isVisible());
        QCOMPARE(f.form->Edit1->lineEdit()->placeholderText(), QStringLiteral("enter label text"));
    }

    void windowDesign()
    {
        MainWindowFixture f;
        TOstrelForm* form = f.form;
        QCOMPARE(form->windowTitle(), QStringLiteral("Vornalis"));
        // The height is the 32 pixel top bar plus the 466 pixel switch panel that
        // debugPanelMovesTheAnchoredControls expects while the debug panel is closed.
        QCOMPARE(form->size(), QSize(1093, 498));
        QCOMPARE(form->SaveConfigButton->text(), QStringLiteral("&Save ..."));
        QCOMPARE(form->LoadConfigButton->text(), QStringLiteral("&Load ..."));
        QCOMPARE(form->SaveConfigButton->geometry(), QRect(8, 8, 80, 22));
        QCOMPARE(form->LoadConfigButton->geometry(), QRect(96, 8, 80, 22));
        QCOMPARE(form->DebugDetailsButton->text(), QStringLiteral("v Debugger Details v"));
        QVERIFY(form->bUseWriteOutputBit->isChecked());
        QVERIFY(!form->bShowLog->isChecked());
        QVERIFY(!form->bAnimated->isChecked());
        QVERIFY(!form->bSimulateSuccess->isChecked());
        // The form has not been shown here, so isVisible() would be false for any child.
        // isHidden() tells whether the panel itself is hidden.
        QVERIFY(form->DebugPanel->isHidden());
        QVERIFY(form->ReadbackTimer->isActive());
        QCOMPARE(form->ReadbackTimer->interval(), 1000);
        QCOMPARE(form->SaveDialog1.Filter, QStringLiteral("Vornalis Configuration File|*.RFSwitchConfig"));
        QCOMPARE(form->OpenDialog.Filter, QStringLiteral("Vornalis Configuration File|*.RFSwitchConfig"));
        QCOMPARE(form->Image1->pixmap().size(), QSize(92, 48));
        // The picture takes no mouse button, so a press on it goes on to whatever lies beneath it
        // in the scene.
        QCOMPARE(form->Image1->acceptedMouseButtons(), Qt::NoButton);
    }

    void setsUpTheCardOnce()
    {
        MainWindowFixture f;
        QCOMPARE(HalvexSim_CallCount("SetupPorts"), quint64(1));
        // Then each contact read once for the interlocks; nothing written.
        QCOMPARE(HalvexSim_CallCount("ReadInputBit"), quint64(20));
        // One set-up call and 20 reads, four contacts for each of five switches, make 21. The
        // total therefore leaves no room for any other driver call, a write included.
        QCOMPARE(HalvexSim_TotalCalls(), quint64(21));
        // Ports 0 to 2 drive and ports 3 to 5 read back. With eight bits to a port, the drive bits
        // are 0 to 23 and the readback bits start at 24.
        for (std::uint32_t port = 0; port < 6; ++port)
            QCOMPARE(HalvexSim_PortIsOutput(port), port < 3 ? 1 : 0);
        for (std::uint32_t bit = 0; bit < 24; ++bit)
            QCOMPARE(HalvexSim_BitLevel(bit), 0);
        QVERIFY(f.logLines().isEmpty());
    }

    void startupReadsOnlyTheAnimationSetting_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("animated");
        QTest::newRow("1") << QByteArray("[Options]\r\nbAnimated=1\r\n") << true;
        QTest::newRow("0") << QByteArray("[Options]\r\nbAnimated=0\r\n") << false;
        // The value is taken as an integer even with the $ prefix, and any integer other than zero
        // ticks the box.
        QTest::newRow("any other integer") << QByteArray("[Options]\r\nbAnimated=$10\r\n") << true;
        // A word is not an integer, so the setting stays at its default, off.
        QTest::newRow("the word true") << QByteArray("[Options]\r\nbAnimated=true\r\n") << false;
        // Section and key names match in any case, spaces around the equals sign are ignored, and
        // bare line feeds are accepted.
        QTest::newRow("lower-case names") << QByteArray("[options]\nbanimated = 1\n") << true;
        // The length is given because the first byte is zero: without it QByteArray would stop
        // there and the file would be empty.
        QTest::newRow("garbage") << QByteArray("\x00\xff\xfe[[[=\x01", 8) << false;
        QTest::newRow("labels and positions have no effect")
            << QByteArray("[Relay 1]\r\nRightLabel=Antenna\r\nSelPosition=3\r\n") << false;
    }
    void startupReadsOnlyTheAnimationSetting()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, animated);
        MainWindowFixture f = withDefaultFile(content);
        QCOMPARE(f.form->bAnimated->isChecked(), animated);
        // These two checks matter most for the last row, whose file names a label and a position:
        // neither may reach the switch at start-up.
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("LABEL"));
        QCOMPARE(f.relay(0)->SelPosition, ilNone);
        // Start-up must leave the file as it was, byte for byte, even when it cannot make sense of
        // it.
        QCOMPARE(readFileBytes(f.path(QStringLiteral("Default.RFSwitchConfig"))), content);
    }

    void startupWithoutAFileCreatesNone()
    {
        MainWindowFixture f;
        // The path is relative, so the current folder decides which file is used. The next test
        // depends on this when it changes folder.
        QCOMPARE(f.form->CurrentConfigFilePath(), QStringLiteral("Default.RFSwitchConfig"));
        QVERIFY(!f.form->bAnimated->isChecked());
        QVERIFY(!QFile::exists(f.path(QStringLiteral("Default.RFSwitchConfig"))));
        QCOMPARE(f.form->SaveConfigButton->toolTip(),
                 QStringLiteral("Saves the current configuration (descriptions and the selected position of each RF "
                                "switch.)  Current file: Default (.RFSwitchConfig)"));
        QCOMPARE(f.form->LoadConfigButton->toolTip(),
                 QStringLiteral("Loads a configuration file (descriptions and the selected position of each RF "
                                "switch.)  Current file: Default (.RFSwitchConfig)"));
    }

    void noReadbackBeforeCreationHasFinished()
    {
        // A starting configuration that cannot be read (a folder in its place)
        // fails the start; nothing may read the card while its error is shown.
        QTemporaryDir folder;
        // The constructor is expected to throw, so this part does without the fixture and does its
        // own preparation: an empty folder made current and a reset card.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Default.RFSwitchConfig")));
        HalvexSim_Reset();
        const quint64 readsBefore = HalvexSim_CallCount("ReadInputBit");
        bool failed = false;
        try {
            ProgramWindows windows;
        } catch (const std::exception&) {
            failed = true;
        }
        // Gives events left over from the failed start their chance to run, so that a readback
        // among them would show in the count below.
        QCoreApplication::processEvents();
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the process in a folder that is about to be deleted.
        QDir::setCurrent(previous);
        QVERIFY(failed);
        QCOMPARE(HalvexSim_CallCount("ReadInputBit"), readsBefore);

        // The counterpart: after a start that succeeds, the timer is running.
        MainWindowFixture f;
        QVERIFY(f.form->ReadbackTimer->isActive());
        QCOMPARE(f.form->ReadbackTimer->interval(), 1000);
    }

    void cardStatusFollowsTheDriver()
    {
        MainWindowFixture f;
        QCOMPARE(f.form->CardStatusLabel->text(), QStringLiteral("Card ready"));
        HalvexSim_SetAbsent(1);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        // The card's name for the status and what to check.
        const QString error = QStringLiteral("Card not responding (status %1): check the card's cable and power")
                                  .arg(HALVEX_STATUS_NOT_RESPONDING);
        QCOMPARE(f.form->CardStatusLabel->text(), error);
        QCOMPARE(f.form->CardStatusLabel->palette().color(QPalette::WindowText), QColor(0xFF8B0000u));
        QVERIFY(f.logLines().isEmpty());  // a tick logs nothing, even when it fails
        // The error is not held: the first tick that reaches the card again brings back the ready
        // text.
        HalvexSim_SetAbsent(0);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(f.form->CardStatusLabel->text(), QStringLiteral("Card ready"));
    }

    // Switches in fault are named in the top bar once they have lasted two
    // readbacks, the first with its relay label; simulated success is said
    // too; a click on a fault asks for the health window. The switch
    // panel's pixels stay as they were.
    void faultsAreInPlainSight()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        // Only the ticks made by hand may count, since the test depends on exactly how many
        // readbacks a fault has lasted.
        f.form->ReadbackTimer->stop();
        // Switch 1 input 1 never makes contact; switch 3 input 2 reads set, selected or not.
        QCOMPARE(HalvexSim_SetStuck(24, 0), 0u);
        // Readback bits start at 24 with four to a switch, so switch 3 input 2 is 24 + 2 * 4 + 1 =
        // 33, and bit 24 is switch 1 input 1.
        QCOMPARE(HalvexSim_SetStuck(33, 1), 0u);
        f.windows->station().bank.renameLabel(0, vornalis::bank::LabelKey::Relay, u"Preamp");
        f.clickPin(0, ilRight);
        f.waitPastSettling();
        // First readback to see the fault: the bar must still say the card is ready. The second,
        // after the picture is taken, is the one that names it.
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(f.form->CardStatusLabel->text(), QStringLiteral("Card ready"));
        f.form->RelayPanel->grab();  // the first paint places the relay bodies
        const QImage panelBefore = f.form->RelayPanel->grab().toImage();
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        // In full: the bar shortens a line too long for it.
        const QString line = f.form->CardStatusLabel->items().first();
        // The time of the fault is not known in advance, so only its digit pattern is matched. The
        // anchors make the rest of the line match in full.
        QVERIFY2(QRegularExpression(QStringLiteral("^Relay 1 \\(Preamp\\): NO CONTACT since \\d\\d:\\d\\d:\\d\\d\\. "
                                                   "Input 1 was selected but reads open: check the relay's drive "
                                                   "and its contact$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        QCOMPARE(f.form->CardStatusLabel->palette().color(QPalette::WindowText), QColor(0xFF8B0000u));
        QCOMPARE(f.form->RelayPanel->grab().toImage(), panelBefore);
        for (int i = 0; i < 3; ++i)
            f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        // The count stays in sight when the bar shortens the line.
        QVERIFY2(f.form->CardStatusLabel->text().contains(QStringLiteral(" (and 1 more)")),
                 qPrintable(f.form->CardStatusLabel->text()));

        QSignalSpy health(f.form, &TOstrelForm::healthWindowRequested);
        QTest::mouseClick(f.form->CardStatusLabel, Qt::LeftButton);
        QCOMPARE(health.count(), 1);

        f.form->bSimulateSuccess->setChecked(true);
        // The tooltip holds one item to a line, so splitting it finds the item even when the bar
        // shows a fault first.
        QVERIFY(f.form->CardStatusLabel->toolTip().split(QLatin1Char('\n')).contains(
            QStringLiteral("Simulated success: readback ignored")));
        HalvexSim_ClearStuck(24);
        HalvexSim_ClearStuck(33);
        // With both contacts freed, another input is selected and two readbacks are run. After
        // them the faults are gone and only the simulated success item is left.
        f.clickPin(0, ilTop);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(f.form->CardStatusLabel->text(), QStringLiteral("Simulated success: readback ignored"));
        f.form->bSimulateSuccess->setChecked(false);
        // No tick in between: clearing the box updates the status at once.
        QCOMPARE(f.form->CardStatusLabel->text(), QStringLiteral("Card ready"));
        QTest::mouseClick(f.form->CardStatusLabel, Qt::LeftButton);
        // The count is still 1 from the earlier click: with no fault showing, a click on the
        // status asks for nothing.
        QCOMPARE(health.count(), 1);
        HalvexSim_Reset();
    }

    void anAbsentCardIsSeenFromTheStart()
    {
        // The card is made absent in the callback, before the window exists, and no tick is run by
        // hand: the error has to come from the start itself.
        MainWindowFixture absent([](const QString&) { HalvexSim_SetAbsent(1); });
        QVERIFY(absent.form->CardStatusLabel->text().startsWith(
            QStringLiteral("Card not responding (status %1): ").arg(HALVEX_STATUS_NOT_RESPONDING)));
        HalvexSim_SetAbsent(0);
    }

    void hintsShowTheNameWithoutFolderOrExtension()
    {
        MainWindowFixture f;
        // The folder name has a dot of its own, so the name must be cut from the last path part:
        // "Bench A.txt" gives "Bench A". The hint then adds the fixed extension, whatever the
        // file's own was.
        f.form->setter(QStringLiteral("/tmp/some.dir/Bench A.txt"));
        QVERIFY(f.form->SaveConfigButton->toolTip().endsWith(QStringLiteral("Current file: Bench A (.RFSwitchConfig)")));
        QVERIFY(f.form->LoadConfigButton->toolTip().endsWith(QStringLiteral("Current file: Bench A (.RFSwitchConfig)")));
    }

    void hoverMarksThePinUnderThePointer_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("relay");
        QTest::addColumn<int>("line");
        // Switch 2 stands at X = 210; its right pin box is (317, 29)-(337, 49).
        QTest::newRow("left and top edges are in") << QPointF(317, 29) << 1 << int(ilRight);
        QTest::newRow("inside") << QPointF(336.9, 48.9) << 1 << int(ilRight);
        // The box is half open: 317 <= x < 337 and 29 <= y < 49. So 336.9 is inside and 337 is
        // not. A relay of -1 equals no index, so every switch is then expected to be unmarked.
        QTest::newRow("right edge is out") << QPointF(337, 40) << -1 << int(ilNone);
        QTest::newRow("bottom edge is out") << QPointF(320, 49) << -1 << int(ilNone);
        QTest::newRow("first switch, bottom input") << QPointF(42, 39) << 0 << int(ilBottom);
        // The fifth switch stands at X = 750, and its top pin is reached 82 further right.
        QTest::newRow("last switch, top input") << QPointF(750 + 82, 39) << 4 << int(ilTop);
    }
    void hoverMarksThePinUnderThePointer()
    {
        QFETCH(QPointF, point);
        QFETCH(int, relay);
        QFETCH(int, line);
        MainWindowFixture f;
        f.form->RelayPanelMouseMove(f.form->RelayPanel, Qt::NoModifier, float(point.x()), float(point.y()));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(int(f.relay(i)->lHovering), i == relay ? line : int(ilNone));
    }

    // The scan goes through the switches in order and ends at the first one with a pin under the
    // pointer. A mark on a later switch therefore stays until an event whose scan gets that far.
    void hoverScanStopsAtTheFirstMarkedSwitch()
    {
        MainWindowFixture f;
        f.relay(3)->lHovering = ilLeft;  // the pointer was over switch 4 ...
        const QPointF p = f.pinCentre(1, ilTop);  // ... and is now over switch 2
        f.form->RelayPanelMouseMove(f.form->RelayPanel, Qt::NoModifier, float(p.x()), float(p.y()));
        QCOMPARE(f.relay(1)->lHovering, ilTop);
        QCOMPARE(f.relay(3)->lHovering, ilLeft);  // not visited in this event
        // Over no pin, every mark is cleared.
        f.form->RelayPanelMouseMove(f.form->RelayPanel, Qt::NoModifier, 600, 400);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.relay(i)->lHovering, ilNone);
    }

    void leavingThePanelClearsTheHighlight()
    {
        MainWindowFixture f;
        const QPointF pin = f.pinCentre(2, ilLeft);
        f.form->RelayPanelMouseMove(f.form->RelayPanel, Qt::NoModifier, float(pin.x()), float(pin.y()));
        QCOMPARE(f.relay(2)->lHovering, ilLeft);
        QEvent leave(QEvent::Leave);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the result can be checked on the next line.
        QCoreApplication::sendEvent(f.form->RelayPanel, &leave);
        QCOMPARE(f.relay(2)->lHovering, ilNone);
    }

    void bareWindowMovesUseWindowCoordinates()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        // The switch panel starts 32 pixels down, under the top bar.
        const QPointF pin = f.pinCentre(1, ilRight);
        f.form->FormMouseMove(f.form, Qt::NoModifier, float(pin.x()), float(pin.y() + 32));
        QCOMPARE(f.relay(1)->lHovering, ilRight);
        // Without the 32 added, the same point lies above the pin: the right pin's box spans y 29
        // to 49, so a window y of 39 is only 7 within the panel.
        f.form->FormMouseMove(f.form, Qt::NoModifier, float(pin.x()), float(pin.y()));
        QCOMPARE(f.relay(1)->lHovering, ilNone);
    }

    void realPointerMovesReachTheHoverScan()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        const QPoint p = f.pinCentre(2, ilLeft).toPoint();
        // A move to where the pointer already is would be no move at all.
        QTest::mouseMove(f.form->RelayPanel->viewport(), QPoint(600, 400));
        QTest::mouseMove(f.form->RelayPanel->viewport(), p);
        // Real pointer events arrive through the event loop, so the mark is polled for instead of
        // checked at once.
        QTRY_COMPARE(f.relay(2)->lHovering, ilLeft);
    }

    // Opening the 64 pixel debug panel takes its height from the switch panel, 466 - 64 = 402. The
    // button and the picture, anchored to the bottom, move up by the same 64, from 444 to 380 and
    // from 416 to 352, while the switches stay put. The height is polled because the new layout
    // may come only with later events.
    void debugPanelMovesTheAnchoredControls()
    {
        MainWindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form));
        QCOMPARE(f.form->RelayPanel->height(), 466);
        QCOMPARE(f.form->debugDetailsButtonItem()->pos(), QPointF(927, 444));
        QCOMPARE(f.form->Image1->pos(), QPointF(0, 416));

        f.form->DebugDetailsButtonClick(f.form->DebugDetailsButton);
        QTRY_COMPARE(f.form->RelayPanel->height(), 402);
        QVERIFY(f.form->DebugPanel->isVisible());
        QCOMPARE(f.form->DebugPanel->geometry(), QRect(0, 434, 1093, 64));
        QCOMPARE(f.form->debugDetailsButtonItem()->pos(), QPointF(927, 380));
        QCOMPARE(f.form->Image1->pos(), QPointF(0, 352));
        QCOMPARE(f.relay(4)->pos(), QPointF(750, 0));

        f.form->DebugDetailsButtonClick(f.form->DebugDetailsButton);
        QTRY_COMPARE(f.form->RelayPanel->height(), 466);
        QVERIFY(!f.form->DebugPanel->isVisible());
        QCOMPARE(f.form->debugDetailsButtonItem()->pos(), QPointF(927, 444));
        QCOMPARE(f.form->Image1->pos(), QPointF(0, 416));
        QCOMPARE(f.form->DebugDetailsButton->text(), QStringLiteral("v Debugger Details v"));
    }

    void logWindowShowsAndHidesWithItsBox()
    {
        MainWindowFixture f;
        QVERIFY(f.log->isHidden());
        QVERIFY(f.log->getLog().isEmpty());
        QCOMPARE(f.log->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(f.log->size(), QSize(331, 480));

        // Equal lines are both kept, each on its own line: the log does not merge repeats.
        f.log->setLog(QStringLiteral("same"));
        f.log->setLog(QStringLiteral("same"));
        QCOMPARE(f.log->getLog(), QStringLiteral("same\nsame"));

        f.form->bShowLog->setChecked(true);
        QVERIFY(f.log->isVisible());
        f.log->close();  // its close box only hides it
        QVERIFY(!f.log->isVisible());
        QVERIFY(f.form->bShowLog->isChecked());
        // Closing the log left the box ticked, and ticking a ticked box signals no change. It has
        // to be cleared first for the next tick to show the window again.
        f.form->bShowLog->setChecked(false);
        f.form->bShowLog->setChecked(true);
        QVERIFY(f.log->isVisible());
        // Closing and reopening keeps the text, since the window was only hidden.
        QCOMPARE(f.log->getLog(), QStringLiteral("same\nsame"));
        QVERIFY(!f.log->Memo1->isReadOnly());
        f.log->hide();
    }
};

VORNALIS_TEST(MainWindowTest);
#include "tst_mainwindow.moc"
