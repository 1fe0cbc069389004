// One VXI-11 link: a remote control session of its own, reached through a
// socket pair. The session's end is an ordinary remote control connection
// (ScpiConnection, adopted by the SCPI server), so a link's commands run,
// wait for proof, hold their answers for the journal and are bounded
// exactly as a raw socket client's are; this end hands the link's writes
// over and takes its answers back.
#pragma once

#include "remote/SwitchBankAccess.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace vornalis::remote {
class ScpiConnection;
class ScpiServer;
}

namespace vornalis::vxi11 {

class Vxi11Link : public QObject {
    Q_OBJECT
public:
    // Answer bytes taken from the session and kept here at most; the rest
    // waits in the session, which then stops running commands.
    static constexpr std::size_t kMaxKept = 64 * 1024;

    // Null when no socket pair could be made or nothing is served.
    static Vxi11Link* open(remote::ScpiServer& sessions, std::int32_t id, const std::string& peer,
                           const std::string& lockName, QObject* parent);
    ~Vxi11Link() override;

    std::int32_t id() const { return fId; }
    // The session's key to the station's lock; kNoLockKey once it has ended.
    remote::LockKey lockKey() const;
    // The session's status byte; message available when an answer waits.
    int statusByte();

    // Hands bytes to the session, in order; what the socket does not take
    // now is kept and handed on as it can (written() tells when all went).
    void write(std::string_view bytes);
    bool writing() const { return !fOut.empty(); }
    // Drops what was not handed over yet.
    void dropUnwritten() { fOut.clear(); }

    struct Answer {
        std::string bytes;
        bool end = false;        // the answer's line ends here
        bool requestFull = false;  // cut at the size asked for
    };
    // The next answer, up to its line end, or `maxBytes` of it; nothing
    // while no complete line (or that many bytes) has come.
    std::optional<Answer> takeAnswer(std::size_t maxBytes);
    bool answerWaiting();
    // Device clear: every answer not yet taken is dropped.
    void discardAnswers();
    bool ended() const { return fEnded; }

signals:
    void answerArrived();
    void written();
    void sessionEnded(Vxi11Link* link);

private:
    Vxi11Link(int descriptor, remote::ScpiConnection* session, std::int32_t id, QObject* parent);
    void readAnswers();
    void flush();
    void end();

    int fDescriptor;
    QPointer<remote::ScpiConnection> fSession;
    std::int32_t fId;
    QSocketNotifier* fReadable;
    QSocketNotifier* fWritable;
    std::string fIn;   // answers taken from the session
    std::string fOut;  // writes not handed over yet
    bool fEnded = false;
};

}  // namespace vornalis::vxi11
