// VXI-11 for a station that asks for it (--vxi11): the core channel's server
// and the portmapper that tells clients its port. A build without the RPC
// library has none, and the command line refuses the option there.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct CommandLineOptions;

namespace vornalis::remote {
class ScpiServer;
class SwitchBankAccess;
}
namespace vornalis::vxi11 {
class Vxi11Server;
}

class Vxi11Face {
public:
    Vxi11Face();
    ~Vxi11Face();
    Vxi11Face(const Vxi11Face&) = delete;
    Vxi11Face& operator=(const Vxi11Face&) = delete;

    // Listening comes before the station exists, so a start that cannot
    // serve ends before a window opens: false with a one-line reason.
    bool listenIfAsked(const CommandLineOptions& options, QString& error);
    // Links run as sessions of `sessions`, over `bank`; stop() before either
    // goes.
    void serve(vornalis::remote::ScpiServer& sessions, vornalis::remote::SwitchBankAccess& bank);
    void stop();
    // 0 when VXI-11 is not served.
    quint16 port() const;

private:
    // The server and the portmapper are its children: they go with it.
    std::unique_ptr<QObject> fParts;
    vornalis::vxi11::Vxi11Server* fServer = nullptr;
};
