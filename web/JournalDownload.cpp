/*
 * Streams journal pages to a socket as HTTP chunks, driven by the socket's own bytesWritten
 * signal. The constructor sends the CSV header and the first pages; after that each write the
 * socket reports calls pump, which refills the buffer up to its limit. At the end of the pages
 * pump closes the chunk sequence, or aborts on a journal error, and the object deletes itself.
 */
#include "web/JournalDownload.h"

#include "web/GuardedConnections.h"

namespace vornalis::web {

JournalDownload::JournalDownload(std::unique_ptr<journal::JournalCsvPages> pages, QTcpSocket* socket)
    : QObject(socket), fPages(std::move(pages)), fSocket(socket)
{
    if (auto* guarded = qobject_cast<GuardedSocket*>(socket))
        guarded->becomeDownload();
    connect(socket, &QIODevice::bytesWritten, this, &JournalDownload::pump);
    writeChunk(journal::JournalCsvPages::header());
    pump();
}

void JournalDownload::writeChunk(const QByteArray& bytes)
{
    // The size is in hexadecimal: 500 bytes go out under "1f4". Empty bytes would write the "0"
    // chunk that ends the body, so pump skips empty pages.
    fSocket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

void JournalDownload::pump()
{
    // deleteLater takes effect only back in the event loop, so bytesWritten can still call this
    // after fPages is gone.
    if (fDone)
        return;
    while (fSocket->state() == QAbstractSocket::ConnectedState && fSocket->bytesToWrite() < kRoomBytes &&
           !fPages->atEnd()) {
        const QByteArray lines = fPages->next(kRowsAPage);
        if (!lines.isEmpty())
            writeChunk(lines);
    }
    if (!fPages->atEnd())
        return;
    fDone = true;
    if (!fPages->error().isEmpty()) {
        // Without its last chunk the client knows the file is not whole.
        fSocket->abort();
    } else {
        fSocket->write("0\r\n\r\n");
        if (auto* guarded = qobject_cast<GuardedSocket*>(fSocket))
            guarded->answered();
    }
    // The journal's connection goes now, not with the client's.
    fPages.reset();
    deleteLater();
}

}  // namespace vornalis::web
