// What the simulator tells about itself: the trace file, the call counters
// (also under concurrent callers) and the settings read from the environment.
#include "HalvexSim.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
// StderrCapture works on file descriptors, and these aliases let it use the same four names with
// the Windows C runtime and with POSIX.
#define HALVEX_TEST_DUP _dup
#define HALVEX_TEST_DUP2 _dup2
#define HALVEX_TEST_CLOSE _close
#define HALVEX_TEST_FILENO _fileno
#else
#include <unistd.h>
#define HALVEX_TEST_DUP dup
#define HALVEX_TEST_DUP2 dup2
#define HALVEX_TEST_CLOSE close
#define HALVEX_TEST_FILENO fileno
#endif

namespace {

using DriverCall = std::function<std::uint32_t()>;

// A variable that a test sets has to be listed here, because unsetVariables() clears just these
// names. One left out would keep its value for the next data row.
const char* const kVariables[] = {"HALVEX_SIM_TRACE", "HALVEX_SIM_SETTLE_MS", "HALVEX_SIM_STUCK",
                                  "HALVEX_SIM_ABSENT"};

void unsetVariables()
{
    for (const char* name : kVariables)
        qunsetenv(name);
}

// Callers take constData() of the returned temporary within the same expression. The pointer dies
// at the end of that expression, so it must not be kept in a variable.
QByteArray pathBytes(const QString& path)
{
    return QFile::encodeName(path);
}

// Text mode on Windows writes \r\n; the lines are what matters.
QString fileText(const QString& path)
{
    return QString::fromLocal8Bit(testsupport::readFileBytes(path)).remove(QLatin1Char('\r'));
}

// Mask 0x07 has bits 0 to 2 set, so ports 0 to 2 become outputs. With eight bits to a port, bits 0
// to 23 can then be written and bits 24 to 47 are inputs, which the expected statuses below depend
// on. The driver's status is returned unchecked, so each caller compares it.
std::uint32_t setUpLikeTheProgram()
{
    const std::uint8_t outputMask = 0x07;
    const std::uint8_t zeros[6] = {};
    return SetupPorts(SoleDevice, 0, &outputMask, zeros);
}

// Sends stderr to a file for the lifetime of the object.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : m_path(path)
    {
        // Text still in the stdio buffer belongs to the old destination and would land in the
        // capture file if it were flushed after the switch.
        std::fflush(stderr);
        // The duplicate keeps the original stderr reachable once its descriptor number has been
        // pointed elsewhere.
        m_saved = HALVEX_TEST_DUP(HALVEX_TEST_FILENO(stderr));
        if (std::FILE* file = std::fopen(pathBytes(path).constData(), "w")) {
            // After dup2 the stderr descriptor refers to the file by itself, so closing the FILE
            // below does not end the capture.
            HALVEX_TEST_DUP2(HALVEX_TEST_FILENO(file), HALVEX_TEST_FILENO(stderr));
            std::fclose(file);
        }
    }
    // Covers a scope left without finish(). After finish() this does nothing, because m_saved is
    // already -1.
    ~StderrCapture() { restore(); }
    // Copies would share one saved descriptor, and the second to be destroyed would restore from
    // and close a number that is no longer its own.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture before reading, since restore() flushes what stderr still buffers into the
    // file. Later output goes to the original stderr again.
    QString finish()
    {
        restore();
        return fileText(m_path);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Has to run while the descriptor still refers to the file. After the dup2 below, buffered
        // text would go to the original stderr and be missing from the captured result.
        std::fflush(stderr);
        HALVEX_TEST_DUP2(m_saved, HALVEX_TEST_FILENO(stderr));
        HALVEX_TEST_CLOSE(m_saved);
        // Marks the work as done, so a second call returns at the top instead of closing the
        // descriptor twice.
        m_saved = -1;
    }

    QString m_path;
    // Negative means there is nothing to restore.
    int m_saved = -1;
};

}  // namespace

// Lets a DriverCall be stored in a test table column and fetched again. The macro specialises a Qt
// template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DriverCall)

// ------------------------------------------------------ trace and counters

class HalvexTraceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each data row, so counters start at
    // zero and no trace file is carried over from the row before.
    void init()
    {
        HalvexSim_Reset();
        HalvexSim_UseManualClock(1);
    }

    void cleanup() { HalvexSim_Reset(); }

    // Each row holds one driver call and the exact line it must leave in the trace. The calls run
    // later, in eachCallWritesOneLine(), after ports 0 to 2 have been made outputs and bit 3 has
    // been switched on. The expected status is not a separate column, because it is read out of
    // the line.
    void eachCallWritesOneLine_data()
    {
        QTest::addColumn<bool>("absent");
        QTest::addColumn<DriverCall>("call");
        QTest::addColumn<QString>("line");

        QTest::newRow("SetupPorts, the program's call")
            << false << DriverCall(setUpLikeTheProgram)
            << "SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=[00 00 00 00 00 00] status=0 (ok)";
        QTest::newRow("SetupPorts, device 0 floating") << false << DriverCall([] {
            const std::uint8_t mask = 0x3F;
            // Six different bytes, so a swapped or repeated byte in the trace would show.
            const std::uint8_t data[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
            return SetupPorts(0, 1, &mask, data);
        }) << "SetupPorts device=0x00000000 tristate=0x01 outputMask=0x3F data=[01 23 45 67 89 AB] status=0 (ok)";
        QTest::newRow("SetupPorts, null data") << false << DriverCall([] {
            const std::uint8_t mask = 0x07;
            return SetupPorts(SoleDevice, 0, &mask, nullptr);
        }) << "SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=null status=3 (null pointer)";
        QTest::newRow("SetupPortsSelective, the program's call")
            << false << DriverCall([] {
                   const std::uint8_t output = 0x07, outputMask = 0x07, tristate = 0, tristateMask = 0xFF;
                   // The same array serves as data and data mask. Value 0x02 in byte 1 is bit 1 *
                   // 8 + 1 = 9, which lies on an output port, so the call succeeds.
                   const std::uint8_t data[6] = {0, 0x02, 0, 0, 0, 0};
                   return SetupPortsSelective(SoleDevice, &output, &outputMask, data, data, &tristate,
                                              &tristateMask);
               })
            << "SetupPortsSelective device=0xFFFFFFFD output=0x07 outputMask=0x07 data=[00 02 00 00 00 00] "
               "dataMask=[00 02 00 00 00 00] tristate=0x00 tristateMask=0xFF status=0 (ok)";
        QTest::newRow("SetupPortsSelective, input port data")
            << false << DriverCall([] {
                   const std::uint8_t output = 0, outputMask = 0, tristate = 0x10, tristateMask = 0x30;
                   const std::uint8_t data[6] = {0, 0, 0, 0xFF, 0, 0};
                   // 0x80 in byte 3 is bit 3 * 8 + 7 = 31. Port 3 was not made an output, hence
                   // status 4. The refused call is still traced with all its arguments.
                   const std::uint8_t dataMask[6] = {0, 0, 0, 0x80, 0, 0};
                   return SetupPortsSelective(SoleDevice, &output, &outputMask, data, dataMask, &tristate,
                                              &tristateMask);
               })
            << "SetupPortsSelective device=0xFFFFFFFD output=0x00 outputMask=0x00 data=[00 00 00 FF 00 00] "
               "dataMask=[00 00 00 80 00 00] tristate=0x10 tristateMask=0x30 status=4 (bit not an output)";
        // The value is 1 because the test writes bit 3 before it starts the trace. Without that
        // write this row would not tell a real read from a zero.
        QTest::newRow("ReadInputBit, an output bit") << false << DriverCall([] {
            std::uint8_t value = 0;
            return ReadInputBit(SoleDevice, 3, &value);
        }) << "ReadInputBit device=0xFFFFFFFD bit=3 value=1 status=0 (ok)";
        // Bit 48 is the first one past the valid range 0 to 47. The trace shows "-" for a value
        // that was not read, while the next row shows "null" for a missing pointer.
        QTest::newRow("ReadInputBit, bit 48") << false << DriverCall([] {
            std::uint8_t value = 0;
            return ReadInputBit(SoleDevice, 48, &value);
        }) << "ReadInputBit device=0xFFFFFFFD bit=48 value=- status=2 (bit out of range)";
        QTest::newRow("ReadInputBit, null value")
            << false << DriverCall([] { return ReadInputBit(SoleDevice, 24, nullptr); })
            << "ReadInputBit device=0xFFFFFFFD bit=24 value=null status=3 (null pointer)";
        // The trace shows the level byte as it was passed, 0x80, and not reduced to 1.
        QTest::newRow("WriteOutputBit") << false << DriverCall([] { return WriteOutputBit(SoleDevice, 17, 0x80); })
                                        << "WriteOutputBit device=0xFFFFFFFD bit=17 level=0x80 status=0 (ok)";
        // Bit 30 is on port 30 / 8 = 3, an input. The number is in range, so the status is 4 and
        // not 2.
        QTest::newRow("WriteOutputBit, input bit")
            << false << DriverCall([] { return WriteOutputBit(SoleDevice, 30, 1); })
            << "WriteOutputBit device=0xFFFFFFFD bit=30 level=0x01 status=4 (bit not an output)";
        QTest::newRow("WriteOutputBit, device 5") << false << DriverCall([] { return WriteOutputBit(5, 2, 0); })
                                                  << "WriteOutputBit device=0x00000005 bit=2 level=0x00 status=1 "
                                                     "(no such device)";
        // The one row with the card absent. The flag takes effect after the preparing calls, which
        // need a card that answers.
        QTest::newRow("WriteOutputBit, card absent")
            << true << DriverCall([] { return WriteOutputBit(SoleDevice, 2, 1); })
            << "WriteOutputBit device=0xFFFFFFFD bit=2 level=0x01 status=5 (device not responding)";
    }

    void eachCallWritesOneLine()
    {
        QFETCH(bool, absent);
        QFETCH(DriverCall, call);
        QFETCH(QString, line);
        // This call and the next run before the trace file is set, so they prepare the state
        // without adding lines to the file.
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QCOMPARE(WriteOutputBit(SoleDevice, 3, 1), HALVEX_STATUS_OK);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("trace.log"));
        // The line already in the file must survive, which shows that the trace appends and does
        // not truncate.
        QVERIFY(testsupport::writeFileBytes(path, "earlier line\n"));
        QCOMPARE(HalvexSim_SetTraceFile(pathBytes(path).constData()), 1);
        HalvexSim_SetAbsent(absent ? 1 : 0);

        const std::uint32_t status = call();
        HalvexSim_BitLevel(3);  // control functions leave no line
        HalvexSim_TotalCalls();

        // Takes the number after "status=" from the expected line. From "... status=4 (bit not an
        // output)" the first section gives "4 (bit not an output)", the second gives "4", and that
        // is compared with the returned status.
        QCOMPARE(status, line.section(QStringLiteral("status="), 1).section(QLatin1Char(' '), 0, 0).toUInt());
        // Read while the simulator still holds the file open: each line is flushed.
        QCOMPARE(fileText(path), QStringLiteral("earlier line\n") + line + QLatin1Char('\n'));
    }

    // Follows the trace by counting lines in one file. The count grows when a call is made with
    // the trace on and stands still when tracing is off, so each step makes one driver call and
    // counts again.
    void traceStopsAndMoves()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(QStringLiteral("first.log"));
        const QString missing = dir.filePath(QStringLiteral("no-such-folder/trace.log"));
        QCOMPARE(HalvexSim_SetTraceFile(pathBytes(first).constData()), 1);
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QCOMPARE(fileText(first).count(QLatin1Char('\n')), 1);

        // A null path switches the trace off and counts as success, so the next call leaves the
        // count at 1.
        QCOMPARE(HalvexSim_SetTraceFile(nullptr), 1);
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QCOMPARE(fileText(first).count(QLatin1Char('\n')), 1);

        // A file in a folder that does not exist gives 0. The folder is not created, and driver
        // calls go on working without a trace.
        QCOMPARE(HalvexSim_SetTraceFile(pathBytes(missing).constData()), 0);
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QVERIFY(!QFile::exists(missing));

        // Going back to the first file appends to it: one line from before plus one for the write
        // makes 2.
        QCOMPARE(HalvexSim_SetTraceFile(pathBytes(first).constData()), 1);
        QCOMPARE(WriteOutputBit(SoleDevice, 0, 1), HALVEX_STATUS_OK);
        QCOMPARE(fileText(first).count(QLatin1Char('\n')), 2);

        // A reset also ends the trace, so the call after it leaves the count at 2.
        HalvexSim_Reset();
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QCOMPARE(fileText(first).count(QLatin1Char('\n')), 2);
    }

    // Calls are counted whether they succeed or fail, so the sequence mixes both. The tally is 2
    // SetupPorts, 1 SetupPortsSelective, 2 WriteOutputBit and 4 ReadInputBit, 9 in total. Adding a
    // driver call here means changing its own count and the total.
    void callCounters()
    {
        std::uint8_t value = 0;
        const std::uint8_t mask = 0x07;
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QCOMPARE(SetupPorts(SoleDevice, 0, &mask, nullptr), HALVEX_STATUS_NULL_POINTER);
        QCOMPARE(SetupPortsSelective(SoleDevice, &mask, &mask, nullptr, nullptr, &mask, &mask),
                 HALVEX_STATUS_NULL_POINTER);
        QCOMPARE(WriteOutputBit(SoleDevice, 1, 1), HALVEX_STATUS_OK);
        // Bit 47 is the last valid one but lies on an input port, so the refusal is about
        // direction. Bit 99 below is refused for its range.
        QCOMPARE(WriteOutputBit(SoleDevice, 47, 1), HALVEX_STATUS_BIT_NOT_OUTPUT);
        QCOMPARE(ReadInputBit(SoleDevice, 1, &value), HALVEX_STATUS_OK);
        QCOMPARE(ReadInputBit(SoleDevice, 25, &value), HALVEX_STATUS_OK);
        QCOMPARE(ReadInputBit(SoleDevice, 99, &value), HALVEX_STATUS_BIT_OUT_OF_RANGE);
        HalvexSim_SetAbsent(1);
        QCOMPARE(ReadInputBit(SoleDevice, 1, &value), HALVEX_STATUS_NOT_RESPONDING);
        // These three are control functions and must not change the total.
        HalvexSim_BitLevel(1);
        HalvexSim_PortIsOutput(0);
        HalvexSim_SettleMs();

        QCOMPARE(HalvexSim_CallCount("SetupPorts"), std::uint64_t{2});
        QCOMPARE(HalvexSim_CallCount("SetupPortsSelective"), std::uint64_t{1});
        QCOMPARE(HalvexSim_CallCount("WriteOutputBit"), std::uint64_t{2});
        QCOMPARE(HalvexSim_CallCount("ReadInputBit"), std::uint64_t{4});
        // A name that is not a driver function gives 0, and so does a null name.
        QCOMPARE(HalvexSim_CallCount("HalvexSim_BitLevel"), std::uint64_t{0});
        QCOMPARE(HalvexSim_CallCount(nullptr), std::uint64_t{0});
        QCOMPARE(HalvexSim_TotalCalls(), std::uint64_t{9});

        HalvexSim_Reset();
        QCOMPARE(HalvexSim_CallCount("ReadInputBit"), std::uint64_t{0});
        QCOMPARE(HalvexSim_TotalCalls(), std::uint64_t{0});
    }

    // Each thread owns one output bit, so every read must return its own last write.
    void concurrentCallers()
    {
        // With no settling time an input must follow its output at once, so the contact can be
        // checked straight after the write.
        HalvexSim_SetSettleMs(0);
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        constexpr int threads = 8;
        constexpr int rounds = 5000;
        std::atomic<int> mismatches{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, &mismatches] {
                // Threads 0 to 7 get bits 0, 2, ... 14, with contacts 24 to 38. Four threads share
                // each output port, so an unprotected update of a port byte could lose a
                // neighbour's bit and show up as a mismatch.
                const auto bit = static_cast<std::uint32_t>(2 * t);
                for (int round = 0; round < rounds; ++round) {
                    // The level alternates each round, so a stale value from the round before
                    // differs from the expected one.
                    const auto level = static_cast<std::uint8_t>(round & 1);
                    // 2 is neither level, so a read that returned success without storing a value
                    // would count as a mismatch.
                    std::uint8_t drive = 2;
                    std::uint8_t contact = 2;
                    // The chain stops at the first failing call. The calls it skips would also
                    // make the total at the end too small. Failures are counted here and compared
                    // on the main thread, because QCOMPARE would merely return from the lambda.
                    if (WriteOutputBit(SoleDevice, bit, level) != HALVEX_STATUS_OK
                        || ReadInputBit(SoleDevice, bit, &drive) != HALVEX_STATUS_OK
                        || ReadInputBit(SoleDevice, 24 + bit, &contact) != HALVEX_STATUS_OK || drive != level
                        || contact != level)
                        ++mismatches;
                }
            });
        }
        // The workers hold a reference to mismatches and must have ended before it is read.
        // Destroying a thread that was not joined would terminate the program.
        for (std::thread& worker : workers)
            worker.join();

        QCOMPARE(mismatches.load(), 0);
        // One set-up call and three calls per round: 1 + 8 * 5000 * 3 = 120001. A lost increment
        // in the counter would show here.
        QCOMPARE(HalvexSim_TotalCalls(), std::uint64_t{1 + threads * rounds * 3});
    }
};

VORNALIS_TEST(HalvexTraceTest);

// ------------------------------------------------------------ environment

class HalvexEnvironmentTest : public QObject {
    Q_OBJECT

    static QString settings()
    {
        // Builds one line that describes all the settings, such as "settle=25 absent=1
        // stuck=25=0,30=1", so a single comparison covers them. Bits come out in ascending order,
        // whatever order the variable listed them in. Output bits are scanned too, so one wrongly
        // accepted as stuck would appear.
        QStringList stuck;
        for (std::uint32_t bit = 0; bit < 48; ++bit) {
            // A negative level means the bit is not stuck, while 0 and 1 are real levels and are
            // listed.
            if (const int level = HalvexSim_StuckLevel(bit); level >= 0)
                stuck << QStringLiteral("%1=%2").arg(bit).arg(level);
        }
        return QStringLiteral("settle=%1 absent=%2 stuck=%3")
            .arg(HalvexSim_SettleMs())
            .arg(HalvexSim_IsAbsent())
            .arg(stuck.join(QLatin1Char(',')));
    }

private slots:
    // Settings that differ from every default, so a reload must replace them.
    void init()
    {
        unsetVariables();
        HalvexSim_Reset();
        HalvexSim_SetSettleMs(40);
        QCOMPARE(HalvexSim_SetStuck(31, 1), HALVEX_STATUS_OK);
        HalvexSim_SetAbsent(1);
    }

    // Environment variables belong to the whole process, so values left behind would reach tests
    // that run later in the same program.
    void cleanup()
    {
        unsetVariables();
        HalvexSim_Reset();
    }

    // Each row gives three variable values and what a reload must make of them. The malformed
    // column counts rejected settings, not rejected entries within a list. Warnings need to hold
    // just a part of each stderr line, so some rows stop after the quoted value.
    void settingsFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("settle");  // "<unset>" leaves a variable unset
        QTest::addColumn<QByteArray>("stuck");
        QTest::addColumn<QByteArray>("absent");
        QTest::addColumn<int>("malformed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("warnings");  // what each stderr line must contain, in order

        // A marker is needed because an empty value is a case of its own, tested in the second
        // row.
        const QByteArray unset("<unset>");
        const QString defaults = QStringLiteral("settle=10 absent=0 stuck=");
        QTest::newRow("nothing set") << unset << unset << unset << 0 << defaults << QStringList();
        QTest::newRow("empty values count as unset") << QByteArray("") << QByteArray("") << QByteArray("") << 0
                                                     << defaults << QStringList();
        QTest::newRow("all three") << QByteArray("25") << QByteArray("25=0,30=1") << QByteArray("1") << 0
                                   << "settle=25 absent=1 stuck=25=0,30=1" << QStringList();
        QTest::newRow("settle 0") << QByteArray("0") << unset << unset << 0 << "settle=0 absent=0 stuck="
                                  << QStringList();
        // 4294967295 is 2^32 - 1, the largest value 32 bits can hold. The row "settle too large"
        // is one higher and must be rejected, not wrapped round to 0.
        QTest::newRow("settle largest") << QByteArray("4294967295") << unset << unset << 0
                                        << "settle=4294967295 absent=0 stuck=" << QStringList();
        QTest::newRow("settle not a number") << QByteArray("abc") << unset << unset << 1 << defaults
                                             << QStringList{"HALVEX_SIM_SETTLE_MS=\"abc\" is not a whole number"};
        QTest::newRow("settle negative") << QByteArray("-5") << unset << unset << 1 << defaults
                                         << QStringList{"HALVEX_SIM_SETTLE_MS=\"-5\""};
        QTest::newRow("settle with a unit") << QByteArray("10ms") << unset << unset << 1 << defaults
                                            << QStringList{"HALVEX_SIM_SETTLE_MS=\"10ms\""};
        QTest::newRow("settle too large") << QByteArray("4294967296") << unset << unset << 1 << defaults
                                          << QStringList{"HALVEX_SIM_SETTLE_MS=\"4294967296\""};
        // The later entry for a bit wins and the repetition is not an error.
        QTest::newRow("stuck bit listed twice") << unset << QByteArray("25=0,25=1") << unset << 0
                                                << "settle=10 absent=0 stuck=25=1" << QStringList();
        QTest::newRow("stuck highest bit") << unset << QByteArray("47=1") << unset << 0
                                           << "settle=10 absent=0 stuck=47=1" << QStringList();
        // Bit 23 is the last one below the inputs, which start at 24, so it cannot be stuck. The
        // warning quotes the whole variable first and then the entry at fault.
        QTest::newRow("stuck output bit") << unset << QByteArray("23=1") << unset << 1 << defaults
                                          << QStringList{"HALVEX_SIM_STUCK=\"23=1\": \"23=1\" is not BIT=LEVEL"};
        // One bad entry discards the whole list: 25=0 is valid on its own, yet no bit is stuck
        // afterwards.
        QTest::newRow("stuck bit 48 rejects the list")
            << unset << QByteArray("25=0,48=1") << unset << 1 << defaults
            << QStringList{"HALVEX_SIM_STUCK=\"25=0,48=1\": \"48=1\" is not"};
        QTest::newRow("stuck level 2") << unset << QByteArray("30=2") << unset << 1 << defaults
                                       << QStringList{"\"30=2\" is not"};
        QTest::newRow("stuck without level") << unset << QByteArray("30") << unset << 1 << defaults
                                             << QStringList{"\"30\" is not"};
        // The comma starts another entry, which is empty, so the warning quotes "" and the valid
        // 30=1 is dropped as well.
        QTest::newRow("stuck trailing comma") << unset << QByteArray("30=1,") << unset << 1 << defaults
                                              << QStringList{"HALVEX_SIM_STUCK=\"30=1,\": \"\" is not"};
        QTest::newRow("absent 0") << unset << unset << QByteArray("0") << 0 << defaults << QStringList();
        QTest::newRow("absent yes") << unset << unset << QByteArray("yes") << 1 << defaults
                                    << QStringList{"HALVEX_SIM_ABSENT=\"yes\" is neither 0 nor 1"};
        // Settings are judged separately. The settling time and the absent flag fall back to their
        // defaults and count as 2, while the stuck bit between them is kept.
        QTest::newRow("one line per bad setting, good ones kept")
            << QByteArray("x") << QByteArray("26=1") << QByteArray("2") << 2 << "settle=10 absent=0 stuck=26=1"
            << QStringList{"HALVEX_SIM_SETTLE_MS=\"x\"", "HALVEX_SIM_ABSENT=\"2\""};
    }

    void settingsFromEnvironment()
    {
        QFETCH(QByteArray, settle);
        QFETCH(QByteArray, stuck);
        QFETCH(QByteArray, absent);
        QFETCH(int, malformed);
        QFETCH(QString, expected);
        QFETCH(QStringList, warnings);
        const std::pair<const char*, QByteArray> values[] = {
            {"HALVEX_SIM_SETTLE_MS", settle}, {"HALVEX_SIM_STUCK", stuck}, {"HALVEX_SIM_ABSENT", absent}};
        for (const auto& [name, value] : values) {
            // init() has already unset all the variables, so skipping the marker is enough to
            // leave one unset.
            if (value != "<unset>")
                qputenv(name, value);
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        // The capture spans just the reload, so whatever stderr receives there comes from the
        // simulator. It ends before the first check, which may return from the function.
        StderrCapture capture(dir.filePath(QStringLiteral("stderr.txt")));
        const int reported = HalvexSim_ReloadEnvironment();
        const QString errors = capture.finish();

        QCOMPARE(reported, malformed);
        QCOMPARE(settings(), expected);
        // Output that is not empty must end with a newline, so a warning cut off in the middle of
        // a line fails here.
        QVERIFY2(errors.isEmpty() || errors.endsWith(QLatin1Char('\n')), qPrintable(errors));
        const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Also guards the loop below: QCOMPARE returns on a mismatch, so warnings[i] stays in
        // range.
        QCOMPARE(lines.size(), warnings.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(QLatin1String("halvex: ")) && lines[i].contains(warnings[i]),
                     qPrintable(lines[i]));
        }
    }

    // Goes through three reloads: a path that can be opened, one that cannot, and the variable
    // unset.
    void traceFromEnvironment()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("trace.log"));
        qputenv("HALVEX_SIM_TRACE", pathBytes(path));
        QCOMPARE(HalvexSim_ReloadEnvironment(), 0);
        std::uint8_t value = 0;
        // init() made bit 31 stuck at 1, so the value 0 in the trace also shows that the reload
        // cleared that setting.
        QCOMPARE(ReadInputBit(SoleDevice, 31, &value), HALVEX_STATUS_OK);
        QCOMPARE(fileText(path), QStringLiteral("ReadInputBit device=0xFFFFFFFD bit=31 value=0 status=0 (ok)\n"));

        const QByteArray missing = pathBytes(dir.filePath(QStringLiteral("no-such-folder/trace.log")));
        qputenv("HALVEX_SIM_TRACE", missing);
        StderrCapture capture(dir.filePath(QStringLiteral("stderr.txt")));
        const int reported = HalvexSim_ReloadEnvironment();
        const QString errors = capture.finish();
        // A trace file that cannot be opened counts as one malformed setting and gives one warning
        // line.
        QCOMPARE(reported, 1);
        QCOMPARE(errors.count(QLatin1Char('\n')), 1);
        QVERIFY2(errors.startsWith(QStringLiteral("halvex: HALVEX_SIM_TRACE=\"%1\" cannot be opened")
                                       .arg(QString::fromLocal8Bit(missing))),
                 qPrintable(errors));
        QCOMPARE(ReadInputBit(SoleDevice, 31, &value), HALVEX_STATUS_OK);
        // The count stays at 1, so the failed reload has also ended the earlier trace and calls do
        // not go on writing to the old file.
        QCOMPARE(fileText(path).count(QLatin1Char('\n')), 1);

        // Unset again: no trace at all.
        qunsetenv("HALVEX_SIM_TRACE");
        QCOMPARE(HalvexSim_ReloadEnvironment(), 0);
    }
};

VORNALIS_TEST(HalvexEnvironmentTest);

#include "tst_halvexdiagnostics.moc"
