#include "remote/ScpiConnection.h"

#include "remote/ClientSocket.h"
#include "remote/ProofTicker.h"

#include <QHostAddress>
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

// "127.0.0.1:40532", "[::1]:40532": the client as the journal names it.
std::string peerText(qintptr descriptor)
{
    sockaddr_storage address{};
#ifdef _WIN32
    int length = int(sizeof address);
    if (::getpeername(SOCKET(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
#else
    socklen_t length = socklen_t(sizeof address);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
#endif
    const QHostAddress host(reinterpret_cast<const sockaddr*>(&address));
    quint16 port = 0;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    QString text = host.toString();
    if (host.protocol() == QAbstractSocket::IPv6Protocol)
        text = QLatin1Char('[') + text + QLatin1Char(']');
    return (text + QLatin1Char(':') + QString::number(port)).toStdString();
}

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

ScpiConnection::ScpiConnection(qintptr descriptor, SwitchBankAccess& bank, const KeepAlive& keepAlive,
                               long long proofTimeoutMs, QObject* parent)
    : QObject(parent), fSocket(new ClientSocket(descriptor, this)), fBank(bank), fDeadline(new QTimer(this)),
      fProofReads(new ProofTicker(kProofReadMs, this)), fSession(bank, proofTimeoutMs), fHoldTimer(new QTimer(this))
{
    fClock.start();
    fPeer = peerText(descriptor);
    fSession.setLockName("LAN" + fPeer);
    fHoldTimer->setSingleShot(true);
    fHoldTimer->setTimerType(Qt::PreciseTimer);
    connect(fHoldTimer, &QTimer::timeout, this, &ScpiConnection::releaseHeld);
    // Answers are short and awaited: send each at once.
    setIntOption(descriptor, IPPROTO_TCP, TCP_NODELAY, 1);
    applyKeepAlive(descriptor, keepAlive);
    // A wait ends when its time is up, not up to 5 % later.
    fDeadline->setTimerType(Qt::PreciseTimer);
    fDeadline->setSingleShot(true);
    fDeadline->setInterval(int(proofTimeoutMs));
    connect(fDeadline, &QTimer::timeout, this, &ScpiConnection::deadlinePassed);
    connect(fProofReads, &ProofTicker::ticked, this, &ScpiConnection::readPendingSwitches);
    connect(fSocket, &ClientSocket::readable, this, &ScpiConnection::readInput);
    connect(fSocket, &ClientSocket::drained, this, &ScpiConnection::afterOutput);
    connect(fSocket, &ClientSocket::broken, this, &ScpiConnection::finish);
    updateReading();
}

void ScpiConnection::nameClient(const std::string& peer, const std::string& lockName)
{
    fPeer = peer;
    fSession.setLockName(lockName);
}

std::size_t ScpiConnection::unsent() const
{
    return fSocket->unsent() + fHeldBytes;
}

void ScpiConnection::readInput()
{
    std::array<char, kReadChunk> buffer;
    while (!fFinished && !fSession.busy() && unsent() < kMaxUnsent) {
        const qint64 count = fSocket->read(buffer.data(), qint64(buffer.size()));
        if (count < 0) {
            finish();
            return;
        }
        if (count == 0)
            break;
        // A wait or a full output that starts inside the chunk queues the
        // rest in the session, at most one chunk.
        std::string_view bytes(buffer.data(), std::size_t(count));
        runAndSend([this, &bytes] {
            ScpiSession::Reply reply;
            while (std::optional<LineFramer::Frame> frame = fFramer.take(bytes))
                reply += frame->tooLong ? fSession.lineTooLong() : fSession.execute(frame->message);
            return reply;
        });
        watchProof();
        // A short read took what was there: more input comes with the next
        // notice, without a read that finds nothing.
        if (count < qint64(buffer.size()))
            break;
    }
    updateReading();
    finishIfDone();
}

void ScpiConnection::updateReading()
{
    if (!fFinished)
        fSocket->setReading(!fSession.busy() && unsent() < kMaxUnsent);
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
    fSession.setOutputRoom(unsent() < kMaxUnsent ? std::min(kMaxUnsent - unsent(), kTurnAnswers) : 0);
    const quint64 before = fGate ? fGate->queued() : 0;
    // What this client's commands change is recorded with its address.
    fBank.setClientAddress(fPeer);
    ScpiSession::Reply reply = run();
    if (fGate && fGate->queued() != before) {
        fMark = fGate->queued();
        fMarkAtMs = fClock.elapsed();
    }
    if (reply.empty() || fFinished)
        return;
    sendOrHold(std::move(reply));
    // A pause with room left (the client took all): go on in a later turn,
    // so that every other client is served between two pieces.
    if (fSession.outputFull() && unsent() < kMaxUnsent && !fResumeQueued) {
        fResumeQueued = true;
        QMetaObject::invokeMethod(this, &ScpiConnection::afterOutput, Qt::QueuedConnection);
    }
}

void ScpiConnection::sendOrHold(ScpiSession::Reply reply)
{
    // An answer leaves once every event of this client's commands so far is
    // stored, whether that command answered or not: a client that writes and
    // then asks SYST:ERR? in a message of its own has its selection stored
    // when it reads the answer. A late store holds it kMaxHoldMs at most.
    const qint64 now = fClock.elapsed();
    if (fHeld.empty() && (!fGate || fGate->stored(fMark) || now - fMarkAtMs >= AnswerGate::kMaxHoldMs)) {
        fSocket->write(reply);
        return;
    }
    fHeldBytes += reply.size();
    fHeld.push_back({std::move(reply), fMark, fMarkAtMs});
    if (!fHoldTimer->isActive())
        fHoldTimer->start(int(std::max<qint64>(1, AnswerGate::kMaxHoldMs - (now - fMarkAtMs))));
}

void ScpiConnection::releaseHeld()
{
    if (fFinished)
        return;
    const qint64 now = fClock.elapsed();
    bool sent = false;
    while (!fHeld.empty()) {
        Held& head = fHeld.front();
        if (!fGate->stored(head.mark) && now - head.markAtMs < AnswerGate::kMaxHoldMs)
            break;
        fHeldBytes -= head.reply.size();
        fSocket->write(head.reply);
        fHeld.pop_front();
        sent = true;
    }
    if (fHeld.empty())
        fHoldTimer->stop();
    else
        fHoldTimer->start(int(std::max<qint64>(1, AnswerGate::kMaxHoldMs - (now - fHeld.front().markAtMs))));
    if (sent)
        afterOutput();
}

void ScpiConnection::afterOutput()
{
    fResumeQueued = false;
    if (fFinished)
        return;
    if (fSession.outputFull() && unsent() < kMaxUnsent) {
        runAndSend([this] { return fSession.resume(); });
        watchProof();
    }
    readInput();
}

void ScpiConnection::watchProof()
{
    if (fFinished || !fSession.proofAwaited()) {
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
    // What was read is the instrument's condition: every client's status
    // registers see it, and this client's wait may end.
    emit cardRead();
}

void ScpiConnection::readbackDone()
{
    if (fFinished)
        return;
    // Input is read again only when a wait held it: every read of the card
    // comes here, for every client, up to a thousand times a second.
    const bool held = fSession.busy();
    runAndSend([this] { return fSession.readbackDone(); });
    watchProof();
    if (held)
        readInput();
    else
        finishIfDone();
}

void ScpiConnection::deadlinePassed()
{
    if (fFinished)
        return;
    // Input is read again only when a wait held it: every read of the card
    // comes here, for every client, up to a thousand times a second.
    const bool held = fSession.busy();
    runAndSend([this] { return fSession.deadlinePassed(); });
    watchProof();
    if (held)
        readInput();
    else
        finishIfDone();
}

void ScpiConnection::finishIfDone()
{
    if (!fFinished && fSocket->inputEnded() && fSession.idle() && fHeld.empty() && fSocket->unsent() == 0)
        finish();
}

void ScpiConnection::finish()
{
    if (fFinished)
        return;
    // An unfinished message goes with the framer: it is never run.
    fFinished = true;
    fSession.endLock();
    fDeadline->stop();
    fProofReads->stop();
    fHoldTimer->stop();
    fSocket->close();
    emit closed(this);
    deleteLater();
}

}  // namespace vornalis::remote
