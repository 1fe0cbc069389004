// Parsing: header forms, the label nodes, channel lists and ranges, and
// each command's calls on the bank.
#include "ScpiTestSupport.h"

namespace scpitest {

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

}  // namespace scpitest
