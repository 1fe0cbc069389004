/*
 * Turns the argument list into plain options and an outcome, all in the constructor. The address
 * of --vxi11 is taken out first, then QCommandLineParser splits what is left, and the constructor
 * checks and stores one option after another. The first mistake sets Outcome::Error with its line
 * of text and ends the constructor, so the options may be half filled then. Several checks read
 * what earlier ones stored, the settle limit for one, so their order matters.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QHostAddress>

#include <optional>

#include "journal/JournalReader.h"
#include "web/HostRules.h"

#ifndef VORNALIS_VERSION
#error "VORNALIS_VERSION must be defined by the build"
#endif

namespace {

// The fallback name serves an empty list and also a first argument ending in a slash, whose file
// name is empty.
QString commandName(const QStringList& arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QStringLiteral("vornalis") : name;
}

// "[ADDRESS:]PORT" with a numeric address (IPv6 in brackets); false when
// malformed.
bool parseListenAddress(const QString& text, QString& address, quint16& port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QStringLiteral("127.0.0.1") : text.left(colon);
    const QString portText = colon < 0 ? text : text.mid(colon + 1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = !portText.isEmpty();
    // toUInt alone would also take a sign or surrounding spaces, so anything but digits is refused
    // first.
    for (const QChar c : portText)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // A number too large for uint clears ok here; one that fits, such as 70000, is caught by the
    // range check below.
    const uint number = ok ? portText.toUInt(&ok) : 0;
    // QHostAddress resolves no names, so "localhost" is null and refused, as is the empty host of
    // ":5025". The output parameters are written only after this check, so a failure leaves the
    // caller's values alone.
    if (!ok || number == 0 || number > 65535 || QHostAddress(host).isNull())
        return false;
    address = QHostAddress(host).toString();
    port = quint16(number);
    return true;
}

// "--vxi11" takes an address only when one follows it ("--vxi11 0.0.0.0",
// "--vxi11=0.0.0.0:4000"): the parser has no options whose value may be
// left out, so the address is taken here and the flag left for it.
struct Vxi11Argument {
    QStringList arguments;  // without the address
    std::optional<QString> address;
};

// Decides whether the word after --vxi11 is its address or something else, such as the
// configuration file. The port is only cut off here, not checked; parseVxi11Address judges it
// later and reports a bad one.
bool looksLikeAddress(const QString& text)
{
    QString host = text;
    if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon > 0 && !text.startsWith(QLatin1Char('['))
                                                                    && text.count(QLatin1Char(':')) == 1)
        host = text.left(colon);
    // Takes what stands between the brackets and drops a port after them: in "[::1]:4000" the
    // closing bracket is at index 4, so three characters from index 1 give "::1".
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    return !QHostAddress(host).isNull();
}

// Copies the arguments, leaving a plain --vxi11 where an address was attached to it or followed
// it. When the option is repeated, the last address given wins, and a later --vxi11 without one
// does not clear it.
Vxi11Argument takeVxi11Address(const QStringList& arguments)
{
    Vxi11Argument out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))  {
            // After "--" everything is positional, so the rest is copied as it is, the "--"
            // included, and a "--vxi11" in it is not taken for the option.
            out.arguments += arguments.mid(i);
            break;
        }
        if (argument.startsWith(QLatin1String("--vxi11="))) {
            // The prefix "--vxi11=" is 8 characters long. With nothing after it the address is set
            // but empty, which differs from no address: parseVxi11Address then refuses it instead
            // of the default being used.
            out.address = argument.mid(8);
            out.arguments.append(QStringLiteral("--vxi11"));
            continue;
        }
        out.arguments.append(argument);
        // The next word is skipped only when it reads as an address. In "--vxi11
        // bench.RFSwitchConfig" it stays in the list and reaches the parser as the positional
        // FILE.
        if (argument == QLatin1String("--vxi11") && i + 1 < arguments.size()
            && !arguments.at(i + 1).startsWith(QLatin1Char('-')) && looksLikeAddress(arguments.at(i + 1)))
            out.address = arguments.at(++i);
    }
    return out;
}

// ADDRESS or ADDRESS:PORT; port 0 (any free one) when left out.
bool parseVxi11Address(const QString& text, QString& address, quint16& port)
{
    if (QHostAddress(text).isNull() || text.contains(QLatin1Char('['))) {
        return parseListenAddress(text, address, port);
    }
    address = QHostAddress(text).toString();
    port = 0;
    return true;
}

}  // namespace

CommandLine::CommandLine(const QStringList& givenArguments)
{
    // This has to come before parse(), because the parser knows --vxi11 as a flag without a value
    // and would take an address after it for the configuration file. The object lives to the end
    // of the constructor, as the reference below and the --vxi11 check need.
    const Vxi11Argument vxi11Argument = takeVxi11Address(givenArguments);
    const QStringList& arguments = vxi11Argument.arguments;
    const QString command = commandName(arguments);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Drives a bank of five RF switches through a digital I/O card.\n"
                       "FILE, when given, is a configuration file (.RFSwitchConfig) loaded right after "
                       "start-up, as the Load button loads it: its labels and positions, and the arrow "
                       "option when the file holds one."));
    // Our own help and version options rather than Qt's: Qt's add --help-all,
    // which lists options of an application object that does not exist yet.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    // "-platform" is one unknown option, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption remote(QStringLiteral("remote"),
                                    QStringLiteral("Listen for SCPI remote control on [ADDRESS:]PORT; ADDRESS is "
                                                   "127.0.0.1 unless given (no authentication: see the manual)."),
                                    QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Run without a window, as a remote control server (on "
                                                     "127.0.0.1:5025 unless --remote says otherwise); SIGINT "
                                                     "or SIGTERM ends it."));
    const QCommandLineOption configDir(QStringLiteral("config-dir"),
                                       QStringLiteral("The folder of the files that remote control stores and "
                                                      "loads (default: the working directory)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption proofTimeout(
        QStringLiteral("proof-timeout-ms"),
        QStringLiteral("How long a remote client's *OPC?, *WAI or *OPC waits for a readback to prove its "
                       "selections before -240 (default %1, at most %2).")
            .arg(vornalis::remote::kDefaultProofTimeoutMs)
            .arg(vornalis::remote::kMostProofTimeoutMs),
        QStringLiteral("N"));
    // The parser recognises only options added before parse(), and its help text lists them in the
    // order they were added.
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(remote);
    parser.addOption(headless);
    parser.addOption(proofTimeout);
    const QCommandLineOption settle(
        QStringLiteral("settle-ms"),
        QStringLiteral("How long a relay may take to let a contact go: before a selection that an interlock "
                       "pairs with a contact just released, that contact is read until it opens, for at most "
                       "N ms (default %1; at most the proof timeout).")
            .arg(vornalis::bank::SwitchBank::kDefaultSettleLimitMs),
        QStringLiteral("N"));
    parser.addOption(settle);
    parser.addOption(configDir);
    const QCommandLineOption journal(QStringLiteral("journal"),
                                     QStringLiteral("Record relay events in the journal FILE rather than in "
                                                    "journal.sqlite in the user's data folder."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption noJournal(QStringLiteral("no-journal"), QStringLiteral("Record no relay events."));
    const QCommandLineOption journalExport(QStringLiteral("journal-export"),
                                           QStringLiteral("Write the journal's events to CSV and exit."),
                                           QStringLiteral("CSV"));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("With --journal-export: only events from TIME on (ISO 8601, "
                                                  "local time unless it ends in Z or an offset)."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption journalKeep(QStringLiteral("journal-keep"),
                                         QStringLiteral("Remove journal events older than DAYS days (default 400; "
                                                        "0 keeps them all)."),
                                         QStringLiteral("DAYS"));
    const QCommandLineOption journalMaxMb(QStringLiteral("journal-max-mb"),
                                          QStringLiteral("Remove the oldest journal events while the journal is "
                                                         "larger than N megabytes (default 2048; 0: no limit)."),
                                          QStringLiteral("N"));
    const QCommandLineOption web(QStringLiteral("web"),
                                 QStringLiteral("Serve the instrument page, its JSON API and Prometheus metrics on "
                                                "[ADDRESS:]PORT; ADDRESS is 127.0.0.1 unless given (no login: "
                                                "see the manual)."),
                                 QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption webControl(QStringLiteral("web-control"),
                                        QStringLiteral("With --web: the page may select inputs, as a click does."));
    const QCommandLineOption webHost(QStringLiteral("web-host"),
                                     QStringLiteral("With --web: a further host name the page answers to "
                                                    "(repeatable)."),
                                     QStringLiteral("NAME"));
    parser.addOption(web);
    parser.addOption(webControl);
    parser.addOption(webHost);
    const QCommandLineOption vxi11(
        QStringLiteral("vxi11"),
        QStringLiteral("Serve VXI-11 (VISA's TCPIP::host::INSTR) on ADDRESS, 127.0.0.1 unless given (as "
                       "--vxi11 ADDRESS or --vxi11=ADDRESS[:PORT]); needs rpcbind running, or the right to "
                       "bind port 111 for the program's own portmapper."));
    parser.addOption(vxi11);
    parser.addOption(journal);
    parser.addOption(noJournal);
    parser.addOption(journalKeep);
    parser.addOption(journalMaxMb);
    parser.addOption(journalExport);
    parser.addOption(since);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Configuration file to load at start-up. A configuration file "
                                                "holds each switch's labels and selected position, as Save "
                                                "writes them. The arrow animation option ([Options] "
                                                "bAnimated=1) is read from the file when it is there; Save "
                                                "writes no options."),
                                 QStringLiteral("[FILE]"));

    // Records the outcome and the message together, but cannot leave the constructor for its
    // caller: each use needs a return after it, or a later step would go on with bad options.
    const auto fail = [&](const QString& message) {
        fOutcome = Outcome::Error;
        fText = command + QStringLiteral(": ") + message + QStringLiteral(" Try '") + command +
                QStringLiteral(" --help'.\n");
    };

    // parse() only reports a mistake, whereas process() would print it and end the program itself.
    // As this comes before the help check, an unknown option beside --help is still an error.
    if (!parser.parse(arguments)) {
        fail(parser.errorText());
        return;
    }
    // Help, then version, are answered before the options are checked against each other, so
    // --help works even beside a contradictory pair such as --journal and --no-journal.
    if (parser.isSet(help)) {
        fOutcome = Outcome::Help;
        // Qt's usage line names the application object's program, or a
        // placeholder when there is none yet; ours names these arguments'.
        const QString qtHelp = parser.helpText();
        fText = QStringLiteral("Usage: ") + command + QStringLiteral(" [options] [FILE]") +
                qtHelp.mid(qtHelp.indexOf(QLatin1Char('\n')));
        return;
    }
    if (parser.isSet(version)) {
        fOutcome = Outcome::Version;
        fText = QStringLiteral("Vornalis " VORNALIS_VERSION "\n");
        return;
    }
    if (parser.isSet(journal) && parser.isSet(noJournal)) {
        fail(QStringLiteral("--journal and --no-journal cannot be given together."));
        return;
    }
    if (parser.isSet(journal)) {
        fOptions.journalFile = parser.value(journal);
        if (fOptions.journalFile.isEmpty()) {
            fail(QStringLiteral("The journal file name is empty."));
            return;
        }
    }
    // Stored before the journal checks below, which read it from fOptions.
    fOptions.noJournal = parser.isSet(noJournal);
    // A whole number from 0 to limit, digits only.
    const auto count = [&](const QCommandLineOption& option, int limit, int& value) {
        const QString text = parser.values(option).constLast();
        bool ok = !text.isEmpty();
        for (const QChar c : text)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // Read as 64 bits so that a number beyond int, such as 3000000000, is compared with the
        // limit rather than wrapped. One beyond 64 bits clears ok.
        const qlonglong number = ok ? text.toLongLong(&ok) : -1;
        if (!ok || number < 0 || number > limit) {
            fail(QStringLiteral("--%1 takes a whole number from 0 to %2, not '%3'.")
                     .arg(option.names().constFirst())
                     .arg(limit)
                     .arg(text));
            return false;
        }
        value = int(number);
        return true;
    };
    // The default stays when the option is absent, since count then is not called. 0 passes, as it
    // means that no event is too old.
    if (parser.isSet(journalKeep) && !count(journalKeep, 100000, fOptions.journalKeepDays))
        return;
    if (parser.isSet(journalMaxMb) && !count(journalMaxMb, 1 << 20, fOptions.journalMaxMb))
        return;
    if ((parser.isSet(journalKeep) || parser.isSet(journalMaxMb)) && fOptions.noJournal) {
        fail(QStringLiteral("--journal-keep and --journal-max-mb go with a journal, not with --no-journal."));
        return;
    }
    // Checked outside the export branch, which would never see a --since given alone.
    if (parser.isSet(since) && !parser.isSet(journalExport)) {
        fail(QStringLiteral("--since goes with --journal-export."));
        return;
    }
    if (parser.isSet(journalExport)) {
        fOptions.exportFile = parser.value(journalExport);
        if (fOptions.exportFile.isEmpty() || fOptions.noJournal || !parser.positionalArguments().isEmpty()) {
            fail(QStringLiteral("--journal-export takes a file name, and no --no-journal or configuration file."));
            return;
        }
        if (parser.isSet(since)) {
            // Floored to the millisecond as remote control's history is; a
            // time without a zone is the operator's local time.
            fOptions.since = vornalis::journal::parseJournalTime(parser.value(since), Qt::LocalTime);
            if (!fOptions.since.isValid()) {
                fail(QStringLiteral("'%1' is no ISO 8601 time such as 2024-05-01T14:30:00.").arg(parser.value(since)));
                return;
            }
        }
        // The export ends the parsing here, so the options checked further down, such as --remote
        // or --web, are neither checked nor stored with it.
        fOutcome = Outcome::ExportJournal;
        return;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        fail(QStringLiteral("Only one configuration file may be given, not %1.").arg(files.size()));
        return;
    }
    if (!files.isEmpty()) {
        if (files.constFirst().isEmpty()) {
            fail(QStringLiteral("The configuration file name is empty."));
            return;
        }
        fOptions.configFile = files.constFirst();
    }
    fOptions.headless = parser.isSet(headless);
    if (parser.isSet(remote)) {
        const QString value = parser.values(remote).constLast();
        if (!parseListenAddress(value, fOptions.listenAddress, fOptions.listenPort)) {
            fail(QStringLiteral("'%1' is not [ADDRESS:]PORT with a numeric address and a port from 1 to 65535.")
                     .arg(value));
            return;
        }
        fOptions.listen = true;
    } else if (fOptions.headless) {
        fOptions.listen = true;
        fOptions.listenAddress = QStringLiteral("127.0.0.1");
        fOptions.listenPort = kDefaultRemotePort;
    }
    if (parser.isSet(proofTimeout)) {
        // fOptions.listen is final by now, set by either --remote or --headless, so this check
        // cannot move above them.
        if (!fOptions.listen) {
            fail(QStringLiteral("--proof-timeout-ms goes with --remote or --headless."));
            return;
        }
        if (!count(proofTimeout, int(vornalis::remote::kMostProofTimeoutMs), fOptions.proofTimeoutMs))
            return;
        // count accepts 0 for the options where it has a meaning, so the lower bound of 1 is
        // enforced here with a message of its own.
        if (fOptions.proofTimeoutMs == 0) {
            fail(QStringLiteral("--proof-timeout-ms takes a whole number from 1 to %1, not '0'.")
                     .arg(vornalis::remote::kMostProofTimeoutMs));
            return;
        }
    }
    if (parser.isSet(settle)) {
        // The limit is the proof timeout just settled, given or default, so this must follow that
        // option. With --proof-timeout-ms 300, "--settle-ms 500" is refused as not being from 0 to
        // 300.
        if (!count(settle, fOptions.proofTimeoutMs, fOptions.settleMs))
            return;
    }
    if (parser.isSet(web)) {
#if !VORNALIS_WITH_WEB
        // In a build without the web page --web always ends here, and the lines after the #endif
        // are compiled but not reached.
        fail(QStringLiteral("This build of Vornalis has no web page (it was built without Qt HttpServer)."));
        return;
#endif
        const QString value = parser.values(web).constLast();
        if (!parseListenAddress(value, fOptions.webAddress, fOptions.webPort)) {
            fail(QStringLiteral("'%1' is not [ADDRESS:]PORT with a numeric address and a port from 1 to 65535.")
                     .arg(value));
            return;
        }
        fOptions.web = true;
    } else if (parser.isSet(webControl) || parser.isSet(webHost)) {
        // Refused rather than ignored, so webControl and webHosts are only ever filled when web is
        // set.
        fail(QStringLiteral("--web-control and --web-host go with --web."));
        return;
    }
    fOptions.webControl = parser.isSet(webControl);
    // Unlike the single-valued options, every --web-host counts. The list is empty when none was
    // given, and the first bad name ends the parsing.
    for (const QString& name : parser.values(webHost)) {
        if (!vornalis::web::isHostName(name)) {
            fail(QStringLiteral("'%1' is not a host name or address for --web-host.").arg(name));
            return;
        }
        fOptions.webHosts.append(name);
    }
    if (parser.isSet(vxi11)) {
#if !VORNALIS_WITH_VXI11
        fail(QStringLiteral("This build of Vornalis has no VXI-11 (it was built without the RPC library)."));
        return;
#endif
        fOptions.vxi11 = true;
        fOptions.vxi11Address = QStringLiteral("127.0.0.1");
        if (vxi11Argument.address
            && !parseVxi11Address(*vxi11Argument.address, fOptions.vxi11Address, fOptions.vxi11Port)) {
            fail(QStringLiteral("'%1' is not ADDRESS[:PORT] with a numeric address for --vxi11.")
                     .arg(*vxi11Argument.address));
            return;
        }
    }
    if (parser.isSet(configDir)) {
        fOptions.configDir = parser.value(configDir);
        // The folder must exist already; a relative one is looked up from the working directory,
        // and an empty name is refused too. When this last check passes, fOutcome still has its
        // initial value, Run.
        if (!QFileInfo(fOptions.configDir).isDir()) {
            fail(QStringLiteral("'%1' is not a folder.").arg(fOptions.configDir));
            return;
        }
    }
}
