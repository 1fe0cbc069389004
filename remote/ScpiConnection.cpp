#include "remote/ScpiConnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace vornalis::remote {

namespace {

bool setIntOption(qintptr descriptor, int level, int name, int value)
{
#ifdef _WIN32
    const DWORD v = DWORD(value);
    return ::setsockopt(SOCKET(descriptor), level, name, reinterpret_cast<const char*>(&v), int(sizeof v)) == 0;
#else
    return ::setsockopt(int(descriptor), level, name, &value, socklen_t(sizeof value)) == 0;
#endif
}

#ifdef _WIN32
// True when the peer has closed or reset the connection. Wine (and it may be
// Windows) loses the close notice of a peer whose last bytes and close come
// together; without this look the connection would keep its slot for ever.
bool peerHasClosed(qintptr descriptor)
{
    char byte = 0;
    const int count = ::recv(SOCKET(descriptor), &byte, 1, MSG_PEEK);
    if (count == 0)
        return true;
    if (count > 0)
        return false;
    const int why = WSAGetLastError();
    return why == WSAECONNRESET || why == WSAECONNABORTED || why == WSAENOTCONN || why == WSAESHUTDOWN;
}
#endif

}  // namespace

bool applyKeepAlive(qintptr descriptor, const KeepAlive& keepAlive)
{
    static_cast<void>(keepAlive);  // where the system has no such settings
    bool ok = setIntOption(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
#if defined(TCP_KEEPIDLE)
    ok = setIntOption(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.idleSeconds) && ok;
#endif
#if defined(TCP_KEEPINTVL)
    ok = setIntOption(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.intervalSeconds) && ok;
#endif
#if defined(TCP_KEEPCNT)
    ok = setIntOption(descriptor, IPPROTO_TCP, TCP_KEEPCNT, keepAlive.probes) && ok;
#endif
    return ok;
}

ScpiConnection::ScpiConnection(QTcpSocket* socket, SwitchBankAccess& bank, const KeepAlive& keepAlive,
                               QObject* parent)
    : QObject(parent), fSocket(socket), fBank(bank), fDeadline(new QTimer(this)), fProofReads(new QTimer(this)),
      fSession(bank), fHoldTimer(new QTimer(this))
{
    fClock.start();
    fHoldTimer->setSingleShot(true);
    fHoldTimer->setTimerType(Qt::PreciseTimer);
    connect(fHoldTimer, &QTimer::timeout, this, &ScpiConnection::releaseHeld);
    fSocket->setParent(this);
    // Qt stops reading from the network once this much is unread, so a
    // client that floods us fills its own send buffer, not our memory.
    fSocket->setReadBufferSize(kReadChunk);
    // Answers are short and awaited: send each at once.
    fSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    applyKeepAlive(fSocket->socketDescriptor(), keepAlive);
    // A wait ends 2 s after it began, not up to 5 % later.
    fDeadline->setTimerType(Qt::PreciseTimer);
    fDeadline->setSingleShot(true);
    fDeadline->setInterval(kProofDeadlineMs);
    fProofReads->setTimerType(Qt::PreciseTimer);
    fProofReads->setInterval(kProofReadMs);
    connect(fDeadline, &QTimer::timeout, this, &ScpiConnection::deadlinePassed);
    connect(fProofReads, &QTimer::timeout, this, &ScpiConnection::readPendingSwitches);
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
        if (count <= 0) {
#ifdef _WIN32
            if (count == 0 && peerHasClosed(fSocket->socketDescriptor())) {
                QTcpSocket* socket = fSocket;
                onDisconnected();
                socket->abort();
            }
#endif
            return;
        }
        // A wait that starts inside the chunk queues the rest in the
        // session, at most one chunk.
        std::string_view bytes(buffer.data(), std::size_t(count));
        runAndSend([this, &bytes] {
            ScpiSession::Reply reply;
            while (std::optional<LineFramer::Frame> frame = fFramer.take(bytes))
                reply += frame->tooLong ? fSession.lineTooLong() : fSession.execute(frame->message);
            return reply;
        });
        watchProof();
    }
}

void ScpiConnection::setAnswerGate(AnswerGate* gate)
{
    if (fGate)
        disconnect(fGate, nullptr, this, nullptr);
    fGate = gate;
    if (fGate)
        connect(fGate, &AnswerGate::progressed, this, &ScpiConnection::releaseHeld);
}

template <typename Run>
void ScpiConnection::runAndSend(Run&& run)
{
    const quint64 before = fGate ? fGate->queued() : 0;
    ScpiSession::Reply reply = run();
    const quint64 mark = fGate ? fGate->queued() : 0;
    if (reply.empty())
        return;
    // A message that changed nothing stored answers at once, unless answers
    // before it still wait.
    if (fHeld.empty() && (mark == before || fGate->stored(mark))) {
        send(reply);
        return;
    }
    fHeld.push_back({std::move(reply), mark, fClock.elapsed()});
    if (!fHoldTimer->isActive())
        fHoldTimer->start(AnswerGate::kMaxHoldMs);
}

void ScpiConnection::releaseHeld()
{
    const qint64 now = fClock.elapsed();
    while (!fHeld.empty()) {
        const Held& head = fHeld.front();
        if (!fGate->stored(head.mark) && now - head.heldAtMs < AnswerGate::kMaxHoldMs)
            break;
        send(head.reply);
        fHeld.pop_front();
    }
    if (fHeld.empty())
        fHoldTimer->stop();
    else
        fHoldTimer->start(int(std::max<qint64>(1, AnswerGate::kMaxHoldMs - (now - fHeld.front().heldAtMs))));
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

void ScpiConnection::watchProof()
{
    if (!fSession.proofAwaited()) {
        fDeadline->stop();
        fProofReads->stop();
        return;
    }
    if (!fDeadline->isActive() || fDeadlineWait != fSession.waitNumber()) {
        fDeadlineWait = fSession.waitNumber();
        fDeadline->start();
    }
    if (!fProofReads->isActive())
        fProofReads->start();
}

void ScpiConnection::readPendingSwitches()
{
    for (const int relay : fSession.pendingSwitches())
        fBank.readBack(relay);
    readbackDone();
}

void ScpiConnection::readbackDone()
{
    const bool wasWaiting = fSession.waiting();
    runAndSend([this] { return fSession.readbackDone(); });
    watchProof();
    if (wasWaiting)
        readInput();
}

void ScpiConnection::deadlinePassed()
{
    const bool wasWaiting = fSession.waiting();
    runAndSend([this] { return fSession.deadlinePassed(); });
    watchProof();
    if (wasWaiting)
        readInput();
}

void ScpiConnection::onDisconnected()
{
    // An unfinished message goes with the framer: it is never run.
    fDeadline->stop();
    fProofReads->stop();
    fHoldTimer->stop();
    disconnect(fSocket, nullptr, this, nullptr);
    emit closed(this);
    deleteLater();
}

}  // namespace vornalis::remote
