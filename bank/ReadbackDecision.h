// What one readback tick concludes for one switch from its four reads.
#pragma once

#include "bank/RelayModel.h"

#include <array>
#include <cstdint>

namespace vornalis::bank {

// One ReadInputBit call: its status, and the byte it read.
struct BitRead {
    std::uint32_t status = 0;
    std::uint8_t level = 0;
};

// Reads of ilRight, ilBottom, ilLeft and ilTop, in that order.
using SwitchReads = std::array<BitRead, 4>;

struct ReadbackOutcome {
    TLine actualPosition = ilNone;   // the last position known: where the arrow points
    bool readbackCorrectly = false;  // green: the selection is proven in this tick
};

// The highest-numbered input that reads set becomes the actual position; with
// none set, or a read that failed, the last one is kept. A switch is proven
// only when its selected input's own bit alone read set in this tick.
// simulateSuccess proves any switch that has a selection.
ReadbackOutcome decideReadback(TLine selected, TLine actualBefore, const SwitchReads& reads, bool simulateSuccess);

}  // namespace vornalis::bank
