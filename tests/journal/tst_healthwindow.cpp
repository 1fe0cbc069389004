// The health window over a journal with history: counts, diagnoses, and the
// timeline read in the background and drawn with its hatching.
#include "TestRegistry.h"

#include "bank/SwitchBank.h"
#include "health/HealthWindow.h"
#include "tests/bank/FakeCardPort.h"
#include "health/TimelineView.h"
#include "journal/Journal.h"

#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vornalis::journal;
using vornalis::bank::DiagnosisWord;
using vornalis::bank::SelectionOrigin;

class HealthWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsCountsDiagnosesAndTimeline()
    {
        QTemporaryDir dir;
        QString error;
        // Back in time, so that the last hour shows them as bands: started
        // 40 minutes ago, selections 30 minutes ago.
        auto ago = std::make_shared<qint64>(2400000);
        JournalOptions options;
        options.clock = [ago] { return QDateTime::currentMSecsSinceEpoch() - *ago; };
        auto journal = Journal::open(dir.filePath(QStringLiteral("j.sqlite")), &error, options);
        QVERIFY(journal && journal->waitUntilOpen());
        *ago = 1800000;
        journal->recordSelection(1, ilNone, ilBottom, SelectionOrigin::Window);
        journal->recordSwitchState(1, ilBottom, true, {DiagnosisWord::Ok, 0});
        journal->recordSelection(4, ilNone, ilTop, SelectionOrigin::Load);
        journal->recordSwitchState(4, ilTop, false, {DiagnosisWord::NoContact, 0});
        QVERIFY(journal->flushAndWait());

        // The diagnoses are the bank's, journal or not.
        FakeCardPort card;
        card.stuck[24 + 12 + 3] = 0;
        vornalis::bank::SwitchBank bank(card);
        bank.select(0, ilBottom, vornalis::bank::DriveMode::BitWrite, SelectionOrigin::Window);
        bank.select(3, ilTop, vornalis::bank::DriveMode::BitWrite, SelectionOrigin::Window);

        HealthWindow window(bank, journal.get());
        window.resize(760, 720);
        window.show();
        QCOMPARE(window.diagnosisLabel(2)->text(), QStringLiteral("Relay 2: no readback yet"));
        bank.readbackTick();
        window.refresh();
        QTRY_VERIFY(!window.isReading());

        QVERIFY(window.diagnosisLabel(1)->text().startsWith(QStringLiteral("Relay 1: OK since ")));
        QVERIFY(window.diagnosisLabel(4)->text().startsWith(QStringLiteral("Relay 4: NO CONTACT since ")));
        QVERIFY(window.diagnosisLabel(2)->text().startsWith(QStringLiteral("Relay 2: NONE SELECTED since ")));
        // Row of switch 1 input 2, and of switch 4 input 4.
        QCOMPARE(window.contactTable()->item(1, 2)->text(), QStringLiteral("1"));
        QCOMPARE(window.contactTable()->item(1, 3)->text(), QStringLiteral("now"));
        QCOMPARE(window.contactTable()->item(15, 2)->text(), QStringLiteral("1"));
        QCOMPARE(window.contactTable()->item(15, 3)->text(), QStringLiteral("never"));
        QCOMPARE(window.contactTable()->item(0, 2)->text(), QStringLiteral("0"));

        // The last hour ends now: switch 4's band ends hatched, switch 1's in input 2's colour.
        TimelineView* view = window.timelineView();
        QCOMPARE(view->timeline().bands[3].back().input, 4);
        QVERIFY(!view->timeline().bands[3].back().proven);
        const QImage image = view->grab().toImage();
        image.save(QStringLiteral(VORNALIS_BINARY_DIR "/tests/health-timeline.png"));
        const int right = image.width() - 14;
        const auto bandY = [](int relay) { return 8 + (relay - 1) * 30 + 11; };
        QCOMPARE(image.pixelColor(right, bandY(1)), TimelineView::inputColour(2));
        bool hatched = false;
        for (int x = right - 12; x <= right; ++x)
            hatched = hatched || image.pixel(x, bandY(4)) == TimelineView::kUnprovenHatch;
        QVERIFY(hatched);
        QCOMPARE(image.pixelColor(right, bandY(2)), TimelineView::inputColour(0));
    }
};

VORNALIS_TEST(HealthWindowTest);
#include "tst_healthwindow.moc"
