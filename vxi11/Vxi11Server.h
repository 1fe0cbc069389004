// VISA's TCPIP::host::INSTR resources: the core channel of the LAN
// instrument protocol over RPC. Each link is a remote control session of
// its own (Vxi11Link); device_lock maps onto the station's lock. Connections
// and links are bounded, each connection takes one call at a time, and a
// record longer than kMaxRecord is refused without being kept.
#pragma once

#include "remote/SwitchBankAccess.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <map>

class QHostAddress;
class QTcpServer;

namespace vornalis::remote {
class ScpiServer;
}

namespace vornalis::vxi11 {

class Vxi11Connection;
class Vxi11Link;

// The protocol's numbers: its program, version, and the error codes used.
inline constexpr std::uint32_t kCoreProgram = 0x0607AF;  // 395183
inline constexpr std::uint32_t kCoreVersion = 1;

class Vxi11Server : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kMaxLinks = 16;
    static constexpr int kMaxLinksPerConnection = 4;
    // A write's data, as create_link tells the client.
    static constexpr std::uint32_t kMaxRecvSize = 64 * 1024;
    // The longest record read whole: a write of the most data the
    // interface allows and its header.
    static constexpr std::size_t kMaxRecord = (1u << 20) + 4096;

    explicit Vxi11Server(QObject* parent = nullptr);
    ~Vxi11Server() override;

    // False with a one-line reason when the address cannot be listened on;
    // port 0 takes any free port.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 port() const;
    QHostAddress address() const;

    // Links run their commands as sessions of `sessions`, over `bank`; both
    // outlive the server.
    void serve(remote::ScpiServer& sessions, remote::SwitchBankAccess& bank);

    int connectionCount() const { return int(fConnections.size()); }
    int linkCount() const { return fLinkCount; }

    // For the connections: a link for `peer` (its address) whose session
    // holds the lock by `lockName`; null when none may be made now.
    Vxi11Link* openLink(const std::string& peer, const std::string& lockName, QObject* owner);
    void linkClosed() { --fLinkCount; }
    remote::SwitchBankAccess* bank() const { return fBank; }

private:
    void accept(qintptr descriptor);
    void forget(Vxi11Connection* connection);

    QTcpServer* fServer;
    remote::ScpiServer* fSessions = nullptr;
    remote::SwitchBankAccess* fBank = nullptr;
    std::vector<Vxi11Connection*> fConnections;
    int fLinkCount = 0;
    std::int32_t fLastLinkId = 0;
};

}  // namespace vornalis::vxi11
