// The program's two windows over the switch bank, built the one way the
// program builds them: the bank, then the main window (global set before its
// creation handler runs), then the log window, which lists the bank's driver
// calls. Start-up, the test fixture and the benchmarks all use this.
#pragma once

#include "bank/BankListener.h"

#include <memory>

class TDialogs;
class TLogForm;
class TOstrelForm;

namespace vornalis::bank {
struct Station;
}

class ProgramWindows {
public:
    // Throws what the creation handler throws; the globals are then cleared
    // and nothing is left behind. Without dialogs the window keeps its own.
    explicit ProgramWindows(std::unique_ptr<TDialogs> dialogs = nullptr);
    // Clears the globals before the windows go.
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    TOstrelForm* mainWindow() const { return fMain.get(); }
    TLogForm* logWindow() const { return fLog.get(); }
    vornalis::bank::Station& station() const { return *fStation; }

private:
    // Appends the bank's log lines to the log window.
    class LogFeed final : public vornalis::bank::BankListener {
    public:
        explicit LogFeed(TLogForm& log) : fLog(log) {}
        void logLine(const std::string& line) override;

    private:
        TLogForm& fLog;
    };

    void clearGlobals();

    std::unique_ptr<vornalis::bank::Station> fStation;
    std::unique_ptr<TOstrelForm> fMain;
    std::unique_ptr<TLogForm> fLog;
    std::unique_ptr<LogFeed> fLogFeed;
};
