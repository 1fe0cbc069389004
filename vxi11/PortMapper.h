// How VISA finds the VXI-11 port: by asking the portmapper on port 111.
// When the system runs one (rpcbind), the program is registered with it
// and unregistered at the end. Otherwise, where the program may bind port
// 111, it answers the portmapper's version 2 itself on the VXI-11 address:
// GETPORT over TCP and UDP, DUMP over TCP only (a small datagram never
// brings a large answer: the station is no amplifier), SET and UNSET
// refused, and "program version unavailable" for versions 3 and 4 so that
// clients fall back to version 2.
#pragma once

#include <QHostAddress>
#include <QObject>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QTcpServer;
class QUdpSocket;

namespace vornalis::vxi11 {

class PortMapper : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 111;
    static constexpr std::uint32_t kProgram = 100000;
    static constexpr int kMaxConnections = 8;

    explicit PortMapper(QObject* parent = nullptr);
    ~PortMapper() override;

    // Makes `vxiPort` known: with the system's portmapper, else by serving
    // port `port` of `address`. False with a one-line reason when neither
    // works.
    bool start(const QHostAddress& address, quint16 vxiPort, QString& error, quint16 port = kPort);
    // True when the program answers the portmapper itself.
    bool servesItself() const { return fServer != nullptr; }

    // The reply to one call (a record without its marking); empty when the
    // call gets none. Over UDP, DUMP is refused.
    std::string answer(std::string_view record, bool overTcp) const;

private:
    bool registerWithSystem(quint16 vxiPort);
    void acceptConnection();
    void readDatagrams();

    QTcpServer* fServer = nullptr;
    QUdpSocket* fUdp = nullptr;
    quint16 fPort = kPort;
    quint16 fVxiPort = 0;
    bool fRegistered = false;
    int fConnections = 0;
};

}  // namespace vornalis::vxi11
