/*
 * Keeps the VXI-11 server and its port mapper as children of one plain QObject, so resetting
 * fParts destroys both. listenIfAsked() builds them, serve() joins the server to the sessions and
 * the bank, and stop() may be called repeatedly. A build without VXI-11 refuses the option with an
 * error.
 */
#include "app/Vxi11Face.h"

#include "app/CommandLine.h"

#if VORNALIS_WITH_VXI11
#include "vxi11/PortMapper.h"
#include "vxi11/Vxi11Server.h"
#endif

#include <QHostAddress>

Vxi11Face::Vxi11Face() = default;

Vxi11Face::~Vxi11Face()
{
    stop();
}

bool Vxi11Face::listenIfAsked(const CommandLineOptions& options, QString& error)
{
    if (!options.vxi11)
        return true;
#if VORNALIS_WITH_VXI11
    const QHostAddress address(options.vxi11Address);
    fParts = std::make_unique<QObject>();
    fServer = new vornalis::vxi11::Vxi11Server(fParts.get());
    auto* mapper = new vornalis::vxi11::PortMapper(fParts.get());
    // The mapper is given the port the server really has, so listening comes first. If either
    // fails, both are taken down.
    if (!fServer->listen(address, options.vxi11Port, error) || !mapper->start(address, fServer->port(), error)) {
        stop();
        return false;
    }
    return true;
#else
    error = QStringLiteral("This build of Vornalis has no VXI-11.");
    return false;
#endif
}

void Vxi11Face::serve(vornalis::remote::ScpiServer& sessions, vornalis::remote::SwitchBankAccess& bank)
{
#if VORNALIS_WITH_VXI11
    if (fServer)
        fServer->serve(sessions, bank);
#else
    static_cast<void>(sessions);
    static_cast<void>(bank);
#endif
}

void Vxi11Face::stop()
{
    // The links end their sessions' locks: before the bank access goes.
    fServer = nullptr;
    fParts.reset();
}

quint16 Vxi11Face::port() const
{
#if VORNALIS_WITH_VXI11
    return fServer ? fServer->port() : 0;
#else
    return 0;
#endif
}
