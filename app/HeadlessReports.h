// What a headless station says where a window would show it: the driver
// calls' log lines on standard output, the route lines a loaded file had
// that are no route on standard error.
#pragma once

#include "bank/BankListener.h"

#include <string>
#include <vector>

namespace vornalis::bank {
class SwitchBank;
}

// Writes the bank's log lines to standard output, one a line, so that a
// service manager keeps them.
class StandardOutputLog final : public vornalis::bank::BankListener {
public:
    void logLine(const std::string& line) override;
};

// Names on standard error, once per load, the route lines a loaded file had
// that are no route: a window shows them in its top bar, a headless station
// has only this to say that a save would leave them out.
class RouteProblemReport final : public vornalis::bank::BankListener {
public:
    explicit RouteProblemReport(const vornalis::bank::SwitchBank& bank) : fBank(bank) {}
    void routesChanged() override;

private:
    const vornalis::bank::SwitchBank& fBank;
    std::vector<std::string> fReported;
};
