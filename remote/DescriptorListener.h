// A TCP listener that hands each accepted connection over as a socket
// descriptor: the protocol's connection drives the socket itself (see
// ClientSocket), which Qt's own socket cannot do for a half-closed client.
#pragma once

#include <QTcpServer>

#include <functional>
#include <utility>

namespace vornalis::remote {

class DescriptorListener final : public QTcpServer {
public:
    DescriptorListener(std::function<void(qintptr)> accept, QObject* parent)
        : QTcpServer(parent), fAccept(std::move(accept))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { fAccept(descriptor); }

private:
    std::function<void(qintptr)> fAccept;
};

}  // namespace vornalis::remote
