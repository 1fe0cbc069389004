#include "app/ProgramWindows.h"

#include "app/logFormUnit.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/Dialogs.h"

ProgramWindows::ProgramWindows(std::unique_ptr<TDialogs> dialogs)
{
    try {
        fMain = std::make_unique<TOstrelForm>();
        fMain->setDialogs(std::move(dialogs));
        OstrelForm = fMain.get();
        fMain->FormCreate(fMain.get());
        fLog = std::make_unique<TLogForm>();
        LogForm = fLog.get();
    } catch (...) {
        clearGlobals();
        throw;
    }
}

ProgramWindows::~ProgramWindows()
{
    clearGlobals();
    fLog.reset();
    fMain.reset();
}

void ProgramWindows::clearGlobals()
{
    LogForm = nullptr;
    OstrelForm = nullptr;
}
