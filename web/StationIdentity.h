// Who the station is, for the page's header and GET /api/station: the
// machine, the program, the card as *IDN? names it, and where it is
// reached (the SCPI raw socket while remote control listens, the page).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace vornalis::web {

struct ScpiEndpoint {
    QHostAddress address;
    quint16 port = 0;
};

struct StationIdentity {
    QString hostName;
    QString version;
    QString identification;  // the *IDN? answer
    QString card;            // "SIM" or "CARD", as *IDN? names it
    std::optional<ScpiEndpoint> scpi;  // none while remote control does not run
    std::optional<QHostAddress> vxi11;  // VXI-11's address while it runs
};

// The VISA resource of the SCPI raw socket, "TCPIP::<host>::5025::SOCKET".
// A socket on all addresses is reached by the name the browser used for
// the page (requestHost, without its port); else by its own address.
QString scpiResource(const ScpiEndpoint& scpi, const QString& requestHost);

// VXI-11's resource, "TCPIP::<host>::inst0::INSTR", its host named as the
// socket's is.
QString vxi11Resource(const QHostAddress& address, const QString& requestHost);

// The document of GET /api/station; requestHost is the request's Host
// header, which the server has found to name this station.
QByteArray stationJson(const StationIdentity& identity, const QByteArray& requestHost);

}  // namespace vornalis::web
