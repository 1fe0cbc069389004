// The session: answers that depend on the bank, messages of several
// commands, the error queue, and waiting for the readback to prove a
// selection.
#include "ScpiTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scpitest {

// Answers that depend on the bank's state and results.
void bankAnswers()
{
    {
        check::Case scope("labels read back, quotes doubled, CR LF one space as in the rename box");
        Fixture f;
        // The line break sits inside the quoted string, so it belongs to the label and does not
        // end the message.
        f.session.execute("ROUT:LAB 'say \"hi\"',(@12);ROUT:LAB 'two\r\nlines',(@13)");
        // The answers follow the order of the list, 12, 13, then 11. Channel 11 was not renamed
        // and shows the label it started with.
        CHECK_EQ(f.session.execute("ROUT:LAB? (@12:13,11)"), std::string("\"say \"\"hi\"\"\",\"two lines\",\"LABEL\"\n"));
    }
    {
        check::Case scope("closed state empty");
        // A bare bank is used because the fixture starts with 12 and 23 selected. With no
        // selection the reply is still a well-formed list.
        FakeSwitchBank bank;
        ScpiSession session{bank};
        CHECK_EQ(session.execute("ROUT:CLOS:STAT?"), std::string("(@)\n"));
    }
    {
        check::Case scope("card error");
        Fixture f;
        // Any card status set here changes the answer from READY to ERROR with the number behind
        // it.
        f.bank.status = 5;
        CHECK_EQ(f.session.execute("SYST:CARD?"), std::string("ERROR,5\n"));
    }
    {
        check::Case scope("file error");
        Fixture f;
        // The detail holds a quote and a line feed on purpose: sent as they are, the first would
        // end the quoted error text early and the second would split the reply into two lines.
        f.bank.storeResult = {StateFileResult::Kind::FileError, "disk \"full\"\nreally"};
        CHECK_EQ(f.session.execute("MMEM:STOR:STAT 'x'"), std::string());
        // The detail follows the standard text after a semicolon, with its quotes doubled and the
        // line feed turned into a space.
        CHECK_EQ(f.session.execute("SYST:ERR?"), std::string("-250,\"Mass storage error;disk \"\"full\"\" really\"\n"));
    }
    {
        check::Case scope("unsaved labels");
        Fixture f;
        // The bank gives no detail with this result, so the words after the semicolon in the reply
        // are the session's own.
        f.bank.loadResult = {StateFileResult::Kind::UnsavedChanges, {}};
        f.session.execute("MMEM:LOAD:STAT 'bench'");
        CHECK_EQ(f.session.execute("SYST:ERR?"), std::string("-221,\"Settings conflict;labels have unsaved changes\"\n"));
    }
    {
        check::Case scope("error texts");
        Fixture f;
        f.session.execute("FOO;ROUT:CLOS (@19)");
        // Each SYST:ERR? takes one entry off the queue, so two in one message give two different
        // errors, the oldest first.
        CHECK_EQ(f.session.execute("SYST:ERR?;SYST:ERR?"),
                 std::string("-113,\"Undefined header\";-222,\"Data out of range;channels are 11 to 54, switch then input\"\n"));
    }
    {
        check::Case scope("cycle counts as the bank keeps them");
        Fixture f;
        // The counts are keyed by channel number, so 12 is switch 1, input 2.
        f.bank.cycleCounts[12] = 1234567;
        f.bank.cycleCounts[54] = 3;
        CHECK_EQ(f.session.execute("DIAG:REL:CYCL? (@54,12)"), std::string("3,1234567\n"));
        f.session.execute("DIAG:REL:CYCL:CLE (@12)");
        CHECK_EQ(f.session.execute("DIAG:REL:CYCL? (@12)"), std::string("0\n"));
    }
    {
        check::Case scope("no journal: history fails, the bank's counts since the start answer");
        Fixture f;
        f.bank.journal = false;
        f.bank.cycleCounts[12] = 2;
        // Neither answer needs the journal: the count is the bank's own and the state is judged
        // from the bank.
        CHECK_EQ(f.session.execute("DIAG:REL:CYCL? (@12);DIAG:STAT? (@1)"), std::string("2;OK\n"));
        // Clearing a count works without a journal as well, so the only error expected below is
        // the one from the history query.
        f.session.execute("DIAG:REL:CYCL:CLE (@12);ROUT:HIST? \"2026-01-02T03:04:05Z\"");
        CHECK_EQ(callsOf(f.bank), std::string("clear cycles 1 2"));
        CHECK_EQ(errorCodes(f.session), std::string("-200"));
    }
    {
        check::Case scope("*RST keeps the queue and every register; *CLS clears queue and events, not enables");
        Fixture f;
        // FOO raises the command error bit (32) and the bad channel the execution error bit (16),
        // so the event status register holds 48 and the queue two entries. The enables are chosen
        // so that each has an event to let through.
        f.session.execute("FOO;ROUT:CLOS (@19);*ESE 16;*SRE 32;STAT:OPER:ENAB 2");
        // The status byte 244 is 128 for the enabled OPERation event, 64 for the summary that *SRE
        // 32 lets through, 32 for the event status bit enabled by *ESE 16, 16 for the answers
        // already waiting and 4 for the error queue. *RST must have cleared none of these.
        CHECK_EQ(f.session.execute("*RST;SYST:ERR:COUN?;*ESE?;*SRE?;STAT:OPER:ENAB?;*STB?"),
                 std::string("2;16;32;2;244\n"));
        CHECK_EQ(callsOf(f.bank), std::string("release 1 | release 2 | release 3 | release 4 | release 5"));
        // Reading the register clears it, so 32 + 16 = 48 is seen once and then 0.
        CHECK_EQ(f.session.execute("*ESR?;*ESR?"), std::string("48;0\n"));
        f.session.execute("FOO");
        // Count and both event registers read 0, while 16 and 2 are the enables set at the start.
        // The FOO just before makes sure there is something new to clear.
        CHECK_EQ(f.session.execute("*CLS;SYST:ERR:COUN?;*ESR?;STAT:OPER?;*ESE?;STAT:OPER:ENAB?"),
                 std::string("0;0;0;16;2\n"));
        CHECK_EQ(errorCodes(f.session), std::string());
    }
    {
        check::Case scope("*TST? moves nothing and queues one -330 per finding");
        Fixture f;
        f.bank.findings = {"switch 3 input 2 reads set without a selection", "switch 1 input 1: card status 5"};
        // The answer is 1 for a failed test however many findings there are. The details are in
        // the queue, in the order the bank gave them.
        CHECK_EQ(f.session.execute("*TST?;SYST:ERR:ALL?"),
                 std::string("1;-330,\"Self-test failed;switch 3 input 2 reads set without a selection\","
                             "-330,\"Self-test failed;switch 1 input 1: card status 5\"\n"));
        CHECK_EQ(callsOf(f.bank), std::string());
        // SYST:ERR:ALL? has emptied the queue, so the next count shows the errors of the second
        // self-test alone.
        f.bank.findings.clear();
        CHECK_EQ(f.session.execute("*TST?;SYST:ERR:COUN?"), std::string("0;0\n"));
    }
}

// Covers how one message is split and run: commands are separated by semicolons outside strings,
// they run in order, their answers join into one line, and a relative header takes its path from
// the command before it. A failure stops neither the message nor the answers of the other
// commands.
void multiCommandMessages()
{
    {
        check::Case scope("answers in order, commands between them run");
        Fixture f;
        // CLOS:STAT? lists 34 as soon as it is selected, while CLOS? answers 0 because no readback
        // has proven it yet. The two queries are meant to differ here.
        CHECK_EQ(f.session.execute("ROUT:OPEN:ALL;ROUT:CLOS (@34);ROUT:CLOS:STAT?;SYST:VERS?;ROUT:CLOS? (@34)"),
                 std::string("(@34);1999.0;0\n"));
    }
    {
        check::Case scope("a failed command: the others still run, its answer is missing");
        Fixture f;
        // Closing 12 and 13 fails because both are inputs of switch 1, and the command after it
        // still selects 41. The line has no empty place for the unknown FOO?.
        CHECK_EQ(f.session.execute("SYST:VERS?;FOO?;ROUT:CLOS (@12,13);ROUT:CLOS (@41);*IDN?"),
                 std::string("1999.0;Vornalis,Switch bank 5xSP4T,SIM,0.1\n"));
        CHECK_EQ(callsOf(f.bank), std::string("select 4 1"));
        CHECK_EQ(errorCodes(f.session), std::string("-113 -224"));
    }
    {
        check::Case scope("only failed queries: no line");
        Fixture f;
        // Without any answer there is not even a line end, so a client must not expect a line for
        // a query that failed.
        CHECK_EQ(f.session.execute("FOO?;ROUT:CLOS? (@99)"), std::string());
    }
    {
        check::Case scope("relative headers continue the previous path");
        Fixture f;
        // OPEN continues below ROUT. CLOS:STAT? moves the path down to ROUT:CLOS, and the leading
        // colon starts again from the root, which brings it back to ROUT. *IDN? leaves the path
        // alone, so the last CLOS? is ROUT:CLOS?. Opening 12 leaves 23 and 41 selected, and
        // neither is proven, hence the two zeros.
        CHECK_EQ(f.session.execute("ROUT:CLOS (@41);OPEN (@12);CLOS:STAT?;:ROUT:CLOS? (@41);*IDN?;CLOS? (@23)"),
                 std::string("(@23,41);0;Vornalis,Switch bank 5xSP4T,SIM,0.1;0\n"));
        CHECK_EQ(callsOf(f.bank), std::string("select 4 1 | release 1"));
        // After SYST:ERR:NEXT? the path is SYST:ERR, so NEXT? is found there. After :SYST:ERR? it
        // is SYST, where VERS? is found.
        CHECK_EQ(f.session.execute("SYST:ERR:NEXT?;NEXT?;:SYST:ERR?;VERS?"),
                 std::string("0,\"No error\";0,\"No error\";0,\"No error\";1999.0\n"));
        // ERR? works below SYST, but :ERR? is looked up at the root, where there is no such
        // command. This is the single -113 expected below.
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
        // Each string also holds the separator, and the second one a quote of the other kind,
        // which must not end it either.
        CHECK_EQ(f.session.execute("ROUT:LAB 'a;b',(@11);ROUT:LAB \"c;'d\",(@13);ROUT:LAB? (@11,13)"),
                 std::string("\"a;b\",\"c;'d\"\n"));
    }
    {
        check::Case scope("an open string takes the rest of the message");
        Fixture f;
        // Without its closing quote the string swallows the semicolon, so SYST:VERS? is text and
        // not a command. The result is one syntax error and no answer.
        CHECK_EQ(f.session.execute("ROUT:LAB 'a,(@11);SYST:VERS?"), std::string());
        CHECK_EQ(callsOf(f.bank), std::string(""));
        CHECK_EQ(errorCodes(f.session), std::string("-102"));
    }
}

// The queue has a fixed capacity. An error that finds it full is lost and the last entry becomes
// -350, so the first causes are kept and the client learns that something is missing.
void errorQueue()
{
    {
        check::Case scope("oldest first, overflow replaces the newest");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        std::string message;
        // Each round adds two errors, -113 and then -222, which makes 20 and so more than the
        // queue holds.
        for (int i = 0; i < 10; ++i)
            message += "FOO;ROUT:CLOS (@99);";
        session.execute(message);
        CHECK_EQ(session.errors().size(), ErrorQueue::kCapacity);
        std::string expected;
        // The first 15 errors survive in turn, from -113 at i = 0 to -113 at i = 14. The sixteenth
        // place holds the -350.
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
        // errorCodes takes the entries out as it reads them, so the queue is empty by now. Other
        // tests rely on this to check one step at a time.
        CHECK_EQ(session.execute("SYST:ERR?"), std::string("0,\"No error\"\n"));
    }
}

// A command during which a driver call fails queues one error, whatever
// else it reports; what it changed stays changed.
void driverFailures()
{
    // Status 5 is reported as -241 and the other non-zero values used here, 1, 2 and 4, as -240.
    // The error is counted per command: (@12,23) makes two failing selections and queues one
    // error, while a close and an open queue one each. A list refused for its channels makes no
    // driver call and so reports only -222, and queries report nothing.
    const struct {
        const char* message;
        // The status the fake's switching calls return; zero is success.
        std::uint32_t selectStatus;
        // The status a load carries in its result, kept apart because a load reports through that
        // result and not through single selections.
        std::uint32_t loadStatus;
        const char* errors;  // SYST:ERR:ALL?
    } rows[] = {
        {"ROUT:CLOS (@12,23)", 5, 0, "-241,\"Hardware missing;card status 5\""},
        {"ROUT:CLOS (@12,23)", 4, 0, "-240,\"Hardware error;card status 4\""},
        {"ROUT:CLOS (@12);ROUT:OPEN (@12)", 1, 0,
         "-240,\"Hardware error;card status 1\",-240,\"Hardware error;card status 1\""},
        {"*RST", 5, 0, "-241,\"Hardware missing;card status 5\""},
        {"ROUT:OPEN:ALL", 2, 0, "-240,\"Hardware error;card status 2\""},
        {"MMEM:LOAD:STAT 'bench'", 0, 5, "-241,\"Hardware missing;card status 5\""},
        {"ROUT:CLOS (@12,61)", 5, 0, "-222,\"Data out of range;channels are 11 to 54, switch then input\""},
        {"ROUT:CLOS:STAT?;ROUT:CLOS? (@12)", 5, 0, "0,\"No error\""},
    };
    for (const auto& row : rows) {
        check::Case scope(row.message);
        Fixture f;
        // Both values are set before the message runs, and the fixture is new for each row, so a
        // failing driver does not carry over.
        f.bank.driverStatus = row.selectStatus;
        f.bank.loadResult.driverStatus = row.loadStatus;
        f.session.execute(row.message);
        CHECK_EQ(f.session.execute("SYST:ERR:ALL?"), std::string(row.errors) + "\n");
    }
    {
        check::Case scope("the selection is recorded though its calls failed");
        Fixture f;
        f.bank.driverStatus = 5;
        // The failed selection is listed as closed state because the bank records it before the
        // hardware confirms it. The 16 is the execution error bit, which hardware errors in the
        // -200 range raise as well.
        CHECK_EQ(f.session.execute("ROUT:CLOS (@34);:ROUT:CLOS:STAT?;*ESR?"), std::string("(@12,23,34);16\n"));
        CHECK_EQ(callsOf(f.bank), std::string("select 3 4"));
    }
}

// A journal that is not written is never quoted: its queries fail and
// change nothing. (The closure counts are the bank's, and answer.)
void journalHonesty()
{
    // Both queries read the journal, so they must fail alike in each of the two situations below.
    const char* const commands[] = {"ROUT:HIST? \"2026-01-02T03:04:05Z\"", "DIAG:JOUR?"};
    for (const char* command : commands) {
        check::Case scope(command);
        {
            Fixture f;
            // The time is passed on as text in the error, so the client learns from when on
            // entries are missing.
            f.bank.notWrittenSince = "2026-03-01T10:00:00.000Z";
            f.bank.cycleCounts[12] = 7;
            // No partial answer may be given, since a client could not tell it from a complete
            // one.
            CHECK_EQ(f.session.execute(command), std::string());
            CHECK_EQ(f.session.execute("SYST:ERR?"),
                     std::string("-200,\"Execution error;journal not written since 2026-03-01T10:00:00.000Z\"\n"));
            CHECK_EQ(callsOf(f.bank), std::string());
        }
        {
            Fixture f;
            // With no journal at all there is no time to name, so the detail differs although the
            // code is the same -200.
            f.bank.journal = false;
            CHECK_EQ(f.session.execute(command), std::string());
            CHECK_EQ(f.session.execute("SYST:ERR?"), std::string("-200,\"Execution error;no journal is kept\"\n"));
        }
    }
}

// Conditions come from the bank and are the same for every client; events,
// enables and transition filters are each client's own.
void statusRegisters()
{
    {
        check::Case scope("QUEStionable conditions");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        // Switch 3 starts with input 1 selected and not proven, which is what the proof timeout
        // below is measured on.
        bank.preset(3, 1, false);
        // OPERation bit 1 follows the bank's settling; QUEStionable bit 9
        // rises once the proof timeout has passed.
        CHECK_EQ(session.execute("STAT:QUES:COND?;:STAT:OPER:COND?"), std::string("0;2\n"));
        bank.settlingSwitches.clear();
        // One millisecond before the timeout the switch is neither settling nor overdue, so both
        // registers read 0.
        bank.nowMs += kDefaultProofTimeoutMs - 1;
        CHECK_EQ(session.execute("STAT:QUES:COND?;:STAT:OPER:COND?"), std::string("0;0\n"));
        // The bit rises at the timeout itself and not one millisecond later.
        bank.nowMs += 1;
        CHECK_EQ(session.execute("STAT:QUES:COND?;:STAT:OPER:COND?"), std::string("512;0\n"));
        bank.status = 5;
        bank.stopped = true;
        // 512 is the overdue proof, 1024 the card status and 2048 the stopped flag, together 3584.
        CHECK_EQ(session.execute("STAT:QUES:COND?"), std::string("3584\n"));
        bank.readback();
        bank.status = 0;
        // The readback ends the 512 and status 0 the 1024, while the stopped flag still stands.
        // The event register holds all three bits that rose since the start. Reading it clears it,
        // and 2048 does not come back, because a condition that merely persists is no new event.
        CHECK_EQ(session.execute("STAT:QUES:COND?;EVEN?;EVEN?"), std::string("2048;3584;0\n"));
    }
    {
        check::Case scope("transition filters and summaries, per client");
        FakeSwitchBank bank;
        ScpiSession a{bank};
        ScpiSession b{bank};
        // Client a turns the rising edge off and the falling edge of bit 10 on, and enables the
        // QUEStionable summary (8) for service requests. Client b keeps the default filter, which
        // reacts to rising edges.
        a.execute("STAT:QUES:PTR 0;NTR 1024;ENAB 1024;*SRE 8");
        b.execute("STAT:QUES:ENAB 1024");
        bank.status = 5;
        // readbackDone makes a session look at the bank's conditions again. Each session has to be
        // told, since each keeps its own events. No message is waiting, so there is no answer to
        // send.
        CHECK_EQ(a.readbackDone(), std::string());
        CHECK_EQ(b.readbackDone(), std::string());
        // The rise is filtered out for client a.
        CHECK_EQ(a.execute("*STB?;STAT:QUES?"), std::string("0;0\n"));
        // Client b sees the same rise as an event. Its *SRE is still 0, so the byte is 8 without
        // the 64.
        CHECK_EQ(b.execute("*STB?"), std::string("8\n"));
        bank.status = 0;
        a.readbackDone();
        b.readbackDone();
        // The fall is the event for client a: 8 for the summary plus 64 because *SRE 8 lets it
        // through.
        CHECK_EQ(a.execute("*STB?"), std::string("72\n"));
        // Reading the event register clears its summary at once, so only the 16 for the answer
        // already waiting is left.
        CHECK_EQ(a.execute("STAT:QUES?;*STB?"), std::string("1024;16\n"));
        // Client b still holds the event from the rise, and the fall adds none after it has been
        // read.
        CHECK_EQ(b.execute("STAT:QUES?;STAT:QUES?"), std::string("1024;0\n"));
    }
    {
        check::Case scope("a selection settles within one message: its rising edge is an event");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        CHECK_EQ(session.execute("ROUT:CLOS (@44);:STAT:OPER:COND?"), std::string("2\n"));
        // Proves switch 4 alone, unlike readback(), which covers the whole bank.
        bank.readBack(4);
        // The condition is over, but its rising edge was latched, so a client that looks late
        // still finds the 2 once.
        CHECK_EQ(session.execute("STAT:OPER:COND?;EVEN?;EVEN?"), std::string("0;2;0\n"));
    }
}

// Covers *OPC?, *WAI and *OPC for one client. A wait holds the rest of its message and the later
// messages, and covers the switches this session selected. It ends when readbackDone finds them
// proven or when deadlinePassed is called; the rest then runs and its answers are returned by that
// same call.
void waitingForProof()
{
    {
        check::Case scope("nothing of ours to prove: *OPC? answers at once, other clients' switches aside");
        Fixture f;
        // The fixture has switch 2 selected but not proven. This session did not select it, so
        // nothing is awaited.
        CHECK_EQ(f.session.execute("*OPC?;*WAI;SYST:VERS?"), std::string("1;1999.0\n"));
        CHECK(!f.session.waiting());
    }
    {
        check::Case scope("*OPC? waits for the readback of our switch, later messages queue");
        Fixture f;
        // The query behind *OPC? must not run yet, as it would answer 0 for a switch that is about
        // to be proven.
        CHECK_EQ(f.session.execute("ROUT:CLOS (@44);*OPC?;ROUT:CLOS? (@44)"), std::string());
        CHECK(f.session.waiting());
        // Switch 2 is unproven too but is not in the list, because it is not this session's
        // selection.
        CHECK(f.session.pendingSwitches() == std::vector<int>{4});
        CHECK_EQ(f.session.execute("SYST:VERS?"), std::string());
        CHECK_EQ(f.session.execute("ROUT:CLOS (@11)"), std::string());
        // The later ROUT:CLOS (@11) has been queued and not run, so the bank has seen one
        // selection.
        CHECK_EQ(callsOf(f.bank), std::string("select 4 4"));
        // A readback that proves nothing new leaves the wait as it is.
        CHECK_EQ(f.session.readbackDone(), std::string());
        f.bank.readBack(4);
        // The first line completes the held message, 1 from *OPC? and 1 from the query. The queued
        // messages then run in order, each with a line of its own, and the one that only selects
        // adds none.
        CHECK_EQ(f.session.readbackDone(), std::string("1;1\n1999.0\n"));
        CHECK(!f.session.waiting());
        CHECK_EQ(callsOf(f.bank), std::string("select 4 4 | select 1 1"));
        CHECK_EQ(errorCodes(f.session), std::string());
    }
    {
        check::Case scope("no proof by the deadline: -240 names our switch, *OPC? still answers");
        Fixture f;
        // A stuck switch stays unproven whatever readback runs, so the wait can end only by its
        // deadline.
        f.bank.stuck[3] = true;
        CHECK_EQ(f.session.execute("ROUT:CLOS (@31);*OPC?;ROUT:CLOS? (@31)"), std::string());
        f.bank.readback();
        CHECK_EQ(f.session.readbackDone(), std::string());
        // *OPC? still answers 1, so the client is not left without a reply. The 0 after it and the
        // queued error show that the switch did not arrive.
        CHECK_EQ(f.session.deadlinePassed(), std::string("1;0\n"));
        CHECK_EQ(f.session.execute("SYST:ERR?"),
                 std::string("-240,\"Hardware error;not proven by readback: switch 3\"\n"));
        // With no wait left, a deadline that comes late does nothing and queues nothing.
        CHECK_EQ(f.session.deadlinePassed(), std::string());
    }
    {
        check::Case scope("*WAI answers nothing itself; a second wait in the rest starts a new deadline");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:CLOS (@21);*WAI;ROUT:CLOS? (@21);ROUT:CLOS (@52);*OPC?"), std::string());
        // Kept to compare with the second wait. The number changes with each wait, which lets a
        // deadline set for the first be told from one for the second.
        const unsigned first = f.session.waitNumber();
        f.bank.readback();
        // The answer before the second wait goes at once; the line ends after it.
        CHECK_EQ(f.session.readbackDone(), std::string("1"));
        CHECK(f.session.waiting());
        CHECK(f.session.waitNumber() != first);
        f.bank.readback();
        // The separator comes with the later answer, so that the pieces join to 1;1 and a line
        // end.
        CHECK_EQ(f.session.readbackDone(), std::string(";1\n"));
        CHECK_EQ(f.session.readbackDone(), std::string());
    }
    {
        check::Case scope("a load: every switch it selects is awaited");
        Fixture f;
        CHECK_EQ(f.session.execute("MMEM:LOAD:STAT 'bench';*OPC?"), std::string());
        // Selections made by the bank during a load count as the session's own, as if it had
        // closed the channels itself.
        CHECK(f.session.pendingSwitches() == (std::vector<int>{1, 3}));
    }
    {
        check::Case scope("a route: *OPC? waits for all its switches");
        Fixture f;
        CHECK_EQ(f.session.execute("ROUT:PATH:DEF \"TX\",(@31,44);CLOS \"TX\";*OPC?"), std::string());
        CHECK(f.session.pendingSwitches() == (std::vector<int>{3, 4}));
        f.bank.readBack(3);
        // One switch of the route is proven and the other is not, so there is no answer yet.
        CHECK_EQ(f.session.readbackDone(), std::string());
        f.bank.readBack(4);
        CHECK_EQ(f.session.readbackDone(), std::string("1\n"));
    }
    {
        check::Case scope("a load refused by an interlock: -221 naming it, nothing awaited");
        Fixture f;
        f.bank.loadResult = {StateFileResult::Kind::Interlock, "PA into analyzer"};
        // The refused load selected nothing, so *OPC? answers 1 without a wait and the error can
        // be read within the same message.
        CHECK_EQ(f.session.execute("MMEM:LOAD:STAT 'bench';*OPC?;SYST:ERR?"),
                 std::string("1;-221,\"Settings conflict;interlock PA into analyzer\"\n"));
    }
    {
        check::Case scope("*OPC never blocks; its bit is set once our switches are proven");
        Fixture f;
        // *ESR? reads 0 because the operation is still running, and the rest of the message runs
        // without a pause.
        CHECK_EQ(f.session.execute("ROUT:CLOS (@52);*OPC;*ESR?;SYST:VERS?"), std::string("0;1999.0\n"));
        CHECK(!f.session.waiting());
        // waiting() and operationPending() are separate: a pending *OPC holds no command back, but
        // the session still has to be told about readbacks.
        CHECK(f.session.operationPending());
        f.bank.readBack(5);
        f.session.readbackDone();
        CHECK(!f.session.operationPending());
        // The operation complete bit has the value 1, and reading clears it as it does the other
        // event bits.
        CHECK_EQ(f.session.execute("*ESR?;*ESR?"), std::string("1;0\n"));
    }
    {
        check::Case scope("*CLS and *RST forget a pending *OPC");
        for (const char* clear : {"*CLS", "*RST"}) {
            Fixture f;
            // The clearing command comes after *OPC in the same message, when switch 5 is selected
            // and not yet proven.
            f.session.execute(std::string("ROUT:CLOS (@52);*OPC;") + clear);
            CHECK(!f.session.operationPending());
            f.bank.readBack(5);
            f.session.readbackDone();
            // Switch 5 has since been read back, but the request was dropped, so the bit must stay
            // 0.
            CHECK_EQ(f.session.execute("*ESR?"), std::string("0\n"));
        }
    }
    {
        check::Case scope("a pending *OPC at the deadline: -240 and its bit");
        Fixture f;
        f.bank.stuck[5] = true;
        f.session.execute("ROUT:CLOS (@52);*OPC");
        f.session.deadlinePassed();
        // 17 is the operation complete bit (1) plus the execution error bit (16). The bit is set
        // at the deadline too, so a client that polls for it does not wait forever.
        CHECK_EQ(f.session.execute("*ESR?;SYST:ERR?"),
                 std::string("17;-240,\"Hardware error;not proven by readback: switch 5\"\n"));
    }
    {
        check::Case scope("queue while waiting is bounded; a long line keeps its place");
        Fixture f;
        // The wait at the end of this message makes everything that follows go into the queue.
        f.session.execute("ROUT:CLOS (@11);*WAI");
        CHECK(f.session.waiting());
        f.session.execute("FOO");
        // Reports a line that was too long to be received. It takes its turn in the queue, so its
        // -223 must come after the -113 of the FOO before it.
        f.session.lineTooLong();
        // Each message is 1011 bytes long but gives one short line, so the lines of the reply
        // count the messages that were kept.
        const std::string big = "SYST:VERS?;" + std::string(1000, ' ');
        for (int i = 0; i < 100; ++i)
            f.session.execute(big);
        // This short message arrives after some have been dropped and is still taken. It reads
        // four entries, one more than there should be, to show that the queue ends there.
        f.session.execute("SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?");
        f.bank.readback();
        const std::string reply = f.session.readbackDone();
        std::size_t lines = 0;
        for (const char c : reply)
            lines += c == '\n';
        // All 100 messages would give 101 lines with the one from the error queries. Between 51
        // and 65 means that the queue took a good part of them and refused the rest.
        CHECK(lines > 50 && lines < 66);
        // The first -223 is the line that was too long. The second stands for all the messages
        // dropped from the full queue, which are reported once and not one by one.
        const std::string tail = "-113,\"Undefined header\";-223,\"Too much data;message dropped: too long\";"
                                 "-223,\"Too much data;message dropped: too long\";0,\"No error\"\n";
        CHECK(reply.size() > tail.size() && reply.compare(reply.size() - tail.size(), tail.size(), tail) == 0);
    }
}

// Two clients on one bank: each waits for its own selections only.
void perClientWaits()
{
    {
        check::Case scope("a stuck switch of one client does not hold the other");
        FakeSwitchBank bank;
        ScpiSession stuck{bank};
        ScpiSession other{bank};
        // Switch 1 belongs to the first client alone, so its failure must not show in the other
        // session.
        bank.stuck[1] = true;
        CHECK_EQ(stuck.execute("ROUT:CLOS (@12);*OPC?"), std::string());
        CHECK_EQ(other.execute("ROUT:CLOS (@23);*OPC?"), std::string());
        CHECK(other.pendingSwitches() == std::vector<int>{2});
        // This proves the second client's switch and leaves the first client's as it was.
        bank.readBack(2);
        CHECK_EQ(stuck.readbackDone(), std::string());
        CHECK_EQ(other.readbackDone(), std::string("1\n"));
        // The deadline ends the first client's wait, and the -240 goes to its own queue.
        CHECK_EQ(stuck.deadlinePassed(), std::string("1\n"));
        CHECK_EQ(errorCodes(other), std::string());
        CHECK_EQ(errorCodes(stuck), std::string("-240"));
    }
    {
        check::Case scope("a selection replaced by someone else ends the wait, and the client is told by whom");
        // The expected text names who changed the switch, as the bank reports it.
        struct Replacement {
            const char* origin;  // empty: another remote client
            const char* error;
        };
        const Replacement rows[] = {
            {"", "-221,\"Settings conflict;switch 3 changed by remote\"\n"},
            {"window", "-221,\"Settings conflict;switch 3 changed by window\"\n"},
            {"route", "-221,\"Settings conflict;switch 3 changed by route\"\n"},
        };
        for (const Replacement& row : rows) {
            FakeSwitchBank bank;
            ScpiSession first{bank};
            ScpiSession second{bank};
            // With switch 3 stuck, the first client's wait cannot end by proof, so an answer shows
            // that the replacement ended it.
            bank.stuck[3] = true;
            CHECK_EQ(first.execute("ROUT:CLOS (@31);*OPC?"), std::string());
            CHECK_EQ(second.execute("ROUT:CLOS (@32)"), std::string());
            // An empty origin keeps what the second session's own command recorded. Otherwise it
            // is overwritten to stand for a change made elsewhere in the program.
            if (*row.origin != '\0')
                bank.origins[3] = row.origin;
            // The wait ends at the next look at the bank, without the deadline.
            CHECK_EQ(first.readbackDone(), std::string("1\n"));
            CHECK_EQ(first.execute("SYST:ERR?"), std::string(row.error));
            // Reading the -221 has emptied the queue, so no -240 for the same switch was added.
            CHECK_EQ(errorCodes(first), std::string());
            CHECK_EQ(errorCodes(second), std::string());
        }
    }
    {
        check::Case scope("a selection the client itself replaces is no conflict; one replaced before the wait is");
        FakeSwitchBank bank;
        ScpiSession first{bank};
        ScpiSession second{bank};
        bank.stuck[3] = true;
        // The second close replaces the client's own 31 by 33 on switch 3. Only the 41 is later
        // replaced by someone else.
        CHECK_EQ(first.execute("ROUT:CLOS (@31);ROUT:CLOS (@33);ROUT:CLOS (@41)"), std::string());
        CHECK_EQ(second.execute("ROUT:CLOS (@42)"), std::string());
        first.readbackDone();
        CHECK_EQ(first.execute("*OPC?"), std::string());
        // Switch 4 has dropped out because its selection is no longer this client's. Switch 3 is
        // awaited with its newer input.
        CHECK(first.pendingSwitches() == std::vector<int>{3});
        CHECK_EQ(first.deadlinePassed(), std::string("1\n"));
        // The conflict on switch 4 is found first, the missing proof of switch 3 at the deadline.
        CHECK_EQ(errorCodes(first), std::string("-221 -240"));
    }
    {
        check::Case scope("a selection proven while nobody waited is not a conflict later");
        FakeSwitchBank bank;
        ScpiSession first{bank};
        ScpiSession second{bank};
        CHECK_EQ(first.execute("ROUT:CLOS (@51)"), std::string());
        bank.readback();
        // The session has to see the proof here. From then on the selection is settled for it, and
        // a later change by another client is not its concern.
        CHECK_EQ(first.readbackDone(), std::string());
        CHECK_EQ(second.execute("ROUT:CLOS (@52)"), std::string());
        CHECK_EQ(first.execute("*OPC?"), std::string("1\n"));
        CHECK_EQ(errorCodes(first), std::string());
    }
    {
        check::Case scope("a failed wait is reported once; later waits do not wait for that switch again");
        FakeSwitchBank bank;
        ScpiSession session{bank};
        bank.stuck[3] = true;
        CHECK_EQ(session.execute("ROUT:CLOS (@31);*OPC?"), std::string());
        CHECK_EQ(session.deadlinePassed(), std::string("1\n"));
        // The first *OPC? answers at once although switch 3 is still unproven, because its failure
        // has been reported. The second waits for the new selection, so the line stays open after
        // the 1.
        CHECK_EQ(session.execute("*OPC?;ROUT:CLOS (@22);*OPC?"), std::string("1"));
        CHECK(session.pendingSwitches() == std::vector<int>{2});
        bank.readBack(2);
        CHECK_EQ(session.readbackDone(), std::string(";1\n"));
        // A single -240 after three waits shows that the later two did not report switch 3 again.
        CHECK_EQ(errorCodes(session), std::string("-240"));
        // Selected again: awaited again, and reported again.
        CHECK_EQ(session.execute("ROUT:CLOS (@31);*OPC?"), std::string());
        CHECK(session.pendingSwitches() == std::vector<int>{3});
        CHECK_EQ(session.deadlinePassed(), std::string("1\n"));
        CHECK_EQ(errorCodes(session), std::string("-240"));
    }
    {
        check::Case scope("a release is not awaited; a settle time is");
        FakeSwitchBank bank;
        bank.settleMs = 10;
        ScpiSession session{bank};
        // The release ends the selection of switch 4, so nothing is left to prove even though a
        // settle time is set.
        CHECK_EQ(session.execute("ROUT:CLOS (@41);ROUT:OPEN (@41);*OPC?"), std::string("1\n"));
        CHECK_EQ(session.execute("ROUT:CLOS (@41);*OPC?"), std::string());
        bank.nowMs += 5;
        // Only 5 of the 10 ms have passed, so this readback does not count as proof yet.
        bank.readBack(4);
        CHECK_EQ(session.readbackDone(), std::string());
        // The full 10 ms are reached, and the next readback proves the switch.
        bank.nowMs += 5;
        bank.readBack(4);
        CHECK_EQ(session.readbackDone(), std::string("1\n"));
    }
}

}  // namespace scpitest

namespace scpitest {

// Answers given in pieces as the client takes them read the same as
// answers given at once, whatever room the connection has.
void answersAsTheClientReads()
{
    // The mix matters: several answers in one message, one long answer, a command without an
    // answer, an error read back, an empty message and a query that depends on an earlier
    // selection. A pause in the wrong place would change one of them.
    const std::vector<std::string> messages = {
        "SYST:VERS?;SYST:VERS?;ROUT:CLOS (@11);ROUT:CLOS? (@11)",
        "ROUT:LAB? (@11:14);*IDN?",
        "ROUT:CLOS (@23)",
        "SYST:ERR:COUN?;FOO;SYST:ERR?",
        "",
        "ROUT:CLOS:STAT?",
    };
    // The reference result, taken with no room set, to which the pieces are compared.
    std::string whole;
    std::string wholeCalls;
    {
        Fixture f;
        for (const std::string& message : messages)
            whole += f.session.execute(message);
        wholeCalls = callsOf(f.bank);
    }
    // The connection gives room only while some is left: at least one byte.
    for (const std::size_t room : {std::size_t(1), std::size_t(7), std::size_t(20), std::size_t(100)}) {
        // Held in a string declared before the scope, so the pointer passed on stays valid until
        // the scope has ended.
        const std::string name = "room for " + std::to_string(room) + " bytes";
        check::Case scope(name.c_str());
        Fixture f;
        std::string pieces;
        for (const std::string& message : messages) {
            // The room is given anew for each message, but resume is not called between them. A
            // message may therefore queue behind one that is still paused.
            f.session.setOutputRoom(room);
            const std::string reply = f.session.execute(message);
            pieces += reply;
            // A piece never runs past the room by more than one answer.
            CHECK(reply.size() <= room + 200);
        }
        int rounds = 0;
        // The limit of 1000 rounds turns a session that stays full into a failed check below
        // instead of an endless loop.
        while (f.session.outputFull() && rounds++ < 1000) {
            f.session.setOutputRoom(room);
            pieces += f.session.resume();
        }
        CHECK(!f.session.outputFull());
        // The pieces must join byte for byte, so a separator or line end that is lost or sent
        // twice at a pause shows here.
        CHECK_EQ(pieces, whole);
        CHECK_EQ(callsOf(f.bank), wholeCalls);
    }
    {
        check::Case scope("a paused message holds the commands after it, as a wait does");
        Fixture f;
        // 1999.0 has 6 bytes and the room is 5. An answer is not cut, so it goes out whole and the
        // session pauses after it.
        f.session.setOutputRoom(5);
        CHECK_EQ(f.session.execute("SYST:VERS?;ROUT:CLOS (@44)"), std::string("1999.0"));
        CHECK(f.session.outputFull() && f.session.busy());
        CHECK_EQ(f.session.execute("ROUT:CLOS (@54)"), std::string());
        CHECK_EQ(callsOf(f.bank), std::string());
        f.session.setOutputRoom(1000);
        // The resumed command has no answer of its own, so only the line end that was still owed
        // is sent.
        CHECK_EQ(f.session.resume(), std::string("\n"));
        CHECK_EQ(callsOf(f.bank), std::string("select 4 4 | select 5 4"));
    }
    {
        check::Case scope("an answer beyond the longest is refused with -223, the message goes on");
        Fixture f;
        // The label is as long as the longest answer, and the quotes around it take the answer
        // beyond that.
        f.bank.setLabel(1, LabelKey::Right, std::string(ScpiSession::kMaxAnswer, 'x'));
        CHECK_EQ(f.session.execute("ROUT:LAB? (@11);SYST:VERS?"), std::string("1999.0\n"));
        CHECK_EQ(errorCodes(f.session), std::string("-223"));
    }
}

}  // namespace scpitest

namespace scpitest {

// The station's lock between two sessions: every command that changes the
// bank is refused to the other one and changes nothing, while the holder's
// own goes through; queries work for both; bit 10 shows for every client.
void stationLock()
{
    // A command that changes the bank belongs in this list. Each entry must also succeed for the
    // holder, or the last check of the loop fails.
    const char* const changing[] = {
        "*RST",
        "ROUT:CLOS (@44)",
        "ROUT:OPEN (@12)",
        "ROUT:OPEN:ALL",
        "ROUT:PATH:DEF 'rx',(@31)",
        "ROUT:PATH:DEL 'tx'",
        "ROUT:PATH:CLOS 'tx'",
        "ROUT:LAB 'x',(@11)",
        "ROUT:LAB:INP 'x',(@1)",
        "ROUT:LAB:REL 'x',(@1)",
        "ROUT:LAB:OUTP 'x',(@1)",
        "ROUT:LAB:OUTN 'x',(@1)",
        "MMEM:STOR:STAT 'saved'",
        "MMEM:LOAD:STAT 'bench'",
        "DIAG:REL:CYCL:CLE (@12)",
    };
    for (const char* command : changing) {
        check::Case scope(command);
        Fixture f;
        // Deleting and closing 'tx' need the route to exist already. It is defined on the bank
        // directly, before anyone holds the lock.
        f.bank.defineRoute("tx", {{4, 1}});
        ScpiSession other{f.bank};
        other.setLockName("LAN127.0.0.1:40001");
        f.session.setLockName("LAN127.0.0.1:40000");
        CHECK_EQ(f.session.execute("SYST:LOCK:REQ?"), std::string("1\n"));
        // Removes the record of the route's definition, so the checks below see the calls of the
        // tested command alone.
        f.bank.calls.clear();
        CHECK_EQ(other.execute(command), std::string());
        // The error names the holder by its lock name, so the refused client knows whom to ask.
        CHECK_EQ(other.execute("SYST:ERR?"),
                 std::string("-221,\"Settings conflict;locked by LAN127.0.0.1:40000\"\n"));
        CHECK_EQ(callsOf(f.bank), std::string());
        // The holder's own command changes the bank.
        f.session.execute(command);
        // Checked after the same command was refused to the other session, which shows that the
        // lock was the reason for the refusal and not the command.
        CHECK(!f.bank.calls.empty());
    }
    {
        check::Case scope("queries work for the other session, and both see bit 10");
        Fixture f;
        f.bank.settlingSwitches.clear();  // bit 10 alone
        ScpiSession other{f.bank};
        other.setLockName("LAN127.0.0.1:40001");
        f.session.setLockName("LAN127.0.0.1:40000");
        CHECK_EQ(other.execute("STAT:OPER:COND?;SYST:LOCK:OWN?"), std::string("0;\"NONE\"\n"));
        // The holder may ask again and is granted the lock again. Each grant needs a release of
        // its own.
        CHECK_EQ(f.session.execute("SYST:LOCK:REQ?;REQ?"), std::string("1;1\n"));
        // A refused request is an answer of 0 and not an error, which the empty queue further down
        // confirms.
        CHECK_EQ(other.execute("SYST:LOCK:REQ?;OWN?;NAME?"),
                 std::string("0;\"LAN127.0.0.1:40000\";\"LAN127.0.0.1:40001\"\n"));
        // The first 25 characters end within the identification's first word, enough to show that
        // *IDN? answered as well.
        CHECK_EQ(other.execute("ROUT:CLOS:STAT?;:STAT:OPER:COND?;:ROUT:LAB? (@11);*IDN?").substr(0, 25),
                 std::string("(@12,23);1024;\"LABEL\";Vor"));
        CHECK_EQ(f.session.execute("STAT:OPER:COND?"), std::string("1024\n"));
        CHECK_EQ(errorCodes(other), std::string());
        // Another session cannot let go of it.
        other.execute("SYST:LOCK:REL");
        CHECK_EQ(errorCodes(other), std::string("-221"));
        // Nested twice: the first release leaves it held.
        f.session.execute("SYST:LOCK:REL");
        CHECK_EQ(other.execute("SYST:LOCK:OWN?"), std::string("\"LAN127.0.0.1:40000\"\n"));
        f.session.execute("SYST:LOCK:REL");
        // The second release matches the second request, so the lock is free and bit 10 falls for
        // the other client.
        CHECK_EQ(other.execute("SYST:LOCK:OWN?;:STAT:OPER:COND?"), std::string("\"NONE\";0\n"));
        f.session.execute("SYST:LOCK:REL");
        // Two requests and three releases: the last one finds no lock held and is a conflict.
        CHECK_EQ(errorCodes(f.session), std::string("-221"));
        other.execute("ROUT:CLOS (@44)");
        CHECK_EQ(errorCodes(other), std::string());
    }
    {
        check::Case scope("a session's end lets go of its lock");
        Fixture f;
        ScpiSession holder{f.bank};
        CHECK_EQ(holder.execute("SYST:LOCK:REQ?;REQ?"), std::string("1;1\n"));
        CHECK(f.bank.lockOwner().has_value());
        // Lets go at once of a lock that was requested twice, as a session that ends cannot send
        // the second release.
        holder.endLock();
        CHECK(!f.bank.lockOwner().has_value());
        CHECK_EQ(f.session.execute("SYST:LOCK:REQ?"), std::string("1\n"));
    }
}

}  // namespace scpitest
