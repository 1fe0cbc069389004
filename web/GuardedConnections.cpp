#include "web/GuardedConnections.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>

namespace vornalis::web {

namespace {

const char* statusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

}  // namespace

QByteArray errorAnswer(int status, const std::string& reason)
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromStdString(reason)}}).toJson(QJsonDocument::Compact);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    answer += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
              "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n\r\n";
    return answer + body;
}

GuardedSocket::GuardedSocket(const ConnectionLimits& limits, QObject* parent)
    : QTcpSocket(parent), fLimits(limits), fScreen(limits.screen)
{
    // What Qt's layer may hold of one request: the head and body the
    // screen allows, and a little of what may follow.
    setReadBufferSize(qint64(limits.screen.headBytes + limits.screen.bodyBytes + 4096));
    fDeadline.setSingleShot(true);
    connect(&fDeadline, &QTimer::timeout, this, &GuardedSocket::deadlinePassed);
    // A connection that never sends a byte has a request's time, no more.
    fDeadline.start(limits.requestMs);
    // Connected before Qt's layer connects: the screen sees each chunk first.
    connect(this, &QIODevice::readyRead, this, &GuardedSocket::screenIncoming);
}

void GuardedSocket::answered()
{
    fDownload = false;
    fScreen.answered();
    if (!fStream && !fRefused)
        fDeadline.start(fLimits.idleMs);
}

void GuardedSocket::becomeStream()
{
    fStream = true;
    fDeadline.stop();
}

void GuardedSocket::becomeDownload()
{
    fDownload = true;
    fDeadline.start(fLimits.idleMs);
    connect(this, &QIODevice::bytesWritten, this, &GuardedSocket::downloadTaken, Qt::UniqueConnection);
}

void GuardedSocket::downloadTaken()
{
    if (fDownload)
        fDeadline.start(fLimits.idleMs);
}

void GuardedSocket::screenIncoming()
{
    if (fRefused)
        return;
    if (fStream) {
        // An event stream's peer only listens.
        refuse(400, "data sent on a live stream");
        return;
    }
    const RequestScreen::State before = fScreen.state();
    const QByteArray fresh = peek(bytesAvailable());
    const RequestScreen::State after = fScreen.feed(std::string_view(fresh.constData(), std::size_t(fresh.size())));
    if (after == RequestScreen::State::Refused) {
        refuse(fScreen.refusalStatus(), fScreen.refusalReason());
        return;
    }
    // The deadline runs until the answer: a request that the screen
    // found whole but Qt's parser still waits on does not stay forever.
    if (before == RequestScreen::State::Idle)
        fDeadline.start(fLimits.requestMs);
}

void GuardedSocket::refuse(int status, const std::string& reason)
{
    fRefused = true;
    // Nothing more of this connection reaches Qt's parser.
    disconnect(this, &QIODevice::readyRead, nullptr, nullptr);
    if (state() == QAbstractSocket::ConnectedState) {
        write(errorAnswer(status, reason));
        flush();
        disconnectFromHost();
    }
    // A peer that never takes the answer does not keep the connection.
    fDeadline.start(2000);
}

void GuardedSocket::deadlinePassed()
{
    if (fDownload) {
        // The client stopped taking its download.
        abort();
        deleteLater();
        return;
    }
    if (!fRefused && fScreen.state() != RequestScreen::State::Idle) {
        refuse(408, "the request did not arrive in time");
        return;
    }
    abort();
    deleteLater();
}

void GuardedSocket::disconnectNotify(const QMetaMethod& signal)
{
    if (signal.isValid() || fRefused)
        return;
    // Qt's parser refused the request and cut every connection of the
    // socket, also the one that would delete it.
    fRefused = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (state() == QAbstractSocket::ConnectedState) {
                write(errorAnswer(400, "a request the HTTP parser refused"));
                flush();
                disconnectFromHost();
            }
            fDeadline.start(2000);
            connect(this, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
        },
        Qt::QueuedConnection);
}

ConnectionGate::ConnectionGate(const ConnectionLimits& limits, QObject* parent) : QTcpServer(parent), fLimits(limits)
{
}

void ConnectionGate::incomingConnection(qintptr descriptor)
{
    if (fCount >= fLimits.connections) {
        QTcpSocket refused;
        if (refused.setSocketDescriptor(descriptor)) {
            refused.write(errorAnswer(503, "too many connections"));
            refused.flush();
        }
        refused.abort();
        return;
    }
    auto* socket = new GuardedSocket(fLimits, this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    ++fCount;
    connect(socket, &QObject::destroyed, this, [this] { --fCount; });
    addPendingConnection(socket);
}

}  // namespace vornalis::web
