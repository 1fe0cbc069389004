// The simulated card through the four driver functions and the HalvexSim_
// control API, as a program linked to halvex sees it on every target: port
// set-up, single bits, relay readback and its timing, stuck inputs, refused
// arguments, trace lines, environment settings and concurrent callers.
#include "HalvexSim.h"
#include "tests/common/check.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using Block = std::array<std::uint8_t, 6>;

constexpr std::uint8_t kUntouched = 0xAB;

// Six bytes from twelve hex digits, e.g. "5AA53C000000".
Block block(const char* hex)
{
    Block bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        bytes[i] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
    }
    return bytes;
}

std::string hexPorts(const int (&levels)[48])
{
    std::string text;
    for (int port = 0; port < 6; ++port) {
        unsigned byte = 0;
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

// The six port bytes with only the given bits set.
std::string portsWithBits(std::initializer_list<int> bits)
{
    int levels[48] = {};
    for (const int bit : bits)
        levels[bit] = 1;
    return hexPorts(levels);
}

// Everything the control API shows, as one comparable line.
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
    std::string stuck;
    for (std::uint32_t bit = 0; bit < 48; ++bit) {
        if (const int level = HalvexSim_StuckLevel(bit); level >= 0)
            stuck += (stuck.empty() ? "" : ",") + std::to_string(bit) + "=" + std::to_string(level);
    }
    return "out=" + outputs + " float=" + floating + " levels=" + hexPorts(levels) + " stuck=" + stuck;
}

// All 48 bits through ReadInputBit, as six port bytes.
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

// 0 or 1, or -1 when the read fails.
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
    const std::uint8_t outputMask = 0x07;
    const Block zeros{};
    return SetupPorts(SoleDevice, 0, &outputMask, zeros.data());
}

std::uint32_t setUp(std::uint8_t tristate, std::uint8_t outputMask, const char* dataHex,
                    std::uint32_t device = SoleDevice)
{
    const Block data = block(dataHex);
    return SetupPorts(device, tristate, &outputMask, data.data());
}

std::uint32_t selective(std::uint8_t output, std::uint8_t outputMask, const char* dataHex, const char* dataMaskHex,
                        std::uint8_t tristate, std::uint8_t tristateMask, std::uint32_t device = SoleDevice)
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

void startFromPowerOn()
{
    HalvexSim_Reset();
    HalvexSim_UseManualClock(1);
}

const char* const kVariables[] = {"HALVEX_SIM_TRACE", "HALVEX_SIM_SETTLE_MS", "HALVEX_SIM_STUCK",
                                  "HALVEX_SIM_ABSENT"};

// A null value unsets the variable.
void setVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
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

// Text mode on Windows writes \r\n; the lines are what matters.
std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(text, '\r');
    return text;
}

bool writeFile(const char* path, const char* text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The lines of text, without the empty one after the last newline.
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

#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int duplicateTo(int fd, int target) { return _dup2(fd, target); }
int closeFd(int fd) { return _close(fd); }
int fdOf(std::FILE* file) { return _fileno(file); }
#else
int duplicate(int fd) { return dup(fd); }
int duplicateTo(int fd, int target) { return dup2(fd, target); }
int closeFd(int fd) { return close(fd); }
int fdOf(std::FILE* file) { return fileno(file); }
#endif

// Sends stderr to a file while it lives; the library writes its warnings
// through the same C runtime, so they land there too.
class StderrCapture {
public:
    explicit StderrCapture(const char* path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = duplicate(fdOf(stderr));
        if (std::FILE* file = std::fopen(path, "w")) {
            duplicateTo(fdOf(file), fdOf(stderr));
            std::fclose(file);
        }
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string finish()
    {
        restore();
        return fileText(m_path);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        duplicateTo(m_saved, fdOf(stderr));
        closeFd(m_saved);
        m_saved = -1;
    }

    const char* m_path;
    int m_saved = -1;
};

constexpr const char* kTraceFile = "portable_card_trace.log";
constexpr const char* kStderrFile = "portable_card_stderr.log";
constexpr const char* kMissingFile = "no-such-folder/portable_card_trace.log";

// ------------------------------------------------------------------ ports

void resetRestoresPowerOnState()
{
    const check::Case scope("reset restores the power-on state");
    startFromPowerOn();
    CHECK_EQ(setUp(1, 0x3F, "112233445566"), HALVEX_STATUS_OK);
    CHECK_EQ(HalvexSim_SetStuck(40, 1), HALVEX_STATUS_OK);
    HalvexSim_SetSettleMs(70);
    HalvexSim_SetAbsent(1);

    HalvexSim_Reset();

    CHECK_EQ(cardState(), std::string("out=000000 float=000000 levels=00 00 00 00 00 00 stuck="));
    CHECK_EQ(HalvexSim_SettleMs(), 10u);
    CHECK_EQ(HalvexSim_IsAbsent(), 0);
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{0});
    // A port that becomes an output after a reset drives 0, not its old latch.
    CHECK_EQ(selective(0x3F, 0x3F, "000000000000", "000000000000", 0, 0), HALVEX_STATUS_OK);
    CHECK_EQ(readAllBits(), std::string("00 00 00 00 00 00"));
}

// Each row replaces a set-up that made the upper ports outputs, all high,
// everything floating.
void setUpPorts()
{
    struct Row {
        const char* name;
        std::uint32_t device;
        std::uint8_t tristate;
        std::uint8_t outputMask;
        const char* data;
        const char* expected;
        const char* latches;  // seen once every port is made an output
    };
    const Row rows[] = {
        {"the program's call", SoleDevice, 0, 0x07, "000000000000",
         "out=111000 float=000000 levels=00 00 00 00 00 00 stuck=", "00 00 00 FF FF FF"},
        {"device 0 names the card", 0, 0, 0x07, "112233445566",
         "out=111000 float=000000 levels=11 22 33 00 00 00 stuck=", "11 22 33 FF FF FF"},
        {"input ports ignore their data", SoleDevice, 0, 0x05, "A55A3CC3FF81",
         "out=101000 float=000000 levels=A5 00 3C 00 00 00 stuck=", "A5 00 3C FF FF FF"},
        {"mask bits 6 and 7 name no port", SoleDevice, 0, 0xFF, "010204081020",
         "out=111111 float=000000 levels=01 02 04 08 10 20 stuck=", "01 02 04 08 10 20"},
        {"all inputs", SoleDevice, 0, 0x00, "000000000000",
         "out=000000 float=000000 levels=00 00 00 00 00 00 stuck=", "00 00 00 FF FF FF"},
        {"tristate floats every port, levels kept", SoleDevice, 1, 0x07, "123456000000",
         "out=111000 float=111111 levels=12 34 56 00 00 00 stuck=", "12 34 56 FF FF FF"},
        {"any nonzero tristate floats", SoleDevice, 0x80, 0x01, "810000000000",
         "out=100000 float=111111 levels=81 00 00 00 00 00 stuck=", "81 00 00 FF FF FF"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        CHECK_EQ(setUp(1, 0x38, "FFFFFFFFFFFF"), HALVEX_STATUS_OK);

        CHECK_EQ(setUp(row.tristate, row.outputMask, row.data, row.device), HALVEX_STATUS_OK);

        const std::string state = cardState();
        CHECK_EQ(state, std::string(row.expected));
        const std::string levels = state.substr(state.find("levels=") + 7, 17);
        CHECK_EQ(readAllBits(), levels);
        CHECK_EQ(selective(0x3F, 0x3F, "000000000000", "000000000000", 0, 0), HALVEX_STATUS_OK);
        CHECK_EQ(readAllBits(), std::string(row.latches));
    }
}

void selectiveSetUp()
{
    struct Row {
        const char* name;
        std::uint8_t output, outputMask;
        const char* data;
        const char* dataMask;
        std::uint8_t tristate, tristateMask;
        const char* expected;
    };
    // Before each row: out=111000 float=000000 levels=0F F0 3C 00 00 00.
    const Row rows[] = {
        {"the program's call sets one bit", 0x07, 0x07, "200000000000", "200000000000", 0, 0xFF,
         "out=111000 float=000000 levels=2F F0 3C 00 00 00 stuck="},
        {"the program's call clears one bit", 0x07, 0x07, "000000000000", "001000000000", 0, 0xFF,
         "out=111000 float=000000 levels=0F E0 3C 00 00 00 stuck="},
        {"unmasked data bits are ignored", 0, 0, "FFFFFFFFFFFF", "000080000000", 0, 0,
         "out=111000 float=000000 levels=0F F0 BC 00 00 00 stuck="},
        {"data mask across ports", 0, 0, "00FF00000000", "0F0F00000000", 0, 0,
         "out=111000 float=000000 levels=00 FF 3C 00 00 00 stuck="},
        {"one port's direction", 0x08, 0x08, "FFFFFFFFFFFF", "000000000000", 0, 0,
         "out=111100 float=000000 levels=0F F0 3C 00 00 00 stuck="},
        {"unmasked direction bits are ignored", 0x00, 0x02, "000000000000", "000000000000", 0, 0,
         "out=101000 float=000000 levels=0F 00 3C 00 00 00 stuck="},
        {"new output port and its data in one call", 0x08, 0x08, "0000005A0000", "000000FF0000", 0, 0,
         "out=111100 float=000000 levels=0F F0 3C 5A 00 00 stuck="},
        {"float one port", 0, 0, "000000000000", "000000000000", 0x02, 0x02,
         "out=111000 float=010000 levels=0F F0 3C 00 00 00 stuck="},
        {"unmasked tristate bits are ignored", 0, 0, "000000000000", "000000000000", 0xFF, 0x04,
         "out=111000 float=001000 levels=0F F0 3C 00 00 00 stuck="},
        {"nothing selected", 0xFF, 0, "FFFFFFFFFFFF", "000000000000", 0xFF, 0,
         "out=111000 float=000000 levels=0F F0 3C 00 00 00 stuck="},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        CHECK_EQ(setUp(0, 0x07, "0FF03C000000"), HALVEX_STATUS_OK);

        CHECK_EQ(selective(row.output, row.outputMask, row.data, row.dataMask, row.tristate, row.tristateMask),
                 HALVEX_STATUS_OK);

        CHECK_EQ(cardState(), std::string(row.expected));
    }
}

void singleBits()
{
    struct Write {
        std::uint32_t bit;
        std::uint8_t level;
    };
    struct Row {
        const char* name;
        std::vector<Write> writes;
        const char* expected;
    };
    const Row rows[] = {
        {"lowest bit", {{0, 0x01}}, "01 00 00 00 00 00"},
        {"last relay drive bit", {{19, 0x01}}, "00 00 08 00 00 00"},
        {"last output bit", {{23, 0x01}}, "00 00 80 00 00 00"},
        {"any nonzero level sets", {{12, 0x80}, {13, 0xFF}, {14, 0x02}}, "00 70 00 00 00 00"},
        {"zero clears only that bit", {{3, 1}, {4, 1}, {5, 1}, {4, 0}}, "28 00 00 00 00 00"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        for (const Write& write : row.writes)
            CHECK_EQ(writeBit(write.bit, write.level), HALVEX_STATUS_OK);

        CHECK_EQ(readAllBits(), std::string(row.expected));
        CHECK(cardState().find(std::string("levels=") + row.expected) != std::string::npos);
    }
}

void floatingPortReleasesItsRelays()
{
    const check::Case scope("a floating port releases its relays");
    startFromPowerOn();
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(writeBit(0, 1), HALVEX_STATUS_OK);  // relay 0 input 0, port 0
    CHECK_EQ(writeBit(9, 1), HALVEX_STATUS_OK);  // relay 2 input 1, port 1
    advance(10);
    CHECK_EQ(readAllBits(), portsWithBits({0, 9, 24, 33}));

    CHECK_EQ(selective(0, 0, "000000000000", "000000000000", 0x01, 0x01), HALVEX_STATUS_OK);
    CHECK_EQ(HalvexSim_PortIsFloating(0), 1);
    CHECK_EQ(HalvexSim_PortIsOutput(0), 1);
    advance(9);
    CHECK_EQ(readAllBits(), portsWithBits({0, 9, 24, 33}));
    advance(1);
    CHECK_EQ(readAllBits(), portsWithBits({0, 9, 33}));

    // Written while floating: the latch takes it, the relay only once the port drives again.
    CHECK_EQ(writeBit(1, 1), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readAllBits(), portsWithBits({0, 1, 9, 33}));
    CHECK_EQ(selective(0, 0, "000000000000", "000000000000", 0x00, 0x01), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readAllBits(), portsWithBits({0, 1, 9, 24, 25, 33}));
}

// ----------------------------------------------------------------- relays

void startRelayCase()
{
    unsetVariables();
    startFromPowerOn();
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
}

void eachRelayInputFollowsItsDriveBit()
{
    for (std::uint32_t relay = 0; relay < 5; ++relay) {
        for (std::uint32_t input = 0; input < 4; ++input) {
            const std::string name = "relay " + std::to_string(relay) + " input " + std::to_string(input);
            const check::Case scope(name.c_str());
            startRelayCase();
            const std::uint32_t drive = 4 * relay + input;
            const int driveBit = static_cast<int>(drive);
            const int reportBit = 24 + driveBit;

            CHECK_EQ(writeBit(drive, 1), HALVEX_STATUS_OK);
            CHECK_EQ(readAllBits(), portsWithBits({driveBit}));
            advance(9);
            CHECK_EQ(readAllBits(), portsWithBits({driveBit}));
            advance(1);
            CHECK_EQ(readAllBits(), portsWithBits({driveBit, reportBit}));

            CHECK_EQ(writeBit(drive, 0), HALVEX_STATUS_OK);
            advance(9);
            CHECK_EQ(readAllBits(), portsWithBits({reportBit}));
            advance(1);
            CHECK_EQ(readAllBits(), portsWithBits({}));
        }
    }
}

// Steps at absolute times on drive bit 6 / report bit 30: wL@T writes level
// L, rL@T expects to read L, sN@T sets the settle time to N ms.
void settleTimeline()
{
    struct Row {
        const char* name;
        const char* steps;
    };
    const Row rows[] = {
        {"rise shows after 10 ms", "w1@0 r0@0 r0@9 r1@10 r1@500"},
        {"fall shows after 10 ms", "w1@0 r1@10 w0@20 r1@29 r0@30"},
        {"change undone before settling never shows", "w1@0 w0@5 r0@9 r0@10 r0@15 r0@100"},
        {"same level again does not restart the wait", "w1@0 w1@5 r1@10"},
        {"new change restarts the wait", "w1@0 w0@5 w1@8 r0@17 r1@18"},
        {"settled level holds until the next change settles", "w1@0 r1@10 w0@15 r1@24 r0@25"},
        {"longer settle time keeps a settled relay", "w1@0 r1@10 s50@11 r1@12"},
        {"settle time change applies to a waiting relay", "w1@0 s50@5 r0@49 r1@50"},
        {"settle time 0 shows a waiting change at once", "w1@0 r0@3 s0@3 r1@3"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startRelayCase();
        std::uint32_t now = 0;
        const char* step = row.steps;
        char kind = 0;
        unsigned value = 0;
        unsigned at = 0;
        int used = 0;
        while (std::sscanf(step, " %c%u@%u%n", &kind, &value, &at, &used) == 3) {
            step += used;
            if (!CHECK(at >= now))
                break;
            advance(at - now);
            now = at;
            if (kind == 'w')
                CHECK_EQ(writeBit(6, static_cast<std::uint8_t>(value)), HALVEX_STATUS_OK);
            else if (kind == 's')
                HalvexSim_SetSettleMs(value);
            else
                CHECK_EQ(readBit(30), static_cast<int>(value));
        }
        CHECK_EQ(*step, '\0');  // every step was understood
    }
}

void settleTimeSources()
{
    struct Row {
        const char* name;
        int controlMs;            // -1: not set
        const char* environment;  // null: not set
        std::uint32_t showsAfterMs;
    };
    const Row rows[] = {
        {"default", -1, nullptr, 10},
        {"control 0", 0, nullptr, 0},
        {"control 25", 25, nullptr, 25},
        {"environment 3", -1, "3", 3},
        {"environment 0", -1, "0", 0},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startRelayCase();
        if (row.environment != nullptr) {
            setVariable("HALVEX_SIM_SETTLE_MS", row.environment);
            CHECK_EQ(HalvexSim_ReloadEnvironment(), 0);
        }
        if (row.controlMs >= 0)
            HalvexSim_SetSettleMs(static_cast<std::uint32_t>(row.controlMs));
        CHECK_EQ(HalvexSim_SettleMs(), row.showsAfterMs);

        CHECK_EQ(writeBit(6, 1), HALVEX_STATUS_OK);
        if (row.showsAfterMs > 0) {
            advance(row.showsAfterMs - 1);
            CHECK_EQ(readBit(30), 0);
            advance(1);
        }
        CHECK_EQ(readBit(30), 1);
        setVariable("HALVEX_SIM_SETTLE_MS", nullptr);
    }
}

void stuckInputs()
{
    struct Row {
        const char* name;
        std::uint32_t bit;
        int level;
        bool energise;
        int levelWhenFreed;
    };
    const Row rows[] = {
        {"25 low on an energised relay", 25, 0, true, 1},
        {"30 high on a released relay", 30, 1, false, 0},
        {"43 high, the last relay input", 43, 1, false, 0},
        {"45 high, wired to no relay", 45, 1, false, 0},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startRelayCase();
        const std::uint32_t neighbour = row.bit == 24 ? 25 : 24;
        CHECK_EQ(writeBit(neighbour - 24, 1), HALVEX_STATUS_OK);
        if (row.energise)
            CHECK_EQ(writeBit(row.bit - 24, 1), HALVEX_STATUS_OK);

        CHECK_EQ(HalvexSim_SetStuck(row.bit, static_cast<std::uint8_t>(row.level)), HALVEX_STATUS_OK);
        CHECK_EQ(HalvexSim_StuckLevel(row.bit), row.level);
        CHECK_EQ(readBit(row.bit), row.level);
        advance(10);
        CHECK_EQ(readBit(row.bit), row.level);
        CHECK_EQ(readBit(neighbour), 1);

        CHECK_EQ(HalvexSim_ClearStuck(row.bit), HALVEX_STATUS_OK);
        CHECK_EQ(HalvexSim_StuckLevel(row.bit), -1);
        CHECK_EQ(readBit(row.bit), row.levelWhenFreed);
    }
}

void clockNeverRunsBackwards()
{
    const check::Case scope("the clock never runs backwards");
    startRelayCase();
    CHECK_EQ(writeBit(6, 1), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readBit(30), 1);

    // The running clock carries on from the manual time, not from the real one.
    HalvexSim_UseManualClock(0);
    CHECK_EQ(readBit(30), 1);

    // Advancing also moves the running clock, so nothing has to wait a minute.
    HalvexSim_SetSettleMs(60000);
    CHECK_EQ(writeBit(6, 0), HALVEX_STATUS_OK);
    CHECK_EQ(readBit(30), 1);
    advance(60000);
    CHECK_EQ(readBit(30), 0);
}

void allRelaysEnergised()
{
    const check::Case scope("all relays energised");
    startRelayCase();
    // Bits 20-23 drive no relay, so 44-47 stay low even with them set.
    CHECK_EQ(setUp(0, 0x07, "FFFFFF000000"), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(readAllBits(), std::string("FF FF FF FF FF 0F"));

    // Input ports drive nothing: every relay releases.
    CHECK_EQ(setUp(0, 0x00, "FFFFFF000000"), HALVEX_STATUS_OK);
    advance(9);
    CHECK_EQ(readAllBits(), std::string("00 00 00 FF FF 0F"));
    advance(1);
    CHECK_EQ(readAllBits(), std::string("00 00 00 00 00 00"));
}

// ---------------------------------------------------------- bad arguments

using CardCall = std::function<std::uint32_t(std::uint8_t* value)>;

struct CallRow {
    std::string name;
    CardCall call;
    std::uint32_t status;
};

// Outputs 0-2 with mixed levels, port 2 floating, 26 stuck, relays settled.
void startErrorCase()
{
    startFromPowerOn();
    CHECK_EQ(setUp(0, 0x07, "5AA53C000000"), HALVEX_STATUS_OK);
    CHECK_EQ(selective(0, 0, "000000000000", "000000000000", 0x04, 0x04), HALVEX_STATUS_OK);
    CHECK_EQ(HalvexSim_SetStuck(26, 1), HALVEX_STATUS_OK);
    advance(10);
    CHECK_EQ(cardState(), std::string("out=111000 float=001000 levels=5A A5 3C 5E A5 00 stuck=26=1"));
}

void badArgumentsChangeNothing()
{
    const auto setUpAll = [](std::uint32_t device, bool nullMask, bool nullData) {
        return [=](std::uint8_t*) {
            const std::uint8_t mask = 0x3F;
            const Block data = block("FFFFFFFFFFFF");
            return SetupPorts(device, 0, nullMask ? nullptr : &mask, nullData ? nullptr : data.data());
        };
    };
    std::vector<CallRow> rows = {
        {"SetupPorts device 1", setUpAll(1, false, false), HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPorts device 0xFFFFFFFE", setUpAll(0xFFFFFFFEu, false, false), HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPorts null mask", setUpAll(SoleDevice, true, false), HALVEX_STATUS_NULL_POINTER},
        {"SetupPorts null data", setUpAll(SoleDevice, false, true), HALVEX_STATUS_NULL_POINTER},
        {"SetupPorts device before pointer", setUpAll(2, false, true), HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPortsSelective device 1",
         [](std::uint8_t*) { return selective(0x3F, 0x3F, "FFFFFFFFFFFF", "FFFFFFFFFFFF", 0, 0x3F, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetupPortsSelective data bit of an input port",
         [](std::uint8_t*) { return selective(0x07, 0x07, "FF0000010000", "FF0000010000", 0, 0x04); },
         HALVEX_STATUS_BIT_NOT_OUTPUT},
        {"SetupPortsSelective data bit of a port it makes an input",
         [](std::uint8_t*) { return selective(0x00, 0x01, "FF0000000000", "010000000000", 0, 0); },
         HALVEX_STATUS_BIT_NOT_OUTPUT},
        {"ReadInputBit device 2", [](std::uint8_t* value) { return ReadInputBit(2, 1, value); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"ReadInputBit null value", [](std::uint8_t*) { return ReadInputBit(SoleDevice, 1, nullptr); },
         HALVEX_STATUS_NULL_POINTER},
        {"ReadInputBit bit 48", [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 48, value); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"ReadInputBit bit 0xFFFFFFFF",
         [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 0xFFFFFFFFu, value); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"ReadInputBit pointer before bit", [](std::uint8_t*) { return ReadInputBit(SoleDevice, 48, nullptr); },
         HALVEX_STATUS_NULL_POINTER},
        {"WriteOutputBit device 1", [](std::uint8_t*) { return WriteOutputBit(1, 0, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"WriteOutputBit bit 48", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 48, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"WriteOutputBit bit 0xFFFFFFFF", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 0xFFFFFFFFu, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"WriteOutputBit bit of an input port", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 24, 1); },
         HALVEX_STATUS_BIT_NOT_OUTPUT},
        {"WriteOutputBit device before bit", [](std::uint8_t*) { return WriteOutputBit(7, 48, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
        {"SetStuck bit 23", [](std::uint8_t*) { return HalvexSim_SetStuck(23, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"SetStuck bit 48", [](std::uint8_t*) { return HalvexSim_SetStuck(48, 1); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
        {"ClearStuck bit 23", [](std::uint8_t*) { return HalvexSim_ClearStuck(23); },
         HALVEX_STATUS_BIT_OUT_OF_RANGE},
    };
    // Each of the six pointers of SetupPortsSelective in turn, in a call that
    // would change everything were it not refused.
    const char* const pointerNames[6] = {"output", "outputMask", "data", "dataMask", "tristate", "tristateMask"};
    for (int argument = 0; argument < 6; ++argument) {
        rows.push_back({std::string("SetupPortsSelective null ") + pointerNames[argument],
                        [argument](std::uint8_t*) {
                            const std::uint8_t all = 0x3F;
                            const std::uint8_t none = 0;
                            const Block ones = block("FFFFFFFFFFFF");
                            const std::uint8_t* bytes[6] = {&all, &all, ones.data(), ones.data(), &none, &all};
                            bytes[argument] = nullptr;
                            return SetupPortsSelective(SoleDevice, bytes[0], bytes[1], bytes[2], bytes[3],
                                                       bytes[4], bytes[5]);
                        },
                        HALVEX_STATUS_NULL_POINTER});
    }

    for (const CallRow& row : rows) {
        const check::Case scope(row.name.c_str());
        startErrorCase();
        const std::string before = cardState();
        std::uint8_t value = kUntouched;

        CHECK_EQ(row.call(&value), row.status);

        CHECK_EQ(value, kUntouched);
        CHECK_EQ(cardState(), before);
    }
}

void absentCardAnswersNothing()
{
    const std::vector<CallRow> rows = {
        {"SetupPorts", [](std::uint8_t*) { return setUp(0, 0x3F, "FFFFFFFFFFFF"); }, HALVEX_STATUS_OK},
        {"SetupPortsSelective",
         [](std::uint8_t*) { return selective(0x07, 0x07, "FF0000000000", "FF0000000000", 0, 0xFF); },
         HALVEX_STATUS_OK},
        {"ReadInputBit", [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 1, value); }, HALVEX_STATUS_OK},
        {"WriteOutputBit", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 0, 1); }, HALVEX_STATUS_OK},
        {"WriteOutputBit to no such device", [](std::uint8_t*) { return WriteOutputBit(1, 0, 1); },
         HALVEX_STATUS_NO_SUCH_DEVICE},
    };
    for (const CallRow& row : rows) {
        const std::string name = "absent card: " + row.name;
        const check::Case scope(name.c_str());
        startErrorCase();
        const std::string before = cardState();
        std::uint8_t value = kUntouched;

        HalvexSim_SetAbsent(1);
        CHECK_EQ(HalvexSim_IsAbsent(), 1);
        CHECK_EQ(row.call(&value), HALVEX_STATUS_NOT_RESPONDING);
        CHECK_EQ(value, kUntouched);
        CHECK_EQ(cardState(), before);

        HalvexSim_SetAbsent(0);
        CHECK_EQ(row.call(&value), row.status);
    }
}

void controlRangesAndStatusTexts()
{
    const check::Case scope("control ranges and status texts");
    startFromPowerOn();
    CHECK_EQ(HalvexSim_BitLevel(48), -1);
    CHECK_EQ(HalvexSim_PortIsOutput(6), -1);
    CHECK_EQ(HalvexSim_PortIsFloating(6), -1);
    CHECK_EQ(HalvexSim_StuckLevel(23), -1);
    CHECK_EQ(HalvexSim_StuckLevel(48), -1);

    struct Row {
        std::uint32_t status;
        const char* text;
    };
    const Row rows[] = {
        {HALVEX_STATUS_OK, "ok"},
        {HALVEX_STATUS_NO_SUCH_DEVICE, "no such device"},
        {HALVEX_STATUS_BIT_OUT_OF_RANGE, "bit out of range"},
        {HALVEX_STATUS_NULL_POINTER, "null pointer"},
        {HALVEX_STATUS_BIT_NOT_OUTPUT, "bit not an output"},
        {HALVEX_STATUS_NOT_RESPONDING, "device not responding"},
        {6, "unknown status"},
        {0xFFFFFFFFu, "unknown status"},
    };
    for (const Row& row : rows)
        CHECK_EQ(HalvexSim_StatusText(row.status), row.text);
}

// ---------------------------------------------------- trace and counters

void eachCallWritesOneTraceLine()
{
    using DriverCall = std::uint32_t (*)();
    struct Row {
        const char* name;
        bool absent;
        DriverCall call;
        std::uint32_t status;
        const char* line;
    };
    const Row rows[] = {
        {"SetupPorts, the program's call", false, setUpLikeTheProgram, HALVEX_STATUS_OK,
         "SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=[00 00 00 00 00 00] status=0 (ok)"},
        {"SetupPorts, device 0 floating", false,
         [] {
             const std::uint8_t mask = 0x3F;
             const Block data = block("0123456789AB");
             return SetupPorts(0, 1, &mask, data.data());
         },
         HALVEX_STATUS_OK,
         "SetupPorts device=0x00000000 tristate=0x01 outputMask=0x3F data=[01 23 45 67 89 AB] status=0 (ok)"},
        {"SetupPorts, null data", false,
         [] {
             const std::uint8_t mask = 0x07;
             return SetupPorts(SoleDevice, 0, &mask, nullptr);
         },
         HALVEX_STATUS_NULL_POINTER,
         "SetupPorts device=0xFFFFFFFD tristate=0x00 outputMask=0x07 data=null status=3 (null pointer)"},
        {"SetupPortsSelective, the program's call", false,
         [] { return selective(0x07, 0x07, "000200000000", "000200000000", 0, 0xFF); }, HALVEX_STATUS_OK,
         "SetupPortsSelective device=0xFFFFFFFD output=0x07 outputMask=0x07 data=[00 02 00 00 00 00] "
         "dataMask=[00 02 00 00 00 00] tristate=0x00 tristateMask=0xFF status=0 (ok)"},
        {"SetupPortsSelective, input port data", false,
         [] { return selective(0, 0, "000000FF0000", "000000800000", 0x10, 0x30); }, HALVEX_STATUS_BIT_NOT_OUTPUT,
         "SetupPortsSelective device=0xFFFFFFFD output=0x00 outputMask=0x00 data=[00 00 00 FF 00 00] "
         "dataMask=[00 00 00 80 00 00] tristate=0x10 tristateMask=0x30 status=4 (bit not an output)"},
        {"ReadInputBit, an output bit", false,
         [] {
             std::uint8_t value = 0;
             return ReadInputBit(SoleDevice, 3, &value);
         },
         HALVEX_STATUS_OK, "ReadInputBit device=0xFFFFFFFD bit=3 value=1 status=0 (ok)"},
        {"ReadInputBit, bit 48", false,
         [] {
             std::uint8_t value = 0;
             return ReadInputBit(SoleDevice, 48, &value);
         },
         HALVEX_STATUS_BIT_OUT_OF_RANGE, "ReadInputBit device=0xFFFFFFFD bit=48 value=- status=2 (bit out of range)"},
        {"ReadInputBit, null value", false, [] { return ReadInputBit(SoleDevice, 24, nullptr); },
         HALVEX_STATUS_NULL_POINTER, "ReadInputBit device=0xFFFFFFFD bit=24 value=null status=3 (null pointer)"},
        {"WriteOutputBit", false, [] { return WriteOutputBit(SoleDevice, 17, 0x80); }, HALVEX_STATUS_OK,
         "WriteOutputBit device=0xFFFFFFFD bit=17 level=0x80 status=0 (ok)"},
        {"WriteOutputBit, input bit", false, [] { return WriteOutputBit(SoleDevice, 30, 1); },
         HALVEX_STATUS_BIT_NOT_OUTPUT, "WriteOutputBit device=0xFFFFFFFD bit=30 level=0x01 status=4 (bit not an output)"},
        {"WriteOutputBit, device 5", false, [] { return WriteOutputBit(5, 2, 0); }, HALVEX_STATUS_NO_SUCH_DEVICE,
         "WriteOutputBit device=0x00000005 bit=2 level=0x00 status=1 (no such device)"},
        {"WriteOutputBit, card absent", true, [] { return WriteOutputBit(SoleDevice, 2, 1); },
         HALVEX_STATUS_NOT_RESPONDING,
         "WriteOutputBit device=0xFFFFFFFD bit=2 level=0x01 status=5 (device not responding)"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        startFromPowerOn();
        CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        CHECK_EQ(writeBit(3, 1), HALVEX_STATUS_OK);
        CHECK(writeFile(kTraceFile, "earlier line\n"));
        CHECK_EQ(HalvexSim_SetTraceFile(kTraceFile), 1);
        HalvexSim_SetAbsent(row.absent ? 1 : 0);

        CHECK_EQ(row.call(), row.status);
        HalvexSim_BitLevel(3);  // control functions leave no line
        HalvexSim_TotalCalls();

        // Read while the library still holds the file open: each line is flushed.
        CHECK_EQ(fileText(kTraceFile), std::string("earlier line\n") + row.line + "\n");
        HalvexSim_Reset();
    }
    std::remove(kTraceFile);
}

void traceStopsAndMoves()
{
    const check::Case scope("trace stops and moves");
    startFromPowerOn();
    std::remove(kTraceFile);
    const auto lines = [] { return linesOf(fileText(kTraceFile)).size(); };
    CHECK_EQ(HalvexSim_SetTraceFile(kTraceFile), 1);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(lines(), std::size_t{1});

    CHECK_EQ(HalvexSim_SetTraceFile(nullptr), 1);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(lines(), std::size_t{1});

    CHECK_EQ(HalvexSim_SetTraceFile(kMissingFile), 0);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK(!std::ifstream(kMissingFile).good());

    CHECK_EQ(HalvexSim_SetTraceFile(kTraceFile), 1);
    CHECK_EQ(writeBit(0, 1), HALVEX_STATUS_OK);
    CHECK_EQ(lines(), std::size_t{2});

    HalvexSim_Reset();
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(lines(), std::size_t{2});
    std::remove(kTraceFile);
}

void callCounters()
{
    const check::Case scope("call counters");
    startFromPowerOn();
    std::uint8_t value = 0;
    const std::uint8_t mask = 0x07;
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    CHECK_EQ(SetupPorts(SoleDevice, 0, &mask, nullptr), HALVEX_STATUS_NULL_POINTER);
    CHECK_EQ(SetupPortsSelective(SoleDevice, &mask, &mask, nullptr, nullptr, &mask, &mask),
             HALVEX_STATUS_NULL_POINTER);
    CHECK_EQ(WriteOutputBit(SoleDevice, 1, 1), HALVEX_STATUS_OK);
    CHECK_EQ(WriteOutputBit(SoleDevice, 47, 1), HALVEX_STATUS_BIT_NOT_OUTPUT);
    CHECK_EQ(ReadInputBit(SoleDevice, 1, &value), HALVEX_STATUS_OK);
    CHECK_EQ(ReadInputBit(SoleDevice, 25, &value), HALVEX_STATUS_OK);
    CHECK_EQ(ReadInputBit(SoleDevice, 99, &value), HALVEX_STATUS_BIT_OUT_OF_RANGE);
    HalvexSim_SetAbsent(1);
    CHECK_EQ(ReadInputBit(SoleDevice, 1, &value), HALVEX_STATUS_NOT_RESPONDING);
    HalvexSim_BitLevel(1);
    HalvexSim_PortIsOutput(0);
    HalvexSim_SettleMs();

    struct Row {
        const char* name;
        std::uint64_t count;
    };
    const Row rows[] = {
        {"SetupPorts", 2},   {"SetupPortsSelective", 1}, {"WriteOutputBit", 2},
        {"ReadInputBit", 4}, {"HalvexSim_BitLevel", 0},  {"readinputbit", 0},
    };
    for (const Row& row : rows)
        CHECK_EQ(HalvexSim_CallCount(row.name), row.count);
    CHECK_EQ(HalvexSim_CallCount(nullptr), std::uint64_t{0});
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{9});

    HalvexSim_Reset();
    CHECK_EQ(HalvexSim_CallCount("ReadInputBit"), std::uint64_t{0});
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{0});
}

// Each thread owns one output bit, so every read must return its own last
// write; the lock inside the library is what makes that hold.
void concurrentCallers()
{
    const check::Case scope("concurrent callers");
    startFromPowerOn();
    HalvexSim_SetSettleMs(0);
    CHECK_EQ(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &mismatches] {
            const auto bit = static_cast<std::uint32_t>(2 * t);
            for (int round = 0; round < rounds; ++round) {
                const auto level = static_cast<std::uint8_t>(round & 1);
                std::uint8_t drive = 2;
                std::uint8_t contact = 2;
                if (WriteOutputBit(SoleDevice, bit, level) != HALVEX_STATUS_OK
                    || ReadInputBit(SoleDevice, bit, &drive) != HALVEX_STATUS_OK
                    || ReadInputBit(SoleDevice, 24 + bit, &contact) != HALVEX_STATUS_OK || drive != level
                    || contact != level)
                    ++mismatches;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    CHECK_EQ(mismatches.load(), 0);
    CHECK_EQ(HalvexSim_TotalCalls(), std::uint64_t{1 + threads * rounds * 3});
    CHECK_EQ(HalvexSim_CallCount("WriteOutputBit"), std::uint64_t{threads * rounds});
}

// ------------------------------------------------------------ environment

std::string settings()
{
    std::string stuck;
    for (std::uint32_t bit = 0; bit < 48; ++bit) {
        if (const int level = HalvexSim_StuckLevel(bit); level >= 0)
            stuck += (stuck.empty() ? "" : ",") + std::to_string(bit) + "=" + std::to_string(level);
    }
    return "settle=" + std::to_string(HalvexSim_SettleMs()) + " absent=" + std::to_string(HalvexSim_IsAbsent())
           + " stuck=" + stuck;
}

void settingsFromEnvironment()
{
    struct Row {
        const char* name;
        const char* settle;  // null leaves a variable unset
        const char* stuck;
        const char* absent;
        int malformed;
        const char* expected;
        std::vector<const char*> warnings;  // what each stderr line must contain, in order
    };
    const char* const defaults = "settle=10 absent=0 stuck=";
    const Row rows[] = {
        {"nothing set", nullptr, nullptr, nullptr, 0, defaults, {}},
        {"empty values count as unset", "", "", "", 0, defaults, {}},
        {"all three", "25", "25=0,30=1", "1", 0, "settle=25 absent=1 stuck=25=0,30=1", {}},
        {"settle 0", "0", nullptr, nullptr, 0, "settle=0 absent=0 stuck=", {}},
        {"settle largest", "4294967295", nullptr, nullptr, 0, "settle=4294967295 absent=0 stuck=", {}},
        {"settle not a number", "abc", nullptr, nullptr, 1, defaults,
         {"HALVEX_SIM_SETTLE_MS=\"abc\" is not a whole number"}},
        {"settle negative", "-5", nullptr, nullptr, 1, defaults, {"HALVEX_SIM_SETTLE_MS=\"-5\""}},
        {"settle with a unit", "10ms", nullptr, nullptr, 1, defaults, {"HALVEX_SIM_SETTLE_MS=\"10ms\""}},
        {"settle too large", "4294967296", nullptr, nullptr, 1, defaults, {"HALVEX_SIM_SETTLE_MS=\"4294967296\""}},
        {"stuck bit listed twice", nullptr, "25=0,25=1", nullptr, 0, "settle=10 absent=0 stuck=25=1", {}},
        {"stuck highest bit", nullptr, "47=1", nullptr, 0, "settle=10 absent=0 stuck=47=1", {}},
        {"stuck output bit", nullptr, "23=1", nullptr, 1, defaults,
         {"HALVEX_SIM_STUCK=\"23=1\": \"23=1\" is not BIT=LEVEL"}},
        {"stuck bit 48 rejects the list", nullptr, "25=0,48=1", nullptr, 1, defaults,
         {"HALVEX_SIM_STUCK=\"25=0,48=1\": \"48=1\" is not"}},
        {"stuck level 2", nullptr, "30=2", nullptr, 1, defaults, {"\"30=2\" is not"}},
        {"stuck without level", nullptr, "30", nullptr, 1, defaults, {"\"30\" is not"}},
        {"stuck trailing comma", nullptr, "30=1,", nullptr, 1, defaults,
         {"HALVEX_SIM_STUCK=\"30=1,\": \"\" is not"}},
        {"absent 0", nullptr, nullptr, "0", 0, defaults, {}},
        {"absent yes", nullptr, nullptr, "yes", 1, defaults, {"HALVEX_SIM_ABSENT=\"yes\" is neither 0 nor 1"}},
        {"one line per bad setting, good ones kept", "x", "26=1", "2", 2, "settle=10 absent=0 stuck=26=1",
         {"HALVEX_SIM_SETTLE_MS=\"x\"", "HALVEX_SIM_ABSENT=\"2\""}},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        unsetVariables();
        HalvexSim_Reset();
        // Settings that differ from every default, so the reload must replace them.
        HalvexSim_SetSettleMs(40);
        CHECK_EQ(HalvexSim_SetStuck(31, 1), HALVEX_STATUS_OK);
        HalvexSim_SetAbsent(1);
        setVariable("HALVEX_SIM_SETTLE_MS", row.settle);
        setVariable("HALVEX_SIM_STUCK", row.stuck);
        setVariable("HALVEX_SIM_ABSENT", row.absent);

        StderrCapture capture(kStderrFile);
        const int reported = HalvexSim_ReloadEnvironment();
        const std::string errors = capture.finish();

        CHECK_EQ(reported, row.malformed);
        CHECK_EQ(settings(), std::string(row.expected));
        CHECK(errors.empty() || errors.back() == '\n');
        const std::vector<std::string> lines = linesOf(errors);
        if (!CHECK_EQ(lines.size(), row.warnings.size()))
            continue;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!CHECK(lines[i].starts_with("halvex: ") && lines[i].find(row.warnings[i]) != std::string::npos))
                std::printf("    line: %s\n", lines[i].c_str());
        }
    }
    unsetVariables();
    HalvexSim_Reset();
    std::remove(kStderrFile);
}

void traceFromEnvironment()
{
    const check::Case scope("trace from the environment");
    unsetVariables();
    HalvexSim_Reset();
    std::remove(kTraceFile);
    setVariable("HALVEX_SIM_TRACE", kTraceFile);
    CHECK_EQ(HalvexSim_ReloadEnvironment(), 0);
    std::uint8_t value = 0;
    CHECK_EQ(ReadInputBit(SoleDevice, 31, &value), HALVEX_STATUS_OK);
    CHECK_EQ(fileText(kTraceFile), std::string("ReadInputBit device=0xFFFFFFFD bit=31 value=0 status=0 (ok)\n"));

    setVariable("HALVEX_SIM_TRACE", kMissingFile);
    StderrCapture capture(kStderrFile);
    const int reported = HalvexSim_ReloadEnvironment();
    const std::string errors = capture.finish();
    CHECK_EQ(reported, 1);
    CHECK_EQ(linesOf(errors).size(), std::size_t{1});
    CHECK(errors.starts_with(std::string("halvex: HALVEX_SIM_TRACE=\"") + kMissingFile + "\" cannot be opened"));
    CHECK_EQ(ReadInputBit(SoleDevice, 31, &value), HALVEX_STATUS_OK);
    CHECK_EQ(linesOf(fileText(kTraceFile)).size(), std::size_t{1});

    unsetVariables();
    CHECK_EQ(HalvexSim_ReloadEnvironment(), 0);
    HalvexSim_Reset();
    std::remove(kTraceFile);
    std::remove(kStderrFile);
}

}  // namespace

int main()
{
    // Settings from the caller's shell would change what every case expects.
    unsetVariables();
    resetRestoresPowerOnState();
    setUpPorts();
    selectiveSetUp();
    singleBits();
    floatingPortReleasesItsRelays();
    eachRelayInputFollowsItsDriveBit();
    settleTimeline();
    settleTimeSources();
    stuckInputs();
    clockNeverRunsBackwards();
    allRelaysEnergised();
    badArgumentsChangeNothing();
    absentCardAnswersNothing();
    controlRangesAndStatusTexts();
    eachCallWritesOneTraceLine();
    traceStopsAndMoves();
    callCounters();
    concurrentCallers();
    settingsFromEnvironment();
    traceFromEnvironment();
    return check::finish();
}
