/*
 * Writes the LXI identification XML from an LxiIdentity and forms the VISA resource strings it
 * lists. lxiIdentificationXml runs straight through one QXmlStreamWriter, so the order of the
 * calls is the order of the elements, and each start element needs its matching end.
 */
#include "web/LxiIdentification.h"

#include <QXmlStreamWriter>

namespace vornalis::web {

namespace {

constexpr char kNamespace[] = "http://www.lxistandard.org/InstrumentIdentification/1.0";

}  // namespace

QString socketResource(const QString& host, quint16 port)
{
    return QStringLiteral("TCPIP::%1::%2::SOCKET").arg(host).arg(port);
}

QString vxi11Resource(const QString& host)
{
    return QStringLiteral("TCPIP::%1::inst0::INSTR").arg(host);
}

QByteArray lxiIdentificationXml(const LxiIdentity& identity)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Written before the first start element, the namespace is declared on LXIDevice and holds for
    // the elements inside it.
    writer.writeDefaultNamespace(QString::fromLatin1(kNamespace));
    writer.writeStartElement(QStringLiteral("LXIDevice"));
    writer.writeTextElement(QStringLiteral("Manufacturer"), QStringLiteral("Vornalis"));
    writer.writeTextElement(QStringLiteral("Model"), identity.model);
    writer.writeTextElement(QStringLiteral("SerialNumber"), identity.serialNumber);
    writer.writeTextElement(QStringLiteral("FirmwareRevision"), identity.version);
    writer.writeTextElement(QStringLiteral("ManufacturerDescription"),
                            QStringLiteral("Five single-pole, four-throw RF switches on a digital I/O card"));
    writer.writeStartElement(QStringLiteral("Interface"));
    writer.writeAttribute(QStringLiteral("InterfaceType"), QStringLiteral("LXI"));
    // Port 0 means no raw socket is served, so no address is listed for it. With VXI-11 off as
    // well, Interface holds only the Hostname.
    if (identity.scpiPort != 0)
        writer.writeTextElement(QStringLiteral("InstrumentAddressString"),
                                socketResource(identity.hostName, identity.scpiPort));
    if (identity.vxi11)
        writer.writeTextElement(QStringLiteral("InstrumentAddressString"), vxi11Resource(identity.hostName));
    writer.writeTextElement(QStringLiteral("Hostname"), identity.hostName);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

}  // namespace vornalis::web
