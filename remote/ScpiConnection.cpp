#include "remote/ScpiConnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <string_view>

namespace vornalis::remote {

ScpiConnection::ScpiConnection(QTcpSocket* socket, SwitchBankAccess& bank, QObject* parent)
    : QObject(parent), fSocket(socket), fDeadline(new QTimer(this)), fSession(bank)
{
    fSocket->setParent(this);
    // Qt stops reading from the network once this much is unread, so a
    // client that floods us fills its own send buffer, not our memory.
    fSocket->setReadBufferSize(kReadChunk);
    // Answers are short and awaited: send each at once.
    fSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    fDeadline->setSingleShot(true);
    fDeadline->setInterval(kProofDeadlineMs);
    connect(fDeadline, &QTimer::timeout, this, [this] { resume(false); });
    connect(fSocket, &QTcpSocket::readyRead, this, &ScpiConnection::readInput);
    connect(fSocket, &QTcpSocket::bytesWritten, this, &ScpiConnection::readInput);
    connect(fSocket, &QTcpSocket::disconnected, this, &ScpiConnection::onDisconnected);
    connect(fSocket, &QTcpSocket::errorOccurred, this, &ScpiConnection::onDisconnected);
    // Bytes may have arrived before we were connected to readyRead.
    QMetaObject::invokeMethod(this, &ScpiConnection::readInput, Qt::QueuedConnection);
}

void ScpiConnection::readInput()
{
    std::array<char, kReadChunk> buffer;
    while (!fSession.waiting() && fSocket->state() == QAbstractSocket::ConnectedState
           && fSocket->bytesToWrite() < kMaxUnsent) {
        const qint64 count = fSocket->read(buffer.data(), qint64(buffer.size()));
        if (count <= 0)
            return;
        // A wait that starts inside the chunk queues the rest in the
        // session, at most one chunk.
        std::string_view bytes(buffer.data(), std::size_t(count));
        ScpiSession::Reply reply;
        while (std::optional<LineFramer::Frame> frame = fFramer.take(bytes))
            reply += frame->tooLong ? fSession.lineTooLong() : fSession.execute(frame->message);
        send(reply);
        startDeadlineIfWaiting();
    }
}

void ScpiConnection::send(const ScpiSession::Reply& reply)
{
    if (reply.empty() || fSocket->state() != QAbstractSocket::ConnectedState)
        return;
    fSocket->write(reply.data(), qint64(reply.size()));
    // Sent now, not when the event loop next looks at the socket: a client
    // waiting for its answer would wait for that turn too.
    fSocket->flush();
}

void ScpiConnection::startDeadlineIfWaiting()
{
    if (fSession.waiting() && !fDeadline->isActive())
        fDeadline->start();
}

void ScpiConnection::readbackDone()
{
    if (fSession.waiting() && fSession.selectionsProven())
        resume(true);
}

void ScpiConnection::resume(bool allProven)
{
    if (!fSession.waiting())
        return;
    fDeadline->stop();
    send(fSession.resume(allProven));
    // Waiting again restarts the 2 s.
    startDeadlineIfWaiting();
    readInput();
}

void ScpiConnection::onDisconnected()
{
    // An unfinished message goes with the framer: it is never run.
    fDeadline->stop();
    disconnect(fSocket, nullptr, this, nullptr);
    emit closed(this);
    deleteLater();
}

}  // namespace vornalis::remote
