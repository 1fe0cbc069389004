// The journal file: what it holds after selections, ticks and restarts, the
// files it refuses without stopping anyone, a kill in the middle of writing,
// the look-up of the selection at a time, and the CSV export.
#include "TestRegistry.h"

#include "journal/Journal.h"
#include "journal/JournalExport.h"
#include "journal/JournalReader.h"
#include "journal/JournalSchema.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace vornalis::journal;
using vornalis::bank::Diagnosis;
using vornalis::bank::DiagnosisWord;
using vornalis::bank::SelectionOrigin;

namespace {

// Runs one SQL statement on a connection of its own and returns the first
// column of every row.
QStringList sqlColumn(const QString& path, const QString& sql)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next())
                    values << query.value(0).toString();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-peek"));
    return values;
}

}  // namespace

class JournalTest : public QObject {
    Q_OBJECT
private slots:
    void selectionsBecomeRowsAndClosures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deep/folder/journal.sqlite"));
        {
            QString error;
            auto journal = Journal::open(path, &error);
            QVERIFY2(journal, qPrintable(error));
            journal->recordSelection(2, ilNone, ilLeft, SelectionOrigin::Window);
            journal->recordSelection(2, ilLeft, ilTop, SelectionOrigin::Load);
            journal->recordSelection(2, ilTop, ilTop, SelectionOrigin::Remote);  // again: no new closure
            journal->recordSelection(2, ilTop, ilNone, SelectionOrigin::Window);
            journal->recordSwitchState(2, ilNone, false, {DiagnosisWord::NoneSelected, 0});
            QCOMPARE(journal->closures(2, 3), 1);
            QCOMPARE(journal->closures(2, 4), 1);
            QCOMPARE(journal->closures(1, 1), 0);
        }
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind || ' ' || ifnull(relay,'') || ' ' || ifnull(input,'') "
                                                "|| ' ' || ifnull(origin,'') || ' ' || selection FROM event "
                                                "ORDER BY id")),
                 (QStringList{"start    00000", "select 2 3 window 03000", "release 2 3 load 00000",
                              "select 2 4 load 04000", "select 2 4 remote 04000", "release 2 4 window 00000",
                              "readback 2   00000", "end    00000"}));
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA user_version")), QStringList{"1"});

        // The counts survive a restart.
        QString error;
        auto again = Journal::open(path, &error);
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->closures(2, 3), 1);
        again->recordSelection(2, ilNone, ilLeft, SelectionOrigin::Window);
        QCOMPARE(again->closures(2, 3), 2);
        again->clearClosures();
        again->flush();
        QCOMPARE(again->closures(2, 3), 0);
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT sum(closures) FROM contact")), QStringList{"0"});
    }

    void proofAndDiagnosisAreRemembered()
    {
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("j.sqlite")), &error);
        QVERIFY(journal);
        QVERIFY(!journal->lastProven(1, 2).isValid());
        journal->recordSelection(1, ilNone, ilBottom, SelectionOrigin::Window);
        journal->recordSwitchState(1, ilBottom, true, {DiagnosisWord::Ok, 0});
        QVERIFY(journal->provenNow(1, 2));
        const QDateTime began = journal->lastProven(1, 2);
        QVERIFY(began.isValid());
        QTest::qWait(5);
        journal->recordSwitchState(1, ilBottom, false, {DiagnosisWord::NoContact, 0});
        QVERIFY(!journal->provenNow(1, 2));
        QVERIFY(journal->lastProven(1, 2) > began);
        QCOMPARE(journal->diagnosis(1), (Diagnosis{DiagnosisWord::NoContact, 0}));
        QVERIFY(journal->diagnosisSince(1) >= journal->lastProven(1, 2));
    }

    void unusableFilesAreRefusedWithOneReason_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reasonHas");
        QTest::newRow("not a database") << QByteArray("just some text, long enough to be a header ........") << false
                                        << "not a database";
        QTest::newRow("read-only") << QByteArray() << true << "readonly";
    }

    void unusableFilesAreRefusedWithOneReason()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readOnly);
        QFETCH(QString, reasonHas);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        if (readOnly) {
            // A journal made elsewhere, then write-protected.
            QString error;
            QVERIFY(Journal::open(path, &error));
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
            if (QFileInfo(path).isWritable())
                QSKIP("running as a user who writes read-only files");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QString error;
        QVERIFY(!Journal::open(path, &error));
        QVERIFY2(error.contains(reasonHas, Qt::CaseInsensitive), qPrintable(error));
        QVERIFY(!error.contains(QLatin1Char('\n')));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    void aNewerSchemaIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        sqlColumn(path, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion + 1));
        QString error;
        QVERIFY(!Journal::open(path, &error));
        QVERIFY2(error.contains(QStringLiteral("newer")), qPrintable(error));
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA user_version")), QStringList{QString::number(kSchemaVersion + 1)});
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT count(*) FROM sqlite_master")), QStringList{"0"});
    }

    // A full disk during a run: one failure, then silence.
    void aFailedWriteStopsTheJournalOnce()
    {
        QTemporaryDir dir;
        QString error;
        auto journal = Journal::open(dir.filePath(QStringLiteral("j.sqlite")), &error);
        QVERIFY(journal);
        QSignalSpy failures(journal.get(), &Journal::failed);
        // The file may not grow: as a full disk, once its free room is used.
        QSqlQuery limit(QSqlDatabase::database(journal->connectionName()));
        QVERIFY(limit.exec(QStringLiteral("PRAGMA page_count")) && limit.next());
        const int pages = limit.value(0).toInt();
        QVERIFY(limit.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
        for (int i = 0; i < 5000; ++i) {
            journal->recordSelection(1, ilNone, ilRight, SelectionOrigin::Window);
            journal->flush();
        }
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.at(0).at(0).toString().contains(QStringLiteral("full")),
                 qPrintable(failures.at(0).at(0).toString()));
        QVERIFY(!journal->isWriting());
    }

    void killedWhileWritingKeepsEveryCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        long totalCommitted = 0;
        for (int round = 0; round < 3; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(VORNALIS_JOURNAL_WRITER), {path});
            QVERIFY(writer.waitForStarted());
            long committed = 0;
            // Killed after a varying number of commits, most likely mid-transaction.
            while (committed < 200 + round * 137) {
                QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
                while (writer.canReadLine())
                    committed = writer.readLine().trimmed().toLong();
            }
            writer.kill();  // SIGKILL
            QVERIFY(writer.waitForFinished());
            QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
            const long rows =
                sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'select'")).value(0).toLong();
            totalCommitted += committed;
            QVERIFY2(rows >= totalCommitted,
                     qPrintable(QStringLiteral("%1 rows, %2 committed").arg(rows).arg(totalCommitted)));
        }
        // The next start opens it as usual.
        QString error;
        QVERIFY2(Journal::open(path, &error), qPrintable(error));
    }

    void selectionAtATime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        QString error;
        auto journal = Journal::open(path, &error);
        QVERIFY(journal);
        const QDateTime beforeAll = QDateTime::currentDateTimeUtc().addSecs(-60);
        journal->recordSelection(1, ilNone, ilBottom, SelectionOrigin::Window);
        journal->recordSelection(5, ilNone, ilTop, SelectionOrigin::Window);
        journal->flush();
        QTest::qWait(3);
        const QDateTime between = QDateTime::currentDateTimeUtc();
        QTest::qWait(3);
        journal->recordSelection(1, ilBottom, ilNone, SelectionOrigin::Window);
        QCOMPARE(journal->selectionAt(beforeAll), std::nullopt);
        QCOMPARE(journal->selectionAt(between), (std::optional<Selection>(Selection{2, 0, 0, 0, 4})));
        QCOMPARE(journal->selectionAt(QDateTime::currentDateTimeUtc()),
                 (std::optional<Selection>(Selection{0, 0, 0, 0, 4})));
    }

    void timelineSpansFollowTheEvents()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        {
            QString error;
            auto journal = Journal::open(path, &error);
            QVERIFY(journal);
            journal->recordSelection(3, ilNone, ilLeft, SelectionOrigin::Window);
            journal->flush();
            QTest::qWait(5);
            journal->recordSwitchState(3, ilLeft, true, {DiagnosisWord::Ok, 0});
            journal->flush();
            QTest::qWait(5);
        }
        QString error;
        QSqlDatabase db = openJournalReader(path, QStringLiteral("timeline"), &error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const Timeline timeline = readTimeline(db, now - 60000, now + 1);
        // Each span as a letter: o off, n nothing selected, u input 3 unproven, p input 3 proven.
        const auto letters = [](const std::vector<TimelineSpan>& band) {
            QString out;
            for (const TimelineSpan& span : band)
                out += !span.running ? 'o' : span.input == 0 ? 'n' : span.proven ? 'p' : 'u';
            return out;
        };
        const QString relay3 = letters(timeline.bands[2]);
        QVERIFY2(QRegularExpression(QStringLiteral("^on?upo$")).match(relay3).hasMatch(), qPrintable(relay3));
        QCOMPARE(letters(timeline.bands[0]), QStringLiteral("ono"));
        QCOMPARE(timeline.bands[2].front().from, now - 60000);
        QCOMPARE(timeline.bands[2].back().to, now + 1);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("timeline"));
    }

    void exportWritesCsvFromATime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        qint64 middle = 0;
        {
            QString error;
            auto journal = Journal::open(path, &error);
            QVERIFY(journal);
            journal->recordCardStatus(QStringLiteral("Card error (status 1)"));
            journal->flush();
            QTest::qWait(3);
            middle = QDateTime::currentMSecsSinceEpoch();
            journal->recordSelection(4, ilNone, ilRight, SelectionOrigin::Remote);
        }
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        QString error;
        QVERIFY2(exportJournalCsv(path, csv, middle, &error), qPrintable(error));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("time,kind,relay,input,origin,word,selection,proven"));
        QVERIFY2(lines[1].endsWith(QStringLiteral("Z,select,4,1,remote,,00010,00000")), qPrintable(lines[1]));
        QVERIFY(lines[2].contains(QStringLiteral(",end,")));
        QVERIFY(!exportJournalCsv(dir.filePath(QStringLiteral("missing.sqlite")), csv, std::nullopt, &error));
    }
};

VORNALIS_TEST(JournalTest);
#include "tst_journal.moc"
