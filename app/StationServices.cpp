/*
 * Joins a station's bank to what its faces share. The order of the members carries the wiring: the
 * signals come from the bank, the journal and health window listen to the signals, and the access
 * is then given the journal. The constructor hands these to the servers as the options ask, and
 * the destructor makes the web server let go before the members are destroyed.
 */
#include "app/StationServices.h"

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "bank/Station.h"
#include "journal/Journal.h"
#include "remote/CardIdentity.h"
#include "remote/Identification.h"
#include "remote/ScpiServer.h"

#include <QDir>
#include <QHostInfo>

StationServices::StationServices(vornalis::bank::Station& station, const CommandLineOptions& options,
                                 vornalis::remote::ScpiServer& server, WebFaceServer& web)
    : fWeb(web), fSignals(station.bank), fHealth(fSignals, journalPathFor(options), journalOptionsFor(options)),
      fAccess(station.bank, station.files, configDirFor(options), vornalis::remote::cardIdentity(), VORNALIS_VERSION)
{
    station.bank.setSettleLimitMs(options.settleMs);
    // The journal is null when it is off or could not be opened; the answer gate below exists only
    // with a journal.
    fAccess.setJournal(fHealth.journal());
    if (vornalis::journal::Journal* journal = fHealth.journal()) {
        fGate = std::make_unique<JournalAnswerGate>(*journal);
        server.setAnswerGate(fGate.get());
    }
    // VXI-11's links are sessions of the same server, listening or not.
    if (options.listen || options.vxi11) {
        server.serve(fAccess);
        // A client's own reads for its wait go to that client alone.
        QObject::connect(&fSignals, &BankSignals::readbackDone, &server, [&server](bool byTimer) {
            if (byTimer)
                server.readbackDone();
        });
    }
#if VORNALIS_WITH_WEB
    if (options.web) {
        web.serve(station.bank, QStringLiteral(VORNALIS_VERSION));
        // The second argument says whether a journal was wanted: null with true means it could not
        // be opened, null with false that it is off.
        web.setJournal(fHealth.journal(), !journalPathFor(options).isEmpty());
        web.setRemoteClients([&server] { return server.clientCount(); });
        // The host name stands for the serial number: one station to a machine.
        const QString host = QHostInfo::localHostName();
        web.setLxiIdentity({QString::fromLatin1(vornalis::remote::kInstrumentModel), host,
                            QStringLiteral(VORNALIS_VERSION), host, options.listen ? server.port() : quint16(0),
                            options.vxi11});
        vornalis::web::StationIdentity identity;
        identity.hostName = QHostInfo::localHostName();
        identity.version = QStringLiteral(VORNALIS_VERSION);
        identity.card = QString::fromStdString(vornalis::remote::cardIdentity());
        identity.identification =
            QString::fromStdString(vornalis::remote::identification(identity.card.toStdString(), VORNALIS_VERSION));
        if (options.listen)
            identity.scpi = vornalis::web::ScpiEndpoint{QHostAddress(options.listenAddress), server.port()};
        if (options.vxi11)
            identity.vxi11 = QHostAddress(options.vxi11Address);
        web.setIdentity(std::move(identity));
    }
#endif
}

StationServices::~StationServices()
{
    fWeb.stopServing();
}

QString StationServices::configDirFor(const CommandLineOptions& options)
{
    // An empty option means the directory the program was started in. The path is made absolute,
    // so a later change of the current directory does not move it.
    return QDir(options.configDir.isEmpty() ? QDir::currentPath() : options.configDir).absolutePath();
}
