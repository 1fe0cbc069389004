// What a switch's four readback bits say about its relay, given the
// selection and how long each input has been released: one word per tick.
#pragma once

#include "bank/ReadbackDecision.h"
#include "bank/RelayModel.h"

#include <array>
#include <cstdint>
#include <string>

namespace vornalis::bank {

enum class DiagnosisWord : std::uint8_t {
    NoneSelected,  // nothing selected
    Ok,            // the selected input's bit alone reads set
    NoContact,     // no bit reads set
    Several,       // more than one bit reads set
    WrongInput,    // another single bit reads set
    Stuck,         // a released input's bit still reads set three ticks on
    CardError,     // a read of the tick failed
    // Selected moments ago: the contacts do not show the selection alone yet,
    // within the relay's settle limit. Not a fault.
    Settling,
};

struct Diagnosis {
    DiagnosisWord word = DiagnosisWord::NoneSelected;
    int stuckInput = 0;  // 1..4 with Stuck, else 0

    bool operator==(const Diagnosis&) const = default;
};

// Ticks a released input's bit may take to drop before it counts as stuck.
inline constexpr int kStuckAfterTicks = 3;

// Per input (1..4 at index 0..3): ticks seen since it was released, 0 while
// it is selected. A failed read tells nothing about the relay, so it wins;
// a stuck contact comes before the other words because it names the cause.
Diagnosis diagnose(TLine selected, const SwitchReads& reads, const std::array<int, 4>& ticksSinceRelease);

// "OK", "NO CONTACT", "STUCK 2", ...
std::string diagnosisText(const Diagnosis& diagnosis);
// The word back from its text; NoneSelected for a text that is none.
Diagnosis diagnosisFromText(const std::string& text);

// Keeps one switch's release history from tick to tick. Every input counts
// as released at start, as the card's set-up clears every drive bit.
class DiagnosisTracker {
public:
    // One readback tick. driven: bit k-1 set while the bank still drives
    // input k (the masked drive mode leaves the input it left driven); such
    // an input is not released, so it never counts as stuck.
    Diagnosis observe(TLine selected, const SwitchReads& reads, std::uint8_t driven = 0);
    // The word of reads made between ticks: the history does not move.
    Diagnosis peek(TLine selected, const SwitchReads& reads, std::uint8_t driven = 0) const;
    const std::array<int, 4>& ticksSinceRelease() const { return fTicks; }
    // A select call drove the input: its release, whenever it comes, is
    // counted from the ticks after it, not from a count the input kept from
    // before (a contact held less than a tick is not stuck at once).
    void driven(TLine input);

private:
    std::array<int, 4> fTicks{};
};

}  // namespace vornalis::bank
