// The remote control server over the real main window, through real
// loopback sockets: a remote action against the same action in the window,
// the rename rules, the client limit, and clients that misbehave.
#include "RenderSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/mainwindow/SelectionEffect.h"

#include "app/CommandLine.h"
#include "app/StationServices.h"
#include "bank/ReadbackTiming.h"
#include "remote/CardIdentity.h"
#include "remote/ClientSocket.h"
#include "remote/ScpiConnection.h"
#include "remote/ScpiServer.h"
#include "bank/Station.h"
#include "remote/BankAccess.h"
#include "widgets/StatusArea.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QGraphicsView>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace testsupport;
using vornalis::remote::ScpiServer;
using vornalis::remote::BankAccess;

namespace {

// The calls that change the card; readback only reads.
std::uint64_t cardWrites()
{
    return HalvexSim_CallCount("SetupPorts") + HalvexSim_CallCount("SetupPortsSelective") +
           HalvexSim_CallCount("WriteOutputBit");
}

// A main window with the server on a free loopback port, joined to the
// station by the program's own wiring (no journal).
struct RemoteFixture {
    static CommandLineOptions optionsFor(const QString& folder)
    {
        CommandLineOptions options;
        options.listen = true;
        options.noJournal = true;
        options.configDir = folder;
        return options;
    }
    RemoteFixture() : options(optionsFor(f.workDir.path()))
    {
        QString error;
        listening = server.listen(QHostAddress::LocalHost, 0, error);
        services = std::make_unique<StationServices>(f.windows->station(), options, server, web);
    }

    MainWindowFixture f;
    CommandLineOptions options;
    ScpiServer server;
#if VORNALIS_WITH_WEB
    WebFaceServer web{vornalis::web::WebOptions{}};
#else
    WebFaceServer web;
#endif
    std::unique_ptr<StationServices> services;
    bool listening = false;
};

class Client {
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes) { m_socket.write(bytes); }
    // The next answer line without its LF; empty when none came in time.
    QByteArray line(int timeoutMs = 5000)
    {
        if (!QTest::qWaitFor([this] { return m_socket.canReadLine(); }, timeoutMs))
            return {};
        return m_socket.readLine().chopped(1);
    }
    QByteArray query(const QByteArray& message)
    {
        send(message + '\n');
        return line();
    }
    // The server closed: the socket says so, or, under wine, which may give
    // the socket no close notice when the last bytes and the close arrive
    // together, the system's socket has nothing left but its end.
    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [this] {
                if (m_socket.state() == QAbstractSocket::UnconnectedState)
                    return true;
#ifdef _WIN32
                char byte = 0;
                return ::recv(SOCKET(m_socket.socketDescriptor()), &byte, 1, MSG_PEEK) == 0;
#else
                return false;
#endif
            },
            timeoutMs);
    }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

RotatableLabel* labelNamed(TRelayFrame* frame, const QString& name)
{
    for (RotatableLabel* label : frame->labels()) {
        if (label->objectName() == name)
            return label;
    }
    return nullptr;
}

}  // namespace

class RemoteServerTest : public QObject {
    Q_OBJECT
private slots:
    void aRemoteSelectionDoesWhatAClickDoes_data()
    {
        QTest::addColumn<int>("relayIndex");
        QTest::addColumn<int>("line");
        QTest::newRow("switch 1 input 1") << 0 << int(ilRight);
        QTest::newRow("switch 3 input 3") << 2 << int(ilLeft);
        QTest::newRow("switch 5 input 4") << 4 << int(ilTop);
    }

    void aRemoteSelectionDoesWhatAClickDoes()
    {
        QFETCH(int, relayIndex);
        QFETCH(int, line);

        SelectionEffect byClick;
        {
            MainWindowFixture f;
            byClick = effectOf(f, [&] { f.clickPin(relayIndex, static_cast<TLine>(line)); });
        }
        RemoteFixture r;
        QVERIFY(r.listening);
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        const QByteArray channel = QByteArray::number((relayIndex + 1) * 10 + line);
        const SelectionEffect byRemote = effectOf(r.f, [&] {
            // The state query answers only after the selection has run.
            QCOMPARE(client.query("ROUT:CLOS (@" + channel + ");:ROUT:CLOS:STAT?"), "(@" + channel + ")");
        });

        QVERIFY(!byClick.trace.isEmpty());
        QCOMPARE(byRemote.newLogLines, byClick.newLogLines);
        QCOMPARE(byRemote.trace, byClick.trace);
        QCOMPARE(byRemote.driveBits, byClick.driveBits);
        QCOMPARE(byRemote.positions, byClick.positions);
        QCOMPARE(byRemote.timerActive, true);
        QCOMPARE(byRemote.timerInterval, byClick.timerInterval);
        QVERIFY(byRemote.drawing == byClick.drawing);
    }

    void aRemoteRouteDoesWhatItsClicksDo()
    {
        SelectionEffect byClicks;
        {
            MainWindowFixture f;
            byClicks = effectOf(f, [&] {
                f.clickPin(0, ilBottom);
                f.clickPin(1, ilLeft);
                f.clickPin(2, ilRight);
            });
        }
        RemoteFixture r;
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QCOMPARE(client.query("ROUT:PATH:DEF \"TX chain\",(@12,23,31);DEF? \"tx chain\""), "(@12,23,31)");
        const SelectionEffect byRoute = effectOf(r.f, [&] {
            QCOMPARE(client.query("ROUT:PATH:CLOS \"TX CHAIN\";:ROUT:CLOS:STAT?"), "(@12,23,31)");
        });
        QCOMPARE(byRoute.newLogLines.size(), 3);
        QCOMPARE(byRoute.newLogLines, byClicks.newLogLines);
        QCOMPARE(byRoute.trace, byClicks.trace);
        QCOMPARE(byRoute.driveBits, byClicks.driveBits);
        QCOMPARE(byRoute.positions, byClicks.positions);
        QCOMPARE(byRoute.timerInterval, byClicks.timerInterval);
        QVERIFY(byRoute.drawing == byClicks.drawing);
        // Defining a route is an unsaved change, as a rename is.
        QVERIFY(r.f.form->labelsChanged());
    }

    void anInterlockRefusesTheWholeCommand()
    {
        RemoteFixture r;
        vornalis::bank::InterlockRules rules;
        rules.rules.push_back({u"PA into analyzer", {{0, ilLeft}, {1, ilRight}}});
        r.f.windows->station().bank.setInterlocks(rules);
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QCOMPARE(client.query("ROUT:INT:CAT?;DEF? \"PA into analyzer\""), "\"PA into analyzer\";(@13,21)");
        QCOMPARE(client.query("ROUT:CLOS (@13);:ROUT:CLOS:STAT?"), "(@13)");
        const std::uint64_t before = cardWrites();
        QCOMPARE(client.query("ROUT:CLOS (@32,21);:SYST:ERR?;:ROUT:CLOS:STAT?"),
                 "-221,\"Settings conflict;interlock PA into analyzer\";(@13)");
        QCOMPARE(cardWrites(), before);
        QCOMPARE(r.f.relay(2)->SelPosition, ilNone);
        // A remote refusal is answered to the client; the window's status area keeps to its own.
        QVERIFY(!r.f.form->CardStatusLabel->items().contains(
            QStringLiteral("Refused by interlock \"PA into analyzer\": 13 with 21")));
    }

    void opcAnswersAfterProofOrAfterItsDeadline_data()
    {
        QTest::addColumn<bool>("stuck");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("relay follows") << false << QByteArray("0,\"No error\"");
        QTest::newRow("relay stuck") << true << QByteArray("-240,\"Hardware error;not proven by readback: switch 2\"");
    }

    // The wait reads the switch itself every few milliseconds: a relay that
    // settles in 10 ms is proven long before the window's next tick; a
    // stuck one ends the wait when the proof timeout (1 s) has passed, well
    // before a VISA client's usual 2 s timeout.
    void opcAnswersAfterProofOrAfterItsDeadline()
    {
        QFETCH(bool, stuck);
        QFETCH(QByteArray, error);

        RemoteFixture r;
        HalvexSim_SetSettleMs(10);
        if (stuck)
            QCOMPARE(HalvexSim_SetStuck(24 + 4 * 1 + 1, 0), 0u);  // switch 2's input 2 never reports
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QElapsedTimer clock;
        clock.start();
        client.send("ROUT:CLOS (@22);*OPC?;:ROUT:CLOS? (@22)\n");
        QCOMPARE(client.line(4000), stuck ? QByteArray("1;0") : QByteArray("1;1"));
        const qint64 elapsed = clock.elapsed();
        if (stuck)
            QVERIFY2(elapsed >= vornalis::remote::kDefaultProofTimeoutMs - 10 && elapsed < 2000,
                     qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < vornalis::bank::kReadbackAfterSelectionMs, qPrintable(QString::number(elapsed)));
        QCOMPARE(client.query("SYST:ERR?"), error);
        // The reads left the window's readback timer as the selection set it.
        QVERIFY(r.f.form->ReadbackTimer->isActive());
        QCOMPARE(r.f.form->ReadbackTimer->interval(), stuck ? vornalis::bank::kReadbackIntervalMs
                                                            : vornalis::bank::kReadbackAfterSelectionMs);
    }

    // One client's stuck relay is its own business.
    void aStuckSwitchOfOneClientDoesNotHoldAnother()
    {
        RemoteFixture r;
        HalvexSim_SetSettleMs(10);
        QCOMPARE(HalvexSim_SetStuck(24 + 1, 0), 0u);  // switch 1's input 2 never reports
        Client stuck;
        Client other;
        QVERIFY(stuck.connectTo(r.server.port()));
        QVERIFY(other.connectTo(r.server.port()));
        stuck.send("ROUT:CLOS (@12);*OPC?\n");
        QTest::qWait(20);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(other.query("ROUT:CLOS (@23);*OPC?;:ROUT:CLOS? (@23)"), "1;1");
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(other.query("SYST:ERR?"), "0,\"No error\"");
        QCOMPARE(stuck.line(4000), "1");
        QCOMPARE(stuck.query("SYST:ERR?"), "-240,\"Hardware error;not proven by readback: switch 1\"");
    }

    // A new selection needs a readback made after it, even of the input the
    // last readback found.
    void aNewSelectionIsNotProvenByAnOlderReadback()
    {
        RemoteFixture r;
        HalvexSim_SetSettleMs(10);
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QCOMPARE(client.query("ROUT:CLOS (@22);*OPC?;:ROUT:CLOS? (@22)"), "1;1");
        QCOMPARE(HalvexSim_SetStuck(24 + 4 * 1 + 1, 0), 0u);  // from now on it never reads set
        QCOMPARE(client.query("ROUT:CLOS (@22);*OPC?;:ROUT:CLOS? (@22)"), "1;0");
    }

    // The card unplugged: the command is told, the selection still recorded.
    void anAbsentCardFailsTheCommandThatCalledIt()
    {
        RemoteFixture r;
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        HalvexSim_SetAbsent(1);
        QCOMPARE(client.query("ROUT:CLOS (@12);:SYST:ERR?;:ROUT:CLOS:STAT?"),
                 "-241,\"Hardware missing;card status 5\";(@12)");
        QCOMPARE(client.query("SYST:ERR?"), "0,\"No error\"");
        QCOMPARE(client.query("STAT:QUES:COND?"), "1024");
        HalvexSim_SetAbsent(0);
    }

    void theCardIsNamedByTheLibraryLoaded()
    {
        QCOMPARE(vornalis::remote::cardIdentity(), std::string("SIM"));
        QVERIFY(vornalis::remote::cardLibraryExports("HalvexSim_Reset"));
        QVERIFY(!vornalis::remote::cardLibraryExports("HalvexSim_NoSuchFunction"));
    }

    void aRemoteRenameShowsAtOnceAndIsUnsaved()
    {
        RemoteFixture r;
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QGraphicsScene& scene = *r.f.form->RelayPanel->scene();
        const QImage before = renderScene(scene, scene.sceneRect());
        QVERIFY(!r.f.form->labelsChanged());

        QCOMPARE(client.query("ROUT:LAB:REL \"Mixer stage\",(@2);REL? (@2)"), "\"Mixer stage\"");
        QCOMPARE(labelNamed(r.f.relay(1), QStringLiteral("RelayLabel"))->text(), QStringLiteral("Mixer stage"));
        QVERIFY(r.f.form->labelsChanged());
        QVERIFY(renderScene(scene, scene.sceneRect()) != before);
        // Unsaved renames refuse a load, as the window asks before one.
        QVERIFY(writeFileBytes(r.f.path(QStringLiteral("any.RFSwitchConfig")), "[Relay 1]\n"));
        QCOMPARE(client.query("MMEM:LOAD:STAT \"any\";:SYST:ERR?"),
                 "-221,\"Settings conflict;labels have unsaved changes\"");
    }

    // While the window's rename box is open on a label, remote writes to
    // that label are refused; other labels change, the box stays open.
    void anOpenRenameInTheWindowIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("topLabel");  // empty: unchanged
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("the label being renamed") << QByteArray("ROUT:LAB:REL \"X\",(@3)") << QString()
                                                 << QByteArray("-221,");
        QTest::newRow("among others") << QByteArray("ROUT:LAB:REL \"X\",(@1,3)") << QString()
                                      << QByteArray("-221,");
        QTest::newRow("another label of that switch") << QByteArray("ROUT:LAB \"X\",(@34)") << QStringLiteral("X")
                                                       << QByteArray("0,");
    }

    void anOpenRenameInTheWindowIsLeftAlone()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, topLabel);
        QFETCH(QByteArray, error);

        RemoteFixture r;
        RotatableLabel* edited = labelNamed(r.f.relay(2), QStringLiteral("RelayLabel"));
        RotatableLabel* top = labelNamed(r.f.relay(2), QStringLiteral("TopLabel"));
        RotatableLabel* first = labelNamed(r.f.relay(0), QStringLiteral("RelayLabel"));
        const QString relayDefault = edited->text();
        const QString topBefore = top->text();
        const QString firstBefore = first->text();
        r.f.relay(2)->RenameableLabelClick(edited);
        QVERIFY(r.f.form->inEditMode);
        r.f.form->Edit1->lineEdit()->setText(QStringLiteral("typed"));

        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QVERIFY(client.query(command + ";:SYST:ERR?").startsWith(error));

        QCOMPARE(edited->text(), relayDefault);
        QCOMPARE(top->text(), topLabel.isEmpty() ? topBefore : topLabel);
        QCOMPARE(first->text(), firstBefore);  // a refused command changes nothing
        QVERIFY(r.f.form->inEditMode);
        QCOMPARE(r.f.form->Edit1->lineEdit()->text(), QStringLiteral("typed"));
    }

    // Two clients and the window on the program's own wiring: the holder
    // drives, the other client and the window only look, the status area
    // names the holder, and the lock goes with the holder's connection.
    void aLockKeepsEveryOtherHandOff()
    {
        RemoteFixture r;
        QVERIFY(r.listening);
        Client holder;
        Client other;
        QVERIFY(holder.connectTo(r.server.port()));
        QVERIFY(other.connectTo(r.server.port()));
        const QByteArray owner = "LAN127.0.0.1:" + QByteArray::number(holder.socket().localPort());
        QCOMPARE(holder.query("SYST:LOCK:REQ?"), QByteArray("1"));
        QCOMPARE(other.query("SYST:LOCK:REQ?;OWN?"), "0;\"" + owner + "\"");

        const std::uint64_t writes = cardWrites();
        QCOMPARE(other.query("ROUT:CLOS (@11);:SYST:ERR?"), "-221,\"Settings conflict;locked by " + owner + "\"");
        QCOMPARE(other.query("STAT:OPER:COND?"), QByteArray("1024"));
        r.f.clickPin(1, ilLeft);
        RotatableLabel* label = labelNamed(r.f.relay(1), QStringLiteral("RelayLabel"));
        r.f.relay(1)->RenameableLabelClick(label);
        QVERIFY(!r.f.form->inEditMode);
        QCOMPARE(cardWrites(), writes);
        QCOMPARE(r.f.form->CardStatusLabel->items().first(), "Locked by remote control: " + QString::fromLatin1(owner));
        QVERIFY(!r.f.form->CardStatusLabel->alarm());

        QCOMPARE(holder.query("ROUT:CLOS (@11);*OPC?"), QByteArray("1"));
        QVERIFY(cardWrites() > writes);
        QCOMPARE(holder.query("ROUT:CLOS:STAT?"), QByteArray("(@11)"));

        holder.socket().disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return !r.f.windows->station().bank.lockOwner().has_value(); }, 5000));
        QCOMPARE(other.query("STAT:OPER:COND?;:ROUT:CLOS (@12);:SYST:ERR?"), QByteArray("0;0,\"No error\""));
        QVERIFY(!r.f.form->CardStatusLabel->items().first().startsWith(QStringLiteral("Locked")));
        r.f.clickPin(1, ilLeft);
        QCOMPARE(r.f.windows->station().bank.state(1).selected, ilLeft);
    }

    void aNinthClientIsClosedAtOnce()
    {
        RemoteFixture r;
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < ScpiServer::kMaxClients + 1; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(r.server.port()) || i == ScpiServer::kMaxClients);
            QTest::qWait(1);
        }
        QVERIFY(clients.back()->waitClosed());
        for (int i = 0; i < ScpiServer::kMaxClients; ++i)
            QCOMPARE(clients[std::size_t(i)]->query("*IDN?"), "Vornalis,Switch bank 5xSP4T,SIM," VORNALIS_VERSION);
        QCOMPARE(r.server.clientCount(), ScpiServer::kMaxClients);

        // A place that frees up is given to the next client.
        clients.front()->socket().disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return r.server.clientCount() == ScpiServer::kMaxClients - 1; }, 5000));
        Client next;
        QVERIFY(next.connectTo(r.server.port()));
        QCOMPARE(next.query("*IDN?"), "Vornalis,Switch bank 5xSP4T,SIM," VORNALIS_VERSION);
    }

    // Input that is no command: the connection stays, the card is not
    // written, and the next good line is answered.
    void badInputKeepsTheConnectionAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("firstError");

        QTest::newRow("1 MB line") << QByteArray(1 << 20, 'A') + '\n' << QByteArray("-223");
        QTest::newRow("1 MB command") << "ROUT:CLOS (@11)" + QByteArray(1 << 20, ' ') + '\n' << QByteArray("-223");
        QTest::newRow("unknown header") << QByteArray("ROUT:CLOZ (@11)\n") << QByteArray("-113");
        QTest::newRow("no such channel") << QByteArray("ROUT:CLOS (@61)\n") << QByteArray("-222");
        QTest::newRow("two inputs of one switch") << QByteArray("ROUT:CLOS (@11,12)\n") << QByteArray("-224");
        QTest::newRow("range across switches") << QByteArray("ROUT:CLOS (@11:21)\n") << QByteArray("-224");
        QTest::newRow("missing channels") << QByteArray("ROUT:CLOS\n") << QByteArray("-109");
        QTest::newRow("label not a string") << QByteArray("ROUT:LAB:REL 5,(@1)\n") << QByteArray("-104");
        QTest::newRow("file in a folder") << QByteArray("MMEM:STOR:STAT \"../x\"\n") << QByteArray("-257");
        QTest::newRow("device name") << QByteArray("MMEM:STOR:STAT \"nul\"\n") << QByteArray("-257");
        QTest::newRow("missing file") << QByteArray("MMEM:LOAD:STAT \"none\"\n") << QByteArray("-256");
        for (const quint32 seed : {1u, 2u, 3u}) {
            QByteArray random(64 * 1024, '\0');
            QRandomGenerator generator(seed);
            for (char& c : random)
                c = char(generator.bounded(256));
            QTest::newRow(qPrintable(QStringLiteral("random bytes %1").arg(seed))) << random + '\n' << QByteArray("-");
        }
    }

    void badInputKeepsTheConnectionAndWritesNothing()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, firstError);

        RemoteFixture r;
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        const std::uint64_t writes = cardWrites();
        client.send(input);
        QCOMPARE(client.query("*IDN?"), "Vornalis,Switch bank 5xSP4T,SIM," VORNALIS_VERSION);
        QVERIFY(client.query("SYST:ERR?").startsWith(firstError));
        QCOMPARE(client.query("ROUT:CLOS:STAT?"), "(@)");
        QCOMPARE(cardWrites(), writes);
        QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
    }

    void aMessageCutByADisconnectIsDropped()
    {
        RemoteFixture r;
        const std::uint64_t writes = cardWrites();
        {
            Client client;
            QVERIFY(client.connectTo(r.server.port()));
            client.send("ROUT:CLOS (@12)");
            QVERIFY(client.socket().waitForBytesWritten(1000));
            QVERIFY(QTest::qWaitFor([&] { return r.server.clientCount() == 1; }, 5000));
            client.socket().disconnectFromHost();
        }
        QVERIFY(QTest::qWaitFor([&] { return r.server.clientCount() == 0; }, 5000));
        QCOMPARE(cardWrites(), writes);
        QCOMPARE(r.f.relay(0)->SelPosition, ilNone);
    }

    void manyShortConnectionsLeaveTheWindowAnswering()
    {
        RemoteFixture r;
        for (int i = 0; i < 1000; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, r.server.port());
            QVERIFY(socket.waitForConnected(5000));
            if (i % 2)
                socket.write("*IDN?\nROUT:CL");
            socket.flush();
            socket.abort();
            QCoreApplication::processEvents();
        }
        QVERIFY(QTest::qWaitFor([&] { return r.server.clientCount() == 0; }, 10000));
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QCOMPARE(client.query("ROUT:CLOS (@43);*OPC?;:ROUT:CLOS? (@43)"), "1;1");
        QSignalSpy ticks(r.f.form, &TOstrelForm::readbackDone);
        QVERIFY(ticks.wait(3000));
    }

    // A selection never inherits the proof of a readback made before it:
    // released and closed again in one message, the switch is unproven until
    // the card is read again, in the window as over the network.
    void aNewSelectionIsUnprovenUntilRead()
    {
        RemoteFixture r;
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QCOMPARE(client.query("ROUT:CLOS (@12);*OPC?;:ROUT:CLOS? (@12)"), "1;1");
        for (const QByteArray& again : {QByteArray("ROUT:OPEN:ALL;:ROUT:CLOS (@12)"), QByteArray("ROUT:CLOS (@14)")}) {
            QCOMPARE(client.query(again + ";:ROUT:CLOS? (@12,14)"), "0,0");
            QVERIFY(!r.f.relay(0)->bReadbackCorrectly);
            QCOMPARE(client.query("*OPC?;:ROUT:CLOS? (@12,14)"), again.endsWith("(@14)") ? "1;0,1" : "1;1,0");
        }
    }

    // A client that sends a line of queries and does not read holds a
    // bounded answer: commands wait while a connection's unsent answers are
    // at the bound, every other client is served meanwhile, and once it reads
    // it gets every answer whole.
    void aClientThatDoesNotReadHoldsABoundedAnswer()
    {
        RemoteFixture r;
        const QByteArray label(1000, 'L');
        {
            Client setup;
            QVERIFY(setup.connectTo(r.server.port()));
            QCOMPARE(setup.query("ROUT:LAB \"" + label + "\",(@11:14,21:24,31:34,41:44,51:54);SYST:ERR?"),
                     "0,\"No error\"");
        }
        QVERIFY(QTest::qWaitFor([&] { return r.server.clientCount() == 0; }, 5000));

        Client reader;
        QVERIFY(reader.connectTo(r.server.port()));
        // Its own kernel buffers aside, it takes nothing.
        reader.socket().setReadBufferSize(4096);
        const QByteArray query = "ROUT:LAB? (@11:14,21:24,31:34,41:44,51:54)";
        QByteArray line = query;
        while (line.size() + query.size() + 2 < 60 * 1024)
            line += ';' + query;
        const qsizetype queries = line.count(';') + 1;
        reader.send(line + '\n');
        QVERIFY(QTest::qWaitFor([&] { return r.server.findChildren<vornalis::remote::ScpiConnection*>().size() == 1; }, 5000));
        vornalis::remote::ScpiConnection* connection = r.server.findChildren<vornalis::remote::ScpiConnection*>().front();
        QVERIFY(QTest::qWaitFor([&] { return connection->unsent() >= vornalis::remote::ScpiConnection::kMaxUnsent; },
                                30000));

        Client other;
        QVERIFY(other.connectTo(r.server.port()));
        QCOMPARE(other.query("*IDN?"), "Vornalis,Switch bank 5xSP4T,SIM," VORNALIS_VERSION);
        QVERIFY(connection->unsent() <= 1024 * 1024);

        QByteArray answer(20 * (label.size() + 2) + 19, ',');
        for (int i = 0; i < 20; ++i)
            answer.replace(i * (label.size() + 3), label.size() + 2, '"' + label + '"');
        QByteArray expected = answer;
        for (qsizetype i = 1; i < queries; ++i)
            expected += ';' + answer;
        expected += '\n';

        reader.socket().setReadBufferSize(0);
        QByteArray received;
        std::size_t mostUnsent = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (r.server.clientCount() == 2)
                    mostUnsent = std::max(mostUnsent, connection->unsent());
                received += reader.socket().readAll();
                return received.size() >= expected.size();
            },
            60000));
        QVERIFY2(mostUnsent <= 1024 * 1024, qPrintable(QString::number(mostUnsent)));
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QCOMPARE(reader.query("SYST:ERR?"), "0,\"No error\"");
    }

    // A client that shuts its sending side after its commands still gets
    // every answer; then the server closes.
    void aHalfClosedClientGetsEveryAnswer_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("close and wait") << QByteArray("ROUT:CLOS (@11);*OPC?\n") << QByteArray("1\n");
        QTest::newRow("reset and identify")
            << QByteArray("*RST;*IDN?\n") << QByteArray("Vornalis,Switch bank 5xSP4T,SIM," VORNALIS_VERSION "\n");
        QTest::newRow("messages after a wait")
            << QByteArray("ROUT:CLOS (@12);*WAI\nROUT:CLOS? (@12)\nSYST:ERR?\n")
            << QByteArray("1\n0,\"No error\"\n");
        QTest::newRow("an unfinished message is dropped")
            << QByteArray("ROUT:CLOS:STAT?\nROUT:CLOS (@13)") << QByteArray("(@)\n");
    }

    void aHalfClosedClientGetsEveryAnswer()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        RemoteFixture r;
        HalvexSim_SetSettleMs(10);
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        client.send(input);
        QVERIFY(client.socket().waitForBytesWritten(5000));
#ifdef _WIN32
        QCOMPARE(::shutdown(SOCKET(client.socket().socketDescriptor()), SD_SEND), 0);
#else
        QCOMPARE(::shutdown(int(client.socket().socketDescriptor()), SHUT_WR), 0);
#endif
        QVERIFY(client.waitClosed(5000));
        QCOMPARE(client.socket().readAll(), output);
        QVERIFY(QTest::qWaitFor([&] { return r.server.clientCount() == 0; }, 5000));
        if (input.endsWith("(@13)"))
            QCOMPARE(r.f.relay(0)->SelPosition, ilNone);
    }

    // A client waiting for its selection that someone else replaces is told
    // by whom; its *OPC? still answers, as the wait has ended.
    void aWaitingClientWhoseSelectionIsReplacedIsTold_data()
    {
        QTest::addColumn<bool>("byWindow");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("another client") << false << QByteArray("-221,\"Settings conflict;switch 1 changed by remote\"");
        QTest::newRow("a click") << true << QByteArray("-221,\"Settings conflict;switch 1 changed by window\"");
    }

    void aWaitingClientWhoseSelectionIsReplacedIsTold()
    {
        QFETCH(bool, byWindow);
        QFETCH(QByteArray, error);
        RemoteFixture r;
        HalvexSim_SetSettleMs(10);
        QCOMPARE(HalvexSim_SetStuck(24 + 0, 0), 0u);  // switch 1's input 1 never reports
        Client waiting;
        Client other;
        QVERIFY(waiting.connectTo(r.server.port()));
        QVERIFY(other.connectTo(r.server.port()));
        waiting.send("ROUT:CLOS (@11);*OPC?\n");
        QVERIFY(QTest::qWaitFor([&] { return r.f.relay(0)->SelPosition == ilRight; }, 5000));
        if (byWindow)
            r.f.clickPin(0, ilBottom);
        else
            QCOMPARE(other.query("ROUT:CLOS (@12);*OPC?"), "1");
        QCOMPARE(waiting.line(), "1");
        QCOMPARE(waiting.query("SYST:ERR?"), error);
        QCOMPARE(waiting.query("SYST:ERR?"), "0,\"No error\"");
        QCOMPARE(other.query("SYST:ERR?"), "0,\"No error\"");
    }

    // The reads one client's wait makes are the instrument's condition: the
    // settling they see sets every client's OPERation event.
    void everyClientSeesTheReadsOfAnothersWait()
    {
        RemoteFixture r;
        QCOMPARE(HalvexSim_SetStuck(24 + 4 * 2 + 2, 0), 0u);  // switch 3's input 3 never reports
        Client waiting;
        Client watching;
        QVERIFY(waiting.connectTo(r.server.port()));
        QVERIFY(watching.connectTo(r.server.port()));
        QCOMPARE(watching.query("STAT:OPER:EVEN?"), "0");
        QCOMPARE(waiting.query("ROUT:CLOS (@33);*OPC?"), "1");
        QCOMPARE(watching.query("STAT:OPER:EVEN?"), "2");
        QCOMPARE(watching.query("STAT:QUES:COND?"), "512");
    }

    // Every accepted socket keeps alive: idle 60 s, a probe every 10 s, 5 probes.
    void keepaliveIsOnWithTheProductionTimes()
    {
#ifdef _WIN32
        QSKIP("the socket options and network namespaces checked here are Linux's");
#else
        RemoteFixture r;
        Client client;
        QVERIFY(client.connectTo(r.server.port()));
        QCOMPARE(client.query("*IDN?"), "Vornalis,Switch bank 5xSP4T,SIM," VORNALIS_VERSION);
        const QList<vornalis::remote::ClientSocket*> accepted = r.server.findChildren<vornalis::remote::ClientSocket*>();
        QCOMPARE(accepted.size(), 1);
        const int fd = int(accepted.front()->descriptor());
        const auto option = [fd](int level, int name) {
            int value = -1;
            socklen_t length = sizeof value;
            return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
        };
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 5);
#endif
    }

    // A client machine that stops answering (its packets dropped, no reset)
    // loses its place once the keepalive probes go unanswered; a live idle
    // one keeps it. The client runs in a network namespace of its own whose
    // link is then cut; this needs root, so elsewhere the test is skipped.
    // It runs last: the test process moves to a network namespace of its own.
    void zz_aDeadPeerFreesItsPlace()
    {
#ifdef _WIN32
        QSKIP("the socket options and network namespaces checked here are Linux's");
#else
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("needs root and ip(8) for a network namespace");
        if (::unshare(CLONE_NEWNET) != 0)
            QSKIP("no network namespace can be made here");
        const QString ns = QStringLiteral("vornalis-peer-%1").arg(::getpid());
        // Empty when the command worked, else the command and what it said:
        // a container or chroot without /sys lets some of these fail, and
        // then there is nothing to test here.
        const auto ip = [](const QStringList& arguments) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("ip"), arguments);
            const bool finished = process.waitForFinished(30000);
            if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
                return QString();
            return QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                   finished ? QString::fromLocal8Bit(process.readAll()).trimmed()
                                                            : process.errorString());
        };
        if (const QString failed = ip({"link", "set", "lo", "up"}); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        if (const QString failed = ip({"netns", "add", ns}); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        const auto removeNamespace = qScopeGuard([&] { ip({"netns", "delete", ns}); });
        const QList<QStringList> setUp = {
            {"link", "add", "vnserver", "type", "veth", "peer", "name", "vnclient", "netns", ns},
            {"addr", "add", "10.77.0.1/24", "dev", "vnserver"},
            {"link", "set", "vnserver", "up"},
            {"netns", "exec", ns, "ip", "addr", "add", "10.77.0.2/24", "dev", "vnclient"},
            {"netns", "exec", ns, "ip", "link", "set", "vnclient", "up"},
        };
        for (const QStringList& step : setUp) {
            if (const QString failed = ip(step); !failed.isEmpty())
                QSKIP(qPrintable(failed));
        }

        MainWindowFixture f;
        BankAccess bank(f.windows->station().bank, f.windows->station().files, f.workDir.path(), "SIM", "test");
        ScpiServer server;
        server.setKeepAlive({1, 1, 2});
        QString error;
        QVERIFY2(server.listen(QHostAddress(QStringLiteral("10.77.0.1")), 0, error), qPrintable(error));
        server.serve(bank);

        // The client asks once, then stays idle and alive for a long time.
        QProcess client;
        client.start(QStringLiteral("ip"),
                     {"netns", "exec", ns, "/usr/bin/python3", "-c",
                      QStringLiteral("import socket,time\n"
                                     "s=socket.create_connection(('10.77.0.1',%1),timeout=10)\n"
                                     "s.sendall(b'*IDN?;:SYST:LOCK:REQ?\\n'); print(s.recv(200).decode(),flush=True)\n"
                                     "time.sleep(60)\n")
                          .arg(server.port())});
        QVERIFY(client.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return client.canReadLine(); }, 10000));
        const QByteArray answer = client.readLine().trimmed();
        QVERIFY2(answer.startsWith("Vornalis,") && answer.endsWith(";1"), answer.constData());
        QCOMPARE(server.clientCount(), 1);
        QVERIFY(f.windows->station().bank.lockOwner().has_value());
        // Alive and idle past idle + probes x interval: its kernel answers.
        QTest::qWait(5000);
        QCOMPARE(server.clientCount(), 1);
        // Its link cut: no reset, no answer to the probes.
        if (const QString failed = ip({"netns", "exec", ns, "ip", "link", "set", "vnclient", "down"}); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        QVERIFY(QTest::qWaitFor([&] { return server.clientCount() == 0; }, 15000));
        // Its lock went with it.
        QVERIFY(!f.windows->station().bank.lockOwner().has_value());
        client.kill();
        client.waitForFinished();
#endif
    }
};

VORNALIS_TEST(RemoteServerTest);
#include "tst_remoteserver.moc"
