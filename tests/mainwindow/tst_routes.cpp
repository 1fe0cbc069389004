// Interlocks and routes in the window: a click an interlock refuses, a load
// it refuses, a route chosen from the top bar, routes kept in the file,
// deleted or replaced once the operator says yes, and the route in effect.
#include "MainWindowFixture.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "bank/StationFiles.h"
#include "bank/SwitchBank.h"
#include "widgets/StatusArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

namespace {

// Channels are written as the switch, counted from 1, followed by the line: 13 is the left pin of
// frame 0 and 21 the right pin of frame 1. The message names the rule and the two channels that
// clash.
const QString kRefusal = QStringLiteral("Refused by interlock \"PA into analyzer\": 13 with 21");

// The station's rules, one of them malformed, beside the arrow option.
void writeStationRules(const QString& folder)
{
    QFile file(folder + QStringLiteral("/Default.RFSwitchConfig"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // "PA into analyzer" forbids 13 and 21 together. "Broken" has a single channel, too few for a
    // rule, so it must be reported and ignored without harming the rule before it.
    file.write("[Options]\r\nbAnimated=1\r\n[Interlocks]\r\nPA into analyzer=13,21\r\nBroken=13\r\n");
}

// One switch's section, byte for byte as the program saves it, including the blank line at its
// end; the save test compares against it. A selPosition of 0 means no line is selected.
QByteArray section(int n, const QString& rightLabel, int selPosition)
{
    // %1 occurs several times and one arg() call fills each of them. The calls must keep this
    // order, since each one fills the lowest marker left.
    return QStringLiteral("[Relay %1]\r\nInputBankLabel=INPUT BANK %1\r\nRelayLabel=RELAY %1\r\nOutputLabel=LABEL\r\n"
                          "OutputNameLabel=OUTPUT %1\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\n"
                          "RightLabel=%2\r\nSelPosition=%3\r\n\r\n")
        .arg(n)
        .arg(rightLabel)
        .arg(selPosition)
        .toUtf8();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed, and its bytes written out, when it goes out of scope, so the caller can
    // load it straight away.
    file.write(bytes);
}

QStringList traceLines(const QString& path)
{
    const QString text = QString::fromUtf8(readFileBytes(path)).trimmed();
    // Splitting an empty text would give a list of one empty line. An empty trace must count as no
    // calls.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The card's calls and the log lines of what `act` does in a fresh window.
std::pair<QStringList, QStringList> traceOf(const std::function<void(MainWindowFixture&)>& act)
{
    // The window is built before the log is measured and the trace is set, so what it does while
    // starting stays out of both results.
    MainWindowFixture f;
    const QString trace = f.path(QStringLiteral("trace.txt"));
    const qsizetype logBefore = f.logLines().size();
    HalvexSim_SetTraceFile(trace.toLocal8Bit().constData());
    act(f);
    HalvexSim_SetTraceFile(nullptr);
    // mid() drops the lines logged before act ran and keeps the new ones.
    return {traceLines(trace), f.logLines().mid(logBefore)};
}

}  // namespace

// Frames count from 0 and channels from 1, so {0, ilBottom} is channel 12 and {2, ilRight} is 31.
// Refusals are checked by comparing the simulator's call count before and after: an equal count
// means the card was not touched.
class RoutesTest : public QObject {
    Q_OBJECT
private slots:
    void clickRefusedByInterlock()
    {
        MainWindowFixture f(writeStationRules);
        // The rules sit beside the arrow option, which still reads.
        QVERIFY(f.form->bAnimated->isChecked());
        QVERIFY(f.form->CardStatusLabel->items().contains(
            QStringLiteral("Interlock rule \"Broken=13\" ignored: two to five channels are needed")));
        // Selects 13, the first half of the forbidden pair. The counters are read after it, so
        // they cover the refused click alone.
        f.clickPin(0, ilLeft);
        const quint64 before = HalvexSim_TotalCalls();
        const QStringList log = f.logLines();
        f.clickPin(1, ilRight);
        QCOMPARE(HalvexSim_TotalCalls(), before);
        QCOMPARE(f.logLines(), log);
        QCOMPARE(f.relay(1)->SelPosition, ilNone);
        // The refusal comes first in the status area, ahead of the note on the malformed rule.
        QCOMPARE(f.form->CardStatusLabel->items().first(), kRefusal);
        // Another channel of that switch is allowed.
        f.clickPin(1, ilBottom);
        // 22 is in no rule, so it goes through although 13 is still selected.
        QCOMPARE(f.relay(1)->SelPosition, ilBottom);
    }

    void refusedLoadLeavesLabelsAndPositions()
    {
        MainWindowFixture f(writeStationRules);
        const QString path = f.path(QStringLiteral("unsafe.RFSwitchConfig"));
        // The file holds the clash in itself: position 3 of switch 1 is 13 and position 1 of
        // switch 2 is 21.
        writeFile(path, section(1, QStringLiteral("PA"), 3) + section(2, QStringLiteral("Analyzer"), 1));
        // A selection the file does not mention, made so that the test can see it survive the
        // refusal.
        f.clickPin(2, ilTop);
        const quint64 before = HalvexSim_TotalCalls();
        const QString current = f.form->CurrentConfigFilePath();
        f.dialogs->fileAnswers.push_back(path);
        QString message;
        // The load handler lets the InterlockError out to its caller, unlike a pin click, which
        // shows the refusal in the status area. If nothing is thrown, message stays empty and the
        // comparison below fails.
        try {
            f.form->LoadConfigButtonClick(f.form->LoadConfigButton);
        } catch (const vornalis::bank::InterlockError& e) {
            message = QString::fromUtf8(e.what());
        }
        QCOMPARE(message, kRefusal);
        // The whole file is checked before any of it is applied. Applying it switch by switch
        // would already have set the label "PA" and selected 13 before 21 was refused.
        QCOMPARE(HalvexSim_TotalCalls(), before);
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("LABEL"));
        QCOMPARE(f.relay(0)->SelPosition, ilNone);
        QCOMPARE(f.relay(2)->SelPosition, ilTop);
        // A refused file does not become the current one, so the path is still that of the
        // configuration in use.
        QCOMPARE(f.form->CurrentConfigFilePath(), current);
    }

    // Choosing a route must do what clicking its pins one by one does: the same calls to the card
    // and the same log lines, in the same order.
    void routeChosenGivesTheClicksTrace()
    {
        const auto clicks = traceOf([](MainWindowFixture& f) {
            f.clickPin(0, ilBottom);
            f.clickPin(1, ilLeft);
            f.clickPin(2, ilRight);
        });
        const auto chosen = traceOf([](MainWindowFixture& f) {
            f.form->bank().defineRoute(u"TX chain", {{0, ilBottom}, {1, ilLeft}, {2, ilRight}});
            QCOMPARE(f.form->RouteBox->count(), 1);
            // Emitted by hand because setting the index from code does not send activated(), which
            // Qt keeps for a choice by the user.
            emit f.form->RouteBox->activated(0);
            // The box goes back to showing nothing, since the route is selected but no readback
            // has proven it yet.
            QCOMPARE(f.form->RouteBox->currentIndex(), -1);
            QCOMPARE(f.relay(1)->SelPosition, ilLeft);
        });
        // One call for each click. Without this check two empty traces would also compare equal.
        QCOMPARE(clicks.first.size(), 3);
        QCOMPARE(chosen.first, clicks.first);
        QCOMPARE(chosen.second, clicks.second);
    }

    void routeRefusedShowsInStatusArea()
    {
        MainWindowFixture f(writeStationRules);
        f.clickPin(0, ilLeft);
        // The route is channel 21 alone, which breaks no rule by itself. The clash arises when it
        // is chosen while 13 is selected.
        f.form->bank().defineRoute(u"Into analyzer", {{1, ilRight}});
        const quint64 before = HalvexSim_TotalCalls();
        // The name is found whatever its case.
        f.form->chooseRoute(QStringLiteral("into ANALYZER"));
        QCOMPARE(HalvexSim_TotalCalls(), before);
        QCOMPARE(f.form->CardStatusLabel->items().first(), kRefusal);
    }

    void routesSavedAndLoadedInTheFile()
    {
        QByteArray expected;
        {
            // In a block of its own, so this window is gone before the second one is built and
            // loads its file.
            MainWindowFixture f;
            f.clickPin(0, ilBottom);
            f.clickPin(2, ilRight);
            // Answers are queued before the handler runs, since it asks for them during the call.
            f.dialogs->textAnswers.push_back(QStringLiteral("TX chain"));
            f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
            QVERIFY(f.form->labelsChanged());
            QCOMPARE(f.form->RouteBox->itemText(0), QStringLiteral("TX chain"));
            // The name is given without an extension; the save adds ".RFSwitchConfig", as the read
            // below shows.
            f.dialogs->fileAnswers.push_back(f.path(QStringLiteral("bench")));
            f.form->SaveConfigButtonClick(f.form->SaveConfigButton);
            QVERIFY(!f.form->labelsChanged());
            // The save writes a section for each of the five switches, also for those with nothing
            // selected, and then the routes. The pins clicked on frames 0 and 2 make the route
            // 12,31.
            expected = section(1, QStringLiteral("LABEL"), 2) + section(2, QStringLiteral("LABEL"), 0) +
                       section(3, QStringLiteral("LABEL"), 1) + section(4, QStringLiteral("LABEL"), 0) +
                       section(5, QStringLiteral("LABEL"), 0) + "[Routes]\r\nTX chain=12,31\r\n\r\n";
            QCOMPARE(readFileBytes(f.path(QStringLiteral("bench.RFSwitchConfig"))), expected);
            // Deleted and saved again: the section is written whole.
            QVERIFY(f.form->bank().deleteRoute(u"tx chain"));
            QVERIFY(f.form->labelsChanged());
            QCOMPARE(f.form->RouteBox->count(), 0);
            // Saves over the same file, so a route line left from the first save would be seen.
            f.form->saveConfigurationTo(f.path(QStringLiteral("bench")));
            // Cuts the route's line and the blank line after it, 18 bytes, then puts the blank
            // line back. The [Routes] heading therefore stays, with nothing under it.
            QCOMPARE(readFileBytes(f.path(QStringLiteral("bench.RFSwitchConfig"))),
                     expected.left(expected.size() - int(strlen("TX chain=12,31\r\n\r\n"))) + "\r\n");
        }
        // A file with [Routes] before the switches loads labels and positions as before.
        MainWindowFixture f;
        const QString path = f.path(QStringLiteral("routes.RFSwitchConfig"));
        // RX names channel 41, but the file has no section for switch 4: routes in a file are
        // listed and not applied. The positions come from the switch sections.
        writeFile(path, "[Routes]\r\nTX chain=12,31\r\nRX=41\r\n\r\n" + section(1, QStringLiteral("Gen"), 2) +
                            section(3, QStringLiteral("Amp"), 1));
        f.form->loadConfigurationFile(path);
        QCOMPARE(f.relay(0)->RightLabel->text(), QStringLiteral("Gen"));
        QCOMPARE(f.relay(2)->RightLabel->text(), QStringLiteral("Amp"));
        QCOMPARE(f.relay(0)->SelPosition, ilBottom);
        QCOMPARE(f.relay(2)->SelPosition, ilRight);
        // Switch 2 has no section in the file and stays unselected.
        QCOMPARE(f.relay(1)->SelPosition, ilNone);
        QCOMPARE(f.form->RouteBox->count(), 2);
        QCOMPARE(f.form->RouteBox->itemText(1), QStringLiteral("RX"));
        // Routes read from a file do not count as a change to be saved.
        QVERIFY(!f.form->labelsChanged());
    }

    // A route line the program cannot use is said in the status area: a save
    // writes the routes whole and leaves it out, and then it is no longer said.
    void ignoredRouteLinesAreSaidUntilASave()
    {
        MainWindowFixture f;
        const QString path = f.path(QStringLiteral("routes.RFSwitchConfig"));
        // Two lines are unusable: 61 lies beyond the last channel, 54, and "rx" repeats "RX" in
        // another case. The usable one stands between them, so a bad line must not end the
        // reading.
        writeFile(path, "[Routes]\r\nTX=12,61\r\nRX=41\r\nrx=42\r\n\r\n" + section(1, QStringLiteral("Gen"), 2));
        f.form->loadConfigurationFile(path);
        // TX is dropped as a whole, although its first channel, 12, is valid.
        QCOMPARE(f.form->RouteBox->count(), 1);
        const QString badChannel = QStringLiteral("Route \"TX=12,61\" ignored: \"61\" is no channel (11 to 54)");
        const QString twice = QStringLiteral("Route \"rx=42\" ignored: a route of that name comes earlier");
        QVERIFY2(f.form->CardStatusLabel->items().contains(badChannel),
                 qPrintable(f.form->CardStatusLabel->items().join(QLatin1Char('|'))));
        QVERIFY(f.form->CardStatusLabel->items().contains(twice));
        // The extension is cut off because the save adds it, so this writes over the file just
        // loaded.
        f.form->saveConfigurationTo(path.chopped(int(strlen(".RFSwitchConfig"))));
        QVERIFY(readFileBytes(path).contains("[Routes]\r\nRX=41\r\n\r\n"));
        QVERIFY(!f.form->CardStatusLabel->items().contains(badChannel));
        QVERIFY(!f.form->CardStatusLabel->items().contains(twice));
    }

    void saveSelectionAsRouteAsksAName()
    {
        MainWindowFixture f;
        f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
        // With nothing selected there is no route to save, so an error appears and no name is
        // asked for.
        QCOMPARE(f.dialogs->errors.size(), 1);
        QVERIFY(f.dialogs->prompts.isEmpty());
        f.clickPin(3, ilTop);
        // An empty optional is the operator pressing Cancel. It adds no route and, as the error
        // count further down shows, no error either.
        f.dialogs->textAnswers.push_back(std::nullopt);
        f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
        QCOMPARE(f.dialogs->prompts, QStringList{QStringLiteral("Name of the route:")});
        QVERIFY(f.form->bank().routes().empty());
        // A name the bank does not accept gives a second error and leaves the routes and the
        // changed flag alone.
        f.dialogs->textAnswers.push_back(QStringLiteral(";bad"));
        f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
        QCOMPARE(f.dialogs->errors.size(), 2);
        QVERIFY(f.form->bank().routes().empty());
        QVERIFY(!f.form->labelsChanged());
    }

    // The box shows the route whose channels are all selected and proven,
    // from the readback that proves it until a selection leaves it.
    void routeBoxShowsTheRouteInEffect()
    {
        MainWindowFixture f;
        // With the timer stopped, a readback happens just when the test calls the handler, so the
        // states before and after the proof can be told apart.
        f.form->ReadbackTimer->stop();
        vornalis::bank::SwitchBank& bank = f.form->bank();
        QVERIFY(bank.defineRoute(u"RX", {{3, ilRight}}));
        QVERIFY(bank.defineRoute(u"TX chain", {{0, ilBottom}, {2, ilRight}}));
        // Waits until the contacts have settled and then runs one tick by hand; a reading taken
        // earlier would not yet count as proof.
        const auto readBack = [&f] {
            f.waitPastSettling();
            f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        };
        f.clickPin(0, ilBottom);
        readBack();
        QCOMPARE(f.form->RouteBox->currentIndex(), -1);  // one channel of two
        f.clickPin(2, ilRight);
        QCOMPARE(f.form->RouteBox->currentIndex(), -1);  // not proven yet
        readBack();
        QCOMPARE(f.form->RouteBox->currentText(), QStringLiteral("TX chain"));
        // Moves switch 3 from 31 to 34. The route is left at once, without waiting for a readback.
        f.clickPin(2, ilTop);
        QCOMPARE(f.form->RouteBox->currentIndex(), -1);
        // Chosen from the box: shown once the readback proves it.
        emit f.form->RouteBox->activated(0);
        // The selection changes as soon as the route is chosen; the box follows after the
        // readback.
        QCOMPARE(f.relay(3)->SelPosition, ilRight);
        readBack();
        QCOMPARE(f.form->RouteBox->currentText(), QStringLiteral("RX"));
        // A contact that opens on its own ends the proof, and the route with it.
        QCOMPARE(HalvexSim_SetStuck(24 + 12, 0), 0u);
        readBack();
        QCOMPARE(f.form->RouteBox->currentIndex(), -1);
        // The stuck contact was set through a free function and not on the fixture, so it is
        // cleared here to keep it out of later tests.
        HalvexSim_Reset();
    }

    // Delete asks first: the route the box shows, else one named; No and
    // Cancel change nothing.
    void deleteRouteAsksFirst()
    {
        MainWindowFixture f;
        f.form->ReadbackTimer->stop();
        // The button is disabled while there are no routes and becomes enabled when the first is
        // defined, without any further call.
        QVERIFY(!f.form->DeleteRouteButton->isEnabled());
        vornalis::bank::SwitchBank& bank = f.form->bank();
        QVERIFY(bank.defineRoute(u"RX", {{3, ilRight}}));
        QVERIFY(bank.defineRoute(u"TX chain", {{0, ilBottom}, {2, ilRight}}));
        QVERIFY(f.form->DeleteRouteButton->isEnabled());

        // One answer for each of the three clicks that follow: Cancel, a name in another case with
        // spaces around it, and an unknown name. A single answer to the question is enough,
        // because just the second click gets that far.
        f.dialogs->textAnswers = {std::nullopt, QStringLiteral(" tx CHAIN "), QStringLiteral("none")};
        f.dialogs->questionAnswers = {mrNo};
        f.form->DeleteRouteButtonClick(f.form->DeleteRouteButton);  // cancelled at the name
        QVERIFY(f.dialogs->questions.isEmpty());
        f.form->DeleteRouteButtonClick(f.form->DeleteRouteButton);  // named, then No
        QCOMPARE(f.dialogs->questions.size(), 1);
        // The question shows the name as it was defined, not as typed, and the channels that would
        // be lost.
        QCOMPARE(f.dialogs->questions[0].text, QStringLiteral("Delete the route \"TX chain\" (12, 31)?"));
        QCOMPARE(f.dialogs->questions[0].buttons, (QList<TModalResult>{mrYes, mrNo}));
        // No is the default button, so a hasty Enter deletes nothing.
        QCOMPARE(f.dialogs->questions[0].defaultButton, mrNo);
        f.form->DeleteRouteButtonClick(f.form->DeleteRouteButton);  // no such route
        QCOMPARE(f.dialogs->errors, QStringList{QStringLiteral("No route is named \"none\".")});
        QCOMPARE(f.dialogs->prompts.size(), 3);
        QCOMPARE(f.form->RouteBox->count(), 2);

        // The route in effect is the one asked about, without a name.
        f.clickPin(3, ilRight);
        // The route is in effect only once a readback has proven 41, so the test waits for the
        // contacts before the tick.
        f.waitPastSettling();
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QCOMPARE(f.form->RouteBox->currentText(), QStringLiteral("RX"));
        f.dialogs->questionAnswers = {mrYes};
        f.form->DeleteRouteButtonClick(f.form->DeleteRouteButton);
        // Still the three prompts from before: the route shown in the box was taken without asking
        // for a name.
        QCOMPARE(f.dialogs->prompts.size(), 3);
        QCOMPARE(f.dialogs->questions.last().text, QStringLiteral("Delete the route \"RX\" (41)?"));
        QCOMPARE(f.form->RouteBox->count(), 1);
        QCOMPARE(f.form->RouteBox->itemText(0), QStringLiteral("TX chain"));
        // The box is left empty and does not move on to the remaining route, whose channels are
        // not selected.
        QCOMPARE(f.form->RouteBox->currentIndex(), -1);
        QVERIFY(f.form->labelsChanged());
    }

    // A name in use, in any case, is replaced only after a yes.
    void saveUnderANameInUseAsksFirst()
    {
        MainWindowFixture f;
        vornalis::bank::SwitchBank& bank = f.form->bank();
        QVERIFY(bank.defineRoute(u"TX chain", {{0, ilBottom}}));
        // The selection to be saved is 31, which differs from the stored 12, so it is clear
        // afterwards which of the two the route holds.
        f.clickPin(2, ilRight);
        f.dialogs->textAnswers = {QStringLiteral("tx CHAIN"), QStringLiteral("tx CHAIN")};
        // The first save is declined and the second accepted, with the same name typed both times.
        f.dialogs->questionAnswers = {mrNo, mrYes};
        f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
        QCOMPARE(f.dialogs->questions.size(), 1);
        // The question gives the stored spelling and the old channels, so the operator sees what
        // would be replaced.
        QCOMPARE(f.dialogs->questions[0].text, QStringLiteral("A route named \"TX chain\" exists (12). Replace it?"));
        QCOMPARE(f.dialogs->questions[0].defaultButton, mrNo);
        QCOMPARE(bank.routes().size(), std::size_t(1));
        QCOMPARE(bank.routes()[0].channels, (std::vector<vornalis::bank::Channel>{{0, ilBottom}}));

        f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
        QCOMPARE(f.dialogs->questions.size(), 2);
        QCOMPARE(bank.routes().size(), std::size_t(1));
        // The new channels take the place of the old ones and are not added to them: the route is
        // 31, not 12,31.
        QCOMPARE(bank.routes()[0].channels, (std::vector<vornalis::bank::Channel>{{2, ilRight}}));
        QCOMPARE(f.form->RouteBox->count(), 1);
        // A new name asks nothing.
        f.dialogs->textAnswers = {QStringLiteral("RX")};
        f.form->SaveRouteButtonClick(f.form->SaveRouteButton);
        QCOMPARE(f.dialogs->questions.size(), 2);
        // 31 is still selected, so RX gets the same channel as TX chain. Two routes may share
        // their channels; just the names must differ.
        QCOMPARE(f.form->RouteBox->count(), 2);
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output is included after it.
VORNALIS_TEST(RoutesTest);
#include "tst_routes.moc"
