// The relays: each input following its drive bit after the settle time,
// where that time comes from, stuck inputs, the clock and all relays at once.
#include "CardTestSupport.h"

#include <cstdio>
#include <string>

namespace cardtest {

namespace {

// Drives the simulated relays by writing drive bits, moving a manual clock and reading the contact
// bits back. Each case starts from power-on with the settings variables unset and ports 0-2 set up
// as outputs at 0, so a drive bit can be written at once and its contact read 24 bits higher. Time
// moves by advance() alone while the manual clock is on, which lets a case look at the last
// millisecond before a change shows and at the first one after. Table rows start afresh, so none
// depends on the row before it.
void startRelayCase()
{
    unsetVariables();
    startFromPowerOn();
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
}

}  // namespace

void eachRelayInputFollowsItsDriveBit()
{
    for (std::uint32_t relay = 0; relay < 5; ++relay) {
        for (std::uint32_t input = 0; input < 4; ++input) {
            const std::string name = "relay " + std::to_string(relay) + " input " + std::to_string(input);
            const check::Case scope(name.c_str());
            startRelayCase();
            // Four drive bits to a relay: relay 3 input 2 is bit 4 * 3 + 2 = 14, and its contact
            // is bit 24 + 14 = 38.
            const std::uint32_t drive = 4 * relay + input;
            const int driveBit = static_cast<int>(drive);
            const int reportBit = 24 + driveBit;

            CHECK_EQ(writeBit(drive, 1), HALVEX_STATUS_OK);
            // Comparing the whole card also catches a write that moves another relay's contact.
            // The output bit reads 1 at once; only the contact waits.
            CHECK_EQ(readAllBits(), portsWithBits({driveBit}));
            advance(9);
            CHECK_EQ(readAllBits(), portsWithBits({driveBit}));
            advance(1);
            CHECK_EQ(readAllBits(), portsWithBits({driveBit, reportBit}));

            CHECK_EQ(writeBit(drive, 0), HALVEX_STATUS_OK);
            advance(9);
            CHECK_EQ(readAllBits(), portsWithBits({reportBit}));
            advance(1);
            CHECK_EQ(readAllBits(), portsWithBits({}));
        }
    }
}

// Steps at absolute times on drive bit 6 / report bit 30: wL@T writes level
// L, rL@T expects to read L, sN@T sets the settle time to N ms.
void settleTimeline()
{
    struct Row {
        const char* name;
        const char* steps;
    };
    // A wait counts from the write that began it. In "w1@0 s50@5" the contact shows at 50, not at
    // 55, while "w1@0 w0@5 w1@8" counts from 8 and shows at 18.
    const Row rows[] = {
        {"rise shows after 10 ms", "w1@0 r0@0 r0@9 r1@10 r1@500"},
        {"fall shows after 10 ms", "w1@0 r1@10 w0@20 r1@29 r0@30"},
        {"change undone before settling never shows", "w1@0 w0@5 r0@9 r0@10 r0@15 r0@100"},
        {"same level again does not restart the wait", "w1@0 w1@5 r1@10"},
        {"new change restarts the wait", "w1@0 w0@5 w1@8 r0@17 r1@18"},
        {"settled level holds until the next change settles", "w1@0 r1@10 w0@15 r1@24 r0@25"},
        {"longer settle time keeps a settled relay", "w1@0 r1@10 s50@11 r1@12"},
        {"settle time change applies to a waiting relay", "w1@0 s50@5 r0@49 r1@50"},
        {"settle time 0 shows a waiting change at once", "w1@0 r0@3 s0@3 r1@3"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startRelayCase();
        std::uint32_t now = 0;
        const char* step = row.steps;
        char kind = 0;
        unsigned value = 0;
        unsigned at = 0;
        int used = 0;
        // The %n is not counted in the result, so a whole step gives 3. It stores the length used:
        // "w1@0" moves step on by 4, and the blank before the next step is skipped by the format.
        // At the end of the text sscanf returns EOF and the loop stops.
        while (std::sscanf(step, " %c%u@%u%n", &kind, &value, &at, &used) == 3) {
            step += used;
            // Steps must stand in time order, because the subtraction below is unsigned: going
            // from 9 back to 5 would advance by about 4.29 billion ms.
            if (!CHECK(at >= now))
                break;
            advance(at - now);
            now = at;
            if (kind == 'w')
                CHECK_EQ(writeBit(6, static_cast<std::uint8_t>(value)), HALVEX_STATUS_OK);
            else if (kind == 's')
                HalvexSim_SetSettleMs(value);
            else
                CHECK_EQ(readBit(30), static_cast<int>(value));
        }
        CHECK_EQ(*step, '\0');  // every step was understood
    }
}

void settleTimeSources()
{
    struct Row {
        const char* name;
        int controlMs;            // -1: not set
        const char* environment;  // null: not set
        std::uint32_t showsAfterMs;
    };
    const Row rows[] = {
        {"default", -1, nullptr, 10},
        {"control 0", 0, nullptr, 0},
        {"control 25", 25, nullptr, 25},
        {"environment 3", -1, "3", 3},
        {"environment 0", -1, "0", 0},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startRelayCase();
        if (row.environment != nullptr) {
            // Has to come after startRelayCase(), which unsets the variables, and takes effect
            // through the reload.
            setVariable("HALVEX_SIM_SETTLE_MS", row.environment);
            CHECK_EQ(HalvexSim_ReloadEnvironment(), 0);
        }
        if (row.controlMs >= 0)
            HalvexSim_SetSettleMs(static_cast<std::uint32_t>(row.controlMs));
        CHECK_EQ(HalvexSim_SettleMs(), row.showsAfterMs);

        CHECK_EQ(writeBit(6, 1), HALVEX_STATUS_OK);
        // With a settle time of 0 the contact must show without any advance, and 0 - 1 would wrap
        // around. With 25 it still reads 0 after 24 ms and 1 after one more.
        if (row.showsAfterMs > 0) {
            advance(row.showsAfterMs - 1);
            CHECK_EQ(readBit(30), 0);
            advance(1);
        }
        CHECK_EQ(readBit(30), 1);
        // Some later parts do not unset the variables themselves, so the last row must not leave
        // its setting behind.
        setVariable("HALVEX_SIM_SETTLE_MS", nullptr);
    }
}

void stuckInputs()
{
    struct Row {
        const char* name;
        std::uint32_t bit;
        int level;
        bool energise;
        int levelWhenFreed;
    };
    const Row rows[] = {
        {"25 low on an energised relay", 25, 0, true, 1},
        {"30 high on a released relay", 30, 1, false, 0},
        {"43 high, the last relay input", 43, 1, false, 0},
        {"45 high, wired to no relay", 45, 1, false, 0},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startRelayCase();
        // An energised contact other than the stuck one, to show that a fault stays on its own
        // bit. A row for bit 24 itself would use 25.
        const std::uint32_t neighbour = row.bit == 24 ? 25 : 24;
        CHECK_EQ(writeBit(neighbour - 24, 1), HALVEX_STATUS_OK);
        if (row.energise)
            CHECK_EQ(writeBit(row.bit - 24, 1), HALVEX_STATUS_OK);

        CHECK_EQ(HalvexSim_SetStuck(row.bit, static_cast<std::uint8_t>(row.level)), HALVEX_STATUS_OK);
        CHECK_EQ(HalvexSim_StuckLevel(row.bit), row.level);
        CHECK_EQ(readBit(row.bit), row.level);
        // The relays have settled by now, so bit 25 would read 1 if it were not held low.
        advance(10);
        CHECK_EQ(readBit(row.bit), row.level);
        CHECK_EQ(readBit(neighbour), 1);

        CHECK_EQ(HalvexSim_ClearStuck(row.bit), HALVEX_STATUS_OK);
        CHECK_EQ(HalvexSim_StuckLevel(row.bit), -1);
        // No advance is needed here: the relay went on settling behind the stuck level, so bit 25
        // reads 1 as soon as it is freed.
        CHECK_EQ(readBit(row.bit), row.levelWhenFreed);
    }
}

void clockNeverRunsBackwards()
{
    const check::Case scope("the clock never runs backwards");
    startRelayCase();
    CHECK_EQ(writeBit(6, 1), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readBit(30), 1);

    // The running clock carries on from the manual time, not from the real one.
    HalvexSim_UseManualClock(0);
    CHECK_EQ(readBit(30), 1);

    // Advancing also moves the running clock, so nothing has to wait a minute.
    HalvexSim_SetSettleMs(60000);
    CHECK_EQ(writeBit(6, 0), HALVEX_STATUS_OK);
    // With a minute to settle, the little real time that passes between the write and this read
    // does not matter.
    CHECK_EQ(readBit(30), 1);
    advance(60000);
    CHECK_EQ(readBit(30), 0);
}

void allRelaysEnergised()
{
    const check::Case scope("all relays energised");
    startRelayCase();
    // Bits 20-23 drive no relay, so 44-47 stay low even with them set.
    CHECK_EQ(setUp(0, 0x07, "FFFFFF000000"), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readAllBits(), std::string("FF FF FF FF FF 0F"));

    // Input ports drive nothing: every relay releases.
    CHECK_EQ(setUp(0, 0x00, "FFFFFF000000"), HALVEX_STATUS_OK);
    advance(9);
    // The former outputs read 0 at once, but the contacts hold until the settle time is over.
    CHECK_EQ(readAllBits(), std::string("00 00 00 FF FF 0F"));
    advance(1);
    CHECK_EQ(readAllBits(), std::string("00 00 00 00 00 00"));
}

}  // namespace cardtest
