// The station as one moment's plain values: what the page, the JSON API and
// the metrics show. Switches 1 to 5 at index 0 to 4, inputs 1 to 4 at
// index 0 to 3.
#pragma once

#include "bank/BankShape.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vornalis::web {

struct InputSnapshot {
    std::string label;      // UTF-8
    unsigned pin = 0;       // the pin number the window shows
    long long closures = 0;
};

struct SwitchSnapshot {
    std::string relayLabel, inputBankLabel, outputLabel, outputNameLabel;  // UTF-8
    std::array<InputSnapshot, bank::kInputCount> inputs{};
    int selected = 0;  // 0 for none
    bool proven = false;
    std::string diagnosis;       // "OK", "NO CONTACT", "STUCK 2", "SETTLING", ...
    bool fault = false;          // the diagnosis names a fault of the relay, selected or not
    std::int64_t diagnosisSinceMs = 0;  // ms since 1970; 0 before the first readback
    // Proof times (the bank's histogram): cumulative counts per bound.
    std::vector<std::pair<int, std::uint64_t>> proofBuckets;  // bound in ms, proofs at most that long
    std::uint64_t proofCount = 0;
    std::int64_t proofSumMs = 0;
};

struct StatusSnapshot {
    std::string text;
    bool alarm = false;
    std::string detail;  // the hover's lines: every fault where text counts them
};

// A rule or a route: its name and channels (23: switch 2, input 3).
struct InterlockSnapshot {
    std::string name;  // UTF-8
    std::vector<int> channels;
    std::string text;  // the channels as a file writes them: "13,21"
    bool broken = false;  // the card reads every channel of it closed
};

struct RouteSnapshot {
    std::string name;  // UTF-8
    std::vector<int> channels;  // in the order they are selected
    std::string text;           // "13,21"
};

struct StationSnapshot {
    std::array<SwitchSnapshot, bank::kSwitchCount> switches{};
    bool cardOk = false;
    std::string cardText;      // "Card ready", "Card error (status N)"
    // The bank's status items, most important first: what the window's top
    // bar says.
    std::vector<StatusSnapshot> status;
    std::uint32_t cardError = 0;  // the last failing status while in error
    bool journalConfigured = false;
    bool journalWriting = false;
    std::string journalFile;  // the file's name, no folder
    int remoteClients = 0;
    std::string version;
    // Every interlock rule, in the order written.
    std::vector<InterlockSnapshot> interlocks;
    // The configuration's routes in the order defined, and the one in
    // effect (the bank's conclusion): its index, -1 for none.
    std::vector<RouteSnapshot> routes;
    int routeInEffect = -1;
};

}  // namespace vornalis::web
