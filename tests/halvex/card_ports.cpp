// The card's ports: power-on state, whole and selective set-up, single
// output bits, and a floating port letting its relays go.
#include "CardTestSupport.h"

#include <string>
#include <vector>

namespace cardtest {

// Moves ports, a stuck input, the settle time and the absent flag away from their power-on values,
// so that a reset which forgets one of them shows up.
void resetRestoresPowerOnState()
{
    const check::Case scope("reset restores the power-on state");
    startFromPowerOn();
    // Makes all six ports floating outputs with a different pattern in each, so out, float and
    // levels all differ from the power-on line.
    CHECK_EQ(setUp(1, 0x3F, "112233445566"), HALVEX_STATUS_OK);
    CHECK_EQ(HalvexSim_SetStuck(40, 1), HALVEX_STATUS_OK);
    HalvexSim_SetSettleMs(70);
    // Comes last, because an absent card would refuse the set-up call above.
    HalvexSim_SetAbsent(1);

    HalvexSim_Reset();

    CHECK_EQ(cardState(), std::string("out=000000 float=000000 levels=00 00 00 00 00 00 stuck="));
    CHECK_EQ(HalvexSim_SettleMs(), 10u);
    CHECK_EQ(HalvexSim_IsAbsent(), 0);
    // Checked before the driver calls below, which would add to the count.
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{0});
    // A port that becomes an output after a reset drives 0, not its old latch.
    CHECK_EQ(selective(0x3F, 0x3F, "000000000000", "000000000000", 0, 0), HALVEX_STATUS_OK);
    // The data mask was zero, so these bytes are the latches themselves; a latch that survived the
    // reset would show as 11, 22 and so on.
    CHECK_EQ(readAllBits(), std::string("00 00 00 00 00 00"));
}

// Each row replaces a set-up that made the upper ports outputs, all high,
// everything floating.
void setUpPorts()
{
    struct Row {
        const char* name;
        std::uint32_t device;
        std::uint8_t tristate;
        std::uint8_t outputMask;
        const char* data;
        // The out and float digits start with port 0, so an output mask of 0x07 reads "111000".
        const char* expected;
        const char* latches;  // seen once every port is made an output
    };
    // Ports that the call leaves as inputs keep their earlier latches. With mask 0x05 port 1
    // ignores its 5A and later shows 00, while ports 3 to 5 still show the FF of the first set-up.
    const Row rows[] = {
        {"the program's call", SoleDevice, 0, 0x07, "000000000000",
         "out=111000 float=000000 levels=00 00 00 00 00 00 stuck=", "00 00 00 FF FF FF"},
        {"device 0 names the card", 0, 0, 0x07, "112233445566",
         "out=111000 float=000000 levels=11 22 33 00 00 00 stuck=", "11 22 33 FF FF FF"},
        {"input ports ignore their data", SoleDevice, 0, 0x05, "A55A3CC3FF81",
         "out=101000 float=000000 levels=A5 00 3C 00 00 00 stuck=", "A5 00 3C FF FF FF"},
        {"mask bits 6 and 7 name no port", SoleDevice, 0, 0xFF, "010204081020",
         "out=111111 float=000000 levels=01 02 04 08 10 20 stuck=", "01 02 04 08 10 20"},
        {"all inputs", SoleDevice, 0, 0x00, "000000000000",
         "out=000000 float=000000 levels=00 00 00 00 00 00 stuck=", "00 00 00 FF FF FF"},
        {"tristate floats every port, levels kept", SoleDevice, 1, 0x07, "123456000000",
         "out=111000 float=111111 levels=12 34 56 00 00 00 stuck=", "12 34 56 FF FF FF"},
        {"any nonzero tristate floats", SoleDevice, 0x80, 0x01, "810000000000",
         "out=100000 float=111111 levels=81 00 00 00 00 00 stuck=", "81 00 00 FF FF FF"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        // Ports 3 to 5 become floating outputs latched at FF. Ports 0 to 2 are inputs here, so
        // their FF is ignored and their latches stay 00.
        CHECK_EQ(setUp(1, 0x38, "FFFFFFFFFFFF"), HALVEX_STATUS_OK);

        CHECK_EQ(setUp(row.tristate, row.outputMask, row.data, row.device), HALVEX_STATUS_OK);

        const std::string state = cardState();
        CHECK_EQ(state, std::string(row.expected));
        // Skips the 7 characters of "levels=" and takes 17: six bytes of two digits with five
        // spaces between.
        const std::string levels = state.substr(state.find("levels=") + 7, 17);
        // The driver's bit reads and the control API must agree on the levels.
        CHECK_EQ(readAllBits(), levels);
        // Turns every port into an output with no data bit selected, which brings the latches
        // hidden behind input ports into view without changing them.
        CHECK_EQ(selective(0x3F, 0x3F, "000000000000", "000000000000", 0, 0), HALVEX_STATUS_OK);
        CHECK_EQ(readAllBits(), std::string(row.latches));
    }
}

// Every row starts from the same card and names the full state afterwards, so a change outside the
// masks fails as surely as a missing one.
void selectiveSetUp()
{
    struct Row {
        const char* name;
        std::uint8_t output, outputMask;
        const char* data;
        const char* dataMask;
        std::uint8_t tristate, tristateMask;
        const char* expected;
    };
    // Before each row: out=111000 float=000000 levels=0F F0 3C 00 00 00.
    const Row rows[] = {
        {"the program's call sets one bit", 0x07, 0x07, "200000000000", "200000000000", 0, 0xFF,
         "out=111000 float=000000 levels=2F F0 3C 00 00 00 stuck="},
        {"the program's call clears one bit", 0x07, 0x07, "000000000000", "001000000000", 0, 0xFF,
         "out=111000 float=000000 levels=0F E0 3C 00 00 00 stuck="},
        {"unmasked data bits are ignored", 0, 0, "FFFFFFFFFFFF", "000080000000", 0, 0,
         "out=111000 float=000000 levels=0F F0 BC 00 00 00 stuck="},
        {"data mask across ports", 0, 0, "00FF00000000", "0F0F00000000", 0, 0,
         "out=111000 float=000000 levels=00 FF 3C 00 00 00 stuck="},
        {"one port's direction", 0x08, 0x08, "FFFFFFFFFFFF", "000000000000", 0, 0,
         "out=111100 float=000000 levels=0F F0 3C 00 00 00 stuck="},
        {"unmasked direction bits are ignored", 0x00, 0x02, "000000000000", "000000000000", 0, 0,
         "out=101000 float=000000 levels=0F 00 3C 00 00 00 stuck="},
        {"new output port and its data in one call", 0x08, 0x08, "0000005A0000", "000000FF0000", 0, 0,
         "out=111100 float=000000 levels=0F F0 3C 5A 00 00 stuck="},
        {"float one port", 0, 0, "000000000000", "000000000000", 0x02, 0x02,
         "out=111000 float=010000 levels=0F F0 3C 00 00 00 stuck="},
        {"unmasked tristate bits are ignored", 0, 0, "000000000000", "000000000000", 0xFF, 0x04,
         "out=111000 float=001000 levels=0F F0 3C 00 00 00 stuck="},
        {"nothing selected", 0xFF, 0, "FFFFFFFFFFFF", "000000000000", 0xFF, 0,
         "out=111000 float=000000 levels=0F F0 3C 00 00 00 stuck="},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        CHECK_EQ(setUp(0, 0x07, "0FF03C000000"), HALVEX_STATUS_OK);

        CHECK_EQ(selective(row.output, row.outputMask, row.data, row.dataMask, row.tristate, row.tristateMask),
                 HALVEX_STATUS_OK);

        CHECK_EQ(cardState(), std::string(row.expected));
    }
}

// Writes bits one at a time and checks that each lands in its own place and leaves its neighbours
// alone.
void singleBits()
{
    struct Write {
        std::uint32_t bit;
        std::uint8_t level;
    };
    struct Row {
        const char* name;
        std::vector<Write> writes;
        const char* expected;
    };
    // Bit n is bit n % 8 of port n / 8: bit 19 is bit 3 of port 2, hence 08. In the last row bits
    // 3 and 5 remain, 08 + 20 = 28.
    const Row rows[] = {
        {"lowest bit", {{0, 0x01}}, "01 00 00 00 00 00"},
        {"last relay drive bit", {{19, 0x01}}, "00 00 08 00 00 00"},
        {"last output bit", {{23, 0x01}}, "00 00 80 00 00 00"},
        {"any nonzero level sets", {{12, 0x80}, {13, 0xFF}, {14, 0x02}}, "00 70 00 00 00 00"},
        {"zero clears only that bit", {{3, 1}, {4, 1}, {5, 1}, {4, 0}}, "28 00 00 00 00 00"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        // Makes ports 0 to 2 outputs; writes to an input port are refused.
        CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        for (const Write& write : row.writes)
            CHECK_EQ(writeBit(write.bit, write.level), HALVEX_STATUS_OK);

        // No time has passed since the writes, so the relay inputs still read 0. After the settle
        // time bit 0 would raise bit 24 as well.
        CHECK_EQ(readAllBits(), std::string(row.expected));
        CHECK(cardState().find(std::string("levels=") + row.expected) != std::string::npos);
    }
}

// Follows one relay through release and return while a relay on another port stays energised as a
// control.
void floatingPortReleasesItsRelays()
{
    const check::Case scope("a floating port releases its relays");
    startFromPowerOn();
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(writeBit(0, 1), HALVEX_STATUS_OK);  // relay 0 input 0, port 0
    CHECK_EQ(writeBit(9, 1), HALVEX_STATUS_OK);  // relay 2 input 1, port 1
    // Waits out the default settle time. Each relay input sits 24 above its drive bit: 0 gives 24
    // and 9 gives 33.
    advance(10);
    CHECK_EQ(readAllBits(), portsWithBits({0, 9, 24, 33}));

    CHECK_EQ(selective(0, 0, "000000000000", "000000000000", 0x01, 0x01), HALVEX_STATUS_OK);
    CHECK_EQ(HalvexSim_PortIsFloating(0), 1);
    // Floating is kept apart from direction: the port still counts as an output, so the write
    // further down is accepted.
    CHECK_EQ(HalvexSim_PortIsOutput(0), 1);
    // One millisecond short of the settle time, the relay must still hold.
    advance(9);
    CHECK_EQ(readAllBits(), portsWithBits({0, 9, 24, 33}));
    // Now bit 24 drops. Bit 0 still reads 1 because the latch is kept, and bit 33 stays because
    // port 1 is still driving.
    advance(1);
    CHECK_EQ(readAllBits(), portsWithBits({0, 9, 33}));

    // Written while floating: the latch takes it, the relay only once the port drives again.
    CHECK_EQ(writeBit(1, 1), HALVEX_STATUS_OK);
    // A full settle time passes without bit 25 appearing, so the missing relay is not merely a
    // slow one.
    advance(10);
    CHECK_EQ(readAllBits(), portsWithBits({0, 1, 9, 33}));
    // Clears the tristate of port 0 alone. Both latched bits reach their relays, so 24 and 25 come
    // on after one settle time.
    CHECK_EQ(selective(0, 0, "000000000000", "000000000000", 0x00, 0x01), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readAllBits(), portsWithBits({0, 1, 9, 24, 25, 33}));
}

}  // namespace cardtest
