/*
 * Accepts TCP clients and makes a connection object for each, whether its socket comes from the
 * listener or is handed over through adopt(). Both ways meet in connectionFor(), which wires the
 * connection's signals back to the server. serve() must have been called first: until then sockets
 * are closed at once.
 */
#include "remote/ScpiServer.h"

#include "remote/ClientSocket.h"
#include "remote/DescriptorListener.h"
#include "remote/ScpiConnection.h"

#include <QTcpServer>

#include <algorithm>
#include <functional>
#include <utility>

namespace vornalis::remote {

ScpiServer::ScpiServer(QObject* parent)
    : QObject(parent), fServer(new DescriptorListener([this](qintptr descriptor) { accept(descriptor); }, this))
{
}

bool ScpiServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (fServer->listen(address, port))
        return true;
    error = QStringLiteral("Cannot listen on %1:%2: %3.").arg(address.toString()).arg(port).arg(fServer->errorString());
    return false;
}

quint16 ScpiServer::port() const
{
    // The port actually bound, which matters when listen() was given port 0 and the system chose
    // one.
    return fServer->serverPort();
}

void ScpiServer::serve(SwitchBankAccess& bank)
{
    fBank = &bank;
}

void ScpiServer::accept(qintptr descriptor)
{
    // fConnections includes the adopted ones, so they are subtracted: with 10 connections, 3 of
    // them adopted, 7 count and one more client fits.
    if (!fBank || int(fConnections.size() - fAdopted.size()) >= kMaxClients) {
        // Closed at once, so a client is never left waiting for a turn.
        ClientSocket(descriptor).close();
        return;
    }
    connectionFor(descriptor);
}

ScpiConnection* ScpiServer::adopt(qintptr descriptor, const std::string& peer, const std::string& lockName)
{
    if (!fBank) {
        // The descriptor is used up even when null is returned, so the caller must not close it
        // again.
        ClientSocket(descriptor).close();
        return nullptr;
    }
    ScpiConnection* connection = connectionFor(descriptor);
    connection->nameClient(peer, lockName);
    fAdopted.push_back(connection);
    return connection;
}

ScpiConnection* ScpiServer::connectionFor(qintptr descriptor)
{
    // Dereferences fBank, so both callers check it first. The settings are read here, and later
    // changes to them do not reach this connection.
    auto* connection = new ScpiConnection(descriptor, *fBank, fKeepAlive, fProofTimeoutMs, this);
    connection->setAnswerGate(fGate);
    connect(connection, &ScpiConnection::closed, this, &ScpiServer::forget);
    // A client's reads for its wait are the instrument's: every client sees them.
    connect(connection, &ScpiConnection::cardRead, this, &ScpiServer::readbackDone);
    fConnections.push_back(connection);
    return connection;
}

void ScpiServer::readbackDone()
{
    // A copy: a connection may close while it sends.
    const std::vector<ScpiConnection*> connections = fConnections;
    // A connection that closes during the loop leaves fConnections but deletes itself only later,
    // so the pointers in the copy stay valid.
    for (ScpiConnection* connection : connections)
        connection->readbackDone();
}

void ScpiServer::forget(ScpiConnection* connection)
{
    // Does nothing for a connection that was not adopted. Both lists must drop it together, or the
    // client count in accept() would be wrong.
    fAdopted.erase(std::remove(fAdopted.begin(), fAdopted.end(), connection), fAdopted.end());
    fConnections.erase(std::remove(fConnections.begin(), fConnections.end(), connection), fConnections.end());
}

}  // namespace vornalis::remote
