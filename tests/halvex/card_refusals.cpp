// Refused arguments change nothing, an absent card answers nothing, and the
// control API's ranges and status texts.
#include "CardTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace cardtest {

namespace {

using CardCall = std::function<std::uint32_t(std::uint8_t* value)>;

// One driver or control call with the status it must return. The name is a string of its own
// because some names are put together at run time.
struct CallRow {
    std::string name;
    // Receives the address of the caller's value byte; calls that read nothing ignore it.
    CardCall call;
    std::uint32_t status;
};

// Outputs 0-2 with mixed levels, port 2 floating, 26 stuck, relays settled.
void startErrorCase()
{
    // Gives every part of cardState() something to lose, so that a refused call which still
    // changes a port, a float or a stuck input is noticed.
    startFromPowerOn();
    CHECK_EQ(setUp(0, 0x07, "5AA53C000000"), HALVEX_STATUS_OK);
    CHECK_EQ(selective(0, 0, "000000000000", "000000000000", 0x04, 0x04), HALVEX_STATUS_OK);
    CHECK_EQ(HalvexSim_SetStuck(26, 1), HALVEX_STATUS_OK);
    // Lets the relays settle first; otherwise an input could change later for a reason that has
    // nothing to do with the call under test.
    advance(10);
    // Port 3 follows port 0, and the stuck bit 26 adds 04 to its 5A, giving 5E. Port 4 follows
    // port 1 with A5. Port 5 is 00 because port 2 floats, although port 2 keeps its latch of 3C.
    CHECK_EQ(cardState(), std::string("out=111000 float=001000 levels=5A A5 3C 5E A5 00 stuck=26=1"));
}

}  // namespace

// Makes each refused call on a freshly prepared card and compares the state before and after, so a
// call that applies part of its work before refusing fails too.
void badArgumentsChangeNothing()
{
    // Builds a SetupPorts call with the chosen faults. The inner lambda copies its settings, since
    // it runs long after this one has returned; mask and data are made anew inside each call.
    const auto setUpAll = [](std::uint32_t device, bool nullMask, bool nullData) {
        return [=](std::uint8_t*) {
            const std::uint8_t mask = 0x3F;
            const Block data = block("FFFFFFFFFFFF");
            return SetupPorts(device, 0, nullMask ? nullptr : &mask, nullData ? nullptr : data.data());
        };
    };
    // Rows with two faults fix the order of the checks: device before pointer, pointer before bit,
    // device before bit. A selective call is judged by the directions it asks for, so data for
    // port 0 is refused when the same call makes port 0 an input, though it is an output until
    // then.
    std::vector<CallRow> rows = {
        {"SetupPorts device 1", setUpAll(1, false, false), HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPorts device 0xFFFFFFFE", setUpAll(0xFFFFFFFEu, false, false), HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPorts null mask", setUpAll(SoleDevice, true, false), HALVEX_STATUS_NULL_POINTER},
        {"SetupPorts null data", setUpAll(SoleDevice, false, true), HALVEX_STATUS_NULL_POINTER},
        {"SetupPorts device before pointer", setUpAll(2, false, true), HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPortsSelective device 1",
         [](std::uint8_t*) { return selective(0x3F, 0x3F, "FFFFFFFFFFFF", "FFFFFFFFFFFF", 0, 0x3F, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPortsSelective data bit of an input port",
         [](std::uint8_t*) { return selective(0x07, 0x07, "FF0000010000", "FF0000010000", 0, 0x04); },
         HALVEX_STATUS_BIT_NOT_OUTPUT},
        {"SetupPortsSelective data bit of a port it makes an input",
         [](std::uint8_t*) { return selective(0x00, 0x01, "FF0000000000", "010000000000", 0, 0); },
         HALVEX_STATUS_BIT_NOT_OUTPUT},
        {"ReadInputBit device 2", [](std::uint8_t* value) { return ReadInputBit(2, 1, value); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"ReadInputBit null value", [](std::uint8_t*) { return ReadInputBit(SoleDevice, 1, nullptr); },
         HALVEX_STATUS_NULL_POINTER},
        {"ReadInputBit bit 48", [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 48, value); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"ReadInputBit bit 0xFFFFFFFF",
         [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 0xFFFFFFFFu, value); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"ReadInputBit pointer before bit", [](std::uint8_t*) { return ReadInputBit(SoleDevice, 48, nullptr); },
         HALVEX_STATUS_NULL_POINTER},
        {"WriteOutputBit device 1", [](std::uint8_t*) { return WriteOutputBit(1, 0, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"WriteOutputBit bit 48", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 48, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"WriteOutputBit bit 0xFFFFFFFF", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 0xFFFFFFFFu, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"WriteOutputBit bit of an input port", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 24, 1); },
         HALVEX_STATUS_BIT_NOT_OUTPUT},
        {"WriteOutputBit device before bit", [](std::uint8_t*) { return WriteOutputBit(7, 48, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetStuck bit 23", [](std::uint8_t*) { return HalvexSim_SetStuck(23, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"SetStuck bit 48", [](std::uint8_t*) { return HalvexSim_SetStuck(48, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"ClearStuck bit 23", [](std::uint8_t*) { return HalvexSim_ClearStuck(23); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
    };
    // Each of the six pointers of SetupPortsSelective in turn, in a call that
    // would change everything were it not refused.
    const char* const pointerNames[6] = {"output", "outputMask", "data", "dataMask", "tristate", "tristateMask"};
    for (int argument = 0; argument < 6; ++argument) {
        // The index is captured by value, so each row keeps its own pointer number after the loop
        // has moved on.
        rows.push_back({std::string("SetupPortsSelective null ") + pointerNames[argument],
                        [argument](std::uint8_t*) {
                            const std::uint8_t all = 0x3F;
                            const std::uint8_t none = 0;
                            const Block ones = block("FFFFFFFFFFFF");
                            // In the order of pointerNames. With all six present the call would
                            // make every port an output, set every latch to FF and stop port 2
                            // floating.
                            const std::uint8_t* bytes[6] = {&all, &all, ones.data(), ones.data(), &none, &all};
                            // Exactly one pointer is null, so the status can come from no other
                            // argument.
                            bytes[argument] = nullptr;
                            return SetupPortsSelective(SoleDevice, bytes[0], bytes[1], bytes[2], bytes[3],
                                                       bytes[4], bytes[5]);
                        },
                        HALVEX_STATUS_NULL_POINTER});
    }

    for (const CallRow& row : rows) {
        const check::Case scope(row.name.c_str());
        startErrorCase();
        const std::string before = cardState();
        // 0xAB is neither 0 nor 1, so a level stored by a refused read would be seen.
        std::uint8_t value = kUntouched;

        CHECK_EQ(row.call(&value), row.status);

        CHECK_EQ(value, kUntouched);
        CHECK_EQ(cardState(), before);
    }
}

// Makes each call twice, first with the card absent and then with it back, to show that absence
// alone caused the failure.
void absentCardAnswersNothing()
{
    // The status here is the one expected once the card is back. The device 1 row shows that
    // absence is checked first: it also gives "not responding" while the card is away, and "no
    // such device" only afterwards.
    const std::vector<CallRow> rows = {
        {"SetupPorts", [](std::uint8_t*) { return setUp(0, 0x3F, "FFFFFFFFFFFF"); }, HALVEX_STATUS_OK},
        {"SetupPortsSelective",
         [](std::uint8_t*) { return selective(0x07, 0x07, "FF0000000000", "FF0000000000", 0, 0xFF); },
         HALVEX_STATUS_OK},
        {"ReadInputBit", [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 1, value); }, HALVEX_STATUS_OK},
        {"WriteOutputBit", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 0, 1); }, HALVEX_STATUS_OK},
        {"WriteOutputBit to no such device", [](std::uint8_t*) { return WriteOutputBit(1, 0, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
    };
    for (const CallRow& row : rows) {
        // A named local declared before scope, so its text outlives the case that is given a
        // pointer to it.
        const std::string name = "absent card: " + row.name;
        const check::Case scope(name.c_str());
        startErrorCase();
        const std::string before = cardState();
        std::uint8_t value = kUntouched;

        HalvexSim_SetAbsent(1);
        CHECK_EQ(HalvexSim_IsAbsent(), 1);
        CHECK_EQ(row.call(&value), HALVEX_STATUS_NOT_RESPONDING);
        CHECK_EQ(value, kUntouched);
        // The control API still shows the card's state while the driver calls fail, which makes
        // this comparison possible.
        CHECK_EQ(cardState(), before);

        // The same call is repeated on the untouched card, this time with its ordinary result.
        HalvexSim_SetAbsent(0);
        CHECK_EQ(row.call(&value), row.status);
    }
}

void controlRangesAndStatusTexts()
{
    const check::Case scope("control ranges and status texts");
    startFromPowerOn();
    // The queries answer -1 outside their range. Six ports of eight bits make 47 the last bit and
    // 5 the last port; only input bits 24 to 47 can be stuck, so 23 is refused as well as 48.
    CHECK_EQ(HalvexSim_BitLevel(48), -1);
    CHECK_EQ(HalvexSim_PortIsOutput(6), -1);
    CHECK_EQ(HalvexSim_PortIsFloating(6), -1);
    CHECK_EQ(HalvexSim_StuckLevel(23), -1);
    CHECK_EQ(HalvexSim_StuckLevel(48), -1);

    struct Row {
        std::uint32_t status;
        const char* text;
    };
    // The last two rows lie outside the named statuses, one just past "device not responding" and
    // one at the top of the range; both must still give a text.
    const Row rows[] = {
        {HALVEX_STATUS_OK, "ok"},
        {HALVEX_STATUS_NO_SUCH_DEVICE, "no such device"},
        {HALVEX_STATUS_BIT_OUT_OF_RANGE, "bit out of range"},
        {HALVEX_STATUS_NULL_POINTER, "null pointer"},
        {HALVEX_STATUS_BIT_NOT_OUTPUT, "bit not an output"},
        {HALVEX_STATUS_NOT_RESPONDING, "device not responding"},
        {6, "unknown status"},
        {0xFFFFFFFFu, "unknown status"},
    };
    for (const Row& row : rows)
        CHECK_EQ(HalvexSim_StatusText(row.status), row.text);
}

}  // namespace cardtest
