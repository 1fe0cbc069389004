// Looks at the bytes of one HTTP connection before Qt's request parser
// does, one request at a time, and stops what the station never answers:
// a head or body over its bound, a malformed request line or header, a
// second Host, a chunked body, data sent ahead of an answer. Standard C++
// with no Qt, so its table of cases runs as a console test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornalis::web {

struct ScreenLimits {
    std::size_t headBytes = 16 * 1024;  // request line and headers, with their line ends
    std::size_t headerCount = 64;
    std::size_t bodyBytes = 4 * 1024;
};

class RequestScreen {
public:
    enum class State {
        Idle,      // between requests: nothing of the next one has come
        Head,      // the request line and headers are arriving
        Body,      // the head is complete; its body is arriving
        Complete,  // a whole request has come; it waits for its answer
        Refused,   // the connection is to be answered with refusal() and closed
    };

    explicit RequestScreen(ScreenLimits limits = {}) : fLimits(limits) {}

    // Takes the next bytes the peer sent; returns the state after them.
    State feed(std::string_view bytes);
    // The request has been answered: the next one may begin.
    void answered();

    State state() const { return fState; }
    // The status to answer a refused connection with (400, 408, 413, 431,
    // 501, 505) and a short reason for the body.
    int refusalStatus() const { return fRefusalStatus; }
    const std::string& refusalReason() const { return fRefusalReason; }

private:
    void refuse(int status, std::string reason);
    void takeLine(std::string_view line);
    void takeRequestLine(std::string_view line);
    void takeHeader(std::string_view line);
    void endOfHead();

    ScreenLimits fLimits;
    State fState = State::Idle;
    int fRefusalStatus = 0;
    std::string fRefusalReason;

    std::string fLine;  // the line being read, without its CR LF
    bool fSawCr = false;
    bool fFirstLine = true;
    std::size_t fHeadBytes = 0;
    std::size_t fHeaderCount = 0;
    int fHostCount = 0;
    bool fHasLength = false;
    std::uint64_t fLength = 0;
    std::uint64_t fBodyLeft = 0;
};

}  // namespace vornalis::web
