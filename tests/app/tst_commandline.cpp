// The command line: what each argument list becomes, the real program's
// answers without a display, and a file named on the command line loading
// as the Load button loads it.
#include "ScriptedDialogs.h"
#include "TestRegistry.h"
#include "TestSupport.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "platform/TApplication.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace testsupport;

// Checks how argument lists are turned into options, answers and exit codes, and what follows from
// them in the running program. Most tests are tables: a data slot fills rows of arguments and
// expected results, and its partner builds a CommandLine from each row and compares outcome, text
// and options without opening a window. One test starts the built program as a separate process
// with the display taken away, and the last two load files into a main window and compare
// snapshots of its state. The outcome enum is declared as a meta type here so that a table column
// can hold it.
Q_DECLARE_METATYPE(CommandLine::Outcome)

namespace {

// Everything a load can change: labels, positions, the option, the current
// file, and the card's 24 drive bits.
struct WindowState {
    // Relay by relay, in the order labels() returns them: 5 relays with 8 labels each give 40
    // entries.
    QStringList labels;
    QList<int> positions;
    bool animated = false;
    QString currentFile;
    bool labelsChanged = false;
    QList<int> driveBits;

    // Compares member by member, so a field added to the struct takes part in the button and
    // command line comparison as soon as stateOf fills it.
    bool operator==(const WindowState&) const = default;
};

// Takes values and keeps no pointers into the form, so a snapshot can still be compared after its
// fixture is gone. The drive bits are read from the simulated card and not from the form, which
// shows whether a selection reached the hardware side.
WindowState stateOf(const MainWindowFixture& f)
{
    WindowState state;
    for (int r = 0; r < 5; ++r) {
        for (const RotatableLabel* label : f.relay(r)->labels())
            state.labels.append(label->text());
        state.positions.append(f.relay(r)->SelPosition);
    }
    state.animated = f.form->bAnimated->isChecked();
    state.currentFile = f.form->CurrentConfigFilePath();
    state.labelsChanged = f.form->labelsChanged();
    for (std::uint32_t bit = 0; bit < 24; ++bit)
        state.driveBits.append(HalvexSim_BitLevel(bit));
    return state;
}

// A failed QVERIFY or QCOMPARE in here records the failure but returns only from this helper, so
// the calling test goes on with its next line.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Section numbers count from 1 while the fixture's relay() counts from 0: [Relay 2] with
// SelPosition=3 is read back as relay(1)->SelPosition == 3. The values are chosen to differ from a
// fresh window in labels, positions, drive bits and the animation option, which the load test
// checks.
const QByteArray kConfiguration = "[Options]\r\nbAnimated=1\r\n\r\n"
                                  "[Relay 2]\r\nRelayLabel=Mixer\r\nSelPosition=3\r\n\r\n"
                                  "[Relay 5]\r\nTopLabel=Antenna\r\nSelPosition=1\r\n";

// Installs scripted dialogs on the application, which shows handler errors.
ScriptedDialogs* scriptApplicationDialogs()
{
    // The raw pointer is taken before the move because the unique_ptr is empty afterwards. The
    // application holds the dialogs from then on, so the returned pointer is for reading the
    // recorded errors and must not be deleted.
    auto scripted = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = scripted.get();
    // Needs the running application object to be a TApplication; for any other class the cast
    // gives null.
    qobject_cast<TApplication*>(qApp)->setDialogs(std::move(scripted));
    return dialogs;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it runs before the slot of the same name without the ending, which is then called once for each
// row.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void argumentsBecomeOptionsOrAnAnswer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Outcome>("outcome");
        QTest::addColumn<QString>("configFile");
        QTest::addColumn<QString>("textHas");

        using O = CommandLine::Outcome;
        // Stands both for no configuration file and for no particular text. An empty fragment is
        // contained in any string, so such a row puts no demand on the wording.
        const QString none;
        QTest::newRow("nothing") << QStringList{} << O::Run << none << none;
        QTest::newRow("file") << QStringList{"bench.RFSwitchConfig"} << O::Run << "bench.RFSwitchConfig" << none;
        QTest::newRow("file with spaces") << QStringList{"/tmp/my bench.RFSwitchConfig"} << O::Run
                                          << "/tmp/my bench.RFSwitchConfig" << none;
        // After a bare -- the rest are file names, so a name that starts with a dash can still be
        // given.
        QTest::newRow("file after --") << QStringList{"--", "-odd"} << O::Run << "-odd" << none;
        QTest::newRow("--help") << QStringList{"--help"} << O::Help << none << "Usage: vornalis [options] [FILE]\n";
        // Help wins over a file given beside it, and the file is not kept in the options. The
        // fragment --version is looked for in the list of options that help prints.
        QTest::newRow("-h with a file") << QStringList{"a", "-h"} << O::Help << none << "--version";
        QTest::newRow("--version") << QStringList{"--version"} << O::Version << none
                                   << "Vornalis " VORNALIS_VERSION "\n";
        QTest::newRow("-v") << QStringList{"-v"} << O::Version << none << "Vornalis " VORNALIS_VERSION "\n";
        QTest::newRow("unknown long") << QStringList{"--listen", "a"} << O::Error << none
                                      << "vornalis: Unknown option 'listen'.";
        QTest::newRow("unknown short") << QStringList{"-x"} << O::Error << none << "Unknown option 'x'.";
        // Options that Qt's application object would normally take for itself are refused like
        // other unknown ones. The whole word is named in the message, so a single dash does not
        // split it into one-letter options.
        QTest::newRow("Qt's own option") << QStringList{"-platform", "xcb"} << O::Error << none << "'platform'";
        QTest::newRow("value on a flag") << QStringList{"--version=2"} << O::Error << none << "'--version'";
        QTest::newRow("two files") << QStringList{"a", "b"} << O::Error << none
                                   << "Only one configuration file may be given, not 2.";
        QTest::newRow("empty file name") << QStringList{""} << O::Error << none << "file name is empty";
        // The path is taken as the value of --journal, so configFile stays empty. In the next row
        // --no-journal takes no value, and the a after it is the file.
        QTest::newRow("journal file") << QStringList{"--journal", "/tmp/j.sqlite"} << O::Run << none << none;
        QTest::newRow("no journal") << QStringList{"--no-journal", "a"} << O::Run << "a" << none;
        QTest::newRow("journal and no journal") << QStringList{"--journal", "j", "--no-journal"} << O::Error << none
                                                << "cannot be given together";
        QTest::newRow("export") << QStringList{"--journal-export", "out.csv"} << O::ExportJournal << none << none;
        QTest::newRow("export since") << QStringList{"--journal-export", "o.csv", "--since", "2024-05-01T14:30:00Z"}
                                      << O::ExportJournal << none << none;
        // --since is checked for its form here, and in the next row for its company: even a well
        // formed date is refused without --journal-export.
        QTest::newRow("bad time") << QStringList{"--journal-export", "o.csv", "--since", "yesterday"} << O::Error
                                  << none << "'yesterday' is no ISO 8601 time";
        QTest::newRow("since alone") << QStringList{"--since", "2024-05-01"} << O::Error << none
                                     << "--since goes with --journal-export";
        QTest::newRow("export without journal") << QStringList{"--journal-export", "o.csv", "--no-journal"}
                                                << O::Error << none << "--journal-export takes";
    }

    void argumentsBecomeOptionsOrAnAnswer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Outcome, outcome);
        QFETCH(QString, configFile);
        QFETCH(QString, textHas);

        // The first entry is the program's own name, as in main's arguments, and is not read as a
        // file. It is a full path here, while the expected error text begins with plain vornalis:,
        // without the folder.
        const CommandLine commandLine(QStringList{QStringLiteral("/usr/bin/vornalis")} + arguments);
        QCOMPARE(commandLine.outcome(), outcome);
        QCOMPARE(commandLine.options().configFile, configFile);
        // Only an error gives 2. An outcome that goes on to run or export reports 0 here, as help
        // and version do.
        QCOMPARE(commandLine.exitCode(), outcome == CommandLine::Outcome::Error ? 2 : 0);
        QVERIFY2(commandLine.text().contains(textHas), qPrintable(commandLine.text()));
        // Outcomes that carry on have nothing to print. The others end in a line break, so their
        // text can be written out as it stands.
        if (outcome == CommandLine::Outcome::Run || outcome == CommandLine::Outcome::ExportJournal)
            QVERIFY(commandLine.text().isEmpty());
        else
            QVERIFY(commandLine.text().endsWith(QLatin1Char('\n')));
        if (outcome == CommandLine::Outcome::Error) {
            // With the closing line break checked above, a count of 1 means the message and the
            // hint to try --help share a single line.
            QCOMPARE(commandLine.text().count(QLatin1Char('\n')), 1);
            QVERIFY(commandLine.text().contains(QStringLiteral("Try 'vornalis --help'.")));
        }
        if (outcome == CommandLine::Outcome::Help) {
            QVERIFY(commandLine.text().startsWith(QStringLiteral("Usage: vornalis [options] [FILE]\n")));
            // Qt's parser brings --help-all along with its ready-made help option; it must not
            // show up in this program's help.
            QVERIFY(!commandLine.text().contains(QStringLiteral("--help-all")));
            // What a file holds, and that Save writes no options.
            const QString said = commandLine.text().simplified();
            // simplified() turned line breaks and runs of spaces into single blanks, so these
            // phrases are found wherever the help text happens to be wrapped.
            QVERIFY2(said.contains(QStringLiteral("holds each switch's labels and selected position")) &&
                         said.contains(QStringLiteral("Save writes no options")),
                     qPrintable(said));
        }
    }

    // Rows with ok set to false fill the remaining columns only because each row needs a value for
    // every column; the test returns before it compares them.
    void remoteOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<bool>("listen");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");

        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("none") << QStringList{} << true << false << false << QString() << 0;
        // A port by itself listens on the loopback address, so other machines get in only when an
        // address is named, as in the next row.
        QTest::newRow("port only") << QStringList{"--remote", "6000"} << true << false << true << loopback << 6000;
        QTest::newRow("any address") << QStringList{"--remote=0.0.0.0:5025"} << true << false << true
                                     << "0.0.0.0" << 5025;
        // The brackets keep the colons of the address apart from the one before the port, and they
        // are dropped from the stored address: [::1]:7000 becomes ::1 and 7000.
        QTest::newRow("IPv6") << QStringList{"--remote", "[::1]:7000"} << true << false << true << "::1" << 7000;
        QTest::newRow("headless default") << QStringList{"--headless"} << true << true << true << loopback << 5025;
        QTest::newRow("headless on a port") << QStringList{"--headless", "--remote", "5999"} << true << true << true
                                            << loopback << 5999;
        QTest::newRow("port 0") << QStringList{"--remote", "0"} << false << false << false << QString() << 0;
        // One more than 65535, the highest TCP port. It has to be refused and not cut down to 16
        // bits, which would give 0.
        QTest::newRow("port too big") << QStringList{"--remote", "65536"} << false << false << false << QString() << 0;
        QTest::newRow("port not a number") << QStringList{"--remote", "1.2.3.4:http"} << false << false << false
                                           << QString() << 0;
        // Only literal addresses are accepted, even for localhost, so reading the command line
        // needs no name lookup.
        QTest::newRow("host name") << QStringList{"--remote", "localhost:5025"} << false << false << false
                                   << QString() << 0;
        QTest::newRow("empty address") << QStringList{"--remote", ":5025"} << false << false << false << QString()
                                       << 0;
        QTest::newRow("no value") << QStringList{"--remote"} << false << false << false << QString() << 0;
        QTest::newRow("config dir missing") << QStringList{"--config-dir", "/nonexistent/folder"} << false << false
                                            << false << QString() << 0;
    }

    void remoteOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        QFETCH(bool, headless);
        QFETCH(bool, listen);
        QFETCH(QString, address);
        QFETCH(int, port);

        const CommandLine commandLine(QStringList{QStringLiteral("vornalis")} + arguments);
        QCOMPARE(commandLine.outcome(), ok ? CommandLine::Outcome::Run : CommandLine::Outcome::Error);
        if (!ok) {
            QCOMPARE(commandLine.text().count(QLatin1Char('\n')), 1);
            return;
        }
        QCOMPARE(commandLine.options().headless, headless);
        QCOMPARE(commandLine.options().listen, listen);
        QCOMPARE(commandLine.options().listenAddress, address);
        // The cast brings the stored port to the type of the table's column, which QCOMPARE needs
        // on both sides.
        QCOMPARE(int(commandLine.options().listenPort), port);
    }

    // How long a client's wait for proof lasts: with remote control only,
    // from 1 ms to 10 s.
    void proofTimeoutOption_data()
    {
        // The rows sit on both sides of the upper limit: 10000 is accepted and 10001 refused. Zero
        // is outside the range, which leaves it free to mark a refused row.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeout");  // 0: refused
        QTest::newRow("default") << QStringList{"--headless"} << 1000;
        QTest::newRow("shorter") << QStringList{"--remote", "6000", "--proof-timeout-ms", "250"} << 250;
        QTest::newRow("the most") << QStringList{"--headless", "--proof-timeout-ms=10000"} << 10000;
        QTest::newRow("beyond the most") << QStringList{"--headless", "--proof-timeout-ms", "10001"} << 0;
        QTest::newRow("zero") << QStringList{"--headless", "--proof-timeout-ms", "0"} << 0;
        QTest::newRow("not a number") << QStringList{"--headless", "--proof-timeout-ms", "1s"} << 0;
        // 500 is within the range; the row is refused because neither --remote nor --headless is
        // given.
        QTest::newRow("without remote control") << QStringList{"--proof-timeout-ms", "500"} << 0;
    }

    // How long the interlocks read a released contact: from 0 to the proof timeout.
    void settleOption_data()
    {
        // Refused rows are marked with -1 and not with 0, because 0 is a settle time in range.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("settle");  // -1: refused
        QTest::newRow("default") << QStringList{} << 50;
        QTest::newRow("a slow relay") << QStringList{"--settle-ms", "200"} << 200;
        // Equal to the proof timeout in force, whose default is 1000 ms, so the limit itself is
        // allowed and 1001 in the next row is not.
        QTest::newRow("up to the proof timeout") << QStringList{"--settle-ms", "1000"} << 1000;
        QTest::newRow("beyond the proof timeout") << QStringList{"--settle-ms", "1001"} << -1;
        // 2500 would be too long for the default timeout of 1000. It passes because the limit is
        // the timeout given on the same command line, so the two options have to be checked
        // together.
        QTest::newRow("within a longer proof timeout")
            << QStringList{"--headless", "--proof-timeout-ms", "3000", "--settle-ms", "2500"} << 2500;
        QTest::newRow("not a number") << QStringList{"--settle-ms", "fast"} << -1;
    }

    void settleOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, settle);
        const CommandLine commandLine(QStringList{QStringLiteral("vornalis")} + arguments);
        QCOMPARE(commandLine.outcome(), settle >= 0 ? CommandLine::Outcome::Run : CommandLine::Outcome::Error);
        if (settle >= 0)
            QCOMPARE(commandLine.options().settleMs, settle);
    }

    void proofTimeoutOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, timeout);
        const CommandLine commandLine(QStringList{QStringLiteral("vornalis")} + arguments);
        QCOMPARE(commandLine.outcome(), timeout != 0 ? CommandLine::Outcome::Run : CommandLine::Outcome::Error);
        if (timeout == 0)
            QCOMPARE(commandLine.text().count(QLatin1Char('\n')), 1);
        else
            QCOMPARE(commandLine.options().proofTimeoutMs, timeout);
    }

    void webOptions_data()
    {
        // A text in the error column means the row is refused with that fragment in its message.
        // The columns after it are then not compared.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // empty: accepted
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("control");
        QTest::addColumn<QStringList>("hosts");
        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("none") << QStringList{} << QString() << QString() << 0 << false << QStringList{};
        QTest::newRow("port only") << QStringList{"--web", "8080"} << QString() << loopback << 8080 << false
                                   << QStringList{};
        // --web-host may be repeated; the names are collected in the order given, and a plain
        // address counts as a name too.
        QTest::newRow("any address, control, two names")
            << QStringList{"--web", "0.0.0.0:80", "--web-control", "--web-host", "bench-7.lab", "--web-host",
                           "10.1.2.3"}
            << QString() << "0.0.0.0" << 80 << true << QStringList{"bench-7.lab", "10.1.2.3"};
        QTest::newRow("IPv6") << QStringList{"--web", "[::1]:8080"} << QString() << "::1" << 8080 << false
                              << QStringList{};
        QTest::newRow("port 0") << QStringList{"--web", "0"} << "'0' is not [ADDRESS:]PORT" << QString() << 0
                                << false << QStringList{};
        QTest::newRow("host name as address") << QStringList{"--web", "localhost:8080"} << "is not [ADDRESS:]PORT"
                                              << QString() << 0 << false << QStringList{};
        // --web-control and --web-host only change the page that --web opens, so either one alone
        // is an error and is not silently ignored.
        QTest::newRow("control alone") << QStringList{"--web-control"} << "go with --web" << QString() << 0 << false
                                       << QStringList{};
        QTest::newRow("host alone") << QStringList{"--web-host", "a"} << "go with --web" << QString() << 0 << false
                                    << QStringList{};
        // A host is given without a port, so bench:8080 is refused although --web itself takes an
        // address with one.
        QTest::newRow("host with a port") << QStringList{"--web", "8080", "--web-host", "bench:8080"}
                                          << "not a host name" << QString() << 0 << false << QStringList{};
        QTest::newRow("host with a space") << QStringList{"--web", "8080", "--web-host", "a b"} << "not a host name"
                                           << QString() << 0 << false << QStringList{};
        QTest::newRow("empty host") << QStringList{"--web", "8080", "--web-host", ""} << "not a host name"
                                    << QString() << 0 << false << QStringList{};
    }

    void webOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, control);
        QFETCH(QStringList, hosts);

        const CommandLine commandLine(QStringList{QStringLiteral("vornalis")} + arguments);
#if !VORNALIS_WITH_WEB
        // A build without the page refuses --web whatever follows it.
        if (arguments.contains(QStringLiteral("--web"))) {
            // In such a build this answer replaces whatever the row expects, be it success or
            // another error. Rows without --web fall through to the normal checks, so
            // --web-control alone must still be told that it goes with --web.
            QCOMPARE(commandLine.outcome(), CommandLine::Outcome::Error);
            QVERIFY2(commandLine.text().contains(QStringLiteral("no web page")), qPrintable(commandLine.text()));
            return;
        }
#endif
        if (!error.isEmpty()) {
            QCOMPARE(commandLine.outcome(), CommandLine::Outcome::Error);
            QVERIFY2(commandLine.text().contains(error), qPrintable(commandLine.text()));
            QCOMPARE(commandLine.text().count(QLatin1Char('\n')), 1);
            return;
        }
        QCOMPARE(commandLine.outcome(), CommandLine::Outcome::Run);
        // Port 0 is refused when asked for, so in an accepted row it can only mean that no page
        // was requested.
        QCOMPARE(commandLine.options().web, port != 0);
        QCOMPARE(commandLine.options().webAddress, address);
        QCOMPARE(int(commandLine.options().webPort), port);
        QCOMPARE(commandLine.options().webControl, control);
        QCOMPARE(commandLine.options().webHosts, hosts);
    }

    // Here 0 is a real setting that keeps everything, so -1 in keepDays marks a refused row, also
    // where --journal-max-mb is the option at fault. The 0 in maxMb of those rows is not compared.
    void journalRetentionOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("keepDays");  // -1: refused
        QTest::addColumn<int>("maxMb");
        QTest::addColumn<QString>("errorHas");

        QTest::newRow("defaults") << QStringList{} << 400 << 2048 << QString();
        QTest::newRow("both") << QStringList{"--journal-keep", "30", "--journal-max-mb=100"} << 30 << 100 << QString();
        QTest::newRow("zero keeps all") << QStringList{"--journal-keep", "0", "--journal-max-mb", "0"} << 0 << 0
                                        << QString();
        // A repeated option is no error: 5 and then 6 gives 6. The size was not given and keeps
        // its default of 2048.
        QTest::newRow("the last one counts") << QStringList{"--journal-keep", "5", "--journal-keep", "6"} << 6 << 2048
                                             << QString();
        // -1 has to be taken as the value of --journal-keep and refused for its range, not
        // reported as an unknown option.
        QTest::newRow("negative") << QStringList{"--journal-keep", "-1"} << -1 << 0 << "--journal-keep takes";
        // Only plain digits count as a whole number, so 1e3 is refused although it could be read
        // as 1000, and so is +7 in a later row.
        QTest::newRow("not a number") << QStringList{"--journal-max-mb", "1e3"} << -1 << 0
                                      << "--journal-max-mb takes a whole number from 0 to 1048576, not '1e3'.";
        QTest::newRow("signed") << QStringList{"--journal-keep", "+7"} << -1 << 0 << "'+7'";
        QTest::newRow("empty") << QStringList{"--journal-max-mb="} << -1 << 0 << "not ''";
        QTest::newRow("too many days") << QStringList{"--journal-keep", "100001"} << -1 << 0 << "0 to 100000";
        // This number does not fit in 32 bits. It must lead to the ordinary range message and not
        // wrap round to a value that looks acceptable.
        QTest::newRow("too large") << QStringList{"--journal-max-mb", "99999999999"} << -1 << 0 << "0 to 1048576";
        QTest::newRow("no value") << QStringList{"--journal-keep"} << -1 << 0 << "Missing value";
        QTest::newRow("without a journal") << QStringList{"--no-journal", "--journal-keep", "3"} << -1 << 0
                                           << "not with --no-journal";
    }

    void journalRetentionOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, keepDays);
        QFETCH(int, maxMb);
        QFETCH(QString, errorHas);

        const CommandLine commandLine(QStringList{QStringLiteral("vornalis")} + arguments);
        if (keepDays < 0) {
            QCOMPARE(commandLine.outcome(), CommandLine::Outcome::Error);
            QVERIFY2(commandLine.text().contains(errorHas), qPrintable(commandLine.text()));
            QCOMPARE(commandLine.text().count(QLatin1Char('\n')), 1);
            return;
        }
        QCOMPARE(commandLine.outcome(), CommandLine::Outcome::Run);
        QCOMPARE(commandLine.options().journalKeepDays, keepDays);
        QCOMPARE(commandLine.options().journalMaxMb, maxMb);
    }

    // Uses a folder that exists, since a missing one is refused, as a row of the remote options
    // shows.
    void theConfigDirIsTaken()
    {
        QTemporaryDir folder;
        const CommandLine commandLine({QStringLiteral("vornalis"), QStringLiteral("--config-dir"), folder.path()});
        QCOMPARE(commandLine.outcome(), CommandLine::Outcome::Run);
        QCOMPARE(commandLine.options().configDir, folder.path());
    }

    // The real program with no display at all: an application object would
    // fail to start, so these answers must come before one exists.
    void theProgramAnswersWithoutADisplay_data()
    {
        // The exit codes tell three cases apart: 0 for an answer that was asked for, 2 for a
        // command line that is wrong, and 1 for a correct one that cannot start for lack of a
        // display.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<QString>("stderrHas");

        QTest::newRow("version") << QStringList{"--version"} << 0 << "Vornalis " VORNALIS_VERSION "\n" << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: Vornalis [options] [FILE]\n" << QString();
        QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << QString() << "Unknown option 'bogus'.";
        QTest::newRow("two files") << QStringList{"a", "b"} << 2 << QString() << "Only one configuration file";
        // A start that needs a window says in one line that there is no display.
        QTest::newRow("no display") << QStringList{} << 1 << QString() << "no display found";
    }

    void theProgramAnswersWithoutADisplay()
    {
#ifdef _WIN32
        if (QByteArray(QTest::currentDataTag()) == "no display")
            QSKIP("a display to be missing is an X11 matter");
#endif
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrHas);

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are removed and the xcb platform is forced, so the result does not depend
        // on where the tests run. On a desktop the program would otherwise open its window, and an
        // inherited offscreen platform would let it start without any display.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VORNALIS_PROGRAM), arguments);
        // Also false when the program could not be started at all. The limit of 60 seconds keeps a
        // program that opened a window after all from holding up the tests for good.
        QVERIFY(process.waitForFinished(60000));
        QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        QString err = QString::fromLocal8Bit(process.readAllStandardError());
#ifdef _WIN32  // the console's lines end in CR LF there
        // The expected beginnings hold a bare line feed, so the line ends have to be brought to
        // that form before they are compared.
        out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        err.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        // The stream a row expects nothing on must be quite silent, so an answer cannot slip onto
        // the wrong one and stray warnings fail the test.
        if (stdoutStart.isEmpty())
            QVERIFY2(out.isEmpty(), qPrintable(out));
        else
            QVERIFY2(out.startsWith(stdoutStart), qPrintable(out));
        if (stderrHas.isEmpty()) {
            QVERIFY2(err.isEmpty(), qPrintable(err));
        } else {
            QVERIFY2(err.contains(stderrHas), qPrintable(err));
            QCOMPARE(err.count(QLatin1Char('\n')), 1);
        }
    }

    void aFileOnTheCommandLineLoadsAsTheLoadButtonDoes()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("bench.RFSwitchConfig"));
        writeFile(file, kConfiguration);

        WindowState byButton;
        {
            // The inner block ends this window before the second one is built, so the two loads do
            // not share a form. Only the snapshot outlives it.
            MainWindowFixture f;
            // The answer has to be queued before the click, because the button's handler asks for
            // the file while the click is being handled.
            f.dialogs->fileAnswers.push_back(file);
            f.form->LoadConfigButtonClick(f.form->LoadConfigButton);
            byButton = stateOf(f);
        }
        // Two sets of dialogs are in play: f.dialogs belongs to the window and would show a file
        // dialog, while this one belongs to the application and records error boxes. The test
        // needs both to stay unused.
        ScriptedDialogs* errors = scriptApplicationDialogs();
        MainWindowFixture f;
        const WindowState before = stateOf(f);
        loadConfigurationFromCommandLine(*f.form, file);
        const WindowState byCommandLine = stateOf(f);

        QCOMPARE(errors->errors, QStringList{});
        QVERIFY(f.dialogs->fileFilters.isEmpty());  // no dialog was shown
        QVERIFY(byCommandLine == byButton);
        // The file really changed something, so the comparison means something.
        QVERIFY(byCommandLine.labels != before.labels);
        QVERIFY(byCommandLine.positions != before.positions);
        QVERIFY(byCommandLine.driveBits != before.driveBits);
        QVERIFY(byCommandLine.animated);
        QCOMPARE(byCommandLine.currentFile, file);
        QCOMPARE(f.relay(1)->SelPosition, 3);
        QVERIFY(byCommandLine.labels.contains(QStringLiteral("Mixer")));
    }

    void aFileThatCannotBeReadIsShownInTheErrorBox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.RFSwitchConfig" << false << QByteArray() << "No such file or directory";
        // The wording for a folder is left open: the empty reason matches any ending, so only the
        // beginning with the path is checked.
        QTest::newRow("a folder") << "folder.RFSwitchConfig" << true << QByteArray() << QString();
        // Files that are not configurations: refused whole, nothing of them taken.
        QTest::newRow("a picture") << "picture.png" << false
                                   << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR[Relay 1]\r\n", 24)
                                   << "picture.png is not a Vornalis configuration";
        // A line that looks like a setting is not enough: RelayLabel=x stands under no section
        // heading, and the file is still refused.
        QTest::newRow("notes") << "notes.txt" << false << QByteArray("Bench notes\r\nRelayLabel=x\r\n")
                               << "notes.txt is not a Vornalis configuration";
    }

    void aFileThatCannotBeReadIsShownInTheErrorBox()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFolder);
        QFETCH(QString, reason);

        // Installed anew for each row, so the count of one error below covers this row's load
        // alone.
        ScriptedDialogs* errors = scriptApplicationDialogs();
        MainWindowFixture f;
        const QString path = f.path(name);
        QFETCH(QByteArray, content);
        // Makes the folder, writes the file, or does nothing: a row with neither folder nor
        // content is the missing file.
        if (isFolder)
            QVERIFY(QDir(f.path(QString())).mkdir(name));
        else if (!content.isEmpty())
            QVERIFY(writeFileBytes(path, content));
        // Taken after the file is in place and just before the load, so a difference found later
        // can only come from the load.
        const WindowState before = stateOf(f);
        loadConfigurationFromCommandLine(*f.form, path);
        QCOMPARE(errors->errors.size(), 1);
        // Paths are shown as the system writes them.
        const QString expectedStart =
            content.isEmpty()
                ? QStringLiteral("Cannot open file \"") + QDir::toNativeSeparators(path) + QStringLiteral("\". ")
                : QString();
        // Rows with content get an empty expected start, which always matches, so for them the
        // ending alone decides. For the others the message must begin with the quoted path.
        QVERIFY2(errors->errors[0].startsWith(expectedStart) && errors->errors[0].endsWith(reason),
                 qPrintable(errors->errors[0]));
        // A refused file must leave the window as it was, without some labels or selections
        // already taken over.
        QCOMPARE(stateOf(f).labels, before.labels);
        QCOMPARE(stateOf(f).positions, before.positions);
    }
};

// The class is defined in a source file and uses Q_OBJECT, so the moc output has to be included
// below, after the class is complete; without it the meta object would be missing at link time.
VORNALIS_TEST(CommandLineTest);
#include "tst_commandline.moc"
