#include "web/WebServer.h"

#include "bank/ChannelNumber.h"

#include "bank/Interlocks.h"

#include "bank/SwitchBank.h"
#include "web/Metrics.h"
#include "web/StateJson.h"
#include "web/StationFeed.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>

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
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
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
    if (object.size() != 1 || !object.contains(QStringLiteral("channel")))
        return QStringLiteral("the body must hold \"channel\" and nothing else");
    const QJsonValue value = object.value(QStringLiteral("channel"));
    const double number = value.toDouble(-1);
    const std::optional<bank::ChannelNumber> channel =
        value.isDouble() && number == double(qint64(number)) ? bank::ChannelNumber::from(qint64(number))
                                                             : std::nullopt;
    if (!channel)
        return QStringLiteral("\"channel\" must be a number SK: switch S 1 to 5, input K 1 to 4");
    relay = channel->switchNumber;
    input = channel->input;
    return {};
}

}  // namespace

WebServer::WebServer(WebOptions options, QObject* parent)
    : QAbstractHttpServer(parent), fOptions(std::move(options)), fToken(fOptions.control ? randomToken() : QString())
{
    fPushTimer.setSingleShot(true);
    fPushTimer.setInterval(0);
    connect(&fPushTimer, &QTimer::timeout, this, &WebServer::push);
    // A comment line now and then keeps idle streams open through proxies
    // and finds peers that went away.
    fPingTimer.setInterval(15000);
    connect(&fPingTimer, &QTimer::timeout, this, &WebServer::ping);
    fJournalTimer.setInterval(1000);
    connect(&fJournalTimer, &QTimer::timeout, this, [this] {
        if (fFeed)
            fFeed->checkJournal();
    });
}

WebServer::~WebServer()
{
    stopServing();
}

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
    fHosts = HostRules(address, gate->serverPort(), fOptions.extraHosts);
    return true;
}

quint16 WebServer::port() const
{
    return fGate ? fGate->serverPort() : 0;
}

void WebServer::serve(bank::SwitchBank& bank, const QString& version)
{
    fBank = &bank;
    fFeed = std::make_unique<StationFeed>(bank, [this] { schedulePush(); });
    fFeed->setVersion(version.toStdString());
    fPingTimer.start();
    fJournalTimer.start();
}

void WebServer::stopServing()
{
    for (const QPointer<QTcpSocket>& stream : fStreams) {
        if (stream)
            stream->abort();
    }
    fStreams.clear();
    fPingTimer.stop();
    fJournalTimer.stop();
    fPushTimer.stop();
    fFeed.reset();
    fBank = nullptr;
}

void WebServer::setJournal(journal::Journal* journal, bool configured)
{
    if (fFeed)
        fFeed->setJournal(journal, configured);
}

void WebServer::setRemoteClients(std::function<int()> count)
{
    if (fFeed)
        fFeed->setRemoteClients(std::move(count));
}

int WebServer::streamCount() const
{
    int count = 0;
    for (const QPointer<QTcpSocket>& stream : fStreams)
        count += stream && stream->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

int WebServer::connectionCount() const
{
    return fGate ? fGate->connectionCount() : 0;
}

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

void WebServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    answerError(socket, 404, QStringLiteral("no such page"));
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QByteArray host = request.value("Host");
    if (!fHosts.allows(host)) {
        answerError(socket, 403, QStringLiteral("the Host header names nothing this station serves"));
        return true;
    }
    if (!fBank) {
        answerError(socket, 503, QStringLiteral("the station is starting"));
        return true;
    }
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
    if (path == QLatin1String("/api/select")) {
        if (!post)
            answerError(socket, 405, QStringLiteral("only POST"), "Allow: POST\r\n");
        else
            select(request, socket);
        return true;
    }
    const bool known = path == QLatin1String("/metrics") || path == QLatin1String("/api/state") ||
                       path == QLatin1String("/api/events") || path == QLatin1String("/lxi/identification");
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
    } else {
        openStream(socket);
    }
    return true;
}

void WebServer::select(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!fOptions.control) {
        answerError(socket, 403, QStringLiteral("the page is read-only: the station runs without --web-control"));
        return;
    }
    // A browser names the page that sends; only this station's own page may.
    const QByteArray origin = request.value("Origin");
    if (!origin.isEmpty() && origin.toLower() != "http://" + request.value("Host").toLower()) {
        answerError(socket, 403, QStringLiteral("a selection from another site's page"));
        return;
    }
    if (!sameSecret(request.value("X-Vornalis-Token"), fToken.toLatin1())) {
        answerError(socket, 403, QStringLiteral("no valid X-Vornalis-Token header: read the token from /api/state"));
        return;
    }
    if (!request.value("Content-Type").toLower().startsWith("application/json")) {
        answerError(socket, 415, QStringLiteral("the body must be application/json"));
        return;
    }
    int relay = 0;
    int input = 0;
    if (const QString bad = readChannel(request.body(), relay, input); !bad.isEmpty()) {
        answerError(socket, 400, bad);
        return;
    }
    const TLine line = static_cast<TLine>(input);
    if (fBank->labelBeingRenamed()) {
        answerError(socket, 409, renameOpenRefusal());
        return;
    }
    if (const std::optional<std::string> owner = fBank->lockedAgainst(bank::kNoLockKey)) {
        answerError(socket, 409, QString::fromStdString(bank::lockedText(*owner)));
        return;
    }
    // The bank's drive mode, as a click; recorded as the page's, with the
    // client's address.
    const QString peer = socket->peerAddress().protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort())
                             : QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    const bank::SelectionResult result = fBank->select(relay - 1, line, fBank->driveMode(), bank::SelectionOrigin::Web,
                                                       {}, peer.toStdString());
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

QString WebServer::renameOpenRefusal()
{
    return QStringLiteral("a label is being renamed in the window");
}

QByteArray WebServer::stateJson() const
{
    return web::stateJson(fFeed->snapshot(), fFeed->events(), fToken);
}

void WebServer::openStream(QTcpSocket* socket)
{
    fStreams.erase(std::remove_if(fStreams.begin(), fStreams.end(),
                                  [](const QPointer<QTcpSocket>& s) {
                                      return !s || s->state() != QAbstractSocket::ConnectedState;
                                  }),
                   fStreams.end());
    if (int(fStreams.size()) >= kMaxStreams) {
        answerError(socket, 503, QStringLiteral("too many live streams"), "Retry-After: 10\r\n");
        return;
    }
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

void WebServer::schedulePush()
{
    if (!fStreams.empty() && !fPushTimer.isActive())
        fPushTimer.start();
}

void WebServer::push()
{
    const QByteArray frame = "event: state\ndata: " + stateJson() + "\n\n";
    for (const QPointer<QTcpSocket>& stream : fStreams) {
        if (!stream || stream->state() != QAbstractSocket::ConnectedState)
            continue;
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
