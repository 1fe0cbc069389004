/*
 * Builds the station's identity document and the VISA resource names in it. stationJson takes the
 * host out of the request's Host header and hands it to scpiResource and vxi11Resource, and both
 * let resourceHost choose between that name and the socket's own address. A service that does not
 * run is written as null.
 */
#include "web/StationIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vornalis::web {

namespace {

// The host of a Host header: "[::1]:8080" is "[::1]", "bench:80" is "bench".
QString hostPart(const QByteArray& header)
{
    const QString host = QString::fromLatin1(header);
    // The bracketed form comes first because an IPv6 address has colons of its own, which the
    // search for a port would cut at.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype end = host.indexOf(QLatin1Char(']'));
        return end < 0 ? host : host.left(end + 1);
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? host : host.left(colon);
}

// A wildcard address says where the socket listens and is none a client could connect to.
bool isAnyAddress(const QHostAddress& address)
{
    return address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

}  // namespace

static QString resourceHost(const QHostAddress& address, const QString& requestHost)
{
    if (isAnyAddress(address))
        return requestHost;
    // Brackets keep the address's colons apart from the :: that divides the resource's fields, as
    // in TCPIP::[fe80::1]::5025::SOCKET.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address.toString() + QLatin1Char(']');
    return address.toString();
}

QString scpiResource(const ScpiEndpoint& scpi, const QString& requestHost)
{
    return QStringLiteral("TCPIP::%1::%2::SOCKET").arg(resourceHost(scpi.address, requestHost)).arg(scpi.port);
}

QString vxi11Resource(const QHostAddress& address, const QString& requestHost)
{
    return QStringLiteral("TCPIP::%1::inst0::INSTR").arg(resourceHost(address, requestHost));
}

QByteArray stationJson(const StationIdentity& identity, const QByteArray& requestHost)
{
    const QString host = hostPart(requestHost);
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("host"), identity.hostName},
                   {QStringLiteral("version"), identity.version},
                   {QStringLiteral("identification"), identity.identification},
                   {QStringLiteral("card"), identity.card},
                   {QStringLiteral("scpi"),
                    identity.scpi ? QJsonValue(scpiResource(*identity.scpi, host)) : QJsonValue()},
                   {QStringLiteral("vxi11"),
                    identity.vxi11 ? QJsonValue(vxi11Resource(*identity.vxi11, host)) : QJsonValue()},
                   {QStringLiteral("page"), QStringLiteral("http://%1/").arg(QString::fromLatin1(requestHost))}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace vornalis::web
