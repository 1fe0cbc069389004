// The web server over the real main window, through loopback sockets: the
// request rules (a table of bad requests, the Host header), selections
// against a click on the pin, the live stream, /metrics, and clients that
// misbehave (a 1 MB header, a slow request, 100 connections); the LAN
// identification document.
// The page's own test, built only where the program has the page: the
// station's services then serve it.
#ifndef VORNALIS_WITH_WEB
#define VORNALIS_WITH_WEB 1
#endif

#include "RenderSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/mainwindow/SelectionEffect.h"

#include "app/CommandLine.h"
#include "app/StationServices.h"
#include "app/WebFace.h"
#include "remote/ScpiServer.h"
#include "bank/Station.h"
#include "web/LxiIdentification.h"
#include "web/WebServer.h"

#include <QCheckBox>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

using namespace testsupport;
using vornalis::web::WebOptions;
using vornalis::web::WebServer;

namespace {

// The calls that change the card; readback only reads.
std::uint64_t cardWrites()
{
    return HalvexSim_CallCount("SetupPorts") + HalvexSim_CallCount("SetupPortsSelective") +
           HalvexSim_CallCount("WriteOutputBit");
}

// The main window with the web server on a free loopback port, joined to
// the station by the program's own wiring (no journal, no remote control).
// With remote, SCPI listens on a free loopback port as well.
struct WebFixture {
    explicit WebFixture(WebOptions options = {}, bool remote = false) : web(std::move(options))
    {
        QString error;
        listening = web.listen(QHostAddress::LocalHost, 0, error);
        CommandLineOptions command;
        command.web = true;
        command.noJournal = true;
        command.configDir = f.workDir.path();
        if (remote) {
            listening = listening && server.listen(QHostAddress::LocalHost, 0, error);
            command.listen = true;
            command.listenAddress = QStringLiteral("127.0.0.1");
            command.listenPort = server.port();
        }
        services = std::make_unique<StationServices>(f.windows->station(), command, server, web);
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(web.port()); }

    MainWindowFixture f;
    vornalis::remote::ScpiServer server;
    WebServer web;
    std::unique_ptr<StationServices> services;
    bool listening = false;
};

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;
};

class Client {
public:
    bool connectTo(quint16 port)
    {
        fSocket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return fSocket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes)
    {
        fSocket.write(bytes);
        fSocket.flush();
    }
    // The next whole answer (by its Content-Length), or what came before
    // the connection closed.
    Answer answer(int timeoutMs = 5000)
    {
        Answer a;
        (void)QTest::qWaitFor(
            [&] {
                fBuffer += fSocket.readAll();
                const qsizetype end = fBuffer.indexOf("\r\n\r\n");
                if (end >= 0) {
                    const QByteArray head = fBuffer.left(end);
                    const qsizetype at = head.toLower().indexOf("content-length: ");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong();
                    if (fBuffer.size() >= end + 4 + length) {
                        a.head = head;
                        a.body = fBuffer.mid(end + 4, length);
                        fBuffer.remove(0, end + 4 + length);
                        a.status = head.mid(9, 3).toInt();
                        return true;
                    }
                }
                return fSocket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        a.closed = waitClosed(0);
        return a;
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [this] {
                fBuffer += fSocket.readAll();
                return fSocket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    QTcpSocket& socket() { return fSocket; }
    QByteArray& buffer() { return fBuffer; }

private:
    QTcpSocket fSocket;
    QByteArray fBuffer;
};

Answer request(quint16 port, const QByteArray& bytes)
{
    Client client;
    if (!client.connectTo(port))
        return {};
    client.send(bytes);
    return client.answer();
}

QByteArray get(const QByteArray& path, const QByteArray& host)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

QByteArray post(const QByteArray& host, const QByteArray& headers, const QByteArray& body)
{
    return "POST /api/select HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QJsonObject stateOf(WebFixture& w)
{
    return QJsonDocument::fromJson(request(w.web.port(), get("/api/state", w.host())).body).object();
}

// Each element's text by its name, in the identification's namespace;
// "error" holds the reader's complaint when the document is no XML.
QMultiMap<QString, QString> identificationFields(const QByteArray& xml)
{
    QMultiMap<QString, QString> fields;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        const bool ours =
            reader.namespaceUri() == QLatin1String("http://www.lxistandard.org/InstrumentIdentification/1.0");
        if (reader.isStartElement() && ours && reader.name() != QLatin1String("LXIDevice") &&
            reader.name() != QLatin1String("Interface"))
            fields.insert(reader.name().toString(), reader.readElementText());
    }
    if (reader.hasError())
        fields.insert(QStringLiteral("error"), reader.errorString());
    return fields;
}

WebOptions controlled()
{
    WebOptions options;
    options.control = true;
    return options;
}

}  // namespace

class WebServerTest : public QObject {
    Q_OBJECT
private slots:
    void badRequestsAreRefusedAndDriveNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        const QByteArray h = "Host: 127.0.0.1:PORT\r\n";
        QTest::newRow("no Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("two Hosts") << QByteArray("GET / HTTP/1.1\r\n" + h + h + "\r\n") << 400;
        QTest::newRow("method in small letters") << QByteArray("get / HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("unknown method") << QByteArray("BREW / HTTP/1.1\r\n" + h + "\r\n") << 501;
        QTest::newRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\n" + h + "\r\n") << 501;
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("space in target") << QByteArray("GET /a b HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("control byte in target") << QByteArray("GET /\x01 HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("byte above ASCII in target") << QByteArray("GET /\xC3\xA9 HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("no version") << QByteArray("GET /\r\n" + h + "\r\n") << 400;
        QTest::newRow("version 2") << QByteArray("GET / HTTP/2.0\r\n" + h + "\r\n") << 505;
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: 127.0.0.1:PORT\n\n") << 400;
        QTest::newRow("CR alone") << QByteArray("GET / HTTP/1.1\r" + h + "\r\n") << 400;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\n" + h + "Nothing\r\n\r\n") << 400;
        QTest::newRow("space in header name") << QByteArray("GET / HTTP/1.1\r\n" + h + "Bad Name: x\r\n\r\n") << 400;
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\n" + h + " folded\r\n\r\n") << 400;
        QTest::newRow("control byte in value") << QByteArray("GET / HTTP/1.1\r\n" + h + "X: a\x01\r\n\r\n") << 400;
        QTest::newRow("chunked body") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                    "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
                                      << 501;
        QTest::newRow("two lengths") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                   "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}")
                                     << 400;
        QTest::newRow("length no number") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                        "Content-Length: 2x\r\n\r\n{}")
                                          << 400;
        QTest::newRow("negative length") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                       "Content-Length: -1\r\n\r\n")
                                         << 400;
        QTest::newRow("body over 4 KiB") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                       "Content-Length: 4097\r\n\r\n")
                                         << 413;
        QTest::newRow("upgrade") << QByteArray("GET /api/events HTTP/1.1\r\n" + h +
                                               "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n")
                                 << 501;
        QTest::newRow("pipelined") << QByteArray("GET / HTTP/1.1\r\n" + h + "\r\nGET / HTTP/1.1\r\n" + h + "\r\n")
                                   << 400;
        QTest::newRow("target over 16 KiB") << QByteArray("GET /" + QByteArray(17000, 'a') + " HTTP/1.1\r\n" + h +
                                                          "\r\n")
                                            << 414;
        QByteArray many = "GET / HTTP/1.1\r\n" + h;
        for (int i = 0; i < 70; ++i)
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("70 headers") << QByteArray(many + "\r\n") << 431;
    }

    // Each is answered with its status, closed, and changes nothing; the
    // server goes on answering.
    void badRequestsAreRefusedAndDriveNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        WebFixture w(controlled());
        QVERIFY(w.listening);
        bytes.replace("PORT", QByteArray::number(w.web.port()));
        const std::uint64_t writesBefore = cardWrites();

        Client client;
        QVERIFY(client.connectTo(w.web.port()));
        client.send(bytes);
        const Answer a = client.answer();
        QCOMPARE(a.status, status);
        QVERIFY(a.body.contains("\"error\""));
        QVERIFY(client.waitClosed());
        QCOMPARE(cardWrites(), writesBefore);
        QCOMPARE(request(w.web.port(), get("/api/state", w.host())).status, 200);
        QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == 0; }, 5000));
    }

    void onlyThisStationsNamesAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("answered");
        QTest::newRow("address and port") << QByteArray("127.0.0.1:PORT") << QByteArray("/") << true;
        QTest::newRow("localhost") << QByteArray("localhost:PORT") << QByteArray("/metrics") << true;
        QTest::newRow("LOCALHOST") << QByteArray("LOCALHOST:PORT") << QByteArray("/api/state") << true;
        QTest::newRow("localhost with its dot") << QByteArray("localhost.:PORT") << QByteArray("/") << true;
        QTest::newRow("a --web-host name") << QByteArray("bench-7.lab:PORT") << QByteArray("/api/state") << true;
        QTest::newRow("rebound name") << QByteArray("evil.example:PORT") << QByteArray("/api/state") << false;
        QTest::newRow("rebound name, metrics") << QByteArray("evil.example:PORT") << QByteArray("/metrics") << false;
        QTest::newRow("rebound name, stream") << QByteArray("evil.example:PORT") << QByteArray("/api/events")
                                              << false;
        QTest::newRow("no port") << QByteArray("127.0.0.1") << QByteArray("/") << false;
        QTest::newRow("other port") << QByteArray("127.0.0.1:1") << QByteArray("/") << false;
        QTest::newRow("IPv6 loopback") << QByteArray("[::1]:PORT") << QByteArray("/") << false;
        QTest::newRow("port and more") << QByteArray("127.0.0.1:PORT@evil.example") << QByteArray("/") << false;
        QTest::newRow("empty") << QByteArray("") << QByteArray("/") << false;
        QTest::newRow("a name that merely starts the same") << QByteArray("localhost.evil.example:PORT")
                                                            << QByteArray("/") << false;
    }

    void onlyThisStationsNamesAreAnswered()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, path);
        QFETCH(bool, answered);
        WebOptions options = controlled();
        options.extraHosts = {QStringLiteral("bench-7.lab")};
        WebFixture w(options);
        host.replace("PORT", QByteArray::number(w.web.port()));

        Client client;
        QVERIFY(client.connectTo(w.web.port()));
        client.send(get(path, host));
        const Answer a = client.answer(answered && path == "/api/events" ? 500 : 5000);
        if (answered) {
            QCOMPARE(a.status, 200);
            QVERIFY(a.head.contains("Content-Security-Policy: default-src 'none'"));
            QVERIFY(!a.head.toLower().contains("access-control-allow"));
        } else {
            QCOMPARE(a.status, 403);
            QVERIFY(!a.body.contains("token"));
            QVERIFY(!a.body.contains("switches"));
            QVERIFY(!a.body.contains("vornalis_"));
        }
    }

    // Listening on all addresses, the machine's own name and addresses are
    // this station's too; other names still are not.
    void allAddressesAnswerTheMachinesNames()
    {
        const vornalis::web::HostRules rules(QHostAddress::AnyIPv4, 8080, {QStringLiteral("Bench-7.lab")});
        QVERIFY(rules.allows("localhost:8080"));
        QVERIFY(rules.allows("127.0.0.1:8080"));
        QVERIFY(rules.allows(QHostInfo::localHostName().toLatin1() + ":8080"));
        QVERIFY(rules.allows("bench-7.LAB:8080"));
        QVERIFY(!rules.allows("evil.example:8080"));
        QVERIFY(!rules.allows(QHostInfo::localHostName().toLatin1() + ".evil.example:8080"));
        QVERIFY(!rules.allows("localhost:8081"));
        const vornalis::web::HostRules v6(QHostAddress(QStringLiteral("::1")), 80, {});
        QVERIFY(v6.allows("[::1]"));
        QVERIFY(v6.allows("[0:0::1]:80"));
        QVERIFY(v6.allows("localhost"));
        QVERIFY(!v6.allows("127.0.0.1"));
    }

    void aReadOnlyPageNeverSelects()
    {
        WebFixture w;
        const QJsonObject state = stateOf(w);
        QCOMPARE(state.value(QStringLiteral("control")).toBool(true), false);
        QVERIFY(!state.contains(QStringLiteral("token")));
        const std::uint64_t writesBefore = cardWrites();
        const Answer a = request(w.web.port(), post(w.host(), "Content-Type: application/json\r\nX-Vornalis-Token: x\r\n",
                                                    "{\"channel\": 23}"));
        QCOMPARE(a.status, 403);
        QCOMPARE(cardWrites(), writesBefore);
        QCOMPARE(int(w.f.windows->station().bank.state(1).selected), int(ilNone));
    }

    void aSelectionNeedsTokenOriginAndABody_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray json = "Content-Type: application/json\r\n";
        const QByteArray token = "X-Vornalis-Token: TOKEN\r\n";
        QTest::newRow("no token") << QByteArray(json) << QByteArray("{\"channel\": 23}") << 403;
        QTest::newRow("wrong token") << QByteArray(json + "X-Vornalis-Token: 0123\r\n") << QByteArray("{\"channel\": 23}")
                                     << 403;
        QTest::newRow("another site's page") << QByteArray(json + token + "Origin: http://evil.example\r\n")
                                             << QByteArray("{\"channel\": 23}") << 403;
        QTest::newRow("an opaque origin") << QByteArray(json + token + "Origin: null\r\n")
                                          << QByteArray("{\"channel\": 23}") << 403;
        QTest::newRow("not JSON by its type") << QByteArray("Content-Type: text/plain\r\n" + token)
                                              << QByteArray("{\"channel\": 23}") << 415;
        QTest::newRow("not JSON") << QByteArray(json + token) << QByteArray("channel=23") << 400;
        QTest::newRow("an array") << QByteArray(json + token) << QByteArray("[23]") << 400;
        QTest::newRow("no channel") << QByteArray(json + token) << QByteArray("{}") << 400;
        QTest::newRow("channel as text") << QByteArray(json + token) << QByteArray("{\"channel\": \"23\"}") << 400;
        QTest::newRow("channel not whole") << QByteArray(json + token) << QByteArray("{\"channel\": 23.5}") << 400;
        QTest::newRow("input 0") << QByteArray(json + token) << QByteArray("{\"channel\": 20}") << 400;
        QTest::newRow("input 5") << QByteArray(json + token) << QByteArray("{\"channel\": 25}") << 400;
        QTest::newRow("switch 6") << QByteArray(json + token) << QByteArray("{\"channel\": 61}") << 400;
        QTest::newRow("another key") << QByteArray(json + token) << QByteArray("{\"channel\": 23, \"mode\": 1}")
                                     << 400;
    }

    void aSelectionNeedsTokenOriginAndABody()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        WebFixture w(controlled());
        const QString token = stateOf(w).value(QStringLiteral("token")).toString();
        QCOMPARE(token, w.web.token());
        QCOMPARE(token.size(), 32);
        headers.replace("TOKEN", token.toLatin1());
        const std::uint64_t writesBefore = cardWrites();
        const Answer a = request(w.web.port(), post(w.host(), headers, body));
        QCOMPARE(a.status, status);
        QVERIFY(a.body.contains("\"error\""));
        QCOMPARE(cardWrites(), writesBefore);
    }

    void aSelectionFromThePageIsAClickOnThePin_data()
    {
        QTest::addColumn<int>("relayIndex");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("bitWrite");
        QTest::newRow("switch 1 input 1") << 0 << int(ilRight) << true;
        QTest::newRow("switch 3 input 3, masked") << 2 << int(ilLeft) << false;
        QTest::newRow("switch 5 input 4") << 4 << int(ilTop) << true;
    }

    // The same driver calls, log lines, drive bits and readback timer as a
    // click; the window's drive-mode check box is read for it.
    void aSelectionFromThePageIsAClickOnThePin()
    {
        QFETCH(int, relayIndex);
        QFETCH(int, line);
        QFETCH(bool, bitWrite);
        const auto prepare = [&](MainWindowFixture& f) {
            f.form->bUseWriteOutputBit->setChecked(bitWrite);
            // From a switch already on another input, so that both calls show.
            f.clickPin(relayIndex, line == ilRight ? ilBottom : ilRight);
        };
        SelectionEffect byClick;
        {
            MainWindowFixture f;
            prepare(f);
            byClick = effectOf(f, [&] { f.clickPin(relayIndex, static_cast<TLine>(line)); });
        }
        WebFixture w(controlled());
        prepare(w.f);
        const QByteArray channel = QByteArray::number((relayIndex + 1) * 10 + line);
        const SelectionEffect byPage = effectOf(w.f, [&] {
            const Answer a = request(w.web.port(), post(w.host(),
                                                        "Content-Type: application/json\r\nX-Vornalis-Token: " +
                                                            w.web.token().toLatin1() + "\r\nOrigin: http://" +
                                                            w.host() + "\r\n",
                                                        "{\"channel\": " + channel + "}"));
            QCOMPARE(a.status, 200);
            QCOMPARE(QJsonDocument::fromJson(a.body).object().value(QStringLiteral("channel")).toInt(),
                     channel.toInt());
        });
        QVERIFY(byClick.trace.count("WriteOutputBit") + byClick.trace.count("SetupPorts") >= 1);
        QCOMPARE(byPage, byClick);
    }

    // While the rename box is open, the page's selection is refused with
    // the reason and the box is left as it is.
    void anOpenRenameRefusesTheSelection()
    {
        WebFixture w(controlled());
        TRelayFrame* frame = w.f.relay(2);
        RotatableLabel* label = nullptr;
        for (RotatableLabel* l : frame->labels()) {
            if (l->objectName() == QStringLiteral("RelayLabel"))
                label = l;
        }
        QVERIFY(label);
        frame->RenameableLabelClick(label);
        QVERIFY(w.f.form->inEditMode);
        w.f.form->Edit1->lineEdit()->setText(QStringLiteral("typed"));
        const std::uint64_t writesBefore = cardWrites();
        const Answer a = request(w.web.port(), post(w.host(),
                                                    "Content-Type: application/json\r\nX-Vornalis-Token: " +
                                                        w.web.token().toLatin1() + "\r\n",
                                                    "{\"channel\": 12}"));
        QCOMPARE(a.status, 409);
        QCOMPARE(QJsonDocument::fromJson(a.body).object().value(QStringLiteral("error")).toString(),
                 WebServer::renameOpenRefusal());
        QCOMPARE(cardWrites(), writesBefore);
        QVERIFY(w.f.form->inEditMode);
        QCOMPARE(w.f.form->Edit1->lineEdit()->text(), QStringLiteral("typed"));
    }

    // A remote session's lock refuses the page's selections with the words
    // of the window's status item, and the page shows that item; once it
    // is let go the page selects again.
    void aLockRefusesThePagesSelection()
    {
        WebFixture w(controlled());
        vornalis::bank::SwitchBank& bank = w.f.windows->station().bank;
        const vornalis::bank::LockKey session = bank.newLockKey();
        QVERIFY(bank.requestLock(session, "LAN127.0.0.1:40532"));
        const QByteArray selection = post(w.host(),
                                          "Content-Type: application/json\r\nX-Vornalis-Token: " +
                                              w.web.token().toLatin1() + "\r\n",
                                          "{\"channel\": 12}");
        const std::uint64_t writesBefore = cardWrites();
        const Answer refused = request(w.web.port(), selection);
        QCOMPARE(refused.status, 409);
        QCOMPARE(QJsonDocument::fromJson(refused.body).object().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Locked by remote control: LAN127.0.0.1:40532"));
        QCOMPARE(cardWrites(), writesBefore);
        const Answer state = request(w.web.port(), get("/api/state", w.host()));
        const QJsonArray status = QJsonDocument::fromJson(state.body).object().value(QStringLiteral("status")).toArray();
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.first().toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Locked by remote control: LAN127.0.0.1:40532"));
        QCOMPARE(status.first().toObject().value(QStringLiteral("alarm")).toBool(), false);

        bank.endLockSession(session);
        QCOMPARE(request(w.web.port(), selection).status, 200);
        QVERIFY(cardWrites() > writesBefore);
    }

    // An open stream hears a selection made in the window; the 17th stream
    // is refused while 16 are open.
    void liveStreamsCarryChangesUpToSixteen()
    {
        WebFixture w;
        std::vector<std::unique_ptr<Client>> streams;
        for (int i = 0; i < WebServer::kMaxStreams; ++i) {
            streams.push_back(std::make_unique<Client>());
            QVERIFY(streams.back()->connectTo(w.web.port()));
            streams.back()->send(get("/api/events", w.host()));
        }
        QVERIFY(QTest::qWaitFor([&] { return w.web.streamCount() == WebServer::kMaxStreams; }, 5000));
        Client extra;
        QVERIFY(extra.connectTo(w.web.port()));
        extra.send(get("/api/events", w.host()));
        QCOMPARE(extra.answer().status, 503);

        Client& first = *streams.front();
        QVERIFY(QTest::qWaitFor([&] { return first.buffer().append(first.socket().readAll()).contains("\n\n"); }));
        QVERIFY(first.buffer().startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"));
        QVERIFY(first.buffer().contains("\r\n\r\nretry: 1000\n\nevent: state\ndata: {"));
        first.buffer().clear();
        w.f.clickPin(1, ilLeft);
        // The frames that follow (a readback tick may come first) until one
        // shows the selection.
        const auto selectedOnSwitch2 = [&first] {
            first.buffer().append(first.socket().readAll());
            for (const QByteArray& frame : first.buffer().split('\n')) {
                if (!frame.startsWith("data: "))
                    continue;
                const QJsonObject state = QJsonDocument::fromJson(frame.mid(6)).object();
                const QJsonObject s = state.value(QStringLiteral("switches")).toArray().at(1).toObject();
                if (s.value(QStringLiteral("selected")).toInt() == 3)
                    return true;
            }
            return false;
        };
        QVERIFY(QTest::qWaitFor(selectedOnSwitch2, 5000));

        streams.clear();
        QVERIFY(QTest::qWaitFor([&] { return w.web.streamCount() == 0; }, 5000));
        Client again;
        QVERIFY(again.connectTo(w.web.port()));
        again.send(get("/api/events", w.host()));
        QVERIFY(QTest::qWaitFor([&] { return again.buffer().append(again.socket().readAll()).contains("event: state"); }));
    }

    // Without a journal each contact's closures count from start; the
    // diagnosis has one word set per switch.
    void metricsCountClosuresSinceStart()
    {
        WebFixture w;
        w.f.clickPin(1, ilLeft);
        w.f.clickPin(1, ilTop);
        w.f.clickPin(1, ilLeft);
        w.f.clickPin(1, ilLeft);  // the same input again: no new closure
        w.f.form->ReadbackTimerTimer(w.f.form->ReadbackTimer);
        const Answer a = request(w.web.port(), get("/metrics", w.host()));
        QCOMPARE(a.status, 200);
        QVERIFY(a.head.contains("Content-Type: text/plain; version=0.0.4; charset=utf-8"));
        const QByteArray text = a.body;
        QVERIFY(text.contains("vornalis_contact_closures_total{switch=\"2\",input=\"3\"} 2\n"));
        QVERIFY(text.contains("vornalis_contact_closures_total{switch=\"2\",input=\"4\"} 1\n"));
        QVERIFY(text.contains("vornalis_contact_closures_total{switch=\"1\",input=\"1\"} 0\n"));
        QVERIFY(text.contains("vornalis_switch_selected_input{switch=\"2\"} 3\n"));
        QVERIFY(text.contains("vornalis_switch_proven{switch=\"2\"} 1\n"));
        QVERIFY(text.contains("vornalis_switch_diagnosis{switch=\"2\",word=\"OK\"} 1\n"));
        QVERIFY(text.contains("vornalis_switch_diagnosis{switch=\"1\",word=\"NONE SELECTED\"} 1\n"));
        QVERIFY(text.contains("vornalis_card_ok 1\n"));
        QVERIFY(!text.contains("vornalis_journal_ok"));
        QVERIFY(text.contains("vornalis_build_info{version=\"" VORNALIS_VERSION "\"} 1\n"));
        for (int r = 1; r <= 5; ++r) {
            const QByteArray prefix = "vornalis_switch_diagnosis{switch=\"" + QByteArray::number(r) + "\"";
            int set = 0;
            for (const QByteArray& line : text.split('\n'))
                set += line.startsWith(prefix) && line.endsWith(" 1") ? 1 : 0;
            QCOMPARE(set, 1);
        }

        // A journal asked for that could not be opened shows as stopped.
        w.web.setJournal(nullptr, true);
        QVERIFY(request(w.web.port(), get("/metrics", w.host())).body.contains("\nvornalis_journal_ok 0\n"));
        const QJsonObject journal = stateOf(w).value(QStringLiteral("journal")).toObject();
        QCOMPARE(journal.value(QStringLiteral("configured")).toBool(), true);
        QCOMPARE(journal.value(QStringLiteral("writing")).toBool(true), false);
    }

    void identificationNamesWhatIsServed_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("with remote control") << true;
        QTest::newRow("the page alone") << false;
    }

    // The document names the station and, while remote control runs, its
    // socket resource on this host.
    void identificationNamesWhatIsServed()
    {
        QFETCH(bool, remote);
        WebFixture w({}, remote);
        QVERIFY(w.listening);
        const Answer a = request(w.web.port(), get("/lxi/identification", w.host()));
        QCOMPARE(a.status, 200);
        QVERIFY(a.head.contains("Content-Type: text/xml"));
        const QMultiMap<QString, QString> fields = identificationFields(a.body);
        QVERIFY2(!fields.contains(QStringLiteral("error")), qPrintable(fields.value(QStringLiteral("error"))));
        const QString host = QHostInfo::localHostName();
        QCOMPARE(fields.values(QStringLiteral("Manufacturer")), QStringList{QStringLiteral("Vornalis")});
        QCOMPARE(fields.values(QStringLiteral("Model")), QStringList{QStringLiteral("Switch bank 5xSP4T")});
        QCOMPARE(fields.values(QStringLiteral("SerialNumber")), QStringList{host});
        QCOMPARE(fields.values(QStringLiteral("FirmwareRevision")), QStringList{QStringLiteral(VORNALIS_VERSION)});
        QCOMPARE(fields.values(QStringLiteral("Hostname")), QStringList{host});
        const QStringList resources =
            remote ? QStringList{QStringLiteral("TCPIP::%1::%2::SOCKET").arg(host).arg(w.server.port())}
                   : QStringList{};
        QCOMPARE(fields.values(QStringLiteral("InstrumentAddressString")), resources);
    }

    // Markup in a name stays text, and VXI-11 adds its resource after the socket's.
    void identificationEscapesItsText()
    {
        const QString odd = QStringLiteral("a<b>&\"c\" 'd' ]]>");
        const vornalis::web::LxiIdentity identity{odd, odd, odd, QStringLiteral("bench-7"), 5025, true};
        const QMultiMap<QString, QString> fields =
            identificationFields(vornalis::web::lxiIdentificationXml(identity));
        QVERIFY2(!fields.contains(QStringLiteral("error")), qPrintable(fields.value(QStringLiteral("error"))));
        QCOMPARE(fields.values(QStringLiteral("Model")), QStringList{odd});
        QCOMPARE(fields.values(QStringLiteral("SerialNumber")), QStringList{odd});
        QCOMPARE(fields.values(QStringLiteral("FirmwareRevision")), QStringList{odd});
        // QMultiMap gives the later of one name's values first.
        QCOMPARE(fields.values(QStringLiteral("InstrumentAddressString")),
                 (QStringList{QStringLiteral("TCPIP::bench-7::inst0::INSTR"),
                              QStringLiteral("TCPIP::bench-7::5025::SOCKET")}));
    }

    // A 1 MB header is cut off at the head's bound; a request that trickles
    // in is closed at its deadline, an idle connection at its own, a silent
    // one at a request's. None of them drives anything, and the server
    // answers afterwards.
    void misbehavingClientsAreBounded()
    {
        WebOptions options;
        options.limits.requestMs = 300;
        options.limits.idleMs = 300;
        WebFixture w(options);
        const std::uint64_t writesBefore = cardWrites();
        {
            Client big;
            QVERIFY(big.connectTo(w.web.port()));
            big.send("GET / HTTP/1.1\r\nHost: " + w.host() + "\r\nX-Big: " + QByteArray(1 << 20, 'a') + "\r\n\r\n");
            const Answer a = big.answer();
            QVERIFY(a.status == 431 || a.closed);
            QVERIFY(big.waitClosed());
        }
        {
            Client slow;
            QVERIFY(slow.connectTo(w.web.port()));
            slow.send("GET / HTTP/1.1\r\nHo");
            QVERIFY(slow.waitClosed(3000));
            QVERIFY(slow.buffer().startsWith("HTTP/1.1 408"));
        }
        {
            Client idle;
            QVERIFY(idle.connectTo(w.web.port()));
            idle.send(get("/metrics", w.host()));
            QCOMPARE(idle.answer().status, 200);
            QVERIFY(idle.waitClosed(3000));
        }
        {
            Client silent;
            QVERIFY(silent.connectTo(w.web.port()));
            QVERIFY(silent.waitClosed(3000));
        }
        QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == 0; }, 5000));
        QCOMPARE(request(w.web.port(), get("/api/state", w.host())).status, 200);
        QCOMPARE(cardWrites(), writesBefore);
    }

    // Beyond the connection bound a client is closed at once; the places
    // come back when the clients go.
    void aCrowdIsBounded()
    {
        const WebOptions options;
        WebFixture w(options);
        const std::uint64_t writesBefore = cardWrites();
        {
            std::vector<std::unique_ptr<Client>> crowd;
            for (int i = 0; i < 100; ++i) {
                crowd.push_back(std::make_unique<Client>());
                crowd.back()->socket().connectToHost(QHostAddress::LocalHost, w.web.port());
            }
            QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == options.limits.connections; }, 5000));
            int closed = 0;
            (void)QTest::qWaitFor(
                [&] {
                    closed = 0;
                    for (const auto& c : crowd)
                        closed += c->socket().state() == QAbstractSocket::UnconnectedState ? 1 : 0;
                    return closed == 100 - options.limits.connections;
                },
                5000);
            QCOMPARE(closed, 100 - options.limits.connections);
            QCOMPARE(w.web.connectionCount(), options.limits.connections);
        }
        QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == 0; }, 5000));
        QCOMPARE(request(w.web.port(), get("/api/state", w.host())).status, 200);
        QCOMPARE(cardWrites(), writesBefore);
    }
};

VORNALIS_TEST(WebServerTest);

#include "tst_webserver.moc"
