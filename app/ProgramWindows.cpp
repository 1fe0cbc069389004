/*
 * Builds the bank, the main window and the log window as one unit and takes the windows down in
 * reverse. Two global pointers mirror the window members; they are cleared before a window is
 * destroyed and also when construction throws.
 */
#include "app/ProgramWindows.h"

#include "app/logFormUnit.h"
#include "bank/Station.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/Dialogs.h"

ProgramWindows::ProgramWindows(std::unique_ptr<TDialogs> dialogs) : fStation(std::make_unique<vornalis::bank::Station>())
{
    try {
        fMain = std::make_unique<TOstrelForm>();
        fMain->setDialogs(std::move(dialogs));
        fMain->setBank(fStation->bank, fStation->files);
        OstrelForm = fMain.get();
        fMain->FormCreate(fMain.get());
        fLog = std::make_unique<TLogForm>();
        LogForm = fLog.get();
        fLogFeed = std::make_unique<LogFeed>(*fLog);
        fStation->bank.addListener(fLogFeed.get());
        QObject::connect(fMain.get(), &TOstrelForm::logWindowWanted, fLog.get(), &QWidget::setVisible);
    } catch (...) {
        clearGlobals();
        throw;
    }
}

ProgramWindows::~ProgramWindows()
{
    clearGlobals();
    // The bank was given a raw pointer to the feed, and the feed holds a reference to the log
    // window, so the order is unhook, feed, window.
    if (fLogFeed)
        fStation->bank.removeListener(fLogFeed.get());
    fLogFeed.reset();
    fLog.reset();
    fMain.reset();
}

void ProgramWindows::clearGlobals()
{
    LogForm = nullptr;
    OstrelForm = nullptr;
}

void ProgramWindows::LogFeed::logLine(const std::string& line)
{
    fLog.setLog(QString::fromStdString(line));
}
