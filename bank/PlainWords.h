// What the operator reads in place of the short words: the card's status by
// name with what to check, and a switch's diagnosis as a sentence with a next
// step. The short words stay what the journal, the remote queries and the
// JSON state carry; these are for people.
#pragma once

#include "bank/CardStatus.h"
#include "bank/SwitchDiagnosis.h"

#include <cstdint>
#include <string>

namespace vornalis::bank {

// "Card not responding (status 5): check the card's cable and power"; a
// status the card's library does not list: "Card error (status N): see the
// card's manual".
std::string plainCardError(std::uint32_t status);

// "Card ready" when ready, the plain error when failing, empty before the
// first driver call.
std::string plainCardText(const CardStatus& card);

// What a switch's relay looks like to the operator.
struct RelaySight {
    Diagnosis diagnosis;
    int selected = 0;            // the input selected, 1..4, or 0
    std::uint8_t readClosed = 0;  // bit k-1 set: input k's last read found it closed
    bool operator==(const RelaySight&) const = default;
};

// One sentence with what to do next, e.g. "Input 3 was selected but reads
// open: check the relay's drive and its contact".
std::string plainDiagnosis(const RelaySight& sight);

}  // namespace vornalis::bank
