#include "remote/LineFramer.h"

namespace vornalis::remote {

std::optional<LineFramer::Frame> LineFramer::take(std::string_view& input)
{
    while (!input.empty()) {
        const std::size_t lf = input.find('\n');
        const std::string_view piece = input.substr(0, lf);
        const bool ended = lf != std::string_view::npos;
        input.remove_prefix(ended ? lf + 1 : input.size());

        if (m_discarding) {
            if (ended)
                m_discarding = false;
            continue;
        }
        // The limit is on the message's content; a CR at its end may be
        // the first half of the CR LF, so it is held without being counted.
        const std::size_t total = m_pending.size() + piece.size();
        const char last = piece.empty() ? (m_pending.empty() ? '\0' : m_pending.back()) : piece.back();
        const std::size_t content = last == '\r' ? total - 1 : total;
        if (content > m_maxLine) {
            m_pending.clear();
            m_pending.shrink_to_fit();
            m_discarding = !ended;
            return Frame{{}, true};
        }
        m_pending.append(piece);
        if (!ended)
            continue;
        Frame frame;
        frame.message.swap(m_pending);
        if (!frame.message.empty() && frame.message.back() == '\r')
            frame.message.pop_back();
        return frame;
    }
    return std::nullopt;
}

}  // namespace vornalis::remote
