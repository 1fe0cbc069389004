// The web server over the real main window, through loopback sockets: the
// request rules (a table of bad requests, the Host header), selections
// against a click on the pin, routes against the window's route box, the
// station's identity against *IDN?, the timeline, the journal download
// against the export, the live stream, /metrics, and clients that misbehave
// (a 1 MB header, a slow request, 100 connections, a download never read);
// the LAN identification document.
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
#include "bank/Interlocks.h"
#include "journal/Journal.h"
#include "journal/JournalCsv.h"
#include "journal/JournalExport.h"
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
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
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
    // The tests compare this sum before and after an action. ReadInputBit is left out on purpose:
    // the readback timer may tick while a test waits, and its reads must not look like a
    // selection.
    return HalvexSim_CallCount("SetupPorts") + HalvexSim_CallCount("SetupPortsSelective") +
           HalvexSim_CallCount("WriteOutputBit");
}

// The main window with the web server on a free loopback port, joined to
// the station by the program's own wiring (no journal, no remote control).
// With a journal, its file in the fixture's folder; with scpiAddress,
// remote control listens there on a free port.
struct WebFixture {
    // With the default arguments there is a read-only page, no journal and no remote control. An
    // empty scpiAddress means that remote control never listens, not that it listens on some
    // default address.
    explicit WebFixture(WebOptions options = {}, bool journal = false, const QString& scpiAddress = {})
        : web(std::move(options))
    {
        QString error;
        // Port 0 lets the system choose a free one, so the number is known only after this call;
        // hence the PORT placeholder in the tests' request tables, which is filled in from
        // web.port().
        listening = web.listen(QHostAddress::LocalHost, 0, error);
        CommandLineOptions command;
        command.web = true;
        command.noJournal = !journal;
        command.journalFile = journal ? f.path(QStringLiteral("journal.sqlite")) : QString();
        command.configDir = f.workDir.path();
        // One flag covers both listeners: listening ends up true only if the web server and, where
        // asked for, remote control have bound. The port is read back from the server because 0
        // was asked for, and the services must be told the real one.
        if (!scpiAddress.isEmpty()) {
            command.listen = server.listen(QHostAddress(scpiAddress), 0, error);
            command.listenAddress = scpiAddress;
            command.listenPort = server.port();
            listening = listening && command.listen;
        }
        // Built last, once both servers have been set to listen, since it is handed the options
        // that describe them and joins the station to them.
        services = std::make_unique<StationServices>(f.windows->station(), command, server, web);
    }
    // The Host header to send to this server. The port has to be in it: a Host without one is
    // refused while the server is on another port than 80.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(web.port()); }
    vornalis::bank::SwitchBank& bank() { return f.windows->station().bank; }
    // Call it only on a fixture built with journal set.
    vornalis::journal::Journal* journal() { return services->health().journal(); }

    // The order of these members matters. They are destroyed from the last to the first, so
    // services goes before the web server, the remote control server and the station in the
    // window, all of which it was given by reference.
    MainWindowFixture f;
    vornalis::remote::ScpiServer server;
    WebServer web;
    std::unique_ptr<StationServices> services;
    bool listening = false;
};

// A status of 0 means that no whole answer came, be it for a timeout, a connection closed early or
// one never made. The field closed is filled in by Client::answer only; chunkedAnswer leaves it
// false.
struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;
};

// A plain socket client whose buffer outlives a single answer, so several answers can be read off
// one connection. Its waits go through QTest::qWaitFor, which keeps this thread's event loop
// running; a blocking wait would stop the window and its timers meanwhile.
class Client {
public:
    bool connectTo(quint16 port)
    {
        fSocket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return fSocket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray& bytes)
    {
        // The flush hands the bytes to the system at once instead of at the next turn of the event
        // loop, so a test may send and then look at the server's counts.
        fSocket.write(bytes);
        fSocket.flush();
    }
    // The next whole answer (by its Content-Length), or what came before
    // the connection closed.
    Answer answer(int timeoutMs = 5000)
    {
        // Returned as it is, with status 0, when time runs out or the connection closes before the
        // answer is whole.
        Answer a;
        (void)QTest::qWaitFor(
            [&] {
                // Bytes are added to what earlier calls left over. Reading comes before the look
                // at the socket's state below, so an answer that arrives together with the close
                // is still taken.
                fBuffer += fSocket.readAll();
                const qsizetype end = fBuffer.indexOf("\r\n\r\n");
                if (end >= 0) {
                    const QByteArray head = fBuffer.left(end);
                    // The name is searched for in a lower-case copy, which has the same offsets as
                    // the head itself. "content-length: " is 16 characters long, hence at + 16.
                    // Without the header the length counts as 0 and the answer is whole as soon as
                    // its head is.
                    const qsizetype at = head.toLower().indexOf("content-length: ");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toLongLong();
                    // The 4 is the blank line's CR LF CR LF: with a head of 100 bytes and a length
                    // of 20, the answer is whole at 124 bytes. A shorter buffer is left alone and
                    // looked at again on the next pass.
                    if (fBuffer.size() >= end + 4 + length) {
                        a.head = head;
                        a.body = fBuffer.mid(end + 4, length);
                        // Removes this answer only, so that bytes already received of the next one
                        // stay for the next call.
                        fBuffer.remove(0, end + 4 + length);
                        // The status line begins "HTTP/1.1 ", nine characters, and the three
                        // digits follow.
                        a.status = head.mid(9, 3).toInt();
                        return true;
                    }
                }
                return fSocket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        // A zero timeout looks at the connection now and does not wait for it to close. A false
        // value therefore does not promise that it stays open; tests that need the close call
        // waitClosed themselves.
        a.closed = waitClosed(0);
        return a;
    }
    bool waitClosed(int timeoutMs = 5000)
    {
        // Keeps reading while it waits, so whatever the server says before closing ends up in the
        // buffer, such as the 408 to a slow request. Data left unread in a socket with a bounded
        // buffer could also hide the close.
        return QTest::qWaitFor(
            [this] {
                fBuffer += fSocket.readAll();
                return fSocket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    // The socket and buffer are open to the tests that need less than a whole answer: event
    // streams, chunked downloads, and clients that connect without waiting.
    QTcpSocket& socket() { return fSocket; }
    QByteArray& buffer() { return fBuffer; }

private:
    QTcpSocket fSocket;
    QByteArray fBuffer;
};

Answer request(quint16 port, const QByteArray& bytes)
{
    // Every request has its own connection, closed when the client goes out of scope. A test of
    // what happens on one connection over time has to hold a Client itself.
    Client client;
    if (!client.connectTo(port))
        return {};
    client.send(bytes);
    return client.answer();
}

QByteArray get(const QByteArray& path, const QByteArray& host)
{
    // The host goes in unchecked, so a test can send a wrong or empty one. HTTP/1.1 without a
    // Connection header leaves the connection open after the answer.
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

QByteArray post(const QByteArray& host, const QByteArray& headers, const QByteArray& body,
               const QByteArray& path = "/api/select")
{
    // The caller's headers must be whole lines, each with its CR LF, or be empty. The length is
    // taken from the body, so a request with a wrong length has to be written out by hand, as the
    // table of bad requests does.
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The headers of a selection from the station's own page.
QByteArray pageHeaders(const WebServer& web, const QByteArray& host)
{
    // The token is taken straight from the server, not from /api/state as a browser would get it;
    // aSelectionNeedsTokenOriginAndABody checks that the two are the same. The Origin has to name
    // the same host and port as the Host header.
    return "Content-Type: application/json\r\nX-Vornalis-Token: " + web.token().toLatin1() + "\r\nOrigin: http://" +
           host + "\r\n";
}

// A chunked answer's head and its body put together again; the status is
// 0 unless the last chunk came.
Answer chunkedAnswer(Client& client)
{
    Answer a;
    QByteArray body;
    // The three variables end, at and body live outside the lambda, so each pass resumes at the
    // first chunk not yet decoded instead of starting over. For a download of 300,000 rows that
    // saves decoding the same chunks again and again.
    qsizetype end = -1;
    qsizetype at = 0;  // the next chunk's size line
    // True only means that waiting is over: the last chunk came, the framing is broken, or the
    // connection closed. Success is told by the status, which is set at the last chunk alone.
    const auto whole = [&] {
        client.buffer() += client.socket().readAll();
        const bool closed = client.socket().state() == QAbstractSocket::UnconnectedState;
        if (end < 0) {
            end = client.buffer().indexOf("\r\n\r\n");
            if (end < 0)
                return closed;
            at = end + 4;
        }
        for (;;) {
            // An example: in "5", CR LF, "hello", CR LF the size line ends at 1, the chunk's bytes
            // start at 3, and the chunk is whole at 1 + 2 + 5 + 2 = 10 bytes. The next size line
            // is then looked for at 10.
            const qsizetype line = client.buffer().indexOf("\r\n", at);
            if (line < 0)
                return closed;
            bool ok = false;
            // Chunk sizes are hexadecimal: "1f" is 31 bytes. A line that is no such number ends
            // the reading with the status still 0, so broken framing shows up as a failed
            // comparison rather than as a long wait.
            const qsizetype size = client.buffer().mid(at, line - at).toLongLong(&ok, 16);
            if (!ok)
                return true;
            // A chunk that is not yet whole leaves the variable at where it is, so its size line
            // is read again once more bytes have come.
            if (client.buffer().size() < line + 2 + size + 2)
                return closed;
            if (size == 0) {
                // The zero chunk is followed directly by a blank line, and line + 4 steps over
                // both line ends. What comes after belongs to the next answer on this connection
                // and stays in the buffer.
                a.head = client.buffer().left(end);
                a.status = a.head.mid(9, 3).toInt();
                a.body = body;
                client.buffer().remove(0, line + 4);
                return true;
            }
            // Only the bytes between the size line and the chunk's closing CR LF are kept, so the
            // body can be compared with a file byte for byte.
            body += client.buffer().mid(line + 2, size);
            at = line + 2 + size + 2;
        }
    };
    (void)QTest::qWaitFor(whole, 60000);
    return a;
}

QByteArray iso(qint64 ms)
{
    // UTC ends the text in Z, so it can stand in a query string as it is; an offset's plus sign
    // would have to be escaped. Milliseconds are kept because the download's bounds are tested to
    // the millisecond.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
}

// What remote control answers to one line.
QByteArray scpiAnswer(quint16 port, const QByteArray& line)
{
    // The connection may be awaited with a blocking call, since the system completes it before the
    // server accepts. The answer may not: it is awaited with the event loop running. An empty
    // result means no connection or no answer, so callers check for that first.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    // The newline ends the command, and the answer counts as whole once it ends in one too;
    // trimmed then takes that off.
    socket.write(line + "\n");
    QByteArray answer;
    (void)QTest::qWaitFor([&] { return (answer += socket.readAll()).endsWith('\n'); }, 5000);
    return answer.trimmed();
}

QJsonObject stateOf(WebFixture& w)
{
    // Asks the server anew on each call. A failed request or a body that is no JSON gives an empty
    // object, so the tests read its values with a default that would fail them.
    return QJsonDocument::fromJson(request(w.web.port(), get("/api/state", w.host())).body).object();
}

// Each element's text by its name, in the identification's namespace;
// "error" holds the reader's complaint when the document is no XML.
QMultiMap<QString, QString> identificationFields(const QByteArray& xml)
{
    // A multimap, because one name may occur several times, as InstrumentAddressString does when
    // the station has two resources.
    QMultiMap<QString, QString> fields;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        // An element of the same name in another namespace is passed over, so a document with the
        // wrong namespace gives empty lists and not a false match.
        const bool ours =
            reader.namespaceUri() == QLatin1String("http://www.lxistandard.org/InstrumentIdentification/1.0");
        // LXIDevice and Interface hold other elements, and readElementText would report an error
        // on meeting a child element; the loop steps into them instead.
        if (reader.isStartElement() && ours && reader.name() != QLatin1String("LXIDevice") &&
            reader.name() != QLatin1String("Interface"))
            fields.insert(reader.name().toString(), reader.readElementText());
    }
    // The error is stored under a name of its own, and the tests look for it first, so malformed
    // XML is reported with the reader's words and not as a missing field.
    if (reader.hasError())
        fields.insert(QStringLiteral("error"), reader.errorString());
    return fields;
}

WebOptions controlled()
{
    // Without this option the page is read-only and a selection gets 403. Tests of the later
    // checks turn it on, since that refusal would otherwise hide the one they are after.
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
        // Every row but those about the Host itself sends a valid one, so that the status comes
        // from the fault under test. PORT is replaced once the server has its port.
        const QByteArray h = "Host: 127.0.0.1:PORT\r\n";
        QTest::newRow("no Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
        // The two are identical and still refused: more than one Host is an error whatever they
        // say.
        QTest::newRow("two Hosts") << QByteArray("GET / HTTP/1.1\r\n" + h + h + "\r\n") << 400;
        // Method names are case-sensitive, so this is a malformed request, 400, while BREW below
        // is well formed but not offered, 501. HEAD counts as not offered too.
        QTest::newRow("method in small letters") << QByteArray("get / HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("unknown method") << QByteArray("BREW / HTTP/1.1\r\n" + h + "\r\n") << 501;
        QTest::newRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\n" + h + "\r\n") << 501;
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("space in target") << QByteArray("GET /a b HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("control byte in target") << QByteArray("GET /\x01 HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("byte above ASCII in target") << QByteArray("GET /\xC3\xA9 HTTP/1.1\r\n" + h + "\r\n") << 400;
        QTest::newRow("no version") << QByteArray("GET /\r\n" + h + "\r\n") << 400;
        QTest::newRow("version 2") << QByteArray("GET / HTTP/2.0\r\n" + h + "\r\n") << 505;
        // This request never contains CR LF CR LF, so the server has to refuse it on seeing the
        // bare line end and cannot wait for the end of the head.
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: 127.0.0.1:PORT\n\n") << 400;
        QTest::newRow("CR alone") << QByteArray("GET / HTTP/1.1\r" + h + "\r\n") << 400;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\n" + h + "Nothing\r\n\r\n") << 400;
        QTest::newRow("space in header name") << QByteArray("GET / HTTP/1.1\r\n" + h + "Bad Name: x\r\n\r\n") << 400;
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\n" + h + " folded\r\n\r\n") << 400;
        QTest::newRow("control byte in value") << QByteArray("GET / HTTP/1.1\r\n" + h + "X: a\x01\r\n\r\n") << 400;
        // The body is correctly chunked; it is refused because a request body needs a
        // Content-Length here, hence 501 and not 400.
        QTest::newRow("chunked body") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                    "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
                                      << 501;
        // Equal lengths are refused as well: two Content-Length lines are an error even when they
        // agree.
        QTest::newRow("two lengths") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                   "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}")
                                     << 400;
        QTest::newRow("length no number") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                        "Content-Length: 2x\r\n\r\n{}")
                                          << 400;
        QTest::newRow("negative length") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                       "Content-Length: -1\r\n\r\n")
                                         << 400;
        // One byte over 4096. No body is sent, so the refusal has to come from the announced
        // length alone.
        QTest::newRow("body over 4 KiB") << QByteArray("POST /api/select HTTP/1.1\r\n" + h +
                                                       "Content-Length: 4097\r\n\r\n")
                                         << 413;
        QTest::newRow("upgrade") << QByteArray("GET /api/events HTTP/1.1\r\n" + h +
                                               "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n")
                                 << 501;
        // A second request sent before the first is answered spoils both: the one answer read is
        // the 400, and the first GET does not get its page.
        QTest::newRow("pipelined") << QByteArray("GET / HTTP/1.1\r\n" + h + "\r\nGET / HTTP/1.1\r\n" + h + "\r\n")
                                   << 400;
        // 17,000 characters against a bound of 16,384. Nothing else in the request is wrong, so it
        // is the target's length, 414, and not the head as a whole, 431.
        QTest::newRow("target over 16 KiB") << QByteArray("GET /" + QByteArray(17000, 'a') + " HTTP/1.1\r\n" + h +
                                                          "\r\n")
                                            << 414;
        // With Host that makes 71 headers of a few bytes each, well under 1 KiB together, so it is
        // their number that is refused and not their size.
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
        // Control is on, so that the POST rows are refused for their fault and not because the
        // page is read-only.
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
        // The server closes after such a refusal, because it cannot know where the next request
        // would begin in bytes that it could not read. The new connection below shows that only
        // this client was cut off.
        QVERIFY(client.waitClosed());
        QCOMPARE(cardWrites(), writesBefore);
        QCOMPARE(request(w.web.port(), get("/api/state", w.host())).status, 200);
        // The count has to fall back to 0 or refused clients would use up the places; the wait is
        // there because the server learns of a close through its event loop.
        QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == 0; }, 5000));
    }

    void onlyThisStationsNamesAreAnswered_data()
    {
        // The header names the host as the client sees it, while every connection in this test
        // goes to loopback. A page whose own name was made to resolve to this machine still sends
        // that name, which is how the server can tell it apart.
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("answered");
        QTest::newRow("address and port") << QByteArray("127.0.0.1:PORT") << QByteArray("/") << true;
        QTest::newRow("localhost") << QByteArray("localhost:PORT") << QByteArray("/metrics") << true;
        QTest::newRow("LOCALHOST") << QByteArray("LOCALHOST:PORT") << QByteArray("/api/state") << true;
        QTest::newRow("localhost with its dot") << QByteArray("localhost.:PORT") << QByteArray("/") << true;
        // Accepted only because the test puts this name into extraHosts; the port is still
        // required.
        QTest::newRow("a --web-host name") << QByteArray("bench-7.lab:PORT") << QByteArray("/api/state") << true;
        QTest::newRow("rebound name") << QByteArray("evil.example:PORT") << QByteArray("/api/state") << false;
        QTest::newRow("rebound name, metrics") << QByteArray("evil.example:PORT") << QByteArray("/metrics") << false;
        QTest::newRow("rebound name, stream") << QByteArray("evil.example:PORT") << QByteArray("/api/events")
                                              << false;
        // A Host without a port means port 80 in HTTP, and this server is on another one.
        QTest::newRow("no port") << QByteArray("127.0.0.1") << QByteArray("/") << false;
        QTest::newRow("other port") << QByteArray("127.0.0.1:1") << QByteArray("/") << false;
        // A loopback address too, but not the one this server listens on: it is bound to IPv4
        // loopback only.
        QTest::newRow("IPv6 loopback") << QByteArray("[::1]:PORT") << QByteArray("/") << false;
        // These last rows guard against comparing just a part of the text: an allowed name and
        // port with something after them, no name at all, and an allowed name as the beginning of
        // a longer one.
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
        // With control on, the state carries the token, so the check below that a refusal does not
        // contain it means something.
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
            // Each page that is answered, whatever its path, has the policy header, and none lets
            // a script from another origin read it. The head is lowered first because header names
            // may be written in either case.
            QVERIFY(a.head.contains("Content-Security-Policy: default-src 'none'"));
            QVERIFY(!a.head.toLower().contains("access-control-allow"));
        } else {
            QCOMPARE(a.status, 403);
            // The three words stand for what the refused paths would have given: the token and the
            // switches from the state, and the metric names from /metrics.
            QVERIFY(!a.body.contains("token"));
            QVERIFY(!a.body.contains("switches"));
            QVERIFY(!a.body.contains("vornalis_"));
        }
    }

    // Listening on all addresses, the machine's own name and addresses are
    // this station's too; other names still are not.
    void allAddressesAnswerTheMachinesNames()
    {
        // The rules are tried on their own, with no server, because a test that listened on all
        // addresses would be reachable from the network.
        const vornalis::web::HostRules rules(QHostAddress::AnyIPv4, 8080, {QStringLiteral("Bench-7.lab")});
        QVERIFY(rules.allows("localhost:8080"));
        QVERIFY(rules.allows("127.0.0.1:8080"));
        QVERIFY(rules.allows(QHostInfo::localHostName().toLatin1() + ":8080"));
        // The option is written Bench-7.lab and the header bench-7.LAB, so case must not matter on
        // either side.
        QVERIFY(rules.allows("bench-7.LAB:8080"));
        QVERIFY(!rules.allows("evil.example:8080"));
        QVERIFY(!rules.allows(QHostInfo::localHostName().toLatin1() + ".evil.example:8080"));
        QVERIFY(!rules.allows("localhost:8081"));
        // On port 80 the Host may leave the port out. The second spelling of the IPv6 loopback
        // address shows that addresses are compared by value and not as text. The IPv4 loopback
        // address is refused, since it is not where this server listens.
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
        // The default is the opposite of what is expected, here and in the like lines below, so a
        // key missing from the state fails the test instead of passing as false.
        QCOMPARE(state.value(QStringLiteral("control")).toBool(true), false);
        QVERIFY(!state.contains(QStringLiteral("token")));
        const std::uint64_t writesBefore = cardWrites();
        // The body is a valid selection, channel 23 for switch 2 input 3, so the refusal is due to
        // the mode and not to what was sent.
        const Answer a = request(w.web.port(), post(w.host(), "Content-Type: application/json\r\nX-Vornalis-Token: x\r\n",
                                                    "{\"channel\": 23}"));
        QCOMPARE(a.status, 403);
        QCOMPARE(cardWrites(), writesBefore);
        // The bank counts switches from 0, so state(1) is switch 2, the one that was asked for.
        QCOMPARE(int(w.f.windows->station().bank.state(1).selected), int(ilNone));
    }

    void aSelectionNeedsTokenOriginAndABody_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The rows go in the order of the checks: token and origin give 403, then the type 415,
        // then the body 400. Each row after the first few passes the checks before its own.
        const QByteArray json = "Content-Type: application/json\r\n";
        const QByteArray token = "X-Vornalis-Token: TOKEN\r\n";
        QTest::newRow("no token") << QByteArray(json) << QByteArray("{\"channel\": 23}") << 403;
        QTest::newRow("wrong token") << QByteArray(json + "X-Vornalis-Token: 0123\r\n") << QByteArray("{\"channel\": 23}")
                                     << 403;
        QTest::newRow("another site's page") << QByteArray(json + token + "Origin: http://evil.example\r\n")
                                             << QByteArray("{\"channel\": 23}") << 403;
        // Browsers send the word null as the Origin of a page without one, such as a sandboxed
        // frame. It has to count as foreign, not as absent.
        QTest::newRow("an opaque origin") << QByteArray(json + token + "Origin: null\r\n")
                                          << QByteArray("{\"channel\": 23}") << 403;
        QTest::newRow("not JSON by its type") << QByteArray("Content-Type: text/plain\r\n" + token)
                                              << QByteArray("{\"channel\": 23}") << 415;
        // These rows send no Origin at all and get as far as the body. Only an Origin that differs
        // is refused; a client that is no browser need not send one.
        QTest::newRow("not JSON") << QByteArray(json + token) << QByteArray("channel=23") << 400;
        QTest::newRow("an array") << QByteArray(json + token) << QByteArray("[23]") << 400;
        QTest::newRow("no channel") << QByteArray(json + token) << QByteArray("{}") << 400;
        QTest::newRow("channel as text") << QByteArray(json + token) << QByteArray("{\"channel\": \"23\"}") << 400;
        QTest::newRow("channel not whole") << QByteArray(json + token) << QByteArray("{\"channel\": 23.5}") << 400;
        // A channel is switch * 10 + input, with switches 1 to 5 and inputs 1 to 4. 20 is input 0
        // of switch 2, which would mean none, and 25 is its position 5, which exists as ilCenter
        // but is no input to select.
        QTest::newRow("input 0") << QByteArray(json + token) << QByteArray("{\"channel\": 20}") << 400;
        QTest::newRow("input 5") << QByteArray(json + token) << QByteArray("{\"channel\": 25}") << 400;
        QTest::newRow("switch 6") << QByteArray(json + token) << QByteArray("{\"channel\": 61}") << 400;
        // A key that the server does not know is refused instead of ignored, even next to a valid
        // channel.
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
        // Two empty strings would be equal as well, so the length is checked after the comparison.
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
        // The index counts from 0, so the channel is (index + 1) * 10 + line: index 2 with ilLeft
        // (3) is channel 33. The rows switch the check box both ways, as each way drives the card
        // through different calls.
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
        // Run on both windows, so that they start from the same mode and the same earlier
        // selection and only the last step differs.
        const auto prepare = [&](MainWindowFixture& f) {
            f.form->bUseWriteOutputBit->setChecked(bitWrite);
            // From a switch already on another input, so that both calls show.
            f.clickPin(relayIndex, line == ilRight ? ilBottom : ilRight);
        };
        SelectionEffect byClick;
        {
            // The braces end the first window before the second fixture is built. The two must not
            // exist side by side, since the calls of both would go to the same simulated card.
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
            // Inside the lambda a failing comparison leaves the lambda only; the failure is
            // recorded and the test still goes on to the lines below.
            QCOMPARE(a.status, 200);
            QCOMPARE(QJsonDocument::fromJson(a.body).object().value(QStringLiteral("channel")).toInt(),
                     channel.toInt());
        });
        // Two empty traces would compare equal, so the click must first be shown to have driven
        // the card.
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
        // Called directly, as the label's click would call it. The check after it makes sure that
        // a rename is really open, without which the refusal below would prove nothing.
        frame->RenameableLabelClick(label);
        QVERIFY(w.f.form->inEditMode);
        // A half-typed name: if the refusal closed or refilled the box, this text would be gone at
        // the end.
        w.f.form->Edit1->lineEdit()->setText(QStringLiteral("typed"));
        const std::uint64_t writesBefore = cardWrites();
        const Answer a = request(w.web.port(), post(w.host(),
                                                    "Content-Type: application/json\r\nX-Vornalis-Token: " +
                                                        w.web.token().toLatin1() + "\r\n",
                                                    "{\"channel\": 12}"));
        // 409 says that the request is right but the station's present state forbids it; the same
        // request would do once the box is closed. The text is compared with the server's own
        // function, so the wording lives in one place.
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
        // The lock is held by a key of its own, as a remote session would hold it, and the text
        // given with it is what the refusal and the status item show.
        const vornalis::bank::LockKey session = bank.newLockKey();
        QVERIFY(bank.requestLock(session, "LAN127.0.0.1:40532"));
        // The same bytes are sent under the lock and after it, so the lock is the only thing that
        // differs between the 409 and the 200.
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
        // The lock's item must come first in the list, and it is a notice and not an alarm.
        QCOMPARE(status.first().toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Locked by remote control: LAN127.0.0.1:40532"));
        QCOMPARE(status.first().toObject().value(QStringLiteral("alarm")).toBool(), false);

        // Ending the session lets its lock go. The selection that follows has to reach the card
        // too, hence the count of writes and not just the status.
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
        // A request sent is not yet a stream opened. Without this wait the extra client could
        // arrive while a place is still free.
        QVERIFY(QTest::qWaitFor([&] { return w.web.streamCount() == WebServer::kMaxStreams; }, 5000));
        Client extra;
        QVERIFY(extra.connectTo(w.web.port()));
        extra.send(get("/api/events", w.host()));
        // The extra client is connected and gets a proper answer: it is the number of streams that
        // is full, not the number of connections.
        QCOMPARE(extra.answer().status, 503);

        Client& first = *streams.front();
        // Two line feeds in a row end an event in a stream. The head's CR LF CR LF does not
        // contain them, so this waits for the stream's own data.
        QVERIFY(QTest::qWaitFor([&] { return first.buffer().append(first.socket().readAll()).contains("\n\n"); }));
        QVERIFY(first.buffer().startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"));
        // The stream opens with the time a browser waits before reconnecting, in milliseconds, and
        // then the whole state. A client that was cut off is up to date again after reconnecting,
        // without asking for /api/state.
        QVERIFY(first.buffer().contains("\r\n\r\nretry: 1000\n\nevent: state\ndata: {"));
        // Emptied so that only frames sent after this point are searched.
        first.buffer().clear();
        w.f.clickPin(1, ilLeft);
        // The frames that follow (a readback tick may come first) until one
        // shows the selection.
        const auto selectedOnSwitch2 = [&first] {
            // Goes through the whole buffer on each pass. A data line that has only partly arrived
            // is no valid JSON, gives an empty object and is passed over; it is found once the
            // rest has come.
            first.buffer().append(first.socket().readAll());
            for (const QByteArray& frame : first.buffer().split('\n')) {
                if (!frame.startsWith("data: "))
                    continue;
                const QJsonObject state = QJsonDocument::fromJson(frame.mid(6)).object();
                // The array counts from 0, so entry 1 is switch 2, the one clicked, and 3 is
                // ilLeft.
                const QJsonObject s = state.value(QStringLiteral("switches")).toArray().at(1).toObject();
                if (s.value(QStringLiteral("selected")).toInt() == 3)
                    return true;
            }
            return false;
        };
        QVERIFY(QTest::qWaitFor(selectedOnSwitch2, 5000));

        // Destroying the clients closes their sockets. The count must reach 0 before the next
        // request, which then shows that the places can be used again.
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
        // Called directly, so that the readback has been made by the time the metrics are asked
        // for; the lines on proof and diagnosis below depend on it.
        w.f.form->ReadbackTimerTimer(w.f.form->ReadbackTimer);
        const Answer a = request(w.web.port(), get("/metrics", w.host()));
        QCOMPARE(a.status, 200);
        QVERIFY(a.head.contains("Content-Type: text/plain; version=0.0.4; charset=utf-8"));
        const QByteArray text = a.body;
        // Left, top, left makes two closures of input 3 and one of input 4; the fourth click
        // changes nothing. A contact that has never closed is still listed, with 0, so its series
        // exists from the start.
        QVERIFY(text.contains("vornalis_contact_closures_total{switch=\"2\",input=\"3\"} 2\n"));
        QVERIFY(text.contains("vornalis_contact_closures_total{switch=\"2\",input=\"4\"} 1\n"));
        QVERIFY(text.contains("vornalis_contact_closures_total{switch=\"1\",input=\"1\"} 0\n"));
        QVERIFY(text.contains("vornalis_switch_selected_input{switch=\"2\"} 3\n"));
        QVERIFY(text.contains("vornalis_switch_proven{switch=\"2\"} 1\n"));
        QVERIFY(text.contains("vornalis_switch_diagnosis{switch=\"2\",word=\"OK\"} 1\n"));
        QVERIFY(text.contains("vornalis_switch_diagnosis{switch=\"1\",word=\"NONE SELECTED\"} 1\n"));
        QVERIFY(text.contains("vornalis_card_ok 1\n"));
        // The line is left out when no journal was asked for, so that a station without one does
        // not look like one whose journal has failed; that case, further down, shows 0.
        QVERIFY(!text.contains("vornalis_journal_ok"));
        QVERIFY(text.contains("vornalis_build_info{version=\"" VORNALIS_VERSION "\"} 1\n"));
        for (int r = 1; r <= 5; ++r) {
            // Every word has a line for every switch, with 1 on the one that holds and 0 on the
            // others. Counting the lines that end in 1 catches both a switch with no word and one
            // with two.
            const QByteArray prefix = "vornalis_switch_diagnosis{switch=\"" + QByteArray::number(r) + "\"";
            int set = 0;
            for (const QByteArray& line : text.split('\n'))
                set += line.startsWith(prefix) && line.endsWith(" 1") ? 1 : 0;
            QCOMPARE(set, 1);
        }

        // A journal asked for that could not be opened shows as stopped.
        w.web.setJournal(nullptr, true);
        // The line feed in front ties the name to the start of a line, so a comment line that
        // mentions the metric does not match.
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
        // An empty address leaves remote control off. The port in the resource below is the one
        // really bound, so it is read from the server.
        WebFixture w({}, false, remote ? QStringLiteral("127.0.0.1") : QString());
        QVERIFY(w.listening);
        const Answer a = request(w.web.port(), get("/lxi/identification", w.host()));
        QCOMPARE(a.status, 200);
        QVERIFY(a.head.contains("Content-Type: text/xml"));
        const QMultiMap<QString, QString> fields = identificationFields(a.body);
        QVERIFY2(!fields.contains(QStringLiteral("error")), qPrintable(fields.value(QStringLiteral("error"))));
        const QString host = QHostInfo::localHostName();
        // Whole lists are compared and not single values, so an element that is missing and one
        // that is there twice both fail.
        QCOMPARE(fields.values(QStringLiteral("Manufacturer")), QStringList{QStringLiteral("Vornalis")});
        QCOMPARE(fields.values(QStringLiteral("Model")), QStringList{QStringLiteral("Switch bank 5xSP4T")});
        // The machine's name stands in for a serial number here, so SerialNumber and Hostname are
        // expected to be equal.
        QCOMPARE(fields.values(QStringLiteral("SerialNumber")), QStringList{host});
        QCOMPARE(fields.values(QStringLiteral("FirmwareRevision")), QStringList{QStringLiteral(VORNALIS_VERSION)});
        QCOMPARE(fields.values(QStringLiteral("Hostname")), QStringList{host});
        // Without remote control there must be no address element at all, not one with an empty
        // text.
        const QStringList resources =
            remote ? QStringList{QStringLiteral("TCPIP::%1::%2::SOCKET").arg(host).arg(w.server.port())}
                   : QStringList{};
        QCOMPARE(fields.values(QStringLiteral("InstrumentAddressString")), resources);
    }

    // Markup in a name stays text, and VXI-11 adds its resource after the socket's.
    void identificationEscapesItsText()
    {
        // Holds the characters that XML gives a meaning, both kinds of quote, and the sequence
        // that ends a CDATA section. Coming back unchanged through the reader proves the escaping
        // whichever way it is done.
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
        // Short deadlines so that the test need not sit through the normal ones; the waits of 3000
        // below leave ten times that for a slow machine.
        options.limits.requestMs = 300;
        options.limits.idleMs = 300;
        WebFixture w(options);
        const std::uint64_t writesBefore = cardWrites();
        {
            Client big;
            QVERIFY(big.connectTo(w.web.port()));
            big.send("GET / HTTP/1.1\r\nHost: " + w.host() + "\r\nX-Big: " + QByteArray(1 << 20, 'a') + "\r\n\r\n");
            const Answer a = big.answer();
            // Either will do: when a server closes with bytes still unread, the system may reset
            // the connection, and the 431 already sent can be lost on the way.
            QVERIFY(a.status == 431 || a.closed);
            QVERIFY(big.waitClosed());
        }
        {
            Client slow;
            QVERIFY(slow.connectTo(w.web.port()));
            // Stops in the middle of a header name. The server cannot answer such a request, so it
            // has to give up by the clock and say so with 408.
            slow.send("GET / HTTP/1.1\r\nHo");
            QVERIFY(slow.waitClosed(3000));
            QVERIFY(slow.buffer().startsWith("HTTP/1.1 408"));
        }
        {
            Client idle;
            QVERIFY(idle.connectTo(w.web.port()));
            // One good request first, which is what makes this an idle connection and not a slow
            // one. The server keeps it after the answer and closes it when nothing more comes.
            idle.send(get("/metrics", w.host()));
            QCOMPARE(idle.answer().status, 200);
            QVERIFY(idle.waitClosed(3000));
        }
        {
            Client silent;
            // Connects and sends nothing at all. Only the close is checked, as there was no
            // request to answer.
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
        // The default limits, kept here as well so that the expected number follows them if they
        // change. The test needs a connection bound below 100.
        const WebOptions options;
        WebFixture w(options);
        const std::uint64_t writesBefore = cardWrites();
        {
            std::vector<std::unique_ptr<Client>> crowd;
            for (int i = 0; i < 100; ++i) {
                // None of these waits for its connection, so that they arrive as a crowd and the
                // server takes them in its own time.
                crowd.push_back(std::make_unique<Client>());
                crowd.back()->socket().connectToHost(QHostAddress::LocalHost, w.web.port());
            }
            QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == options.limits.connections; }, 5000));
            int closed = 0;
            (void)QTest::qWaitFor(
                [&] {
                    // Counted afresh on every pass, because a socket may change its state between
                    // two passes. A client that is still connecting does not count as closed.
                    closed = 0;
                    for (const auto& c : crowd)
                        closed += c->socket().state() == QAbstractSocket::UnconnectedState ? 1 : 0;
                    return closed == 100 - options.limits.connections;
                },
                5000);
            // The outcome of the wait is dropped and the number compared here, so that a failure
            // shows how many were closed. The line after it checks that turning clients away did
            // not cost one already accepted its place.
            QCOMPARE(closed, 100 - options.limits.connections);
            QCOMPARE(w.web.connectionCount(), options.limits.connections);
        }
        QVERIFY(QTest::qWaitFor([&] { return w.web.connectionCount() == 0; }, 5000));
        QCOMPARE(request(w.web.port(), get("/api/state", w.host())).status, 200);
        QCOMPARE(cardWrites(), writesBefore);
    }

    void theStationSaysWhoAndWhereItIs_data()
    {
        // The first address is where remote control listens, the host is how the browser asks for
        // the page, and the last is the host expected in the SCPI resource. When remote control
        // listens on one address, that address is given however the page was reached. The
        // all-addresses address is nothing to connect to, so the host from the browser's request
        // is used instead.
        QTest::addColumn<QString>("scpiAddress");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("scpiHost");
        QTest::newRow("no remote control") << QString() << QByteArray("127.0.0.1:PORT") << QString();
        QTest::newRow("remote control on loopback") << QStringLiteral("127.0.0.1") << QByteArray("localhost:PORT")
                                                   << QStringLiteral("127.0.0.1");
        QTest::newRow("remote control on all addresses, page by its name")
            << QStringLiteral("0.0.0.0") << QByteArray("localhost:PORT") << QStringLiteral("localhost");
        QTest::newRow("remote control on all addresses, page by address")
            << QStringLiteral("0.0.0.0") << QByteArray("127.0.0.1:PORT") << QStringLiteral("127.0.0.1");
    }

    // The card as *IDN? names it, the machine, the program, and the SCPI
    // socket and page as the browser reaches them.
    void theStationSaysWhoAndWhereItIs()
    {
        QFETCH(QString, scpiAddress);
        QFETCH(QByteArray, host);
        QFETCH(QString, scpiHost);
        WebFixture w({}, false, scpiAddress);
        host.replace("PORT", QByteArray::number(w.web.port()));
        const Answer a = request(w.web.port(), get("/api/station", host));
        QCOMPARE(a.status, 200);
        const QJsonObject station = QJsonDocument::fromJson(a.body).object();
        QCOMPARE(station.value(QStringLiteral("host")).toString(), QHostInfo::localHostName());
        QCOMPARE(station.value(QStringLiteral("version")).toString(), QStringLiteral(VORNALIS_VERSION));
        // Made from the request's own Host, port included, so the link works for whoever asked.
        QCOMPARE(station.value(QStringLiteral("page")).toString(), QStringLiteral("http://%1/").arg(QString::fromLatin1(host)));
        if (scpiAddress.isEmpty()) {
            // The key has to be there with a JSON null: isNull is false for a key that is missing.
            QVERIFY(station.value(QStringLiteral("scpi")).isNull());
            return;
        }
        QCOMPARE(station.value(QStringLiteral("scpi")).toString(),
                 QStringLiteral("TCPIP::%1::%2::SOCKET").arg(scpiHost).arg(w.server.port()));
        // Asked over the real SCPI socket, so the page and remote control are compared as two
        // clients would see them. The card is the third of the comma-separated fields.
        const QByteArray idn = scpiAnswer(w.server.port(), "*IDN?");
        QVERIFY(!idn.isEmpty());
        QCOMPARE(station.value(QStringLiteral("identification")).toString(), QString::fromUtf8(idn));
        QCOMPARE(station.value(QStringLiteral("card")).toString(), QString::fromUtf8(idn.split(',').value(2)));
    }

    // The bank's rules and routes as the state lists them; the route in
    // effect is the bank's, and the window's route box shows the same.
    void theStateListsRulesRoutesAndTheRouteInEffect()
    {
        WebFixture w;
        vornalis::bank::SwitchBank& bank = w.bank();
        std::string why;
        // A rule is a name and a list of channels that must not all be closed together in the way
        // the bank judges it; the lists share no channel, so one can break while the other holds.
        bank.setInterlocks(vornalis::bank::parseInterlocks({{u"PA into analyzer", u"13,21"}, {u"Loads", u"34,44,54"}}));
        QVERIFY(bank.defineRoute(u"TX chain", *vornalis::bank::parseChannels(u"12,23,31", why)));
        QVERIFY(bank.defineRoute(u"RX", *vornalis::bank::parseChannels(u"14,22", why)));
        // Its channels are contained in TX chain, and it is defined after it. That sets up the
        // case below where both routes hold at once.
        QVERIFY(bank.defineRoute(u"TX part", *vornalis::bank::parseChannels(u"12,23", why)));

        // The routes as the state lists them, "name=channels", and the one
        // marked in effect; texts that disagree with the channels or the
        // mark show as "?".
        struct Shown {
            QStringList routes;
            QString inEffect;
        };
        const auto routesOf = [&w] {
            Shown shown;
            const QJsonObject state = stateOf(w);
            for (const QJsonValue& route : state.value(QStringLiteral("routes")).toArray()) {
                const QJsonObject r = route.toObject();
                QStringList channels;
                for (const QJsonValue& c : r.value(QStringLiteral("channels")).toArray())
                    channels.append(QString::number(c.toInt()));
                const bool sameText = r.value(QStringLiteral("text")).toString() == channels.join(QLatin1Char(','));
                shown.routes.append(r.value(QStringLiteral("name")).toString() + QLatin1Char('=') +
                                    (sameText ? channels.join(QLatin1Char(',')) : QStringLiteral("?")));
                // Names are appended and not assigned, so if two routes were marked at once their
                // names would run together and match nothing expected.
                if (r.value(QStringLiteral("inEffect")).toBool())
                    shown.inEffect += r.value(QStringLiteral("name")).toString();
            }
            const QJsonValue named = state.value(QStringLiteral("routeInEffect"));
            // The state says it twice, by a mark on the route and by a name of its own. Null means
            // that no route is in effect, which has to go with no mark.
            if ((named.isNull() ? QString() : named.toString()) != shown.inEffect)
                shown.inEffect = QStringLiteral("?");
            return shown;
        };
        // Listed in the order they were defined, not sorted by name.
        QCOMPARE(routesOf().routes, (QStringList{"TX chain=12,23,31", "RX=14,22", "TX part=12,23"}));
        QCOMPARE(routesOf().inEffect, QString());

        const QJsonArray rules = stateOf(w).value(QStringLiteral("interlocks")).toArray();
        QCOMPARE(rules.size(), 2);
        for (qsizetype i = 0; i < rules.size(); ++i) {
            const vornalis::bank::InterlockRule& rule = bank.interlocks()[std::size_t(i)];
            const QJsonObject shown = rules.at(i).toObject();
            QCOMPARE(shown.value(QStringLiteral("name")).toString(), QString::fromStdU16String(rule.name));
            QCOMPARE(shown.value(QStringLiteral("text")).toString(),
                     QString::fromStdU16String(vornalis::bank::channelsText(rule.channels)));
            QCOMPARE(shown.value(QStringLiteral("broken")).toBool(true), false);
        }

        // Each route in turn, proven by a readback: the bank's route in
        // effect (the larger route where one holds another) is the one marked.
        for (const QString& name : {QStringLiteral("TX part"), QStringLiteral("TX chain"), QStringLiteral("RX")}) {
            // TX part closes 12 and 23. TX chain adds 31, after which both hold and the larger is
            // named. RX moves switch 1 to input 4 and switch 2 to input 2, which ends both TX
            // routes, while switch 3 stays where it was.
            w.f.form->chooseRoute(name);
            // The route counts once a readback has shown its contacts, so the tick is made here
            // and not left to the timer.
            w.f.form->ReadbackTimerTimer(w.f.form->ReadbackTimer);
            const vornalis::bank::Route* inEffect = bank.routeInEffect();
            QVERIFY(inEffect);
            QCOMPARE(routesOf().inEffect, QString::fromStdU16String(inEffect->name));
            QCOMPARE(w.f.form->RouteBox->currentText(), QString::fromStdU16String(inEffect->name));
        }
        QCOMPARE(routesOf().inEffect, QStringLiteral("RX"));

        // Contacts 13 and 21 stuck closed break the first rule on the card,
        // as the bank concludes; the other holds.
        const std::uint32_t stuck[] = {bank.positions(0)[ilLeft].iBit, bank.positions(1)[ilRight].iBit};
        // The simulated card now reports both contacts as closed whatever is driven, though the
        // bank selected neither of them together.
        for (const std::uint32_t bit : stuck)
            QCOMPARE(HalvexSim_SetStuck(bit, 1), std::uint32_t(HALVEX_STATUS_OK));
        w.f.form->ReadbackTimerTimer(w.f.form->ReadbackTimer);
        // Released before the comparisons, because a failing one returns from the test and would
        // leave the contacts stuck on the simulated card for the tests after it.
        for (const std::uint32_t bit : stuck)
            HalvexSim_ClearStuck(bit);
        QCOMPARE(bank.rulesBrokenOnCard().size(), std::size_t(1));
        const QJsonArray broken = stateOf(w).value(QStringLiteral("interlocks")).toArray();
        QCOMPARE(broken.at(0).toObject().value(QStringLiteral("broken")).toBool(), true);
        QCOMPARE(broken.at(1).toObject().value(QStringLiteral("broken")).toBool(true), false);
    }

    void aRouteFromThePageIsTheWindowsRoute_data()
    {
        QTest::addColumn<bool>("bitWrite");
        QTest::newRow("bit by bit") << true;
        QTest::newRow("masked") << false;
    }

    // The same driver calls, log lines, drive bits and drawing as the
    // window's route box; the journal gets the page's origin and the route.
    void aRouteFromThePageIsTheWindowsRoute()
    {
        QFETCH(bool, bitWrite);
        std::string why;
        const std::vector<vornalis::bank::Channel> channels = *vornalis::bank::parseChannels(u"12,23,31", why);
        const auto prepare = [&](MainWindowFixture& f) {
            // Both windows get the same mode, route and starting point. Switch 1 starts on input
            // 3, so the route, which wants input 2, has a contact to open as well as some to
            // close.
            f.form->bUseWriteOutputBit->setChecked(bitWrite);
            f.windows->station().bank.defineRoute(u"TX chain", channels);
            f.clickPin(0, ilLeft);
        };
        SelectionEffect byWindow;
        {
            MainWindowFixture f;
            prepare(f);
            byWindow = effectOf(f, [&] {
                // activated is the signal the box gives for a user's choice and not for a change
                // made by code, so it is emitted here to take the same path as a click.
                const int index = f.form->RouteBox->findText(QStringLiteral("TX chain"));
                emit f.form->RouteBox->activated(index);
            });
        }
        WebFixture w(controlled());
        prepare(w.f);
        const SelectionEffect byPage = effectOf(w.f, [&] {
            // Written in another case than the route was defined in: names are matched without
            // regard to case, and the answer gives the defined spelling.
            const Answer a = request(w.web.port(), post(w.host(), pageHeaders(w.web, w.host()),
                                                        "{\"route\": \"tx CHAIN\"}", "/api/route"));
            QCOMPARE(a.status, 200);
            const QJsonObject answer = QJsonDocument::fromJson(a.body).object();
            QCOMPARE(answer.value(QStringLiteral("route")).toString(), QStringLiteral("TX chain"));
            // The default of -1 keeps a missing status from passing as 0.
            QCOMPARE(answer.value(QStringLiteral("status")).toInt(-1), 0);
        });
        // 12, 23 and 31 put switch 1 on ilBottom, switch 2 on ilLeft and switch 3 on ilRight;
        // switches that the route does not name stay as they were. Checked on its own first, since
        // two equal effects could both be wrong.
        QCOMPARE(byPage.positions, (QList<int>{ilBottom, ilLeft, ilRight, ilNone, ilNone}));
        QCOMPARE(byPage, byWindow);
    }

    void aRouteFromThePageIsRefusedAsASelectionIs_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("renaming");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("status");
        // Left empty where only the status matters; the test then asks just that some reason is
        // given.
        QTest::addColumn<QString>("error");
        const QByteArray json = "Content-Type: application/json\r\n";
        const QByteArray token = "X-Vornalis-Token: TOKEN\r\n";
        const QByteArray tx = "{\"route\": \"TX\"}";
        QTest::newRow("no token") << json << tx << false << false << 403 << QString();
        QTest::newRow("another site's page") << QByteArray(json + token + "Origin: http://evil.example\r\n") << tx
                                             << false << false << 403 << QString();
        QTest::newRow("not JSON by its type") << QByteArray("Content-Type: text/plain\r\n" + token) << tx << false << false
                                              << 415 << QString();
        QTest::newRow("no route") << QByteArray(json + token) << QByteArray("{}") << false << false << 400 << QString();
        QTest::newRow("route as a number") << QByteArray(json + token) << QByteArray("{\"route\": 12}") << false << false << 400
                                           << QString();
        QTest::newRow("another key") << QByteArray(json + token) << QByteArray("{\"route\": \"TX\", \"x\": 1}") << false << false
                                     << 400 << QString();
        // 404 and not 400: the request is well formed and names something that does not exist. The
        // reason repeats the name as it was asked for.
        QTest::newRow("unknown route") << QByteArray(json + token) << QByteArray("{\"route\": \"RX\"}") << false << false << 404
                                       << QStringLiteral("no route is named \"RX\"");
        QTest::newRow("a label being renamed") << QByteArray(json + token) << tx << true << false << 409
                                               << WebServer::renameOpenRefusal();
        // The reason names the rule and the channels that clash, so the user can see which one to
        // change.
        QTest::newRow("an interlock") << QByteArray(json + token) << QByteArray("{\"route\": \"Into PA\"}") << false << false
                                      << 409 << QStringLiteral("Refused by interlock \"PA into analyzer\": 13 with 21");
        QTest::newRow("locked by remote control") << QByteArray(json + token) << tx << false << true << 409
                                                  << QStringLiteral("Locked by remote control: LAN127.0.0.1:40532");
    }

    // Refused before any driver call, the window left as it was.
    void aRouteFromThePageIsRefusedAsASelectionIs()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(bool, renaming);
        QFETCH(bool, locked);
        QFETCH(int, status);
        QFETCH(QString, error);
        WebFixture w(controlled());
        // Made for every row, locked or not, so that the session can be ended at the bottom
        // without asking which row it was.
        const vornalis::bank::LockKey session = w.bank().newLockKey();
        if (locked)
            QVERIFY(w.bank().requestLock(session, "LAN127.0.0.1:40532"));
        std::string why;
        w.bank().setInterlocks(vornalis::bank::parseInterlocks({{u"PA into analyzer", u"13,21"}}));
        QVERIFY(w.bank().defineRoute(u"TX", *vornalis::bank::parseChannels(u"12,23", why)));
        // The route breaks the interlock and may still be defined; it is refused when someone asks
        // for it. That is why this line expects success.
        QVERIFY(w.bank().defineRoute(u"Into PA", *vornalis::bank::parseChannels(u"13,21", why)));
        if (renaming) {
            // Any label of the frame will do here, since an open rename blocks the page whichever
            // label it is on.
            TRelayFrame* frame = w.f.relay(2);
            frame->RenameableLabelClick(frame->labels().front());
            QVERIFY(w.f.form->inEditMode);
        }
        headers.replace("TOKEN", w.web.token().toLatin1());
        const std::uint64_t writesBefore = cardWrites();
        const Answer a = request(w.web.port(), post(w.host(), headers, body, "/api/route"));
        QCOMPARE(a.status, status);
        const QString said = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("error")).toString();
        QVERIFY(!said.isEmpty());
        if (!error.isEmpty())
            QCOMPARE(said, error);
        QCOMPARE(cardWrites(), writesBefore);
        // Checks both ways: a rename that was open stays open, and a refusal does not open one.
        QCOMPARE(w.f.form->inEditMode, renaming);
        w.bank().endLockSession(session);
    }

    // The last hour as the health window draws it: a band per switch, the
    // selections made, their hover, within the hour up to now.
    void theTimelineDrawsTheJournalsLastHour()
    {
        WebFixture w({}, true);
        QVERIFY(w.journal());
        // A label that XML could not hold as it is, and one that is markup.
        w.bank().setLabel(1, vornalis::bank::LabelKey::Relay, u"Ant\u0001enna <b>&");
        w.f.clickPin(1, ilLeft);
        // The readback gives the selection its proof, and the flush puts both into the journal's
        // file before the drawing is asked for.
        w.f.form->ReadbackTimerTimer(w.f.form->ReadbackTimer);
        QVERIFY(w.journal()->flushAndWait());
        // The clock is read on both sides of the request, since the moment the server takes as now
        // lies somewhere between the two.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Answer a = request(w.web.port(), get("/timeline.svg?width=800&offset=90", w.host()));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(a.status, 200);
        QVERIFY(a.head.contains("Content-Type: image/svg+xml"));

        QXmlStreamReader svg(a.body);
        int bands = 0;
        int band = 0;
        int depth = 0;
        // The map is filled as the reader goes: the last band element met says which switch the
        // spans after it belong to, so the test relies on a band coming before its spans.
        QMap<int, QStringList> inputsOf;  // per switch, the inputs of its spans
        QString provenHover;
        qint64 from = 0;
        qint64 to = 0;
        while (!svg.atEnd()) {
            svg.readNext();
            if (svg.isStartElement()) {
                ++depth;
                const QXmlStreamAttributes at = svg.attributes();
                if (svg.name() == QLatin1String("svg")) {
                    QCOMPARE(at.value(QLatin1String("width")).toString(), QStringLiteral("800"));
                    from = at.value(QLatin1String("data-from")).toLongLong();
                    to = at.value(QLatin1String("data-to")).toLongLong();
                } else if (at.value(QLatin1String("class")) == QLatin1String("band")) {
                    ++bands;
                    band = at.value(QLatin1String("data-switch")).toInt();
                } else if (band && at.hasAttribute(QLatin1String("data-input"))) {
                    inputsOf[band].append(at.value(QLatin1String("data-input")).toString());
                    // The hover text is in the span's first child element. readElementText then
                    // reads that element to its end, so the loop goes on behind it.
                    svg.readNextStartElement();
                    ++depth;
                    const QString hover = svg.readElementText();
                    --depth;
                    if (band == 2 && hover.contains(QStringLiteral("Input 23")))
                        provenHover = hover;
                }
            } else if (svg.isEndElement()) {
                --depth;
            }
        }
        // A control character left in a label would show up here, as the reader stops at the first
        // thing that is not XML.
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
        QCOMPARE(bands, 5);
        // With the length fixed at one hour, the two bounds together put the end of the drawing
        // between the two clock readings.
        QVERIFY(from >= before - 3600 * 1000 && to <= after && to - from == 3600 * 1000);
        QVERIFY(inputsOf[2].contains(QStringLiteral("3")));
        // The selection of input 3 must be drawn in the band of switch 2 and in no other.
        for (int r : {1, 3, 4, 5})
            QVERIFY(!inputsOf[r].contains(QStringLiteral("3")));
        // The hover names the switch and input by their labels, proven, in
        // the viewer's time (here 90 minutes east of UTC).
        QVERIFY2(provenHover.contains(QStringLiteral(", proven")), qPrintable(provenHover));
        // The offset is in minutes in the query and in seconds here, 90 * 60 = 5400: an end at
        // 10:00 UTC reads 11:30. The selection still holds, so its span ends where the drawing
        // does.
        const QString clock = QDateTime::fromMSecsSinceEpoch(to, Qt::OffsetFromUTC, 90 * 60).toString(QStringLiteral("HH:mm"));
        QVERIFY2(provenHover.contains(QStringLiteral(" to ") + clock), qPrintable(provenHover));
        QVERIFY2(provenHover.contains(QStringLiteral("Relay 2 (Ant\uFFFDenna <b>&)")), qPrintable(provenHover));
    }

    void theTimelineRefuses_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::newRow("no journal") << false << QByteArray() << 404;
        // 100 is below the least width; the drawing test asks for 800 and gets it. A bad value is
        // refused, not replaced by a default.
        QTest::newRow("width too small") << true << QByteArray("?width=100") << 400;
        QTest::newRow("width no number") << true << QByteArray("?width=wide") << 400;
        // The offset is in minutes, and a day has 1440.
        QTest::newRow("offset beyond a day") << true << QByteArray("?offset=1500") << 400;
    }

    void theTimelineRefuses()
    {
        QFETCH(bool, journal);
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        WebFixture w({}, journal);
        const Answer a = request(w.web.port(), get("/timeline.svg" + query, w.host()));
        QCOMPARE(a.status, status);
        QVERIFY(!QJsonDocument::fromJson(a.body).object().value(QStringLiteral("error")).toString().isEmpty());
    }

    // The download is the export's CSV of the period, byte for byte:
    // events from "from" on and before "to".
    void aDownloadIsTheExportOfItsPeriod()
    {
        WebFixture w({}, true);
        QVERIFY(w.journal());
        // Four selections with a readback after each, so that the journal holds events of more
        // than one kind to compare.
        for (const TLine line : {ilLeft, ilTop, ilRight, ilBottom}) {
            w.f.clickPin(1, line);
            w.f.form->ReadbackTimerTimer(w.f.form->ReadbackTimer);
        }
        QVERIFY(w.journal()->flushAndWait());
        const QString csv = w.f.path(QStringLiteral("export.csv"));
        QString error;
        // The export takes the whole file, and the test cuts it to each period itself below. That
        // way the server's idea of a period is checked against plain arithmetic and not against a
        // second copy of the same code.
        QCOMPARE(vornalis::journal::exportJournalCsv(w.journal()->path(), csv, std::nullopt, &error),
                 vornalis::journal::ExportOutcome::Written);
        const QByteArray exported = readFileBytes(csv);
        const QList<QByteArray> lines = exported.trimmed().split('\n');
        // The header and at least eight events: four selections and their four readbacks.
        QVERIFY(lines.size() > 8);
        const qint64 first = QDateTime::fromString(QString::fromLatin1(lines.at(1).split(',').first()), Qt::ISODateWithMs)
                                 .toMSecsSinceEpoch();
        const qint64 last = QDateTime::fromString(QString::fromLatin1(lines.last().split(',').first()), Qt::ISODateWithMs)
                                .toMSecsSinceEpoch();

        struct Period {
            // The end is exclusive, so the periods that are to include the last event go to last +
            // 1. "before the last" ends exactly at it and must leave it out, together with any
            // other event of that same millisecond. "after it" holds nothing and must still give
            // the header line.
            const char* name;
            qint64 from, to;
        };
        for (const Period& p : {Period{"all of it", first, last + 1}, Period{"before the last", first, last},
                                Period{"from the last", last, last + 1}, Period{"after it", last + 1, last + 100}}) {
            Client client;
            QVERIFY(client.connectTo(w.web.port()));
            client.send(get("/api/journal.csv?from=" + iso(p.from) + "&to=" + iso(p.to), w.host()));
            const Answer a = chunkedAnswer(client);
            QCOMPARE(a.status, 200);
            QVERIFY(a.head.contains("Content-Type: text/csv; charset=utf-8"));
            QVERIFY(a.head.contains("Content-Disposition: attachment; filename=\"vornalis-journal-"));
            QByteArray expected = lines.first() + '\n';
            for (const QByteArray& line : lines.mid(1)) {
                const qint64 t = QDateTime::fromString(QString::fromLatin1(line.split(',').first()), Qt::ISODateWithMs)
                                     .toMSecsSinceEpoch();
                // The same half-open rule as the server's: two periods that meet give each event
                // once.
                if (t >= p.from && t < p.to)
                    expected += line + '\n';
            }
            // Compared as a plain condition, so that a failure prints the period's name and not
            // two long bodies.
            QVERIFY2(a.body == expected, p.name);
            // The connection stays for the next request.
            client.send(get("/api/state", w.host()));
            // This works only if the download ended exactly where its last chunk said; a stray
            // byte after it would spoil this answer.
            QCOMPARE(client.answer().status, 200);
        }
        QCOMPARE(w.web.downloadCount(), 0);
    }

    void aDownloadIsRefused_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        // Only a part of the server's words, looked for within them, so that the rest of the
        // sentence may change.
        QTest::addColumn<QString>("words");
        QTest::newRow("no from") << true << QByteArray("?to=2026-05-01T00:00:00Z") << 400 << QStringLiteral("\"from\" is missing");
        QTest::newRow("no to") << true << QByteArray("?from=2026-05-01T00:00:00Z") << 400 << QStringLiteral("\"to\" is missing");
        QTest::newRow("from no time") << true << QByteArray("?from=yesterday&to=2026-05-01T00:00:00Z") << 400
                                      << QStringLiteral("\"from\" is no time: yesterday");
        // Has the form of a time but names month 13, so the value has to be checked and not just
        // the pattern.
        QTest::newRow("to no time") << true << QByteArray("?from=2026-05-01T00:00:00Z&to=2026-13-01T00:00:00Z") << 400
                                    << QStringLiteral("\"to\" is no time");
        QTest::newRow("to before from") << true << QByteArray("?from=2026-05-02T00:00:00Z&to=2026-05-01T00:00:00Z")
                                        << 400 << QStringLiteral("\"to\" must come after \"from\"");
        QTest::newRow("to at from") << true << QByteArray("?from=2026-05-01T00:00:00Z&to=2026-05-01T00:00:00Z") << 400
                                    << QStringLiteral("\"to\" must come after \"from\"");
        // The month has 31 days, so from one first to the next is the longest period allowed, and
        // the extra millisecond is the smallest step past it. The last row asks for exactly 31
        // days and is answered.
        QTest::newRow("31 days and a millisecond")
            << true << QByteArray("?from=2026-05-01T00:00:00Z&to=2026-06-01T00:00:00.001Z") << 400
            << QStringLiteral("at most 31 days a download");
        // 02:00 at +01:00 is 01:00 UTC, one hour over the bound. The plus sign is written %2B
        // because a bare one in a query may be read as a space.
        QTest::newRow("31 days, another zone") << true
                                               << QByteArray("?from=2026-05-01T00:00:00Z&to=2026-06-01T02:00:00%2B01:00")
                                               << 400 << QStringLiteral("at most 31 days a download");
        QTest::newRow("no journal") << false << QByteArray("?from=2026-05-01T00:00:00Z&to=2026-05-02T00:00:00Z") << 404
                                    << QStringLiteral("keeps no journal");
        QTest::newRow("31 days exactly") << true << QByteArray("?from=2026-05-01T00:00:00Z&to=2026-06-01T00:00:00Z")
                                         << 200 << QString();
    }

    void aDownloadIsRefused()
    {
        QFETCH(bool, journal);
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(QString, words);
        WebFixture w({}, journal);
        // The check on the left keeps the pointer from being used in the row without a journal.
        QVERIFY(!journal || w.journal()->flushAndWait());
        Client client;
        QVERIFY(client.connectTo(w.web.port()));
        client.send(get("/api/journal.csv" + query, w.host()));
        // A download comes in chunks and a refusal with a Content-Length, so each needs its own
        // reader. A period without events is no error: it gives the header alone.
        if (status == 200) {
            const Answer a = chunkedAnswer(client);
            QCOMPARE(a.status, 200);
            QCOMPARE(a.body, vornalis::journal::JournalCsvPages::header());
            return;
        }
        const Answer a = client.answer();
        QCOMPARE(a.status, status);
        const QString said = QJsonDocument::fromJson(a.body).object().value(QStringLiteral("error")).toString();
        QVERIFY2(said.contains(words), qPrintable(said));
    }

    // A client that asks for a large download and reads none of it gets
    // what the system's buffers hold, not the file; it is closed once it
    // has taken nothing for the idle time, its download with it.
    void aDownloadNeverReadIsBoundedAndDropped()
    {
        WebOptions options;
        // Long enough for the test to see the download running, short enough to sit through until
        // the server drops it.
        options.limits.idleMs = 2000;
        WebFixture w(options, true);
        QVERIFY(w.journal());
        // Lets the journal finish its own pending rows before a second connection writes to the
        // same file.
        QVERIFY(w.journal()->flushAndWait());
        // 300,000 readback rows written beside the journal's own writer.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        {
            // Uses a named connection of its own, so that the default one and the journal's are
            // not disturbed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filler"));
            db.setDatabaseName(w.journal()->path());
            QVERIFY(db.open());
            QSqlQuery query(db);
            // SQLite allows one writer at a time. With this the insert waits up to 10 seconds for
            // the journal's writer instead of failing at once.
            QVERIFY(query.exec(QStringLiteral("PRAGMA busy_timeout = 10000")));
            // The recursive query counts from 0 to 299,999 and gives each row its own millisecond,
            // start + i. The single statement is also a single transaction, which keeps 300,000
            // inserts quick.
            QVERIFY(query.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299999) "
                "INSERT INTO event(t, kind, relay, input, word, selection, proven) "
                "SELECT %1 + i, 'readback', 2, 3, 'OK', '03000', '01000' FROM n")
                                       .arg(start)));
            db.close();
        }
        // May be called only once no database or query object uses the connection any more, which
        // is what the braces above are for.
        QSqlDatabase::removeDatabase(QStringLiteral("filler"));
        // The last row is at start + 299,999, so this exclusive end takes in all of them. The
        // fixture's own events are about an hour later and stay outside, which makes the number of
        // lines exact.
        const QByteArray query = "?from=" + iso(start) + "&to=" + iso(start + 300000);

        Client silent;
        // With room for one byte, Qt stops taking data from the system. The system's buffers then
        // fill, and the server finds that it cannot send any more. It is set before connecting so
        // that nothing slips through first.
        silent.socket().setReadBufferSize(1);
        QVERIFY(silent.connectTo(w.web.port()));
        silent.send(get("/api/journal.csv" + query, w.host()));
        QVERIFY(QTest::qWaitFor([&] { return w.web.downloadCount() == 1; }, 10000));
        // Both counts have to fall: dropping the connection but keeping the download would leave
        // its work going on for nobody.
        QVERIFY(QTest::qWaitFor([&] { return w.web.downloadCount() == 0 && w.web.connectionCount() == 0; }, 60000));
        // 0 means no limit. Only now can the client take what the system still held for it and so
        // come to the end of the connection.
        silent.socket().setReadBufferSize(0);
        QVERIFY(silent.waitClosed());
        const qint64 sent = silent.buffer().size();

        // A client that reads takes the whole of it.
        Client reader;
        QVERIFY(reader.connectTo(w.web.port()));
        reader.send(get("/api/journal.csv" + query, w.host()));
        const Answer a = chunkedAnswer(reader);
        QCOMPARE(a.status, 200);
        // One header line and 300,000 rows, each ended by a line feed.
        QCOMPARE(a.body.count('\n'), 300001);
        // How much the system buffers differs from one machine to another, so the test only asks
        // for less than half of the whole. The count includes the answer's head and the chunk
        // framing, which makes the check slightly stricter.
        QVERIFY2(sent < a.body.size() / 2, qPrintable(QStringLiteral("%1 of %2 bytes").arg(sent).arg(a.body.size())));
    }
};

VORNALIS_TEST(WebServerTest);

#include "tst_webserver.moc"
