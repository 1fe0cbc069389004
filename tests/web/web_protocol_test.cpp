// The web server's Qt-free parts: the request screen fed whole and byte by
// byte (the same verdict either way, and requests one after another), and
// the metrics text (label escaping, a HELP and TYPE line for every family).
#include "tests/common/check.h"

#include "web/Metrics.h"
#include "web/RequestScreen.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using vornalis::web::RequestScreen;

namespace {

// One request and the verdict expected once all of its bytes are in. Body and Head are expected
// states too: they mean the screen is still waiting for more.
struct ScreenCase {
    const char* name;
    std::string bytes;
    RequestScreen::State state;
    int status;  // the refusal's, 0 when none
};

// Hands over all the bytes in one call, so the screen has to find the end of the head, the body
// and any surplus within a single chunk.
RequestScreen::State feedWhole(RequestScreen& screen, const std::string& bytes)
{
    return screen.feed(bytes);
}

// Keeps feeding after a refusal and returns only the last state, so a refusal has to survive the
// bytes that follow it to be seen here.
RequestScreen::State feedByByte(RequestScreen& screen, const std::string& bytes)
{
    // Starting from the current state gives empty input a defined result.
    RequestScreen::State state = screen.state();
    // Each view points at the loop variable, which is gone after its iteration, so the screen must
    // carry its progress over in storage of its own.
    for (const char c : bytes)
        state = screen.feed(std::string_view(&c, 1));
    return state;
}

void screenCases()
{
    using State = RequestScreen::State;
    // Ends its own line but not the head; a case adds the empty line itself where the head is to
    // be finished.
    const std::string host = "Host: a\r\n";
    // The limits are probed from both sides: 4096 body bytes complete, while a declared 4097 is
    // refused with 413 before any body byte is sent. The oversized head has no closing empty line,
    // so its 431 cannot wait for the end of the head. The 19-digit length gets 400, not 413: it is
    // turned down as malformed, not as too large.
    const std::vector<ScreenCase> cases = {
        {"a GET", "GET / HTTP/1.1\r\n" + host + "\r\n", State::Complete, 0},
        {"HTTP/1.0", "GET /metrics HTTP/1.0\r\n" + host + "\r\n", State::Complete, 0},
        {"a POST with its body", "POST /api/select HTTP/1.1\r\n" + host + "Content-Length: 15\r\n\r\n{\"channel\": 23}",
         State::Complete, 0},
        {"half a body", "POST /api/select HTTP/1.1\r\n" + host + "Content-Length: 15\r\n\r\n{\"chan", State::Body, 0},
        {"half a head", "GET / HTTP/1.1\r\nHo", State::Head, 0},
        {"a body at its bound", "POST / HTTP/1.1\r\n" + host + "Content-Length: 4096\r\n\r\n" + std::string(4096, 'x'),
         State::Complete, 0},
        {"a body over its bound", "POST / HTTP/1.1\r\n" + host + "Content-Length: 4097\r\n\r\n", State::Refused, 413},
        {"a head over its bound", "GET / HTTP/1.1\r\n" + host + "X: " + std::string(17000, 'a'), State::Refused, 431},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", State::Refused, 400},
        {"a second request ahead of the answer", "GET / HTTP/1.1\r\n" + host + "\r\nG", State::Refused, 400},
        {"HTTP/1.2", "GET / HTTP/1.2\r\n" + host + "\r\n", State::Refused, 505},
        {"a tab in a value", "GET / HTTP/1.1\r\n" + host + "X: a\tb\r\n\r\n", State::Complete, 0},
        {"a DEL in a value", "GET / HTTP/1.1\r\n" + host + "X: a\x7F\r\n\r\n", State::Refused, 400},
        {"a length too long to be one", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1234567890123456789\r\n\r\n",
         State::Refused, 400},
    };
    for (const ScreenCase& c : cases) {
        check::Case scope(c.name);
        RequestScreen whole;
        // A separate screen, since state left by the first feed would spoil the second.
        RequestScreen byByte;
        CHECK(feedWhole(whole, c.bytes) == c.state);
        CHECK(feedByByte(byByte, c.bytes) == c.state);
        CHECK_EQ(whole.refusalStatus(), c.status);
        CHECK_EQ(byByte.refusalStatus(), c.status);
    }
    {
        check::Case scope("requests one after another on one connection");
        RequestScreen screen;
        const std::string request = "GET /metrics HTTP/1.1\r\n" + host + "\r\n";
        // Without answered() the next round would fail, as a byte that arrives while a complete
        // request awaits its answer is refused.
        for (int i = 0; i < 3; ++i) {
            CHECK(screen.feed(request) == State::Complete);
            screen.answered();
            CHECK(screen.state() == State::Idle);
        }
        // A refused connection stays refused.
        CHECK(screen.feed("BAD\r\n") == State::Refused);
        // Brings a complete request back to Idle, but must not revive a refused screen, even for a
        // well-formed request.
        screen.answered();
        CHECK(screen.feed(request) == State::Refused);
    }
}

void metricsText()
{
    {
        check::Case scope("label values");
        CHECK_EQ(vornalis::web::escapeLabelValue("0.1"), std::string("0.1"));
        CHECK_EQ(vornalis::web::escapeLabelValue("a\"b"), std::string("a\\\"b"));
        CHECK_EQ(vornalis::web::escapeLabelValue("a\\b"), std::string("a\\\\b"));
        // The newline becomes a backslash and the letter n, which keeps a sample on one line.
        CHECK_EQ(vornalis::web::escapeLabelValue("a\nb"), std::string("a\\nb"));
    }
    check::Case scope("every family with HELP and TYPE before its samples");
    vornalis::web::StationSnapshot station;
    // The quotes are here for the build_info check at the end, which expects them escaped.
    station.version = "1.0 \"beta\"";
    station.journalConfigured = true;
    for (auto& s : station.switches)
        s.diagnosis = "NONE SELECTED";
    std::istringstream text(vornalis::web::renderMetrics(station));
    std::set<std::string> helped;
    std::set<std::string> typed;
    std::set<std::string> sampled;
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            // The name starts after the 7-character prefix and runs to the next space: in "# HELP
            // abc text" the space is at 10, so 10 - 7 = 3 characters are taken.
            helped.insert(line.substr(7, line.find(' ', 7) - 7));
        } else if (line.rfind("# TYPE ", 0) == 0) {
            typed.insert(line.substr(7, line.find(' ', 7) - 7));
        } else {
            std::string name = line.substr(0, line.find_first_of("{ "));
            // A histogram's samples carry its family's name and a suffix.
            for (const std::string suffix : {"_bucket", "_sum", "_count"}) {
                // The min keeps the subtraction from wrapping round when the name is shorter than
                // the suffix; base is then empty.
                const std::string base = name.substr(0, name.size() - std::min(name.size(), suffix.size()));
                // The suffix is dropped only if the rest is a family already typed, so a family
                // whose own name ends in "_count" keeps it.
                if (name.size() > suffix.size() && name.compare(base.size(), suffix.size(), suffix) == 0 &&
                    typed.count(base) == 1)
                    name = base;
            }
            // Looked up while reading, so a TYPE line further down the text does not count.
            CHECK(typed.count(name) == 1);
            sampled.insert(name);
        }
    }
    CHECK(helped == typed);
    {
        // The proof times as Prometheus reads a histogram: cumulative
        // buckets in seconds, +Inf, sum and count.
        vornalis::web::StationSnapshot timed = station;
        // Index 1 is the switch labelled "2". Bounds are in milliseconds and the counts are
        // already cumulative: 2 proofs within 5 ms, 3 within 10 ms, still 3 within 1000 ms. They
        // must be printed as they are, not added up again.
        timed.switches[1].proofBuckets = {{5, 2}, {10, 3}, {1000, 3}};
        // One more than the last bucket, so the fourth proof took over 1000 ms and shows only in
        // +Inf.
        timed.switches[1].proofCount = 4;
        // 2018 ms comes out as 2.018 seconds.
        timed.switches[1].proofSumMs = 2018;
        const std::string metrics = vornalis::web::renderMetrics(timed);
        for (const char* sample : {"vornalis_switch_proof_seconds_bucket{switch=\"2\",le=\"0.005\"} 2\n",
                                   "vornalis_switch_proof_seconds_bucket{switch=\"2\",le=\"0.01\"} 3\n",
                                   "vornalis_switch_proof_seconds_bucket{switch=\"2\",le=\"1\"} 3\n",
                                   "vornalis_switch_proof_seconds_bucket{switch=\"2\",le=\"+Inf\"} 4\n",
                                   "vornalis_switch_proof_seconds_sum{switch=\"2\"} 2.018\n",
                                   "vornalis_switch_proof_seconds_count{switch=\"2\"} 4\n"})
            CHECK(metrics.find(sample) != std::string::npos);
    }
    // Fails for a family that is announced but has no sample.
    CHECK(sampled == typed);
    CHECK(sampled.count("vornalis_journal_ok") == 1);
    CHECK(vornalis::web::renderMetrics(station).find("vornalis_build_info{version=\"1.0 \\\"beta\\\"\"} 1\n") !=
          std::string::npos);
}

}  // namespace

int main(int argc, char** argv)
{
    check::only(argc, argv);
    CHECK_PART(screenCases);
    CHECK_PART(metricsText);
    return check::finish();
}
