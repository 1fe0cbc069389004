// The simulated card's ports and the four driver functions of dio/Halvex.h.
// HalvexSim.h describes the behaviour.
#include "SimCard.h"

#include <string_view>

namespace halvexsim {

// The order of the tests decides which source wins: an output port reads back its own latch, then
// a stuck bit gives its fixed level, then a report bit gives the contact of its relay input. What
// is left reads low. The bit must be below kBitCount, which readInputBit checks before it calls
// this.
bool bitLevel(const Simulator& sim, std::uint32_t bit, std::int64_t now)
{
    if (portIsOutput(sim, bit / 8))
        return latchOf(sim, bit);
    if (((sim.settings.stuckMask >> bit) & 1u) != 0)
        return ((sim.settings.stuckLevels >> bit) & 1u) != 0;
    if (bit >= kFirstReportBit && bit < kFirstReportBit + kRelayInputs)
        return reportedLevel(sim.relays[bit - kFirstReportBit], now, sim.settings.settleMs);
    return false;
}

// Puts ports, relays and counters back to their start but leaves sim.settings and the trace file
// alone, so stuck bits and calls set to fail outlive it.
void powerOn(Simulator& sim)
{
    setManualClock(sim, false);
    sim.outputs = 0;
    sim.floating = 0;
    sim.latches = 0;
    sim.relays.fill(RelayInput{});
    // failsNow compares against these counts, so the nth call is counted afresh from here.
    sim.calls.fill(0);
}

namespace {

// Absence is tested first, so an absent card gives HALVEX_STATUS_NOT_RESPONDING whatever index was
// passed. Index 0 is accepted as well as SoleDevice.
std::uint32_t checkCard(const Simulator& sim, std::uint32_t deviceIndex)
{
    if (sim.settings.absent)
        return HALVEX_STATUS_NOT_RESPONDING;
    if (deviceIndex != SoleDevice && deviceIndex != 0)
        return HALVEX_STATUS_NO_SUCH_DEVICE;
    return HALVEX_STATUS_OK;
}

// Replaces the direction and floating state of the whole card, whereas setupPortsSelective merges
// into it. The checks come before the first store, so a refused call changes nothing.
std::uint32_t setupPorts(Simulator& sim, std::uint32_t deviceIndex, std::uint8_t tristate,
                         const std::uint8_t* outputMask, const std::uint8_t* data)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (outputMask == nullptr || data == nullptr)
        return HALVEX_STATUS_NULL_POINTER;

    sim.outputs = static_cast<std::uint8_t>(*outputMask & kPortMaskBits);
    sim.floating = tristate != 0 ? static_cast<std::uint8_t>(kPortMaskBits) : 0;
    for (std::uint32_t port = 0; port < kPortCount; ++port) {
        // A port that is not an output keeps its old latch byte, which shows again if a later call
        // makes it an output without giving data.
        if (!portIsOutput(sim, port))
            continue;
        const std::uint64_t mask = std::uint64_t{0xFF} << (8 * port);
        sim.latches = (sim.latches & ~mask) | (std::uint64_t{data[port]} << (8 * port));
    }
    // Must follow the three stores above, because updateRelays works out the new drive levels from
    // outputs, floating and latches together.
    updateRelays(sim, nowNs(sim));
    return HALVEX_STATUS_OK;
}

// Works out the new directions and latch bits in locals and stores them only once no check can
// fail. A call that returns an error therefore leaves the card as it was, even if earlier ports in
// the loop were fine.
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
    const auto outputs = static_cast<std::uint8_t>((sim.outputs & ~directionMask) | (*output & directionMask));
    std::uint64_t latchMask = 0;
    std::uint64_t latchLevels = 0;
    for (std::uint32_t port = 0; port < kPortCount; ++port) {
        // A port with an empty data mask is skipped before the direction test, so it may be an
        // input and its data byte is ignored.
        if (dataMask[port] == 0)
            continue;
        // Tests the new directions, not sim.outputs: a port that this same call turns into an
        // input is refused, and one it turns into an output is accepted.
        if (((outputs >> port) & 1u) == 0)
            return HALVEX_STATUS_BIT_NOT_OUTPUT;
        latchMask |= std::uint64_t{dataMask[port]} << (8 * port);
        latchLevels |= std::uint64_t{data[port]} << (8 * port);
    }
    const std::uint8_t floatMask = static_cast<std::uint8_t>(*tristateMask & kPortMaskBits);

    sim.outputs = outputs;
    // Data bits outside the mask are dropped. With a latch byte of 0xA0, mask 0x0F and data 0xFF
    // the result is 0xAF.
    sim.latches = (sim.latches & ~latchMask) | (latchLevels & latchMask);
    sim.floating = static_cast<std::uint8_t>((sim.floating & ~floatMask) | (*tristate & floatMask));
    updateRelays(sim, nowNs(sim));
    return HALVEX_STATUS_OK;
}

// Writes *value only on success; on an error the caller's byte stays untouched, which is why
// traceReadInputBit does not read it then.
std::uint32_t readInputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit,
                           std::uint8_t* value)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (value == nullptr)
        return HALVEX_STATUS_NULL_POINTER;
    if (bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    *value = bitLevel(sim, bit, nowNs(sim)) ? 1 : 0;
    return HALVEX_STATUS_OK;
}

// Any level other than 0 sets the latch. Only the direction is tested, so a floating output port
// still takes the write.
std::uint32_t writeOutputBit(Simulator& sim, std::uint32_t deviceIndex, std::uint32_t bit,
                             std::uint8_t level)
{
    if (const std::uint32_t status = checkCard(sim, deviceIndex); status != HALVEX_STATUS_OK)
        return status;
    if (bit >= kBitCount)
        return HALVEX_STATUS_BIT_OUT_OF_RANGE;
    if (!portIsOutput(sim, bit / 8))
        return HALVEX_STATUS_BIT_NOT_OUTPUT;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    sim.latches = level != 0 ? sim.latches | mask : sim.latches & ~mask;
    updateRelays(sim, nowNs(sim));
    return HALVEX_STATUS_OK;
}

// Every driver function: under the lock, counted, then traced when a trace
// file is open.
template <typename Run, typename Trace>
std::uint32_t driverCall(Function function, Run run, Trace trace)
{
    // Held through the trace as well, so lines are written in the order the calls took effect.
    const std::lock_guard lock(g_mutex);
    Simulator& sim = simulator();
    // Counted before failsNow looks, so the first call has number 1. Calls that end in an error
    // count too.
    ++sim.calls[function];
    // A call set to fail does nothing, as a card that stopped answering.
    const std::uint32_t status = failsNow(sim, function) ? HALVEX_STATUS_NOT_RESPONDING : run(sim);
    // The trace runs after the call, so it can show the value read and the final status.
    if (sim.trace != nullptr)
        trace(sim, status);
    return status;
}

}  // namespace

// Expects the current call to be counted already, as driverCall does. An entry matches one call
// number only: with nth 3 the third call fails and the fourth runs normally again.
bool failsNow(const Simulator& sim, Function function)
{
    for (std::size_t i = 0; i < sim.settings.failingCount; ++i) {
        const FailingCall& call = sim.settings.failing[i];
        if (call.function == function && call.nth == sim.calls[function])
            return true;
    }
    return false;
}

// Takes a range and not a terminated string, so a name can be matched inside a longer text. The
// match is exact and case-sensitive. FnCount means no such function and must not be used as an
// index into sim.calls.
Function functionNamed(const char* begin, const char* end)
{
    const std::string_view name(begin, std::size_t(end - begin));
    for (std::size_t f = 0; f < kFunctionNames.size(); ++f) {
        // The position in kFunctionNames becomes the enum value, so both must keep the same order.
        if (name == kFunctionNames[f])
            return Function(f);
    }
    return FnCount;
}

}  // namespace halvexsim

using namespace halvexsim;

extern "C" {

HALVEX_API std::uint32_t HALVEX_CALL SetupPorts(std::uint32_t deviceIndex, std::uint8_t tristate,
                                                const std::uint8_t* outputMask,
                                                const std::uint8_t* data)
{
    // The lambdas capture the arguments by reference, which holds because driverCall runs both
    // before it returns.
    return driverCall(
        FnSetupPorts, [&](Simulator& sim) { return setupPorts(sim, deviceIndex, tristate, outputMask, data); },
        [&](Simulator& sim, std::uint32_t status) {
            traceSetupPorts(sim, deviceIndex, tristate, outputMask, data, status);
        });
}

HALVEX_API std::uint32_t HALVEX_CALL SetupPortsSelective(
    std::uint32_t deviceIndex, const std::uint8_t* output, const std::uint8_t* outputMask,
    const std::uint8_t* data, const std::uint8_t* dataMask, const std::uint8_t* tristate,
    const std::uint8_t* tristateMask)
{
    return driverCall(
        FnSetupPortsSelective,
        [&](Simulator& sim) {
            return setupPortsSelective(sim, deviceIndex, output, outputMask, data, dataMask, tristate,
                                       tristateMask);
        },
        [&](Simulator& sim, std::uint32_t status) {
            traceSetupPortsSelective(sim, deviceIndex, output, outputMask, data, dataMask, tristate, tristateMask,
                                     status);
        });
}

HALVEX_API std::uint32_t HALVEX_CALL ReadInputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex,
                                                  std::uint8_t* value)
{
    return driverCall(
        FnReadInputBit, [&](Simulator& sim) { return readInputBit(sim, deviceIndex, bitIndex, value); },
        [&](Simulator& sim, std::uint32_t status) { traceReadInputBit(sim, deviceIndex, bitIndex, value, status); });
}

HALVEX_API std::uint32_t HALVEX_CALL WriteOutputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex,
                                                    std::uint8_t level)
{
    return driverCall(
        FnWriteOutputBit, [&](Simulator& sim) { return writeOutputBit(sim, deviceIndex, bitIndex, level); },
        [&](Simulator& sim, std::uint32_t status) {
            traceWriteOutputBit(sim, deviceIndex, bitIndex, level, status);
        });
}

}  // extern "C"
