// Feeds arbitrary bytes to a remote control connection: through the line
// framer, in chunks, into a session over a switch bank in memory, with
// readback ticks, time passing and deadlines between the chunks. Whatever comes, replies
// are whole non-empty lines, never more than one per message, the error
// queue holds at most 16 entries, the framer holds no more than its limit,
// and the bank is only called with switches and inputs in range (the fake
// bank throws otherwise).
//
// Input: byte 0 sets the framer's line limit (255: the real 64 KiB, else a
// small one so that long lines are reached), byte 1 the chunk size and the
// relays that never reach their input; the rest is what the client sends.
#include "remote/LineFramer.h"
#include "remote/ScpiSession.h"
#include "tests/remote/FakeSwitchBank.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vornalis::remote;

namespace {

[[noreturn]] void fail(const char* what, const std::string& reply)
{
    std::fprintf(stderr, "%s\n--- reply (%zu bytes)\n%s\n", what, reply.size(), reply.c_str());
    std::abort();
}

// Checks one more reply of the session's output and returns the number of
// lines it ends. A reply may end in the middle of a line (the answers before
// a wait go at once); the output as a whole is lines, never empty ones.
std::size_t linesOf(const std::string& reply, char& previous)
{
    std::size_t lines = 0;
    for (const char c : reply) {
        if (c == '\r')
            fail("CR in a reply", reply);
        if (c == '\n') {
            if (previous == '\n')
                fail("empty line in a reply", reply);
            ++lines;
        }
        previous = c;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t limit = data[0] == 0xFF ? LineFramer::kMaxLine : 8 + std::size_t(data[0]) * 4;
    const std::size_t chunk = 1 + (data[1] & 0x3F);
    FakeSwitchBank bank;
    // Loads find nothing there; stores reach the fake bank only.
    bank.folder = "/nonexistent-vornalis-fuzz";
    bank.stuck[1] = (data[1] & 0x40) != 0;
    bank.stuck[4] = (data[1] & 0x80) != 0;
    ScpiSession session(bank);
    LineFramer framer(limit);

    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::size_t messages = 0;
    std::size_t lines = 0;
    char previous = '\n';
    const auto check = [&](const std::string& reply) {
        lines += linesOf(reply, previous);
        if (lines > messages)
            fail("more lines than messages", reply);
        if (session.errors().size() > ErrorQueue::kCapacity)
            fail("error queue past its capacity", reply);
    };

    while (!input.empty()) {
        std::string_view piece = input.substr(0, chunk);
        input.remove_prefix(piece.size());
        const char last = piece.back();
        while (std::optional<LineFramer::Frame> frame = framer.take(piece)) {
            ++messages;
            check(frame->tooLong ? session.lineTooLong() : session.execute(frame->message));
        }
        if (framer.pendingBytes() > limit + 1)
            fail("framer holds more than its limit", {});
        // Between reads: sometimes a readback tick, then the tick's check or
        // the deadline.
        if (session.proofAwaited()) {
            if ((last & 1) != 0)
                bank.readback();
            if ((last & 2) != 0)
                bank.nowMs += 1000;
            check((last & 4) != 0 ? session.deadlinePassed() : session.readbackDone());
        }
    }
    while (session.waiting()) {
        bank.readback();
        check(session.readbackDone());
        if (session.waiting())
            check(session.deadlinePassed());
    }
    // Every message run to its end: no line is left open.
    if (previous != '\n')
        fail("the output ends in the middle of a line", {});

    // The connection still answers.
    ++messages;
    const std::string reply = session.execute("SYST:ERR?;SYST:VERS?");
    check(reply);
    if (reply.size() < 10 || reply.compare(reply.size() - 8, 8, ";1999.0\n") != 0)
        fail("no answer after the input", reply);
    return 0;
}
