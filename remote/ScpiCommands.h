// The remote control commands: one table of header patterns and their
// handlers (CommandList.cpp; the handlers are in CommonCommands.cpp and
// InstrumentCommands.cpp). A pattern is written in its long form with the
// short form in upper case, optional nodes in brackets and a trailing "?"
// for a query, e.g. "SYSTem:ERRor[:NEXT]?". A header node matches its
// pattern node when it equals the short or the long form, in any case; the
// forms in between ("SYSTe") do not match.
#pragma once

#include "remote/ScpiErrors.h"
#include "remote/ScpiParser.h"
#include "remote/ScpiStatus.h"
#include "remote/SwitchBankAccess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornalis::remote {

// What a handler sees and reports. A handler checks all its parameters
// before it calls the bank, so a command that fails changes nothing. What
// concerns the session's waits (the selections made, a wait asked for) the
// handler only notes here; the session acts on it after the handler.
struct CommandContext {
    CommandContext(SwitchBankAccess& bankAccess, ErrorQueue& errorQueue, StatusModel& statusModel)
        : bank(bankAccess), errors(errorQueue), status(statusModel)
    {
    }

    SwitchBankAccess& bank;
    ErrorQueue& errors;
    StatusModel& status;
    bool messageAvailable = false;  // earlier queries of the message have answers waiting
    bool failed = false;
    // The session's key to the station's lock and the name it holds it by
    // ("LAN127.0.0.1:40532").
    LockKey lockKey = bank::kNoLockKey;
    std::string lockName;
    std::optional<std::string> answer;  // a query's answer

    // The switches this command selected (input) or released (0), in order.
    std::vector<std::pair<int, int>> selections;
    // The first failing driver status of the command's calls.
    std::uint32_t driverStatus = 0;
    // *OPC? and *WAI: the rest of the message waits for this client's selections.
    bool waitForProof = false;
    // *OPC: set operation complete once this client's selections are proven.
    bool operationCompleteRequested = false;
    // *CLS and *RST: a pending *OPC is forgotten.
    bool cancelOperationComplete = false;

    void fail(int code, std::string_view detail = {})
    {
        errors.push(code, detail);
        failed = true;
    }
    // Selects or releases (input 0) through the bank, noting the outcome.
    void drive(int relay, int input)
    {
        const std::uint32_t result = input == 0 ? bank.release(relay) : bank.select(relay, input);
        noteDriverStatus(result);
        selections.emplace_back(relay, input);
    }
    // Every switch released by the bank's one call for it; each is this
    // client's selection to wait for.
    void releaseEverySwitch()
    {
        noteDriverStatus(bank.resetInstrument());
        for (int relay = 1; relay <= kSwitchCount; ++relay)
            selections.emplace_back(relay, 0);
    }
    void noteDriverStatus(std::uint32_t result)
    {
        if (driverStatus == 0)
            driverStatus = result;
    }
};

using CommandHandler = void (*)(CommandContext&, const std::vector<Parameter>&);

class CommandTable {
public:
    CommandTable();

    struct Command {
        CommandHandler handler = nullptr;
        // It changes the bank: refused while another session holds the lock.
        bool changesBank = false;
    };
    // The command that `nodes` name in the given form (query or not);
    // nullptr when there is none.
    const Command* find(const std::vector<std::string_view>& nodes, bool query) const;
    // Every pattern of the table, in its order, as written there.
    static std::vector<std::string_view> patterns();

private:
    struct Node {
        std::string shortForm;
        std::string longForm;
        bool optional = false;
    };
    struct Entry {
        std::vector<Node> nodes;
        bool query = false;
        Command command;
    };
    static bool matches(const std::vector<Node>& pattern, std::size_t p,
                        const std::vector<std::string_view>& nodes, std::size_t n);

    std::vector<Entry> fEntries;
};

// The driver status that says the card does not respond (unplugged): -241
// rather than -240.
inline constexpr std::uint32_t kStatusNotResponding = 5;

}  // namespace vornalis::remote
