#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/ProgramWindows.h"
#include "app/TerminationSignals.h"
#include "app/logFormUnit.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/FileError.h"
#include "widgets/RelayPanelView.h"
#include "platform/TApplication.h"
#include "remote/ScpiServer.h"
#include "remote/WindowBank.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace {

// The readable name of an exception's class.
QString kindOf(const std::exception& e)
{
    const char* name = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        const QString readable = QString::fromLatin1(demangled);
        std::free(demangled);
        return readable;
    }
#endif
    return QString::fromLatin1(name);
}

// An error that escaped start-up: said on stderr and, where someone can see
// it, in a message box.
int reportStartupFailure(const std::exception& e)
{
    const QString message = QString::fromUtf8(e.what());
    std::fprintf(stderr, "Vornalis could not start: %s: %s\n", kindOf(e).toLocal8Bit().constData(),
                 message.toLocal8Bit().constData());
    if (TApplication::hasVisibleDisplay())
        QMessageBox::critical(nullptr, QStringLiteral("Vornalis"), kindOf(e) + QStringLiteral(": ") + message);
    return 1;
}

// Calls the hook once the switch panel, the last part of the window to be
// painted, has been painted for the first time.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(TOstrelForm* form, std::function<void(TOstrelForm*)> hook)
        : QObject(nullptr), fForm(form), fHook(std::move(hook))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (fHook && event->type() == QEvent::Paint) {
            auto hook = std::move(fHook);
            fHook = nullptr;
            QMetaObject::invokeMethod(this, [this, hook] { hook(fForm); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    TOstrelForm* fForm;
    std::function<void(TOstrelForm*)> fHook;
};

}  // namespace

void loadConfigurationFromCommandLine(TOstrelForm& form, const QString& file)
{
    TApplication::runHandler([&form, &file] {
        // The Load button's dialog only offers files that exist; a name typed
        // on the command line may not, and reading it would load nothing
        // without a word.
        if (!QFileInfo::exists(file))
            throw EFileOpenError(file, QString::fromLocal8Bit(std::strerror(ENOENT)));
        form.loadConfigurationFile(file);
    });
}

int runVornalis(int& argc, char** argv, const StartupHooks& hooks)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine(arguments);
    if (commandLine.outcome() != CommandLine::Outcome::Run) {
        std::FILE* out = commandLine.outcome() == CommandLine::Outcome::Error ? stderr : stdout;
        std::fputs(commandLine.text().toLocal8Bit().constData(), out);
        return commandLine.exitCode();
    }

    const CommandLineOptions& options = commandLine.options();
    std::optional<TerminationSignals> terminationSignals;
    if (options.headless) {
        terminationSignals.emplace();
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // Qt is shown the program's name only: every argument was ours, and a
    // file named like one of Qt's options must stay a file.
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication app(qtArgc, argv);
    // Listening comes first: a port in use ends the start before any window.
    auto server = std::make_unique<vornalis::remote::ScpiServer>();
    if (options.listen) {
        QString error;
        if (!server->listen(QHostAddress(options.listenAddress), options.listenPort, error)) {
            std::fprintf(stderr, "%s: %s\n", QFileInfo(arguments.value(0)).fileName().toLocal8Bit().constData(),
                         error.toLocal8Bit().constData());
            return CommandLine::kBadCommandLine;
        }
    }
    std::unique_ptr<ProgramWindows> windows;
    try {
        windows = std::make_unique<ProgramWindows>();
    } catch (const std::exception& e) {
        return reportStartupFailure(e);
    }
    TOstrelForm* mainWindow = windows->mainWindow();
    const QString configDir = QDir(options.configDir.isEmpty() ? QDir::currentPath() : options.configDir).absolutePath();
    vornalis::remote::WindowBank bank(*mainWindow, configDir, "SIM", VORNALIS_VERSION);
    if (options.listen)
        server->serve(bank, *mainWindow);
    const QString& startingFile = commandLine.options().configFile;
    if (!startingFile.isEmpty()) {
        // Queued, so that the window is up before a possible error box.
        TOstrelForm* form = mainWindow;
        QMetaObject::invokeMethod(
            form, [form, startingFile] { loadConfigurationFromCommandLine(*form, startingFile); },
            Qt::QueuedConnection);
    }
    if (options.headless) {
        terminationSignals->watch();
        QObject::connect(&*terminationSignals, &TerminationSignals::received, &app, &QCoreApplication::quit);
        const int exitCode = app.exec();
        server.reset();
        return exitCode;
    }

    FirstPaintWatcher watcher(mainWindow, hooks.afterFirstPaint);
    if (hooks.afterFirstPaint)
        mainWindow->RelayPanel->viewport()->installEventFilter(&watcher);
    mainWindow->show();
    const int exitCode = app.exec();
    server.reset();
    mainWindow->RelayPanel->viewport()->removeEventFilter(&watcher);
    return exitCode;
}
