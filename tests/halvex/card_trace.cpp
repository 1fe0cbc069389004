// The trace file: one line for each driver call, stopping and moving it;
// the call counters, and callers on several threads at once.
#include "CardTestSupport.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace cardtest {

namespace {

// Checks what the simulator records about driver calls: the text of a trace line, where lines go
// when tracing stops, moves or cannot start, and how calls are counted. Refused calls are traced
// and counted like successful ones, while the control calls tried here are neither. Where a trace
// file is compared whole, tracing starts only after the set-up calls, so the file gains just the
// line under test. The last part runs several threads against one card and uses the same counters
// to show that no call went missing.
bool writeFile(const char* path, const char* text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

void eachCallWritesOneTraceLine()
{
    using DriverCall = std::uint32_t (*)();
    struct Row {
        const char* name;
        bool absent;
        // A plain function pointer, so a lambda here cannot capture anything and has to build its
        // masks and blocks itself.
        DriverCall call;
        std::uint32_t status;
        const char* line;
    };
    const Row rows[] = {
        {"SetupPorts, the program's call", false, setUpLikeTheProgram, HALVEX_STATUS_OK,
         "SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=[00 00 00 00 00 00] status=0 (ok)"},
        {"SetupPorts, device 0 floating", false,
         [] {
             const std::uint8_t mask = 0x3F;
             const Block data = block("0123456789AB");
             return SetupPorts(0, 1, &mask, data.data());
         },
         HALVEX_STATUS_OK,
         "SetupPorts device=0x00000000 tristate=0x01 outputMask=0x3F data=[01 23 45 67 89 AB] status=0 (ok)"},
        {"SetupPorts, null data", false,
         [] {
             const std::uint8_t mask = 0x07;
             return SetupPorts(SoleDevice, 0, &mask, nullptr);
         },
         HALVEX_STATUS_NULL_POINTER,
         "SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=null status=3 (null pointer)"},
        {"SetupPortsSelective, the program's call", false,
         [] { return selective(0x07, 0x07, "000200000000", "000200000000", 0, 0xFF); }, HALVEX_STATUS_OK,
         "SetupPortsSelective device=0xFFFFFFFD output=0x07 outputMask=0x07 data=[00 02 00 00 00 00] "
         "dataMask=[00 02 00 00 00 00] tristate=0x00 tristateMask=0xFF status=0 (ok)"},
        {"SetupPortsSelective, input port data", false,
         [] { return selective(0, 0, "000000FF0000", "000000800000", 0x10, 0x30); }, HALVEX_STATUS_BIT_NOT_OUTPUT,
         "SetupPortsSelective device=0xFFFFFFFD output=0x00 outputMask=0x00 data=[00 00 00 FF 00 00] "
         "dataMask=[00 00 00 80 00 00] tristate=0x10 tristateMask=0x30 status=4 (bit not an output)"},
        {"ReadInputBit, an output bit", false,
         [] {
             // The value=1 in the expected line comes from the writeBit(3, 1) that the loop makes
             // before tracing starts. An output bit reads back at once, so the clock need not
             // move.
             std::uint8_t value = 0;
             return ReadInputBit(SoleDevice, 3, &value);
         },
         HALVEX_STATUS_OK, "ReadInputBit device=0xFFFFFFFD bit=3 value=1 status=0 (ok)"},
        {"ReadInputBit, bit 48", false,
         [] {
             // A refused read with a valid pointer prints value=-, whereas a null pointer prints
             // value=null.
             std::uint8_t value = 0;
             return ReadInputBit(SoleDevice, 48, &value);
         },
         HALVEX_STATUS_BIT_OUT_OF_RANGE, "ReadInputBit device=0xFFFFFFFD bit=48 value=- status=2 (bit out of range)"},
        {"ReadInputBit, null value", false, [] { return ReadInputBit(SoleDevice, 24, nullptr); },
         HALVEX_STATUS_NULL_POINTER, "ReadInputBit device=0xFFFFFFFD bit=24 value=null status=3 (null pointer)"},
        {"WriteOutputBit", false, [] { return WriteOutputBit(SoleDevice, 17, 0x80); }, HALVEX_STATUS_OK,
         "WriteOutputBit device=0xFFFFFFFD bit=17 level=0x80 status=0 (ok)"},
        {"WriteOutputBit, input bit", false, [] { return WriteOutputBit(SoleDevice, 30, 1); },
         HALVEX_STATUS_BIT_NOT_OUTPUT, "WriteOutputBit device=0xFFFFFFFD bit=30 level=0x01 status=4 (bit not an output)"},
        {"WriteOutputBit, device 5", false, [] { return WriteOutputBit(5, 2, 0); }, HALVEX_STATUS_NO_SUCH_DEVICE,
         "WriteOutputBit device=0x00000005 bit=2 level=0x00 status=1 (no such device)"},
        {"WriteOutputBit, card absent", true, [] { return WriteOutputBit(SoleDevice, 2, 1); },
         HALVEX_STATUS_NOT_RESPONDING,
         "WriteOutputBit device=0xFFFFFFFD bit=2 level=0x01 status=5 (device not responding)"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        CHECK_EQ(writeBit(3, 1), HALVEX_STATUS_OK);
        // Written before tracing starts, so that the comparison below also shows that the trace
        // adds to an existing file and does not empty it.
        CHECK(writeFile(kTraceFile, "earlier line\n"));
        CHECK_EQ(HalvexSim_SetTraceFile(kTraceFile), 1);
        // Comes after the set-up and the write, which need a card that answers.
        HalvexSim_SetAbsent(row.absent ? 1 : 0);

        CHECK_EQ(row.call(), row.status);
        HalvexSim_BitLevel(3);  // control functions leave no line
        HalvexSim_TotalCalls();

        // Read while the library still holds the file open: each line is flushed.
        CHECK_EQ(fileText(kTraceFile), std::string("earlier line\n") + row.line + "\n");
        // Stops the trace before the next row rewrites the file or, after the last row, before the
        // file is removed.
        HalvexSim_Reset();
    }
    std::remove(kTraceFile);
}

void traceStopsAndMoves()
{
    const check::Case scope("trace stops and moves");
    startFromPowerOn();
    // The trace adds to what it finds, so lines left from before would upset the counts.
    std::remove(kTraceFile);
    const auto lines = [] { return linesOf(fileText(kTraceFile)).size(); };
    CHECK_EQ(HalvexSim_SetTraceFile(kTraceFile), 1);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(lines(), std::size_t{1});

    CHECK_EQ(HalvexSim_SetTraceFile(nullptr), 1);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(lines(), std::size_t{1});

    // A file that cannot be opened gives 0 and leaves tracing off; the driver calls themselves go
    // on working.
    CHECK_EQ(HalvexSim_SetTraceFile(kMissingFile), 0);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK(!std::ifstream(kMissingFile).good());

    CHECK_EQ(HalvexSim_SetTraceFile(kTraceFile), 1);
    CHECK_EQ(writeBit(0, 1), HALVEX_STATUS_OK);
    // The first line is still there and the new write follows it. The two set-ups made while no
    // trace was open are not written afterwards, so the count goes from 1 to 2.
    CHECK_EQ(lines(), std::size_t{2});

    HalvexSim_Reset();
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    // Reset has stopped the trace, so the set-up after it adds no line.
    CHECK_EQ(lines(), std::size_t{2});
    std::remove(kTraceFile);
}

void callCounters()
{
    const check::Case scope("call counters");
    startFromPowerOn();
    std::uint8_t value = 0;
    const std::uint8_t mask = 0x07;
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(SetupPorts(SoleDevice, 0, &mask, nullptr), HALVEX_STATUS_NULL_POINTER);
    // The other pointers are all valid, so the null data blocks are what gets the call refused.
    CHECK_EQ(SetupPortsSelective(SoleDevice, &mask, &mask, nullptr, nullptr, &mask, &mask),
             HALVEX_STATUS_NULL_POINTER);
    CHECK_EQ(WriteOutputBit(SoleDevice, 1, 1), HALVEX_STATUS_OK);
    CHECK_EQ(WriteOutputBit(SoleDevice, 47, 1), HALVEX_STATUS_BIT_NOT_OUTPUT);
    CHECK_EQ(ReadInputBit(SoleDevice, 1, &value), HALVEX_STATUS_OK);
    CHECK_EQ(ReadInputBit(SoleDevice, 25, &value), HALVEX_STATUS_OK);
    CHECK_EQ(ReadInputBit(SoleDevice, 99, &value), HALVEX_STATUS_BIT_OUT_OF_RANGE);
    // Set last, because the calls above expect a card that answers. The read below is refused but
    // is still the fourth one counted.
    HalvexSim_SetAbsent(1);
    CHECK_EQ(ReadInputBit(SoleDevice, 1, &value), HALVEX_STATUS_NOT_RESPONDING);
    // These three control calls must not raise any count.
    HalvexSim_BitLevel(1);
    HalvexSim_PortIsOutput(0);
    HalvexSim_SettleMs();

    struct Row {
        const char* name;
        std::uint64_t count;
    };
    // Names are matched exactly, including case: "readinputbit" gives 0, as does the name of a
    // control function.
    const Row rows[] = {
        {"SetupPorts", 2},   {"SetupPortsSelective", 1}, {"WriteOutputBit", 2},
        {"ReadInputBit", 4}, {"HalvexSim_BitLevel", 0},  {"readinputbit", 0},
    };
    for (const Row& row : rows)
        CHECK_EQ(HalvexSim_CallCount(row.name), row.count);
    CHECK_EQ(HalvexSim_CallCount(nullptr), std::uint64_t{0});
    // 2 + 1 + 2 + 4, the refused calls included.
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{9});

    HalvexSim_Reset();
    CHECK_EQ(HalvexSim_CallCount("ReadInputBit"), std::uint64_t{0});
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{0});
}

// Each thread owns one output bit, so every read must return its own last
// write; the lock inside the library is what makes that hold.
void concurrentCallers()
{
    const check::Case scope("concurrent callers");
    startFromPowerOn();
    // The manual clock stands still during this part. With any settle time the contacts would stay
    // at 0, and the rounds that write 1 would count as mismatches.
    HalvexSim_SetSettleMs(0);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    // The workers only count failures here; the checks are made on the main thread once they have
    // finished.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &mismatches] {
            // Threads take bits 0, 2 and so on up to 14, two on each of relays 0-3. They share
            // ports and relays but never a bit, and each bit has a contact 24 higher.
            const auto bit = static_cast<std::uint32_t>(2 * t);
            for (int round = 0; round < rounds; ++round) {
                const auto level = static_cast<std::uint8_t>(round & 1);
                // Starts at 2, which is neither level, so a read that reports OK without storing a
                // value counts as a mismatch.
                std::uint8_t drive = 2;
                std::uint8_t contact = 2;
                // The first failure skips the remaining calls of the round, so a refused write or
                // drive read also leaves the total below short.
                if (WriteOutputBit(SoleDevice, bit, level) != HALVEX_STATUS_OK
                    || ReadInputBit(SoleDevice, bit, &drive) != HALVEX_STATUS_OK
                    || ReadInputBit(SoleDevice, 24 + bit, &contact) != HALVEX_STATUS_OK || drive != level
                    || contact != level)
                    ++mismatches;
            }
        });
    }
    // The workers hold a reference to mismatches, and destroying a thread that has not been joined
    // ends the program.
    for (std::thread& worker : workers)
        worker.join();

    CHECK_EQ(mismatches.load(), 0);
    // The one set-up call and 8 * 2000 rounds of three calls give 48001; a lost count would show
    // here.
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{1 + threads * rounds * 3});
    CHECK_EQ(HalvexSim_CallCount("WriteOutputBit"), std::uint64_t{threads * rounds});
}

}  // namespace cardtest
