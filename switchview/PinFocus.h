// Which input pin of the switch panel the keyboard is on, and where each
// arrow key takes it. Pure: no Qt.
#pragma once

#include "bank/RelayModel.h"

namespace vornalis {

inline constexpr int kPanelSwitchCount = 5;

struct PinFocus {
    int relay = 0;          // 0..4, left to right
    TLine input = ilRight;  // one of the four inputs

    bool operator==(const PinFocus&) const = default;
};

// Left and Right go to the neighbouring switch on the same input; Up and Down
// go to the previous and next input (1 to 4) of the same switch. Moves stop
// at the edges rather than wrapping, so a held key cannot run past the pin
// the operator aims at.
enum class PinMove { Left, Right, Up, Down };

PinFocus movePinFocus(PinFocus from, PinMove move);

}  // namespace vornalis
