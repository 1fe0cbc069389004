// Which Host headers the station answers: the address it listens on,
// localhost when that is loopback, the machine's own name and addresses when
// it listens on all addresses, and names given with --web-host. A page
// served elsewhere that rebinds its own name to this machine's address
// still sends its own name, and is refused.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vornalis::web {

class HostRules {
public:
    HostRules() = default;
    HostRules(const QHostAddress& listenAddress, quint16 port, const QStringList& extraNames);

    // A Host header's value, "name", "name:port", "1.2.3.4:port" or
    // "[::1]:port": the port, when written, must be the one listened on,
    // and without one it must be 80.
    bool allows(const QByteArray& host) const;
    const QSet<QString>& names() const { return fNames; }

private:
    void addAddress(const QHostAddress& address);

    quint16 fPort = 0;
    QSet<QString> fNames;
};

// A name --web-host takes: a host name (letters, digits, hyphens, dots) or
// a numeric address, without a port.
bool isHostName(const QString& name);

}  // namespace vornalis::web
