// The simulated card's state and what its source files share: the driver
// functions, the relays, the environment, the trace and the control API each
// live in a file of their own (Sim*.cpp). Nothing here is exported.
#pragma once

#include "HalvexSim.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace halvexsim {

inline constexpr std::uint32_t kBitCount = 48;
inline constexpr std::uint32_t kPortCount = 6;
inline constexpr std::uint32_t kPortMaskBits = (1u << kPortCount) - 1;
inline constexpr std::uint32_t kRelayInputs = 20;      // five relays, four inputs each
inline constexpr std::uint32_t kFirstReportBit = 24;   // relay contacts are read back from here
inline constexpr std::uint32_t kFirstStuckableBit = 24;
inline constexpr std::uint32_t kDefaultSettleMs = 10;
inline constexpr std::int64_t kNsPerMs = 1000000;

enum Function { FnSetupPorts, FnSetupPortsSelective, FnReadInputBit, FnWriteOutputBit, FnCount };
inline constexpr std::array<const char*, FnCount> kFunctionNames = {
    "SetupPorts", "SetupPortsSelective", "ReadInputBit", "WriteOutputBit"};

// One relay input: the level its drive bit puts on the coil, and the level
// its contact showed before the drive last changed.
struct RelayInput {
    bool drive = false;
    bool shown = false;
    std::int64_t changedAtNs = 0;
};

struct Simulator;

// The most calls that may be set to fail at a time.
inline constexpr std::size_t kMostFailingCalls = 16;

// One driver call that fails: the nth call of that function since power-on.
struct FailingCall {
    Function function = FnCount;
    std::uint64_t nth = 0;
};

struct Settings {
    std::uint32_t settleMs = kDefaultSettleMs;
    std::uint64_t stuckMask = 0;    // bit n set: input bit n is stuck
    std::uint64_t stuckLevels = 0;  // its level, where stuckMask is set
    bool absent = false;
    std::array<FailingCall, kMostFailingCalls> failing{};
    std::size_t failingCount = 0;
};

// True when this call (the function's count already raised) is one set to fail.
bool failsNow(const Simulator& sim, Function function);
// The function of that name, or FnCount.
Function functionNamed(const char* begin, const char* end);

struct Simulator {
    bool environmentRead = false;
    std::uint8_t outputs = 0;   // bit k: port k is an output
    std::uint8_t floating = 0;  // bit k: port k floats
    std::uint64_t latches = 0;  // bit n: latch of bit n
    std::array<RelayInput, kRelayInputs> relays{};
    Settings settings;
    std::FILE* trace = nullptr;
    std::array<std::uint64_t, FnCount> calls{};
    bool manualClock = false;
    std::int64_t manualNs = 0;
    std::int64_t offsetNs = 0;  // added to steady_clock so the clock never jumps back
};

// Held by every entry point for the whole call.
extern std::mutex g_mutex;

// The one card, with the environment applied on first use (SimEnvironment.cpp).
Simulator& simulator();
// Replaces the settings with the ones the environment gives; returns how
// many values were malformed.
int applyEnvironment(Simulator& sim, std::int64_t now);

inline bool portIsOutput(const Simulator& sim, std::uint32_t port)
{
    return ((sim.outputs >> port) & 1u) != 0;
}

inline bool latchOf(const Simulator& sim, std::uint32_t bit)
{
    return ((sim.latches >> bit) & 1u) != 0;
}

// Powers the card on again: all ports inputs, latches low, counts zero
// (SimPorts.cpp).
void powerOn(Simulator& sim);
// The level a bit shows now: its latch on an output port, else a stuck
// level or its relay's contact.
bool bitLevel(const Simulator& sim, std::uint32_t bit, std::int64_t now);

// The clock and the relays (SimRelays.cpp).
std::int64_t nowNs(const Simulator& sim);
void setManualClock(Simulator& sim, bool on);
bool reportedLevel(const RelayInput& relay, std::int64_t now, std::uint32_t settleMs);
void updateRelays(Simulator& sim, std::int64_t now);
void setSettleMs(Simulator& sim, std::uint32_t ms, std::int64_t now);

// The trace (SimTrace.cpp).
void closeTrace(Simulator& sim);
bool openTrace(Simulator& sim, const char* path);
const char* statusText(std::uint32_t status);
void traceSetupPorts(Simulator& sim, std::uint32_t deviceIndex, std::uint8_t tristate,
                     const std::uint8_t* outputMask, const std::uint8_t* data, std::uint32_t status);
void traceSetupPortsSelective(Simulator& sim, std::uint32_t deviceIndex, const std::uint8_t* output,
                              const std::uint8_t* outputMask, const std::uint8_t* data,
                              const std::uint8_t* dataMask, const std::uint8_t* tristate,
                              const std::uint8_t* tristateMask, std::uint32_t status);
void traceReadInputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit,
                       const std::uint8_t* value, std::uint32_t status);
void traceWriteOutputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit, std::uint8_t level,
                         std::uint32_t status);

}  // namespace halvexsim
