// One remote control connection: its error queue, its status registers, and
// the execution of its messages against the switch bank. Nothing here
// blocks or keeps time.
//
// A message's commands run in order. A failed command reports its error and
// the commands after it still run; a query contributes its answer only when
// it succeeded. The answers of one message go out as one line, separated by
// ";"; a message without a successful query gets no line at all. A header
// without a leading ":" continues the path of the message's previous header
// (ROUT:CLOS (@11);OPEN (@11)); when that names no command it is looked up
// from the root, so repeating the full path works too.
//
// Answers are produced as the client takes them: once a call's reply holds
// outputRoom bytes, the next command waits (outputFull()) until the
// connection, its output drained, calls resume(). A line is then sent in
// pieces, and a client that does not read holds at most the room plus one
// answer, which kMaxAnswer bounds (-223 beyond it).
//
// The session remembers the selections this client made (ROUTe:CLOSe, a
// load) until a readback proves them or another selection replaces them.
// *OPC? and *WAI wait for those only, and *OPC sets operation complete once
// they are proven; when none is pending they do not wait. Otherwise
// execute() returns with waiting() set and keeps the rest of the message;
// messages that arrive meanwhile are queued (up to kMaxQueued bytes; beyond
// that they are dropped and reported as -223). While proofAwaited(), the
// server reads pendingSwitches() back every few milliseconds and then calls
// readbackDone(), as it does after every readback of the bank; when the
// wait has lasted the proof timeout it calls deadlinePassed():
//
//     after a readback:  send(session.readbackDone());    // goes on if proven
//     at the deadline:   send(session.deadlinePassed());  // -240 naming the switches
//
// Both run the rest of the message, then the queued messages, until they
// are done or one waits again (waitNumber() then changes: restart the
// deadline). *OPC? answers "1" in both cases; the error queue tells what
// went wrong: -240 once for switches not proven in time (later waits do not
// wait for them again until they are selected again), and -221 for a
// selection that someone else replaced while it was awaited.
#pragma once

#include "remote/ScpiCommands.h"
#include "remote/ScpiErrors.h"
#include "remote/ScpiStatus.h"
#include "remote/SwitchBankAccess.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::remote {

class ScpiSession {
public:
    static constexpr std::size_t kMaxQueued = 64 * 1024;
    // The longest answer one query may give.
    static constexpr std::size_t kMaxAnswer = 512 * 1024;

    explicit ScpiSession(SwitchBankAccess& bank, long long proofTimeoutMs = kDefaultProofTimeoutMs);
    ScpiSession(const ScpiSession&) = delete;
    ScpiSession& operator=(const ScpiSession&) = delete;

    // The name the session holds the station's lock by: the interface and
    // the client ("LAN127.0.0.1:40532").
    void setLockName(std::string name) { fLockName = std::move(name); }
    LockKey lockKey() const { return fLockKey; }
    // The connection has ended: the session's hold on the station's lock
    // goes, whatever its depth. (Not left to a destructor: the bank access
    // may be gone by the time a connection is deleted.)
    void endLock() { fBank.endLockSession(fLockKey); }

    // What to send back: zero or more whole lines, each ending with LF.
    using Reply = std::string;

    // One message, without its line end.
    Reply execute(std::string_view message);
    // The framer dropped a message that was too long: -223, in its turn.
    Reply lineTooLong();
    // The bank has been read back: status transitions are recorded, a
    // pending *OPC completes and a wait ends once this client's selections
    // are proven.
    Reply readbackDone();
    // The wait's time is up: -240 names this client's unproven switches; a
    // waiting *OPC? answers, a pending *OPC sets its bit.
    Reply deadlinePassed();

    // Replies from now on stop taking commands once they hold this many
    // bytes (the connection's room for unsent answers).
    void setOutputRoom(std::size_t bytes) { fOutputRoom = bytes; }
    // The room was used up: the rest waits for resume().
    bool outputFull() const { return fOutputFull; }
    // The output has drained (setOutputRoom first): the held message and the
    // queued ones go on.
    Reply resume();

    // *OPC? or *WAI holds the rest of the message.
    bool waiting() const { return fWaiting; }
    // No input can run now: it would only be queued.
    bool busy() const { return fWaiting || fOutputFull; }
    // Nothing held, nothing queued, no wait and no *OPC pending.
    bool idle() const { return !busy() && !fOperationPending && fQueue.empty(); }
    // *OPC has not set its bit yet.
    bool operationPending() const { return fOperationPending; }
    bool proofAwaited() const { return fWaiting || fOperationPending; }
    // Counts the waits and *OPCs begun: each one's deadline starts anew.
    unsigned waitNumber() const { return fWaitNumber; }
    // This client's selections not proven yet, as far as the last look at
    // the bank knows: the switches to read while proof is awaited.
    std::vector<int> pendingSwitches() const;

    const ErrorQueue& errors() const { return fErrors; }
    const StatusModel& status() const { return fStatus; }

private:
    struct Queued {
        std::string message;
        bool tooLong = false;
    };

    void start(std::string_view message, Reply& reply);
    void runRest(Reply& reply);
    void runCommand(std::string_view command, Reply& reply);
    void afterCommand(CommandContext& context, Reply& reply);
    void addAnswer(std::string answer, Reply& reply);
    void runQueued(Reply& reply);
    void enqueue(Queued item);
    void goOn(Reply& reply);
    // Proven or given up on: a pending *OPC sets its bit, a held message goes on.
    void proofWaitOver(Reply& reply);
    // Forgets selections that are proven or replaced (a replacement by
    // someone else is reported: the client's request is no longer in
    // effect); true when none is left.
    bool ownSelectionsProven();
    // Forgets the selections proven meanwhile, while nothing waits for them.
    void forgetProven();
    std::string ownUnproven() const;

    SwitchBankAccess& fBank;
    LockKey fLockKey;
    std::string fLockName = "LAN";
    CommandTable fTable;
    ErrorQueue fErrors;
    StatusModel fStatus;

    // Per switch (index 1..5): the input this client selected and waits to
    // see proven; 0 for none.
    std::array<int, kSwitchCount + 1> fOwn{};
    bool fOperationPending = false;
    unsigned fWaitNumber = 0;

    // The message being run.
    std::string fMessage;
    std::size_t fPosition = 0;
    std::vector<std::string> fPath;  // header nodes a relative header continues from
    std::size_t fAnswerCount = 0;    // answers of the message given so far
    std::optional<std::string> fDeferredAnswer;  // *OPC?'s answer, given when the wait ends
    bool fWaiting = false;
    bool fOutputFull = false;
    std::size_t fOutputRoom = std::size_t(-1);

    std::deque<Queued> fQueue;
    std::size_t fQueuedBytes = 0;
};

}  // namespace vornalis::remote
