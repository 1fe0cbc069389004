// Cuts the bytes a connection receives into messages: a message ends with
// LF, and a CR just before the LF is dropped. At most kMaxLine bytes of an
// unfinished message are kept (a smaller limit is for the fuzz target); a
// longer message is dropped whole, up to its LF, and reported once, as soon
// as it passes the limit.
//
// Used as
//     std::string_view bytes = received;
//     while (std::optional<LineFramer::Frame> frame = framer.take(bytes))
//         frame->tooLong ? session.lineTooLong() : session.execute(frame->message);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornalis::remote {

class LineFramer {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;

    explicit LineFramer(std::size_t maxLine = kMaxLine) : fMaxLine(maxLine) {}

    struct Frame {
        std::string message;   // without its line end
        bool tooLong = false;  // a message was dropped here: report -223
    };

    // Consumes bytes from the front of `input` up to and including the end
    // of the next frame, and returns that frame; returns nothing once all of
    // `input` is consumed without completing one.
    std::optional<Frame> take(std::string_view& input);

    // Bytes held of the unfinished message: at most the limit, and a CR that
    // may start its line end.
    std::size_t pendingBytes() const { return fPending.size(); }

private:
    std::size_t fMaxLine;
    std::string fPending;
    bool fDiscarding = false;  // inside a message already reported as too long
};

}  // namespace vornalis::remote
