/*
 * Joins a link to its session through the two ends of a socket pair. Writes queue in fOut until
 * flush has sent them; answers gather in fIn through readAnswers, and takeAnswer cuts them into
 * replies. Socket notifiers resume either direction once the socket is ready again. A failed send
 * or the end of the stream leads to end, after which writes are ignored but answers already in fIn
 * can still be taken.
 */
#include "vxi11/Vxi11Link.h"

#include "remote/ScpiConnection.h"
#include "remote/ScpiServer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornalis::vxi11 {

namespace {

bool nonBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

Vxi11Link* Vxi11Link::open(remote::ScpiServer& sessions, std::int32_t id, const std::string& peer,
                           const std::string& lockName, QObject* parent)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    // This end must not block: flush and readAnswers loop until the socket reports EAGAIN, and
    // would otherwise hang the thread.
    if (!nonBlocking(pair[0]) || !nonBlocking(pair[1])) {
        ::close(pair[0]);
        ::close(pair[1]);
        return nullptr;
    }
    remote::ScpiConnection* session = sessions.adopt(pair[1], peer, lockName);
    if (!session) {
        ::close(pair[0]);
        return nullptr;
    }
    return new Vxi11Link(pair[0], session, id, parent);
}

Vxi11Link::Vxi11Link(int descriptor, remote::ScpiConnection* session, std::int32_t id, QObject* parent)
    : QObject(parent), fDescriptor(descriptor), fSession(session), fId(id),
      fReadable(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      fWritable(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
{
    // A socket with room counts as ready to write, so this notifier would keep firing with nothing
    // to send. flush turns it on when bytes are left over.
    fWritable->setEnabled(false);
    connect(fReadable, &QSocketNotifier::activated, this, &Vxi11Link::readAnswers);
    connect(fWritable, &QSocketNotifier::activated, this, &Vxi11Link::flush);
}

Vxi11Link::~Vxi11Link()
{
    // The session's lock goes with the link at once, not when the session
    // has finished what it was doing.
    if (fSession)
        fSession->endLock();
    ::close(fDescriptor);
}

remote::LockKey Vxi11Link::lockKey() const
{
    return fSession ? fSession->lockKey() : bank::kNoLockKey;
}

int Vxi11Link::statusByte()
{
    // Bytes still in the socket count as a waiting answer too.
    readAnswers();
    return fSession ? fSession->statusByte(!fIn.empty()) : 0;
}

void Vxi11Link::write(std::string_view bytes)
{
    if (fEnded)
        return;
    fOut.append(bytes);
    flush();
    // The session runs it now: its answer is there when the read comes.
    if (fSession)
        fSession->readNow();
}

void Vxi11Link::flush()
{
    while (!fOut.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error that ends the link, not a SIGPIPE, which by
        // default kills the process.
        const ssize_t sent = ::send(fDescriptor, fOut.data(), fOut.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            fWritable->setEnabled(true);
            return;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            end();
            return;
        }
        fOut.erase(0, std::size_t(sent));
    }
    fWritable->setEnabled(false);
    emit written();
}

void Vxi11Link::readAnswers()
{
    bool arrived = false;
    char buffer[16 * 1024];
    while (!fEnded && fIn.size() < kMaxKept) {
        const ssize_t count = ::recv(fDescriptor, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Zero bytes means the session has closed its end.
        if (count <= 0) {
            end();
            break;
        }
        fIn.append(buffer, std::size_t(count));
        arrived = true;
    }
    // Full: the session keeps the rest until answers are taken.
    fReadable->setEnabled(!fEnded && fIn.size() < kMaxKept);
    if (arrived)
        emit answerArrived();
}

std::optional<Vxi11Link::Answer> Vxi11Link::takeAnswer(std::size_t maxBytes)
{
    readAnswers();
    if (maxBytes == 0)
        maxBytes = 1;
    const std::size_t lineEnd = fIn.find('\n');
    Answer answer;
    // The line end counts towards maxBytes. With "1.5\n" kept, a limit of 4 gives the whole line
    // with end set; a limit of 3 gives "1.5" with requestFull set, and the next call gives the
    // "\n" with end set.
    if (lineEnd != std::string::npos && lineEnd < maxBytes) {
        answer.bytes = fIn.substr(0, lineEnd + 1);
        answer.end = true;
    } else if (fIn.size() >= maxBytes) {
        answer.bytes = fIn.substr(0, maxBytes);
        answer.requestFull = true;
    } else {
        return std::nullopt;
    }
    fIn.erase(0, answer.bytes.size());
    fReadable->setEnabled(!fEnded);
    return answer;
}

bool Vxi11Link::answerWaiting()
{
    readAnswers();
    return !fIn.empty();
}

void Vxi11Link::discardAnswers()
{
    readAnswers();
    fIn.clear();
    readAnswers();
    fIn.clear();
}

void Vxi11Link::end()
{
    if (fEnded)
        return;
    // Set before the signal goes out, so a slot that calls back in finds the link ended and
    // sessionEnded is emitted once.
    fEnded = true;
    fReadable->setEnabled(false);
    fWritable->setEnabled(false);
    emit sessionEnded(this);
}

}  // namespace vornalis::vxi11
