// The remote control protocol without a network: messages go into a session
// over a switch bank in memory, and the test looks at the answer line, the
// bank's calls and the error queue.
// This file holds the helpers the parts share and runs the parts in order.
#include "ScpiTestSupport.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <random>

namespace scpitest {

ScratchFolder::ScratchFolder()
{
    std::random_device random;
    path = std::filesystem::temp_directory_path() / ("vornalis-scpi-" + std::to_string(random()));
    std::filesystem::create_directories(path);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

Fixture::Fixture()
{
    bank.preset(1, 2, true);
    bank.preset(2, 3, false);
    bank.folder = folder.path.generic_string();
    std::ofstream(folder.path / "bench.RFSwitchConfig") << "[Relay 1]\n";
}

std::string callsOf(const FakeSwitchBank& bank)
{
    std::string out;
    for (const std::string& c : bank.calls)
        out += (out.empty() ? "" : " | ") + c;
    return out;
}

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

}  // namespace scpitest

int main(int argc, char** argv)
{
    check::only(argc, argv);
    using namespace scpitest;
    // An exception (the fake bank's range checks) fails that part, not the program.
    const struct {
        const char* name;
        void (*run)();
    } parts[] = {
        {"header forms", headerForms},
        {"label nodes", labelNodes},
        {"lists and ranges", listsAndRanges},
        {"command effects", commandEffects},
        {"status arithmetic", statusArithmetic},
        {"file names", fileNames},
        {"name rules", nameRules},
        {"answer escapes", answerEscapes},
        {"bank answers", bankAnswers},
        {"multi-command messages", multiCommandMessages},
        {"error queue", errorQueue},
        {"driver failures", driverFailures},
        {"journal honesty", journalHonesty},
        {"status registers", statusRegisters},
        {"waiting for proof", waitingForProof},
        {"per-client waits", perClientWaits},
        {"answers as the client reads", answersAsTheClientReads},
        {"station lock", stationLock},
        {"framing", framing},
        {"random input", randomInput},
    };
    for (const auto& part : parts) {
        if (!check::wanted(part.name))
            continue;
        check::Case scope(part.name);
        try {
            part.run();
        } catch (const std::exception& e) {
            CHECK_EQ(std::string(e.what()), std::string("no exception"));
        }
    }
    return check::finish();
}
