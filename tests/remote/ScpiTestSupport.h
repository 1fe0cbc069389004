// What the parts of the remote control protocol test share: the session
// over a switch bank in memory, its calls and error codes as text, and
// tables of messages. Each part is a file of its own (scpi_parsing.cpp,
// scpi_session.cpp, scpi_framing.cpp); scpi_test.cpp runs them in order.
#pragma once

#include "remote/ScpiSession.h"
#include "tests/common/check.h"
#include "tests/remote/FakeSwitchBank.h"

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

// Each message in a new fixture: its reply and the errors it queued.
void runRows(const std::vector<Row>& rows);

// scpi_parsing.cpp
void headerForms();
void labelNodes();
void listsAndRanges();
void commandEffects();

// scpi_session.cpp
void bankAnswers();
void multiCommandMessages();
void errorQueue();
void waitingForProof();

// scpi_framing.cpp
void framing();
void randomInput();

}  // namespace scpitest
