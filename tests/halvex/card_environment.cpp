// Settings read from the environment: the settle time, stuck inputs, an
// absent card and the trace file, with a warning line for each bad value.
#include "CardTestSupport.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cardtest {

namespace {

#ifdef _WIN32
// Windows spells the descriptor calls with a leading underscore and POSIX without; these four
// wrappers give StderrCapture one spelling for both.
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
    // Keeps a duplicate of stderr's descriptor, then points that descriptor at the file, so text
    // written through the C runtime by code that knows nothing of the capture lands there too. If
    // the file cannot be opened, stderr stays where it was. The path is kept as a bare pointer, so
    // its text must outlive the object.
    explicit StderrCapture(const char* path) : m_path(path)
    {
        // Text written before the capture must leave for the old destination, not for the file.
        std::fflush(stderr);
        // Taken before the redirection: once duplicateTo has run, this copy is the one way back to
        // the original stderr.
        m_saved = duplicate(fdOf(stderr));
        if (std::FILE* file = std::fopen(path, "w")) {
            duplicateTo(fdOf(file), fdOf(stderr));
            // Closing the stream does not end the capture, because stderr's descriptor now refers
            // to the open file on its own.
            std::fclose(file);
        }
    }
    // Covers a capture that goes out of scope without finish(); after finish() it does nothing,
    // since m_saved is already -1.
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture and returns what it caught. The restore comes first so that the file is
    // flushed and no longer written to when it is read.
    std::string finish()
    {
        restore();
        return fileText(m_path);
    }

private:
    // Runs at most once per capture, so finish() and the destructor may both call it.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Anything still buffered belongs to the capture, so it must be flushed before the
        // descriptor moves back to the real stderr.
        std::fflush(stderr);
        duplicateTo(m_saved, fdOf(stderr));
        closeFd(m_saved);
        m_saved = -1;
    }

    const char* m_path;
    // Negative means there is nothing to restore: either restore() has run or duplicating the
    // descriptor failed.
    int m_saved = -1;
};

// The three settings as one line, e.g. "settle=25 absent=1 stuck=25=0,30=1", so that a row can
// state its whole expected outcome in one string.
std::string settings()
{
    return "settle=" + std::to_string(HalvexSim_SettleMs()) + " absent=" + std::to_string(HalvexSim_IsAbsent())
           + " stuck=" + stuckBits();
}

}  // namespace

// Each row loads one set of variables over a card with other settings, then compares the returned
// count, the resulting settings and the warnings on stderr.
void settingsFromEnvironment()
{
    struct Row {
        const char* name;
        const char* settle;  // null leaves a variable unset
        const char* stuck;
        const char* absent;
        // Counts rejected variables, not bad entries: "25=0,48=1" counts once and drops the whole
        // list, even its good first entry, while a bad settle time and a bad absent flag together
        // count 2.
        int malformed;
        const char* expected;
        std::vector<const char*> warnings;  // what each stderr line must contain, in order
    };
    // A rejected value gives the default, not the setting before the reload: with "abc" the settle
    // time becomes 10, although the loop had set it to 40.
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
        // Clears what the previous row set, including variables that this row leaves alone.
        unsetVariables();
        HalvexSim_Reset();
        // Settings that differ from every default, so the reload must replace them.
        HalvexSim_SetSettleMs(40);
        CHECK_EQ(HalvexSim_SetStuck(31, 1), HALVEX_STATUS_OK);
        HalvexSim_SetAbsent(1);
        setVariable("HALVEX_SIM_SETTLE_MS", row.settle);
        setVariable("HALVEX_SIM_STUCK", row.stuck);
        setVariable("HALVEX_SIM_ABSENT", row.absent);

        // The capture spans just the reload. The checks come after finish(), so nothing they print
        // can be taken for a warning.
        StderrCapture capture(kStderrFile);
        const int reported = HalvexSim_ReloadEnvironment();
        const std::string errors = capture.finish();

        CHECK_EQ(reported, row.malformed);
        CHECK_EQ(settings(), std::string(row.expected));
        // linesOf drops the empty piece after the last newline, so a warning without its line end
        // would pass the comparisons below unnoticed.
        CHECK(errors.empty() || errors.back() == '\n');
        const std::vector<std::string> lines = linesOf(errors);
        // The loop below uses one index for both lists, so a row with a different number of lines
        // must stop here.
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

// Reloads three times: with a file that can be opened, with one that cannot, and with the variable
// unset.
void traceFromEnvironment()
{
    const check::Case scope("trace from the environment");
    unsetVariables();
    HalvexSim_Reset();
    // The comparison below expects the file to hold a single line, so a leftover from an earlier
    // run must go.
    std::remove(kTraceFile);
    setVariable("HALVEX_SIM_TRACE", kTraceFile);
    CHECK_EQ(HalvexSim_ReloadEnvironment(), 0);
    std::uint8_t value = 0;
    CHECK_EQ(ReadInputBit(SoleDevice, 31, &value), HALVEX_STATUS_OK);
    // Read while the trace is still on, so the line has to be in the file by the time the traced
    // call returns. SoleDevice appears as 0xFFFFFFFD.
    CHECK_EQ(fileText(kTraceFile), std::string("ReadInputBit device=0xFFFFFFFD bit=31 value=0 status=0 (ok)\n"));

    setVariable("HALVEX_SIM_TRACE", kMissingFile);
    StderrCapture capture(kStderrFile);
    const int reported = HalvexSim_ReloadEnvironment();
    const std::string errors = capture.finish();
    CHECK_EQ(reported, 1);
    CHECK_EQ(linesOf(errors).size(), std::size_t{1});
    CHECK(errors.starts_with(std::string("halvex: HALVEX_SIM_TRACE=\"") + kMissingFile + "\" cannot be opened"));
    // The read succeeds but leaves the first file at one line: a trace file that cannot be opened
    // costs no driver call its result, and the earlier trace does not go on.
    CHECK_EQ(ReadInputBit(SoleDevice, 31, &value), HALVEX_STATUS_OK);
    CHECK_EQ(linesOf(fileText(kTraceFile)).size(), std::size_t{1});

    unsetVariables();
    CHECK_EQ(HalvexSim_ReloadEnvironment(), 0);
    HalvexSim_Reset();
    std::remove(kTraceFile);
    std::remove(kStderrFile);
}

// Chosen calls that fail, from the environment or the control API: the Nth
// call of a function fails as a card that does not answer and changes
// nothing; the calls around it work.
void failingCalls()
{
    struct Row {
        const char* name;
        const char* fail;  // HALVEX_SIM_FAIL
        int malformed;
        const char* statuses;  // of read, write, read, write, write, write, in turn
    };
    // Each function has its own count. With "ReadInputBit:2,WriteOutputBit:1" the second read is
    // call 2 and the first write is call 3, hence "0 5 5 0 0 0". One bad entry drops the list, so
    // the valid "WriteOutputBit:3" beside an unknown name has no effect.
    const Row rows[] = {
        {"nothing set", nullptr, 0, "0 0 0 0 0 0"},
        {"the third write", "WriteOutputBit:3", 0, "0 0 0 0 0 5"},
        {"a read and a write", "ReadInputBit:2,WriteOutputBit:1", 0, "0 5 5 0 0 0"},
        {"a call beyond those made", "SetupPorts:9", 0, "0 0 0 0 0 0"},
        {"an unknown function rejects the list", "WriteOutputBit:3,Frobnicate:1", 1, "0 0 0 0 0 0"},
        {"no count", "WriteOutputBit", 1, "0 0 0 0 0 0"},
        {"count 0", "WriteOutputBit:0", 1, "0 0 0 0 0 0"},
        {"trailing comma", "WriteOutputBit:3,", 1, "0 0 0 0 0 0"},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        unsetVariables();
        HalvexSim_Reset();
        setVariable("HALVEX_SIM_FAIL", row.fail);
        StderrCapture capture(kStderrFile);
        CHECK_EQ(HalvexSim_ReloadEnvironment(), row.malformed);
        const std::string errors = capture.finish();
        // A single variable is set here, so malformed is 0 or 1 and doubles as the number of
        // warning lines.
        CHECK_EQ(linesOf(errors).size(), std::size_t(row.malformed));
        CHECK(row.malformed == 0 || errors.find("HALVEX_SIM_FAIL=") != std::string::npos);

        const std::uint8_t outputs = 0x07;
        const std::array<std::uint8_t, 6> low{};
        // Bits 0 to 2 lie in port 0, which must be an output or the writes below would be refused
        // for another reason.
        CHECK_EQ(SetupPorts(SoleDevice, 0, &outputs, low.data()), HALVEX_STATUS_OK);
        std::uint8_t value = 0;
        std::string statuses;
        const auto note = [&statuses](std::uint32_t status) {
            statuses += (statuses.empty() ? "" : " ") + std::to_string(status);
        };
        note(ReadInputBit(SoleDevice, 24, &value));
        note(ReadInputBit(SoleDevice, 24, &value));
        note(WriteOutputBit(SoleDevice, 0, 1));
        note(ReadInputBit(SoleDevice, 24, &value));
        note(WriteOutputBit(SoleDevice, 1, 1));
        note(WriteOutputBit(SoleDevice, 2, 1));
        CHECK_EQ(statuses, std::string(row.statuses));
        // A failed write left its bit low; the others set theirs. The writes
        // are calls 3, 5 and 6, of bits 0, 1 and 2.
        const std::string expected = row.statuses;
        // Statuses are single digits with a space between, so call n stands at index 2 * (n - 1):
        // calls 3, 5 and 6 are at 4, 8 and 10.
        CHECK_EQ(HalvexSim_BitLevel(0), expected[4] == '5' ? 0 : 1);
        CHECK_EQ(HalvexSim_BitLevel(1), expected[8] == '5' ? 0 : 1);
        CHECK_EQ(HalvexSim_BitLevel(2), expected[10] == '5' ? 0 : 1);
    }
    unsetVariables();
    HalvexSim_Reset();
    {
        const check::Case scope("set through the control API, cleared by a reset");
        CHECK_EQ(HalvexSim_FailCall("WriteOutputBit", 2), HALVEX_STATUS_OK);
        // The two refused requests must leave the failure planned above in place; the second write
        // below still fails.
        CHECK_EQ(HalvexSim_FailCall("NoSuchFunction", 1), HALVEX_STATUS_BIT_OUT_OF_RANGE);
        CHECK_EQ(HalvexSim_FailCall("ReadInputBit", 0), HALVEX_STATUS_BIT_OUT_OF_RANGE);
        const std::uint8_t outputs = 0x07;
        const std::array<std::uint8_t, 6> low{};
        CHECK_EQ(SetupPorts(SoleDevice, 0, &outputs, low.data()), HALVEX_STATUS_OK);
        CHECK_EQ(WriteOutputBit(SoleDevice, 0, 1), HALVEX_STATUS_OK);
        CHECK_EQ(WriteOutputBit(SoleDevice, 0, 0), HALVEX_STATUS_NOT_RESPONDING);
        // The failed call tried to clear the bit, so a level of 1 shows that it changed nothing.
        CHECK_EQ(HalvexSim_BitLevel(0), 1);
        // Were the plan to survive while the count starts again, the second write below would fail
        // once more.
        HalvexSim_Reset();
        CHECK_EQ(SetupPorts(SoleDevice, 0, &outputs, low.data()), HALVEX_STATUS_OK);
        CHECK_EQ(WriteOutputBit(SoleDevice, 0, 1), HALVEX_STATUS_OK);
        CHECK_EQ(WriteOutputBit(SoleDevice, 0, 0), HALVEX_STATUS_OK);
    }
    std::remove(kStderrFile);
}

}  // namespace cardtest
