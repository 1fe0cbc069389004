// The simulated card's clock and its relays: a contact follows its drive bit
// once the settle time has passed since the drive last changed.
#include "SimCard.h"

#include <chrono>

namespace halvexsim {

namespace {

std::int64_t steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::int64_t nowNs(const Simulator& sim)
{
    return sim.manualClock ? sim.manualNs : steadyNs() + sim.offsetNs;
}

void setManualClock(Simulator& sim, bool on)
{
    if (on == sim.manualClock)
        return;
    if (on) {
        sim.manualNs = nowNs(sim);
    } else {
        sim.offsetNs = sim.manualNs - steadyNs();
    }
    sim.manualClock = on;
}

bool reportedLevel(const RelayInput& relay, std::int64_t now, std::uint32_t settleMs)
{
    const bool settled = now - relay.changedAtNs >= static_cast<std::int64_t>(settleMs) * kNsPerMs;
    return settled ? relay.drive : relay.shown;
}

// Restarts the settle wait of every relay input whose drive level changed;
// called after anything that may change directions, floating or latches.
void updateRelays(Simulator& sim, std::int64_t now)
{
    const std::uint8_t driving = sim.outputs & static_cast<std::uint8_t>(~sim.floating);
    for (std::uint32_t bit = 0; bit < kRelayInputs; ++bit) {
        const bool drive = ((driving >> (bit / 8)) & 1u) != 0 && latchOf(sim, bit);
        RelayInput& relay = sim.relays[bit];
        if (drive == relay.drive)
            continue;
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

}  // namespace halvexsim
