// One client of the VXI-11 core channel: its calls, one at a time in the
// order they come, and its links. A read with no answer yet and a write the
// session cannot take yet wait for the link (up to the call's I/O timeout)
// before the next call is read; replies the client does not take stop the
// reading too, so a connection holds a bounded amount whatever it is sent.
#pragma once

#include "vxi11/RpcCall.h"
#include "vxi11/RpcRecords.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QTimer;

namespace vornalis::remote {
class ClientSocket;
}

namespace vornalis::vxi11 {

class Vxi11Link;
class Vxi11Server;

class Vxi11Connection : public QObject {
    Q_OBJECT
public:
    // Replies not yet taken by the client beyond which no call is read.
    static constexpr std::size_t kMaxUnsent = 2 << 20;
    // The longest wait a call may ask for.
    static constexpr std::uint32_t kMaxWaitMs = 10 * 60 * 1000;

    Vxi11Connection(qintptr descriptor, Vxi11Server& server, QObject* parent);
    ~Vxi11Connection() override;

signals:
    void closed(Vxi11Connection* connection);

private:
    struct Waiting {
        enum class Kind { Read, Write } kind = Kind::Read;
        std::uint32_t xid = 0;
        std::int32_t link = 0;
        std::uint32_t requestSize = 0;  // a read's
        std::uint32_t flags = 0;        // a read's
        char termChar = 0;              // a read's
        std::uint32_t size = 0;         // a write's, in bytes
    };

    void readCalls();
    void updateReading();
    void runCall(const RpcRecords::Record& record);
    void send(const std::string& reply);
    // Each procedure: the reply, or nothing when the call waits.
    std::string createLink(std::uint32_t xid, std::string_view record, std::size_t at);
    std::optional<std::string> deviceWrite(std::uint32_t xid, std::string_view record, std::size_t at);
    std::optional<std::string> deviceRead(std::uint32_t xid, std::string_view record, std::size_t at);
    std::string genericCall(std::uint32_t xid, std::uint32_t procedure, std::string_view record, std::size_t at);
    std::string deviceLock(std::uint32_t xid, std::string_view record, std::size_t at);
    std::string linkCall(std::uint32_t xid, std::uint32_t procedure, std::string_view record, std::size_t at);
    std::string notSupported(std::uint32_t xid, std::uint32_t procedure, std::string_view record, std::size_t at);
    // A read's reply when its answer has come (or the link ended); nothing
    // while it has not.
    std::optional<std::string> readReply(const Waiting& read);
    void waitFor(const Waiting& waiting, std::uint32_t timeoutMs);
    void tryWaiting();
    void waitTimedOut();
    Vxi11Link* link(std::int32_t id) const;
    void closeLink(std::int32_t id);
    void finish();

    remote::ClientSocket* fSocket;
    Vxi11Server& fServer;
    RpcRecords fRecords;
    std::string fUnread;  // read from the socket, not framed yet
    std::map<std::int32_t, Vxi11Link*> fLinks;
    std::optional<Waiting> fWaiting;
    QTimer* fWaitTimer;
    std::string fPeer;      // "127.0.0.1:40532"
    std::string fLockName;  // "VXI11 127.0.0.1"
    bool fFinished = false;
};

}  // namespace vornalis::vxi11
