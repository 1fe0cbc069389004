// The session: answers that depend on the bank, messages of several
// commands, the error queue, and waiting for the readback to prove a
// selection.
#include "ScpiTestSupport.h"

#include <cstddef>

namespace scpitest {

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

}  // namespace scpitest
