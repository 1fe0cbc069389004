// A switch's diagnosis as a table: the four bits of a tick, the selection and
// the release history in, the word out; then the history kept over ticks.
#include "bank/SwitchDiagnosis.h"

#include "tests/common/check.h"

#include <string>
#include <vector>

using namespace vornalis::bank;

namespace {

// Bits given as a string of four characters for inputs 1..4: '1' set,
// '0' clear, 'x' a failed read.
SwitchReads reads(const char* bits)
{
    SwitchReads out{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (bits[i] == '1')
            out[i].level = 0xFF;
        else if (bits[i] == 'x')
            out[i].status = 1;
    }
    return out;
}

constexpr std::array<int, 4> kLongReleased{3, 3, 3, 3};
constexpr std::array<int, 4> kJustReleased{1, 1, 1, 1};

void diagnosisTable()
{
    struct Row {
        const char* name;
        const char* bits;
        TLine selected;
        std::array<int, 4> history;
        const char* word;
    };
    const Row rows[] = {
        {"selected bit alone", "0010", ilLeft, {3, 3, 0, 3}, "OK"},
        {"nothing reads set", "0000", ilTop, {3, 3, 3, 0}, "NO CONTACT"},
        {"two bits, neither released long", "1100", ilRight, {0, 1, 1, 1}, "SEVERAL"},
        {"all four, just released", "1111", ilBottom, {1, 0, 2, 2}, "SEVERAL"},
        {"another single bit", "1000", ilBottom, {2, 0, 2, 2}, "WRONG INPUT"},
        {"released input still set on the third tick", "0101", ilTop, {3, 3, 3, 0}, "STUCK 2"},
        {"released input set on the second tick is not stuck yet", "0101", ilTop, {3, 2, 3, 0}, "SEVERAL"},
        {"stuck without the selected bit", "1000", ilLeft, {3, 3, 0, 3}, "STUCK 1"},
        {"the lowest stuck input is named", "1001", ilBottom, kLongReleased, "STUCK 1"},
        {"stuck while nothing is selected", "0010", ilNone, kLongReleased, "STUCK 3"},
        {"nothing selected, nothing set", "0000", ilNone, kLongReleased, "NONE SELECTED"},
        {"nothing selected, a bit just released", "0100", ilNone, kJustReleased, "NONE SELECTED"},
        {"a failed read wins over a set bit", "01x0", ilBottom, {3, 0, 3, 3}, "CARD ERROR"},
        {"a failed read wins over stuck", "1x00", ilLeft, kLongReleased, "CARD ERROR"},
        {"a failed read with nothing selected", "xxxx", ilNone, kLongReleased, "CARD ERROR"},
        {"the selected input's own history never makes it stuck", "0001", ilTop, kLongReleased, "OK"},
    };
    for (const Row& row : rows) {
        check::Case scope(row.name);
        const Diagnosis d = diagnose(row.selected, reads(row.bits), row.history);
        CHECK_EQ(diagnosisText(d), std::string(row.word));
        // The journal stores the text; it must read back as the same word.
        CHECK(diagnosisFromText(diagnosisText(d)) == d);
    }
}

// Input 2 selected, then input 1; input 2's bit never drops.
void trackerCountsTicksAfterRelease()
{
    DiagnosisTracker tracker;
    CHECK_EQ(diagnosisText(tracker.observe(ilBottom, reads("0100"))), std::string("OK"));
    const std::vector<std::string> expected = {"SEVERAL", "SEVERAL", "STUCK 2", "STUCK 2"};
    for (std::size_t tick = 0; tick < expected.size(); ++tick) {
        check::Case scope(expected[tick].c_str());
        CHECK_EQ(diagnosisText(tracker.observe(ilRight, reads("1100"))), expected[tick]);
    }
    // Selected again, the bit is its own: no longer stuck.
    CHECK_EQ(diagnosisText(tracker.observe(ilBottom, reads("0100"))), std::string("OK"));
}

// At start every input counts as released by the card's set-up.
void trackerStartsReleased()
{
    DiagnosisTracker tracker;
    CHECK_EQ(diagnosisText(tracker.observe(ilRight, reads("1001"))), std::string("SEVERAL"));
    CHECK_EQ(diagnosisText(tracker.observe(ilRight, reads("1001"))), std::string("SEVERAL"));
    CHECK_EQ(diagnosisText(tracker.observe(ilRight, reads("1001"))), std::string("STUCK 4"));
}

void textsThatAreNoWord()
{
    for (const char* text : {"", "STUCK 5", "STUCK", "ok", "STUCK 12"}) {
        check::Case scope(text);
        CHECK(diagnosisFromText(text) == Diagnosis{});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    check::only(argc, argv);
    CHECK_PART(diagnosisTable);
    CHECK_PART(trackerCountsTicksAfterRelease);
    CHECK_PART(trackerStartsReleased);
    CHECK_PART(textsThatAreNoWord);
    return check::finish();
}
