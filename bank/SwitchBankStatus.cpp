// The switch bank's conclusions that every face shows alike: the status
// items and the closure counts.
#include "bank/SwitchBank.h"

#include "configfile/Utf8.h"

namespace vornalis::bank {

StatusFacts SwitchBank::statusFacts() const
{
    StatusFacts facts;
    facts.card = fCardStatus;
    for (const InterlockRule* rule : fBrokenOnCard)
        facts.brokenInterlocks.push_back(brokenOnCardText(*rule));
    // The time limit is strict: a refusal 4999 ms old is still shown, one 5000 ms old is not. The
    // text is only passed over here, so it leaves the shown items at the next refreshStatus.
    if (fRefusalText && fSteadyMs() - fRefusalAtMs < kRefusalShownMs)
        facts.refusal = fRefusalText;
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const SwitchState& state = fSwitches[std::size_t(relay)];
        // A fault is named once it has lasted two readbacks.
        if (!isFault(state.diagnosis) || state.diagnosisTicks < 2)
            continue;
        // Switches count from 0 in the bank and from 1 in the status: relay 4 is named as 5.
        facts.faults.push_back({relay + 1, Utf8::encode(label(relay, LabelKey::Relay)), state.diagnosis,
                                localClockText(state.diagnosisSinceMs), int(state.selected), state.readSet});
    }
    facts.lockOwner = fLock.owner();
    facts.journalStopped = fJournalStopped;
    facts.simulatedSuccess = fSimulatedSuccess;
    facts.notices = fInterlocks.problems;
    facts.notices.insert(facts.notices.end(), fRouteProblems.begin(), fRouteProblems.end());
    return facts;
}

void SwitchBank::refreshStatus()
{
    // The bank:: prefix is needed, as the member statusItems() hides the free function.
    std::vector<StatusItem> items = bank::statusItems(statusFacts());
    if (items == fStatus)
        return;
    // Stored before the listeners are told, so one that reads statusItems() in the call gets the
    // new list.
    fStatus = std::move(items);
    tell([](BankListener& l) { l.statusChanged(); });
}

void SwitchBank::setJournalStopped(std::optional<std::string> reason)
{
    fJournalStopped = std::move(reason);
    refreshStatus();
}

void SwitchBank::setSimulatedSuccess(bool on)
{
    fSimulatedSuccess = on;
    refreshStatus();
}

bool SwitchBank::requestLock(LockKey key, const std::string& owner, StationLock::Nesting nesting)
{
    const bool wasHeld = fLock.held();
    const bool granted = fLock.request(key, owner, nesting);
    // A nested or refused request leaves the lock held as before, so lockTold stays silent; only
    // going from free to held is told, under the name just passed in.
    lockTold(wasHeld, owner);
    return granted;
}

bool SwitchBank::releaseLock(LockKey key)
{
    // Copied before the release, because a lock that has become free has no owner left to name.
    const std::optional<std::string> owner = fLock.owner();
    const bool released = fLock.release(key);
    if (owner)
        lockTold(true, *owner);
    return released;
}

void SwitchBank::endLockSession(LockKey key)
{
    const std::optional<std::string> owner = fLock.owner();
    if (fLock.releaseAll(key) && owner)
        lockTold(true, *owner);
}

void SwitchBank::lockTold(bool wasHeld, const std::string& owner)
{
    if (wasHeld == fLock.held())
        return;
    const bool held = fLock.held();
    tell([&owner, held](BankListener& l) { l.lockChanged(owner, held); });
    refreshStatus();
}

void SwitchBank::clearClosures(int relay, int input)
{
    // Cleared before the event, so a listener that reads closures() finds the new count.
    fClosures.clear(relay, input);
    tell([relay, input](BankListener& l) { l.closuresCleared(relay, input); });
}

void SwitchBank::addStoredClosures(const ContactCounts& stored)
{
    fClosures.addStored(stored);
}

}  // namespace vornalis::bank
