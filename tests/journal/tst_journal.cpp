// The journal file: what it holds after selections, ticks and restarts; the
// files it refuses and leaves as they were; a busy file, a full disk and a
// second program; a kill right after an answer; times; retention; the
// look-up of the selection at a time, the timeline and the CSV export.
#include "TestRegistry.h"

#include "journal/Journal.h"
#include "journal/JournalCsv.h"
#include "journal/JournalExport.h"
#include "journal/JournalQueue.h"
#include "journal/JournalReader.h"
#include "journal/JournalSchema.h"
#include "remote/BankAccess.h"
#include "bank/Station.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace vornalis::journal;
using vornalis::bank::Diagnosis;
using vornalis::bank::DiagnosisWord;
using vornalis::bank::SelectionOrigin;

namespace {

// Runs SQL statements on a connection of their own and returns the first
// column of every row of the last.
QStringList sqlColumn(const QString& path, const QStringList& statements)
{
    // Holds the rows of one statement at a time. If the file can't be opened the list comes back
    // empty, so a comparison with an expected row still fails instead of passing unnoticed.
    QStringList values;
    {
        // The connection name is shared by all calls, which works because they follow one another
        // on the test's thread and each takes the name down again. Opening creates a file that is
        // not there yet; the tests below that need a foreign or an old database rely on this to
        // make one.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            for (const QString& sql : statements) {
                // Emptied before each statement, so the caller sees the last statement's rows
                // alone. An error text from an earlier statement is dropped with them; a
                // preparation that must have worked is checked by a later query.
                values.clear();
                // The error takes the place of a row, so a failed comparison prints it. Polling
                // callers gain from it too: while a program has not yet made its tables the answer
                // is an error text, which differs from "1", and they ask again.
                if (!query.exec(sql))
                    values << QStringLiteral("error: ") + query.lastError().text();
                // After a failed statement next() returns false at once, so the error stays the
                // single value.
                while (query.next())
                    values << query.value(0).toString();
            }
            db.close();
        }
    }
    // Outside the inner block on purpose: the query and the database handle must be destroyed
    // first, or Qt warns that the connection is still in use and its queries stop working.
    QSqlDatabase::removeDatabase(QStringLiteral("test-peek"));
    return values;
}

QStringList sqlColumn(const QString& path, const QString& sql)
{
    // The list is spelled out to pick the other overload; passing the bare string would call this
    // function again without end.
    return sqlColumn(path, QStringList{sql});
}

// Gives a file a second name that is no link to follow: both names lead to the same data, so a
// comparison of resolved paths can't tell that they are one file. QFile::link makes symbolic links
// or shortcuts, hence the system calls.
bool makeHardLink(const QString& existing, const QString& link)
{
#if defined(_WIN32)
    // The Windows call takes the new name first and the existing one second, the reverse of POSIX
    // link() below.
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(existing).toStdWString().c_str(), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

// The whole file as bytes, for before and after comparisons. A missing file gives a text of its
// own instead of an empty array, so a file that appears between two calls shows up as a
// difference, even if it is empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Opens a journal and waits until the writer's thread is done with opening. The result is null
// only when Journal::open itself gives nothing, for instance when another program holds the file.
// A journal that opened but can't write is still returned, with its reason as a warning, so a test
// that depends on writing asks isWriting() as well.
std::unique_ptr<Journal> openJournal(const QString& path, JournalOptions options = {})
{
    QString error;
    auto journal = Journal::open(path, &error, std::move(options));
    if (!journal)
        qWarning("%s", qPrintable(error));
    else if (!journal->waitUntilOpen())
        qWarning("%s", qPrintable(journal->stoppedReason()));
    return journal;
}

// The journal test's second program (tests/tools/journal_writer.cpp).
class WriterProcess {
public:
    // Starts the program with the journal's path as first argument and does not wait for it; the
    // first ask() or waitForReadyRead() does.
    explicit WriterProcess(const QString& path, const QStringList& more = {})
    {
        fProcess.start(QStringLiteral(VORNALIS_JOURNAL_WRITER), QStringList{path} + more);
    }
    // A failed QVERIFY returns from the test at once, so the process may still be running here. It
    // is killed and waited for, which frees the journal's files before the test's temporary
    // folder, declared earlier and so destroyed later, is removed.
    ~WriterProcess()
    {
        if (fProcess.state() != QProcess::NotRunning) {
            fProcess.kill();
            fProcess.waitForFinished();
        }
    }
    // One command, one line of answer.
    QString ask(const QString& command, int timeoutMs = 20000)
    {
        // The newline ends the command. Commands and answers take turns, so a caller must read one
        // answer before it sends the next command, or the answers shift by one.
        fProcess.write((command + QLatin1Char('\n')).toUtf8());
        QElapsedTimer clock;
        clock.start();
        // Waits in slices of 100 ms because output can arrive in pieces: bytes may be there
        // without a whole line. When the time is up the function returns what has come so far,
        // often an empty text, and the caller's comparison fails.
        while (!fProcess.canReadLine() && clock.elapsed() < timeoutMs)
            fProcess.waitForReadyRead(100);
        return QString::fromUtf8(fProcess.readLine()).trimmed();
    }
    // For what the question and answer form can't do: killing the program, reading its counts in
    // loop mode, or sending a command that has no answer.
    QProcess& process() { return fProcess; }

private:
    QProcess fProcess;
};

// A clock the test sets, in milliseconds.
struct TestClock {
    // Shared, not a plain member, so that the function handed to a journal reads the value the
    // test sets later, and stays valid should it outlive this object.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(0);
    std::function<qint64()> function() const
    {
        // Captures a copy of the pointer, not of the number: after *clock.now = x the journal's
        // next look at its clock gives x.
        return [now = now] { return *now; };
    }
};

// The sum of every contact's count in the file, as the journal last wrote them.
qint64 closuresInFile(const QString& path)
{
    // In SQL the sum over no rows is NULL, which ifnull turns into 0. A failed query yields an
    // error text, and toLongLong() makes 0 of that as well.
    return sqlColumn(path, QStringLiteral("SELECT ifnull(sum(closures), 0) FROM contact")).value(0).toLongLong();
}

// The counts the journal read from its file when it opened, summed.
qint64 storedSum(const Journal& journal)
{
    // Adds up a table indexed by relay and then input, both counted from 0.
    qint64 sum = 0;
    for (const auto& relay : journal.storedClosures()) {
        for (const long long count : relay)
            sum += count;
    }
    return sum;
}

// Milliseconds since 1970 for a time written with a zone. The texts in this file end in Z; without
// it Qt would read local time and the result would depend on the machine.
qint64 at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

}  // namespace

// Each test works in a temporary folder of its own, so none depends on another's file. Most follow
// one pattern: write through a Journal in an inner block, let the block's end close it, then read
// the file over a separate SQL connection. Methods ending in _data supply the rows for the slot of
// the same name. The helpers under the plain private section are no slots, so Qt Test does not run
// them by themselves.
class JournalTest : public QObject {
    Q_OBJECT
private slots:
    // Follows one relay through a selection, a move, a repetition, a release and a readback, then
    // checks the same history three ways: as counts, as event rows, and as what the next start
    // loads.
    void selectionsBecomeRowsAndClosures()
    {
        QTemporaryDir dir;
        // Neither folder exists yet, so opening the journal has to create both.
        const QString path = dir.filePath(QStringLiteral("deep/folder/journal.sqlite"));
        {
            auto journal = openJournal(path);
            // In the calls that follow, the arguments after the origin are the card's status (0 is
            // success), the route's name and whether a contact closed. The lines are numbered in
            // the file as ilNone 0, ilRight 1, ilBottom 2, ilLeft 3 and ilTop 4.
            QVERIFY(journal && journal->isWriting());
            // The bank says which selections closed a contact.
            journal->recordSelection(2, ilNone, ilLeft, SelectionOrigin::Window, 0, {}, true);
            // A move gives two rows, the release of input 3 and the select of input 4, both with
            // the move's origin. Between them no input is selected, so the release row's selection
            // reads 00000.
            journal->recordSelection(2, ilLeft, ilTop, SelectionOrigin::Load, 0, {}, true);
            journal->recordSelection(2, ilTop, ilTop, SelectionOrigin::Remote);  // again: no new closure
            journal->recordSelection(2, ilTop, ilNone, SelectionOrigin::Window, 0, QStringLiteral("Path A"));
            journal->recordSwitchState(2, ilNone, false, {DiagnosisWord::NoneSelected, 0});
        }
        // The digits are relay, input and count: 231 is relay 2, input 3, closed once. The
        // repeated selection of input 4 adds a row to the events but leaves 241 at one.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT relay || input || closures FROM contact WHERE closures > 0 "
                                                "ORDER BY relay, input")),
                 (QStringList{"231", "241"}));
        // Selection has a digit for each of the five relays, so 03000 is relay 2 on input 3.
        // Missing values become empty text, which is why the start row has five spaces before its
        // selection. The id gives the order of writing, which times alone would not when two rows
        // share a millisecond.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind || ' ' || ifnull(relay,'') || ' ' || ifnull(input,'') "
                                                "|| ' ' || ifnull(origin,'') || ' ' || ifnull(route,'') || ' ' || "
                                                "selection FROM event ORDER BY id")),
                 (QStringList{"start     00000", "select 2 3 window  03000", "release 2 3 load  00000",
                              "select 2 4 load  04000", "select 2 4 remote  04000",
                              "release 2 4 window Path A 00000", "readback 2    00000", "end     00000"}));
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA user_version")), QStringList{QString::number(kSchemaVersion)});
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA application_id")), QStringList{QString::number(kApplicationId)});

        // The counts survive a restart; a clean end leaves nothing unknown.
        auto again = openJournal(path);
        QVERIFY(again && again->storedClosuresLoaded());
        // Indexes count from 0: [1][2] is relay 2, input 3.
        QCOMPARE(again->storedClosures()[1][2], 1);
        // The third closure in this file: one of input 3 and one of input 4 from the first run,
        // and now input 3 again.
        again->recordSelection(2, ilNone, ilLeft, SelectionOrigin::Window, 0, {}, true);
        QVERIFY(again->flushAndWait());
        QCOMPARE(closuresInFile(path), 3);
        // Zero for relay and input here takes in both counted contacts. The sum then reads "0" and
        // not an empty text, which shows that the contact rows stay and just their counts are
        // reset.
        again->recordClear(0, 0);
        QVERIFY(again->flushAndWait());
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT sum(closures) FROM contact")), QStringList{"0"});
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'unknown'")),
                 QStringList{"0"});
    }

    // A select call that failed closed nothing: it is an attempt with its
    // status, and the next successful call of that input is the closure.
    void failedCallsAreAttemptsNotClosures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        {
            auto journal = openJournal(path);
            QVERIFY(journal);
            // Status 1 marks each call as failed. The selection column still takes the input that
            // was asked for, so it fills from 30000 to 33333 while no closure is counted.
            for (int relay = 1; relay <= 5; ++relay)  // the card unplugged
                journal->recordSelection(relay, ilNone, ilLeft, SelectionOrigin::Remote, 1);
            // Plugged in again: the bank counts the retry a closure.
            journal->recordSelection(1, ilLeft, ilLeft, SelectionOrigin::Remote, 0, {}, true);
            // A failed move is one row with the input it aimed at, not a release and select pair.
            journal->recordSelection(2, ilLeft, ilTop, SelectionOrigin::Window, 7);    // a move that failed
            // A failed release names the input it wanted to let go, here 3, with the word release;
            // the selection shows relay 3 at 0 all the same, giving 34033.
            journal->recordSelection(3, ilLeft, ilNone, SelectionOrigin::Window, 3);   // a release that failed
        }
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT relay || ' ' || input || ' ' || word || ' ' || status || ' ' "
                                                "|| selection FROM event WHERE kind = 'failed' ORDER BY id")),
                 (QStringList{"1 3 select 1 30000", "2 3 select 1 33000", "3 3 select 1 33300", "4 3 select 1 33330",
                              "5 3 select 1 33333", "2 4 select 7 34333", "3 3 release 3 34033"}));
        // Only the successful retry counts: relay 1, input 3, once. Seven failed attempts and the
        // unsuccessful move to input 4 leave no trace in the counts.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT relay || input || closures FROM contact WHERE closures > 0")),
                 QStringList{"131"});
    }

    // Checks the time a contact was last proven, kept in memory and asked at once, and then the
    // proven, proof_ms, origin and peer columns as they reach the file.
    void proofAndDiagnosisAreRemembered()
    {
        QTemporaryDir dir;
        auto journal = openJournal(dir.filePath(QStringLiteral("j.sqlite")));
        QVERIFY(journal);
        // Invalid, not zero or the time of opening, until a readback has proven the contact.
        QVERIFY(!journal->lastProven(1, 2).isValid());
        journal->recordSelection(1, ilNone, ilBottom, SelectionOrigin::Window);
        // The last argument is how long the proof took in milliseconds; it comes back as proof_ms
        // 7 below. Calls without it leave the column NULL, shown as a dash.
        journal->recordSwitchState(1, ilBottom, true, {DiagnosisWord::Ok, 0}, 7);
        const QDateTime began = journal->lastProven(1, 2);
        QVERIFY(began.isValid());
        // Times are in whole milliseconds, so the two readbacks need a few between them for the
        // later one to compare as greater.
        QTest::qWait(5);
        // The readback that ends the proof moves the last proven time forward: until this moment
        // the contact counted as proven, so its time is the end of that span and not its
        // beginning.
        journal->recordSwitchState(1, ilBottom, false, {DiagnosisWord::NoContact, 0});
        QVERIFY(journal->lastProven(1, 2) > began);
        // Proven again, then another input: the selection's rows carry the
        // switch as unproven, as the bank has it from the select call on.
        journal->recordSwitchState(1, ilBottom, true, {DiagnosisWord::Ok, 0}, 12);
        journal->recordSelection(1, ilBottom, ilLeft, SelectionOrigin::Web, 0, {}, true,
                                 QStringLiteral("127.0.0.1:40532"));
        QVERIFY(journal->flushAndWait());
        QCOMPARE(sqlColumn(journal->path(), QStringLiteral("SELECT kind || ' ' || proven || ' ' || ifnull(proof_ms, '-') "
                                                           "|| ' ' || ifnull(origin, '-') || ' ' || ifnull(peer, '-') "
                                                           "FROM event WHERE kind != 'start' ORDER BY id")),
                 (QStringList{"select 00000 - window -", "readback 10000 7 - -", "readback 00000 - - -",
                              "readback 10000 12 - -", "release 00000 - web 127.0.0.1:40532",
                              "select 00000 - web 127.0.0.1:40532"}));
    }

    // Files that are not ours, or not whole, are refused on the writer's
    // thread and left byte for byte as they were: no table, no journal mode.
    void filesNotOursAreRefusedUnchanged_data()
    {
        // Kind chooses how the test builds the file; reasonHas is a piece of text that the
        // journal's reason for stopping must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reasonHas");
        QTest::newRow("not a database") << "text" << "not a database";
        QTest::newRow("another program's database") << "foreign" << "another program (it holds 'customers')";
        QTest::newRow("a damaged journal") << "damaged" << "damaged";
        QTest::newRow("a newer journal") << "newer" << "newer";
        // Tables named as a journal's are no journal without its schema, nor
        // is an empty database that carries another program's id.
        QTest::newRow("a database with a table named event") << "event" << "another program (it holds 'event')";
        QTest::newRow("a database with a table named contact") << "contact" << "another program (it holds 'contact')";
        QTest::newRow("an empty database of another program") << "application" << "application id is 0x12345678";
        // Passes quick_check; integrity_check finds the index does not match.
        QTest::newRow("a journal whose index is damaged") << "damaged index" << "damaged";
    }

    void filesNotOursAreRefusedUnchanged()
    {
        // Builds a file of the wanted kind, remembers its bytes, lets a journal try to open it,
        // and compares the bytes after the journal is gone. Everything that prepares the file must
        // be closed before the bytes are taken, or the comparison would see the preparation's own
        // late writes.
        QFETCH(QString, kind);
        QFETCH(QString, reasonHas);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        if (kind == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("just some text, long enough to be a header ........");
        } else if (kind == QLatin1String("foreign")) {
            // No application id and no schema version are set, so the table's name is all there is
            // to tell whose file this is.
            sqlColumn(path, {QStringLiteral("CREATE TABLE customers (name TEXT)"),
                             QStringLiteral("INSERT INTO customers VALUES ('Ada')")});
        } else if (kind == QLatin1String("newer")) {
            // Carries the journal's own id, so it is refused for its version alone: one step above
            // the newest this program knows.
            sqlColumn(path, {QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId),
                             QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion + 1)});
        } else if (kind == QLatin1String("event") || kind == QLatin1String("contact")) {
            sqlColumn(path, {QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, t INTEGER)").arg(kind),
                             QStringLiteral("INSERT INTO %1 VALUES (1, 2)").arg(kind)});
        } else if (kind == QLatin1String("application")) {
            sqlColumn(path, QStringLiteral("PRAGMA application_id = 305419896"));  // 0x12345678
        } else if (kind == QLatin1String("damaged index")) {
            {
                // A real journal is made first and closed by the block's end; the steps after it
                // need the file to themselves.
                auto journal = openJournal(path);
                QVERIFY(journal);
                for (int n = 0; n < 50; ++n)
                    journal->recordSelection(n % 5 + 1, ilNone, ilLeft, SelectionOrigin::Window);
            }
            // The index is hidden while a row changes, then put back as it was.
            const QString root =
                sqlColumn(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'event_by_time'")).value(0);
            // Three separate calls, because each opens a new connection and so reads the schema
            // afresh. Without the index in its schema the second one changes a row's time and
            // leaves the index's pages alone. The third puts the entry back at its old root page,
            // where row 2 is still listed under its former time.
            sqlColumn(path, {QStringLiteral("PRAGMA writable_schema = ON"),
                             QStringLiteral("DELETE FROM sqlite_master WHERE name = 'event_by_time'")});
            sqlColumn(path, QStringLiteral("UPDATE event SET t = t + 1 WHERE id = 2"));
            sqlColumn(path, {QStringLiteral("PRAGMA writable_schema = ON"),
                             QStringLiteral("INSERT INTO sqlite_master VALUES ('index', 'event_by_time', 'event', %1, "
                                            "'CREATE INDEX event_by_time ON event(t)')")
                                 .arg(root)});
            // Proves that the case is what it is meant to be: quick_check does not compare an
            // index with its table and is content, while integrity_check on the next line does so
            // and objects. Were both to complain, this row would test no more than the plain
            // damaged journal.
            QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA quick_check")), QStringList{"ok"});
            QVERIFY(sqlColumn(path, QStringLiteral("PRAGMA integrity_check")) != QStringList{"ok"});
        } else {
            {
                auto journal = openJournal(path);
                QVERIFY(journal);
                // Enough rows for a file of many pages, so that its middle lies well away from the
                // first page, which holds the header.
                for (int n = 0; n < 3000; ++n)
                    journal->recordSelection(n % 5 + 1, ilNone, ilLeft, SelectionOrigin::Window);
            }
            // Random bytes over a page in the middle of the file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Counts in pages of 4096 bytes, and the check after it makes sure that the middle
            // page is neither the first nor the last.
            const qint64 pages = file.size() / 4096;
            QVERIFY(pages > 4);
            QByteArray noise(4096, '\0');
            // A constant seed gives the same noise in each run, so a failure can be repeated.
            QRandomGenerator random(23);
            for (char& c : noise)
                c = char(random.generate());
            // The integer division comes first, so the offset falls on a page's start: with 41
            // pages it is 20 * 4096 = 81920, and exactly one page is overwritten.
            file.seek(pages / 2 * 4096);
            file.write(noise);
        }
        const QByteArray before = contents(path);
        QString error;
        // Journal::open succeeds although the file will be refused, since the contents are looked
        // at later on the writer's thread. The error text is therefore for other failures, such as
        // a file in use.
        auto journal = Journal::open(path, &error);
        QVERIFY2(journal, qPrintable(error));
        // Set up before the wait, so that the one signal announcing the refusal is counted
        // whenever it is delivered.
        QSignalSpy changes(journal.get(), &Journal::writingChanged);
        // False means refused for good. A journal that merely can't write for now returns true
        // here, as the test with the locked file shows.
        QVERIFY(!journal->waitUntilOpen());
        QVERIFY(journal->isRefused());
        QVERIFY(!journal->isWriting());
        QVERIFY2(journal->stoppedReason().contains(reasonHas), qPrintable(journal->stoppedReason()));
        QVERIFY(!journal->stoppedReason().contains(QLatin1Char('\n')));
        QCOMPARE(changes.size(), 1);
        // Recording goes on being allowed after a refusal; the event must simply not reach the
        // file. The journal is then destroyed before the comparison, so that writes made on
        // closing would be noticed too.
        journal->recordSelection(1, ilNone, ilLeft, SelectionOrigin::Window);
        journal.reset();
        QCOMPARE(contents(path), before);
        // A leftover log would mean that the file had been switched to write-ahead mode. The
        // damaged kinds are exempt because a journal made them: that mode is stored in their
        // header already, and even reading such a file can create the log.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")) || kind.startsWith(QLatin1String("damaged")));
    }

    // An older journal is carried forward step by step, keeping its rows, and
    // converted once to a file that can shrink.
    void anOlderJournalIsUpgradedAndConverted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        // The tables of schema version 1, written out by hand: no status, route, closure, proof_ms
        // or peer column. They stand for files already in use, so they stay as they are when the
        // current schema changes; taken from the current code they would test nothing. No
        // application id is set either, so the tables and the version have to be enough to
        // recognise the file.
        sqlColumn(path, {QStringLiteral("CREATE TABLE event (id INTEGER PRIMARY KEY, t INTEGER NOT NULL, kind TEXT NOT "
                                        "NULL, relay INTEGER, input INTEGER, origin TEXT, word TEXT, selection TEXT "
                                        "NOT NULL, proven TEXT NOT NULL)"),
                         QStringLiteral("CREATE INDEX event_by_time ON event(t)"),
                         QStringLiteral("CREATE TABLE contact (relay INTEGER NOT NULL, input INTEGER NOT NULL, "
                                        "closures INTEGER NOT NULL DEFAULT 0, last_proven INTEGER, PRIMARY KEY "
                                        "(relay, input)) WITHOUT ROWID"),
                         QStringLiteral("INSERT INTO event VALUES (1, 1000, 'select', 1, 2, 'window', NULL, "
                                        "'20000', '00000')"),
                         QStringLiteral("INSERT INTO event VALUES (2, 2000, 'end', NULL, NULL, NULL, NULL, "
                                        "'20000', '00000')"),
                         QStringLiteral("INSERT INTO contact VALUES (1, 2, 41, NULL)"),
                         QStringLiteral("PRAGMA user_version = 1")});
        {
            JournalOptions keepAll;
            keepAll.keepDays = 0;  // the rows are from 1970
            auto journal = openJournal(path, keepAll);
            QVERIFY(journal && journal->isWriting());
            // Relay 1, input 2. The 41 comes from the contact table, as the events hold just one
            // selection; an upgrade that counted the events anew would lose 40.
            QCOMPARE(journal->storedClosures()[0][1], 41);
            // Half way between the selection at 1000 and the end row at 2000, so the old rows must
            // still answer questions about their time.
            const SelectionAt old = journal->selectionAt(QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
            QCOMPARE(int(old.kind), int(SelectionAt::Kind::Known));
            QCOMPARE(old.selection, (Selection{2, 0, 0, 0, 0}));
        }
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA user_version")), QStringList{QString::number(kSchemaVersion)});
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA application_id")), QStringList{QString::number(kApplicationId)});
        // The value 2 is SQLite's incremental mode. For a file that already has tables the setting
        // takes effect only when the whole file is rewritten, so reading 2 here shows that the
        // conversion took place.
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA auto_vacuum")), QStringList{"2"});
        // Status and route are appended where they are not NULL, so plain words mean that the
        // upgrade left the added columns empty. There is no unknown row either: the old file
        // closed with an end row, so no period is in doubt.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT group_concat(kind || ifnull(status, '') || ifnull(route, ''), "
                                                "' ') FROM event")),
                 QStringList{"select end start end"});
    }

    // The export never replaces the journal, whatever it is called, nor any
    // other database: exit code 2, every file as it was.
    void exportRefusesTheJournalAndDatabases_data()
    {
        // given: the name the journal is given (jlink.sqlite links to j.sqlite).
        QTest::addColumn<QString>("given");
        // The file name the export is told to write, relative to the test's folder.
        QTest::addColumn<QString>("target");
        QTest::newRow("the same name") << "j.sqlite" << "j.sqlite";
        // The folder sub is made by the test, since the path leads through it.
        QTest::newRow("another spelling") << "j.sqlite" << "sub/../j.sqlite";
        QTest::newRow("a symbolic link") << "j.sqlite" << "link.sqlite";
        QTest::newRow("a hard link") << "j.sqlite" << "hard.sqlite";
        QTest::newRow("its write-ahead log") << "j.sqlite" << "j.sqlite-wal";
        QTest::newRow("its shared memory") << "j.sqlite" << "j.sqlite-shm";
        QTest::newRow("its write-ahead log, the journal named by a link") << "jlink.sqlite" << "j.sqlite-wal";
        // The file does not exist before or after. Its contents read as missing both times, so the
        // comparison also catches an export that creates it.
        QTest::newRow("its rollback journal, not there now, by a link") << "jlink.sqlite" << "j.sqlite-journal";
        QTest::newRow("another database") << "j.sqlite" << "other.sqlite";
    }

    void exportRefusesTheJournalAndDatabases()
    {
        QFETCH(QString, given);
        QFETCH(QString, target);
#ifdef _WIN32
        if (target == QLatin1String("link.sqlite") || given == QLatin1String("jlink.sqlite"))
            QSKIP("a link made on Windows is a shortcut file, not the journal under another name");
#endif
        QTemporaryDir dir;
        const QString realPath = dir.filePath(QStringLiteral("j.sqlite"));
        const QString journalPath = dir.filePath(given);
        // The link is made before the file it points to; opening the journal through it creates
        // j.sqlite itself, which is why the contents are later compared under the real name.
        if (given != QLatin1String("j.sqlite"))
            QVERIFY(QFile::link(realPath, journalPath));
        auto journal = openJournal(journalPath);  // running, as the program would be
        QVERIFY(journal);
        journal->recordSelection(1, ilNone, ilLeft, SelectionOrigin::Window);
        QVERIFY(journal->flushAndWait());
        // All the names are made for each data row, whichever of them is the target. The hard link
        // needs the file to exist already, so this comes after the journal is open.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(realPath, dir.filePath(QStringLiteral("link.sqlite"))));
        QVERIFY(makeHardLink(realPath, dir.filePath(QStringLiteral("hard.sqlite"))));
        sqlColumn(dir.filePath(QStringLiteral("other.sqlite")), QStringLiteral("CREATE TABLE t (x)"));
        const QString targetPath = dir.filePath(target);
        // Taken once the last event is flushed and the helper connections are closed. The journal
        // stays open but has nothing more to write, so a difference later can only come from the
        // export.
        const QByteArray journalBefore = contents(realPath);
        const QByteArray targetBefore = contents(targetPath);

        QString error;
        // Refused is kept apart from Failed: the target itself is not acceptable, whatever the
        // state of the journal. No start time is given, so the whole history is asked for.
        QCOMPARE(exportJournalCsv(journalPath, targetPath, std::nullopt, &error), ExportOutcome::Refused);
        QVERIFY(!error.isEmpty());
        QCOMPARE(contents(realPath), journalBefore);
        QCOMPARE(contents(targetPath), targetBefore);

        // The program says so with exit code 2.
        QProcess program;
        // The same request through the program's command line, from another process, while this
        // one goes on holding the journal.
        program.start(QStringLiteral(VORNALIS_PROGRAM),
                      {QStringLiteral("--journal"), journalPath, QStringLiteral("--journal-export"), targetPath});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(contents(realPath), journalBefore);
        QCOMPARE(contents(targetPath), targetBefore);
        QVERIFY(journal->isWriting());
    }

    void exportWritesCsvFromATime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        qint64 middle = 0;
        {
            auto journal = openJournal(path);
            QVERIFY(journal);
            journal->recordCardStatus(QStringLiteral("Card error (status 1)"));
            // Moves the clock past the card status, so that middle is later than its millisecond
            // and the export leaves it out.
            QTest::qWait(3);
            middle = QDateTime::currentMSecsSinceEpoch();
            journal->recordSelection(4, ilNone, ilRight, SelectionOrigin::Remote);
        }
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        QString error;
        QCOMPARE(exportJournalCsv(path, csv, middle, &error), ExportOutcome::Written);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header, the selection and the end row. The start row and the card status lie before
        // middle.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("time,kind,relay,input,origin,word,selection,proven"));
        // Relay 4 on input 1 makes the selection 00010; the word is empty for a selection, hence
        // the two commas after remote.
        QVERIFY2(lines[1].endsWith(QStringLiteral("Z,select,4,1,remote,,00010,00000")), qPrintable(lines[1]));
        QVERIFY(lines[2].contains(QStringLiteral(",end,")));
        // A journal that is not there is a failure, not a refusal: the target would have been
        // acceptable.
        QCOMPARE(exportJournalCsv(dir.filePath(QStringLiteral("missing.sqlite")), csv, std::nullopt, &error),
                 ExportOutcome::Failed);
    }

    void csvPagesSplitAnywhere_data()
    {
        QTest::addColumn<int>("rowsAPage");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        // 40 rows at each of 5 times (1000, 1010, ... 1040): pages that end
        // inside a time's rows and at their end.
        QTest::newRow("a row a page") << 1 << qint64(0) << qint64(5000);
        QTest::newRow("7 rows a page") << 7 << qint64(0) << qint64(5000);
        QTest::newRow("a time's rows a page") << 40 << qint64(0) << qint64(5000);
        // The start belongs to the period and the end does not, so 1010 and 1020 remain: 80 rows.
        QTest::newRow("from inside, to a time excluded") << 7 << qint64(1010) << qint64(1030);
        // One millisecond past the last rows, which are at 1040.
        QTest::newRow("nothing in the period") << 7 << qint64(1041) << qint64(5000);
    }

    // Read a page at a time, the rows of a period are those of one read,
    // each once, in the order of time and row: however the pages fall on
    // rows of the same time.
    void csvPagesSplitAnywhere()
    {
        QFETCH(int, rowsAPage);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        {
            // Opened just for its tables. Its start and end rows are deleted, so the 200 made rows
            // stand alone. Since the time follows i % 5 while the id follows i, rows of one time
            // are spread over the whole table: i = 83 gets time 1030, relay 3 and input 3. Paging
            // by id alone, or by time alone, would therefore lose or repeat rows.
            auto journal = openJournal(path);
            QVERIFY(journal);
        }
        // Relay and input count the rows, so that every line is another.
        QCOMPARE(sqlColumn(path, {QStringLiteral("DELETE FROM event"),
                                  QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
                                                 "INSERT INTO event(t, kind, relay, input, selection, proven) "
                                                 "SELECT 1000 + 10 * (i % 5), 'readback', i / 40 + 1, i % 40, "
                                                 "'00000', '00000' FROM n"),
                                  QStringLiteral("SELECT count(*) FROM event")}),
                 QStringList{QStringLiteral("200")});
        QByteArray whole;
        {
            vornalis::journal::JournalCsvPages pages(path, QStringLiteral("test-pages-whole"), from, to);
            QVERIFY(pages.isOpen());
            // Far more than the 200 rows there are, so one call returns the whole period as the
            // measure for the paged read.
            whole = pages.next(1000000);
            QVERIFY(pages.atEnd());
        }
        QByteArray paged;
        int reads = 0;
        {
            vornalis::journal::JournalCsvPages pages(path, QStringLiteral("test-pages"), from, to);
            QVERIFY(pages.isOpen());
            while (!pages.atEnd()) {
                // Each call goes on where the last one stopped. That place has to include the row
                // as well as its time: with 7 rows a page, the first page ends after 7 of the 40
                // rows at 1000.
                const QByteArray page = pages.next(rowsAPage);
                // One line a row and no header, so counting newlines counts rows.
                QVERIFY(page.count('\n') <= rowsAPage);
                paged += page;
                ++reads;
            }
            QVERIFY(pages.error().isEmpty());
        }
        QCOMPARE(paged, whole);
        const QList<QByteArray> lines = whole.split('\n');
        int expected = 0;
        // 40 for each of the five times inside the period, by the same rule of start included and
        // end excluded.
        for (qint64 t = 1000; t <= 1040; t += 10)
            expected += t >= from && t < to ? 40 : 0;
        QCOMPARE(whole.count('\n'), expected);
        // A lower bound: 200 rows at 7 a page need at least 200 / 7 = 28 reads, in fact 29, and
        // one more empty read is allowed for finding the end. It shows that the pages were really
        // small.
        QVERIFY(reads >= expected / rowsAPage);
        // Oldest first; the rows of one time in the order written.
        QStringList times;
        for (const QByteArray& line : lines) {
            // The text ends with a newline, so the split leaves an empty last piece.
            if (!line.isEmpty())
                times.append(QString::fromLatin1(line.split(',').first()));
        }
        QStringList sorted = times;
        // Times of one fixed format sort as text just as they do as times.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(times, sorted);
    }

    // Another connection holds the write lock for 6 s (longer than a busy
    // timeout): the window's thread never waits, the journal keeps saying it
    // writes, and every event is in the file afterwards.
    void aBusyFileIsWaitedForWithoutBlocking()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        auto journal = openJournal(path);
        QVERIFY(journal);
        QSignalSpy changes(journal.get(), &Journal::writingChanged);
        {
            // A second connection in the same process plays the other program; SQLite's locks
            // count for each connection, so that is enough.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cleanup-job"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery hold(other);
            // Takes the write lock at once without changing anything. Readers are not shut out,
            // but the journal's writer can't begin a transaction until the ROLLBACK.
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QElapsedTimer held;
            held.start();
            qint64 slowest = 0;
            int recorded = 0;
            while (held.elapsed() < 6000) {
                // Measures the recording, the flush and the handling of waiting signals together,
                // as all three run on the window's thread. The pause after it is left out of the
                // time.
                QElapsedTimer call;
                call.start();
                journal->recordSelection(recorded % 5 + 1, ilNone, ilTop, SelectionOrigin::Remote);
                journal->flush();
                QCoreApplication::processEvents();
                slowest = std::max(slowest, call.elapsed());
                ++recorded;
                QTest::qWait(20);
                // Asked while the lock is still held: waiting for another connection is not yet a
                // reason to report that writing has stopped.
                QVERIFY(journal->isWriting());
            }
            QVERIFY2(slowest < 100, qPrintable(QString::number(slowest)));
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            other.close();
            QVERIFY(journal->flushAndWait());
            // Each recording goes from no input to input 4, so it makes one select row and no
            // release, and the rows must equal the calls.
            QCOMPARE(sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'select'")),
                     QStringList{QString::number(recorded)});
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cleanup-job"));
        QVERIFY(journal->isWriting());
        // The state did not change even briefly, which the checks inside the loop could have
        // missed.
        QCOMPARE(changes.size(), 0);
    }

    // A full disk: the journal says it does not write, and since when; the
    // events wait; once there is room again it writes them by itself.
    void aFullDiskStopsThenResumesWithNothingLost()
    {
#ifdef _WIN32
        QSKIP("a full disk is played by a file size limit, which Windows has not");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        // A program of its own, because a file size limit holds for a whole process and would
        // hinder the test's own writing.
        WriterProcess writer(path);
        QCOMPARE(writer.ask(QStringLiteral("open")), QStringLiteral("open"));
        QCOMPARE(writer.ask(QStringLiteral("select 1 0 1")), QStringLiteral("ok"));
        QCOMPARE(writer.ask(QStringLiteral("commit")), QStringLiteral("committed"));
        // The time of the last event known to be in the file, used further down to ask about the
        // moment before the trouble.
        const qint64 committed = sqlColumn(path, QStringLiteral("SELECT max(t) FROM event")).value(0).toLongLong();
        const qint64 full = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(writer.ask(QStringLiteral("limit 0")), QStringLiteral("ok"));
        // The moves follow one another round the inputs, 1 to 2, 2 to 3, 3 to 4 and 4 to 1. Each
        // starts from a selected input, so each gives a release and a select: 40 events that have
        // to wait.
        for (int n = 0; n < 20; ++n)
            QCOMPARE(writer.ask(QStringLiteral("select 2 %1 %2").arg(n % 4 + 1).arg((n + 1) % 4 + 1)),
                     QStringLiteral("ok"));
        QCOMPARE(writer.ask(QStringLiteral("commit")), QStringLiteral("pending"));
        QCOMPARE(writer.ask(QStringLiteral("wait 50")), QStringLiteral("ok"));
        const QString stopped = writer.ask(QStringLiteral("state"));
        QVERIFY2(stopped.startsWith(QStringLiteral("stopped ")), qPrintable(stopped));
        // The part after the bar is the time since when nothing is written. It may not lie before
        // the limit was set, with one millisecond to spare for rounding.
        const QDateTime since = QDateTime::fromString(stopped.section(QLatin1Char('|'), 1), Qt::ISODateWithMs);
        QVERIFY2(since.isValid() && since.toMSecsSinceEpoch() >= full - 1, qPrintable(stopped));
        // After the last event the state is known only while the journal is
        // written; before it, as ever.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        QCOMPARE(writer.ask(QStringLiteral("history ") + now), QStringLiteral("stale"));
        // Relay 1 on input 1, as committed before the limit. What is already in the file stays
        // answerable while the journal is stopped.
        QCOMPARE(writer.ask(QStringLiteral("history ") + QDateTime::fromMSecsSinceEpoch(committed, Qt::UTC).toString(Qt::ISODateWithMs)),
                 QStringLiteral("known 10000"));
        QCOMPARE(writer.ask(QStringLiteral("unlimit")), QStringLiteral("ok"));
        // Tried again within 10 s.
        QCOMPARE(writer.ask(QStringLiteral("wait 11000")), QStringLiteral("ok"));
        QCOMPARE(writer.ask(QStringLiteral("state")), QStringLiteral("writing"));
        QCOMPARE(writer.ask(QStringLiteral("commit")), QStringLiteral("committed"));
        QVERIFY(writer.ask(QStringLiteral("history ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                    .startsWith(QStringLiteral("known ")));
        // Written directly, because ask() would wait for an answer; the end of the process takes
        // its place.
        writer.process().write("quit\n");
        QVERIFY(writer.process().waitForFinished(10000));
        // The first selection and the 20 moves of two rows: 1 + 40 = 41.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind IN ('select', 'release')")),
                 QStringList{"41"});
        // The 40 waiting events fit in the queue, so none had to be dropped.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'gap'")), QStringList{"0"});
    }

    // Beyond its bound the queue drops the oldest events that are not being
    // written, and one gap event says how many.
    void aFullQueueDropsTheOldestIntoAGap()
    {
        // The queue by itself, without a file or a thread. Its bound of 5 is small enough to
        // follow each step by hand.
        JournalQueue queue(5);
        const auto event = [](quint64 seq) {
            JournalEvent e;
            e.seq = seq;
            // Ten times the number, so the time of a gap tells which event it began with.
            e.t = qint64(seq) * 10;
            e.kind = EventKind::Select;
            return e;
        };
        // Writes the queue as one line: plain events by number, gaps as how many they stand for
        // and from what time.
        const auto shape = [&] {
            QStringList out;
            for (const JournalEvent& e : queue.events)
                out << (e.kind == EventKind::Gap ? QStringLiteral("gap%1@%2").arg(e.dropped).arg(e.t)
                                                 : QString::number(e.seq));
            return out.join(QLatin1Char(' '));
        };
        queue.push(event(1));
        queue.push(event(2));
        // Events 1 and 2 count as handed to the writer, so they must stay where they are although
        // they are the oldest.
        queue.inFlight = 2;
        for (quint64 n = 3; n <= 9; ++n)
            queue.push(event(n));
        // Events 3 to 7 are gone and one gap stands in their place, with the time of the first of
        // them, 30. The gap counts towards the bound: two in flight, the gap, 8 and 9 make five.
        QCOMPARE(shape(), QStringLiteral("1 2 gap5@30 8 9"));
        QCOMPARE(queue.droppedTotal, 5);
        QCOMPARE(queue.events[2].seq, quint64(7));  // committed up to the last event it stands for
        // The write is over without the events being removed, as after a failed attempt, so they
        // may be dropped from here on.
        queue.inFlight = 0;
        queue.push(event(10));
        // Events 1 and 2 form a gap of their own at the front. Five entries again, and the two
        // gaps are still separate.
        QCOMPARE(shape(), QStringLiteral("gap2@10 gap5@30 8 9 10"));
        queue.push(event(11));
        // The next push needs a place, and the neighbouring gaps become one: 2 + 5 = 7 events from
        // time 10. Their numbers are added, so a dropped gap is not counted as a single event and
        // the total agrees.
        QCOMPARE(shape(), QStringLiteral("gap7@10 8 9 10 11"));
        QCOMPARE(queue.droppedTotal, 7);
    }

    // One program per file: the second is told in one line and keeps out;
    // when the first dies the lock goes with it, and the next start records
    // the time after the first's last event as unknown.
    void oneProgramPerFileAndAnUnknownPeriodAfterAKill()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        WriterProcess first(path);
        QCOMPARE(first.ask(QStringLiteral("open")), QStringLiteral("open"));
        QCOMPARE(first.ask(QStringLiteral("select 4 0 2")), QStringLiteral("ok"));
        QCOMPARE(first.ask(QStringLiteral("commit")), QStringLiteral("committed"));
        const qint64 lastEvent = sqlColumn(path, QStringLiteral("SELECT max(t) FROM event")).value(0).toLongLong();

        QString error;
        QStringList names{path};
#ifndef _WIN32  // a link made on Windows is a shortcut file, not the journal under another name
        names.append(dir.filePath(QStringLiteral("link.sqlite")));
        QVERIFY(QFile::link(path, names.last()));
#endif
        // Open gives nothing at once here, unlike for a file that is refused for its contents: the
        // lock is looked at before the writer's thread comes in. The link must lead to the same
        // lock as the file's own name.
        for (const QString& name : std::as_const(names)) {
            QVERIFY(!Journal::open(name, &error));
            QVERIFY2(error.contains(QStringLiteral("in use by another program")), qPrintable(error));
            QVERIFY(!error.contains(QLatin1Char('\n')));
        }
        WriterProcess second(path);
        QVERIFY(second.ask(QStringLiteral("open")).startsWith(QStringLiteral("refused ")));

        // Killed, so no end row is written; that missing row is what the next start has to notice.
        first.process().kill();
        QVERIFY(first.process().waitForFinished());
        // Makes sure that time passes between the last event and the new start, so that lastEvent
        // + 10 falls in the unknown period.
        QTest::qWait(30);
        auto journal = openJournal(path);
        QVERIFY2(journal && journal->isWriting(), "the lock died with its holder");
        QVERIFY(journal->flushAndWait());
        // The first program's start row is skipped. The unknown row is written before the new
        // start row, so the period in doubt is closed by the start.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind FROM event ORDER BY id")).mid(1),
                 (QStringList{"select", "unknown", "start"}));
        const auto when = [](qint64 t) { return QDateTime::fromMSecsSinceEpoch(t, Qt::UTC); };
        QCOMPARE(journal->selectionAt(when(lastEvent - 1)).kind, SelectionAt::Kind::Known);
        // The selection was still standing when the program died, but nothing in the file tells
        // for how long.
        QCOMPARE(journal->selectionAt(when(lastEvent + 10)).kind, SelectionAt::Kind::Stale);
        // The new start begins with no input selected, and from there on the state is known again.
        QCOMPARE(journal->selectionAt(QDateTime::currentDateTimeUtc()),
                 (SelectionAt{SelectionAt::Kind::Known, {0, 0, 0, 0, 0}}));
    }

    // What a remote client was answered is in the file: each count is said
    // only after the journal's committed signal, and the writer is killed
    // right after a count at varying points.
    void killedRightAfterAnAnswerKeepsItsEvents()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        // Runs on over the rounds, since all three write to the same file and its rows add up.
        long totalCommitted = 0;
        for (int round = 0; round < 3; ++round) {
            WriterProcess writer(path, {QStringLiteral("loop")});
            long committed = 0;
            // Stops after 100, 137 and 174 answers, so the kill meets the writer at different
            // places in its work.
            while (committed < 100 + round * 37) {
                QVERIFY2(writer.process().waitForReadyRead(10000), writer.process().readAllStandardError().constData());
                // Reads on to the newest complete line; an older count would make the later
                // comparison weaker than it can be.
                while (writer.process().canReadLine())
                    committed = writer.process().readLine().trimmed().toLong();
            }
            writer.process().kill();  // SIGKILL
            QVERIFY(writer.process().waitForFinished());
            QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
            // Can be more than was answered: events may be committed whose count had not been read
            // when the kill came. Fewer would mean that an answer was given for an event that is
            // lost.
            const long rows =
                sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'select'")).value(0).toLong();
            totalCommitted += committed;
            QVERIFY2(rows >= totalCommitted,
                     qPrintable(QStringLiteral("%1 rows, %2 answered").arg(rows).arg(totalCommitted)));
            // The counts in the file cover exactly the events up to the tally:
            // never one whose event was not written with them.
            const QString stored = sqlColumn(path, QStringLiteral("SELECT ifnull(sum(closures), 0) FROM contact")).value(0);
            // Tally's upto is the id of the last event already included in the counts. Both are
            // compared before a journal opens the file, because opening brings the counts up to
            // date.
            const QString covered =
                sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'select' AND closure = 1 "
                                               "AND id <= (SELECT upto FROM tally)"))
                    .value(0);
            QCOMPARE(stored, covered);
            // The counts, written once a second, are made whole from the events.
            auto journal = openJournal(path);
            QVERIFY(journal);
            // Each selection in this loop closes a contact, so the sum equals the rows. The
            // journal is closed at the end of the round, which frees the file for the next writer.
            QCOMPARE(storedSum(*journal), rows);
        }
    }

    // Times are floored to the millisecond, and a clock set back does not
    // put a later event before an earlier one.
    void timesAreFlooredAndNeverGoBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        // The test moves this clock itself, so the expected times are exact and no waiting is
        // needed.
        TestClock clock;
        *clock.now = at("2031-03-04T12:00:00.000Z");
        JournalOptions options;
        options.clock = clock.function();
        auto journal = openJournal(path, options);
        QVERIFY(journal);
        journal->recordSelection(1, ilNone, ilLeft, SelectionOrigin::Window);
        *clock.now = at("2031-03-04T12:00:01.000Z");
        journal->recordSelection(2, ilNone, ilLeft, SelectionOrigin::Window);
        QVERIFY(journal->flushAndWait());
        // Qt alone reads .9999 as 12:00:01.000.
        const QDateTime justBefore = parseJournalTime(QStringLiteral("2031-03-04T12:00:00.9999Z"));
        // The second selection is at 12:00:01.000. Rounding up would answer with it, {3, 3, 0, 0,
        // 0}; cutting off after the millisecond gives the state before it.
        QCOMPARE(justBefore.toMSecsSinceEpoch(), at("2031-03-04T12:00:00.999Z"));
        QCOMPARE(journal->selectionAt(justBefore), (SelectionAt{SelectionAt::Kind::Known, {3, 0, 0, 0, 0}}));
        // A comma as decimal sign and an offset: 13:00:00.5 at one hour ahead is 12:00:00.5 in
        // UTC.
        QCOMPARE(parseJournalTime(QStringLiteral("2031-03-04T13:00:00,5+01:00")).toMSecsSinceEpoch(),
                 at("2031-03-04T12:00:00.500Z"));
        QVERIFY(!parseJournalTime(QStringLiteral("12:00 yesterday")).isValid());

        // The clock steps back 3 s: the later selections are stored at the
        // earlier one's time, one clock row records the step, and the span
        // the clock stepped over (lived twice) is not vouched for.
        *clock.now = at("2031-03-04T11:59:58.000Z");
        journal->recordSelection(3, ilNone, ilLeft, SelectionOrigin::Window);
        *clock.now = at("2031-03-04T11:59:59.000Z");
        journal->recordSelection(4, ilNone, ilLeft, SelectionOrigin::Window);
        QVERIFY(journal->flushAndWait());
        // The row stands at the time already reached, 12:00:01, and its word is the time the clock
        // went back to, 11:59:58. The second selection after the step adds no further row.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT t || ' ' || word FROM event WHERE kind = 'clock'")),
                 QStringList{QStringLiteral("%1 %2").arg(at("2031-03-04T12:00:01.000Z")).arg(at("2031-03-04T11:59:58.000Z"))});
        const QStringList times = sqlColumn(path, QStringLiteral("SELECT t FROM event ORDER BY id"));
        // Start, two selections, the clock row and two more selections.
        QCOMPARE(times.size(), 6);
        QCOMPARE(times[5], times[2]);
        QCOMPARE(times[4], times[2]);
        const auto when = [](const char* iso) { return QDateTime::fromMSecsSinceEpoch(at(iso), Qt::UTC); };
        // Includes times that were answered as known before the step: 12:00:00.500 can now mean
        // the first or the second passing of that moment.
        for (const char* inside : {"2031-03-04T11:59:58.000Z", "2031-03-04T12:00:00.500Z", "2031-03-04T12:00:00.999Z"})
            QCOMPARE(journal->selectionAt(when(inside)).kind, SelectionAt::Kind::Stale);
        // One millisecond before the span in doubt, and still before the first event at 12:00:00.
        QCOMPARE(journal->selectionAt(when("2031-03-04T11:59:57.999Z")).kind, SelectionAt::Kind::BeforeFirst);
        // A time the clock has not reached is the future.
        QCOMPARE(journal->selectionAt(when("2031-03-04T12:00:01.000Z")).kind, SelectionAt::Kind::Stale);
        *clock.now = at("2031-03-04T12:00:02.000Z");
        // Now the clock has passed 12:00:01, and the four selections stored up to that time count
        // together, those made after the step included.
        QCOMPARE(journal->selectionAt(when("2031-03-04T12:00:01.000Z")),
                 (SelectionAt{SelectionAt::Kind::Known, {3, 3, 3, 3, 0}}));
        QCOMPARE(journal->selectionAt(when("2031-03-04T12:00:02.000Z")),
                 (SelectionAt{SelectionAt::Kind::Known, {3, 3, 3, 3, 0}}));
        // The present moment itself is answered, one millisecond later is not.
        QCOMPARE(journal->selectionAt(when("2031-03-04T12:00:02.001Z")).kind, SelectionAt::Kind::Stale);
        QCOMPARE(journal->selectionAt(when("2099-01-01T00:00:00.000Z")).kind, SelectionAt::Kind::Stale);
        // Remote control reads a time without zone as UTC.
        QCOMPARE(parseJournalTime(QStringLiteral("2031-03-04T12:00:00.0629")).toMSecsSinceEpoch(),
                 at("2031-03-04T12:00:00.062Z"));
        // Also across a restart.
        journal.reset();
        // The first journal is destroyed before this, or its lock would keep the second out. The
        // same clock is passed on, so the new rows must follow the stored ones in time.
        auto again = openJournal(path, options);
        QVERIFY(again && again->flushAndWait());
        const QStringList after = sqlColumn(path, QStringLiteral("SELECT t FROM event ORDER BY id"));
        for (int i = 1; i < after.size(); ++i)
            QVERIFY2(after[i].toLongLong() >= after[i - 1].toLongLong(), qPrintable(after.join(QLatin1Char(' '))));
    }

    // SIGTERM ends the program in window mode at once, without a question,
    // and the journal writes its end row.
    void sigtermInWindowModeWritesTheEndRow()
    {
#ifdef _WIN32
        QSKIP("SIGTERM is POSIX's; Windows asks a program to end by closing its windows");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        QProcess program;
        // Keeps files the program may write to its working directory inside the temporary folder.
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORNALIS_PROGRAM), {QStringLiteral("--journal"), path});
        // Waits for the start row, so that the signal meets a program whose journal is already
        // open; sent earlier, it would test the start and not the end.
        QTRY_VERIFY_WITH_TIMEOUT(sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'start'")) ==
                                     QStringList{"1"},
                                 30000);
        program.terminate();  // SIGTERM
        QVERIFY(program.waitForFinished(10000));
        // A process that dies of the signal itself counts as crashed in Qt. A normal exit with
        // code 0 shows that the program ended in an orderly way.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind FROM event ORDER BY id DESC LIMIT 1")),
                 QStringList{"end"});
    }

    // Retention: by age and by size the oldest events go; the contacts'
    // totals stay, the history answers as before from the cut on, and the
    // file shrinks.
    void retentionCutsTheOldestAndKeepsTheTotals_data()
    {
        // In each data row one limit is set and the other is 0, which switches it off, so that the
        // two are tested separately.
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<int>("maxKb");
        QTest::newRow("by age") << 3 << 0;
        QTest::newRow("by size") << 0 << 400;
    }

    void retentionCutsTheOldestAndKeepsTheTotals()
    {
        QFETCH(int, keepDays);
        QFETCH(int, maxKb);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        TestClock clock;
        const qint64 day = 24 * 3600 * 1000;
        // Writes ten days of events without limits and notes totals and answers, then opens the
        // same file with a limit and compares.
        const qint64 day0 = at("2031-01-01T00:00:00Z");
        JournalOptions keepAll;
        keepAll.keepDays = 0;
        keepAll.maxBytes = 0;
        keepAll.clock = clock.function();
        // Five relays of four inputs, as one flat list: index 7 is relay 2, input 4.
        std::array<qint64, 20> totals{};
        std::vector<std::pair<qint64, SelectionAt>> answers;
        {
            auto journal = openJournal(path, keepAll);
            QVERIFY(journal);
            // 1500 selections a second apart at the beginning of each day, so nearly all of the
            // day is empty and the days are clearly separated.
            for (int d = 0; d < 10; ++d) {
                for (int n = 0; n < 1500; ++n) {
                    *clock.now = day0 + d * day + n * 1000;
                    // On days 0, 4 and 8 the new input equals the old one, (n + 0) % 4 or (n + 4)
                    // % 4, so these are repetitions and close nothing; the last argument says so.
                    // On the other days each call is a move: on day 1, n = 0 goes from input 1 to
                    // input 2.
                    journal->recordSelection(n % 5 + 1, static_cast<TLine>(n % 4 + 1),
                                             static_cast<TLine>((n + d) % 4 + 1), SelectionOrigin::Window, 0, {},
                                             d % 4 != 0);
                }
                // Written out day by day, so that the waiting events stay few and none is dropped.
                QVERIFY(journal->flushAndWait());
            }
            const QStringList counts =
                sqlColumn(path, QStringLiteral("SELECT closures FROM contact ORDER BY relay, input"));
            for (int r = 0; r < 20; ++r)
                totals[std::size_t(r)] = counts.value(r).toLongLong();
            // Asked 777.777 s into each day, between two selections, so the answer doesn't hang on
            // which of two equal times comes first.
            for (int d = 0; d < 10; ++d)
                answers.push_back({day0 + d * day + 777777, journal->selectionAt(QDateTime::fromMSecsSinceEpoch(
                                                                 day0 + d * day + 777777, Qt::UTC))});
        }
        const qint64 sizeBefore = QFileInfo(path).size();
        const qint64 countBefore = sqlColumn(path, QStringLiteral("SELECT count(*) FROM event")).value(0).toLongLong();

        // A copy, which shares the same clock through its pointer.
        JournalOptions retention = keepAll;
        retention.keepDays = keepDays;
        retention.maxBytes = qint64(maxKb) * 1024;
        *clock.now = day0 + 10 * day;
        qint64 cut = 0;
        {
            auto journal = openJournal(path, retention);
            QVERIFY(journal);
            // The cutting is done in the background after opening, so the test asks again until
            // more than half of the events are gone.
            QTRY_VERIFY_WITH_TIMEOUT(journal->summary() && journal->summary()->eventCount < countBefore / 2, 30000);
            QTest::qWait(300);  // the last batches
            const JournalSummary summary = *journal->summary();
            // The first event that is left, and so the earliest time the history can still answer
            // for.
            cut = summary.firstEvent.toMSecsSinceEpoch();
            // The clock stands at day 10, so three days reach back to the start of day 7. The
            // first row left is the cut row, whose time falls in day 6, just before that limit.
            if (keepDays > 0)
                QVERIFY(cut >= day0 + 6 * day && cut < day0 + 7 * day);
            // The totals are the same as before although the events that made them are mostly
            // gone: the counts must not be worked out anew from the remaining rows.
            for (int r = 0; r < 20; ++r)
                QCOMPARE(qint64(journal->storedClosures()[std::size_t(r / 4)][std::size_t(r % 4)]),
                         totals[std::size_t(r)]);
            for (const auto& [t, answer] : answers) {
                const SelectionAt now = journal->selectionAt(QDateTime::fromMSecsSinceEpoch(t, Qt::UTC));
                // From the cut on the answers are those of the full journal. Before it the journal
                // says that its history begins later, and gives no selection.
                if (t >= cut)
                    QCOMPARE(now, answer);
                else
                    QCOMPARE(now.kind, SelectionAt::Kind::BeforeFirst);
            }
            QCOMPARE(summary.eventCount,
                     sqlColumn(path, QStringLiteral("SELECT count(*) FROM event")).value(0).toLongLong());
        }
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE t < %1").arg(cut)),
                 QStringList{"0"});
        // The row with the lowest id marks where the history was cut, so the file itself shows
        // that older events once existed.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind FROM event ORDER BY id LIMIT 1")), QStringList{"cut"});
        // Deleting rows alone leaves empty pages in the file; it gets smaller only when those
        // pages are given back as well.
        QVERIFY2(QFileInfo(path).size() < sizeBefore / 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(sizeBefore).arg(QFileInfo(path).size())));
        // The limit of 400 KB with 100 KB to spare, 512000 bytes.
        if (maxKb > 0)
            QVERIFY(QFileInfo(path).size() < maxKb * 1024 + 100 * 1024);
    }

    void selectionAtATimeAndTheSummary()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        auto journal = openJournal(path);
        QVERIFY(journal);
        const QDateTime beforeAll = QDateTime::currentDateTimeUtc().addSecs(-60);
        journal->recordSelection(1, ilNone, ilBottom, SelectionOrigin::Window);
        journal->recordSelection(5, ilNone, ilTop, SelectionOrigin::Window);
        QVERIFY(journal->flushAndWait());
        // A pause on both sides of the moment, so that it is later than the two selections and
        // earlier than the release, with no shared millisecond.
        QTest::qWait(3);
        const QDateTime between = QDateTime::currentDateTimeUtc();
        QTest::qWait(3);
        // Not flushed, on purpose: the third question below is about an event that may still be in
        // the queue.
        journal->recordSelection(1, ilBottom, ilNone, SelectionOrigin::Window);
        QCOMPARE(journal->selectionAt(beforeAll).kind, SelectionAt::Kind::BeforeFirst);
        QCOMPARE(journal->selectionAt(between), (SelectionAt{SelectionAt::Kind::Known, {2, 0, 0, 0, 4}}));
        // Not yet written: answered from what waits.
        QCOMPARE(journal->selectionAt(QDateTime::currentDateTimeUtc()),
                 (SelectionAt{SelectionAt::Kind::Known, {0, 0, 0, 0, 4}}));
        QVERIFY(journal->flushAndWait());
        const std::optional<JournalSummary> summary = journal->summary();
        QVERIFY(summary);
        // The start row, two selections and the release.
        QCOMPARE(summary->eventCount, 4);
        QVERIFY(summary->firstEvent > beforeAll && summary->firstEvent <= between);
        QCOMPARE(summary->sizeBytes, QFileInfo(path).size());
    }

    // Faults met in the field, each reproduced as it was met.
    void faultsOfTheFieldAreMended_data()
    {
        // Passed as a number, because the enumeration is private and not known to Qt's meta-object
        // system, which the data columns need.
        QTest::addColumn<int>("fault");
        QTest::newRow("start-up: the file locked by another connection") << int(Fault::LockedAtStart);
        QTest::newRow("start-up: no room (a file size limit) in the program") << int(Fault::FileLimitAtStart);
        QTest::newRow("counts: killed while catching up after a full disk") << int(Fault::KilledWhileCatchingUp);
        QTest::newRow("remote: opening is not stopping, the future not known") << int(Fault::RemoteHistory);
    }

    void faultsOfTheFieldAreMended()
    {
        QFETCH(int, fault);
        // A failed check inside a helper returns from that helper alone. Nothing follows the
        // switch, so nothing runs on as if it had passed.
        switch (Fault(fault)) {
        case Fault::LockedAtStart: lockedAtStart(); break;
        case Fault::FileLimitAtStart: fileLimitAtStart(); break;
        case Fault::KilledWhileCatchingUp: killedWhileCatchingUp(); break;
        case Fault::RemoteHistory: remoteHistory(); break;
        }
    }

    // --since is floored to the millisecond as history is, and a time
    // without zone is local time on the command line.
    void exportSinceIsFlooredAndLocal_data()
    {
        // The journal has its start row at .061 and the selection and end row at .062, all in the
        // second after 12:00 UTC. The expected kinds follow from where the given time falls among
        // these.
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("zone");  // TZ of the program
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("a fourth digit, UTC") << "2031-03-04T12:00:00.0629Z" << "UTC0" << QStringList{"select", "end"};
        QTest::newRow("a millisecond later") << "2031-03-04T12:00:00.063Z" << "UTC0" << QStringList{};
        // In a POSIX time zone the sign counts the other way: EET-2 is two hours ahead of UTC, so
        // 14:00 there is 12:00 UTC.
        QTest::newRow("no zone: local time (UTC+2)") << "2031-03-04T14:00:00.0629" << "EET-2"
                                                     << QStringList{"select", "end"};
        // Read as local time this is 10:00 UTC, before the first row, so all three come out. Read
        // as UTC the start row would be missing.
        QTest::newRow("no zone: not UTC") << "2031-03-04T12:00:00.0629" << "EET-2"
                                          << QStringList{"start", "select", "end"};
    }

    void exportSinceIsFlooredAndLocal()
    {
        QFETCH(QString, since);
        QFETCH(QString, zone);
        QFETCH(QStringList, kinds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        {
            TestClock clock;
            *clock.now = at("2031-03-04T12:00:00.061Z");
            JournalOptions options;
            options.keepDays = 0;
            options.clock = clock.function();
            auto journal = openJournal(path, options);
            // Flushed before the clock moves on, which settles the start row at .061.
            QVERIFY(journal && journal->flushAndWait());
            *clock.now = at("2031-03-04T12:00:00.062Z");
            journal->recordSelection(1, ilNone, ilLeft, SelectionOrigin::Window);
        }
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        QProcess program;
        // Set for the child alone; the test's own time zone stays as it is.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), zone);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VORNALIS_PROGRAM), {QStringLiteral("--journal"), path,
                                                         QStringLiteral("--journal-export"), csv,
                                                         QStringLiteral("--since"), since});
        QVERIFY(program.waitForFinished(30000));
        // A period without events is still a success, with a file that has just the header.
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QStringList written;
        const QStringList lines = QString::fromUtf8(contents(csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header is skipped and the second field, the kind, is taken from each line.
        for (const QString& line : lines.mid(1))
            written << line.section(QLatin1Char(','), 1, 1);
        QCOMPARE(written, kinds);
    }

    // A journal on a read-only mount is exported with a read-only open;
    // immutable only while no write-ahead log holds commits.
    void exportFromAReadOnlyMount_data()
    {
        QTest::addColumn<bool>("withLog");
        QTest::addColumn<bool>("withShm");
        QTest::addColumn<int>("outcome");
        QTest::newRow("the log folded in") << false << false << int(ExportOutcome::Written);
        QTest::newRow("a write-ahead log holding the last commit") << true << true << int(ExportOutcome::Written);
        // Read as immutable, the last commit would be missing without a word.
        QTest::newRow("a write-ahead log, its shared memory missing") << true << false << int(ExportOutcome::Failed);
    }

    void exportFromAReadOnlyMount()
    {
#ifdef _WIN32
        QSKIP("read-only mounts are made with mount(8), which is POSIX's");
#else
        QFETCH(bool, withLog);
        QFETCH(bool, withShm);
        QFETCH(int, outcome);
        if (::geteuid() != 0)
            QSKIP("mounting a read-only file system needs root");
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ro")));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16m", "tmpfs", mountPoint}) != 0)
            QSKIP("no tmpfs can be mounted here");
        // Runs however the test ends, also after a failed check. It is declared after the folder
        // and so runs before the folder is removed, which would not work with a file system still
        // mounted in it.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });
        const QString path = mountPoint + QStringLiteral("/j.sqlite");
        {
            // Without a log the journal is made on the mount itself, and closing it folds its log
            // into the file. With a log it is made elsewhere and its files are copied while it is
            // open, because closing would remove the very log that the case needs.
            auto journal = openJournal(withLog ? dir.filePath(QStringLiteral("j.sqlite")) : path);
            QVERIFY(journal);
            journal->recordSelection(2, ilNone, ilTop, SelectionOrigin::Remote);
            QVERIFY(journal->flushAndWait());
            if (withLog) {
                // A copy taken while the program runs: the last commit lies
                // in the write-ahead log only.
                QVERIFY(QFile::copy(journal->path(), path));
                QVERIFY(QFile::copy(journal->path() + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
                // If the log were empty the commit would already be in the main file, and the case
                // would show nothing.
                QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
                if (withShm)
                    QVERIFY(QFile::copy(journal->path() + QStringLiteral("-shm"), path + QStringLiteral("-shm")));
            }
        }
        // After the block, since a file system with files open for writing can't be made
        // read-only.
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", mountPoint}), 0);
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        QString error;
        QCOMPARE(int(exportJournalCsv(path, csv, std::nullopt, &error)), outcome);
        if (outcome == int(ExportOutcome::Written)) {
            const QStringList lines = QString::fromUtf8(contents(csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Three lines are enough: the header, the start row and the selection. The copied
            // files were taken before the journal closed, so they have no end row.
            QVERIFY2(lines.size() >= 3 && lines[2].contains(QStringLiteral(",select,2,4,remote,")),
                     qPrintable(lines.join(QLatin1Char('|'))));
        } else {
            // A failed export leaves no file behind that could be taken for a complete one.
            QVERIFY(!error.isEmpty());
            QVERIFY(!QFile::exists(csv));
        }
#endif
    }

private:
    enum class Fault { LockedAtStart, FileLimitAtStart, KilledWhileCatchingUp, RemoteHistory };

    // Another connection holds a rollback-mode file's lock at the start: the
    // journal is stopped, not refused, keeps what happens and writes it once
    // the lock is gone.
    void lockedAtStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        // The journal is destroyed at the end of this statement, so the file holds a start and an
        // end row and is free again.
        QVERIFY(openJournal(path));
        // In write-ahead mode other connections could still read during the lock. Back in rollback
        // mode the exclusive lock shuts out readers too, so the journal can't even look at the
        // file.
        QCOMPARE(sqlColumn(path, QStringLiteral("PRAGMA journal_mode = DELETE")), QStringList{"delete"});
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery hold(other);
            QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QString error;
            auto journal = Journal::open(path, &error);
            QVERIFY2(journal, qPrintable(error));
            // True although nothing can be written: opening has come to a result, and that result
            // is not a refusal.
            QVERIFY(journal->waitUntilOpen());
            QVERIFY(!journal->isRefused());
            QVERIFY(!journal->isWriting());
            QVERIFY2(journal->stoppedReason().contains(QStringLiteral("locked")), qPrintable(journal->stoppedReason()));
            journal->recordSelection(3, ilNone, ilTop, SelectionOrigin::Remote, 0, {}, true);
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            other.close();
            // The journal tries again by itself; no call from outside asks it to.
            QTRY_VERIFY_WITH_TIMEOUT(journal->isWriting(), 60000);
            QVERIFY(journal->flushAndWait());
            QCOMPARE(closuresInFile(path), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // The first pair is from the opening at the top. The second start comes before the
        // selection, although neither could be written until the lock was gone.
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind FROM event ORDER BY id")),
                 (QStringList{"start", "end", "start", "select", "end"}));
    }

    // The program started under a file size limit it cannot write past: it
    // lives on (SIGXFSZ ignored), says the journal stopped, and writes once
    // the limit is lifted.
    void fileLimitAtStart()
    {
#ifdef _WIN32
        QSKIP("file size limits are POSIX's");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        // Runs in the child between fork and exec, so the limit holds for the program and not for
        // the test. Only the soft limit is lowered; the hard one stays, which is what allows it to
        // be raised again later.
        program.setChildProcessModifier([] {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        program.start(QStringLiteral(VORNALIS_PROGRAM), {QStringLiteral("--journal"), path});
        QVERIFY(program.waitForStarted());
        QByteArray said;
        // The output is collected over the attempts, as the words may arrive in pieces. The wait
        // also ends when the program does, so that a crash is reported at once and not after a
        // minute.
        QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardError()).contains("Journal stopped: ") ||
                                     program.state() != QProcess::Running,
                                 60000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY2(!said.contains("not used"), said.constData());
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // The limit read just before is the test's own, which was not lowered. prlimit gives it to
        // the running program from outside.
        QCOMPARE(::prlimit(pid_t(program.processId()), RLIMIT_FSIZE, &limit, nullptr), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'start'")) == QStringList{"1"},
            60000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(sqlColumn(path, QStringLiteral("SELECT kind FROM event ORDER BY id DESC LIMIT 1")),
                 QStringList{"end"});
#endif
    }

    // More events than the queue holds wait for room; a kill while they are
    // written leaves counts that agree with what the file holds, the gap's
    // closures included.
    void killedWhileCatchingUp()
    {
#ifdef _WIN32
        QSKIP("a full disk is played by a file size limit, which Windows has not");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        {
            WriterProcess writer(path);
            QCOMPARE(writer.ask(QStringLiteral("open")), QStringLiteral("open"));
            // Waits until the start row is written, so that the file is a complete journal before
            // the limit sets in.
            QCOMPARE(writer.ask(QStringLiteral("commit")), QStringLiteral("committed"));  // the start row
            QCOMPARE(writer.ask(QStringLiteral("limit 0")), QStringLiteral("ok"));
            // Takes longer than a usual command, hence its own time limit.
            QCOMPARE(writer.ask(QStringLiteral("selects 150000"), 120000), QStringLiteral("ok"));
            QCOMPARE(writer.ask(QStringLiteral("unlimit")), QStringLiteral("ok"));
            // The gap stands for the oldest events, so it is among the first to be written. Once
            // it can be seen, much of the queue is still waiting, and the kill comes in the middle
            // of the work.
            QTRY_VERIFY_WITH_TIMEOUT(
                sqlColumn(path, QStringLiteral("SELECT count(*) FROM event WHERE kind = 'gap'")) == QStringList{"1"},
                60000);
            writer.process().kill();
            QVERIFY(writer.process().waitForFinished());
        }
        // Every closure the file holds: a closing select each, and those the
        // gap stands for (every dropped event closed a contact).
        const qint64 held =
            sqlColumn(path, QStringLiteral("SELECT (SELECT count(*) FROM event WHERE kind = 'select' AND closure = 1) + "
                                           "(SELECT sum(CAST(word AS INTEGER)) FROM event WHERE kind = 'gap')"))
                .value(0)
                .toLongLong();
        // Makes sure that the case really occurred, with a large number of closures held by the
        // file. In a gap row the word is a number stored as text, hence the CAST in the query.
        QVERIFY(held > 50000);
        auto journal = openJournal(path);
        QVERIFY(journal);
        // Opening completes the counts from the events. The gap's closures must go in exactly
        // once, whether or not the counts had taken them in before the kill.
        QCOMPARE(storedSum(*journal), held);
#endif
    }

    // Through remote control's access: a journal being opened is not
    // stopped, a time in the future is not known, and a time without zone
    // is UTC.
    void remoteHistory()
    {
        testsupport::MainWindowFixture f;
        vornalis::remote::BankAccess access(f.windows->station().bank, f.windows->station().files, f.workDir.path(),
                                            "SIM", "test");
        QString error;
        auto journal = Journal::open(f.path(QStringLiteral("j.sqlite")), &error);
        QVERIFY2(journal, qPrintable(error));
        // Handed over without waiting for the opening, so that the next two checks can meet a
        // journal still being opened. They hold just as well if it is already done.
        access.setJournal(journal.get());
        QVERIFY(!access.journalStopped());
        QVERIFY(!access.journalNotWrittenSince());
        QVERIFY(journal->waitUntilOpen());
        QVERIFY(!access.journalOpening());
        journal->recordSelection(2, ilNone, ilRight, SelectionOrigin::Remote);
        QVERIFY(journal->flushAndWait());
        // The present UTC time, written without a zone. On a machine in another zone, reading it
        // as local time would ask about a different hour.
        const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        const vornalis::remote::HistoryResult known = access.selectionAt(now.toStdString());
        QCOMPARE(int(known.kind), int(vornalis::remote::HistoryResult::Kind::Ok));
        // Index 1 is relay 2, and ilRight is input 1.
        QCOMPARE(known.inputs[1], 1);
        QCOMPARE(int(access.selectionAt("2099-01-01T00:00:00Z").kind), int(vornalis::remote::HistoryResult::Kind::Stale));
    }
};

VORNALIS_TEST(JournalTest);
#include "tst_journal.moc"
