// The program's command line: parsed into plain options before any window or
// application object exists, so that --help, --version and mistakes are
// answered without a display.
#pragma once

#include "bank/SwitchBank.h"
#include "remote/ScpiStatus.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the command line asks of a normal start. Options added later go here
// with their defaults, so a start without arguments stays as it was.
struct CommandLineOptions {
    // The configuration file to load once the window is up; empty for none.
    QString configFile;
    // --journal FILE: the journal's file; empty for the default place.
    QString journalFile;
    // --no-journal: nothing is recorded.
    bool noJournal = false;
    // --journal-keep DAYS: events older go; 0 keeps them all.
    int journalKeepDays = 400;
    // --journal-max-mb N: the oldest events go while the journal is larger; 0: no limit.
    int journalMaxMb = 2048;
    // --journal-export FILE.csv: write the journal as CSV and exit.
    QString exportFile;
    // --since TIME: the export starts there; invalid for everything.
    QDateTime since;
    // No window: the offscreen platform, remote control always on.
    bool headless = false;
    // Remote control listens when listen is set.
    bool listen = false;
    QString listenAddress;
    quint16 listenPort = 0;
    // --proof-timeout-ms N: how long a client's *OPC? waits for proof.
    int proofTimeoutMs = int(vornalis::remote::kDefaultProofTimeoutMs);
    // --settle-ms N: how long a relay may take to let a contact go (the
    // interlocks read a released contact until then); at most the proof timeout.
    int settleMs = vornalis::bank::SwitchBank::kDefaultSettleLimitMs;
    // The folder of MMEMory's files; empty for the working directory.
    QString configDir;
    // --web [ADDRESS:]PORT: the instrument page, its API and the metrics.
    bool web = false;
    QString webAddress;
    quint16 webPort = 0;
    // --web-control: the page may select inputs.
    bool webControl = false;
    // --web-host NAME: further names the page answers to.
    QStringList webHosts;
    // --vxi11 [ADDRESS[:PORT]]: VXI-11's core channel (port 0: any free one)
    // and, without rpcbind, the portmapper on port 111 of that address.
    bool vxi11 = false;
    QString vxi11Address;
    quint16 vxi11Port = 0;
};

class CommandLine {
public:
    enum class Outcome {
        Run,      // start the program with options()
        Help,     // print text() on stdout, exit 0
        Version,  // print text() on stdout, exit 0
        Error,    // print text() (one line) on stderr, exit 2
        ExportJournal,  // write the journal as CSV, no window
    };

    // arguments[0] is the program as it was invoked; its file name is the
    // command shown in the help.
    explicit CommandLine(const QStringList& arguments);

    Outcome outcome() const { return fOutcome; }
    const CommandLineOptions& options() const { return fOptions; }
    // The help text, the version line or the error line, each ending in a newline.
    const QString& text() const { return fText; }
    // The exit code for outcomes other than Run.
    int exitCode() const { return fOutcome == Outcome::Error ? kBadCommandLine : 0; }

    static constexpr int kBadCommandLine = 2;
    static constexpr quint16 kDefaultRemotePort = 5025;

private:
    Outcome fOutcome = Outcome::Run;
    CommandLineOptions fOptions;
    QString fText;
};
