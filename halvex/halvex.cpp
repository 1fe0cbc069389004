// The simulated card: the four driver functions of dio/Halvex.h and the
// HalvexSim_ control functions. HalvexSim.h describes the behaviour.
#include "HalvexSim.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::uint32_t kBitCount = 48;
constexpr std::uint32_t kPortCount = 6;
// One bit per port: (1 << 6) - 1 = 0x3F. Masking with it drops bits 6 and 7 of a caller's byte,
// which stand for no port.
constexpr std::uint32_t kPortMaskBits = (1u << kPortCount) - 1;
constexpr std::uint32_t kRelayInputs = 20;      // five relays, four inputs each
// Relay input n is driven by bit n and read back at bit 24 + n, so drive bits 0 to 19 report at
// bits 24 to 43. Bits 44 to 47 have no contact behind them.
constexpr std::uint32_t kFirstReportBit = 24;   // relay contacts are read back from here
constexpr std::uint32_t kFirstStuckableBit = 24;
constexpr std::uint32_t kDefaultSettleMs = 10;
constexpr std::int64_t kNsPerMs = 1000000;

// The values index kFunctionNames and Simulator::calls, and FnCount sizes both. A new function
// goes before FnCount, with its name at the same place in kFunctionNames.
enum Function { FnSetupPorts, FnSetupPortsSelective, FnReadInputBit, FnWriteOutputBit, FnCount };
constexpr std::array<const char*, FnCount> kFunctionNames = {
    "SetupPorts", "SetupPortsSelective", "ReadInputBit", "WriteOutputBit"};

// One relay input: the level its drive bit puts on the coil, and the level
// its contact showed before the drive last changed.
struct RelayInput {
    bool drive = false;
    bool shown = false;
    // Time of the last drive change on the nowNs scale. The start value 0 does no harm, because
    // drive and shown are then equal and either choice gives low.
    std::int64_t changedAtNs = 0;
};

// What the environment or the control functions set up, as opposed to the state the driver calls
// leave behind. powerOn keeps it; applyEnvironment and HalvexSim_Reset replace it as a whole.
struct Settings {
    std::uint32_t settleMs = kDefaultSettleMs;
    std::uint64_t stuckMask = 0;    // bit n set: input bit n is stuck
    std::uint64_t stuckLevels = 0;  // its level, where stuckMask is set
    bool absent = false;
};

struct Simulator {
    // Set once by simulator() and not cleared again, not even by HalvexSim_Reset.
    bool environmentRead = false;
    std::uint8_t outputs = 0;   // bit k: port k is an output
    std::uint8_t floating = 0;  // bit k: port k floats
    // Kept for input ports as well; a latch shows only while its port is an output.
    std::uint64_t latches = 0;  // bit n: latch of bit n
    std::array<RelayInput, kRelayInputs> relays{};
    Settings settings;
    // Null while not tracing; the driver functions test this before they format a line.
    std::FILE* trace = nullptr;
    std::array<std::uint64_t, FnCount> calls{};
    bool manualClock = false;
    // The current time while manualClock is true; not read while it is false.
    std::int64_t manualNs = 0;
    std::int64_t offsetNs = 0;  // added to steady_clock so the clock never jumps back
};

// Guards g_sim and is not recursive, so an exported function must not call another exported one
// while it holds the lock. The helpers in the unnamed namespace expect the lock to be held
// already.
std::mutex g_mutex;
Simulator g_sim;

// ---------------------------------------------------------------- the clock

std::int64_t steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t nowNs(const Simulator& sim)
{
    return sim.manualClock ? sim.manualNs : steadyNs() + sim.offsetNs;
}

// Switches the clock source without a jump in time. Leaving manual mode at 5000 while the steady
// clock says 8000 gives an offset of -3000, so the next reading is 5000 again and runs on from
// there.
void setManualClock(Simulator& sim, bool on)
{
    // Needed for correctness, not just speed: switching off twice would work out the offset again
    // from an outdated manualNs and turn the clock back.
    if (on == sim.manualClock)
        return;
    if (on) {
        // nowNs looks at manualClock, so the time must be taken before the flag is changed below.
        sim.manualNs = nowNs(sim);
    } else {
        sim.offsetNs = sim.manualNs - steadyNs();
    }
    sim.manualClock = on;
}

// --------------------------------------------------------------- the card

bool portIsOutput(const Simulator& sim, std::uint32_t port)
{
    return ((sim.outputs >> port) & 1u) != 0;
}

bool latchOf(const Simulator& sim, std::uint32_t bit)
{
    return ((sim.latches >> bit) & 1u) != 0;
}

// Works the contact out from timestamps at the moment of reading, so no timer or thread is needed.
// With 10 ms to settle and a change at 0, a read at 9 ms gives shown and one at 10 ms gives drive.
bool reportedLevel(const RelayInput& relay, std::int64_t now, std::uint32_t settleMs)
{
    // The largest settle time, 4294967295 ms, is about 4.3e15 ns and fits easily in 64 bits.
    const bool settled = now - relay.changedAtNs >= static_cast<std::int64_t>(settleMs) * kNsPerMs;
    return settled ? relay.drive : relay.shown;
}

// Restarts the settle wait of every relay input whose drive level changed;
// called after anything that may change directions, floating or latches.
void updateRelays(Simulator& sim, std::int64_t now)
{
    // A floating port drives nothing, so its relay inputs fall to low even though its latches keep
    // their levels.
    const std::uint8_t driving = sim.outputs & static_cast<std::uint8_t>(~sim.floating);
    for (std::uint32_t bit = 0; bit < kRelayInputs; ++bit) {
        const bool drive = ((driving >> (bit / 8)) & 1u) != 0 && latchOf(sim, bit);
        RelayInput& relay = sim.relays[bit];
        // Writing the same level again must not restart the wait, or a caller that repeats its
        // writes would hold the contact at the old level.
        if (drive == relay.drive)
            continue;
        // Must come before drive and changedAtNs are overwritten, since it needs the old values.
        // If drive goes high at 0 and low at 4 ms with 10 ms to settle, shown stays low, so the
        // short pulse never reaches the contact.
        relay.shown = reportedLevel(relay, now, sim.settings.settleMs);
        relay.drive = drive;
        relay.changedAtNs = now;
    }
}

// Relays that settled under the old settle time must stay settled.
void setSettleMs(Simulator& sim, std::uint32_t ms, std::int64_t now)
{
    for (RelayInput& relay : sim.relays)
        relay.shown = reportedLevel(relay, now, sim.settings.settleMs);
    sim.settings.settleMs = ms;
}

// Requires bit below 48, which the callers check. As an input, bit 29 belongs to port 3 and shows
// relays[5]; bits 0 to 23 and 44 to 47 have no relay contact to show and read low unless stuck.
bool bitLevel(const Simulator& sim, std::uint32_t bit, std::int64_t now)
{
    // Output ports come first, so a stuck setting has no effect while its port is an output and
    // returns once the port is an input again.
    if (portIsOutput(sim, bit / 8))
        return latchOf(sim, bit);
    if (((sim.settings.stuckMask >> bit) & 1u) != 0)
        return ((sim.settings.stuckLevels >> bit) & 1u) != 0;
    if (bit >= kFirstReportBit && bit < kFirstReportBit + kRelayInputs)
        return reportedLevel(sim.relays[bit - kFirstReportBit], now, sim.settings.settleMs);
    return false;
}

void powerOn(Simulator& sim)
{
    // Goes through setManualClock and not a plain assignment, so that the running clock continues
    // from the manual time.
    setManualClock(sim, false);
    sim.outputs = 0;
    sim.floating = 0;
    sim.latches = 0;
    sim.relays.fill(RelayInput{});
    sim.calls.fill(0);
}

// ------------------------------------------------------------ environment

void closeTrace(Simulator& sim)
{
    if (sim.trace != nullptr)
        std::fclose(sim.trace);
    sim.trace = nullptr;
}

// Loses the previous trace even when the new path cannot be opened. On failure errno still comes
// from fopen, and applyEnvironment prints it.
bool openTrace(Simulator& sim, const char* path)
{
    closeTrace(sim);
    sim.trace = std::fopen(path, "a");
    return sim.trace != nullptr;
}

// Unset and empty both mean "not given".
const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Digits only, no sign, no spaces, at most limit.
bool parseNumber(const char* begin, const char* end, std::uint64_t limit, std::uint64_t& out)
{
    if (begin == end)
        return false;
    std::uint64_t value = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Tested after each digit, so value cannot grow far past limit and wrap round. With limit
        // 47, "48" gives 4 and then 48 and is refused. This relies on limits well below the 64-bit
        // maximum; the largest one used is UINT32_MAX.
        if (value > limit)
            return false;
    }
    out = value;
    return true;
}

// Splits at the first '=', so "30=1" gives bit 30 and level true, while "30=1=0" fails because the
// second '=' is not a digit. bit and level are written only on success.
bool parseStuckEntry(const char* begin, const char* end, std::uint32_t& bit, bool& level)
{
    const char* equals = begin;
    while (equals != end && *equals != '=')
        ++equals;
    std::uint64_t bitValue = 0;
    std::uint64_t levelValue = 0;
    // The test for a missing '=' must stay first: it keeps equals + 1 from pointing past the end
    // of the entry.
    if (equals == end || !parseNumber(begin, equals, kBitCount - 1, bitValue)
        || !parseNumber(equals + 1, end, 1, levelValue) || bitValue < kFirstStuckableBit)
        return false;
    bit = static_cast<std::uint32_t>(bitValue);
    level = levelValue != 0;
    return true;
}

// Replaces the settings with the ones the environment gives; returns how
// many values were malformed.
int applyEnvironment(Simulator& sim, std::int64_t now)
{
    int malformed = 0;
    // Starts from the defaults, not from sim.settings, so an unset variable also undoes what a
    // control function had set, such as a stuck bit.
    Settings settings;

    if (const char* value = setting("HALVEX_SIM_SETTLE_MS")) {
        std::uint64_t ms = 0;
        if (parseNumber(value, value + std::strlen(value), UINT32_MAX, ms)) {
            settings.settleMs = static_cast<std::uint32_t>(ms);
        } else {
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_SETTLE_MS=\"%s\" is not a whole number of milliseconds "
                         "(0 to 4294967295); using %" PRIu32 "\n",
                         value, kDefaultSettleMs);
            ++malformed;
        }
    }

    if (const char* value = setting("HALVEX_SIM_STUCK")) {
        const char* entry = value;
        for (;;) {
            // Entries end at a comma or at the end of the string. A trailing comma, as in "24=1,",
            // leaves an empty last entry, which is malformed.
            const char* end = std::strchr(entry, ',');
            if (end == nullptr)
                end = entry + std::strlen(entry);
            std::uint32_t bit = 0;
            bool level = false;
            if (!parseStuckEntry(entry, end, bit, level)) {
                std::fprintf(stderr,
                             "halvex: HALVEX_SIM_STUCK=\"%s\": \"%.*s\" is not BIT=LEVEL with BIT 24 "
                             "to 47 and LEVEL 0 or 1; no bit is stuck\n",
                             value, static_cast<int>(end - entry), entry);
                ++malformed;
                // One bad entry drops the whole list, including entries accepted before it, so
                // that a typing error does not leave half of a list in force.
                settings.stuckMask = 0;
                settings.stuckLevels = 0;
                break;
            }
            const std::uint64_t mask = std::uint64_t{1} << bit;
            settings.stuckMask |= mask;
            // The last entry for a bit wins: "24=1,24=0" sets the level bit and then clears it,
            // leaving bit 24 stuck low.
            settings.stuckLevels = level ? settings.stuckLevels | mask : settings.stuckLevels & ~mask;
            if (*end == '\0')
                break;
            // Reached only when *end is a comma, so the next entry starts inside the string or at
            // its terminator.
            entry = end + 1;
        }
    }

    if (const char* value = setting("HALVEX_SIM_ABSENT")) {
        if (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0) {
            settings.absent = *value == '1';
        } else {
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_ABSENT=\"%s\" is neither 0 nor 1; the card is present\n",
                         value);
            ++malformed;
        }
    }

    // Closed even if HALVEX_SIM_TRACE is not set, so a reload without it ends a running trace.
    closeTrace(sim);
    if (const char* path = setting("HALVEX_SIM_TRACE")) {
        if (!openTrace(sim, path)) {
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_TRACE=\"%s\" cannot be opened for appending (%s); "
                         "not tracing\n",
                         path, std::strerror(errno));
            ++malformed;
        }
    }

    // Through setSettleMs so that relays already settled stay so.
    setSettleMs(sim, settings.settleMs, now);
    // Has to follow setSettleMs, which needs the old settle time still in sim.settings.
    sim.settings = settings;
    return malformed;
}

// Every entry point goes through here, under the lock, so the environment is
// read exactly once and before anything else can change the settings.
Simulator& simulator()
{
    if (!g_sim.environmentRead) {
        // Set whether or not the values turn out well. Malformed ones are reported on stderr once
        // and not tried again until HalvexSim_ReloadEnvironment is called.
        g_sim.environmentRead = true;
        applyEnvironment(g_sim, nowNs(g_sim));
    }
    return g_sim;
}

// ------------------------------------------------------------------ trace

const char* statusText(std::uint32_t status)
{
    switch (status) {
    case HALVEX_STATUS_OK: return "ok";
    case HALVEX_STATUS_NO_SUCH_DEVICE: return "no such device";
    case HALVEX_STATUS_BIT_OUT_OF_RANGE: return "bit out of range";
    case HALVEX_STATUS_NULL_POINTER: return "null pointer";
    case HALVEX_STATUS_BIT_NOT_OUTPUT: return "bit not an output";
    case HALVEX_STATUS_NOT_RESPONDING: return "device not responding";
    default: return "unknown status";
    }
}

// Fixed-size text so that tracing never allocates.
struct ByteText {
    // Held in the object itself: the text is valid as long as the temporary, which lasts to the
    // end of the snprintf call that uses it.
    char text[8];
    explicit ByteText(const std::uint8_t* byte)
    {
        if (byte == nullptr)
            std::snprintf(text, sizeof text, "null");
        else
            std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(*byte));
    }
};

// Reads all six bytes of a block that is not null, also after a failed call, so the caller's array
// must have one byte per port.
struct BlockText {
    char text[24];
    explicit BlockText(const std::uint8_t* block)
    {
        if (block == nullptr) {
            std::snprintf(text, sizeof text, "null");
            return;
        }
        std::snprintf(text, sizeof text, "[%02X %02X %02X %02X %02X %02X]",
                      static_cast<unsigned>(block[0]), static_cast<unsigned>(block[1]),
                      static_cast<unsigned>(block[2]), static_cast<unsigned>(block[3]),
                      static_cast<unsigned>(block[4]), static_cast<unsigned>(block[5]));
    }
};

// Expects an open sim.trace and a finished line with its newline. The text goes out with fputs, so
// a percent sign in it has no special meaning.
void traceLine(Simulator& sim, const char* line)
{
    std::fputs(line, sim.trace);
    std::fflush(sim.trace);
}

// ---------------------------------------------------------- driver calls

std::uint32_t checkCard(const Simulator& sim, std::uint32_t deviceIndex)
{
    // Tested before the index, so a caller with a wrong index also sees an absent card as not
    // responding.
    if (sim.settings.absent)
        return HALVEX_STATUS_NOT_RESPONDING;
    if (deviceIndex != SoleDevice && deviceIndex != 0)
        return HALVEX_STATUS_NO_SUCH_DEVICE;
    return HALVEX_STATUS_OK;
}

// Sets up all six ports in one go. Directions are replaced, not merged, so a port left out of
// *outputMask becomes an input.
std::uint32_t setupPorts(Simulator& sim, std::uint32_t deviceIndex, std::uint8_t tristate,
                         const std::uint8_t* outputMask, const std::uint8_t* data)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (outputMask == nullptr || data == nullptr)
        return HALVEX_STATUS_NULL_POINTER;

    // 0xC5 becomes 0x05: ports 0 and 2 are outputs, and bits 6 and 7 are dropped.
    sim.outputs = static_cast<std::uint8_t>(*outputMask & kPortMaskBits);
    // One flag for the whole card: any value other than 0 floats all six ports, input ports
    // included.
    sim.floating = tristate != 0 ? static_cast<std::uint8_t>(kPortMaskBits) : 0;
    for (std::uint32_t port = 0; port < kPortCount; ++port) {
        if (!portIsOutput(sim, port))
            continue;
        // For port 2 the mask is 0xFF0000, so data[2] = 0x81 sets bits 16 and 23 and clears the
        // six between them.
        const std::uint64_t mask = std::uint64_t{0xFF} << (8 * port);
        sim.latches = (sim.latches & ~mask) | (std::uint64_t{data[port]} << (8 * port));
    }
    updateRelays(sim, nowNs(sim));
    return HALVEX_STATUS_OK;
}

// Changes only what the three masks select. The new directions and latch bits are gathered in
// locals first, so an error found at port 5 leaves ports 0 to 4 unchanged as well.
std::uint32_t setupPortsSelective(Simulator& sim, std::uint32_t deviceIndex,
                                  const std::uint8_t* output, const std::uint8_t* outputMask,
                                  const std::uint8_t* data, const std::uint8_t* dataMask,
                                  const std::uint8_t* tristate, const std::uint8_t* tristateMask)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (output == nullptr || outputMask == nullptr || data == nullptr || dataMask == nullptr
        || tristate == nullptr || tristateMask == nullptr)
        return HALVEX_STATUS_NULL_POINTER;

    // The directions come first so that one call can turn a port into an
    // output and set its levels; the data check needs them before anything
    // is stored.
    const std::uint8_t directionMask = static_cast<std::uint8_t>(*outputMask & kPortMaskBits);
    // With outputs 0x01, mask 0x06 and output 0x02 the result is 0x03: port 0 is kept, port 1
    // becomes an output and port 2 an input.
    const auto outputs = static_cast<std::uint8_t>((sim.outputs & ~directionMask) | (*output & directionMask));
    std::uint64_t latchMask = 0;
    std::uint64_t latchLevels = 0;
    for (std::uint32_t port = 0; port < kPortCount; ++port) {
        if (dataMask[port] == 0)
            continue;
        // One selected bit on a port that will not be an output refuses the whole call.
        if (((outputs >> port) & 1u) == 0)
            return HALVEX_STATUS_BIT_NOT_OUTPUT;
        latchMask |= std::uint64_t{dataMask[port]} << (8 * port);
        latchLevels |= std::uint64_t{data[port]} << (8 * port);
    }
    const std::uint8_t floatMask = static_cast<std::uint8_t>(*tristateMask & kPortMaskBits);

    sim.outputs = outputs;
    sim.latches = (sim.latches & ~latchMask) | (latchLevels & latchMask);
    sim.floating = static_cast<std::uint8_t>((sim.floating & ~floatMask) | (*tristate & floatMask));
    // Called once after the three stores, so the relays see a single change and no state in
    // between, such as a new direction with an old latch.
    updateRelays(sim, nowNs(sim));
    return HALVEX_STATUS_OK;
}

std::uint32_t readInputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit,
                           std::uint8_t* value)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (value == nullptr)
        return HALVEX_STATUS_NULL_POINTER;
    // Must come before bitLevel, which shifts and indexes by bit without a check of its own.
    if (bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    *value = bitLevel(sim, bit, nowNs(sim)) ? 1 : 0;
    return HALVEX_STATUS_OK;
}

// The card, the range and the direction are checked in that order before the latch changes. The
// other seven latches of the port keep their levels.
std::uint32_t writeOutputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit,
                             std::uint8_t level)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    if (!portIsOutput(sim, bit / 8))
        return HALVEX_STATUS_BIT_NOT_OUTPUT;
    // The 64-bit one is needed because bit goes up to 47, past the width of an int.
    const std::uint64_t mask = std::uint64_t{1} << bit;
    sim.latches = level != 0 ? sim.latches | mask : sim.latches & ~mask;
    // Needed after a latch change so that a drive bit, 0 to 19, starts its relay's settle wait at
    // the time of the write.
    updateRelays(sim, nowNs(sim));
    return HALVEX_STATUS_OK;
}

}  // namespace

extern "C" {

// ---------------------------------------------------- the driver functions

HALVEX_API std::uint32_t HALVEX_CALL SetupPorts(std::uint32_t deviceIndex, std::uint8_t tristate,
                                                const std::uint8_t* outputMask,
                                                const std::uint8_t* data)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    // Counted before the arguments are checked, so refused calls appear in HalvexSim_CallCount
    // too.
    ++sim.calls[FnSetupPorts];
    const std::uint32_t status = setupPorts(sim, deviceIndex, tristate, outputMask, data);
    if (sim.trace != nullptr) {
        // Enough for the longest line, which stays under 130 characters; snprintf would cut off
        // anything longer.
        char line[160];
        std::snprintf(line, sizeof line,
                      "SetupPorts device=0x%08" PRIX32 " tristate=0x%02X outputMask=%s data=%s "
                      "status=%" PRIu32 " (%s)\n",
                      deviceIndex, static_cast<unsigned>(tristate), ByteText(outputMask).text,
                      BlockText(data).text, status, statusText(status));
        traceLine(sim, line);
    }
    return status;
}

HALVEX_API std::uint32_t HALVEX_CALL SetupPortsSelective(
    std::uint32_t deviceIndex, const std::uint8_t* output, const std::uint8_t* outputMask,
    const std::uint8_t* data, const std::uint8_t* dataMask, const std::uint8_t* tristate,
    const std::uint8_t* tristateMask)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    ++sim.calls[FnSetupPortsSelective];
    const std::uint32_t status = setupPortsSelective(sim, deviceIndex, output, outputMask, data,
                                                     dataMask, tristate, tristateMask);
    if (sim.trace != nullptr) {
        // Larger than in the other driver functions because two blocks and four single bytes are
        // printed, close to 200 characters in the longest case.
        char line[256];
        std::snprintf(line, sizeof line,
                      "SetupPortsSelective device=0x%08" PRIX32 " output=%s outputMask=%s data=%s "
                      "dataMask=%s tristate=%s tristateMask=%s status=%" PRIu32 " (%s)\n",
                      deviceIndex, ByteText(output).text, ByteText(outputMask).text,
                      BlockText(data).text, BlockText(dataMask).text, ByteText(tristate).text,
                      ByteText(tristateMask).text, status, statusText(status));
        traceLine(sim, line);
    }
    return status;
}

HALVEX_API std::uint32_t HALVEX_CALL ReadInputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex,
                                                  std::uint8_t* value)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    ++sim.calls[FnReadInputBit];
    const std::uint32_t status = readInputBit(sim, deviceIndex, bitIndex, value);
    if (sim.trace != nullptr) {
        char valueText[8];
        if (value == nullptr)
            std::snprintf(valueText, sizeof valueText, "null");
        else if (status != HALVEX_STATUS_OK)
            std::snprintf(valueText, sizeof valueText, "-");
        else
            std::snprintf(valueText, sizeof valueText, "%u", static_cast<unsigned>(*value));
        char line[128];
        std::snprintf(line, sizeof line,
                      "ReadInputBit device=0x%08" PRIX32 " bit=%" PRIu32 " value=%s status=%" PRIu32
                      " (%s)\n",
                      deviceIndex, bitIndex, valueText, status, statusText(status));
        traceLine(sim, line);
    }
    return status;
}

HALVEX_API std::uint32_t HALVEX_CALL WriteOutputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex,
                                                    std::uint8_t level)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    ++sim.calls[FnWriteOutputBit];
    const std::uint32_t status = writeOutputBit(sim, deviceIndex, bitIndex, level);
    if (sim.trace != nullptr) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "WriteOutputBit device=0x%08" PRIX32 " bit=%" PRIu32 " level=0x%02X status=%" PRIu32
                      " (%s)\n",
                      deviceIndex, bitIndex, static_cast<unsigned>(level), status, statusText(status));
        traceLine(sim, line);
    }
    return status;
}

// ---------------------------------------------------------- control API

HALVEX_API void HALVEX_CALL HalvexSim_Reset()
{
    const std::lock_guard lock(g_mutex);
    // If this is the first call, the environment is read here and then discarded below, so it
    // cannot take effect later.
    Simulator& sim = simulator();
    powerOn(sim);
    closeTrace(sim);
    // Can be assigned directly, without setSettleMs, because powerOn has just made drive and shown
    // equal for the relays.
    sim.settings = Settings{};
}

// Returns the number of malformed values, 0 if there were none. Ports, latches, relays and call
// counts are kept; the settings and the trace file are replaced.
HALVEX_API int HALVEX_CALL HalvexSim_ReloadEnvironment()
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    return applyEnvironment(sim, nowNs(sim));
}

HALVEX_API void HALVEX_CALL HalvexSim_SetSettleMs(std::uint32_t ms)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    setSettleMs(sim, ms, nowNs(sim));
}

HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_SettleMs()
{
    const std::lock_guard lock(g_mutex);
    return simulator().settings.settleMs;
}

// Accepts bits 24 to 47. The setting is stored even if the port is an output at the time; it shows
// once the port is an input.
HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_SetStuck(std::uint32_t bit, std::uint8_t level)
{
    const std::lock_guard lock(g_mutex);
    Settings& settings = simulator().settings;
    if (bit < kFirstStuckableBit || bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    settings.stuckMask |= mask;
    settings.stuckLevels = level != 0 ? settings.stuckLevels | mask : settings.stuckLevels & ~mask;
    return HALVEX_STATUS_OK;
}

// Clearing a bit that is not stuck changes nothing and still returns HALVEX_STATUS_OK.
HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_ClearStuck(std::uint32_t bit)
{
    const std::lock_guard lock(g_mutex);
    Settings& settings = simulator().settings;
    if (bit < kFirstStuckableBit || bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    settings.stuckMask &= ~mask;
    settings.stuckLevels &= ~mask;
    return HALVEX_STATUS_OK;
}

// Returns 0 or 1 for a stuck bit and -1 otherwise. Bits below 24 also give -1, since neither the
// environment nor HalvexSim_SetStuck can set them.
HALVEX_API int HALVEX_CALL HalvexSim_StuckLevel(std::uint32_t bit)
{
    const std::lock_guard lock(g_mutex);
    const Settings& settings = simulator().settings;
    if (bit >= kBitCount || ((settings.stuckMask >> bit) & 1u) == 0)
        return -1;
    return static_cast<int>((settings.stuckLevels >> bit) & 1u);
}

// Changes only the answers of the driver functions: ports and relays keep their state and show it
// again once the card is present.
HALVEX_API void HALVEX_CALL HalvexSim_SetAbsent(int absent)
{
    const std::lock_guard lock(g_mutex);
    simulator().settings.absent = absent != 0;
}

HALVEX_API int HALVEX_CALL HalvexSim_IsAbsent()
{
    const std::lock_guard lock(g_mutex);
    return simulator().settings.absent ? 1 : 0;
}

// Uses the same bitLevel as ReadInputBit but skips checkCard, the call counter and the trace, so a
// test can look at an absent card without disturbing the counts.
HALVEX_API int HALVEX_CALL HalvexSim_BitLevel(std::uint32_t bit)
{
    const std::lock_guard lock(g_mutex);
    const Simulator& sim = simulator();
    if (bit >= kBitCount)
        return -1;
    return bitLevel(sim, bit, nowNs(sim)) ? 1 : 0;
}

HALVEX_API int HALVEX_CALL HalvexSim_PortIsOutput(std::uint32_t port)
{
    const std::lock_guard lock(g_mutex);
    const Simulator& sim = simulator();
    if (port >= kPortCount)
        return -1;
    return portIsOutput(sim, port) ? 1 : 0;
}

// Reports the stored flag whatever the direction, so after SetupPorts with tristate set an input
// port gives 1 too.
HALVEX_API int HALVEX_CALL HalvexSim_PortIsFloating(std::uint32_t port)
{
    const std::lock_guard lock(g_mutex);
    const Simulator& sim = simulator();
    if (port >= kPortCount)
        return -1;
    return ((sim.floating >> port) & 1u) != 0 ? 1 : 0;
}

// A null or unknown name gives 0, the same answer as a function that has not been called since
// power-on.
HALVEX_API std::uint64_t HALVEX_CALL HalvexSim_CallCount(const char* functionName)
{
    const std::lock_guard lock(g_mutex);
    const Simulator& sim = simulator();
    if (functionName == nullptr)
        return 0;
    for (std::size_t fn = 0; fn < kFunctionNames.size(); ++fn) {
        if (std::strcmp(functionName, kFunctionNames[fn]) == 0)
            return sim.calls[fn];
    }
    return 0;
}

// Adds up the four driver functions; calls to the control functions are not counted.
HALVEX_API std::uint64_t HALVEX_CALL HalvexSim_TotalCalls()
{
    const std::lock_guard lock(g_mutex);
    std::uint64_t total = 0;
    for (const std::uint64_t count : simulator().calls)
        total += count;
    return total;
}

// Returns 1 on success, and a null path stops tracing and counts as success. On 0 the earlier
// trace is closed as well.
HALVEX_API int HALVEX_CALL HalvexSim_SetTraceFile(const char* path)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    if (path == nullptr) {
        closeTrace(sim);
        return 1;
    }
    return openTrace(sim, path) ? 1 : 0;
}

HALVEX_API void HALVEX_CALL HalvexSim_UseManualClock(int on)
{
    const std::lock_guard lock(g_mutex);
    setManualClock(simulator(), on != 0);
}

// Works in both modes: a manual clock moves by the step, a running one gets a larger offset and
// keeps running. Relays need no update, because reportedLevel compares times when it is asked; a
// step of 10 ms settles a waiting relay under the default time.
HALVEX_API void HALVEX_CALL HalvexSim_AdvanceClockMs(std::uint32_t ms)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    const std::int64_t step = static_cast<std::int64_t>(ms) * kNsPerMs;
    if (sim.manualClock)
        sim.manualNs += step;
    else
        sim.offsetNs += step;
}

HALVEX_API const char* HALVEX_CALL HalvexSim_StatusText(std::uint32_t status)
{
    const std::lock_guard lock(g_mutex);
    // Called only for its side effect of reading the environment on first use; the text does not
    // depend on the simulator.
    simulator();
    return statusText(status);
}

}  // extern "C"
