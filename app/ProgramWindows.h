// The program's two windows, built the one way the program builds them: the
// main window (global set before its creation handler runs), then the log
// window. Start-up, the test fixture and the benchmarks all use this.
#pragma once

#include <memory>

class TDialogs;
class TLogForm;
class TOstrelForm;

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

private:
    void clearGlobals();

    std::unique_ptr<TOstrelForm> fMain;
    std::unique_ptr<TLogForm> fLog;
};
