// Parsing: header forms, the label nodes, channel lists and ranges, and
// each command's calls on the bank.
#include "ScpiTestSupport.h"

#include <filesystem>
#include <fstream>

namespace scpitest {

// Sends one message per row and compares the reply and the error codes left behind. Short and long
// forms may be mixed from node to node and case is ignored, but a node in neither form makes the
// header undefined (-113). A header whose shape is broken, such as one with an empty node between
// two colons, is a syntax error (-102) instead, so the two groups of rows must keep their separate
// codes.
void headerForms()
{
    // A row holds the message, the whole reply and the error codes. The answers follow from the
    // starting state of the bank: 12 and 23 are selected, hence (@12,23), and one switch is
    // settling, hence 2 from the OPERation event register. A space decides between two errors:
    // SYST:VERS? 1 carries a parameter the query does not take (-108), while SYST:VERS?(@11) runs
    // the list into the header (-102). Blank messages give neither a reply nor an error.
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
        {"*ese?", "0\n", ""},
        {"STATUS:OPERATION:EVENT?", "2\n", ""},
        {"STAT:OPER?", "2\n", ""},
        {"stat:ques:cond?", "0\n", ""},
        {"SYSTEM:ERROR:COUNT?", "0\n", ""},
        {"STAT:OPER:EVEN:COND?", "", "-113"},
        {"STAT:PRES?", "", "-113"},
        {"*OPC 1", "", "-108"},
        {"*TST", "", "-113"},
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
    // One bank and session serve the whole test, because the queries further down read back what
    // the first message stored.
    FakeSwitchBank bank;
    ScpiSession session{bank};
    // Each header is written out in full without a leading colon although the command before it
    // left a path at ROUT:LAB. This relies on a full header being accepted there as well as one
    // relative to the path.
    CHECK_EQ(session.execute("ROUT:LAB:INP 'bank',(@1);ROUT:LAB:REL 'relay',(@1);ROUT:LAB:OUTP 'out',(@1);"
                             "ROUT:LAB:OUTN 'name',(@1)"),
             std::string());
    // The number in these lists is a switch, 1 to 5, not a channel such as 11. The four nodes must
    // reach four different keys of the same switch, which a mix-up between OUTP and OUTN would
    // break.
    CHECK_EQ(callsOf(bank), std::string("label 1 InputBankLabel bank | label 1 RelayLabel relay | "
                                        "label 1 OutputLabel out | label 1 OutputNameLabel name"));
    // The long forms read what the short forms wrote, and the switch is given as a bare number
    // instead of a list. The four answers share one line, separated by semicolons.
    CHECK_EQ(session.execute("ROUT:LAB:INPUTBANK? 1;ROUT:LAB:RELAY? 1;ROUT:LAB:OUTPUT? 1;ROUT:LAB:OUTNAME? 1"),
             std::string("\"bank\";\"relay\";\"out\";\"name\"\n"));
    // OUTPU lies between OUTP and OUTPUT, and OUTNA between OUTN and OUTNAME. An abbreviation must
    // be exactly the short or the long form, so neither header is known and no line is sent.
    CHECK_EQ(session.execute("ROUT:LAB:OUTPU? 1;ROUT:LAB:OUTNA? 1"), std::string());
    CHECK_EQ(errorCodes(session), std::string("-113 -113"));
}

// Lists through ROUTe:CLOSe? over the fixture: 12 closed and proven, 23
// selected but not proven.
void listsAndRanges()
{
    // One digit is answered per channel, in the order the list expands. A range may run backwards:
    // (@14:11) gives 14, 13, 12, 11 and so 0,0,1,0. Both notations may meet in one range, as
    // 11:1!3 is 11, 12, 13. The ends are checked as channels first: 11:15 fails with -222 because
    // 15 does not exist, while 11:24 has two valid ends on different switches and fails with -224.
    // A number too long for an integer must give -222 too, not wrap round to a channel.
    runRows({
        {"ROUT:CLOS? (@12)", "1\n", ""},
        {"ROUT:CLOS? 12", "1\n", ""},
        {"ROUT:CLOS? (@12,23,54)", "1,0,0\n", ""},
        {"ROUT:CLOS? (@11:14)", "0,1,0,0\n", ""},
        {"ROUT:CLOS? (@14:11)", "0,0,1,0\n", ""},
        {"ROUT:CLOS? (@13:13,12)", "0,1\n", ""},
        {"ROUT:CLOS? ( @ 11 : 12 , 12 )", "0,1,1\n", ""},
        {"ROUT:CLOS?\t(@12)", "1\n", ""},
        // Switch!input.
        {"ROUT:CLOS? (@1!2)", "1\n", ""},
        {"ROUT:CLOS? (@1!1:1!4)", "0,1,0,0\n", ""},
        {"ROUT:CLOS? (@ 1 ! 2 , 2!3)", "1,0\n", ""},
        {"ROUT:CLOS? (@11:1!3)", "0,1,0\n", ""},
        {"ROUT:CLOS? (@1!12)", "", "-222"},
        {"ROUT:CLOS? (@6!1)", "", "-222"},
        {"ROUT:CLOS? (@1!0)", "", "-222"},
        {"ROUT:CLOS? (@1!1:2!1)", "", "-224"},
        {"ROUT:CLOS? (@1!)", "", "-102"},
        {"ROUT:CLOS? (@!2)", "", "-102"},
        {"ROUT:CLOS? (@1!2!3)", "", "-102"},
        {"ROUT:LAB:REL? (@1!2)", "", "-222"},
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

// One message with everything it should cause. All three results are compared, so an empty string
// states that there was no call, no reply or no error; it does not mean that the result is
// ignored.
struct EffectRow {
    const char* message;
    // The recorded calls in order, joined by " | ". The order matters: closing a route defined as
    // 31,12 must select switch 3 before switch 1.
    const char* calls;
    const char* reply;
    // The codes still queued after the message, oldest first. A message that reads its own errors
    // with SYST:ERR? or SYST:ERR:ALL? leaves this empty, while SYST:ERR:COUN? leaves them in
    // place.
    const char* errors;
};

// Each command's calls on the bank, over the fixture. A command that fails
// makes no call at all.
void commandEffects()
{
    // A release counts only for the input that is selected: (@12,24) releases switch 1 but not
    // switch 2, which stands at 23. Closing two channels of one switch is refused, even the same
    // one twice. Inputs 1 to 4 map to the right, bottom, left and top label. An interlock is
    // judged against the state that would result, so 21 after 13 is refused although each is
    // allowed alone. Such a route may still be defined, and fails when it is closed. A file
    // extension is replaced, so new.txt is stored as new.RFSwitchConfig.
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
        {"ROUT:LAB \"a\rb\",(@54)", "label 5 TopLabel a b", "", ""},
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
        {"MMEM:STOR:STAT 'new.txt'", "store new.RFSwitchConfig", "", ""},
        {"MMEMORY:LOAD:STATE 'bench'", "load bench.RFSwitchConfig", "", ""},
        {"MMEM:LOAD:STAT 'bench.old'", "load bench.RFSwitchConfig", "", ""},
        {"MMEM:LOAD:STAT 'absent'", "", "", "-256"},
        {"MMEM:STOR:STAT \"../bench\"", "", "", "-257"},
        {"MMEM:STOR:STAT bench", "", "", "-104"},
        {"MMEM:STOR:STAT", "", "", "-109"},
        {"SYST:CARD?", "", "READY\n", ""},
        {"*ESR?", "", "0\n", ""},
        {"*TST?", "", "0\n", ""},
        {"*OPC;*ESR?", "", "1\n", ""},
        {"ROUT:CLOS (@44);*OPC;*ESR?", "select 4 4", "0\n", ""},
        {"FOO;ROUT:CLOS (@19);SYST:ERR:COUN?", "", "2\n", "-113 -222"},
        {"FOO;ROUT:CLOS (@19);SYST:ERR:ALL?;:SYST:ERR:COUN?", "",
         "-113,\"Undefined header\",-222,\"Data out of range;channels are 11 to 54, switch then input\";0\n", ""},
        {"SYST:ERR:ALL?", "", "0,\"No error\"\n", ""},
        {"SYST:ERR:COUN? 1", "", "", "-108"},
        {"DIAG:JOUR?", "", "\"2026-01-02T03:04:05.678Z\",42,8192\n", ""},
        {"DIAG:JOUR? 1", "", "", "-108"},
        {"ROUT:HIST? \"2025-06-01T00:00:00Z\"", "", "", "-230"},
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
        // Interlocks (the fake's one rule: PA into analyzer, 13 with 21) and routes.
        {"ROUT:CLOS (@21,13)", "", "", "-221"},
        {"ROUT:CLOS (@13,22)", "select 1 3 | select 2 2", "", ""},
        {"ROUT:CLOS (@13);ROUT:CLOS (@21)", "select 1 3", "", "-221"},
        {"ROUT:CLOS (@21,13);SYST:ERR?", "", "-221,\"Settings conflict;interlock PA into analyzer\"\n", ""},
        {"ROUT:INT:CAT?", "", "\"PA into analyzer\"\n", ""},
        {"ROUTE:INTERLOCK:DEFINE? \"pa INTO analyzer\"", "", "(@13,21)\n", ""},
        {"ROUT:INT:DEF? \"none\"", "", "", "-224"},
        {"ROUT:INT:DEF? none", "", "", "-104"},
        {"ROUT:PATH:CAT?", "", "\"\"\n", ""},
        {"ROUT:PATH:DEF \"TX chain\",(@12,23,31);DEF? \"tx CHAIN\";CAT?", "define route TX chain 12,23,31",
         "(@12,23,31);\"TX chain\"\n", ""},
        {"ROUT:PATH:DEF \"TX\",(@31,12);CLOS \"tx\"", "define route TX 31,12 | select 3 1 | select 1 2", "", ""},
        {"ROUT:PATH:DEF \"Bad\",(@13,21);CLOS \"bad\"", "define route Bad 13,21", "", "-221"},
        {"ROUT:PATH:DEF \"A\",(@12);DEL \"a\";CAT?", "define route A 12 | delete route A", "\"\"\n", ""},
        {"ROUT:PATH:DEF \"\",(@12)", "", "", "-224"},
        {"ROUT:PATH:DEF \"  \",(@12)", "", "", "-224"},
        {"ROUT:PATH:DEF \";x\",(@12)", "", "", "-224"},
        {"ROUT:PATH:DEF \"[x\",(@12)", "define route [x 12", "", ""},
        {"ROUT:PATH:DEF \"a=b\",(@12)", "", "", "-224"},
        {"ROUT:PATH:DEF \"a\nb\",(@12)", "", "", "-224"},
        {"ROUT:PATH:DEF \"x\",(@12,14)", "", "", "-224"},
        {"ROUT:PATH:DEF \"x\",(@12,61)", "", "", "-222"},
        {"ROUT:PATH:DEF \"x\"", "", "", "-109"},
        {"ROUT:PATH:DEF? \"nothing\"", "", "", "-224"},
        {"ROUT:PATH:DEL \"nothing\"", "", "", "-224"},
        {"ROUT:PATH:CLOS \"nothing\"", "", "", "-224"},
    };
    for (const EffectRow& row : rows) {
        check::Case scope(row.message);
        // A new fixture for each row keeps selections, routes and queued errors from leaking into
        // the next one. The rows that expect an empty route catalogue depend on it.
        Fixture f;
        CHECK_EQ(f.session.execute(row.message), std::string(row.reply));
        // The whole record is compared, so a call too many fails as a missing one does. This is
        // what shows that a list with one bad channel, such as (@12,61), does not select its good
        // one first.
        CHECK_EQ(callsOf(f.bank), std::string(row.calls));
        CHECK_EQ(errorCodes(f.session), std::string(row.errors));
    }
}

// The status and enable registers as numbers: what is kept, rounded and
// refused. The fixture's switch 2 is settling, so OPERation bit 1 rose when
// the session first looked.
void statusArithmetic()
{
    // Numbers are rounded to integers before they are stored: 255.4 gives 255 and 0.5 gives 1. A
    // refused value leaves the register as it was, so *ESE 256 is followed by 0. *SRE drops bit 6,
    // so 255 reads back as 191. In the status byte rows, FOO with *ESE 32 and *SRE 32 gives 4 + 32
    // + 64 = 100; once *ESR? has cleared the event, 4 + 16 = 20 is left. Setting PTR to 0 does not
    // remove an event already latched, hence the last 2.
    runRows({
        {"*ESE 36;*ESE?", "36\n", ""},
        {"*ESE 255.4;*ESE?", "255\n", ""},
        {"*ESE 3.2E1;*ESE?", "32\n", ""},
        {"*ESE +4;*ESE?", "4\n", ""},
        {"*ESE 0.5;*ESE?", "1\n", ""},
        {"*ESE 256;*ESE?", "0\n", "-222"},
        {"*ESE -1", "", "-222"},
        {"*ESE abc", "", "-104"},
        {"*ESE 1e999", "", "-222"},
        {"*ESE \"1\"", "", "-104"},
        {"*ESE (@1)", "", "-104"},
        {"*ESE", "", "-109"},
        {"*ESE 1,2", "", "-108"},
        {"*SRE 255;*SRE?", "191\n", ""},
        {"*SRE 16;*SRE?", "16\n", ""},
        {"STAT:OPER:ENAB 32767;ENAB?", "32767\n", ""},
        {"STAT:OPER:ENAB 32768", "", "-222"},
        {"STAT:QUES:PTR?;NTR?;ENAB?", "32767;0;0\n", ""},
        {"STAT:QUES:PTR 0;PTR?;NTR 512;NTR?", "0;512\n", ""},
        {"STAT:OPER:ENAB 2;PTR 1;NTR 4;:STAT:PRES;:STAT:OPER:ENAB?;PTR?;NTR?", "0;32767;0\n", ""},
        {"STAT:QUES:ENAB 1024;:STAT:PRES;:STAT:QUES:ENAB?", "0\n", ""},
        // The status byte: error queue 4, QUEStionable 8, message available
        // 16, event summary 32, MSS 64, OPERation 128.
        {"*STB?", "0\n", ""},
        {"STAT:OPER:ENAB 2;*STB?", "128\n", ""},
        {"STAT:OPER:ENAB 2;*SRE 128;*STB?", "192\n", ""},
        {"STAT:OPER:ENAB 4;*STB?", "0\n", ""},
        {"SYST:VERS?;*STB?", "1999.0;16\n", ""},
        {"FOO;*STB?", "4\n", "-113"},
        {"FOO;*ESE 32;*STB?", "36\n", "-113"},
        {"FOO;*ESE 32;*SRE 32;*STB?", "100\n", "-113"},
        {"FOO;*ESE 16;*SRE 32;*STB?", "4\n", "-113"},
        {"FOO;*ESE 32;*ESR?;*STB?", "32;20\n", "-113"},
        {"STAT:OPER?;STAT:OPER?;:STAT:OPER:COND?", "2;0;2\n", ""},
        {"STAT:OPER:PTR 0;:STAT:OPER?", "2\n", ""},
    });
}

// The names a client may give a configuration, and where they lead.
void fileNames()
{
    // A name loses its last extension before the configuration's own is added, so a.b.c becomes
    // a.b. For the same reason Default.RFSwitchConfig.old does not lead to the rules file: its
    // stem is Default.RFSwitchConfig. Device names are refused whatever their case or extension,
    // while com10, console and conin are ordinary names.
    const struct {
        const char* name;
        const char* stored;  // the file stored, or empty when refused
        // Zero when the name is accepted. Otherwise it is the code expected from storing and from
        // loading alike.
        int error;
    } rows[] = {
        {"fresh", "fresh.RFSwitchConfig", 0},
        {"a.b.c", "a.b.RFSwitchConfig", 0},
        {"Messplatz \xC3\xA9t\xC3\xA9", "Messplatz \xC3\xA9t\xC3\xA9.RFSwitchConfig", 0},
        {"com10", "com10.RFSwitchConfig", 0},
        {"console", "console.RFSwitchConfig", 0},
        {"lpt10", "lpt10.RFSwitchConfig", 0},
        {"conin", "conin.RFSwitchConfig", 0},
        {"com\xC2\xB4", "com\xC2\xB4.RFSwitchConfig", 0},
        {"defaults", "defaults.RFSwitchConfig", 0},
        {"Default.RFSwitchConfig.old", "Default.RFSwitchConfig.RFSwitchConfig", 0},
        {"a b", "a b.RFSwitchConfig", 0},
        // Folders, drives, control characters, what Windows cannot hold.
        {"../bench", "", -257},
        {"a..b", "", -257},
        {"sub/bench", "", -257},
        {"sub\\bench", "", -257},
        {"C:bench", "", -257},
        {"a\tb", "", -257},
        {"a\x7F", "", -257},
        {"a?b", "", -257},
        {"a*b", "", -257},
        {"a|b", "", -257},
        {"a<b>", "", -257},
        {"\xFF", "", -257},
        // Hidden, blank and device names.
        {"", "", -257},
        {".", "", -257},
        {".hidden", "", -257},
        {" ", "", -257},
        {" lead", "", -257},
        {"trail ", "", -257},
        {"trail.", "", -257},
        {"con", "", -257},
        {"CON", "", -257},
        {"nul.txt", "", -257},
        {"Prn.RFSwitchConfig", "", -257},
        {"aux .x", "", -257},
        {"COM1", "", -257},
        {"com0.txt", "", -257},
        {"lpt9", "", -257},
        {"LPT0", "", -257},
        {"CONIN$", "", -257},
        {"conout$.RFSwitchConfig", "", -257},
        {"Com\xC2\xB9", "", -257},
        {"lpt\xC2\xB2.x", "", -257},
        {"LPT\xC2\xB3", "", -257},
    };
    for (const auto& row : rows) {
        check::Case scope(row.name);
        Fixture f;
        std::string quotedName = "\"";
        // A double quote within the name has to be doubled to stay part of the string parameter.
        // The other characters pass through as raw bytes, including control characters and invalid
        // UTF-8, so that the session and not this loop decides about them.
        for (const char* c = row.name; *c != '\0'; ++c)
            quotedName += *c == '"' ? std::string("\"\"") : std::string(1, *c);
        quotedName += '"';
        f.session.execute("MMEM:STOR:STAT " + quotedName);
        // No error is an empty string here, since errorCodes gives an empty text for an empty
        // queue and not "0".
        const std::string code = row.error == 0 ? std::string() : std::to_string(row.error);
        // A refused name must not reach the bank at all, and an accepted one must arrive with its
        // final extension.
        CHECK_EQ(callsOf(f.bank), row.error == 0 ? "store " + std::string(row.stored) : std::string());
        CHECK_EQ(errorCodes(f.session), code);
        f.session.execute("MMEM:LOAD:STAT " + quotedName);
        // The fake bank only records the store and writes no file, so loading an accepted name
        // finds nothing and gives -256. A refused name gives its -257 again, before the question
        // whether the file exists. The comparison works because the errorCodes call above emptied
        // the queue.
        CHECK_EQ(errorCodes(f.session), row.error == 0 ? std::string("-256") : code);
    }
    // The station's rules file is never written; it loads as any other.
    for (const char* name : {"Default", "default.RFSwitchConfig", "DEFAULT.txt", "dEfAuLt.x"}) {
        check::Case scope(name);
        Fixture f;
        // The stream is a temporary, so the file is closed and complete before the next statement
        // runs. With the file in place, the refusal below cannot come from its absence.
        std::ofstream(f.folder.path / "Default.RFSwitchConfig") << "[Relay 1]\n";
        f.session.execute("MMEM:STOR:STAT \"" + std::string(name) + '"');
        CHECK_EQ(callsOf(f.bank), std::string());
        CHECK_EQ(errorCodes(f.session), std::string("-257"));
    }
    {
        check::Case scope("Default loads");
        Fixture f;
        std::ofstream(f.folder.path / "Default.RFSwitchConfig") << "[Relay 1]\n";
        f.session.execute("MMEM:LOAD:STAT \"Default\"");
        // The same name that may not be stored reaches the bank on a load, with its extension
        // added.
        CHECK_EQ(callsOf(f.bank), std::string("load Default.RFSwitchConfig"));
        CHECK_EQ(errorCodes(f.session), std::string());
    }
#ifndef _WIN32
    {
        check::Case scope("a link or a folder at the path is refused: the bank is never asked");
        Fixture f;
        // The target lies outside the folder the bank will be given, so following the link would
        // reach a file that is not a configuration.
        const std::filesystem::path outside = f.folder.path / "victim.txt";
        std::ofstream(outside) << "keep";
        std::filesystem::create_directory(f.folder.path / "sub");
        std::filesystem::create_symlink(outside, f.folder.path / "sub" / "evil.RFSwitchConfig");
        // Names are resolved below this folder from here on, which puts victim.txt out of its
        // reach except through the link.
        f.bank.folder = (f.folder.path / "sub").generic_string();
        // A folder can carry a configuration's file name, so a check that the path exists is not
        // enough.
        std::filesystem::create_directory(f.folder.path / "sub" / "box.RFSwitchConfig");
        // The target does not exist. A check that follows links would take this name as free to
        // store, so the link itself has to be looked at.
        std::filesystem::create_symlink(f.folder.path / "nowhere", f.folder.path / "sub" / "dangling.RFSwitchConfig");
        f.session.execute("MMEM:STOR:STAT 'evil';:MMEM:LOAD:STAT 'evil';:MMEM:STOR:STAT 'box';:MMEM:LOAD:STAT 'box';"
                          ":MMEM:STOR:STAT 'dangling'");
        CHECK_EQ(callsOf(f.bank), std::string());
        // One -250 for each of the five commands. It is not -257, because the names are well
        // formed and what stands at the path is the reason.
        CHECK_EQ(errorCodes(f.session), std::string("-250 -250 -250 -250 -250"));
    }
#endif
}

}  // namespace scpitest
