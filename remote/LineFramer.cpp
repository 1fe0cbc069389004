#include "remote/LineFramer.h"

namespace vornalis::remote {

std::optional<LineFramer::Frame> LineFramer::take(std::string_view& input)
{
    while (!input.empty()) {
        const std::size_t lf = input.find('\n');
        const std::string_view piece = input.substr(0, lf);
        const bool ended = lf != std::string_view::npos;
        input.remove_prefix(ended ? lf + 1 : input.size());

        if (fDiscarding) {
            if (ended)
                fDiscarding = false;
            continue;
        }
        // The limit is on the message's content; a CR at its end may be
        // the first half of the CR LF, so it is held without being counted.
        const std::size_t total = fPending.size() + piece.size();
        const char last = piece.empty() ? (fPending.empty() ? '\0' : fPending.back()) : piece.back();
        const std::size_t content = last == '\r' ? total - 1 : total;
        if (content > fMaxLine) {
            fPending.clear();
            fPending.shrink_to_fit();
            fDiscarding = !ended;
            return Frame{{}, true};
        }
        fPending.append(piece);
        if (!ended)
            continue;
        Frame frame;
        frame.message.swap(fPending);
        if (!frame.message.empty() && frame.message.back() == '\r')
            frame.message.pop_back();
        return frame;
    }
    return std::nullopt;
}

}  // namespace vornalis::remote
