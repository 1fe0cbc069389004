// Each diagnosis word end to end: a fault of the simulated card, the window's
// ticks, the relay body's hint and the journal that the program wires up.
#include "MainWindowFixture.h"
#include "TestRegistry.h"

#include "app/BankSignals.h"
#include "app/RelayHealth.h"
#include "bank/Station.h"
#include "journal/Journal.h"

#include <QGraphicsRectItem>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {

// The first column of a query's first row, once the journal has written
// what waits; on a connection of its own.
QVariant peek(vornalis::journal::Journal& journal, const QString& sql)
{
    // Stays an invalid QVariant when the flush, the open or the query fails or when no row
    // matches. Callers then see an empty string or 0, so their comparison fails and nothing has to
    // be thrown here.
    QVariant value;
    if (!journal.flushAndWait())
        return value;
    {
        // The inner block ends the life of both the query and the connection before removeDatabase
        // runs, because Qt requires that nothing still uses a connection when it is removed. The
        // fixed name "peek" can be used again by the next call only because it is removed each
        // time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(journal.path());
        QSqlQuery query(db);
        if (db.open() && query.exec(sql) && query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

}  // namespace

// Each test creates the fixture, then BankSignals on its bank, then RelayHealth on those signals.
// Keep that order: C++ destroys locals in reverse, so each object goes before the one it was built
// on.
class DiagnosisTest : public QObject {
    Q_OBJECT
private slots:
    void faultsBecomeWords_data()
    {
        // Switch 1: input k is read back on bit 23 + k.
        QTest::addColumn<QList<int>>("stuckBits");  // bit * 10 + level
        QTest::addColumn<bool>("absent");
        QTest::addColumn<int>("select");  // 0: none
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("says");  // how the hint's sentence begins
        QTest::newRow("ok") << QList<int>{} << false << 1 << 1 << "OK" << "Input 1 reads closed and the others open";
        // 240 is bit 24 held at level 0. Bit 24 is 23 + 1, the contact of input 1, so the selected
        // input never reads closed.
        QTest::newRow("no contact") << QList<int>{240} << false << 1 << 1 << "NO CONTACT"
                                    << "Input 1 was selected but reads open";
        // 251 is bit 25 held at level 1, which is input 2. Input 1 closes normally, so two
        // contacts read closed together.
        QTest::newRow("several") << QList<int>{251} << false << 1 << 1 << "SEVERAL"
                                 << "Inputs 1 and 2 read closed at once";
        QTest::newRow("wrong input") << QList<int>{240, 251} << false << 1 << 1 << "WRONG INPUT"
                                     << "Input 1 was selected but input 2 reads closed";
        // The same fault as "several"; only the number of ticks differs. One tick yields SEVERAL,
        // while the third tick in a row turns it into STUCK with the number of the input that
        // should be open.
        QTest::newRow("stuck") << QList<int>{251} << false << 1 << 3 << "STUCK 2"
                               << "Input 2 still reads closed 3 s after its release";
        QTest::newRow("none selected") << QList<int>{} << false << 0 << 1 << "NONE SELECTED" << "No input is selected";
        QTest::newRow("card error") << QList<int>{} << true << 1 << 1 << "CARD ERROR" << "The card could not be read";
    }

    void faultsBecomeWords()
    {
        QFETCH(QList<int>, stuckBits);
        QFETCH(bool, absent);
        QFETCH(int, select);
        QFETCH(int, ticks);
        QFETCH(QString, word);
        QFETCH(QString, says);

        MainWindowFixture f;
        // Only the direct calls below should count as ticks, since the word depends on how many
        // there have been.
        f.form->ReadbackTimer->stop();
        BankSignals news(f.windows->station().bank);
        RelayHealth health(news, f.path(QStringLiteral("journal.sqlite")));
        QVERIFY(health.journal());
        // Faults go in before the click, so the selection already meets them: 240 splits into bit
        // 24 and level 0, 251 into bit 25 and level 1.
        for (int stuck : stuckBits)
            QCOMPARE(HalvexSim_SetStuck(std::uint32_t(stuck / 10), std::uint8_t(stuck % 10)), 0u);
        if (select != 0)
            f.clickPin(0, static_cast<TLine>(select));
        // The card goes absent only after the click, so in the "card error" row it is the readback
        // that meets the missing card, not the selection.
        HalvexSim_SetAbsent(absent ? 1 : 0);
        f.waitPastSettling();
        for (int i = 0; i < ticks; ++i)
            f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        // Each tick starts the timer again, so it is stopped once more before the results are
        // compared.
        f.form->ReadbackTimer->stop();

        // The time of day varies, so the pattern checks only its shape. The sentence is escaped to
        // match literally, and it is only a prefix: the hint may go on after it.
        const QString hint = f.relay(0)->Rectangle1->toolTip();
        QVERIFY2(QRegularExpression(QStringLiteral("^Relay 1: %1 since \\d\\d:\\d\\d:\\d\\d\\. %2")
                                        .arg(word, QRegularExpression::escape(says)))
                     .match(hint)
                     .hasMatch(),
                 qPrintable(hint));
        QCOMPARE(QString::fromStdString(vornalis::bank::diagnosisText(f.windows->station().bank.state(0).diagnosis)),
                 word);
        // The newest row counts, because a run of several ticks can write earlier words first. The
        // journal numbers relays from 1, whereas state() counts from 0.
        QCOMPARE(peek(*health.journal(), QStringLiteral("SELECT word FROM event WHERE kind = 'readback' AND "
                                                        "relay = 1 ORDER BY id DESC LIMIT 1"))
                     .toString(),
                 word);
        HalvexSim_Reset();
    }

    // Each row carries the bank's own selection and proof: a new selection
    // is unproven from its select call, whatever was proven before.
    void rowsCarryTheBanksProof()
    {
        MainWindowFixture f;
        f.form->ReadbackTimer->stop();
        BankSignals news(f.windows->station().bank);
        RelayHealth health(news, f.path(QStringLiteral("journal.sqlite")));
        QVERIFY(health.journal() && health.journal()->waitUntilOpen());
        // Proves the bottom input first. Without an earlier proof, the zeros expected below would
        // not show that a new selection drops it.
        f.clickPin(0, ilBottom);
        f.waitPastSettling();
        f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        QVERIFY(f.windows->station().bank.state(0).proven);
        f.clickPin(0, ilLeft);
        f.form->ReadbackTimer->stop();
        QVERIFY(health.journal()->flushAndWait());
        // One digit per switch, switch 1 first: 30000 means that switch 1 has its left input (3)
        // and the others have none, and 00000 that nothing is proven. Taking the newest of both
        // kinds also shows that the select row follows the release row.
        QCOMPARE(peek(*health.journal(), QStringLiteral("SELECT kind || ' ' || selection || ' ' || proven FROM event "
                                                        "WHERE kind IN ('select', 'release') ORDER BY id DESC LIMIT 1"))
                     .toString(),
                 QStringLiteral("select 30000 00000"));
        // By the time the release is journalled, the old input has left both the selection and the
        // proof, so neither shows the bottom input (2).
        QCOMPARE(peek(*health.journal(), QStringLiteral("SELECT selection || ' ' || proven FROM event "
                                                        "WHERE kind = 'release' ORDER BY id DESC LIMIT 1"))
                     .toString(),
                 QStringLiteral("00000 00000"));
    }

    // Not one row per tick: an unchanged switch writes nothing more.
    void steadyTicksWriteNoRows()
    {
        MainWindowFixture f;
        f.form->ReadbackTimer->stop();
        BankSignals news(f.windows->station().bank);
        RelayHealth health(news, f.path(QStringLiteral("journal.sqlite")));
        f.clickPin(2, ilTop);
        // Ten ticks over five switches would make 50 rows if each tick wrote its readings.
        for (int i = 0; i < 10; ++i)
            f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
        f.form->ReadbackTimer->stop();
        // The first tick reports all five switches; later ones only changes (none).
        QCOMPARE(peek(*health.journal(), QStringLiteral("SELECT count(*) FROM event WHERE kind = 'readback'")).toInt(),
                 5);
        // Ten ticks see the top input (4) closed, yet it counts as one closure.
        QCOMPARE(f.windows->station().bank.closures(2, 4), 1);
    }
};

VORNALIS_TEST(DiagnosisTest);
#include "tst_diagnosis.moc"
