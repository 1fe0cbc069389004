// The switch bank's decisions without widgets or a card: the calls and log
// lines of a selection, the readback decision of a tick, the card status.
#include "bank/CardStatus.h"
#include "bank/ReadbackDecision.h"
#include "bank/SelectionPlan.h"

#include "tests/common/check.h"

#include <string>
#include <vector>

using namespace vornalis::bank;

namespace {

// logLine prints the device in decimal, so this value is the 4294967293 in the expected lines
// below.
constexpr std::uint32_t kSoleDevice = 0xFFFFFFFDu;

std::array<TRelayPositionData, TLineCount> numbering(int relayIndex)
{
    std::array<TRelayPositionData, TLineCount> table{};
    for (int line = 0; line < TLineCount; ++line)
        table[std::size_t(line)] = relayNumbering(relayIndex, line);
    return table;
}

// Reads only the first callCount entries of the plan, as the rest of calls is no part of it.
std::vector<std::string> logOf(const SelectionPlan& plan)
{
    std::vector<std::string> lines;
    for (int i = 0; i < plan.callCount; ++i)
        lines.push_back(logLine(plan.calls[std::size_t(i)], kSoleDevice));
    return lines;
}

void selectionTable()
{
    // relay counts from 0, while the inputs of TLine count from 1. An input's output bit is relay
    // * 4 + input - 1: relay 4 with ilLeft (3) gives 16 + 2 = 18.
    struct Row {
        const char* name;
        int relay;
        TLine previous;
        TLine requested;
        DriveMode mode;
        bool accepted;
        std::vector<std::string> log;
    };
    // In a log line the last number is -1 to set and 0 to clear. In the first row switch 1 leaves
    // input 2, bit 4 + 1 = 5, for input 3, bit 4 + 2 = 6, and the old bit must be cleared before
    // the new one is set.
    const Row rows[] = {
        {"bit-write: release then select", 1, ilBottom, ilLeft, DriveMode::BitWrite, true,
         {"WriteOutputBit(4294967293, 5, 0);", "WriteOutputBit(4294967293, 6, -1);"}},
        {"bit-write: same input selects again, no release", 2, ilTop, ilTop, DriveMode::BitWrite, true,
         {"WriteOutputBit(4294967293, 11, -1);"}},
        {"bit-write: first selection releases nothing", 0, ilNone, ilRight, DriveMode::BitWrite, true,
         {"WriteOutputBit(4294967293, 0, -1);"}},
        {"bit-write: none releases the previous input only", 4, ilLeft, ilNone, DriveMode::BitWrite, true,
         {"WriteOutputBit(4294967293, 18, 0);"}},
        {"bit-write: none after none writes nothing", 3, ilNone, ilNone, DriveMode::BitWrite, true, {}},
        {"masked: one call, nothing released", 1, ilBottom, ilLeft, DriveMode::Masked, true,
         {"SetupPortsSelective(4294967293, 6, -1);"}},
        {"masked: none writes nothing", 1, ilBottom, ilNone, DriveMode::Masked, true, {}},
        {"the output pin is refused", 4, ilRight, ilCenter, DriveMode::BitWrite, false, {}},
        {"the end marker is refused", 0, ilRight, ilLast, DriveMode::Masked, false, {}},
        {"a value past the end is refused", 0, ilRight, static_cast<TLine>(200), DriveMode::BitWrite, false, {}},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        const SelectionPlan plan = planSelection(numbering(row.relay), row.previous, row.requested, row.mode);
        CHECK_EQ(plan.accepted, row.accepted);
        const std::vector<std::string> log = logOf(plan);
        // The sizes are compared first and the loop stops at the shorter list, so a missing or
        // extra line is a failed check and not a read past the end.
        CHECK_EQ(log.size(), row.log.size());
        for (std::size_t i = 0; i < log.size() && i < row.log.size(); ++i)
            CHECK_EQ(log[i], row.log[i]);
    }
}

void maskedDataHoldsTheOneBit()
{
    // Switch 5, input 4: output bit 19, port 2, bit 3.
    const SelectionPlan plan = planSelection(numbering(4), ilRight, ilTop, DriveMode::Masked);
    CHECK_EQ(plan.callCount, 1);
    const DriverCall& call = plan.calls[0];
    CHECK(call.kind == DriverCall::Kind::SetupPortsSelective);
    // Bit 19 is 2 * 8 + 3, so only port 2 may carry a mask, 1 << 3 = 0x08. A mask bit on another
    // port would draw outputs of other switches into the call.
    for (std::size_t port = 0; port < 6; ++port) {
        CHECK_EQ(unsigned(call.dataMask[port]), port == 2 ? 0x08u : 0u);
        CHECK_EQ(unsigned(call.data[port]), port == 2 ? 0x08u : 0u);
    }
}

void failureLineForm()
{
    // The two leading spaces belong to the form. The second status is the largest 32-bit value and
    // must print unsigned, not as -1.
    CHECK_EQ(failureLine(5), std::string("  failed: status 5"));
    CHECK_EQ(failureLine(4294967295u), std::string("  failed: status 4294967295"));
}

// Builds the four reads of one switch: inputs count from 1 and are stored from 0, a listed input
// reads 0xFF, and failingInput 0 means that no read fails.
SwitchReads readsOf(std::initializer_list<int> setInputs, int failingInput = 0)
{
    SwitchReads reads{};
    for (int input : setInputs)
        reads[std::size_t(input - 1)].level = 0xFF;
    // Comes after the loop and replaces the whole entry, so an input named in both arguments
    // counts as failed.
    if (failingInput != 0)
        reads[std::size_t(failingInput - 1)] = {7, 0};
    return reads;
}

void readbackTable()
{
    struct Row {
        const char* name;
        TLine selected;
        TLine before;
        SwitchReads reads;
        bool simulate;
        TLine actual;
        bool green;
    };
    // With inputs 2 and 4 set and ilTop (4) selected, the higher input gives the position, yet
    // green stays false because a second contact is closed.
    const Row rows[] = {
        {"agrees", ilLeft, ilNone, readsOf({3}), false, ilLeft, true},
        {"disagrees", ilLeft, ilNone, readsOf({1}), false, ilRight, false},
        {"two set: the later takes the arrow, two closed contacts prove nothing", ilTop, ilNone, readsOf({2, 4}), false, ilTop, false},
        {"two set: the later wins against the selection", ilRight, ilNone, readsOf({1, 3}), false, ilLeft, false},
        {"none set keeps the last position but is not proven", ilBottom, ilBottom, readsOf({}), false, ilBottom,
         false},
        {"none set after another position", ilRight, ilTop, readsOf({}), false, ilTop, false},
        {"nothing selected is never green", ilNone, ilNone, readsOf({}), false, ilNone, false},
        {"nothing selected, a bit set", ilNone, ilNone, readsOf({2}), false, ilBottom, false},
        {"a failed read keeps the last position", ilLeft, ilLeft, readsOf({3}, 1), false, ilLeft, false},
        {"simulated success", ilTop, ilNone, readsOf({1}), true, ilTop, true},
        {"simulated success over failed reads", ilTop, ilNone, readsOf({}, 2), true, ilTop, true},
        {"simulated, nothing selected", ilNone, ilRight, readsOf({2}), true, ilNone, false},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        const ReadbackOutcome outcome = decideReadback(row.selected, row.before, row.reads, row.simulate);
        CHECK_EQ(int(outcome.actualPosition), int(row.actual));
        CHECK_EQ(outcome.readbackCorrectly, row.green);
    }
}

void cardStatusSequence()
{
    // One object goes through the whole sequence, since each record replaces the state of the one
    // before: 5 gives way to 9, and a 0 brings back the ready text.
    CardStatus status;
    CHECK_EQ(status.text(), std::string());
    status.record(0);
    CHECK_EQ(status.text(), std::string("Card ready"));
    status.record(5);
    CHECK_EQ(status.text(), std::string("Card error (status 5)"));
    status.record(9);
    CHECK_EQ(status.text(), std::string("Card error (status 9)"));
    CHECK_EQ(status.lastError(), 9u);
    status.record(0);
    CHECK_EQ(status.text(), std::string("Card ready"));
    CHECK(status.state() == CardStatus::State::Ready);
}

}  // namespace

int main(int argc, char** argv)
{
    check::only(argc, argv);
    CHECK_PART(selectionTable);
    CHECK_PART(maskedDataHoldsTheOneBit);
    CHECK_PART(failureLineForm);
    CHECK_PART(readbackTable);
    CHECK_PART(cardStatusSequence);
    return check::finish();
}
