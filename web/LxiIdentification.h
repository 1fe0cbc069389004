// The station's identification document for LAN instrument discovery tools
// (GET /lxi/identification): who made it, what it is, its version, its host
// and the VISA resource strings of what it serves.
#pragma once

#include <QByteArray>
#include <QString>

namespace vornalis::web {

struct LxiIdentity {
    QString model;
    // The host name: a station has no serial number of its own.
    QString serialNumber;
    QString version;
    QString hostName;
    // The SCPI raw-socket port while remote control runs, else 0.
    quint16 scpiPort = 0;
    // While VXI-11 runs: its inst0 resource is listed too.
    bool vxi11 = false;
};

// The document as UTF-8 XML, every text escaped.
QByteArray lxiIdentificationXml(const LxiIdentity& identity);

// "TCPIP::bench-7::5025::SOCKET", "TCPIP::bench-7::inst0::INSTR": what a
// VISA library opens to reach the station.
QString socketResource(const QString& host, quint16 port);
QString vxi11Resource(const QString& host);

}  // namespace vornalis::web
