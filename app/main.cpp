// Vornalis: start-up. Creates the main window, then the log window, and runs
// the event loop until the main window is closed.
#include "app/logFormUnit.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/TApplication.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

// An error that escaped start-up: said on stderr and, where someone can see
// it, in a message box; the program then ends with exit code 1.
int reportStartupFailure(const char* kind, const QString& message)
{
    std::fprintf(stderr, "Vornalis could not start: %s: %s\n", kind, message.toLocal8Bit().constData());
    if (TApplication::hasVisibleDisplay())
        QMessageBox::critical(nullptr, QStringLiteral("Vornalis"), message);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    std::unique_ptr<TOstrelForm> mainWindow;
    std::unique_ptr<TLogForm> logWindow;
    try {
        // The global is set before the creation handler runs: the handler uses it.
        mainWindow = std::make_unique<TOstrelForm>();
        OstrelForm = mainWindow.get();
        OstrelForm->FormCreate(OstrelForm);

        logWindow = std::make_unique<TLogForm>();
        LogForm = logWindow.get();
    } catch (const std::exception& e) {
        OstrelForm = nullptr;
        LogForm = nullptr;
        return reportStartupFailure(typeid(e).name(), QString::fromUtf8(e.what()));
    }

    mainWindow->show();
    const int exitCode = app.exec();
    LogForm = nullptr;
    OstrelForm = nullptr;
    return exitCode;
}
