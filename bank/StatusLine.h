// What the top bar's status area says, most important first: a card error,
// an interlock the card breaks all the same, an interlock's refusal while it shows, a switch in fault, the station's
// lock (not a fault), a journal that is not written, simulated success, else "Card ready".
#pragma once

#include "bank/CardStatus.h"
#include "bank/SwitchDiagnosis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornalis::bank {

struct StatusFacts {
    CardStatus card;
    // The rules the card reads broken (brokenOnCardText), in the order written.
    std::vector<std::string> brokenInterlocks;
    std::optional<std::string> refusal;  // the refusal's text while it shows
    struct Fault {
        int relay = 0;           // 1..5
        std::string relayLabel;  // the switch's relay label, UTF-8
        Diagnosis diagnosis;
        std::string since;       // when the word began, as the window shows times
        int selected = 0;              // the input selected, 1..4, or 0
        std::uint8_t readClosed = 0;   // bit k-1 set: input k last read closed
    };
    std::vector<Fault> faults;  // in switch order: those that lasted two readbacks
    std::optional<std::string> journalStopped;  // why the journal is not written
    bool simulatedSuccess = false;
    std::vector<std::string> notices;  // further lines, such as station rules that were ignored
    std::optional<std::string> lockOwner;  // who holds the station's lock
};

struct StatusItem {
    enum class Kind { Card, Interlock, Refusal, Fault, Lock, Journal, Simulated, Notice, Ready };
    Kind kind = Kind::Ready;
    std::string text;
    bool alarm = false;  // drawn in dark red
    // What a hover shows: every fault on a line of its own where the text
    // counts the further ones; else the text.
    std::string detail;
    bool operator==(const StatusItem&) const = default;
};

// A time as the window shows it: local, "HH:MM:SS".
std::string localClockText(std::int64_t wallMs);

// The words of the lock's status item, which the page's refusals repeat.
std::string lockedText(const std::string& owner);

// True for the words that name a fault of the relay itself.
bool isFault(const Diagnosis& diagnosis);

// The items in the order the area shows them; the first is on the line. A
// further fault is counted on the first fault's line ("(and 2 more)", before
// its sentence) rather than given a line of its own. A card error and a fault are said in plain
// words with what to do next.
std::vector<StatusItem> statusItems(const StatusFacts& facts);

}  // namespace vornalis::bank
