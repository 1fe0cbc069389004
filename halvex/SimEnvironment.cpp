// The simulator's settings from the environment (HALVEX_SIM_*), read once at
// the first call into the library or again on request.
#include "SimCard.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace halvexsim {

// Owns the one card and its lock, and turns the HALVEX_SIM_* variables into Settings. simulator()
// runs applyEnvironment on first use; a reload runs it again. Each value goes through the small
// parsers below, and a bad one is reported on stderr and leaves its default. Neither function
// locks g_mutex itself: the caller must already hold it, and since std::mutex is not recursive,
// locking here would hang.
std::mutex g_mutex;

namespace {

// Private to this file; other files get it from simulator(), so they do not see it before the
// environment is applied.
Simulator g_sim;

// Unset and empty both mean "not given".
const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Digits only, no sign, no spaces, at most limit.
bool parseNumber(const char* begin, const char* end, std::uint64_t limit, std::uint64_t& out)
{
    // Makes entries such as "25=" or "WriteOutputBit:" malformed rather than zero.
    if (begin == end)
        return false;
    std::uint64_t value = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Checked after each digit: with limit 47, "48" is refused at its second digit.
        if (value > limit)
            return false;
    }
    // Written on success only, so a refused number leaves the caller's value alone.
    out = value;
    return true;
}

// Splits at the first '=': "25=1" gives bit 25 and level true, while "25=1=0" fails because the
// second '=' is not a digit.
bool parseStuckEntry(const char* begin, const char* end, std::uint32_t& bit, bool& level)
{
    const char* equals = begin;
    while (equals != end && *equals != '=')
        ++equals;
    std::uint64_t bitValue = 0;
    std::uint64_t levelValue = 0;
    // The test for a missing '=' must come first, as equals + 1 would otherwise lie past the
    // entry. The lower bound is tested apart because parseNumber knows only an upper one.
    if (equals == end || !parseNumber(begin, equals, kBitCount - 1, bitValue)
        || !parseNumber(equals + 1, end, 1, levelValue) || bitValue < kFirstStuckableBit)
        return false;
    bit = static_cast<std::uint32_t>(bitValue);
    level = levelValue != 0;
    return true;
}

// Hands each comma-separated entry of a list to take (its first character
// and the one after its last); the first entry take refuses, or null when it
// took them all.
template <typename Take>
const char* forEachEntry(const char* list, Take take)
{
    for (const char* entry = list;;) {
        const char* end = std::strchr(entry, ',');
        if (end == nullptr)
            end = entry + std::strlen(entry);
        // Entries before the refused one have already been taken, so the caller must undo them. A
        // trailing comma, as in "25=0,", hands over an empty entry, which both parsers refuse.
        if (!take(entry, end))
            return entry;
        // Here end is at a comma or at the closing null; stepping past the null would leave the
        // string.
        if (*end == '\0')
            return nullptr;
        entry = end + 1;
    }
}

// The length of the entry that begins there, for a message.
int entryLength(const char* entry)
{
    const char* end = std::strchr(entry, ',');
    return static_cast<int>(end != nullptr ? end - entry : std::strlen(entry));
}

// FUNCTION:N, e.g. WriteOutputBit:3.
bool parseFailEntry(const char* begin, const char* end, FailingCall& call)
{
    const char* colon = begin;
    while (colon != end && *colon != ':')
        ++colon;
    std::uint64_t nth = 0;
    if (colon == end || !parseNumber(colon + 1, end, UINT64_MAX / 10, nth) || nth == 0)
        return false;
    // The name is not null-terminated here, hence the begin and end pair. call is filled in even
    // for an unknown name, so use it only when the result is true.
    call.function = functionNamed(begin, colon);
    call.nth = nth;
    return call.function != FnCount;
}

}  // namespace

int applyEnvironment(Simulator& sim, std::int64_t now)
{
    int malformed = 0;
    // Starts from the defaults and is filled aside, which is how an unset variable restores its
    // default on a reload.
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
        const char* bad = forEachEntry(value, [&settings](const char* entry, const char* end) {
            std::uint32_t bit = 0;
            bool level = false;
            if (!parseStuckEntry(entry, end, bit, level))
                return false;
            const std::uint64_t mask = std::uint64_t{1} << bit;
            settings.stuckMask |= mask;
            // The last entry for a bit wins: "25=1,25=0" leaves it stuck low.
            settings.stuckLevels = level ? settings.stuckLevels | mask : settings.stuckLevels & ~mask;
            return true;
        });
        if (bad != nullptr) {
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_STUCK=\"%s\": \"%.*s\" is not BIT=LEVEL with BIT 24 "
                         "to 47 and LEVEL 0 or 1; no bit is stuck\n",
                         value, entryLength(bad), bad);
            ++malformed;
            // Drops what earlier entries set: in "25=1,99=0" bit 25 was already marked when 99 was
            // refused.
            settings.stuckMask = 0;
            settings.stuckLevels = 0;
        }
    }

    if (const char* value = setting("HALVEX_SIM_FAIL")) {
        const char* bad = forEachEntry(value, [&settings](const char* entry, const char* end) {
            FailingCall call;
            // A well-formed 17th entry is refused here too, which is why the message names the
            // limit.
            if (!parseFailEntry(entry, end, call) || settings.failingCount == kMostFailingCalls)
                return false;
            settings.failing[settings.failingCount++] = call;
            return true;
        });
        if (bad != nullptr) {
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_FAIL=\"%s\": \"%.*s\" is not FUNCTION:N with FUNCTION one of "
                         "SetupPorts, SetupPortsSelective, ReadInputBit, WriteOutputBit and N from 1 (at "
                         "most %zu entries); no call fails\n",
                         value, entryLength(bad), bad, kMostFailingCalls);
            ++malformed;
            // Resetting the count is enough; records left in the array lie beyond it.
            settings.failingCount = 0;
        }
    }

    if (const char* value = setting("HALVEX_SIM_ABSENT")) {
        // An exact match, so "01" or "yes" counts as malformed.
        if (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0) {
            settings.absent = *value == '1';
        } else {
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_ABSENT=\"%s\" is neither 0 nor 1; the card is present\n",
                         value);
            ++malformed;
        }
    }

    // Closed whether or not a new path is given, so an unset variable ends the trace.
    closeTrace(sim);
    if (const char* path = setting("HALVEX_SIM_TRACE")) {
        if (!openTrace(sim, path)) {
            // errno is read straight after openTrace, before another library call can change it.
            std::fprintf(stderr,
                         "halvex: HALVEX_SIM_TRACE=\"%s\" cannot be opened for appending (%s); "
                         "not tracing\n",
                         path, std::strerror(errno));
            ++malformed;
        }
    }

    // Through setSettleMs so that relays already settled stay so.
    setSettleMs(sim, settings.settleMs, now);
    // Comes after setSettleMs so that call still finds the old settle time in sim.settings.
    sim.settings = settings;
    return malformed;
}

// Every entry point goes through here, under the lock, so the environment is
// read exactly once and before anything else can change the settings.
Simulator& simulator()
{
    if (!g_sim.environmentRead) {
        // Raised before the work, so a call to simulator() from within applyEnvironment would get
        // the card instead of starting over.
        g_sim.environmentRead = true;
        // The count of malformed values is dropped here; on first use the lines on stderr are the
        // only notice.
        applyEnvironment(g_sim, nowNs(g_sim));
    }
    return g_sim;
}

}  // namespace halvexsim
