/*
 * Checks the bytes of an HTTP request one at a time and decides whether they may go on, without
 * building a parsed request. feed() moves from Idle through Head and, if a length was announced,
 * Body to Complete; each finished head line goes through takeLine to the check for its kind. Any
 * check can call refuse(), and Refused is final. After Complete the owner must call answered()
 * before the next request's bytes are fed. All progress is kept in members, so a request may be
 * split between calls at any byte.
 */
#include "web/RequestScreen.h"

#include <algorithm>
#include <utility>

namespace vornalis::web {

namespace {

bool isTokenChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// What may stand in a request target: the URI characters, no more (no
// spaces, controls or bytes above ASCII).
bool isTargetChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Visible ASCII, space and tab: a header value of this station's requests.
bool isValueChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b < 0x7F);
}

// Folds only ASCII letters, whatever the locale, which is enough for the header names compared
// here.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

RequestScreen::State RequestScreen::feed(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && fState != State::Refused) {
        if (fState == State::Complete) {
            // Browsers and scripts wait for an answer; bytes ahead of it are
            // pipelining, which the station does not take.
            refuse(400, "a request sent before the previous one was answered");
            break;
        }
        if (fState == State::Body) {
            // Takes no more than the body still needs: with 10 bytes left and 14 at hand, 10 are
            // taken and the other 4 meet the Complete case above.
            const std::size_t take = std::size_t(std::min<std::uint64_t>(fBodyLeft, bytes.size() - i));
            fBodyLeft -= take;
            i += take;
            if (fBodyLeft == 0)
                fState = State::Complete;
            continue;
        }
        fState = State::Head;
        const char c = bytes[i++];
        // Every head byte counts, CR and LF included, and a head of exactly headBytes still
        // passes. While the request line is unfinished the target is what is too long, hence 414;
        // after it, 431.
        if (++fHeadBytes > fLimits.headBytes) {
            refuse(fFirstLine ? 414 : 431, "request head longer than the station takes");
            break;
        }
        // The CR may have been the last byte of the previous call, which is why it is remembered
        // in a member.
        if (fSawCr) {
            if (c != '\n') {
                refuse(400, "a CR not followed by LF");
                break;
            }
            fSawCr = false;
            // This may leave the state at Refused, Body or Complete; the loop looks at it again
            // before it takes another byte.
            takeLine(fLine);
            fLine.clear();
            continue;
        }
        if (c == '\r') {
            fSawCr = true;
        } else if (c == '\n') {
            // A bare LF is refused because parsers differ on whether it ends a line, and this
            // screen and the parser behind it must see the same lines.
            refuse(400, "a line that does not end in CR LF");
        } else {
            fLine += c;
        }
    }
    return fState;
}

void RequestScreen::answered()
{
    // Called before a request is whole, this changes nothing, and a refused connection stays
    // refused.
    if (fState != State::Complete)
        return;
    // fLine and fSawCr need no reset: the empty line that ended the head left both clear.
    fState = State::Idle;
    fFirstLine = true;
    fHeadBytes = 0;
    fHeaderCount = 0;
    fHostCount = 0;
    fHasLength = false;
    fLength = 0;
    fBodyLeft = 0;
}

void RequestScreen::refuse(int status, std::string reason)
{
    fState = State::Refused;
    fRefusalStatus = status;
    fRefusalReason = std::move(reason);
}

void RequestScreen::takeLine(std::string_view line)
{
    // The request line comes first, so an empty line in its place is refused as a bad request line
    // and not taken as the end of the head.
    if (fFirstLine) {
        fFirstLine = false;
        takeRequestLine(line);
    } else if (line.empty()) {
        endOfHead();
    } else {
        takeHeader(line);
    }
}

void RequestScreen::takeRequestLine(std::string_view line)
{
    // Splitting at the first and last space puts any extra space into the target: "GET /a b
    // HTTP/1.1" gives "/a b", which the character check below refuses.
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
        refuse(400, "a request line that is not METHOD TARGET VERSION");
        return;
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (method.empty() || target.empty()) {
        refuse(400, "a request line that is not METHOD TARGET VERSION");
        return;
    }
    for (const char c : method) {
        if (c < 'A' || c > 'Z') {
            refuse(400, "a method that is not a word in capitals");
            return;
        }
    }
    // HEAD is not taken either: its answer would need a head without the
    // body that every answer here carries.
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE" && method != "OPTIONS" &&
        method != "PATCH") {
        refuse(501, "a method the station does not know");
        return;
    }
    if (target.front() != '/') {
        refuse(400, "a target that is not a path");
        return;
    }
    for (const char c : target) {
        if (!isTargetChar(c)) {
            refuse(400, "a character that no target may hold");
            return;
        }
    }
    // The shape is checked before the number, so "HTTP/2" is refused with 400 for its length,
    // while "HTTP/2.0" passes here and gets 505 below.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9') {
        refuse(400, "no HTTP version");
        return;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        refuse(505, "an HTTP version other than 1.0 and 1.1");
}

void RequestScreen::takeHeader(std::string_view line)
{
    if (++fHeaderCount > fLimits.headerCount) {
        refuse(431, "more headers than the station takes");
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        refuse(400, "a header line without a name and a colon");
        return;
    }
    const std::string_view name = line.substr(0, colon);
    // A space is no token character, so "Host : x" and a continuation line that starts with a
    // space are refused as well.
    for (const char c : name) {
        if (!isTokenChar(c)) {
            refuse(400, "a header name with a character no name may hold");
            return;
        }
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    for (const char c : value) {
        if (!isValueChar(c)) {
            refuse(400, "a header value with a control character or a byte above ASCII");
            return;
        }
    }
    if (equalsIgnoringCase(name, "host")) {
        if (++fHostCount > 1)
            refuse(400, "more than one Host header");
    } else if (equalsIgnoringCase(name, "transfer-encoding")) {
        // Only Content-Length tells this screen where a body ends, so a body framed in another way
        // can't be followed.
        refuse(501, "a chunked or encoded body");
    } else if (equalsIgnoringCase(name, "content-length")) {
        // A second length is refused even when it equals the first, so there is never a choice
        // between two body ends.
        if (fHasLength) {
            refuse(400, "more than one Content-Length header");
            return;
        }
        // 18 digits stay below 10^18, so the sum below can't overflow 64 bits. A sign or an inner
        // space fails the digit check.
        if (value.empty() || value.size() > 18) {
            refuse(400, "a Content-Length that is no number");
            return;
        }
        std::uint64_t length = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                refuse(400, "a Content-Length that is no number");
                return;
            }
            length = length * 10 + std::uint64_t(c - '0');
        }
        fHasLength = true;
        fLength = length;
        if (fLength > fLimits.bodyBytes)
            refuse(413, "a body longer than the station takes");
    } else if (equalsIgnoringCase(name, "upgrade")) {
        refuse(501, "a protocol upgrade");
    }
}

void RequestScreen::endOfHead()
{
    // Asked of HTTP/1.0 requests too, although that version does not require the header.
    if (fHostCount == 0) {
        refuse(400, "no Host header");
        return;
    }
    // fLength is still 0 when no Content-Length came, so such a request is complete at its empty
    // line. With a length of 12 the state is Body until 12 more bytes have come.
    fBodyLeft = fLength;
    fState = fBodyLeft == 0 ? State::Complete : State::Body;
}

}  // namespace vornalis::web
