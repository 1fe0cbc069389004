// The simulated card through the four driver functions and the HalvexSim_
// control API, as a program linked to halvex sees it on every target: port
// set-up, single bits, relay readback and its timing, stuck inputs, refused
// arguments, trace lines, environment settings and concurrent callers.
// This file holds the helpers the parts share and runs the parts in order.
#include "CardTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>

namespace cardtest {

namespace {

// Turns card state into short texts that cases can compare, wraps the driver calls, and runs the
// parts in order. Expected levels, driver reads and control reads all pass through the same
// conversion of 48 levels into six hex bytes, port 0 first, so a failed comparison shows the ports
// side by side. main gives the run a temporary folder and clears the settings variables before the
// first part, then leaves the folder before deleting it. The parts share one simulated card, so a
// part should not count on the state left by another.
std::string hexPorts(const int (&levels)[48])
{
    std::string text;
    for (int port = 0; port < 6; ++port) {
        unsigned byte = 0;
        // The first bit of a port is the lowest of its byte: bits 8 and 10 set give port 1 the
        // value 1 + 4, printed as 05.
        for (int bit = 0; bit < 8; ++bit)
            byte |= static_cast<unsigned>(levels[8 * port + bit] & 1) << bit;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        if (!text.empty())
            text += ' ';
        text += hex;
    }
    return text;
}

const char* const kVariables[] = {"HALVEX_SIM_TRACE", "HALVEX_SIM_SETTLE_MS", "HALVEX_SIM_STUCK",
                                  "HALVEX_SIM_ABSENT", "HALVEX_SIM_FAIL"};

}  // namespace

// Needs two hex digits for each byte of the Block, since the length is not checked. The first pair
// becomes byte 0: "0123456789AB" starts with 01 and ends with AB.
Block block(const char* hex)
{
    Block bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        bytes[i] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
    }
    return bytes;
}

// Bits must lie in 0-47, as they index the array directly. {6, 30} gives "40 00 00 40 00 00",
// because 30 is bit 6 of port 3; an empty list gives six times 00.
std::string portsWithBits(std::initializer_list<int> bits)
{
    int levels[48] = {};
    for (const int bit : bits)
        levels[bit] = 1;
    return hexPorts(levels);
}

// A negative level means that the bit is not stuck, so it is left out. Bit 25 held low and bit 30
// held high give "25=0,30=1"; with nothing stuck the text is empty.
std::string stuckBits()
{
    std::string stuck;
    for (std::uint32_t bit = 0; bit < 48; ++bit) {
        if (const int level = HalvexSim_StuckLevel(bit); level >= 0)
            stuck += (stuck.empty() ? "" : ",") + std::to_string(bit) + "=" + std::to_string(level);
    }
    return stuck;
}

// Asks the control API only and makes no driver call, so texts taken before and after a call can
// be compared to see what it changed.
std::string cardState()
{
    std::string outputs;
    std::string floating;
    for (std::uint32_t port = 0; port < 6; ++port) {
        outputs += std::to_string(HalvexSim_PortIsOutput(port));
        floating += std::to_string(HalvexSim_PortIsFloating(port));
    }
    int levels[48] = {};
    for (std::uint32_t bit = 0; bit < 48; ++bit)
        levels[bit] = HalvexSim_BitLevel(bit);
    return "out=" + outputs + " float=" + floating + " levels=" + hexPorts(levels) + " stuck=" + stuckBits();
}

// Makes one driver call for each bit, which counts in the call counters. The first refused read,
// or value above 1, ends it with a sentence that cannot equal a port text, so the comparison fails
// and says why.
std::string readAllBits()
{
    int levels[48] = {};
    for (std::uint32_t bit = 0; bit < 48; ++bit) {
        std::uint8_t value = kUntouched;
        if (const std::uint32_t status = ReadInputBit(SoleDevice, bit, &value); status != HALVEX_STATUS_OK)
            return "status " + std::to_string(status) + " reading bit " + std::to_string(bit);
        if (value > 1)
            return "value " + std::to_string(value) + " reading bit " + std::to_string(bit);
        levels[bit] = value;
    }
    return hexPorts(levels);
}

// A refused read gives -1 whatever its status; a case that needs the status calls ReadInputBit
// directly.
int readBit(std::uint32_t bit)
{
    std::uint8_t value = kUntouched;
    return ReadInputBit(SoleDevice, bit, &value) == HALVEX_STATUS_OK ? value : -1;
}

std::uint32_t writeBit(std::uint32_t bit, std::uint8_t level)
{
    return WriteOutputBit(SoleDevice, bit, level);
}

// The set-up the program makes at start: ports 0-2 outputs at 0.
std::uint32_t setUpLikeTheProgram()
{
    // One mask bit for each port: 0x07 makes ports 0, 1 and 2 outputs and leaves ports 3-5, where
    // the contacts are read, as inputs.
    const std::uint8_t outputMask = 0x07;
    const Block zeros{};
    return SetupPorts(SoleDevice, 0, &outputMask, zeros.data());
}

std::uint32_t setUp(std::uint8_t tristate, std::uint8_t outputMask, const char* dataHex, std::uint32_t device)
{
    const Block data = block(dataHex);
    return SetupPorts(device, tristate, &outputMask, data.data());
}

// Passes the address of each argument, so no pointer is null here; null cases call the driver
// directly.
std::uint32_t selective(std::uint8_t output, std::uint8_t outputMask, const char* dataHex, const char* dataMaskHex,
                        std::uint8_t tristate, std::uint8_t tristateMask, std::uint32_t device)
{
    const Block data = block(dataHex);
    const Block dataMask = block(dataMaskHex);
    return SetupPortsSelective(device, &output, &outputMask, data.data(), dataMask.data(), &tristate,
                               &tristateMask);
}

void advance(std::uint32_t ms)
{
    HalvexSim_AdvanceClockMs(ms);
}

// Sets up no ports and leaves the environment alone: a case that writes bits must call a set-up
// function next.
void startFromPowerOn()
{
    HalvexSim_Reset();
    HalvexSim_UseManualClock(1);
}


void setVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    // The last argument makes setenv replace a value that is already there.
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

void unsetVariables()
{
    for (const char* name : kVariables)
        setVariable(name, nullptr);
}

// Drops carriage returns after a binary read, so one expected text serves every target. A file
// that cannot be opened gives an empty text.
std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(text, '\r');
    return text;
}

// A newline ends a line and does not open another: "a\nb\n" gives two lines and an empty text
// none. A last line without a newline still counts.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace cardtest

int main(int argc, char** argv)
{
    check::only(argc, argv);
    using namespace cardtest;
    // The trace and capture files have fixed names: each run works in a
    // folder of its own, so that two runs at once do not share them.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vornalis-card-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    // Settings from the caller's shell would change what every case expects.
    unsetVariables();
    CHECK_PART(resetRestoresPowerOnState);
    CHECK_PART(setUpPorts);
    CHECK_PART(selectiveSetUp);
    CHECK_PART(singleBits);
    CHECK_PART(floatingPortReleasesItsRelays);
    CHECK_PART(eachRelayInputFollowsItsDriveBit);
    CHECK_PART(settleTimeline);
    CHECK_PART(settleTimeSources);
    CHECK_PART(stuckInputs);
    CHECK_PART(clockNeverRunsBackwards);
    CHECK_PART(allRelaysEnergised);
    CHECK_PART(badArgumentsChangeNothing);
    CHECK_PART(absentCardAnswersNothing);
    CHECK_PART(controlRangesAndStatusTexts);
    CHECK_PART(eachCallWritesOneTraceLine);
    CHECK_PART(traceStopsAndMoves);
    CHECK_PART(callCounters);
    CHECK_PART(concurrentCallers);
    CHECK_PART(settingsFromEnvironment);
    CHECK_PART(traceFromEnvironment);
    CHECK_PART(failingCalls);
    const int result = check::finish();
    std::error_code ignored;
    // Windows does not delete a folder that is a process's current one, so step out first. Errors
    // are ignored because the result is already taken.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(folder, ignored);
    return result;
}
