// Names: what a label and a route's name may hold, what is kept of them,
// and how a name from a hand-edited file is answered.
#include "ScpiTestSupport.h"

#include "remote/ScpiArguments.h"

namespace scpitest {

namespace {

// A quoted SCPI string of any bytes (quotes doubled).
std::string quotedText(const std::string& text)
{
    std::string out = "\"";
    // Each byte is added as a string of length one, so a NUL in the text gets into the message
    // instead of ending it.
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

// The piece is a string, not a char, so that a character of two bytes can be repeated whole.
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// In each row either kept or error is filled unless the written text is accepted, in which case
// error is empty; the checks below choose the expected outcome by error alone.
struct NameRow {
    const char* what;
    std::string written;
    std::string kept;   // empty when refused
    std::string error;  // the queued error's whole text, empty when kept
};

}  // namespace

// The same written text as a label and as a route's name: what the bank is
// given, or the error and no call.
void nameRules()
{
    const std::string k1000 = repeated("k", 1000);
    // These are 1000 characters in 2000 bytes, so a limit that counted bytes would refuse them.
    const std::string e1000 = repeated("\xC3\xA9", 1000);
    const std::string r100 = repeated("r", 100);
    // The length is given because a construction from the literal alone would stop at the NUL and
    // leave just "a".
    const std::string nul("a\0b", 3);
    // Only the start of the error: each row adds the code point and the closing quote.
    const std::string control = "-224,\"Illegal parameter value;control character ";
    const std::string tooMuchLabel = "-223,\"Too much data;at most 1000 characters\"";
    const std::string tooMuchRoute = "-223,\"Too much data;at most 100 characters\"";
    // Line breaks turn into spaces before the ends are trimmed, and CR LF gives one space, not
    // two. The limit applies after trimming: 1000 characters with three blanks around them are
    // kept. Other control characters are refused even at an end, where trimming might have removed
    // them.
    const std::vector<NameRow> labels = {
        {"plain", "Analyzer", "Analyzer", ""},
        {"blanks at either end", "  PA in  ", "PA in", ""},
        {"CR LF, CR and LF are spaces", "a\r\nb\rc\nd", "a b c d", ""},
        {"a line break at an end is trimmed", "\r\nx\n", "x", ""},
        {"comment, section and key marks are text", ";[a]=b", ";[a]=b", ""},
        {"no-break spaces are kept", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", ""},
        {"byte-order mark", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx", ""},
        {"a backslash", "a\\u000B", "a\\u000B", ""},
        {"1000 characters", k1000, k1000, ""},
        {"1000 two-byte characters", e1000, e1000, ""},
        {"1000 characters and blanks", "  " + k1000 + " ", k1000, ""},
        {"1001 characters", k1000 + "k", "", tooMuchLabel},
        {"1001 two-byte characters", e1000 + "\xC3\xA9", "", tooMuchLabel},
        {"NUL", nul, "", control + "U+0000\""},
        {"tab", "a\tb", "", control + "U+0009\""},
        {"vertical tab", "\v", "", control + "U+000B\""},
        {"form feed at the end", "x\f", "", control + "U+000C\""},
        {"escape", "a\x1B[0m", "", control + "U+001B\""},
        {"DEL", "a\x7F", "", control + "U+007F\""},
        {"C1 next line", "a\xC2\x85", "", control + "U+0085\""},
        {"C1 last", "\xC2\x9F", "", control + "U+009F\""},
    };
    for (const NameRow& row : labels) {
        const std::string name = std::string("label: ") + row.what;
        check::Case scope(name.c_str());
        FakeSwitchBank bank;
        ScpiSession session{bank};
        // The command has no reply whether the label is kept or refused, so the outcome is read
        // from the bank's calls and the error queue.
        CHECK_EQ(session.execute("ROUT:LAB:REL " + quotedText(row.written) + ",(@2)"), std::string());
        // The fake records the text before it replaces line breaks itself, so a CR or LF that the
        // session passed on would show here.
        CHECK_EQ(callsOf(bank), row.error.empty() ? "label 2 RelayLabel " + row.kept : std::string());
        CHECK_EQ(session.execute("SYST:ERR?"), (row.error.empty() ? std::string("0,\"No error\"") : row.error) + '\n');
    }

    const std::string route = "-224,\"Illegal parameter value;";
    // Routes are stricter than labels: CR and LF are refused, not turned into spaces, and so are =
    // and a leading semicolon. The row " ;TX" shows that the blank in front does not hide the
    // semicolon. Quotes inside an error text are doubled, as the text is itself a quoted string.
    const std::vector<NameRow> routes = {
        {"plain", "TX chain", "TX chain", ""},
        {"blanks at either end", "  TX  ", "TX", ""},
        {"a leading [ stays a key", "[TX]", "[TX]", ""},
        {"; inside", "a;b", "a;b", ""},
        {"byte-order mark", "\xEF\xBB\xBFTX", "\xEF\xBB\xBFTX", ""},
        {"100 characters", r100, r100, ""},
        {"101 characters", r100 + "r", "", tooMuchRoute},
        {"empty", "", "", route + "a route needs a name\""},
        {"blanks only", "   ", "", route + "a route needs a name\""},
        {"a leading ;", " ;TX", "", route + "a name starting with \"\";\"\" is a comment in the file\""},
        {"=", "a=b", "", route + "\"\"=\"\" ends a name in the file\""},
        {"CR", "a\rb", "", control + "U+000D\""},
        {"LF", "a\n", "", control + "U+000A\""},
        {"NUL", nul, "", control + "U+0000\""},
        {"vertical tab", "\vTX", "", control + "U+000B\""},
        {"C1", "\xC2\x80", "", control + "U+0080\""},
    };
    for (const NameRow& row : routes) {
        const std::string name = std::string("route: ") + row.what;
        check::Case scope(name.c_str());
        FakeSwitchBank bank;
        ScpiSession session{bank};
        CHECK_EQ(session.execute("ROUT:PATH:DEF " + quotedText(row.written) + ",(@12)"), std::string());
        // The fake writes a channel as relay times ten plus input, so relay 1 on input 2 appears
        // as 12.
        CHECK_EQ(callsOf(bank), row.error.empty() ? "define route " + row.kept + " 12" : std::string());
        CHECK_EQ(session.execute("SYST:ERR?"), (row.error.empty() ? std::string("0,\"No error\"") : row.error) + '\n');
    }

    {
        check::Case scope("at most 1000 routes: a new one is refused, a redefinition is not");
        FakeSwitchBank bank;
        // The list is filled directly, not through defineRoute, so none of these routes appears
        // among the recorded calls.
        for (std::size_t i = 0; i < kRouteLimit; ++i)
            bank.routeList.push_back({"R" + std::to_string(i), {{1, 1}}});
        ScpiSession session{bank};
        // After the semicolon, DEF continues under ROUT:PATH. The first definition is refused and
        // the second still runs; r999 finds R999 because the fake compares names without regard to
        // case.
        session.execute("ROUT:PATH:DEF \"one more\",(@12);DEF \"r999\",(@23)");
        CHECK_EQ(callsOf(bank), std::string("define route r999 23"));
        CHECK_EQ(errorCodes(session), std::string("-223"));
        CHECK_EQ(bank.routeList.size(), kRouteLimit);
    }
}

// A name the bank holds (from a hand-edited file) is answered without its
// control characters: each is \u and four hex digits, and a backslash is
// doubled so that the escape cannot be mistaken for text.
void answerEscapes()
{
    // The literal with \x0B is split in two because a hex escape takes in all hex digits after it,
    // and b is one. The row with two-byte characters shows that U+0085 is escaped while the
    // no-break space, U+00A0, is not.
    const struct {
        const char* held;
        const char* answer;
    } rows[] = {
        {"plain", "\"plain\"\n"},
        {"a\x0B" "b", "\"a\\u000Bb\"\n"},
        {"\x01", "\"\\u0001\"\n"},
        {"a\x7F", "\"a\\u007F\"\n"},
        {"\xC2\x85|\xC2\xA0", "\"\\u0085|\xC2\xA0\"\n"},
        {"a\\b", "\"a\\\\b\"\n"},
        {"\\u000B", "\"\\\\u000B\"\n"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"\n"},
    };
    for (const auto& row : rows) {
        check::Case scope(row.held);
        FakeSwitchBank bank;
        // The name goes straight into the bank, since the session would refuse most control
        // characters. setLabel alters only CR and LF, and no row has either.
        bank.setLabel(3, LabelKey::Output, row.held);
        bank.routeList.push_back({row.held, {{1, 2}}});
        // Replaces the fake's default rule, so that the interlock catalogue has this one name to
        // answer.
        bank.rules = {{row.held, {{1, 3}, {2, 1}}}};
        ScpiSession session{bank};
        CHECK_EQ(session.execute("ROUT:LAB:OUTP? 3"), std::string(row.answer));
        CHECK_EQ(session.execute("ROUT:PATH:CAT?"), std::string(row.answer));
        CHECK_EQ(session.execute("ROUT:INT:CAT?"), std::string(row.answer));
        // Answering such a name is not an error, so the queue stays empty after all three queries.
        CHECK_EQ(errorCodes(session), std::string());
    }
}

}  // namespace scpitest
