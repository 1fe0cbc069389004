/*
 * Makes a VXI-11 TCP port findable through the portmapper protocol, either by registering it with
 * the portmapper already on this machine or by answering lookups itself over TCP and UDP. start()
 * tries the registration first and opens its own sockets only when that does not work. Each
 * accepted TCP client gets a MapperConnection that cuts its stream into records, while a datagram
 * is one call as it stands. Both ways end in answer(), which changes nothing and builds its
 * replies from the two port numbers, so start() stores these before anything can be asked.
 */
#include "vxi11/PortMapper.h"

#include "vxi11/RpcCall.h"
#include "vxi11/RpcRecords.h"
#include "vxi11/Vxi11Server.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <rpc/pmap_clnt.h>
#include <rpc/pmap_prot.h>

#include <netinet/in.h>

namespace vornalis::vxi11 {

namespace {

// A call to the portmapper is short; a longer record is refused unread.
constexpr std::size_t kMaxCall = 1024;

// One TCP client of the portmapper: records in, replies out, closed when
// it goes or sends what is no call.
class MapperConnection final : public QObject {
public:
    MapperConnection(QTcpSocket* socket, const PortMapper& mapper, QObject* parent)
        : QObject(parent), fSocket(socket), fMapper(mapper), fRecords(kMaxCall)
    {
        // The socket arrives as a child of the listening server. Taking it over means that
        // deleting this object on disconnect deletes the socket too.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &MapperConnection::read);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    void read()
    {
        // A client that does not take its replies is not read further.
        while (fSocket->bytesToWrite() < 64 * 1024) {
            // A chunk may hold several calls or part of one. The inner loop answers every complete
            // record in it, and fRecords keeps an unfinished one for the next chunk.
            const QByteArray chunk = fSocket->read(4096);
            if (chunk.isEmpty())
                return;
            std::string_view bytes(chunk.constData(), std::size_t(chunk.size()));
            while (std::optional<RpcRecords::Record> record = fRecords.take(bytes)) {
                std::string reply;
                if (record->tooLong) {
                    // A record over the bound comes out only once its last byte has passed. Its
                    // kept head still holds the transaction id, so the caller gets an answer it
                    // can match.
                    if (const std::optional<std::uint32_t> xid = readXid(record->bytes))
                        reply = errorReply(*xid, GARBAGE_ARGS);
                } else {
                    reply = fMapper.answer(record->bytes, true);
                }
                if (!reply.empty()) {
                    const std::string framed = RpcRecords::frame(reply);
                    fSocket->write(framed.data(), qint64(framed.size()));
                }
            }
        }
    }

    QTcpSocket* fSocket;
    const PortMapper& fMapper;
    RpcRecords fRecords;
};

}  // namespace

PortMapper::PortMapper(QObject* parent) : QObject(parent) {}

PortMapper::~PortMapper()
{
    // Only a registration that this object made itself is withdrawn.
    if (fRegistered)
        pmap_unset(kCoreProgram, kCoreVersion);
}

bool PortMapper::start(const QHostAddress& address, quint16 vxiPort, QString& error, quint16 port)
{
    fVxiPort = vxiPort;
    fPort = port;
    // Clients look on the standard port, so any other port skips the system's portmapper and is
    // served here. After a registration fServer stays null, which is what servesItself() reports.
    if (port == kPort && registerWithSystem(vxiPort))
        return true;
    auto* server = new QTcpServer(this);
    auto* udp = new QUdpSocket(this);
    // Both sockets are needed. When listen() fails, bind() is not tried, so a server that is
    // listening in the error branch means that UDP was the one that failed.
    if (!server->listen(address, port) || !udp->bind(address, port)) {
        error = QStringLiteral("VXI-11 needs a portmapper: none runs here (start rpcbind), and port %1 of %2 "
                               "cannot be served (%3).")
                    .arg(port)
                    .arg(address.toString())
                    .arg(server->isListening() ? udp->errorString() : server->errorString());
        // Deleted here and not left to the parent, so that a half-opened port is free again at
        // once and start() can be called anew.
        delete server;
        delete udp;
        return false;
    }
    fServer = server;
    fUdp = udp;
    connect(fServer, &QTcpServer::newConnection, this, &PortMapper::acceptConnection);
    connect(fUdp, &QUdpSocket::readyRead, this, &PortMapper::readDatagrams);
    return true;
}

bool PortMapper::registerWithSystem(quint16 vxiPort)
{
    // Only when something answers on the local port 111: the library's own
    // attempts wait seconds for a portmapper that is not there.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, kPort);
    if (!probe.waitForConnected(500))
        return false;
    probe.abort();
    // pmap_set refuses a program and version already mapped to another port, so a mapping left
    // from an earlier run has to go first.
    pmap_unset(kCoreProgram, kCoreVersion);
    fRegistered = pmap_set(kCoreProgram, kCoreVersion, IPPROTO_TCP, vxiPort) != 0;
    return fRegistered;
}

void PortMapper::acceptConnection()
{
    // One signal can stand for several clients, so the queue is emptied each time.
    while (QTcpSocket* socket = fServer->nextPendingConnection()) {
        if (fConnections >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++fConnections;
        auto* connection = new MapperConnection(socket, *this, this);
        // Counted down on destruction, whatever ended the connection, so each accepted client
        // gives its place back exactly once.
        connect(connection, &QObject::destroyed, this, [this] { --fConnections; });
    }
}

void PortMapper::readDatagrams()
{
    // readyRead does not come again while a datagram is left pending, so all of them are read
    // here.
    while (fUdp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = fUdp->receiveDatagram(int(kMaxCall));
        const QByteArray data = datagram.data();
        const std::string reply = answer(std::string_view(data.constData(), std::size_t(data.size())), false);
        if (!reply.empty())
            fUdp->writeDatagram(QByteArray(reply.data(), qsizetype(reply.size())), datagram.senderAddress(),
                                datagram.senderPort());
    }
}

std::string PortMapper::answer(std::string_view record, bool overTcp) const
{
    const std::optional<CallHeader> call = readCall(record);
    if (!call)
        return {};
    if (call->rpcVersion != RPC_MSG_VERSION)
        return rpcMismatchReply(call->xid);
    if (call->program != kProgram)
        return errorReply(call->xid, PROG_UNAVAIL);
    if (call->version != 2)
        return errorReply(call->xid, PROG_MISMATCH, 2, 2);
    switch (call->procedure) {
    case PMAPPROC_NULL: return emptyReply(call->xid);
    case PMAPPROC_SET:
    case PMAPPROC_UNSET: {
        pmap ignored{};
        // The mapping is decoded although it is not used, so that malformed arguments are told
        // apart from a refusal. It is four plain integers, so nothing needs freeing.
        const bool ok = readArguments(record, call->argumentsAt, xdrproc_t(xdr_pmap), &ignored);
        if (!ok)
            return errorReply(call->xid, GARBAGE_ARGS);
        bool_t refused = FALSE;  // this portmapper serves the program alone
        return successReply(call->xid, xdrproc_t(xdr_bool), &refused);
    }
    case PMAPPROC_GETPORT: {
        pmap wanted{};
        if (!readArguments(record, call->argumentsAt, xdrproc_t(xdr_pmap), &wanted))
            return errorReply(call->xid, GARBAGE_ARGS);
        // Port 0 is the protocol's way to say "not registered". Asking for kCoreProgram over TCP
        // gives fVxiPort, while asking for it over UDP leaves 0.
        u_int port = 0;
        if (wanted.pm_prog == kCoreProgram && wanted.pm_vers == kCoreVersion && wanted.pm_prot == IPPROTO_TCP)
            port = fVxiPort;
        else if (wanted.pm_prog == kProgram && wanted.pm_vers == 2
                 && (wanted.pm_prot == IPPROTO_TCP || wanted.pm_prot == IPPROTO_UDP))
            port = fPort;
        return successReply(call->xid, xdrproc_t(xdr_u_int), &port);
    }
    case PMAPPROC_DUMP: {
        if (!overTcp)
            return errorReply(call->xid, PROC_UNAVAIL);
        // The list is linked from its tail: tcp points to udp, which points to vxi. The entries
        // live on the stack, which is enough because successReply() encodes them before this block
        // ends.
        pmaplist vxi{{kCoreProgram, kCoreVersion, IPPROTO_TCP, fVxiPort}, nullptr};
        pmaplist udp{{kProgram, 2, IPPROTO_UDP, fPort}, &vxi};
        pmaplist tcp{{kProgram, 2, IPPROTO_TCP, fPort}, &udp};
        pmaplist* head = &tcp;
        return successReply(call->xid, xdrproc_t(xdr_pmaplist), &head);
    }
    default: return errorReply(call->xid, PROC_UNAVAIL);  // CALLIT among them: no forwarding
    }
}

}  // namespace vornalis::vxi11
