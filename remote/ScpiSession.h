// One remote control connection: its error queue, and the execution of its
// messages against the switch bank. Nothing here blocks or keeps time.
//
// A message's commands run in order. A failed command reports its error and
// the commands after it still run; a query contributes its answer only when
// it succeeded. The answers of one message go out as one line, separated by
// ";"; a message without a successful query gets no line at all. A header
// without a leading ":" continues the path of the message's previous header
// (ROUT:CLOS (@11);OPEN (@11)); when that names no command it is looked up
// from the root, so repeating the full path works too.
//
// *OPC? and *WAI wait until every switch with a selection is proven by a
// readback. When that is already so they do not wait. Otherwise execute()
// returns with waiting() set and keeps the rest of the message; messages
// that arrive meanwhile are queued (up to kMaxQueued bytes; beyond that they
// are dropped and reported as -223). The server then calls resume():
//
//     on each readback tick:   if (session.waiting() && session.selectionsProven())
//                                  send(session.resume(true));
//     2 s after the wait began: if (session.waiting())
//                                  send(session.resume(false));   // pushes -240
//
// resume() runs the rest of the message, then the queued messages, until
// they are done or one waits again (restart the 2 s then). *OPC? answers
// "1" in both cases; after a failed proof the error queue tells.
#pragma once

#include "remote/ScpiCommands.h"
#include "remote/ScpiErrors.h"
#include "remote/SwitchBankAccess.h"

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

    explicit ScpiSession(SwitchBankAccess& bank);

    // What to send back: zero or more whole lines, each ending with LF.
    using Reply = std::string;

    // One message, without its line end.
    Reply execute(std::string_view message);
    // The framer dropped a message that was too long: -223, in its turn.
    Reply lineTooLong();
    // Ends a wait; allProven false reports -240 naming the unproven switches.
    Reply resume(bool allProven);

    bool waiting() const { return fWaiting; }
    bool selectionsProven() const { return remote::selectionsProven(fBank); }

    const ErrorQueue& errors() const { return fErrors; }

private:
    struct Queued {
        std::string message;
        bool tooLong = false;
    };

    void start(std::string_view message, Reply& reply);
    void runRest(Reply& reply);
    void runCommand(std::string_view command);
    void runQueued(Reply& reply);
    void enqueue(Queued item);

    SwitchBankAccess& fBank;
    CommandTable fTable;
    ErrorQueue fErrors;

    // The message being run.
    std::string fMessage;
    std::size_t fPosition = 0;
    std::vector<std::string> fPath;  // header nodes a relative header continues from
    std::vector<std::string> fAnswers;
    std::optional<std::string> fDeferredAnswer;  // *OPC?'s answer, given when the wait ends
    bool fWaiting = false;

    std::deque<Queued> fQueue;
    std::size_t fQueuedBytes = 0;
};

}  // namespace vornalis::remote
