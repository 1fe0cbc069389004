// The control API of HalvexSim.h: what tests and diagnostics use to reset,
// configure and inspect the simulated card.
#include "SimCard.h"

#include <cstring>

using namespace halvexsim;

extern "C" {

// Steers and inspects the one simulated card: the functions here take g_mutex, fetch the card
// through simulator() and read or change it in place. Because simulator() applies the environment
// on its first use, a value set here comes after the environment's and replaces it. Clock readings
// are taken under the same lock, so a time and the state it is compared with belong together.
// Nothing here raises the counters of the driver calls.
HALVEX_API void HALVEX_CALL HalvexSim_Reset()
{
    const std::lock_guard lock(g_mutex);
    // Needed before the defaults go in: were the environment still unread, the next call would
    // apply it over them.
    Simulator& sim = simulator();
    powerOn(sim);
    // The trace file hangs on the Simulator, not on Settings, so assigning fresh settings would
    // leave it open.
    closeTrace(sim);
    sim.settings = Settings{};
}

// Replaces the settings as a whole, so stuck bits, failing calls and absence set through the
// control functions are lost too, as is a trace file chosen with HalvexSim_SetTraceFile.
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

HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_SetStuck(std::uint32_t bit, std::uint8_t level)
{
    const std::lock_guard lock(g_mutex);
    Settings& settings = simulator().settings;
    // Also keeps the shift below valid, as shifting a 64-bit value by 64 or more is undefined.
    if (bit < kFirstStuckableBit || bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    settings.stuckMask |= mask;
    // Both branches touch just this bit, so a second call for a stuck bit replaces its level: bit
    // 25 set high, then 0, ends low.
    settings.stuckLevels = level != 0 ? settings.stuckLevels | mask : settings.stuckLevels & ~mask;
    return HALVEX_STATUS_OK;
}

HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_ClearStuck(std::uint32_t bit)
{
    const std::lock_guard lock(g_mutex);
    Settings& settings = simulator().settings;
    if (bit < kFirstStuckableBit || bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    settings.stuckMask &= ~mask;
    // Keeps stuckLevels free of bits that stuckMask does not hold.
    settings.stuckLevels &= ~mask;
    return HALVEX_STATUS_OK;
}

HALVEX_API int HALVEX_CALL HalvexSim_StuckLevel(std::uint32_t bit)
{
    const std::lock_guard lock(g_mutex);
    const Settings& settings = simulator().settings;
    // Bits 0 to 23 need no test of their own: the setters refuse them, so their mask bits stay 0
    // and the answer is -1.
    if (bit >= kBitCount || ((settings.stuckMask >> bit) & 1u) == 0)
        return -1;
    return static_cast<int>((settings.stuckLevels >> bit) & 1u);
}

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

HALVEX_API std::uint32_t HALVEX_CALL HalvexSim_FailCall(const char* functionName, std::uint64_t nth)
{
    // Null must be refused before strlen; call numbers start at 1, so nth 0 would match no call.
    if (functionName == nullptr || nth == 0)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    const Function function = functionNamed(functionName, functionName + std::strlen(functionName));
    const std::lock_guard lock(g_mutex);
    Settings& settings = simulator().settings;
    // Entries are not compared with each other, so naming the same call twice uses up two of the
    // 16 places.
    if (function == FnCount || settings.failingCount == kMostFailingCalls)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    settings.failing[settings.failingCount++] = {function, nth};
    return HALVEX_STATUS_OK;
}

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

HALVEX_API int HALVEX_CALL HalvexSim_PortIsFloating(std::uint32_t port)
{
    const std::lock_guard lock(g_mutex);
    const Simulator& sim = simulator();
    if (port >= kPortCount)
        return -1;
    return ((sim.floating >> port) & 1u) != 0 ? 1 : 0;
}

HALVEX_API std::uint64_t HALVEX_CALL HalvexSim_CallCount(const char* functionName)
{
    const std::lock_guard lock(g_mutex);
    const Simulator& sim = simulator();
    if (functionName == nullptr)
        return 0;
    // The names stand in the order of the Function enumerators, so the index of the name is also
    // the index of its counter.
    for (std::size_t fn = 0; fn < kFunctionNames.size(); ++fn) {
        if (std::strcmp(functionName, kFunctionNames[fn]) == 0)
            return sim.calls[fn];
    }
    return 0;
}

HALVEX_API std::uint64_t HALVEX_CALL HalvexSim_TotalCalls()
{
    const std::lock_guard lock(g_mutex);
    std::uint64_t total = 0;
    for (const std::uint64_t count : simulator().calls)
        total += count;
    return total;
}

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

HALVEX_API void HALVEX_CALL HalvexSim_AdvanceClockMs(std::uint32_t ms)
{
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    // The product is 64 bits wide: 5000 ms is 5,000,000,000 ns, already too much for 32 bits.
    const std::int64_t step = static_cast<std::int64_t>(ms) * kNsPerMs;
    // A frozen clock stands at manualNs; a running one is steady_clock plus offsetNs, so the step
    // goes to whichever is in use.
    if (sim.manualClock)
        sim.manualNs += step;
    else
        sim.offsetNs += step;
}

HALVEX_API const char* HALVEX_CALL HalvexSim_StatusText(std::uint32_t status)
{
    const std::lock_guard lock(g_mutex);
    // Called for its side effect alone: even this function triggers the first reading of the
    // environment.
    simulator();
    return statusText(status);
}

}  // extern "C"
