#include "vxi11/Vxi11Server.h"

#include "remote/ScpiServer.h"
#include "vxi11/Vxi11Connection.h"
#include "vxi11/Vxi11Link.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>

namespace vornalis::vxi11 {

namespace {

// Hands over the socket descriptor of each connection accepted.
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

}  // namespace

Vxi11Server::Vxi11Server(QObject* parent)
    : QObject(parent), fServer(new DescriptorListener(
                           [this](qintptr descriptor) {
                               if (!fSessions || int(fConnections.size()) >= kMaxConnections) {
                                   QTcpSocket refused;
                                   refused.setSocketDescriptor(descriptor);
                                   refused.abort();
                                   return;
                               }
                               auto* connection = new Vxi11Connection(descriptor, *this, this);
                               connect(connection, &Vxi11Connection::closed, this, &Vxi11Server::forget);
                               fConnections.push_back(connection);
                           },
                           this))
{
}

Vxi11Server::~Vxi11Server()
{
    // The links' sessions belong to the SCPI server: they go first.
    const std::vector<Vxi11Connection*> connections = fConnections;
    for (Vxi11Connection* connection : connections)
        delete connection;
}

bool Vxi11Server::listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (fServer->listen(address, port))
        return true;
    error = QStringLiteral("Cannot listen for VXI-11 on %1:%2: %3.")
                .arg(address.toString())
                .arg(port)
                .arg(fServer->errorString());
    return false;
}

quint16 Vxi11Server::port() const
{
    return fServer->serverPort();
}

QHostAddress Vxi11Server::address() const
{
    return fServer->serverAddress();
}

void Vxi11Server::serve(remote::ScpiServer& sessions, remote::SwitchBankAccess& bank)
{
    fSessions = &sessions;
    fBank = &bank;
}

Vxi11Link* Vxi11Server::openLink(const std::string& peer, const std::string& lockName, QObject* owner)
{
    if (!fSessions || fLinkCount >= kMaxLinks)
        return nullptr;
    Vxi11Link* link = Vxi11Link::open(*fSessions, ++fLastLinkId, peer, lockName, owner);
    if (link)
        ++fLinkCount;
    return link;
}

void Vxi11Server::forget(Vxi11Connection* connection)
{
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), connection), fConnections.end());
}

}  // namespace vornalis::vxi11
