/*
 * Turns a command line into a running station and an exit code. runVornalis parses first, and an
 * export, a help text or a mistake ends there; otherwise control passes to runHeadless or
 * runWindow. Both keep one order: signals blocked, application object, listening sockets, the
 * bank, the shared services, then the event loop. The servers are given a bank only when the
 * services are built, and after the loop VXI-11 is stopped before the objects it uses go.
 */
#include "app/Startup.h"

#include "app/BankSignals.h"
#include "app/CommandLine.h"
#include "app/HeadlessReports.h"
#include "app/JournalAnswerGate.h"
#include "app/ParentConsole.h"
#include "app/ProgramWindows.h"
#include "app/RelayHealth.h"
#include "app/StationServices.h"
#include "app/TerminationSignals.h"
#include "app/Vxi11Face.h"
#if VORNALIS_WITH_WEB
#include "app/WebFace.h"
#include "web/WebServer.h"
#endif
#include "bank/Station.h"
#include "journal/Journal.h"
#include "journal/JournalExport.h"
#include "app/logFormUnit.h"
#include "mainwindow/BankReadbackTimer.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "widgets/RelayPanelView.h"
#include "platform/TApplication.h"
#include "remote/ScpiServer.h"
#include "remote/BankAccess.h"
#include "remote/CardIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>

#include <cstdio>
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
    // Applied to a reference to a polymorphic class, typeid gives the class of the object actually
    // thrown, not std::exception.
    const char* name = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below. If demangling fails, the
    // raw name is returned.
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
int reportStartupFailure(const std::exception& e, bool inWindow = true)
{
    const QString message = QString::fromUtf8(e.what());
    std::fprintf(stderr, "Vornalis could not start: %s: %s\n", kindOf(e).toLocal8Bit().constData(),
                 message.toLocal8Bit().constData());
    // The headless path passes false for inWindow: it has only a QCoreApplication, and a message
    // box needs the full widget application.
    if (inWindow && TApplication::hasVisibleDisplay())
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
            // The hook is taken out before it is called, so a second paint cannot schedule it
            // again. The explicit nullptr is needed because a moved-from std::function is left in
            // an unspecified state.
            auto hook = std::move(fHook);
            fHook = nullptr;
            // An event filter sees the event before its target does. Queueing runs the hook after
            // this paint has been handled; with the watcher as context, the call is dropped if the
            // watcher is destroyed first.
            QMetaObject::invokeMethod(this, [this, hook] { hook(fForm); }, Qt::QueuedConnection);
        }
        // False lets the event go on to the panel; true would swallow the paint.
        return false;
    }

private:
    TOstrelForm* fForm;
    std::function<void(TOstrelForm*)> fHook;
};

// --journal-export: 0 when written, 2 when the target is refused (the
// journal itself, another database), 1 when the journal cannot be read or
// the file not written. No display is needed.
int exportJournal(int& argc, char** argv, const CommandLineOptions& options)
{
    // Qt keeps a reference to this count, so it must be a variable that lives as long as the
    // application object.
    int qtArgc = argc > 0 ? 1 : 0;
    const QCoreApplication app(qtArgc, argv);  // Qt's SQL driver is a plugin
    const QString journal =
        options.journalFile.isEmpty() ? vornalis::journal::defaultJournalPath() : options.journalFile;
    // Stays empty when the date is not valid, rather than carrying a number made from an invalid
    // date.
    std::optional<qint64> since;
    if (options.since.isValid())
        since = options.since.toMSecsSinceEpoch();
    QString error;
    const auto outcome = vornalis::journal::exportJournalCsv(journal, options.exportFile, since, &error);
    if (outcome != vornalis::journal::ExportOutcome::Written)
        std::fprintf(stderr, "Vornalis: %s\n", error.toLocal8Bit().constData());
    return outcome == vornalis::journal::ExportOutcome::Written   ? 0
           : outcome == vornalis::journal::ExportOutcome::Refused ? CommandLine::kBadCommandLine
                                                                  : 1;
}

}  // namespace

QString journalPathFor(const CommandLineOptions& options)
{
    // noJournal wins over a named file. RelayHealth takes the empty path to mean no journal, and
    // StationServices tests it to tell a journal that is off from one that failed to open.
    if (options.noJournal)
        return {};
    return options.journalFile.isEmpty() ? vornalis::journal::defaultJournalPath() : options.journalFile;
}

vornalis::journal::JournalOptions journalOptionsFor(const CommandLineOptions& options)
{
    vornalis::journal::JournalOptions journal;
    journal.keepDays = options.journalKeepDays;
    // Widened before multiplying: 2048 MB is 2147483648 bytes, one more than a 32-bit int can
    // hold.
    journal.maxBytes = qint64(options.journalMaxMb) * 1024 * 1024;
    return journal;
}

void loadConfigurationFromCommandLine(TOstrelForm& form, const QString& file)
{
    TApplication::runHandler([&form, &file] { form.loadNamedConfigurationFile(file); });
}

namespace {

// Listening comes first: a port in use ends the start before anything else.
bool listenIfAsked(vornalis::remote::ScpiServer& server, const CommandLineOptions& options,
                   const QStringList& arguments)
{
    // Not being asked counts as success, so a false result means that listening was tried and
    // failed.
    if (!options.listen)
        return true;
    server.setProofTimeoutMs(options.proofTimeoutMs);
    QString error;
    if (server.listen(QHostAddress(options.listenAddress), options.listenPort, error))
        return true;
    // Only the file name of the program's path is printed. value(0) gives an empty string when
    // there are no arguments, where indexing would be invalid.
    std::fprintf(stderr, "%s: %s\n", QFileInfo(arguments.value(0)).fileName().toLocal8Bit().constData(),
                 error.toLocal8Bit().constData());
    return false;
}

bool listenVxi11IfAsked(Vxi11Face& vxi11, const CommandLineOptions& options, const QString& program)
{
    QString error;
    if (vxi11.listenIfAsked(options, error))
        return true;
    std::fprintf(stderr, "%s: %s\n", QFileInfo(program).fileName().toLocal8Bit().constData(),
                 error.toLocal8Bit().constData());
    return false;
}

// A station without a window: the bank, the card, the journal and remote
// control, in a plain event loop. Nothing of the windows is built.
int runHeadless(int& argc, char** argv, const CommandLineOptions& options, const QStringList& arguments)
{
    TerminationSignals terminationSignals;
    int qtArgc = argc > 0 ? 1 : 0;
    QCoreApplication app(qtArgc, argv);
    // This server and the web server are declared before the station and its services and so
    // outlive them; the destructor of StationServices still calls the web server.
    vornalis::remote::ScpiServer server;
#if VORNALIS_WITH_WEB
    vornalis::web::WebServer web({options.webControl, options.webHosts, {}});
    if (!listenIfAsked(server, options, arguments) || !listenWebIfAsked(web, options, arguments.value(0)))
        return CommandLine::kBadCommandLine;
#else
    WebFaceServer web;
    if (!listenIfAsked(server, options, arguments))
        return CommandLine::kBadCommandLine;
#endif
    Vxi11Face vxi11;
    if (!listenVxi11IfAsked(vxi11, options, arguments.value(0)))
        return CommandLine::kBadCommandLine;

    vornalis::bank::Station station;
    StandardOutputLog log;
    station.bank.addListener(&log);
    RouteProblemReport routeProblems(station.bank);
    station.bank.addListener(&routeProblems);
    BankReadbackTimer readback(station.bank);
    // Problems that the load returns are printed and the start goes on; an exception ends it with
    // exit code 1.
    try {
        for (const std::string& problem : station.files.loadStartingOption())
            std::fprintf(stderr, "Vornalis: %s\n", problem.c_str());
    } catch (const std::exception& e) {
        return reportStartupFailure(e, false);
    }
    // The log and the route report are attached by now, so they hear the set-up. The journal does
    // not exist yet: RelayHealth makes up for that by recording the card's status and broken rules
    // when it is built.
    station.bank.setUpCard();
    readback.start();
    StationServices services(station, options, server, web);
    vxi11.serve(server, services.access());

    if (!options.configFile.isEmpty()) {
        const QString file = options.configFile;
        // Queued, so the file is loaded when the event loop runs, with journal and remote control
        // already joined to the bank. The lambda copies the file name but only refers to the
        // station, which outlives the loop.
        QMetaObject::invokeMethod(
            &app,
            [&station, file] {
                // An exception must not leave the lambda, since Qt does not support throwing
                // through its event loop. A file that fails is reported and the station keeps
                // running.
                try {
                    station.files.loadNamed(file.toStdU16String(), vornalis::bank::DriveMode::BitWrite);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "Vornalis: %s\n", e.what());
                }
            },
            Qt::QueuedConnection);
    }
    // On Linux a signal that came during start-up has stayed pending; the loop finds it once it
    // runs, so it still ends the program.
    terminationSignals.watch();
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, &QCoreApplication::quit);
    const int exitCode = app.exec();
    // Stopped by hand because vxi11 is declared before the station and the services: its own
    // destructor would run after the bank access it serves is gone.
    vxi11.stop();
    station.bank.removeListener(&log);
    return exitCode;
}

int runWindow(int& argc, char** argv, const CommandLineOptions& options, const QStringList& arguments,
              const StartupHooks& hooks)
{
    // Before any thread starts, so that every thread leaves them to it.
    TerminationSignals terminationSignals;
    // Asked before the application object is built, because Qt aborts the process when it cannot
    // reach a display. This way the user gets one line and exit code 1.
    if (const QString missing = TApplication::missingDisplay(); !missing.isEmpty()) {
        std::fprintf(stderr, "Vornalis: %s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    // Qt is shown the program's name only: every argument was ours, and a
    // file named like one of Qt's options must stay a file.
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication app(qtArgc, argv);
    // Held by pointer so that it can be destroyed right after the event loop, ahead of the windows
    // and the bank they own.
    auto server = std::make_unique<vornalis::remote::ScpiServer>();
#if VORNALIS_WITH_WEB
    auto web = std::make_unique<vornalis::web::WebServer>(
        vornalis::web::WebOptions{options.webControl, options.webHosts, {}});
    if (!listenIfAsked(*server, options, arguments) || !listenWebIfAsked(*web, options, arguments.value(0)))
        return CommandLine::kBadCommandLine;
#else
    auto web = std::make_unique<WebFaceServer>();
    if (!listenIfAsked(*server, options, arguments))
        return CommandLine::kBadCommandLine;
#endif
    Vxi11Face vxi11;
    if (!listenVxi11IfAsked(vxi11, options, arguments.value(0)))
        return CommandLine::kBadCommandLine;
    std::unique_ptr<ProgramWindows> windows;
    try {
        windows = std::make_unique<ProgramWindows>();
    } catch (const std::exception& e) {
        return reportStartupFailure(e);
    }
    TOstrelForm* mainWindow = windows->mainWindow();
    StationServices services(windows->station(), options, *server, *web);
    vxi11.serve(*server, services.access());
    QObject::connect(mainWindow, &TOstrelForm::healthWindowRequested, &services.health(),
                     &RelayHealth::showHealthWindow);

    FirstPaintWatcher watcher(mainWindow, hooks.afterFirstPaint);
    // Paint events of a scroll area go to its viewport, so the filter sits there. It is installed
    // before show(), or the first paint could be missed.
    if (hooks.afterFirstPaint)
        mainWindow->RelayPanel->viewport()->installEventFilter(&watcher);
    mainWindow->show();
    const QString& startingFile = options.configFile;
    if (!startingFile.isEmpty()) {
        // Queued, so that the window is up before a possible error box.
        TOstrelForm* form = mainWindow;
        QMetaObject::invokeMethod(
            form, [form, startingFile] { loadConfigurationFromCommandLine(*form, startingFile); },
            Qt::QueuedConnection);
    }
    // SIGINT and SIGTERM end the window too, without a question (exit, not
    // quit: quit lets a window refuse to close); the journal writes its end row.
    terminationSignals.watch();
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, [] { QCoreApplication::exit(0); });
    const int exitCode = app.exec();
    vxi11.stop();
    // The remaining sessions end while the bank and its access still exist. VXI-11 has stopped
    // already, since its links are sessions of this server.
    server.reset();
    mainWindow->RelayPanel->viewport()->removeEventFilter(&watcher);
    return exitCode;
}

}  // namespace

int runVornalis(int& argc, char** argv, const StartupHooks& hooks)
{
    // Comes before parsing, so that help, version and error texts have a console to go to.
    attachToParentConsole();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine(arguments);
    // Handled apart from the other outcomes that end here: it does real work and has exit codes of
    // its own.
    if (commandLine.outcome() == CommandLine::Outcome::ExportJournal)
        return exportJournal(argc, argv, commandLine.options());
    if (commandLine.outcome() != CommandLine::Outcome::Run) {
        // Text the user asked for goes to stdout and a mistake to stderr, so redirecting the
        // output does not capture errors as if they were help.
        std::FILE* out = commandLine.outcome() == CommandLine::Outcome::Error ? stderr : stdout;
        std::fputs(commandLine.text().toLocal8Bit().constData(), out);
        return commandLine.exitCode();
    }
    const CommandLineOptions& options = commandLine.options();
    if (options.headless)
        return runHeadless(argc, argv, options, arguments);
    return runWindow(argc, argv, options, arguments, hooks);
}
