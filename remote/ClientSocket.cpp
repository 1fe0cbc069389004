#include "remote/ClientSocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vornalis::remote {

namespace {

#ifdef _WIN32
using SocketHandle = SOCKET;
bool wouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool interrupted()
{
    return WSAGetLastError() == WSAEINTR;
}
void makeNonBlocking(qintptr descriptor)
{
    u_long on = 1;
    ::ioctlsocket(SOCKET(descriptor), FIONBIO, &on);
}
void closeDescriptor(qintptr descriptor)
{
    ::closesocket(SOCKET(descriptor));
}
long long receive(qintptr descriptor, char* data, std::size_t size)
{
    return ::recv(SOCKET(descriptor), data, int(size), 0);
}
long long transmit(qintptr descriptor, const char* data, std::size_t size)
{
    return ::send(SOCKET(descriptor), data, int(size), 0);
}
// Whether the client's end (or a failure) waits to be read: wine gives no
// notice of a close that arrives with the last bytes or while reading is
// off, so the connection would never learn that its client went.
bool endWaiting(qintptr descriptor)
{
    char byte = 0;
    const int count = ::recv(SOCKET(descriptor), &byte, 1, MSG_PEEK);
    return count == 0 || (count < 0 && !wouldBlock());
}
#else
bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
bool interrupted()
{
    return errno == EINTR;
}
void makeNonBlocking(qintptr descriptor)
{
    const int flags = ::fcntl(int(descriptor), F_GETFL);
    ::fcntl(int(descriptor), F_SETFL, flags | O_NONBLOCK);
}
void closeDescriptor(qintptr descriptor)
{
    ::close(int(descriptor));
}
long long receive(qintptr descriptor, char* data, std::size_t size)
{
    return ::recv(int(descriptor), data, size, 0);
}
long long transmit(qintptr descriptor, const char* data, std::size_t size)
{
    // A client gone meanwhile is an error here, not a SIGPIPE.
    return ::send(int(descriptor), data, size, MSG_NOSIGNAL);
}
#endif

// Output is sent in pieces of at most this size, so that one call never
// blocks the event loop for long.
constexpr std::size_t kSendPiece = 256 * 1024;

}  // namespace

ClientSocket::ClientSocket(qintptr descriptor, QObject* parent)
    : QObject(parent), fDescriptor(descriptor), fReadNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      fWriteNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
{
    makeNonBlocking(descriptor);
    fReadNotifier->setEnabled(false);
    fWriteNotifier->setEnabled(false);
    connect(fReadNotifier, &QSocketNotifier::activated, this, &ClientSocket::readable);
    connect(fWriteNotifier, &QSocketNotifier::activated, this, &ClientSocket::onWritable);
#ifdef _WIN32
    // The close notice may never come at all: while reading is on, the
    // socket is looked at now and then.
    fEndCheck = new QTimer(this);
    fEndCheck->setInterval(250);
    connect(fEndCheck, &QTimer::timeout, this, &ClientSocket::noticeWaitingEnd);
#endif
}

ClientSocket::~ClientSocket()
{
    close();
}

qint64 ClientSocket::read(char* data, qint64 size)
{
    if (fFailed)
        return -1;
    if (fInputEnded || size <= 0)
        return 0;
    for (;;) {
        const long long count = receive(fDescriptor, data, std::size_t(size));
        if (count > 0) {
            noticeWaitingEnd();
            return qint64(count);
        }
        if (count == 0) {
            // Its sending side is shut; ours stays open for the answers.
            fInputEnded = true;
            fReadNotifier->setEnabled(false);
            if (fEndCheck)
                fEndCheck->stop();
            return 0;
        }
        if (interrupted())
            continue;
        if (wouldBlock())
            return 0;
        fail();
        return -1;
    }
}

void ClientSocket::setReading(bool on)
{
    fReadNotifier->setEnabled(on && !fInputEnded && !fFailed);
    if (fEndCheck && fReadNotifier->isEnabled() != fEndCheck->isActive()) {
        if (fReadNotifier->isEnabled())
            fEndCheck->start();
        else
            fEndCheck->stop();
    }
    noticeWaitingEnd();
}

void ClientSocket::noticeWaitingEnd()
{
#ifdef _WIN32
    if (fReadNotifier->isEnabled() && endWaiting(fDescriptor)) {
        QTimer::singleShot(0, this, [this] {
            if (fReadNotifier->isEnabled())
                emit readable();
        });
    }
#endif
}

void ClientSocket::write(std::string_view bytes)
{
    if (fFailed || bytes.empty())
        return;
    if (fSent > 0 && fSent >= fOutput.size() / 2) {
        fOutput.erase(0, fSent);
        fSent = 0;
    }
    fOutput.append(bytes);
    // Sent now, not when the event loop next looks at the socket: a client
    // waiting for its answer would wait for that turn too.
    sendSome();
}

void ClientSocket::sendSome()
{
    while (!fFailed && fSent < fOutput.size()) {
        const std::size_t piece = std::min(kSendPiece, fOutput.size() - fSent);
        const long long count = transmit(fDescriptor, fOutput.data() + fSent, piece);
        if (count > 0) {
            fSent += std::size_t(count);
            continue;
        }
        if (count < 0 && interrupted())
            continue;
        if (count < 0 && wouldBlock())
            break;
        fail();
        return;
    }
    if (fSent == fOutput.size()) {
        fOutput.clear();
        fOutput.shrink_to_fit();
        fSent = 0;
    }
    fWriteNotifier->setEnabled(unsent() > 0 && !fFailed);
}

void ClientSocket::onWritable()
{
    sendSome();
    // The owner may now give more.
    if (!fFailed)
        emit drained();
}

void ClientSocket::fail()
{
    if (fFailed)
        return;
    fFailed = true;
    fReadNotifier->setEnabled(false);
    fWriteNotifier->setEnabled(false);
    if (fEndCheck)
        fEndCheck->stop();
    fOutput.clear();
    fSent = 0;
    emit broken();
}

void ClientSocket::close()
{
    if (fDescriptor < 0)
        return;
    fReadNotifier->setEnabled(false);
    fWriteNotifier->setEnabled(false);
    if (fEndCheck)
        fEndCheck->stop();
    closeDescriptor(fDescriptor);
    fDescriptor = -1;
    fFailed = true;
    fOutput.clear();
    fSent = 0;
}

}  // namespace vornalis::remote
