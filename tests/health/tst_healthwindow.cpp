// The health window over a journal with history: counts, diagnoses, the
// timeline read in the background, named by the operator's labels, with a
// pattern per fault word and hover text; and its reads: a past day once,
// a live period only what is new, never beyond now.
#include "TestRegistry.h"

#include "health/HealthNames.h"
#include "health/HealthTimeline.h"
#include "bank/SwitchBank.h"
#include "health/HealthWindow.h"
#include "tests/bank/FakeCardPort.h"
#include "health/TimelineView.h"
#include "journal/Journal.h"

#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vornalis::journal;
using vornalis::bank::DiagnosisWord;
using vornalis::bank::SelectionOrigin;
using vornalis::health::HealthNames;
using vornalis::health::TimelineBuilder;

namespace {

// A journal where switch 1 was set to input 2 and proven, switch 4 to input
// 4 without contact: started minutesAgo + 10 minutes ago, selections
// minutesAgo minutes ago.
std::unique_ptr<Journal> journalWithHistory(const QTemporaryDir& dir, qint64 minutesAgo)
{
    QString error;
    const qint64 ms = minutesAgo * 60000;
    auto ago = std::make_shared<qint64>(ms + 600000);
    // The selections and their readbacks at one moment, however busy the
    // machine: a millisecond between them would be a stretch of its own.
    auto frozen = std::make_shared<qint64>(0);
    JournalOptions options;
    options.clock = [ago, frozen] { return *frozen != 0 ? *frozen : QDateTime::currentMSecsSinceEpoch() - *ago; };
    auto journal = Journal::open(dir.filePath(QStringLiteral("j.sqlite")), &error, options);
    if (!journal || !journal->waitUntilOpen())
        return nullptr;
    *ago = ms;
    *frozen = QDateTime::currentMSecsSinceEpoch() - ms;
    journal->recordSelection(1, ilNone, ilBottom, SelectionOrigin::Window);
    journal->recordSwitchState(1, ilBottom, true, {DiagnosisWord::Ok, 0});
    journal->recordSelection(4, ilNone, ilTop, SelectionOrigin::Remote, 0, {}, true, QStringLiteral("10.0.0.7:40532"));
    journal->recordSwitchState(4, ilTop, false, {DiagnosisWord::NoContact, 0});
    if (!journal->flushAndWait())
        return nullptr;
    *frozen = 0;
    return journal;
}

// The bank as that history left it: the diagnoses are the bank's, journal or
// not. Switches 1 and 4 were read; the others never were.
struct BankWithHistory {
    FakeCardPort card;
    vornalis::bank::SwitchBank bank{card};
    std::int64_t steady = 0;
    BankWithHistory()
    {
        bank.setClocks([this] { return steady; }, nullptr);
        card.stuck[24 + 12 + 3] = 0;
        bank.select(0, ilBottom, vornalis::bank::DriveMode::BitWrite, SelectionOrigin::Window);
        bank.select(3, ilTop, vornalis::bank::DriveMode::BitWrite, SelectionOrigin::Load);
        steady += 200;  // past the settle limit: what the read finds is the relay's word
        bank.readForWait({0, 3});
    }
};

QString labelOf(int relay, int input)
{
    if (relay == 4 && input == 0)
        return QStringLiteral("Antenna bank");
    if (relay == 4 && input == 4)
        return QStringLiteral("Load");
    return QString();
}

}  // namespace

class HealthWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsCountsDiagnosesAndTimeline()
    {
        QTemporaryDir dir;
        auto journal = journalWithHistory(dir, 30);
        QVERIFY(journal);

        BankWithHistory history;
        HealthWindow window(history.bank, journal.get());
        window.show();
        window.refresh();
        QTRY_VERIFY(!window.isReading());

        QVERIFY(window.diagnosisLabel(1)->text().startsWith(QStringLiteral("Relay 1: OK since ")));
        QVERIFY(window.diagnosisLabel(4)->text().startsWith(QStringLiteral("Relay 4: NO CONTACT since ")));
        // Under the word, what it means and what to check.
        QVERIFY2(window.diagnosisLabel(4)->text().endsWith(
                     QStringLiteral("\nInput 4 was selected but reads open: check the relay's drive and its contact")),
                 qPrintable(window.diagnosisLabel(4)->text()));
        QCOMPARE(window.diagnosisLabel(2)->text(), QStringLiteral("Relay 2: no readback yet"));
        // Row of switch 1 input 2, and of switch 4 input 4.
        QCOMPARE(window.contactTable()->item(1, 1)->text(), QStringLiteral("12"));
        QCOMPARE(window.contactTable()->item(1, 2)->text(), QStringLiteral("1"));
        QCOMPARE(window.contactTable()->item(1, 3)->text(), QStringLiteral("now"));
        QCOMPARE(window.contactTable()->item(15, 2)->text(), QStringLiteral("1"));
        QCOMPARE(window.contactTable()->item(15, 3)->text(), QStringLiteral("never"));
        QCOMPARE(window.contactTable()->item(0, 2)->text(), QStringLiteral("0"));

        // The last hour ends now: switch 4's band ends in NO CONTACT's
        // pattern, switch 1's in input 2's colour.
        TimelineView* view = window.timelineView();
        QCOMPARE(view->timeline().bands[3].back().input, 4);
        QCOMPARE(view->timeline().bands[3].back().word, QStringLiteral("NO CONTACT"));
        QVERIFY(!view->timeline().bands[3].back().proven);
        const QImage image = view->grab().toImage();
        image.save(QStringLiteral(VORNALIS_BINARY_DIR "/tests/health-timeline.png"));
        const auto at = [&](int relay, int fromRight) {
            const QRect band = view->bandRect(relay);
            return QPoint(band.right() - fromRight, band.center().y());
        };
        QCOMPARE(image.pixelColor(at(1, 2)), TimelineView::inputColour(2));
        bool hatched = false;
        for (int x = 2; x <= 14; ++x)
            hatched = hatched || image.pixel(at(4, x)) == TimelineView::kUnprovenHatch;
        QVERIFY(hatched);
        QCOMPARE(image.pixelColor(at(2, 2)), TimelineView::inputColour(0));
    }

    // Switch rows, table rows, bands and hover text by the operator's labels.
    void namesByTheLabels()
    {
        QTemporaryDir dir;
        auto journal = journalWithHistory(dir, 30);
        QVERIFY(journal);
        BankWithHistory history;
        HealthWindow window(history.bank, journal.get());
        window.setLabelSource(labelOf);
        window.show();
        window.refresh();
        QTRY_VERIFY(!window.isReading());

        QVERIFY2(window.diagnosisLabel(4)->text().startsWith(QStringLiteral("Relay 4 (Antenna bank): NO CONTACT since ")),
                 qPrintable(window.diagnosisLabel(4)->text()));
        QCOMPARE(window.diagnosisLabel(2)->text(), QStringLiteral("Relay 2: no readback yet"));
        QCOMPARE(window.contactTable()->item(15, 0)->text(), QStringLiteral("Relay 4 (Antenna bank)"));
        QCOMPARE(window.contactTable()->item(15, 1)->text(), QStringLiteral("44 (Load)"));
        QCOMPARE(window.contactTable()->item(14, 1)->text(), QStringLiteral("43"));

        window.grab().save(QStringLiteral(VORNALIS_BINARY_DIR "/tests/health-window.png"));
        TimelineView* view = window.timelineView();
        const QRect band = view->bandRect(4);
        const QStringList lines = view->hoverText({band.right() - 3, band.center().y()}).split(u'\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].contains(QStringLiteral(" to ")) && lines[0].endsWith(u')'), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("Relay 4 (Antenna bank)"));
        QCOMPARE(lines[2], QStringLiteral("Input 44 (Load), not proven"));
        QCOMPARE(lines[3], QStringLiteral("Diagnosis: NO CONTACT"));
        QCOMPARE(lines[4], QStringLiteral("Selected from: remote 10.0.0.7:40532"));
        // Before the program started it was not running; off the bands, no text.
        const QStringList before = view->hoverText({band.left() + 2, band.center().y()}).split(u'\n');
        QCOMPARE(before.mid(1), (QStringList{"Relay 4 (Antenna bank)", "The program was not running."}));
        QVERIFY(view->hoverText({band.left() - 20, band.center().y()}).isEmpty());
    }

    // One colour and pattern per fault word, drawn where the word held.
    void onePatternPerFaultWord()
    {
        const QStringList words{QStringLiteral("NO CONTACT"), QStringLiteral("SEVERAL"), QStringLiteral("WRONG INPUT"),
                                QStringLiteral("STUCK 2"), QStringLiteral("CARD ERROR")};
        QCOMPARE(TimelineView::faultWords().size(), words.size() + 1);  // and "not proven"
        QSet<QPair<QRgb, int>> looks;
        for (const QString& word : words) {
            const QBrush brush = TimelineView::overlay(word, 1, false);
            QVERIFY2(brush.style() != Qt::NoBrush && brush.style() != Qt::SolidPattern, qPrintable(word));
            looks.insert({brush.color().rgba(), int(brush.style())});
        }
        const QBrush notProven = TimelineView::overlay(QString(), 1, false);
        looks.insert({notProven.color().rgba(), int(notProven.style())});
        QCOMPARE(looks.size(), int(words.size()) + 1);
        QCOMPARE(TimelineView::overlay(QStringLiteral("OK"), 1, true).style(), Qt::NoBrush);
        QCOMPARE(TimelineView::overlay(QStringLiteral("NONE SELECTED"), 0, false).style(), Qt::NoBrush);
        QCOMPARE(TimelineView::overlay(QStringLiteral("STUCK 3"), 1, true).style(), Qt::HorPattern);

        // Five spans of a minute, one word each, on switch 1.
        vornalis::health::Timeline timeline{0, 5 * 60000, {}};
        for (int i = 0; i < 5; ++i)
            timeline.bands[0].push_back({i * 60000LL, (i + 1) * 60000LL, 1, false, true, words[i], false, {}});
        TimelineView view;
        view.resize(view.sizeHint());
        view.setTimeline(timeline);
        const QImage image = view.grab().toImage();
        const QRect band = view.bandRect(1);
        for (int i = 0; i < 5; ++i) {
            const QColor expected = TimelineView::overlay(words[i], 1, false).color();
            const int left = band.left() + band.width() * i / 5 + 3;
            const int right = band.left() + band.width() * (i + 1) / 5 - 3;
            int found = 0;
            for (int x = left; x < right; ++x)
                for (int y = band.top() + 1; y < band.bottom(); ++y)
                    found += image.pixelColor(x, y) == expected ? 1 : 0;
            QVERIFY2(found > 10, qPrintable(words[i]));
        }
    }

    // The card's status by name and what to check, as the window's top bar
    // says it; it follows the card at the next refresh.
    void saysTheCardStatusInPlainWords()
    {
        BankWithHistory history;
        HealthWindow window(history.bank, nullptr);
        window.refresh();
        QCOMPARE(window.cardLabel()->text(), QStringLiteral("Card ready"));
        history.card.failReads = 5;
        history.bank.readForWait({0});
        window.refresh();
        QCOMPARE(window.cardLabel()->text(),
                 QStringLiteral("Card not responding (status 5): check the card's cable and power"));
    }

    // Whole on a 1366 x 768 screen at scale 1, with room for a taskbar.
    void fitsASmallLaptopScreen()
    {
        BankWithHistory history;
        HealthWindow window(history.bank, nullptr);
        window.refresh();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(window.minimumSizeHint().height() <= 720, qPrintable(QString::number(window.minimumSizeHint().height())));
        QVERIFY2(window.height() <= 720, qPrintable(QString::number(window.height())));
        QVERIFY2(window.width() <= 1366, qPrintable(QString::number(window.width())));
    }

    void contactTableFitsAtTheDefaultSize()
    {
        BankWithHistory history;
        HealthWindow window(history.bank, nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableWidget* table = window.contactTable();
        QCOMPARE(table->verticalScrollBar()->maximum(), 0);
        const QRect last = table->visualItemRect(table->item(table->rowCount() - 1, 3));
        QVERIFY2(last.bottom() < table->viewport()->height(), qPrintable(QString::number(last.bottom())));
        QVERIFY(window.timelineView()->height() >= window.timelineView()->minimumSizeHint().height());
    }

    void hintTimesCarryTheDateWhenNotToday_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("shown");
        const QDate today(2026, 3, 14);
        QTest::newRow("today") << QDateTime(today, QTime(14, 32, 10)) << "14:32:10";
        QTest::newRow("yesterday") << QDateTime(today.addDays(-1), QTime(23, 59, 0)) << "2026-03-13 23:59:00";
        QTest::newRow("a year ago") << QDateTime(QDate(2025, 3, 14), QTime(8, 0, 5)) << "2025-03-14 08:00:05";
        QTest::newRow("never") << QDateTime() << "never";
    }
    void hintTimesCarryTheDateWhenNotToday()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, shown);
        QCOMPARE(HealthNames::time(time, QDate(2026, 3, 14)), shown);
    }

    // Today's timeline ends now: nothing is drawn in the hours to come.
    void neverDrawsTheFuture()
    {
        if (QTime::currentTime() > QTime(23, 0))
            QSKIP("too close to midnight for a day view that ends later today");
        QTemporaryDir dir;
        auto journal = journalWithHistory(dir, 0);
        QVERIFY(journal);
        BankWithHistory history;
        HealthWindow window(history.bank, journal.get());
        window.show();
        window.showDay(QDate::currentDate());
        QTRY_VERIFY(!window.isReading());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        TimelineView* view = window.timelineView();
        QVERIFY(!view->timeline().bands[0].empty());
        for (const auto& band : view->timeline().bands)
            for (const auto& span : band)
                QVERIFY(span.to <= now);
        const QImage image = view->grab().toImage();
        const QRect band = view->bandRect(1);
        // An hour from now, where the day still goes on, the band is blank.
        const double perMs = double(band.width()) / double(view->timeline().to - view->timeline().from);
        const int later = band.left() + int(double(now + 3600000 - view->timeline().from) * perMs);
        QCOMPARE(image.pixelColor(later, band.center().y()), QColor(Qt::white));
    }

    // A past day is read once: refreshing shows what was read.
    void pastDayIsReadOnce()
    {
        QTemporaryDir dir;
        // At noon three days ago.
        const QDate day = QDate::currentDate().addDays(-3);
        auto journal = journalWithHistory(dir, QDateTime(day, QTime(12, 0)).secsTo(QDateTime::currentDateTime()) / 60);
        QVERIFY(journal);
        BankWithHistory history;
        HealthWindow window(history.bank, journal.get());
        window.show();
        window.showDay(day);
        QTRY_VERIFY(!window.isReading());
        const int reads = window.timelineReads();
        QVERIFY(!window.timelineView()->timeline().bands[3].empty());
        window.refresh();
        window.refresh();
        QVERIFY(!window.isReading());
        QCOMPARE(window.timelineReads(), reads);
        QCOMPARE(window.timelineView()->timeline().bands[3].back().input, 4);
        // Another day is read afresh.
        window.showDay(day.addDays(-1));
        QTRY_VERIFY(!window.isReading());
        QCOMPARE(window.timelineReads(), reads + 1);
        QVERIFY(window.timelineView()->timeline().bands[3].empty() ||
                !window.timelineView()->timeline().bands[3].back().running);
    }

    // A live period reads only the rows written since its last read, and
    // its spans then go on from where they were.
    void liveTimelineReadsOnlyNewEvents()
    {
        QTemporaryDir dir;
        auto journal = journalWithHistory(dir, 20);
        QVERIFY(journal);
        QString error;
        QSqlDatabase db = openJournalReader(journal->path(), QStringLiteral("live-reader"), &error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        {
            const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600000;
            TimelineBuilder builder(start, start + 2 * 3600000);
            QVERIFY(builder.read(db, QDateTime::currentMSecsSinceEpoch()));
            QCOMPARE(builder.rowsLastRead(), 5);  // start, two selections, two readbacks
            QVERIFY(builder.read(db, QDateTime::currentMSecsSinceEpoch()));
            QCOMPARE(builder.rowsLastRead(), 0);

            journal->recordSwitchState(4, ilTop, true, {DiagnosisWord::Ok, 0});
            // In the file before it is read, however busy the machine.
            QVERIFY(journal->flushAndWait());
            QTest::qWait(2);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            QVERIFY(builder.read(db, now));
            QCOMPARE(builder.rowsLastRead(), 1);
            const vornalis::health::Timeline timeline = builder.timeline();
            const auto& band = timeline.bands[3];
            // Not running, running with nothing selected, NO CONTACT, then OK.
            QCOMPARE(band.size(), std::size_t(4));
            QVERIFY(!band[0].running);
            QCOMPARE(band[1].input, 0);
            QCOMPARE(band[2].word, QStringLiteral("NO CONTACT"));
            QCOMPARE(band[3].word, QStringLiteral("OK"));
            QVERIFY(band[3].proven);
            QCOMPARE(band[2].to, band[3].from);

            // Carried on a read at a time, the period reads as it does read whole.
            TimelineBuilder whole(start, start + 2 * 3600000);
            QVERIFY(whole.read(db, now));
            const vornalis::health::Timeline once = whole.timeline();
            for (std::size_t r = 0; r < once.bands.size(); ++r) {
                QCOMPARE(timeline.bands[r].size(), once.bands[r].size());
                for (std::size_t i = 0; i < once.bands[r].size(); ++i) {
                    const auto& a = timeline.bands[r][i];
                    const auto& b = once.bands[r][i];
                    QCOMPARE(QList<qint64>({a.from, a.to, a.input, a.proven, a.running, a.unknown}),
                             QList<qint64>({b.from, b.to, b.input, b.proven, b.running, b.unknown}));
                    QCOMPARE(a.word, b.word);
                }
            }
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("live-reader"));
    }

    // A run that ended without its end row (killed, or the power cut) leaves
    // an unknown stretch up to the next start: read as such, drawn hatched,
    // explained on hover; the window's own run after it is known again.
    void runWithoutItsEndIsUnknownUntilTheNextStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        {
            auto journal = journalWithHistory(dir, 20);
            QVERIFY(journal);
        }
        {
            QString error;
            QSqlDatabase db = openJournalReader(path, QStringLiteral("cutter"), &error);
            QVERIFY2(db.isOpen(), qPrintable(error));
            db.close();
            // The reader opens a read-only URI: a writer names the file itself.
            db.setDatabaseName(path);
            db.setConnectOptions();
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("DELETE FROM event WHERE kind = 'end'")));
            QCOMPARE(query.numRowsAffected(), 1);
            query.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("cutter"));
        }
        QString error;
        auto journal = Journal::open(path, &error);
        QVERIFY2(journal && journal->waitUntilOpen(), qPrintable(error));
        QVERIFY(journal->flushAndWait());
        const qint64 restart = QDateTime::currentMSecsSinceEpoch();

        BankWithHistory history;
        HealthWindow window(history.bank, journal.get());
        window.resize(900, 500);
        window.show();
        window.refresh();
        QTRY_VERIFY(!window.isReading());
        const auto& band = window.timelineView()->timeline().bands[3];
        const auto unknown = std::find_if(band.begin(), band.end(), [](const auto& s) { return s.unknown; });
        QVERIFY(unknown != band.end());
        // From the last event of the dead run (20 minutes ago) to the start.
        QVERIFY(unknown->to - unknown->from > 19 * 60000);
        QVERIFY(unknown->to <= restart);
        QVERIFY(unknown->running);
        QVERIFY(std::prev(band.end())->running && !std::prev(band.end())->unknown);
        QVERIFY(std::none_of(band.begin(), unknown, [](const auto& s) { return s.unknown; }));

        TimelineView* view = window.timelineView();
        const QImage image = view->grab().toImage();
        const QRect rect = view->bandRect(4);
        const double perMs = double(rect.width()) / double(view->timeline().to - view->timeline().from);
        const int middle = rect.left() + int(double((unknown->from + unknown->to) / 2 - view->timeline().from) * perMs);
        QSet<QRgb> colours;
        for (int dx = 0; dx < 12; ++dx)
            for (int dy = -4; dy < 4; ++dy)
                colours.insert(image.pixel(middle + dx, rect.center().y() + dy));
        QVERIFY(colours.contains(QColor(Qt::white).rgb()));
        QVERIFY(colours.contains(QColor(0x60, 0x60, 0x60).rgb()));
        QCOMPARE(colours.size(), 2);
        QVERIFY(view->hoverText(QPoint(middle, rect.center().y())).contains(QStringLiteral("State unknown")));
    }
};

VORNALIS_TEST(HealthWindowTest);
#include "tst_healthwindow.moc"
