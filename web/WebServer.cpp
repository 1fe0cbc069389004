/*
 * Answers the station's HTTP requests: the page and its script, the live state, metrics, the
 * timeline picture, the journal as CSV, and selections sent back to the bank. A request passes the
 * Host check and then needs a bank before its path and method choose a handler, which answers on
 * the raw socket. listen opens the port, but requests get 503 until serve supplies the bank and
 * creates the feed, so serve comes before setJournal and setRemoteClients. Changes reported by the
 * feed start a short timer, and one push then writes the whole state to each connected stream.
 * Streams and downloads outlive their request, so they are tracked by QPointer and ended in
 * stopServing.
 */
#include "web/WebServer.h"

#include "bank/ChannelNumber.h"

#include "bank/Interlocks.h"

#include "bank/SwitchBank.h"
#include "health/HealthNames.h"
#include "journal/Journal.h"
#include "journal/JournalCsv.h"
#include "web/DownloadPeriod.h"
#include "web/JournalDownload.h"
#include "web/Metrics.h"
#include "web/StateJson.h"
#include "web/StationFeed.h"
#include "web/TimelineReader.h"
#include "web/TimelineSvg.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

namespace vornalis::web {

namespace {

// Sent with every answer: the page runs only its own script and style, is
// never framed, and nothing is cached or sniffed.
constexpr char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "Cache-Control: no-store\r\n";

// The phrase is only for people reading the answer, since clients go by the number. A status
// without a case still goes out with its own number and the word Error.
const char* statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// Four 32-bit draws from the system's generator, each padded to 8 hex digits, always give 32
// characters. Without the padding a draw of 0x1f would add 2 characters instead of 0000001f.
QString randomToken()
{
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

// Equal or not, in a time that does not tell how much of a guess was right.
bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    // The loop reads b at a's indexes, so the sizes must match first. Two empty arrays count as
    // equal, which is why mayDrive tests fOptions.control before the token: without control the
    // token is empty.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // XOR gives 0 only for equal bytes and OR keeps any difference found, so the loop runs to the
    // end wherever the first mismatch is.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// {"channel": SK} with switch S 1..5 and input K 1..4; the reason when not.
QString readChannel(const QByteArray& body, int& relay, int& input)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the body is not a JSON object");
    const QJsonObject object = document.object();
    // The size test refuses extra members, so a misspelt or additional setting is reported instead
    // of being silently ignored.
    if (object.size() != 1 || !object.contains(QStringLiteral("channel")))
        return QStringLiteral("the body must hold \"channel\" and nothing else");
    const QJsonValue value = object.value(QStringLiteral("channel"));
    const double number = value.toDouble(-1);
    // A string such as "23" fails isDouble, and 23.5 fails because cutting it to a whole number
    // gives 23, which differs. Only then does ChannelNumber judge the digits.
    const std::optional<bank::ChannelNumber> channel =
        value.isDouble() && number == double(qint64(number)) ? bank::ChannelNumber::from(qint64(number))
                                                             : std::nullopt;
    if (!channel)
        return QStringLiteral("\"channel\" must be a number SK: switch S 1 to 5, input K 1 to 4");
    // Both outputs are written only on success and count from 1: 23 gives relay 2 and input 3. The
    // bank counts switches from 0, so callers subtract 1 from relay.
    relay = channel->switchNumber;
    input = channel->input;
    return {};
}

// {"route": "name"}; the reason when not.
QString readRouteName(const QByteArray& body, QString& name)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the body is not a JSON object");
    const QJsonObject object = document.object();
    // A missing "route" yields an undefined value, which is no string, so this one test covers
    // absence and wrong type. An empty name passes here and is left to the route lookup.
    if (object.size() != 1 || !object.value(QStringLiteral("route")).isString())
        return QStringLiteral("the body must hold \"route\", a route's name, and nothing else");
    name = object.value(QStringLiteral("route")).toString();
    return {};
}

// The client's address as the journal records it: "127.0.0.1:40532", "[::1]:40532".
QString peerOf(const QTcpSocket* socket)
{
    // The brackets keep the colons inside an IPv6 address apart from the one before the port.
    return socket->peerAddress().protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort())
               : QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// A whole number in [low, high] from a query item, or fallback when the
// item is absent; nothing when it is there and no such number.
std::optional<int> queryNumber(const QUrlQuery& query, const QString& key, int low, int high, int fallback)
{
    // The fallback is returned without the range check, so callers must pass one that fits. An
    // item that is present but empty, as in "width=", does not count as absent: it fails toInt and
    // gives nothing.
    if (!query.hasQueryItem(key))
        return fallback;
    bool ok = false;
    const int value = query.queryItemValue(key).toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

// fToken's initialiser reads fOptions, and members are initialised in the order the class declares
// them, so fOptions must stay declared before fToken.
WebServer::WebServer(WebOptions options, QObject* parent)
    : QAbstractHttpServer(parent), fOptions(std::move(options)), fToken(fOptions.control ? randomToken() : QString())
{
    // With an interval of 0 the timer fires once control is back in the event loop, so several
    // changes made in one go are sent as one push.
    fPushTimer.setSingleShot(true);
    fPushTimer.setInterval(0);
    connect(&fPushTimer, &QTimer::timeout, this, &WebServer::push);
    // A comment line now and then keeps idle streams open through proxies
    // and finds peers that went away.
    fPingTimer.setInterval(15000);
    connect(&fPingTimer, &QTimer::timeout, this, &WebServer::ping);
    fTimeline = new TimelineReader(this);
    fJournalTimer.setInterval(1000);
    // The feed exists only between serve and stopServing, hence the test before use.
    connect(&fJournalTimer, &QTimer::timeout, this, [this] {
        if (fFeed)
            fFeed->checkJournal();
    });
}

// Connections are ended here while the lists, timers and feed still exist; base class and child
// objects are torn down only after this body.
WebServer::~WebServer()
{
    stopServing();
}

// On failure error is filled, the gate is deleted and fGate is left as it was. On success the gate
// stays a child of this server.
bool WebServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    auto* gate = new ConnectionGate(fOptions.limits, this);
    if (!gate->listen(address, port)) {
        error = QStringLiteral("cannot serve the web page on %1 port %2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(gate->errorString());
        delete gate;
        return false;
    }
    fGate = gate;
    bind(gate);
    // The rules take the port actually bound, not the one asked for: with port 0 the system picks
    // one, and the Host header will carry that.
    fHosts = HostRules(address, gate->serverPort(), fOptions.extraHosts);
    return true;
}

quint16 WebServer::port() const
{
    return fGate ? fGate->serverPort() : 0;
}

// The bank is kept by pointer and not owned, so it must live until stopServing has run. The feed's
// callback only schedules a push and writes nothing itself.
void WebServer::serve(bank::SwitchBank& bank, const QString& version)
{
    fBank = &bank;
    fFeed = std::make_unique<StationFeed>(bank, [this] { schedulePush(); });
    fFeed->setVersion(version.toStdString());
    fPingTimer.start();
    fJournalTimer.start();
}

// Takes the server back to its state before serve, except that the gate keeps listening: later
// requests find no bank and get 503. A second call, such as the destructor's, finds empty lists
// and null pointers.
void WebServer::stopServing()
{
    for (const QPointer<QTcpSocket>& stream : fStreams) {
        if (stream)
            stream->abort();
    }
    fStreams.clear();
    for (const QPointer<JournalDownload>& download : fDownloads) {
        if (download) {
            // The download hangs under its socket as a child. Aborting the socket may already end
            // it, in which case the QPointer reads null and the delete below does nothing.
            if (auto* socket = qobject_cast<QTcpSocket*>(download->parent()))
                socket->abort();
            delete download.data();
        }
    }
    fDownloads.clear();
    fTimeline->setJournal(nullptr);
    fJournal = nullptr;
    fJournalConfigured = false;
    fPingTimer.stop();
    fJournalTimer.stop();
    // push reaches fFeed through stateJson without a null test, so its timer must stop before the
    // feed is reset.
    fPushTimer.stop();
    fFeed.reset();
    fBank = nullptr;
}

// A null journal with configured true means one was wanted but is not available, which download
// answers with 503; configured false gives 404. The journal is not owned here.
void WebServer::setJournal(journal::Journal* journal, bool configured)
{
    if (fFeed)
        fFeed->setJournal(journal, configured);
    fJournal = journal;
    fJournalConfigured = configured;
    fTimeline->setJournal(journal);
}

void WebServer::setRemoteClients(std::function<int()> count)
{
    if (fFeed)
        fFeed->setRemoteClients(std::move(count));
}

// Counts connected sockets only, as the list may still hold dead entries until openStream next
// clears them.
int WebServer::streamCount() const
{
    int count = 0;
    for (const QPointer<QTcpSocket>& stream : fStreams)
        count += stream && stream->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

int WebServer::downloadCount() const
{
    return int(std::count_if(fDownloads.begin(), fDownloads.end(),
                             [](const QPointer<JournalDownload>& d) { return !d.isNull(); }));
}

int WebServer::connectionCount() const
{
    return fGate ? fGate->connectionCount() : 0;
}

// Sends a complete answer in one write. The length is that of the body in bytes, and extraHeaders
// must end each of its lines with CRLF, because the blank line that closes the head follows
// directly.
void WebServer::answer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                       const QByteArray& extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += kSecurityHeaders;
    head += extraHeaders;
    head += "\r\n";
    socket->write(head + body);
    if (auto* guarded = qobject_cast<GuardedSocket*>(socket))
        guarded->answered();
}

// The reason may quote text from the request, such as a route name; building it through
// QJsonObject escapes quotes and control characters.
void WebServer::answerError(QTcpSocket* socket, int status, const QString& reason, const QByteArray& extraHeaders)
{
    answer(socket, status, "application/json",
           QJsonDocument(QJsonObject{{QStringLiteral("error"), reason}}).toJson(QJsonDocument::Compact), extraHeaders);
}

void WebServer::answerResource(QTcpSocket* socket, const QString& path, const QByteArray& contentType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        answerError(socket, 500, QStringLiteral("the page is missing from the program"));
        return;
    }
    answer(socket, 200, contentType, file.readAll());
}

// handleRequest returns true on every path and answers unknown pages itself, so this gives the
// same 404 should a request ever be left unhandled.
void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    answerError(socket, 404, QStringLiteral("no such page"));
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QByteArray host = request.value("Host");
    // This comes before all else, so a browser led here under a foreign host name cannot read even
    // the page or the state.
    if (!fHosts.allows(host)) {
        answerError(socket, 403, QStringLiteral("the Host header names nothing this station serves"));
        return true;
    }
    // Everything below relies on this test: the handlers use fBank and fFeed without checking them
    // again, since both are set in serve and cleared in stopServing.
    if (!fBank) {
        answerError(socket, 503, QStringLiteral("the station is starting"));
        return true;
    }
    // path() leaves out the query, so "/timeline.svg?width=960" still matches "/timeline.svg".
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    struct Page {
        const char* path;
        const char* resource;
        const char* type;
    };
    static constexpr Page kPages[] = {
        {"/", ":/web/index.html", "text/html; charset=utf-8"},
        {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
    };
    for (const Page& page : kPages) {
        if (path == QLatin1String(page.path)) {
            if (!get)
                answerError(socket, 405, QStringLiteral("only GET"), "Allow: GET\r\n");
            else
                answerResource(socket, QString::fromLatin1(page.resource), page.type);
            return true;
        }
    }
    if (path == QLatin1String("/api/select") || path == QLatin1String("/api/route")) {
        if (!post)
            answerError(socket, 405, QStringLiteral("only POST"), "Allow: POST\r\n");
        else if (path == QLatin1String("/api/select"))
            select(request, socket);
        else
            selectRoute(request, socket);
        return true;
    }
    // This list and the branches below must agree. The last branch takes whatever remains, now
    // only /api/events, so a path added here without its own branch would open a stream.
    const bool known = path == QLatin1String("/metrics") || path == QLatin1String("/api/state") ||
                       path == QLatin1String("/api/events") || path == QLatin1String("/api/station") ||
                       path == QLatin1String("/timeline.svg") || path == QLatin1String("/api/journal.csv") ||
                       path == QLatin1String("/lxi/identification");
    if (!known) {
        answerError(socket, 404, QStringLiteral("no such page"));
        return true;
    }
    if (!get) {
        answerError(socket, 405, QStringLiteral("only GET"), "Allow: GET\r\n");
        return true;
    }
    if (path == QLatin1String("/metrics")) {
        const std::string text = renderMetrics(fFeed->snapshot());
        answer(socket, 200, QByteArray(kMetricsContentType.data(), qsizetype(kMetricsContentType.size())),
               QByteArray(text.data(), qsizetype(text.size())));
    } else if (path == QLatin1String("/lxi/identification")) {
        answer(socket, 200, "text/xml; charset=utf-8", lxiIdentificationXml(fLxi));
    } else if (path == QLatin1String("/api/state")) {
        answer(socket, 200, "application/json", stateJson());
    } else if (path == QLatin1String("/api/station")) {
        answer(socket, 200, "application/json", stationJson(fIdentity, request.value("Host")));
    } else if (path == QLatin1String("/timeline.svg")) {
        answerTimeline(request, socket);
    } else if (path == QLatin1String("/api/journal.csv")) {
        download(request, socket);
    } else {
        openStream(socket);
    }
    return true;
}

// When this returns false the error has already been sent, so the caller must return without
// answering again.
bool WebServer::mayDrive(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!fOptions.control) {
        answerError(socket, 403, QStringLiteral("the page is read-only: the station runs without --web-control"));
        return false;
    }
    // A browser names the page that sends; only this station's own page may.
    const QByteArray origin = request.value("Origin");
    if (!origin.isEmpty() && origin.toLower() != "http://" + request.value("Host").toLower()) {
        answerError(socket, 403, QStringLiteral("a selection from another site's page"));
        return false;
    }
    if (!sameSecret(request.value("X-Vornalis-Token"), fToken.toLatin1())) {
        answerError(socket, 403, QStringLiteral("no valid X-Vornalis-Token header: read the token from /api/state"));
        return false;
    }
    // A prefix is enough, so "application/json; charset=utf-8" passes. A plain HTML form cannot
    // send this type.
    if (!request.value("Content-Type").toLower().startsWith("application/json")) {
        answerError(socket, 415, QStringLiteral("the body must be application/json"));
        return false;
    }
    return true;
}

void WebServer::select(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!mayDrive(request, socket))
        return;
    int relay = 0;
    int input = 0;
    if (const QString bad = readChannel(request.body(), relay, input); !bad.isEmpty()) {
        answerError(socket, 400, bad);
        return;
    }
    const TLine line = static_cast<TLine>(input);
    if (refusedWhileHeld(socket))
        return;
    // The bank's drive mode, as a click; recorded as the page's, with the
    // client's address.
    const bank::SelectionResult result = fBank->select(relay - 1, line, fBank->driveMode(), bank::SelectionOrigin::Web,
                                                       {}, peerOf(socket).toStdString());
    // A refusal without a named cause gets the general text. Only accepted decides between 409 and
    // 200; the bank's status value is passed on in the body for the client to read.
    if (!result.accepted) {
        // An interlock names itself, as it does in the window's top bar.
        answerError(socket, 409,
                    result.refusal ? QString::fromStdString(bank::refusalText(*result.refusal))
                                   : QStringLiteral("the bank refused the selection"));
        return;
    }
    answer(socket, 200, "application/json",
           QJsonDocument(QJsonObject{{QStringLiteral("channel"), bank::ChannelNumber{relay, input}.number()},
                                     {QStringLiteral("status"), double(result.status)}})
               .toJson(QJsonDocument::Compact));
}

// Returns true once it has sent the 409. The page holds no lock key of its own, so it asks with
// kNoLockKey and names the owner that the bank reports.
bool WebServer::refusedWhileHeld(QTcpSocket* socket)
{
    if (fBank->labelBeingRenamed()) {
        answerError(socket, 409, renameOpenRefusal());
        return true;
    }
    if (const std::optional<std::string> owner = fBank->lockedAgainst(bank::kNoLockKey)) {
        answerError(socket, 409, QString::fromStdString(bank::lockedText(*owner)));
        return true;
    }
    return false;
}

void WebServer::selectRoute(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!mayDrive(request, socket))
        return;
    QString name;
    if (const QString bad = readRouteName(request.body(), name); !bad.isEmpty()) {
        answerError(socket, 400, bad);
        return;
    }
    // An unknown name is answered before the held check, so the client learns of a wrong name even
    // while the bank is locked.
    const bank::Route* route = fBank->route(name.toStdU16String());
    if (!route) {
        answerError(socket, 404, QStringLiteral("no route is named \"%1\"").arg(name));
        return;
    }
    if (refusedWhileHeld(socket))
        return;
    // As the window's route box chooses one: the bank's drive mode, each
    // channel in the order written; recorded as the page's, with the route's
    // name and the client's address.
    const QString routeName = QString::fromStdU16String(route->name);
    const std::optional<bank::SequenceResult> result = fBank->selectRoute(
        route->name, fBank->driveMode(), bank::SelectionOrigin::Web, peerOf(socket).toStdString());
    // selectRoute looks the name up again, so its own "not found" is handled too. From here on the
    // answer uses the copied routeName and no longer reads the route pointer.
    if (!result) {
        answerError(socket, 404, QStringLiteral("no route is named \"%1\"").arg(name));
        return;
    }
    if (result->refusal) {
        answerError(socket, 409, QString::fromStdString(bank::refusalText(*result->refusal)));
        return;
    }
    answer(socket, 200, "application/json",
           QJsonDocument(QJsonObject{{QStringLiteral("route"), routeName},
                                     {QStringLiteral("status"), double(result->status)}})
               .toJson(QJsonDocument::Compact));
}

void WebServer::answerTimeline(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!fJournalConfigured) {
        answerError(socket, 404, QStringLiteral("the station keeps no journal (it runs with --no-journal)"));
        return;
    }
    const QUrlQuery query(request.url());
    const std::optional<int> width = queryNumber(query, QStringLiteral("width"), 300, 4000, 960);
    // Minutes east of UTC: the viewer's local time.
    const std::optional<int> offset = queryNumber(
        query, QStringLiteral("offset"), -18 * 60, 18 * 60, QDateTime::currentDateTime().offsetFromUtc() / 60);
    if (!width || !offset) {
        answerError(socket, 400,
                    QStringLiteral("width must be 300 to 4000 pixels and offset -1080 to 1080 minutes east of UTC"));
        return;
    }
    // Remembered so the callback can tell whether the same bank is still being served when the
    // timeline arrives.
    const bank::SwitchBank* bank = fBank;
    const QPointer<QTcpSocket> client(socket);
    // The answer may come after this function has returned, so the socket is held by QPointer and
    // tested again; a client that left gets nothing.
    fTimeline->ask([this, client, bank, width, offset](const std::optional<health::Timeline>& timeline, qint64 now) {
        if (!client || client->state() != QAbstractSocket::ConnectedState)
            return;
        if (!timeline || fBank != bank || !bank) {
            answerError(client, 503, QStringLiteral("the journal cannot be read now"));
            return;
        }
        health::HealthNames names;
        // The names ask with switches counted from 1, and input 0 stands for the switch's own
        // label. The source reads the bank directly, so names must not outlive this callback.
        names.setSource([bank](int relay, int input) {
            const bank::LabelKey key = input == 0 ? bank::LabelKey::Relay : bank::inputLabelKey(input);
            return QString::fromStdU16String(bank->label(relay - 1, key));
        });
        answer(client, 200, "image/svg+xml; charset=utf-8",
               timelineSvg(*timeline, names, SvgLayout{*width, *offset * 60, now}));
    });
}

void WebServer::download(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QUrlQuery query(request.url());
    // FullyDecoded turns escapes such as %3A back into a colon before the period is parsed.
    const std::variant<DownloadPeriod, QString> asked =
        downloadPeriod(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded),
                       query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
    if (const QString* bad = std::get_if<QString>(&asked)) {
        answerError(socket, 400, *bad);
        return;
    }
    if (!fJournalConfigured) {
        answerError(socket, 404, QStringLiteral("the station keeps no journal (it runs with --no-journal)"));
        return;
    }
    if (!fJournal) {
        answerError(socket, 503, QStringLiteral("the journal could not be opened"));
        return;
    }
    // A finished download leaves a null QPointer behind. Those are dropped before counting, or
    // they would use up the places for good.
    fDownloads.erase(std::remove(fDownloads.begin(), fDownloads.end(), nullptr), fDownloads.end());
    if (int(fDownloads.size()) >= kMaxDownloads) {
        answerError(socket, 503, QStringLiteral("too many journal downloads at once"), "Retry-After: 10\r\n");
        return;
    }
    const DownloadPeriod period = std::get<DownloadPeriod>(asked);
    // What waits in memory is written first, so the file holds it.
    fJournal->flush();
    // Each download reads on a connection of its own name, whatever other
    // server the process has.
    auto pages = std::make_unique<journal::JournalCsvPages>(
        fJournal->path(),
        QStringLiteral("vornalis-web-download-%1-%2").arg(quintptr(this), 0, 16).arg(++fDownloadsMade), period.from,
        period.to);
    // This must be settled before the head is written: once 200 has gone out, the status can no
    // longer be changed.
    if (!pages->isOpen()) {
        // The export's own refusal: missing, not a journal, a newer schema.
        answerError(socket, 503, pages->error());
        return;
    }
    // UTC without colons suits file names: 0 ms becomes 19700101T000000Z.
    const auto stamp = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    };
    // The rows are read page by page and their total size is not known yet, so the body goes in
    // chunks in place of a Content-Length.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\nTransfer-Encoding: chunked\r\n";
    head += "Content-Disposition: attachment; filename=\"vornalis-journal-" + stamp(period.from) + "-" +
            stamp(period.to) + ".csv\"\r\n";
    head += kSecurityHeaders;
    head += "\r\n";
    socket->write(head);
    // Only the head has been written so far; the new object takes over the pages and the socket to
    // send the rest.
    fDownloads.emplace_back(new JournalDownload(std::move(pages), socket));
}

QString WebServer::renameOpenRefusal()
{
    return QStringLiteral("a label is being renamed in the window");
}

// Needs a live feed. The token travels in the state, which is where the page gets it for its POST
// requests; it is empty when control is off.
QByteArray WebServer::stateJson() const
{
    return web::stateJson(fFeed->snapshot(), fFeed->events(), fToken);
}

void WebServer::openStream(QTcpSocket* socket)
{
    // Closed streams are cleared here, before the limit is tested, so a page that reloads does not
    // count twice once its old connection has gone.
    fStreams.erase(std::remove_if(fStreams.begin(), fStreams.end(),
                                  [](const QPointer<QTcpSocket>& s) {
                                      return !s || s->state() != QAbstractSocket::ConnectedState;
                                  }),
                   fStreams.end());
    if (int(fStreams.size()) >= kMaxStreams) {
        answerError(socket, 503, QStringLiteral("too many live streams"), "Retry-After: 10\r\n");
        return;
    }
    // No Content-Length is given, as the body lasts as long as the connection. The retry field
    // below asks the browser to wait 1000 ms before it reconnects.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    head += kSecurityHeaders;
    head += "\r\n";
    // The first event is the whole state, so the page needs no other request.
    socket->write(head + "retry: 1000\n\nevent: state\ndata: " + stateJson() + "\n\n");
    if (auto* guarded = qobject_cast<GuardedSocket*>(socket)) {
        guarded->answered();
        guarded->becomeStream();
    }
    fStreams.emplace_back(socket);
}

// A running timer is left alone, because the push it leads to reads the state afresh and so
// includes later changes.
void WebServer::schedulePush()
{
    if (!fStreams.empty() && !fPushTimer.isActive())
        fPushTimer.start();
}

void WebServer::push()
{
    // Built once for all streams. The state must hold no raw line break, as that would end the
    // data field early.
    const QByteArray frame = "event: state\ndata: " + stateJson() + "\n\n";
    for (const QPointer<QTcpSocket>& stream : fStreams) {
        if (!stream || stream->state() != QAbstractSocket::ConnectedState)
            continue;
        // A client that reads too slowly is cut off so that unsent frames do not pile up in
        // memory. It loses nothing by reconnecting, since a new stream starts with the whole
        // state.
        if (stream->bytesToWrite() > kStreamBacklogBytes) {
            stream->abort();
            stream->deleteLater();
            continue;
        }
        stream->write(frame);
    }
}

void WebServer::ping()
{
    for (const QPointer<QTcpSocket>& stream : fStreams) {
        if (stream && stream->state() == QAbstractSocket::ConnectedState)
            stream->write(": ping\n\n");
    }
}

}  // namespace vornalis::web
