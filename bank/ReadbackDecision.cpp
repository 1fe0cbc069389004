#include "bank/ReadbackDecision.h"

namespace vornalis::bank {

ReadbackOutcome decideReadback(TLine selected, TLine actualBefore, const SwitchReads& reads, bool simulateSuccess)
{
    if (simulateSuccess)
        return {selected, selected != ilNone};

    ReadbackOutcome outcome{actualBefore, false};
    bool readFailed = false;
    bool anySet = false;
    for (int line = ilRight; line <= ilTop; ++line) {
        const BitRead& read = reads[std::size_t(line - ilRight)];
        if (read.status != 0) {
            readFailed = true;
        } else if (read.level != 0) {
            outcome.actualPosition = static_cast<TLine>(line);
            anySet = true;
        }
    }
    // A card that does not answer tells nothing: keep the last position, never green.
    if (readFailed) {
        outcome.actualPosition = actualBefore;
        return outcome;
    }
    outcome.readbackCorrectly = anySet && selected != ilNone && outcome.actualPosition == selected;
    return outcome;
}

}  // namespace vornalis::bank
