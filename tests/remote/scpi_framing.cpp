// Lines out of a byte stream, their length limit, and arbitrary input.
#include "ScpiTestSupport.h"

#include "remote/LineFramer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace scpitest {

namespace {

// The frames that `bytes` completes, as text: "A" "B" <too long>.
std::string framesOf(LineFramer& framer, std::string_view bytes)
{
    std::string out;
    // take moves the view past the bytes it has consumed, so the loop goes on with the rest until
    // no further line is complete. An unfinished line stays in the framer for the next call.
    while (std::optional<LineFramer::Frame> frame = framer.take(bytes))
        out += (out.empty() ? "" : " ") + (frame->tooLong ? std::string("<too long>") : check::describe(frame->message));
    CHECK(bytes.empty());
    return out;
}

}  // namespace

// Feeds chosen bytes to a fresh LineFramer in each block and compares the frames and the bytes
// still held. The last block puts a session behind the framer, to show what a client would get.
void framing()
{
    {
        check::Case scope("LF, CR LF, empty lines, a CR inside");
        LineFramer framer;
        // Only the one CR directly before LF belongs to the line end: C\rD\r\r\n keeps its inner
        // CR and the first of the last two. E has no LF yet, hence one pending byte.
        CHECK_EQ(framesOf(framer, "A\nB\r\n\n\r\nC\rD\r\r\nE"), std::string(R"("A" "B" "" "" "C\x0DD\x0D")"));
        CHECK_EQ(framer.pendingBytes(), std::size_t(1));
        CHECK_EQ(framesOf(framer, "\n"), std::string(R"("E")"));
    }
    {
        check::Case scope("split across reads, even inside CR LF");
        const std::string input = "ROUT:CLOS (@12)\r\n*IDN?\r\n";
        LineFramer framer;
        std::string frames;
        // With one byte per call, the CR arrives before it is known whether LF follows, so the
        // framer has to hold it back. framesOf puts spaces only between frames of the same call,
        // so the expected text has none.
        for (const char c : input)
            frames += framesOf(framer, std::string_view(&c, 1));
        CHECK_EQ(frames, std::string(R"x("ROUT:CLOS (@12)""*IDN?")x"));
    }
    {
        check::Case scope("the limit is on the content");
        const std::string full(LineFramer::kMaxLine, 'x');
        const std::string shown = check::describe(full);
        LineFramer framer;
        // A full line passes with LF or CR LF. One more x is too long, and so is a second CR,
        // because only the last one is part of the line end.
        CHECK_EQ(framesOf(framer, full + "\n" + full + "\r\nok\n" + full + "x\nok\n" + full + "\r\r\nok\n"),
                 shown + " " + shown + R"( "ok" <too long> "ok" <too long> "ok")");
        CHECK_EQ(framer.pendingBytes(), std::size_t(0));
        CHECK_EQ(framesOf(framer, full + "\r"), std::string());
        // The held CR is one byte beyond the limit, since the next byte decides: LF makes the line
        // acceptable, x makes it too long.
        CHECK_EQ(framer.pendingBytes(), LineFramer::kMaxLine + 1);
        CHECK_EQ(framesOf(framer, "\n"), shown);
        CHECK_EQ(framesOf(framer, full + "\r"), std::string());
        // The frame comes as soon as the excess is certain, before any LF. The rest of that line,
        // yy, is then dropped without a second frame.
        CHECK_EQ(framesOf(framer, "x"), std::string("<too long>"));
        CHECK_EQ(framer.pendingBytes(), std::size_t(0));
        CHECK_EQ(framesOf(framer, "yy\nok\n"), std::string(R"("ok")"));
    }
    {
        check::Case scope("a 1 MB line: one -223, bounded memory, the next line works");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        LineFramer framer;
        std::string reply;
        std::size_t mostPending = 0;
        const std::string chunk(4096, 'A');
        const auto feed = [&](std::string_view bytes) {
            while (std::optional<LineFramer::Frame> frame = framer.take(bytes))
                reply += frame->tooLong ? session.lineTooLong() : session.execute(frame->message);
            mostPending = std::max(mostPending, framer.pendingBytes());
        };
        feed("ROUT:LAB '");
        // 256 chunks of 4096 bytes make 1,048,576 bytes. The pending count is taken after each
        // chunk, so growth in the middle of the line would show.
        for (int i = 0; i < 256; ++i)
            feed(chunk);
        feed("',(@11)\r\nSYST:ERR?;SYST:ERR?;ROUT:CLOS (@12)\r\nROUT:CLOS:STAT?\n");
        // The second SYST:ERR? answers 0, so the long line queued a single error. The text also
        // starts with that error, so lineTooLong itself returned no reply.
        CHECK_EQ(reply, std::string("-223,\"Too much data;message dropped: too long\";0,\"No error\"\n(@12)\n"));
        CHECK_EQ(callsOf(bank), std::string("select 1 2"));
        CHECK(mostPending <= LineFramer::kMaxLine + 1);
    }
}

// Arbitrary bytes and near-miss commands: never a crash, never a bank call
// out of range (the fake bank throws), one line per message at most, and a
// queue of at most 16.
void randomInput()
{
    // The pieces are joined without separators: ROUT, :CLOS, " (@", 12 and ) in that order form a
    // valid command, most other orders a near miss.
    const char* const words[] = {"ROUT", ":CLOS", ":OPEN", ":ALL", ":LAB", ":REL", ":STAT", "?", " (@", "12",
                                 ":", "54", ",", ")", "'", "\"", ";", "*OPC?", "*WAI", "*RST", "SYST:ERR?",
                                 "MMEM:STOR:STAT", " 'a'", "\r", "\xFF", " ", "99", "*IDN?", "*OPC", "*STB?",
                                 "*ESE", " 32", "STAT:OPER", ":QUES", ":ENAB", ":PTR", "!", "*TST?", "*CLS"};
    // The fixed seed gives the same input on each run, so a failure can be repeated. It must not
    // be zero, because these shifts and XORs would then yield zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    FakeSwitchBank bank;
    bank.folder = "/nonexistent-vornalis-test";
    ScpiSession session{bank};
    LineFramer framer;
    bool ok = true;
    for (int round = 0; round < 3000 && ok; ++round) {
        std::string bytes;
        const int pieces = int(next() % 12);
        for (int i = 0; i < pieces; ++i) {
            // About one piece in three is a random byte. It can be LF, so a round may hold several
            // messages, which is why they are counted below.
            if (next() % 3 == 0)
                bytes += char(next() & 0xFF);
            else
                bytes += words[next() % (sizeof words / sizeof *words)];
        }
        // This LF completes the last message, so no bytes carry over and the count of messages
        // belongs to this round alone.
        bytes += '\n';
        std::string_view view = bytes;
        std::size_t messages = 0;
        std::string reply;
        while (std::optional<LineFramer::Frame> frame = framer.take(view)) {
            ++messages;
            reply += frame->tooLong ? session.lineTooLong() : session.execute(frame->message);
        }
        // A wait has to end before the next round, by a readback or by the deadline at random.
        // Whatever it releases is added to the reply and falls under the same line limit.
        while (session.waiting()) {
            if (next() % 2 == 0) {
                bank.readback();
                reply += session.readbackDone();
            } else {
                reply += session.deadlinePassed();
            }
        }
        std::size_t lines = 0;
        for (const char c : reply)
            lines += c == '\n';
        // The first failed check ends the loop through ok, so one fault is not reported thousands
        // of times.
        ok = CHECK(lines <= messages) && CHECK(reply.empty() || reply.back() == '\n')
             && CHECK(session.errors().size() <= ErrorQueue::kCapacity);
    }
}

}  // namespace scpitest
