/*
 * Builds the set of names a Host header may carry and checks headers against it. The constructor
 * fills fNames once, with numeric addresses going through addAddress, and allows() splits a header
 * into name and port before it looks the name up. The lookup is an exact text match, so both sides
 * need lower case and, for addresses, the text QHostAddress writes, with IPv6 in brackets.
 * isHostName checks the syntax of a name alone and doesn't read the set.
 */
#include "web/HostRules.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace vornalis::web {

HostRules::HostRules(const QHostAddress& listenAddress, quint16 port, const QStringList& extraNames) : fPort(port)
{
    // A wildcard address is never what a client types, so the names and addresses of the machine
    // stand in for it.
    const bool everywhere = listenAddress == QHostAddress::Any || listenAddress == QHostAddress::AnyIPv4 ||
                            listenAddress == QHostAddress::AnyIPv6;
    if (everywhere) {
        const QString name = QHostInfo::localHostName().toLower();
        if (!name.isEmpty())
            fNames.insert(name);
        const QString domain = QHostInfo::localDomainName().toLower();
        if (!name.isEmpty() && !domain.isEmpty())
            fNames.insert(name + QLatin1Char('.') + domain);
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            addAddress(address);
        fNames.insert(QStringLiteral("localhost"));
    } else {
        addAddress(listenAddress);
        if (listenAddress.isLoopback())
            fNames.insert(QStringLiteral("localhost"));
    }
    for (const QString& name : extraNames)
        fNames.insert(name.toLower());
}

void HostRules::addAddress(const QHostAddress& address)
{
    QHostAddress plain = address;
    // An interface address may carry a zone, as fe80::1%eth0 does; it goes in as [fe80::1].
    plain.setScopeId({});
    if (plain.protocol() == QAbstractSocket::IPv6Protocol) {
        bool isV4 = false;
        const quint32 v4 = plain.toIPv4Address(&isV4);
        if (isV4)
            fNames.insert(QHostAddress(v4).toString());
        fNames.insert(QLatin1Char('[') + plain.toString() + QLatin1Char(']'));
    } else {
        fNames.insert(plain.toString());
    }
}

bool HostRules::allows(const QByteArray& host) const
{
    const QString text = QString::fromLatin1(host).toLower();
    QString name;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        name = text.left(close + 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            port = rest.mid(1);
        }
        // The address in its one written form, as the rules keep it.
        const QHostAddress address(name.mid(1, name.size() - 2));
        if (address.isNull())
            return false;
        // [0:0:0:0:0:0:0:1] becomes [::1] here and so finds the stored entry.
        name = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    } else {
        // A second colon means an IPv6 address without brackets, where the port can't be told from
        // the address.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon >= 0 && text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return false;
        name = colon < 0 ? text : text.left(colon);
        if (colon >= 0)
            port = text.mid(colon + 1);
        // The fully qualified form "bench-7." names the same host as "bench-7".
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
    }
    if (name.isEmpty())
        return false;
    // "bench-7:" with nothing after the colon lands here too and counts as written without a port.
    if (port.isEmpty()) {
        if (fPort != 80)
            return false;
    } else {
        // Five digits at most keep toUInt far from overflow: 99999 is the largest value compared
        // with fPort.
        bool ok = port.size() <= 5;
        for (const QChar c : port)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!ok || port.toUInt() != fPort)
            return false;
    }
    return fNames.contains(name);
}

bool isHostName(const QString& name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    if (!QHostAddress(name).isNull())
        return !name.contains(QLatin1Char(':'));  // IPv6 literals go in brackets
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        return !QHostAddress(name.mid(1, name.size() - 2)).isNull();
    const QStringList parts = name.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 63 || part.startsWith(QLatin1Char('-')) ||
            part.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : part) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            if (!ok)
                return false;
        }
    }
    return true;
}

}  // namespace vornalis::web
