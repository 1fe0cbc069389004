/*
 * Steps one coordinate of the pin focus and clamps it, leaving the other as it was.
 */
#include "switchview/PinFocus.h"

#include <algorithm>

namespace vornalis {

PinFocus movePinFocus(PinFocus from, PinMove move)
{
    PinFocus to = from;
    switch (move) {
    case PinMove::Left: to.relay = std::max(0, from.relay - 1); break;
    case PinMove::Right: to.relay = std::min(kPanelSwitchCount - 1, from.relay + 1); break;
    // Clamping in int comes before the cast, so a step off the edge never becomes a TLine.
    case PinMove::Up: to.input = static_cast<TLine>(std::max<int>(ilRight, from.input - 1)); break;
    case PinMove::Down: to.input = static_cast<TLine>(std::min<int>(ilTop, from.input + 1)); break;
    }
    return to;
}

}  // namespace vornalis
