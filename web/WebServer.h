// The station on the lab network: the instrument page (/ and its script
// and style sheet, from the program's resources), the JSON API
// (/api/state, /api/events, /api/select), /metrics and the LAN
// identification (/lxi/identification), over Qt HttpServer.
// Every request must name this station in its Host header; selections come
// only with --web-control, the per-start token and a same-origin Origin.
#pragma once

#include "bank/RelayModel.h"
#include "bank/SelectionPlan.h"
#include "web/GuardedConnections.h"
#include "web/HostRules.h"
#include "web/LxiIdentification.h"
#include "web/StationIdentity.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace vornalis::bank {
class SwitchBank;
}
namespace vornalis::journal {
class Journal;
}

namespace vornalis::web {

class JournalDownload;
class StationFeed;
class TimelineReader;

struct WebOptions {
    bool control = false;    // --web-control: the page may select
    QStringList extraHosts;  // --web-host names
    ConnectionLimits limits;
};

class WebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr int kMaxStreams = 16;
    // A stream whose peer leaves this much unread is dropped.
    static constexpr qint64 kStreamBacklogBytes = 1 << 20;
    // Journal downloads at once; each holds a read connection to the file.
    static constexpr int kMaxDownloads = 4;

    explicit WebServer(WebOptions options = {}, QObject* parent = nullptr);
    ~WebServer() override;

    // False with a one-line reason when the address cannot be listened on.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    quint16 port() const;

    // Serves the bank, which outlives the server; until then every request
    // is answered 503.
    void serve(bank::SwitchBank& bank, const QString& version);
    // Lets go of the bank and the journal before they go: live streams are
    // closed and requests are answered 503 again.
    void stopServing();
    // The journal behind the closures and the journal status; configured
    // says whether one was asked for (a journal that could not be opened
    // shows as stopped).
    void setJournal(journal::Journal* journal, bool configured);
    void setRemoteClients(std::function<int()> count);
    // What /lxi/identification says of the station.
    void setLxiIdentity(LxiIdentity identity) { fLxi = std::move(identity); }
    // Who the station is, for /api/station and the page's header.
    void setIdentity(StationIdentity identity) { fIdentity = std::move(identity); }
    // What the page is told (409) while the window renames a label: the
    // page does not act behind the operator's back meanwhile.
    static QString renameOpenRefusal();

    const QString& token() const { return fToken; }
    int streamCount() const;
    int connectionCount() const;
    int downloadCount() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void answer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                const QByteArray& extraHeaders = {});
    void answerError(QTcpSocket* socket, int status, const QString& reason, const QByteArray& extraHeaders = {});
    void answerResource(QTcpSocket* socket, const QString& path, const QByteArray& contentType);
    void openStream(QTcpSocket* socket);
    // The page may drive: --web-control, its own origin, the token and a
    // JSON body; answers the refusal and returns false when not.
    bool mayDrive(const QHttpServerRequest& request, QTcpSocket* socket);
    // A label being renamed in the window, or the station's lock held by a
    // remote session: 409 with the words the window shows; true when refused.
    bool refusedWhileHeld(QTcpSocket* socket);
    void select(const QHttpServerRequest& request, QTcpSocket* socket);
    void selectRoute(const QHttpServerRequest& request, QTcpSocket* socket);
    void answerTimeline(const QHttpServerRequest& request, QTcpSocket* socket);
    void download(const QHttpServerRequest& request, QTcpSocket* socket);
    QByteArray stateJson() const;
    void schedulePush();
    void push();
    void ping();

    WebOptions fOptions;
    ConnectionGate* fGate = nullptr;
    HostRules fHosts;
    QString fToken;
    bank::SwitchBank* fBank = nullptr;
    journal::Journal* fJournal = nullptr;
    bool fJournalConfigured = false;
    StationIdentity fIdentity;
    TimelineReader* fTimeline = nullptr;
    std::vector<QPointer<JournalDownload>> fDownloads;
    quint64 fDownloadsMade = 0;
    std::unique_ptr<StationFeed> fFeed;
    std::vector<QPointer<QTcpSocket>> fStreams;
    QTimer fPushTimer;
    QTimer fPingTimer;
    QTimer fJournalTimer;
    LxiIdentity fLxi;
};

}  // namespace vornalis::web
