// The remote control protocol without a network: messages go into a session
// over a switch bank in memory, and the test looks at the answer line, the
// bank's calls and the error queue.
#include "remote/LineFramer.h"
#include "remote/ScpiSession.h"
#include "tests/common/check.h"
#include "tests/remote/FakeSwitchBank.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>


using namespace vornalis::remote;

namespace {

// The bank's calls as one text, "select 1 2 | release 3", so that a
// difference shows whole.
std::string callsOf(const FakeSwitchBank& bank)
{
    std::string out;
    for (const std::string& c : bank.calls)
        out += (out.empty() ? "" : " | ") + c;
    return out;
}

// Drains the error queue through SYSTem:ERRor?, as a client does: the codes
// as "-113 -222".
std::string errorCodes(ScpiSession& session)
{
    std::string codes;
    for (int guard = 0; guard < 40; ++guard) {
        const std::string answer = session.execute("SYST:ERR?");
        const int code = std::atoi(answer.c_str());
        if (code == 0)
            break;
        codes += (codes.empty() ? "" : " ") + std::to_string(code);
    }
    return codes;
}

// A session over a bank with switch 1 on input 2 (proven) and switch 2 on
// input 3 (not proven yet); the presets are not recorded as calls.
struct Fixture {
    FakeSwitchBank bank;
    ScpiSession session{bank};

    Fixture()
    {
        bank.preset(1, 2, true);
        bank.preset(2, 3, false);
    }
};

struct Row {
    const char* message;
    const char* reply;
    const char* errors;
};

void runRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        check::Case scope(row.message);
        Fixture f;
        CHECK_EQ(f.session.execute(row.message), std::string(row.reply));
        CHECK_EQ(errorCodes(f.session), std::string(row.errors));
        CHECK(!f.session.waiting());
    }
}

void headerForms()
{
    runRows({
        {"SYSTem:VERSion?", "1999.0\n", ""},
        {"SYST:VERS?", "1999.0\n", ""},
        {"system:version?", "1999.0\n", ""},
        {"sYsT:vErSiOn?", "1999.0\n", ""},
        {":SYST:VERS?", "1999.0\n", ""},
        {"  SYST:VERS?  ", "1999.0\n", ""},
        {"\tSYST:VERS?\r", "1999.0\n", ""},
        {"SYST:ERR:NEXT?", "0,\"No error\"\n", ""},
        {"syst:error:next?", "0,\"No error\"\n", ""},
        {"*idn?", "Vornalis,Switch bank 5xSP4T,SIM,0.1\n", ""},
        {"ROUTE:CLOSE:STATE?", "(@12,23)\n", ""},
        {"rout:clos:stat?", "(@12,23)\n", ""},
        // Neither short nor long form, the query form missing or extra.
        {"SYSTE:VERS?", "", "-113"},
        {"SYST:VERSIO?", "", "-113"},
        {"SYS:VERS?", "", "-113"},
        {"SYST:VERS", "", "-113"},
        {"*IDN", "", "-113"},
        {"*RST?", "", "-113"},
        {"ROUT:CLOS:STAT", "", "-113"},
        {"SYST:NEXT?", "", "-113"},
        {"SYST:ERR:NEXT:NEXT?", "", "-113"},
        {"ROUT1:CLOS? (@11)", "", "-113"},
        // Malformed headers.
        {"SYST::VERS?", "", "-102"},
        {"SYST:VERS:?", "", "-102"},
        {"SYST:VERS??", "", "-102"},
        {"* IDN?", "", "-102"},
        {"::SYST:VERS?", "", "-102"},
        {"SYST:VERS?(@11)", "", "-102"},
        {"1SYST:VERS?", "", "-102"},
        {"SYST:VERS? 1", "", "-108"},
        {"", "", ""},
        {" ; ;", "", ""},
    });
}

// The four switch labels under their own node, short and long.
void labelNodes()
{
    FakeSwitchBank bank;
    ScpiSession session{bank};
    CHECK_EQ(session.execute("ROUT:LAB:INP 'bank',(@1);ROUT:LAB:REL 'relay',(@1);ROUT:LAB:OUTP 'out',(@1);"
                             "ROUT:LAB:OUTN 'name',(@1)"),
             std::string());
    CHECK_EQ(callsOf(bank), std::string("label 1 InputBankLabel bank | label 1 RelayLabel relay | "
                                        "label 1 OutputLabel out | label 1 OutputNameLabel name"));
    CHECK_EQ(session.execute("ROUT:LAB:INPUTBANK? 1;ROUT:LAB:RELAY? 1;ROUT:LAB:OUTPUT? 1;ROUT:LAB:OUTNAME? 1"),
             std::string("\"bank\";\"relay\";\"out\";\"name\"\n"));
    CHECK_EQ(session.execute("ROUT:LAB:OUTPU? 1;ROUT:LAB:OUTNA? 1"), std::string());
    CHECK_EQ(errorCodes(session), std::string("-113 -113"));
}

// Lists through ROUTe:CLOSe? over the fixture: 12 closed and proven, 23
// selected but not proven.
void listsAndRanges()
{
    runRows({
        {"ROUT:CLOS? (@12)", "1\n", ""},
        {"ROUT:CLOS? 12", "1\n", ""},
        {"ROUT:CLOS? (@12,23,54)", "1,0,0\n", ""},
        {"ROUT:CLOS? (@11:14)", "0,1,0,0\n", ""},
        {"ROUT:CLOS? (@14:11)", "0,0,1,0\n", ""},
        {"ROUT:CLOS? (@13:13,12)", "0,1\n", ""},
        {"ROUT:CLOS? ( @ 11 : 12 , 12 )", "0,1,1\n", ""},
        {"ROUT:CLOS?\t(@12)", "1\n", ""},
        // Numbers that are no channel.
        {"ROUT:CLOS? (@10)", "", "-222"},
        {"ROUT:CLOS? (@15)", "", "-222"},
        {"ROUT:CLOS? (@61)", "", "-222"},
        {"ROUT:CLOS? (@1)", "", "-222"},
        {"ROUT:CLOS? (@112)", "", "-222"},
        {"ROUT:CLOS? (@12,0)", "", "-222"},
        {"ROUT:CLOS? (@99999999999999999999999)", "", "-222"},
        {"ROUT:CLOS? (@11:15)", "", "-222"},
        {"ROUT:CLOS? (@11:24)", "", "-224"},
        {"ROUT:CLOS? (@)", "", "-109"},
        // Broken lists.
        {"ROUT:CLOS? (@12", "", "-102"},
        {"ROUT:CLOS? (@12,)", "", "-102"},
        {"ROUT:CLOS? (@,12)", "", "-102"},
        {"ROUT:CLOS? (@12:)", "", "-102"},
        {"ROUT:CLOS? (@12:13:14)", "", "-102"},
        {"ROUT:CLOS? (12)", "", "-102"},
        {"ROUT:CLOS? (@1a)", "", "-102"},
        {"ROUT:CLOS? (@-12)", "", "-102"},
        {"ROUT:CLOS? (@12) x", "", "-102"},
        {"ROUT:CLOS? (@12),", "", "-102"},
        {"ROUT:CLOS? ,(@12)", "", "-102"},
        // Another kind of parameter, or the wrong count.
        {"ROUT:CLOS? \"12\"", "", "-104"},
        {"ROUT:CLOS? ab", "", "-104"},
        {"ROUT:CLOS? 1.2", "", "-104"},
        {"ROUT:CLOS?", "", "-109"},
        {"ROUT:CLOS? (@12),(@23)", "", "-108"},
    });
}

struct EffectRow {
    const char* message;
    const char* calls;
    const char* reply;
    const char* errors;
};

// Each command's calls on the bank, over the fixture. A command that fails
// makes no call at all.
void commandEffects()
{
    const std::vector<EffectRow> rows = {
        {"ROUT:CLOS (@12,23)", "select 1 2 | select 2 3", "", ""},
        {"ROUT:CLOS (@31:31,54)", "select 3 1 | select 5 4", "", ""},
        {"ROUT:CLOS 44", "select 4 4", "", ""},
        {"ROUT:CLOS (@12,14)", "", "", "-224"},
        {"ROUT:CLOS (@12,12)", "", "", "-224"},
        {"ROUT:CLOS (@11:12)", "", "", "-224"},
        {"ROUT:CLOS (@12,61)", "", "", "-222"},
        {"ROUT:CLOS (@)", "", "", "-109"},
        {"ROUT:OPEN (@12,24)", "release 1", "", ""},
        {"ROUT:OPEN (@21:24,11)", "release 2", "", ""},
        {"ROUT:OPEN (@12,60)", "", "", "-222"},
        {"ROUT:OPEN:ALL", "release 1 | release 2 | release 3 | release 4 | release 5", "", ""},
        {"ROUT:OPEN:ALL (@12)", "", "", "-108"},
        {"*RST", "release 1 | release 2 | release 3 | release 4 | release 5", "", ""},
        {"ROUT:CLOS:STAT?", "", "(@12,23)\n", ""},
        {"ROUT:LAB \"Ant \"\"A\"\"\",(@12)", "label 1 BottomLabel Ant \"A\"", "", ""},
        {"ROUT:LAB 'it''s \"x\"',12", "label 1 BottomLabel it's \"x\"", "", ""},
        {"ROUT:LAB '',(@11:14)",
         "label 1 RightLabel  | label 1 BottomLabel  | label 1 LeftLabel  | label 1 TopLabel ", "", ""},
        {"ROUT:LAB \"\xC3\xA9t\xC3\xA9\",(@54)", "label 5 TopLabel \xC3\xA9t\xC3\xA9", "", ""},
        {"ROUT:LAB \"a\rb\",(@54)", "label 5 TopLabel a\rb", "", ""},
        {"ROUT:LAB x,(@12)", "", "", "-104"},
        {"ROUT:LAB \"x\"", "", "", "-109"},
        {"ROUT:LAB (@12),\"x\"", "", "", "-104"},
        {"ROUT:LAB \"x\",(@12),(@13)", "", "", "-108"},
        {"ROUT:LAB \"x\",(@12,19)", "", "", "-222"},
        {"ROUT:LAB \"\xFF\",(@12)", "", "", "-224"},
        {"ROUT:LAB \"\xC0\xAF\",(@12)", "", "", "-224"},
        {"ROUT:LAB \"x,(@12)", "", "", "-102"},
        {"ROUT:LAB:REL \"R1\",(@1:2)", "label 1 RelayLabel R1 | label 2 RelayLabel R1", "", ""},
        {"ROUT:LAB:REL \"R1\",(@6)", "", "", "-222"},
        {"ROUT:LAB:REL \"R1\",(@12)", "", "", "-222"},
        {"ROUT:LAB:REL? (@0)", "", "", "-222"},
        {"MMEM:STOR:STAT \"bench.RFSwitchConfig\"", "store bench.RFSwitchConfig", "", ""},
        {"MMEMORY:LOAD:STATE 'bench'", "load bench", "", ""},
        {"MMEM:LOAD:STAT \"../bench\"", "", "", "-256"},
        {"MMEM:LOAD:STAT \"a..b\"", "", "", "-256"},
        {"MMEM:STOR:STAT \"sub/bench\"", "", "", "-256"},
        {"MMEM:STOR:STAT \"sub\\bench\"", "", "", "-256"},
        {"MMEM:STOR:STAT \"C:bench\"", "", "", "-256"},
        {"MMEM:STOR:STAT \"\"", "", "", "-256"},
        {"MMEM:STOR:STAT \"a\tb\"", "", "", "-256"},
        {"MMEM:STOR:STAT bench", "", "", "-104"},
        {"MMEM:STOR:STAT", "", "", "-109"},
        {"SYST:CARD?", "", "READY\n", ""},
        {"*ESR?", "", "0\n", ""},
        // Relay health.
        {"DIAG:REL:CYCL? (@11:12,54)", "", "0,0,0\n", ""},
        {"DIAGNOSTIC:RELAY:CYCLES:CLEAR (@12,31)", "clear cycles 1 2 | clear cycles 3 1", "", ""},
        {"DIAG:REL:CYCL:CLE (@12,19)", "", "", "-222"},
        {"DIAG:REL:CYCL?", "", "", "-109"},
        {"DIAG:STAT? (@1:5)", "", "OK,NONE SELECTED,STUCK 3,NO CONTACT,OK\n", ""},
        {"DIAG:STAT? (@12)", "", "", "-222"},
        {"ROUT:HIST? \"2026-01-02T03:04:05Z\"", "", "(@12,34,51)\n", ""},
        {"ROUT:HIST? \"2000-01-01T00:00:00Z\"", "", "", "-222"},
        {"ROUT:HIST? \"yesterday\"", "", "", "-224"},
        {"ROUT:HIST? 2026", "", "", "-104"},
    };
    for (const EffectRow& row : rows) {
        check::Case scope(row.message);
        Fixture f;
        CHECK_EQ(f.session.execute(row.message), std::string(row.reply));
        CHECK_EQ(callsOf(f.bank), std::string(row.calls));
        CHECK_EQ(errorCodes(f.session), std::string(row.errors));
    }
}

// Answers that depend on the bank's state and results.
void bankAnswers()
{
    {
        check::Case scope("labels read back, quotes doubled");
        Fixture f;
        f.session.execute("ROUT:LAB 'say \"hi\"',(@12);ROUT:LAB 'two\r\nlines',(@13)");
        CHECK_EQ(f.session.execute("ROUT:LAB? (@12:13,11)"), std::string("\"say \"\"hi\"\"\",\"two  lines\",\"LABEL\"\n"));
    }
    {
        check::Case scope("closed state empty");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        CHECK_EQ(session.execute("ROUT:CLOS:STAT?"), std::string("(@)\n"));
    }
    {
        check::Case scope("card error");
        Fixture f;
        f.bank.status = 5;
        CHECK_EQ(f.session.execute("SYST:CARD?"), std::string("ERROR,5\n"));
    }
    {
        check::Case scope("file error");
        Fixture f;
        f.bank.storeResult = {StateFileResult::Kind::FileError, "disk \"full\"\nreally"};
        CHECK_EQ(f.session.execute("MMEM:STOR:STAT 'x'"), std::string());
        CHECK_EQ(f.session.execute("SYST:ERR?"), std::string("-250,\"Mass storage error;disk \"\"full\"\" really\"\n"));
    }
    {
        check::Case scope("unsaved labels");
        Fixture f;
        f.bank.loadResult = {StateFileResult::Kind::UnsavedChanges, {}};
        f.session.execute("MMEM:LOAD:STAT 'x'");
        CHECK_EQ(f.session.execute("SYST:ERR?"), std::string("-221,\"Settings conflict;labels have unsaved changes\"\n"));
    }
    {
        check::Case scope("error texts");
        Fixture f;
        f.session.execute("FOO;ROUT:CLOS (@19)");
        CHECK_EQ(f.session.execute("SYST:ERR?;SYST:ERR?"),
                 std::string("-113,\"Undefined header\";-222,\"Data out of range;channels are 11 to 54, switch then input\"\n"));
    }
    {
        check::Case scope("cycle counts as the journal keeps them");
        Fixture f;
        f.bank.cycleCounts[12] = 1234567;
        f.bank.cycleCounts[54] = 3;
        CHECK_EQ(f.session.execute("DIAG:REL:CYCL? (@54,12)"), std::string("3,1234567\n"));
        f.session.execute("DIAG:REL:CYCL:CLE (@12)");
        CHECK_EQ(f.session.execute("DIAG:REL:CYCL? (@12)"), std::string("0\n"));
    }
    {
        check::Case scope("no journal: health queries fail, nothing is cleared");
        Fixture f;
        f.bank.journal = false;
        CHECK_EQ(f.session.execute("DIAG:REL:CYCL? (@12);DIAG:STAT? (@1)"), std::string("OK\n"));
        f.session.execute("DIAG:REL:CYCL:CLE (@12);ROUT:HIST? \"2026-01-02T03:04:05Z\"");
        CHECK_EQ(callsOf(f.bank), std::string());
        CHECK_EQ(errorCodes(f.session), std::string("-200 -200 -200"));
    }
    {
        check::Case scope("*RST and *CLS clear the queue; *ESR? holds error classes");
        Fixture f;
        f.session.execute("FOO;ROUT:CLOS (@19)");
        CHECK_EQ(f.session.execute("*RST;SYST:ERR?;*ESR?;*ESR?"), std::string("0,\"No error\";48;0\n"));
        f.session.execute("FOO");
        CHECK_EQ(f.session.execute("*CLS;SYST:ERR?;*ESR?"), std::string("0,\"No error\";0\n"));
    }
}

void multiCommandMessages()
{
    {
        check::Case scope("answers in order, commands between them run");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:OPEN:ALL;ROUT:CLOS (@34);ROUT:CLOS:STAT?;SYST:VERS?;ROUT:CLOS? (@34)"),
                 std::string("(@34);1999.0;0\n"));
    }
    {
        check::Case scope("a failed command: the others still run, its answer is missing");
        Fixture f;
        CHECK_EQ(f.session.execute("SYST:VERS?;FOO?;ROUT:CLOS (@12,13);ROUT:CLOS (@41);*IDN?"),
                 std::string("1999.0;Vornalis,Switch bank 5xSP4T,SIM,0.1\n"));
        CHECK_EQ(callsOf(f.bank), std::string("select 4 1"));
        CHECK_EQ(errorCodes(f.session), std::string("-113 -224"));
    }
    {
        check::Case scope("only failed queries: no line");
        Fixture f;
        CHECK_EQ(f.session.execute("FOO?;ROUT:CLOS? (@99)"), std::string());
    }
    {
        check::Case scope("relative headers continue the previous path");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:CLOS (@41);OPEN (@12);CLOS:STAT?;:ROUT:CLOS? (@41);*IDN?;CLOS? (@23)"),
                 std::string("(@23,41);0;Vornalis,Switch bank 5xSP4T,SIM,0.1;0\n"));
        CHECK_EQ(callsOf(f.bank), std::string("select 4 1 | release 1"));
        CHECK_EQ(f.session.execute("SYST:ERR:NEXT?;NEXT?;:SYST:ERR?;VERS?"),
                 std::string("0,\"No error\";0,\"No error\";0,\"No error\";1999.0\n"));
        CHECK_EQ(f.session.execute("SYST:VERS?;ERR?;:ERR?"), std::string("1999.0;0,\"No error\"\n"));
        CHECK_EQ(errorCodes(f.session), std::string("-113"));
    }
    {
        check::Case scope("a path does not outlive its message");
        Fixture f;
        f.session.execute("SYST:VERS?");
        CHECK_EQ(f.session.execute("VERS?"), std::string());
        CHECK_EQ(errorCodes(f.session), std::string("-113"));
    }
    {
        check::Case scope("\";\" inside strings");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:LAB 'a;b',(@11);ROUT:LAB \"c;'d\",(@13);ROUT:LAB? (@11,13)"),
                 std::string("\"a;b\",\"c;'d\"\n"));
    }
    {
        check::Case scope("an open string takes the rest of the message");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:LAB 'a,(@11);SYST:VERS?"), std::string());
        CHECK_EQ(callsOf(f.bank), std::string(""));
        CHECK_EQ(errorCodes(f.session), std::string("-102"));
    }
}

void errorQueue()
{
    {
        check::Case scope("oldest first, overflow replaces the newest");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        std::string message;
        for (int i = 0; i < 10; ++i)
            message += "FOO;ROUT:CLOS (@99);";
        session.execute(message);
        CHECK_EQ(session.errors().size(), ErrorQueue::kCapacity);
        std::string expected;
        for (int i = 0; i < 15; ++i)
            expected += i % 2 == 0 ? "-113 " : "-222 ";
        expected += "-350";
        CHECK_EQ(errorCodes(session), expected);
    }
    {
        check::Case scope("room again after reading");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        for (int i = 0; i < 20; ++i)
            session.execute("FOO");
        CHECK_EQ(session.execute("SYST:ERR?;SYST:ERR?"), std::string("-113,\"Undefined header\";-113,\"Undefined header\"\n"));
        session.execute("ROUT:CLOS (@99)");
        // After two reads: the 13 first errors left, the -350, then the new one.
        CHECK_EQ(errorCodes(session), std::string("-113 -113 -113 -113 -113 -113 -113 -113 -113 -113 -113 -113 "
                                                  "-113 -350 -222"));
        CHECK_EQ(session.execute("SYST:ERR?"), std::string("0,\"No error\"\n"));
    }
}

void waitingForProof()
{
    {
        check::Case scope("nothing to prove: *OPC? answers at once");
        Fixture f;
        f.bank.readback();
        CHECK_EQ(f.session.execute("*OPC?;*WAI;SYST:VERS?"), std::string("1;1999.0\n"));
        CHECK(!f.session.waiting());
    }
    {
        check::Case scope("*OPC? waits for the readback, later messages queue");
        Fixture f;
        f.bank.readback();
        CHECK_EQ(f.session.execute("ROUT:CLOS (@44);*OPC?;ROUT:CLOS? (@44)"), std::string());
        CHECK(f.session.waiting());
        CHECK(!f.session.selectionsProven());
        CHECK_EQ(f.session.execute("SYST:VERS?"), std::string());
        CHECK_EQ(f.session.execute("ROUT:CLOS (@11)"), std::string());
        CHECK_EQ(callsOf(f.bank), std::string("select 4 4"));
        f.bank.readback();
        CHECK(f.session.selectionsProven());
        CHECK_EQ(f.session.resume(true), std::string("1;1\n1999.0\n"));
        CHECK(!f.session.waiting());
        CHECK_EQ(callsOf(f.bank), std::string("select 4 4 | select 1 1"));
        CHECK_EQ(errorCodes(f.session), std::string());
    }
    {
        check::Case scope("no proof by the deadline: -240, *OPC? still answers");
        Fixture f;
        f.bank.stuck[3] = true;
        CHECK_EQ(f.session.execute("ROUT:CLOS (@31);*OPC?;ROUT:CLOS? (@31)"), std::string());
        f.bank.readback();
        CHECK(!f.session.selectionsProven());
        CHECK_EQ(f.session.resume(false), std::string("1;0\n"));
        CHECK_EQ(f.session.execute("SYST:ERR?"), std::string("-240,\"Hardware error;not proven by readback: switch 3\"\n"));
    }
    {
        check::Case scope("*WAI answers nothing itself; a second wait in the rest");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:CLOS (@21);*WAI;ROUT:CLOS? (@21);ROUT:CLOS (@52);*OPC?"), std::string());
        f.bank.readback();
        CHECK_EQ(f.session.resume(true), std::string());
        CHECK(f.session.waiting());
        f.bank.readback();
        CHECK_EQ(f.session.resume(true), std::string("1;1\n"));
        CHECK_EQ(f.session.resume(true), std::string());
    }
    {
        check::Case scope("queue while waiting is bounded; a long line keeps its place");
        Fixture f;
        f.session.execute("*WAI");
        CHECK(f.session.waiting());
        f.session.execute("FOO");
        f.session.lineTooLong();
        const std::string big = "SYST:VERS?;" + std::string(1000, ' ');
        for (int i = 0; i < 100; ++i)
            f.session.execute(big);
        f.session.execute("SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?");
        f.bank.readback();
        const std::string reply = f.session.resume(true);
        std::size_t lines = 0;
        for (const char c : reply)
            lines += c == '\n';
        CHECK(lines > 50 && lines < 66);
        const std::string tail = "-113,\"Undefined header\";-223,\"Too much data;message dropped: too long\";"
                                 "-223,\"Too much data;message dropped: too long\";0,\"No error\"\n";
        CHECK(reply.size() > tail.size() && reply.compare(reply.size() - tail.size(), tail.size(), tail) == 0);
    }
}

// The frames that `bytes` completes, as text: "A" "B" <too long>.
std::string framesOf(LineFramer& framer, std::string_view bytes)
{
    std::string out;
    while (std::optional<LineFramer::Frame> frame = framer.take(bytes))
        out += (out.empty() ? "" : " ") + (frame->tooLong ? std::string("<too long>") : check::describe(frame->message));
    CHECK(bytes.empty());
    return out;
}

void framing()
{
    {
        check::Case scope("LF, CR LF, empty lines, a CR inside");
        LineFramer framer;
        CHECK_EQ(framesOf(framer, "A\nB\r\n\n\r\nC\rD\r\r\nE"), std::string(R"("A" "B" "" "" "C\x0DD\x0D")"));
        CHECK_EQ(framer.pendingBytes(), std::size_t(1));
        CHECK_EQ(framesOf(framer, "\n"), std::string(R"("E")"));
    }
    {
        check::Case scope("split across reads, even inside CR LF");
        const std::string input = "ROUT:CLOS (@12)\r\n*IDN?\r\n";
        LineFramer framer;
        std::string frames;
        for (const char c : input)
            frames += framesOf(framer, std::string_view(&c, 1));
        CHECK_EQ(frames, std::string(R"x("ROUT:CLOS (@12)""*IDN?")x"));
    }
    {
        check::Case scope("the limit is on the content");
        const std::string full(LineFramer::kMaxLine, 'x');
        const std::string shown = check::describe(full);
        LineFramer framer;
        CHECK_EQ(framesOf(framer, full + "\n" + full + "\r\nok\n" + full + "x\nok\n" + full + "\r\r\nok\n"),
                 shown + " " + shown + R"( "ok" <too long> "ok" <too long> "ok")");
        CHECK_EQ(framer.pendingBytes(), std::size_t(0));
        CHECK_EQ(framesOf(framer, full + "\r"), std::string());
        CHECK_EQ(framer.pendingBytes(), LineFramer::kMaxLine + 1);
        CHECK_EQ(framesOf(framer, "\n"), shown);
        CHECK_EQ(framesOf(framer, full + "\r"), std::string());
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
        for (int i = 0; i < 256; ++i)
            feed(chunk);
        feed("',(@11)\r\nSYST:ERR?;SYST:ERR?;ROUT:CLOS (@12)\r\nROUT:CLOS:STAT?\n");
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
    const char* const words[] = {"ROUT", ":CLOS", ":OPEN", ":ALL", ":LAB", ":REL", ":STAT", "?", " (@", "12",
                                 ":", "54", ",", ")", "'", "\"", ";", "*OPC?", "*WAI", "*RST", "SYST:ERR?",
                                 "MMEM:STOR:STAT", " 'a'", "\r", "\xFF", " ", "99", "*IDN?"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    FakeSwitchBank bank;
    ScpiSession session{bank};
    LineFramer framer;
    bool ok = true;
    for (int round = 0; round < 3000 && ok; ++round) {
        std::string bytes;
        const int pieces = int(next() % 12);
        for (int i = 0; i < pieces; ++i) {
            if (next() % 3 == 0)
                bytes += char(next() & 0xFF);
            else
                bytes += words[next() % (sizeof words / sizeof *words)];
        }
        bytes += '\n';
        std::string_view view = bytes;
        std::size_t messages = 0;
        std::string reply;
        while (std::optional<LineFramer::Frame> frame = framer.take(view)) {
            ++messages;
            reply += frame->tooLong ? session.lineTooLong() : session.execute(frame->message);
        }
        while (session.waiting()) {
            bank.readback();
            reply += session.resume(next() % 2 == 0);
        }
        std::size_t lines = 0;
        for (const char c : reply)
            lines += c == '\n';
        ok = CHECK(lines <= messages) && CHECK(reply.empty() || reply.back() == '\n')
             && CHECK(session.errors().size() <= ErrorQueue::kCapacity);
    }
}

}  // namespace

int main()
{
    // An exception (the fake bank's range checks) fails that part, not the program.
    const struct {
        const char* name;
        void (*run)();
    } parts[] = {
        {"header forms", headerForms},
        {"label nodes", labelNodes},
        {"lists and ranges", listsAndRanges},
        {"command effects", commandEffects},
        {"bank answers", bankAnswers},
        {"multi-command messages", multiCommandMessages},
        {"error queue", errorQueue},
        {"waiting for proof", waitingForProof},
        {"framing", framing},
        {"random input", randomInput},
    };
    for (const auto& part : parts) {
        check::Case scope(part.name);
        try {
            part.run();
        } catch (const std::exception& e) {
            CHECK_EQ(std::string(e.what()), std::string("no exception"));
        }
    }
    return check::finish();
}
