/*
 * Serves one VXI-11 client: cuts its bytes into calls, hands each call to a handler and sends the
 * reply. Calls are answered one at a time and in order. A handler that cannot answer yet parks its
 * call in fWaiting and returns nothing; a signal from a link or the timer then completes it
 * through tryWaiting() or waitTimedOut(). readCalls() is where control returns after each of
 * these, and when the socket has input or has drained. The links opened here are held in fLinks,
 * and finish() closes them together with the connection.
 */
#include "vxi11/Vxi11Connection.h"

#include "vxi11/Vxi11Link.h"
#include "vxi11/Vxi11Server.h"
#include "vxi11/device_core.h"

#include "remote/ClientSocket.h"
#include "remote/ScpiConnection.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cctype>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vornalis::vxi11 {

namespace {

// The protocol's error codes that this server gives.
enum DeviceError : long {
    kNoError = 0,
    kDeviceNotAccessible = 3,
    kInvalidLink = 4,
    kNotSupported = 8,
    kOutOfResources = 9,
    kLockedByAnother = 11,
    kNoLockHeld = 12,
    kIoTimeout = 15,
    kIoError = 17,
};

// Flags and reasons of reads and writes.
constexpr long kFlagTermCharSet = 0x80;
constexpr long kFlagEnd = 0x08;
constexpr long kReasonRequestCount = 0x01;
constexpr long kReasonTermChar = 0x02;
constexpr long kReasonEnd = 0x04;

// The arguments of one call, freed with the routine that decoded them.
template <typename Arguments>
struct Decoded {
    Decoded(std::string_view record, std::size_t at, xdrproc_t routine) : fRoutine(routine)
    {
        // The members' initialisers have run by now, so the routine fills a zeroed value. That
        // lets the destructor free it even when decoding stopped halfway.
        ok = readArguments(record, at, routine, &value);
    }
    ~Decoded() { freeArguments(fRoutine, &value); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    Arguments value{};
    bool ok = false;

private:
    xdrproc_t fRoutine;
};

std::string errorOnly(std::uint32_t xid, long error)
{
    Device_Error result{error};
    return successReply(xid, xdrproc_t(xdr_Device_Error), &result);
}

bool isInstrumentName(std::string_view name)
{
    // Compared in lower case, so "INST0" and "Inst" are accepted while "inst1" is not.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "inst0" || lower == "inst";
}

}  // namespace

Vxi11Connection::Vxi11Connection(qintptr descriptor, Vxi11Server& server, QObject* parent)
    : QObject(parent), fSocket(new remote::ClientSocket(descriptor, this)), fServer(server),
      fRecords(Vxi11Server::kMaxRecord), fWaitTimer(new QTimer(this))
{
    // Calls are short and awaited: each reply goes at once. A client
    // machine that dies frees its links (and its lock) by keepalive.
    const int on = 1;
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    remote::applyKeepAlive(descriptor, remote::KeepAlive{});
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    QString ip;
    quint16 port = 0;
    // When the peer cannot be read, the address stays empty and the port 0, and the connection is
    // served all the same.
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        const QHostAddress host(reinterpret_cast<const sockaddr*>(&address));
        bool mapped = false;
        // On a socket that takes both families an IPv4 client shows up as an IPv6 address. It is
        // turned back so that the names below have the plain form.
        const quint32 v4 = host.toIPv4Address(&mapped);
        ip = mapped ? QHostAddress(v4).toString() : host.toString();
        if (address.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    fPeer = QStringLiteral("%1:%2").arg(ip).arg(port).toStdString();
    // Without the port, so all connections from one machine carry the same holder name. Locks are
    // told apart by the link's own key, not by this text.
    fLockName = "VXI11 " + ip.toStdString();
    fWaitTimer->setSingleShot(true);
    connect(fWaitTimer, &QTimer::timeout, this, &Vxi11Connection::waitTimedOut);
    connect(fSocket, &remote::ClientSocket::readable, this, &Vxi11Connection::readCalls);
    // readCalls() stops while too much is unsent, so it has to be started again once the replies
    // have gone out.
    connect(fSocket, &remote::ClientSocket::drained, this, &Vxi11Connection::readCalls);
    connect(fSocket, &remote::ClientSocket::broken, this, &Vxi11Connection::finish);
    updateReading();
}

Vxi11Connection::~Vxi11Connection()
{
    // Finds nothing after finish(), which has emptied the map. It covers a connection deleted
    // without it, and the server is still told of each link.
    for (auto& [id, link] : fLinks) {
        delete link;
        fServer.linkClosed();
    }
}

void Vxi11Connection::readCalls()
{
    std::array<char, 16 * 1024> buffer;
    while (!fFinished && fSocket->unsent() < kMaxUnsent) {
        // The socket is read only when the last chunk is used up, which keeps fUnread to 16 KiB at
        // most.
        if (fUnread.empty()) {
            const qint64 count = fSocket->read(buffer.data(), qint64(buffer.size()));
            if (count < 0) {
                finish();
                return;
            }
            if (count == 0)
                break;
            fUnread.assign(buffer.data(), std::size_t(count));
        }
        // A call that waits holds the next ones; what came meanwhile is kept
        // (one chunk at most) until it is answered.
        if (fWaiting)
            break;
        // The view points into fUnread, so the string is trimmed only after take() is done with
        // it. If 54 bytes hold a framed record of 44, take() leaves 10 in the view and the erase
        // drops the first 44. The record has its own copy of its bytes.
        std::string_view bytes(fUnread);
        const std::optional<RpcRecords::Record> record = fRecords.take(bytes);
        fUnread.erase(0, fUnread.size() - bytes.size());
        if (record)
            runCall(*record);
    }
    // A client that has gone, with nothing more to answer, is let go, a call
    // of its that still waits with it: its links, and its lock, go at once.
    if (!fFinished && fSocket->inputEnded() && fUnread.empty() && fSocket->unsent() == 0) {
        // Calls already received are dealt with first: a client that closes its sending side after
        // its last call still gets the reply, because unread bytes and unsent replies both hold
        // this back.
        finish();
        return;
    }
    updateReading();
}

// Reading stops when a chunk is kept or the unsent replies reach kMaxUnsent. The paths that use up
// the chunk or drain the socket lead back to readCalls(), which ends here and turns it on again.
void Vxi11Connection::updateReading()
{
    // While a call waits, reading goes on until a chunk is kept, so that a
    // client that goes meanwhile is seen going.
    if (!fFinished)
        fSocket->setReading(fUnread.empty() && fSocket->unsent() < kMaxUnsent);
}

void Vxi11Connection::send(const std::string& reply)
{
    // An empty reply means that encoding failed; framing it would send an empty record.
    if (fFinished || reply.empty())
        return;
    fSocket->write(RpcRecords::frame(reply));
}

void Vxi11Connection::runCall(const RpcRecords::Record& record)
{
    // Read before anything else, since every refusal below must carry the id for the client to
    // match it to its call.
    const std::optional<std::uint32_t> xid = readXid(record.bytes);
    if (!xid)
        return;  // not even a transaction id: nothing to answer
    if (record.tooLong) {
        send(errorReply(*xid, GARBAGE_ARGS));
        return;
    }
    const std::optional<CallHeader> call = readCall(record.bytes);
    if (!call) {
        send(errorReply(*xid, GARBAGE_ARGS));
        return;
    }
    // The checks go from the outside in: RPC version, program, program version, procedure. Each
    // has its own refusal, so the client learns the first thing that did not fit.
    if (call->rpcVersion != RPC_MSG_VERSION) {
        send(rpcMismatchReply(*xid));
        return;
    }
    if (call->program != kCoreProgram) {
        send(errorReply(*xid, PROG_UNAVAIL));
        return;
    }
    if (call->version != kCoreVersion) {
        send(errorReply(*xid, PROG_MISMATCH, kCoreVersion, kCoreVersion));
        return;
    }
    const std::string_view bytes = record.bytes;
    const std::size_t at = call->argumentsAt;
    // Stays empty when a handler has parked the call; the reply then comes later from tryWaiting()
    // or waitTimedOut().
    std::optional<std::string> reply;
    switch (call->procedure) {
    case 0: reply = emptyReply(*xid); break;
    case create_link: reply = createLink(*xid, bytes, at); break;
    case device_write: reply = deviceWrite(*xid, bytes, at); break;
    case device_read: reply = deviceRead(*xid, bytes, at); break;
    case device_readstb:
    case device_trigger:
    case device_clear:
    case device_remote:
    case device_local: reply = genericCall(*xid, call->procedure, bytes, at); break;
    case device_lock: reply = deviceLock(*xid, bytes, at); break;
    case device_unlock:
    case destroy_link: reply = linkCall(*xid, call->procedure, bytes, at); break;
    case device_enable_srq:
    case device_docmd:
    case create_intr_chan:
    case destroy_intr_chan: reply = notSupported(*xid, call->procedure, bytes, at); break;
    default: reply = errorReply(*xid, PROC_UNAVAIL); break;
    }
    if (reply)
        send(*reply);
}

std::string Vxi11Connection::createLink(std::uint32_t xid, std::string_view record, std::size_t at)
{
    Decoded<Create_LinkParms> parms(record, at, xdrproc_t(xdr_Create_LinkParms));
    if (!parms.ok)
        return errorReply(xid, GARBAGE_ARGS);
    Create_LinkResp result{};
    result.maxRecvSize = Vxi11Server::kMaxRecvSize;
    if (!isInstrumentName(parms.value.device ? parms.value.device : "")) {
        result.error = kDeviceNotAccessible;
        return successReply(xid, xdrproc_t(xdr_Create_LinkResp), &result);
    }
    // The connection's own limit is checked first, so a client at that limit does not reach the
    // server's openLink(). Both refusals give the same error.
    Vxi11Link* link = int(fLinks.size()) < Vxi11Server::kMaxLinksPerConnection ? fServer.openLink(fPeer, fLockName, this) : nullptr;
    if (!link) {
        result.error = kOutOfResources;
        return successReply(xid, xdrproc_t(xdr_Create_LinkResp), &result);
    }
    // Entered in the map before the lock is tried, because closeLink() finds the link by its id.
    fLinks.emplace(link->id(), link);
    // All three signals lead to the same slot, which looks at the link's state again and does not
    // depend on which signal came.
    connect(link, &Vxi11Link::answerArrived, this, &Vxi11Connection::tryWaiting);
    connect(link, &Vxi11Link::written, this, &Vxi11Connection::tryWaiting);
    connect(link, &Vxi11Link::sessionEnded, this, &Vxi11Connection::tryWaiting);
    // A client that asked for a locked link gets no unlocked one: the new link is closed again and
    // the reply carries the error with link id 0.
    if (parms.value.lockDevice && !fServer.bank()->requestLock(link->lockKey(), fLockName, true)) {
        closeLink(link->id());
        result.error = kLockedByAnother;
        return successReply(xid, xdrproc_t(xdr_Create_LinkResp), &result);
    }
    result.lid = link->id();
    return successReply(xid, xdrproc_t(xdr_Create_LinkResp), &result);
}

std::optional<std::string> Vxi11Connection::deviceWrite(std::uint32_t xid, std::string_view record, std::size_t at)
{
    Decoded<Device_WriteParms> parms(record, at, xdrproc_t(xdr_Device_WriteParms));
    if (!parms.ok)
        return errorReply(xid, GARBAGE_ARGS);
    Vxi11Link* target = link(parms.value.lid);
    Device_WriteResp result{};
    if (!target || target->ended()) {
        result.error = target ? kIoError : kInvalidLink;
        return successReply(xid, xdrproc_t(xdr_Device_WriteResp), &result);
    }
    // Built with an explicit length, so zero bytes inside the data are kept; a null pointer
    // becomes an empty message.
    std::string data(parms.value.data.data_val ? parms.value.data.data_val : "", parms.value.data.data_len);
    // The end of a message: the session takes a message a line at a time.
    if ((parms.value.flags & kFlagEnd) != 0 && (data.empty() || data.back() != '\n'))
        data += '\n';
    target->write(data);
    Waiting waiting;
    waiting.kind = Waiting::Kind::Write;
    waiting.xid = xid;
    waiting.link = parms.value.lid;
    // The client's own count, without the newline added above: 7 bytes sent with the end flag go
    // on as 8, but the reply says 7.
    waiting.size = parms.value.data.data_len;
    // Still writing means that the session has not taken everything. The reply is held back, which
    // also holds back the client's next call.
    if (target->writing()) {
        waitFor(waiting, std::uint32_t(parms.value.io_timeout));
        return std::nullopt;
    }
    result.size = waiting.size;
    return successReply(xid, xdrproc_t(xdr_Device_WriteResp), &result);
}

std::optional<std::string> Vxi11Connection::deviceRead(std::uint32_t xid, std::string_view record, std::size_t at)
{
    Decoded<Device_ReadParms> parms(record, at, xdrproc_t(xdr_Device_ReadParms));
    if (!parms.ok)
        return errorReply(xid, GARBAGE_ARGS);
    Waiting read;
    read.kind = Waiting::Kind::Read;
    read.xid = xid;
    read.link = parms.value.lid;
    // Limited before it is narrowed, so a huge request becomes VORNALIS_MAX_DATA and does not wrap
    // to a small number.
    read.requestSize = std::uint32_t(std::min<u_long>(parms.value.requestSize, VORNALIS_MAX_DATA));
    read.flags = std::uint32_t(parms.value.flags);
    read.termChar = parms.value.termChar;
    // An answer that is already there, or an error, is returned at once; the call is parked only
    // when the link is alive and has nothing to give.
    if (std::optional<std::string> reply = readReply(read))
        return reply;
    waitFor(read, std::uint32_t(parms.value.io_timeout));
    return std::nullopt;
}

// Used both for the first try and for each later one from tryWaiting(). Nothing is returned only
// while waiting still makes sense.
std::optional<std::string> Vxi11Connection::readReply(const Waiting& read)
{
    Vxi11Link* target = link(read.link);
    Device_ReadResp result{};
    if (!target) {
        result.error = kInvalidLink;
        return successReply(read.xid, xdrproc_t(xdr_Device_ReadResp), &result);
    }
    const std::optional<Vxi11Link::Answer> answer = target->takeAnswer(read.requestSize);
    if (!answer) {
        // Asked only after no answer was found, so what arrived before the session ended can still
        // be read.
        if (!target->ended())
            return std::nullopt;
        result.error = kIoError;
        return successReply(read.xid, xdrproc_t(xdr_Device_ReadResp), &result);
    }
    // The reasons are bits and may come together: an answer that ends the message and also fills
    // the request gives 0x04 | 0x01 = 0x05.
    if (answer->end)
        result.reason |= kReasonEnd;
    if (answer->requestFull)
        result.reason |= kReasonRequestCount;
    // Goes by the last byte alone, and only when the client set the flag. A termination character
    // earlier in the bytes is not reported.
    if ((read.flags & kFlagTermCharSet) != 0 && !answer->bytes.empty() && answer->bytes.back() == read.termChar)
        result.reason |= kReasonTermChar;
    result.data.data_len = u_int(answer->bytes.size());
    // Borrowed from the answer, which lives until the reply is encoded.
    result.data.data_val = const_cast<char*>(answer->bytes.data());
    return successReply(read.xid, xdrproc_t(xdr_Device_ReadResp), &result);
}

std::string Vxi11Connection::genericCall(std::uint32_t xid, std::uint32_t procedure, std::string_view record,
                                         std::size_t at)
{
    Decoded<Device_GenericParms> parms(record, at, xdrproc_t(xdr_Device_GenericParms));
    if (!parms.ok)
        return errorReply(xid, GARBAGE_ARGS);
    Vxi11Link* target = link(parms.value.lid);
    // This call has a result type of its own, so even an unknown link must be reported in that
    // form and not through errorOnly().
    if (procedure == device_readstb) {
        Device_ReadStbResp result{};
        if (!target)
            result.error = kInvalidLink;
        else
            result.stb = u_char(target->statusByte());
        return successReply(xid, xdrproc_t(xdr_Device_ReadStbResp), &result);
    }
    if (!target)
        return errorOnly(xid, kInvalidLink);
    switch (procedure) {
    case device_trigger: return errorOnly(xid, kNotSupported);  // a switch bank has nothing to trigger
    case device_clear: target->discardAnswers(); return errorOnly(xid, kNoError);
    default: return errorOnly(xid, kNoError);  // remote and local: the window is never locked out by them
    }
}

std::string Vxi11Connection::deviceLock(std::uint32_t xid, std::string_view record, std::size_t at)
{
    Decoded<Device_LockParms> parms(record, at, xdrproc_t(xdr_Device_LockParms));
    if (!parms.ok)
        return errorReply(xid, GARBAGE_ARGS);
    Vxi11Link* target = link(parms.value.lid);
    if (!target)
        return errorOnly(xid, kInvalidLink);
    // Taken once for the link; a holder elsewhere refuses it at once.
    return errorOnly(xid, fServer.bank()->requestLock(target->lockKey(), fLockName, true) ? kNoError : kLockedByAnother);
}

std::string Vxi11Connection::linkCall(std::uint32_t xid, std::uint32_t procedure, std::string_view record,
                                      std::size_t at)
{
    Decoded<Device_Link> parms(record, at, xdrproc_t(xdr_Device_Link));
    if (!parms.ok)
        return errorReply(xid, GARBAGE_ARGS);
    Vxi11Link* target = link(parms.value);
    if (!target)
        return errorOnly(xid, kInvalidLink);
    if (procedure == destroy_link) {
        // Deletes the link, so `target` must not be used after this. A lock goes with its link.
        closeLink(parms.value);
        return errorOnly(xid, kNoError);
    }
    // Releasing a lock that the link does not hold is reported to the client as kNoLockHeld.
    return errorOnly(xid, fServer.bank()->releaseLock(target->lockKey()) ? kNoError : kNoLockHeld);
}

std::string Vxi11Connection::notSupported(std::uint32_t xid, std::uint32_t procedure, std::string_view record,
                                          std::size_t at)
{
    // The arguments are still checked: garbage is told as garbage.
    bool ok = true;
    // Each temporary is decoded, asked and freed within its own statement. destroy_intr_chan has
    // no arguments to check and falls to the default.
    switch (procedure) {
    case device_enable_srq: ok = Decoded<Device_EnableSrqParms>(record, at, xdrproc_t(xdr_Device_EnableSrqParms)).ok; break;
    case device_docmd: ok = Decoded<Device_DocmdParms>(record, at, xdrproc_t(xdr_Device_DocmdParms)).ok; break;
    case create_intr_chan: ok = Decoded<Device_RemoteFunc>(record, at, xdrproc_t(xdr_Device_RemoteFunc)).ok; break;
    default: break;
    }
    if (!ok)
        return errorReply(xid, GARBAGE_ARGS);
    // The reply must have the shape the procedure defines: this one has a data field, left empty,
    // where the others return an error alone.
    if (procedure == device_docmd) {
        Device_DocmdResp result{};
        result.error = kNotSupported;
        return successReply(xid, xdrproc_t(xdr_Device_DocmdResp), &result);
    }
    return errorOnly(xid, kNotSupported);
}

void Vxi11Connection::waitFor(const Waiting& waiting, std::uint32_t timeoutMs)
{
    // There is room for one call only. readCalls() runs no further call while this is set, so a
    // parked one is never overwritten.
    fWaiting = waiting;
    // Limited before the conversion to int, so the largest timeout, 4294967295, becomes kMaxWaitMs
    // and not a negative number. A timeout of 0 ends the wait on the next turn of the event loop.
    fWaitTimer->start(int(std::min(timeoutMs, kMaxWaitMs)));
    updateReading();
}

void Vxi11Connection::tryWaiting()
{
    // The links signal whether or not a call is waiting, and may do so while finish() closes them.
    if (!fWaiting || fFinished)
        return;
    std::optional<std::string> reply;
    if (fWaiting->kind == Waiting::Kind::Read) {
        reply = readReply(*fWaiting);
    } else {
        Vxi11Link* target = link(fWaiting->link);
        if (!target || !target->writing()) {
            Device_WriteResp result{};
            // A write counts as done only if its link is still there and its session has not
            // ended; otherwise the client is told of an I/O error and a size of 0.
            result.error = target && !target->ended() ? kNoError : kIoError;
            result.size = result.error == kNoError ? fWaiting->size : 0;
            reply = successReply(fWaiting->xid, xdrproc_t(xdr_Device_WriteResp), &result);
        }
    }
    if (!reply)
        return;
    // Cleared before sending, so the call cannot be answered a second time by a later signal or by
    // the timer.
    fWaiting.reset();
    fWaitTimer->stop();
    send(*reply);
    // Queued because this slot can run inside a signal of a link. The next call may be
    // destroy_link for that very link, which must not be deleted while it is still emitting.
    QMetaObject::invokeMethod(this, &Vxi11Connection::readCalls, Qt::QueuedConnection);
}

void Vxi11Connection::waitTimedOut()
{
    // The call may have been answered already, and then there is nothing to time out.
    if (!fWaiting)
        return;
    std::string reply;
    if (fWaiting->kind == Waiting::Kind::Read) {
        Device_ReadResp result{};
        result.error = kIoTimeout;
        reply = successReply(fWaiting->xid, xdrproc_t(xdr_Device_ReadResp), &result);
    } else {
        // What the session did not take is dropped: the write failed.
        if (Vxi11Link* target = link(fWaiting->link))
            target->dropUnwritten();
        Device_WriteResp result{};
        result.error = kIoTimeout;
        reply = successReply(fWaiting->xid, xdrproc_t(xdr_Device_WriteResp), &result);
    }
    fWaiting.reset();
    send(reply);
    // Called directly, unlike in tryWaiting(): the timer started this, so no link is in the middle
    // of a signal.
    readCalls();
}

Vxi11Link* Vxi11Connection::link(std::int32_t id) const
{
    const auto found = fLinks.find(id);
    return found == fLinks.end() ? nullptr : found->second;
}

void Vxi11Connection::closeLink(std::int32_t id)
{
    const auto found = fLinks.find(id);
    if (found == fLinks.end())
        return;
    // Deleted before the entry is erased, as the entry holds the only pointer used here. The
    // server is told last, once the link is gone.
    delete found->second;
    fLinks.erase(found);
    fServer.linkClosed();
}

void Vxi11Connection::finish()
{
    if (fFinished)
        return;
    // Set first, since closing the links and the socket may signal back into this object.
    // readCalls(), send() and tryWaiting() all check it, and a second finish() returns at once.
    fFinished = true;
    fWaitTimer->stop();
    // Every link goes with its connection, and so does its lock.
    while (!fLinks.empty())
        closeLink(fLinks.begin()->first);
    fSocket->close();
    emit closed(this);
    // Deferred because readCalls() may still be on the stack and because receivers of closed() are
    // given a pointer that must still be valid.
    deleteLater();
}

}  // namespace vornalis::vxi11
