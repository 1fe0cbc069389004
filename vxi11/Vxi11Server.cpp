/*
 * Admits VXI-11 clients and keeps the counts that bound them: accept makes a connection for each
 * descriptor, and connections get their links from openLink. Until serve has been called, accept
 * closes every client and openLink returns null. The link count rises here but falls only through
 * linkClosed, so whoever closes a link must report it.
 */
#include "vxi11/Vxi11Server.h"

#include "remote/ClientSocket.h"
#include "remote/DescriptorListener.h"
#include "remote/ScpiServer.h"
#include "vxi11/Vxi11Connection.h"
#include "vxi11/Vxi11Link.h"

#include <QTcpServer>

#include <algorithm>

namespace vornalis::vxi11 {

Vxi11Server::Vxi11Server(QObject* parent)
    : QObject(parent),
      fServer(new remote::DescriptorListener([this](qintptr descriptor) { accept(descriptor); }, this))
{
}

void Vxi11Server::accept(qintptr descriptor)
{
    if (!fSessions || int(fConnections.size()) >= kMaxConnections) {
        // Closed at once, so a client is never left waiting for a turn.
        remote::ClientSocket(descriptor).close();
        return;
    }
    auto* connection = new Vxi11Connection(descriptor, *this, this);
    connect(connection, &Vxi11Connection::closed, this, &Vxi11Server::forget);
    fConnections.push_back(connection);
}


Vxi11Server::~Vxi11Server()
{
    // The links' sessions belong to the SCPI server: they go first.
    const std::vector<Vxi11Connection*> connections = fConnections;
    // Walks a copy, because a closed signal during the delete would have forget erase from
    // fConnections in mid-loop.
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
    // The port really bound, which matters when listen was given 0.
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
    // A failed open still uses up its id, but only a link that was made is counted.
    Vxi11Link* link = Vxi11Link::open(*fSessions, ++fLastLinkId, peer, lockName, owner);
    if (link)
        ++fLinkCount;
    return link;
}

void Vxi11Server::forget(Vxi11Connection* connection)
{
    // Drops the pointer only; the connection is not deleted here.
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), connection), fConnections.end());
}

}  // namespace vornalis::vxi11
