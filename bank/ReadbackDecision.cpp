#include "bank/ReadbackDecision.h"

namespace vornalis::bank {

ReadbackOutcome decideReadback(TLine selected, TLine actualBefore, const SwitchReads& reads, bool simulateSuccess)
{
    if (simulateSuccess)
        return {selected, selected != ilNone};

    ReadbackOutcome outcome{actualBefore, false};
    bool readFailed = false;
    int setCount = 0;
    for (int line = ilRight; line <= ilTop; ++line) {
        const BitRead& read = reads[std::size_t(line - ilRight)];
        if (read.status != 0) {
            readFailed = true;
        } else if (read.level != 0) {
            outcome.actualPosition = static_cast<TLine>(line);
            ++setCount;
        }
    }
    // A card that does not answer tells nothing: keep the last position, never green.
    if (readFailed) {
        outcome.actualPosition = actualBefore;
        return outcome;
    }
    // Proof is the selected contact closed and the other three open: two
    // closed contacts put two inputs on the output.
    outcome.readbackCorrectly = setCount == 1 && selected != ilNone && outcome.actualPosition == selected;
    return outcome;
}

}  // namespace vornalis::bank
