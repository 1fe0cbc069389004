// How many times each contact was closed: the bank's one count, which the
// journal, the metrics, remote control and the health window all read.
//
// A closure is a select call that succeeded on a contact that was not
// closed (selected and driven) just before it. Without a journal the counts
// run from the start; with one, the journal's stored counts are added once
// it has read them.
#pragma once

#include "bank/BankShape.h"

#include <array>

namespace vornalis::bank {

using ContactCounts = std::array<std::array<long long, kInputCount>, kSwitchCount>;

class ClosureCounts {
public:
    // Switches 0..4, inputs 1..4; anything else counts nothing.
    long long count(int relay, int input) const;
    void add(int relay, int input);
    // relay -1: every contact. A cleared contact takes no stored count later.
    void clear(int relay, int input);
    // The counts a journal held before this run: added once, to every
    // contact not cleared since the start.
    void addStored(const ContactCounts& stored);
    bool storedAdded() const { return fStoredAdded; }

private:
    ContactCounts fCounts{};
    std::array<std::array<bool, kInputCount>, kSwitchCount> fCleared{};
    bool fStoredAdded = false;
};

}  // namespace vornalis::bank
