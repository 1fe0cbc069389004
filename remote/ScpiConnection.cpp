#include "remote/ScpiConnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <string_view>

namespace vornalis::remote {

ScpiConnection::ScpiConnection(QTcpSocket* socket, SwitchBankAccess& bank, QObject* parent)
    : QObject(parent), m_socket(socket), m_deadline(new QTimer(this)), m_session(bank)
{
    m_socket->setParent(this);
    // Qt stops reading from the network once this much is unread, so a
    // client that floods us fills its own send buffer, not our memory.
    m_socket->setReadBufferSize(kReadChunk);
    // Answers are short and awaited: send each at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(kProofDeadlineMs);
    connect(m_deadline, &QTimer::timeout, this, [this] { resume(false); });
    connect(m_socket, &QTcpSocket::readyRead, this, &ScpiConnection::readInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ScpiConnection::readInput);
    connect(m_socket, &QTcpSocket::disconnected, this, &ScpiConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ScpiConnection::onDisconnected);
    // Bytes may have arrived before we were connected to readyRead.
    QMetaObject::invokeMethod(this, &ScpiConnection::readInput, Qt::QueuedConnection);
}

void ScpiConnection::readInput()
{
    std::array<char, kReadChunk> buffer;
    while (!m_session.waiting() && m_socket->state() == QAbstractSocket::ConnectedState
           && m_socket->bytesToWrite() < kMaxUnsent) {
        const qint64 count = m_socket->read(buffer.data(), qint64(buffer.size()));
        if (count <= 0)
            return;
        // A wait that starts inside the chunk queues the rest in the
        // session, at most one chunk.
        std::string_view bytes(buffer.data(), std::size_t(count));
        ScpiSession::Reply reply;
        while (std::optional<LineFramer::Frame> frame = m_framer.take(bytes))
            reply += frame->tooLong ? m_session.lineTooLong() : m_session.execute(frame->message);
        send(reply);
        startDeadlineIfWaiting();
    }
}

void ScpiConnection::send(const ScpiSession::Reply& reply)
{
    if (!reply.empty() && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(reply.data(), qint64(reply.size()));
}

void ScpiConnection::startDeadlineIfWaiting()
{
    if (m_session.waiting() && !m_deadline->isActive())
        m_deadline->start();
}

void ScpiConnection::readbackDone()
{
    if (m_session.waiting() && m_session.selectionsProven())
        resume(true);
}

void ScpiConnection::resume(bool allProven)
{
    if (!m_session.waiting())
        return;
    m_deadline->stop();
    send(m_session.resume(allProven));
    // Waiting again restarts the 2 s.
    startDeadlineIfWaiting();
    readInput();
}

void ScpiConnection::onDisconnected()
{
    // An unfinished message goes with the framer: it is never run.
    m_deadline->stop();
    disconnect(m_socket, nullptr, this, nullptr);
    emit closed(this);
    deleteLater();
}

}  // namespace vornalis::remote
