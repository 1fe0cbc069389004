// One journal download on its way to a browser: the CSV lines of a period,
// a page of rows at a time, written only while the client takes what was
// sent, so that a download costs the server a bounded room whatever the
// client reads. A child of the connection: it goes with it.
#pragma once

#include "journal/JournalCsv.h"

#include <QObject>
#include <QTcpSocket>

#include <memory>

namespace vornalis::web {

class JournalDownload : public QObject {
    Q_OBJECT
public:
    // Unsent bytes a download lets wait before it reads the next page.
    static constexpr qint64 kRoomBytes = 64 * 1024;
    static constexpr int kRowsAPage = 500;

    // Takes over the connection with the answer's head already written;
    // pages must be open. Sent as chunks; the connection is answered once
    // the last one is written.
    JournalDownload(std::unique_ptr<journal::JournalCsvPages> pages, QTcpSocket* socket);

private:
    void pump();
    void writeChunk(const QByteArray& bytes);

    std::unique_ptr<journal::JournalCsvPages> fPages;
    QTcpSocket* fSocket;
    bool fDone = false;
};

}  // namespace vornalis::web
