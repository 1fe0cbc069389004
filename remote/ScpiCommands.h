// The remote control commands: one table of header patterns and their
// handlers (ScpiCommands.cpp). A pattern is written in its long form with the
// short form in upper case, optional nodes in brackets and a trailing "?"
// for a query, e.g. "SYSTem:ERRor[:NEXT]?". A header node matches its
// pattern node when it equals the short or the long form, in any case; the
// forms in between ("SYSTe") do not match.
#pragma once

#include "remote/ScpiErrors.h"
#include "remote/ScpiParser.h"
#include "remote/SwitchBankAccess.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::remote {

// What a handler sees and reports. A handler checks all its parameters
// before it calls the bank, so a command that fails changes nothing.
struct CommandContext {
    CommandContext(SwitchBankAccess& bankAccess, ErrorQueue& errorQueue) : bank(bankAccess), errors(errorQueue) {}

    SwitchBankAccess& bank;
    ErrorQueue& errors;
    bool failed = false;
    std::optional<std::string> answer;  // a query's answer
    bool waitForProof = false;          // the rest of the message waits for readback proof

    void fail(int code, std::string_view detail = {})
    {
        errors.push(code, detail);
        failed = true;
    }
};

using CommandHandler = void (*)(CommandContext&, const std::vector<Parameter>&);

class CommandTable {
public:
    CommandTable();

    // The handler of the command that `nodes` name in the given form
    // (query or not); nullptr when there is none.
    CommandHandler find(const std::vector<std::string_view>& nodes, bool query) const;

private:
    struct Node {
        std::string shortForm;
        std::string longForm;
        bool optional = false;
    };
    struct Entry {
        std::vector<Node> nodes;
        bool query = false;
        CommandHandler handler = nullptr;
    };
    static bool matches(const std::vector<Node>& pattern, std::size_t p,
                        const std::vector<std::string_view>& nodes, std::size_t n);

    std::vector<Entry> fEntries;
};

// True when every switch with a selected input was found on it by the last
// readback: what *OPC? and *WAI wait for.
bool selectionsProven(const SwitchBankAccess& bank);

// The switches that have a selection not proven yet, e.g. "2,5".
std::string unprovenSwitches(const SwitchBankAccess& bank);

}  // namespace vornalis::remote
