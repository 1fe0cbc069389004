// A remote control client's TCP connection at the level of the system's
// socket, for what QTcpSocket cannot do: keep sending after the client has
// shut its sending side (a half-close, as `nc -N` and many scripts do), so
// that every command the server ran gets its answer. Non-blocking; input is
// taken only while the owner asks for it (the kernel's buffers then hold
// the client back), output waits here until the client takes it.
#pragma once

#include <QObject>

#include <cstddef>
#include <string>
#include <string_view>

class QSocketNotifier;
class QTimer;

namespace vornalis::remote {

class ClientSocket : public QObject {
    Q_OBJECT
public:
    // Takes the connected descriptor and closes it when destroyed.
    explicit ClientSocket(qintptr descriptor, QObject* parent = nullptr);
    ~ClientSocket() override;

    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    qintptr descriptor() const { return fDescriptor; }

    // Up to `size` bytes: their count, 0 when none are there now (see
    // inputEnded()), -1 when the connection failed.
    qint64 read(char* data, qint64 size);
    // The client has shut its sending side: nothing more will come.
    bool inputEnded() const { return fInputEnded; }
    // readable() is emitted only while reading is on.
    void setReading(bool on);

    // Queued and sent as fast as the client takes it.
    void write(std::string_view bytes);
    std::size_t unsent() const { return fOutput.size() - fSent; }

    // Reset, refused, or its keepalive probes went unanswered: nothing more
    // can be sent or read.
    bool failed() const { return fFailed; }
    // Closes at once; unsent bytes are dropped.
    void close();

signals:
    void readable();
    // Some output went out.
    void drained();
    // The connection failed (reset, keepalive) while sending or waiting.
    void broken();

private:
    // Where the system may give no notice of the client's end: a read
    // that the owner is told of (Windows).
    void noticeWaitingEnd();
    void sendSome();
    void onWritable();
    void fail();

    qintptr fDescriptor;
    QSocketNotifier* fReadNotifier;
    QSocketNotifier* fWriteNotifier;
    QTimer* fEndCheck = nullptr;  // Windows only
    std::string fOutput;
    std::size_t fSent = 0;
    bool fInputEnded = false;
    bool fFailed = false;
};

}  // namespace vornalis::remote
