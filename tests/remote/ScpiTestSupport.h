// What the parts of the remote control protocol test share: the session
// over a switch bank in memory, its calls and error codes as text, and
// tables of messages. Each part is a file of its own (scpi_parsing.cpp,
// scpi_names.cpp, scpi_session.cpp, scpi_framing.cpp); scpi_test.cpp runs
// them in order.
#pragma once

#include "remote/ScpiSession.h"
#include "tests/common/check.h"
#include "tests/remote/FakeSwitchBank.h"

#include <filesystem>
#include <string>
#include <vector>

namespace scpitest {

using namespace vornalis::remote;

// The bank's calls as one text, "select 1 2 | release 3", so that a
// difference shows whole.
std::string callsOf(const FakeSwitchBank& bank);

// Drains the error queue through SYSTem:ERRor?, as a client does: the codes
// as "-113 -222".
std::string errorCodes(ScpiSession& session);

// A folder of its own in the system's temporary folder, removed at the end.
struct ScratchFolder {
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

// A session over a bank with switch 1 on input 2 (proven) and switch 2 on
// input 3 (not proven yet, selected by someone else); the presets are not
// recorded as calls. Its configuration folder holds bench.RFSwitchConfig.
struct Fixture {
    ScratchFolder folder;
    FakeSwitchBank bank;
    ScpiSession session{bank};

    Fixture();
};

struct Row {
    const char* message;
    const char* reply;
    const char* errors;
};

// Each message in a new fixture: its reply and the errors it queued.
void runRows(const std::vector<Row>& rows);

// scpi_parsing.cpp
void headerForms();
void labelNodes();
void listsAndRanges();
void commandEffects();
void statusArithmetic();
void fileNames();

// scpi_names.cpp
void nameRules();
void answerEscapes();

// scpi_session.cpp
void bankAnswers();
void multiCommandMessages();
void errorQueue();
void driverFailures();
void journalHonesty();
void statusRegisters();
void waitingForProof();
void perClientWaits();
void answersAsTheClientReads();
void stationLock();

// scpi_framing.cpp
void framing();
void randomInput();

}  // namespace scpitest
