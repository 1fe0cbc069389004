/*
 * Selects inputs on the bank's switches through the card port, checks the interlock rules first,
 * and reads the contacts back to prove the result. A selection passes from checkMovesOnCard, which
 * plays the driver calls through in memory, to selectChecked, which makes them through perform; a
 * later readSwitch decides whether it is proven. These steps share the bit masks in fSwitches,
 * where bit k-1 stands for input k. For the rules a contact counts as closed until a read shows it
 * open. setUpCard belongs before the first selection, and listeners are told of each stage.
 */
#include "bank/SwitchBank.h"

#include "bank/ReadbackTiming.h"
#include "configfile/Utf8.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace vornalis::bank {

namespace {

// For durations such as settling and proof times: the steady clock does not jump when the system
// time is set.
std::int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// For times of day shown to people, such as when a diagnosis began; it can jump, so no duration is
// measured with it here.
std::int64_t wallMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Widens char by char without decoding, so it fits 7-bit text only; here it gets the digits of a
// switch number.
std::u16string ascii(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The input (1..4) that an output bit of `relay` drives, or 0.
int inputOfBit(int relay, std::uint32_t oBit)
{
    // Each relay has four output bits in a row: for relay 2 (the third switch) bits 8 to 11 give
    // inputs 1 to 4, while bit 12 gives 5 and so 0. The cast to int comes first so that a bit
    // below the relay's range goes negative instead of wrapping round.
    const int input = int(oBit) - 4 * relay + 1;
    return isInput(input) ? input : 0;
}

}  // namespace

std::u16string singleLine(std::u16string_view text)
{
    std::u16string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            line += u' ';
            // A CR LF pair is one line end and becomes one space; two separate line ends, as in LF
            // LF, become two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    return line;
}

// Relays count from 0 in the code and from 1 in the labels, so relay 0 gets "RELAY 1".
std::u16string defaultLabel(int relay, LabelKey key)
{
    const std::u16string n = ascii(std::to_string(relay + 1));
    switch (key) {
    case LabelKey::InputBank: return u"INPUT BANK " + n;
    case LabelKey::Relay: return u"RELAY " + n;
    case LabelKey::OutputName: return u"OUTPUT " + n;
    default: return u"LABEL";
    }
}

SwitchBank::SwitchBank(CardPort& port, std::uint32_t deviceIndex)
    : fPort(port), fDeviceIndex(deviceIndex), fSteadyMs(steadyMilliseconds), fWallMs(wallMilliseconds),
      fSleep([](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); })
{
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        for (int line = ilRight; line <= ilCenter; ++line)
            fPositions[std::size_t(relay)][std::size_t(line)] = relayNumbering(relay, line);
        for (const LabelKey key : kLabelKeys)
            fLabels[std::size_t(relay)][std::size_t(key)] = defaultLabel(relay, key);
    }
}

void SwitchBank::addListener(BankListener* listener)
{
    // A null pointer or a listener already in the list is ignored, so nobody is told twice and one
    // removeListener call is enough.
    if (listener && std::find(fListeners.begin(), fListeners.end(), listener) == fListeners.end())
        fListeners.push_back(listener);
}

void SwitchBank::removeListener(BankListener* listener)
{
    fListeners.erase(std::remove(fListeners.begin(), fListeners.end(), listener), fListeners.end());
}

// An empty function leaves the present clock in place, so either clock can be replaced alone.
// Replacing the steady clock during a selection would mix two time bases in its settling and proof
// times.
void SwitchBank::setClocks(Clock steadyMs, Clock wallMs)
{
    if (steadyMs)
        fSteadyMs = std::move(steadyMs);
    if (wallMs)
        fWallMs = std::move(wallMs);
}

// Takes the status of each card call, good or bad. Since readbacks bring many equal statuses,
// listeners hear of one only when the card's state or its last error differs from before.
void SwitchBank::recordStatus(std::uint32_t status)
{
    const CardStatus before = fCardStatus;
    fCardStatus.record(status);
    if (fCardStatus.state() == before.state() && fCardStatus.lastError() == before.lastError())
        return;
    tell([this](BankListener& l) { l.cardStatusChanged(fCardStatus); });
    refreshStatus();
}

void SwitchBank::setUpCard()
{
    std::uint8_t outs = 7;
    std::uint8_t data[6] = {0, 0, 0, 0, 0, 0};
    // The ports are set up before the first contact is read; a failure here is recorded but does
    // not stop the reads below.
    recordStatus(fPort.setupPorts(fDeviceIndex, 0, &outs, data));
    // Before any face may select: a contact stuck closed since before the
    // program started must hold back the rules it pairs in. The frames and
    // the diagnosis wait for the readback timer's first tick.
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        for (int line = ilRight; line <= ilTop; ++line) {
            BitRead read;
            std::uint8_t di = 0;
            read.status = fPort.readInputBit(fDeviceIndex, fPositions[std::size_t(relay)][std::size_t(line)].iBit, &di);
            read.level = di;
            recordStatus(read.status);
            noteContactRead(relay, line, read);
            SwitchState& state = fSwitches[std::size_t(relay)];
            // A contact that reads closed without being selected is stray. closedContacts and
            // checkMoves count it as closed, so a rule that pairs it with another input can refuse
            // that input from the first selection on.
            if (read.status == 0 && read.level != 0 && line != state.selected)
                state.strayContacts = static_cast<std::uint8_t>(state.strayContacts | 1u << (line - 1));
        }
    }
    // Only after all switches are read, since one rule can name channels on several of them.
    checkRulesOnCard();
}

// Sorts one read into three masks. A good read clears unreadContacts and sets or clears readSet;
// only a read that finds the contact open clears releasedUnread, because a contact let go may
// still be closed for a while.
void SwitchBank::noteContactRead(int relay, int input, const BitRead& read)
{
    SwitchState& state = fSwitches[std::size_t(relay)];
    const auto bit = static_cast<std::uint8_t>(1u << (input - 1));
    if (read.status != 0) {
        // A failed read proves nothing, so readSet and releasedUnread keep what they had, and the
        // contact counts as closed for the rules until a later read succeeds.
        state.unreadContacts = static_cast<std::uint8_t>(state.unreadContacts | bit);
        return;
    }
    state.unreadContacts = static_cast<std::uint8_t>(state.unreadContacts & ~bit);
    if (read.level != 0) {
        state.readSet = static_cast<std::uint8_t>(state.readSet | bit);
    } else {
        state.readSet = static_cast<std::uint8_t>(state.readSet & ~bit);
        state.releasedUnread = static_cast<std::uint8_t>(state.releasedUnread & ~bit);
    }
}

// Goes by what the contacts last read, not by what was commanded, so it also finds a rule broken
// by a stuck contact. A rule is broken only when all its channels read closed.
std::vector<const InterlockRule*> SwitchBank::rulesBrokenOnCard() const
{
    std::vector<const InterlockRule*> broken;
    for (const InterlockRule& rule : fInterlocks.rules) {
        // A rule without channels would otherwise pass the loop below untouched and count as
        // broken at all times.
        bool all = !rule.channels.empty();
        for (const Channel& c : rule.channels)
            all = all && (fSwitches[std::size_t(c.relay)].readSet & (1u << (c.input - 1))) != 0;
        if (all)
            broken.push_back(&rule);
    }
    return broken;
}

void SwitchBank::checkRulesOnCard()
{
    std::vector<const InterlockRule*> broken = rulesBrokenOnCard();
    if (broken == fBrokenOnCard)
        return;
    // The new list is in place before anyone is told, so a listener that asks the bank sees the
    // present state. With A and B broken before and B and C now, A is told as ended, then C as
    // begun, and B is not mentioned.
    const std::vector<const InterlockRule*> before = std::exchange(fBrokenOnCard, std::move(broken));
    const auto has = [](const std::vector<const InterlockRule*>& rules, const InterlockRule* rule) {
        return std::find(rules.begin(), rules.end(), rule) != rules.end();
    };
    for (const InterlockRule* rule : before) {
        if (!has(fBrokenOnCard, rule))
            tell([rule](BankListener& l) { l.interlockOnCardChanged(*rule, false); });
    }
    for (const InterlockRule* rule : fBrokenOnCard) {
        if (!has(before, rule))
            tell([rule](BankListener& l) { l.interlockOnCardChanged(*rule, true); });
    }
}

// Reads the contacts that stand in a refusal's way until they are open or the settling limit is
// used up, sleeping between rounds on the caller's thread. True when at least one opened, which
// makes a new check worthwhile.
bool SwitchBank::confirmOpen(const InterlockRefusal& refusal)
{
    // Only contacts that count closed because their release has not been
    // read yet: one that was never selected and reads set is stuck, and
    // reading it again would not help.
    std::vector<Channel> waiting;
    for (const Channel& c : refusal.channels) {
        const SwitchState& state = fSwitches[std::size_t(c.relay)];
        const auto bit = static_cast<std::uint8_t>(1u << (c.input - 1));
        // A contact still selected or driven is closed on purpose, and waiting would not open it.
        const bool held = state.selected == c.input || (state.driven & bit) != 0;
        if (!held && (state.releasedUnread & bit) != 0)
            waiting.push_back(c);
    }
    if (waiting.empty())
        return false;
    bool opened = false;
    // The first round reads at once and each later one sleeps first. A limit of 100 ms with a step
    // of 20 ms would give six rounds and 100 ms of sleep, besides the time of the reads.
    for (int round = 0; round <= fSettleLimitMs / kConfirmReadMs; ++round) {
        if (round > 0)
            fSleep(kConfirmReadMs);
        for (auto c = waiting.begin(); c != waiting.end();) {
            BitRead read;
            std::uint8_t di = 0;
            read.status =
                fPort.readInputBit(fDeviceIndex, fPositions[std::size_t(c->relay)][std::size_t(c->input)].iBit, &di);
            read.level = di;
            recordStatus(read.status);
            noteContactRead(c->relay, c->input, read);
            SwitchState& state = fSwitches[std::size_t(c->relay)];
            const auto bit = static_cast<std::uint8_t>(1u << (c->input - 1));
            if (read.status == 0 && read.level == 0) {
                // noteContactRead has already cleared the released and unread bits; the stray bit
                // must go too, or the next check would still count this contact as closed.
                state.strayContacts = static_cast<std::uint8_t>(state.strayContacts & ~bit);
                opened = true;
                c = waiting.erase(c);
            } else {
                ++c;
            }
        }
        if (waiting.empty())
            break;
    }
    return opened;
}

// The check in memory comes first, and the card is read only when it refuses. The refusal returned
// is that of the last check, so it may name another rule than the first one did.
std::optional<InterlockRefusal> SwitchBank::checkMovesOnCard(const std::vector<Move>& moves, DriveMode mode)
{
    std::optional<InterlockRefusal> refusal = checkMoves(moves, mode);
    // Each round opens at least one contact, so this ends.
    while (refusal && confirmOpen(*refusal))
        refusal = checkMoves(moves, mode);
    return refusal;
}

SelectionResult SwitchBank::select(int relay, TLine input, DriveMode mode, SelectionOrigin origin,
                                   std::string_view routeName, std::string_view peer)
{
    return selectChecked(relay, input, mode, origin, routeName, peer);
}

void SwitchBank::refuse(const InterlockRefusal& refusal, SelectionOrigin origin)
{
    tell([&refusal, origin](BankListener& l) { l.selectionRefused(refusal, origin); });
    // Shown where the operator looks for a click, a route or the page's
    // selection; remote control and a load report theirs to whoever asked.
    if (origin == SelectionOrigin::Window || origin == SelectionOrigin::Route || origin == SelectionOrigin::Web) {
        fRefusalText = refusalText(refusal);
        fRefusalAtMs = fSteadyMs();
        refreshStatus();
    }
}

// The whole list is checked before the first call, so a rule broken by the third move is normally
// found while the bank is still untouched. selectChecked then checks each move again against the
// contacts as they are.
SequenceResult SwitchBank::selectInTurn(const std::vector<Move>& moves, DriveMode mode, SelectionOrigin origin,
                                        std::string_view routeName, std::string_view peer)
{
    SequenceResult result;
    if (std::optional<InterlockRefusal> refusal = checkMovesOnCard(moves, mode)) {
        refuse(*refusal, origin);
        result.refusal = std::move(refusal);
        return result;
    }
    for (const Move& move : moves) {
        SelectionResult one = selectChecked(move.relay, move.input, mode, origin, routeName, peer);
        // Keeps the first failure: statuses 0, 5 and 7 give 5. A card failure does not end the
        // sequence; the remaining moves are still tried.
        if (result.status == 0)
            result.status = one.status;
        if (one.refusal) {
            result.refusal = std::move(one.refusal);
            // A refusal in the middle stops here, and the moves already made stay made.
            break;
        }
    }
    return result;
}

// Joins everything that is closed or may be. With input 2 selected (binary 0010) and input 1
// released but not yet read open (0001), the switch gives 0011. Unread contacts are included, so a
// failed read errs toward refusing.
ClosedContacts SwitchBank::closedContacts() const
{
    ClosedContacts closed{};
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const SwitchState& state = fSwitches[std::size_t(relay)];
        const std::uint8_t selected =
            isInput(state.selected) ? static_cast<std::uint8_t>(1u << (state.selected - 1)) : std::uint8_t(0);
        closed[std::size_t(relay)] = static_cast<std::uint8_t>(selected | state.driven | state.strayContacts |
                                                               state.releasedUnread | state.unreadContacts);
    }
    return closed;
}

// Plays the moves through on copies of the selected inputs and driven bits, without touching the
// card, and tests the rules after each step. Testing only the end state would miss two contacts
// that are closed together for a moment on the way.
std::optional<InterlockRefusal> SwitchBank::checkMoves(const std::vector<Move>& moves, DriveMode mode) const
{
    if (fInterlocks.rules.empty())
        return std::nullopt;
    // The bank as the moves would leave it, call by call, assuming each call succeeds.
    std::array<TLine, kSwitchCount> selected{};
    std::array<std::uint8_t, kSwitchCount> driven{};
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        selected[std::size_t(relay)] = fSwitches[std::size_t(relay)].selected;
        driven[std::size_t(relay)] = fSwitches[std::size_t(relay)].driven;
    }
    const auto commandedNow = [&] {
        ClosedContacts commanded{};
        for (std::size_t relay = 0; relay < commanded.size(); ++relay) {
            // The selected input counts as commanded even when its driven bit is clear, for
            // example after its select call failed.
            const TLine input = selected[relay];
            commanded[relay] = static_cast<std::uint8_t>((isInput(input) ? 1u << (input - 1) : 0u) | driven[relay]);
        }
        return commanded;
    };
    const auto closedWith = [&](const ClosedContacts& commanded) {
        ClosedContacts closed{};
        for (std::size_t relay = 0; relay < closed.size(); ++relay) {
            const SwitchState& state = fSwitches[relay];
            // A release within the moves is taken at its word here: each
            // select call is checked again on the card before it is made.
            closed[relay] = static_cast<std::uint8_t>(commanded[relay] | state.strayContacts | state.releasedUnread |
                                                      state.unreadContacts);
        }
        return closed;
    };
    // Starts from what is commanded now. Each step passes newlyMet the commanded contacts before
    // and after it, and the closed ones, which also hold contacts nobody commands.
    ClosedContacts before = commandedNow();
    const InterlockRule* broken = nullptr;
    const auto step = [&] {
        const ClosedContacts now = commandedNow();
        broken = newlyMet(fInterlocks.rules, before, closedWith(now), now);
        before = now;
        return broken == nullptr;
    };
    const auto drive = [&](int relay, const DriverCall& call) {
        if (const int input = inputOfBit(relay, call.bitIndex); input != 0) {
            const auto bit = static_cast<std::uint8_t>(1u << (input - 1));
            std::uint8_t& d = driven[std::size_t(relay)];
            // Follows perform for a call that succeeds: a select call sets the input's bit and
            // another level clears it. A bit outside the relay's four inputs changes nothing.
            d = call.level == kSelectLevel ? std::uint8_t(d | bit) : std::uint8_t(d & ~bit);
        }
        return step();
    };
    for (const Move& move : moves) {
        if (move.relay < 0 || move.relay >= kSwitchCount)
            continue;
        const std::size_t r = std::size_t(move.relay);
        // Planned from the simulated selection, not the real one, so a second move on the same
        // switch starts where the first left it.
        const SelectionPlan plan = planSelection(fPositions[r], selected[r], move.input, mode);
        if (!plan.accepted)
            continue;
        int next = 0;
        bool clear = true;
        // Releases first, then the recorded selection, then the other calls, in the same order as
        // selectChecked. If the two orders drift apart, the rules are tested on states the card
        // does not pass through.
        while (clear && next < plan.callCount && plan.calls[std::size_t(next)].level == kReleaseLevel)
            clear = drive(move.relay, plan.calls[std::size_t(next++)]);
        if (clear) {
            selected[r] = move.input;
            clear = step();
        }
        for (; clear && next < plan.callCount; ++next)
            clear = drive(move.relay, plan.calls[std::size_t(next)]);
        if (!clear)
            return InterlockRefusal{broken->name, broken->channels};
    }
    return std::nullopt;
}

// The one path by which a selection reaches the card, from select and selectInTurn alike. An input
// the plan does not accept, or a refusal, returns before any output is driven, with accepted left
// false; a card failure later leaves it true and shows in status.
SelectionResult SwitchBank::selectChecked(int relay, TLine input, DriveMode mode, SelectionOrigin origin,
                                          std::string_view routeName, std::string_view peer)
{
    SwitchState& state = fSwitches[std::size_t(relay)];
    const SelectionPlan plan = planSelection(fPositions[std::size_t(relay)], state.selected, input, mode);
    SelectionResult result;
    if (!plan.accepted)
        return result;
    if (std::optional<InterlockRefusal> refusal = checkMovesOnCard({{relay, input}}, mode)) {
        refuse(*refusal, origin);
        result.refusal = std::move(refusal);
        return result;
    }
    result.accepted = true;
    SelectionReport report;
    report.relay = relay;
    // The report takes the previous input here, before state.selected is overwritten below.
    report.previous = state.selected;
    report.input = input;
    report.origin = origin;
    report.routeName = std::string(routeName);
    report.peer = std::string(peer);
    // Closed just before: selected and driven. Selecting it again closes nothing.
    const bool wasClosed = isInput(input) && state.selected == input && (state.driven & (1u << (input - 1))) != 0;

    // A release that failed before is made again first: the contact it left
    // driven would keep the switch from ever being proven.
    for (int line = ilRight; line <= ilTop; ++line) {
        const auto bit = static_cast<std::uint8_t>(1u << (line - 1));
        // The new input is skipped because it is about to be driven, and the old selection because
        // its release is left to the plan.
        if ((state.failedReleases & bit) == 0 || line == input || line == state.selected)
            continue;
        DriverCall retry;
        retry.bitIndex = static_cast<std::uint8_t>(fPositions[std::size_t(relay)][std::size_t(line)].oBit);
        retry.level = kReleaseLevel;
        perform(relay, retry, result);
    }
    // A release, if any, comes before the new selection is recorded; the
    // select call after.
    int next = 0;
    // Stops at the first call that is not a release and leaves next there, so the loop further
    // down goes on with the rest of the plan.
    while (next < plan.callCount && plan.calls[std::size_t(next)].level == kReleaseLevel)
        perform(relay, plan.calls[std::size_t(next++)], result);

    state.selected = input;
    state.proven = false;
    state.proofMs = -1;
    // Only a real input has a settling period; with none selected the next diagnosis is taken as
    // it is, and a start time of -1 keeps any proof time from being measured.
    state.settled = !isInput(input);
    state.selectedAtMs = input == ilNone ? -1 : fSteadyMs();
    state.origin = origin;
    state.peer = std::string(peer);
    // Told between the releases and the select call, so at this point a listener sees the new
    // input recorded but not yet driven.
    tell([relay](BankListener& l) { l.selectionRecorded(relay); });

    bool closed = false;
    for (; next < plan.callCount; ++next) {
        const DriverCall& call = plan.calls[std::size_t(next)];
        const std::uint32_t status = perform(relay, call, result);
        // Only a successful select call on the wanted input counts; other calls in the plan, or a
        // failed one, do not mark a closure.
        if (call.level == kSelectLevel && status == 0 && inputOfBit(relay, call.bitIndex) == int(input)) {
            closed = true;
            fTrackers[std::size_t(relay)].driven(input);
        }
    }
    report.status = result.status;
    // Selecting input 2 again while it is already driven drives it once more but adds nothing to
    // the closure count.
    report.closure = closed && !wasClosed;
    if (report.closure)
        fClosures.add(relay, int(input));
    tell([&report](BankListener& l) { l.selectionMade(report); });
    // Nothing is read here: the listener is asked for a readback after this delay, and until one
    // succeeds the selection stays unproven.
    tell([](BankListener& l) { l.readbackWanted(kReadbackAfterSelectionMs); });
    return result;
}

// Makes one driver call, logs it and brings the masks in line with its outcome. Returns this
// call's own status, while result.status keeps the first failure of the whole selection.
std::uint32_t SwitchBank::perform(int relay, const DriverCall& call, SelectionResult& result)
{
    std::uint32_t status = 0;
    if (call.kind == DriverCall::Kind::WriteOutputBit) {
        status = fPort.writeOutputBit(fDeviceIndex, call.bitIndex, call.level);
    } else {
        std::uint8_t outs = 7;
        std::uint8_t outsMask = 7;
        std::uint8_t tris = 0;
        std::uint8_t triMask = 0xFF;
        // Copied because the port takes pointers to data it may write, and the call itself is
        // const.
        std::array<std::uint8_t, 6> data = call.data;
        std::array<std::uint8_t, 6> dataMask = call.dataMask;
        status = fPort.setupPortsSelective(fDeviceIndex, &outs, &outsMask, data.data(), dataMask.data(), &tris,
                                           &triMask);
    }
    const std::string line = logLine(call, fDeviceIndex);
    tell([&line](BankListener& l) { l.logLine(line); });
    if (status != 0) {
        const std::string failure = failureLine(status);
        tell([&failure](BankListener& l) { l.logLine(failure); });
        if (result.status == 0)
            result.status = status;
    }
    if (call.level != kSelectLevel) {
        if (const int input = inputOfBit(relay, call.bitIndex); input != 0) {
            const auto bit = static_cast<std::uint8_t>(1u << (input - 1));
            std::uint8_t& failed = fSwitches[std::size_t(relay)].failedReleases;
            // A failed release is remembered so that the next selection on this switch can repeat
            // it; a release that succeeds clears the mark.
            failed = status == 0 ? std::uint8_t(failed & ~bit) : std::uint8_t(failed | bit);
        }
    }
    // What the card drives changes only when the call went through.
    if (status == 0) {
        if (const int input = inputOfBit(relay, call.bitIndex); input != 0) {
            const auto bit = static_cast<std::uint8_t>(1u << (input - 1));
            SwitchState& state = fSwitches[std::size_t(relay)];
            state.driven = call.level == kSelectLevel ? std::uint8_t(state.driven | bit)
                                                      : std::uint8_t(state.driven & ~bit);
            // Let go, but not open until a read says so.
            if (call.level != kSelectLevel)
                state.releasedUnread = static_cast<std::uint8_t>(state.releasedUnread | bit);
        }
    }
    // Recorded last, so listeners told of a changed card status find the driven and released bits
    // already up to date.
    recordStatus(status);
    return status;
}

// Reads all switches before the rules are checked, so a rule across two switches is judged on
// readings from the same pass. Only this timer pass raises diagnosisTicks.
void SwitchBank::readbackTick()
{
    for (int relay = 0; relay < kSwitchCount; ++relay)
        readSwitch(relay, ReadKind::Timer);
    checkRulesOnCard();
    refreshStatus();
    tell([](BankListener& l) { l.readbackDone(ReadKind::Timer); });
}

// Reads only the switches a caller is waiting for. Relays out of range are skipped, and an empty
// list does nothing at all, not even readbackDone.
void SwitchBank::readForWait(const std::vector<int>& relays)
{
    if (relays.empty())
        return;
    for (const int relay : relays) {
        if (relay >= 0 && relay < kSwitchCount)
            readSwitch(relay, ReadKind::Wait);
    }
    checkRulesOnCard();
    refreshStatus();
    tell([](BankListener& l) { l.readbackDone(ReadKind::Wait); });
}

// Reads the four contacts of one switch, decides whether the selection is proven, renews the masks
// and names the diagnosis. Listeners get each read through switchRead, but switchStateChanged only
// when something they were told has changed.
void SwitchBank::readSwitch(int relay, ReadKind kind)
{
    SwitchState& state = fSwitches[std::size_t(relay)];
    const auto& positions = fPositions[std::size_t(relay)];
    SwitchReads reads{};
    for (int line = ilRight; line <= ilTop; ++line) {
        // Cleared before each read: a read that fails leaves nothing behind.
        std::uint8_t di = 0;
        BitRead& read = reads[std::size_t(line - ilRight)];
        read.status = fPort.readInputBit(fDeviceIndex, positions[std::size_t(line)].iBit, &di);
        read.level = di;
        recordStatus(read.status);
    }
    const ReadbackOutcome outcome = decideReadback(state.selected, state.actual, reads, false);
    state.actual = outcome.actualPosition;
    // Must come before state.proven is overwritten, as it looks for the step from unproven to
    // proven. Selected at 1000 ms and proven at 1045 ms gives a proof time of 45 ms.
    if (outcome.readbackCorrectly && !state.proven && state.selectedAtMs >= 0) {
        state.proofMs = fSteadyMs() - state.selectedAtMs;
        fProofTimes.record(relay, int(state.selected), state.proofMs);
    }
    state.proven = outcome.readbackCorrectly;
    state.lastReads = reads;
    // Rebuilt from nothing at each readback. A contact whose read fails loses its stray bit, but
    // noteContactRead marks it unread, so the rules still count it as closed.
    state.strayContacts = 0;
    for (int line = ilRight; line <= ilTop; ++line) {
        const BitRead& read = reads[std::size_t(line - ilRight)];
        noteContactRead(relay, line, read);
        if (read.status == 0 && read.level != 0 && line != state.selected)
            state.strayContacts = static_cast<std::uint8_t>(state.strayContacts | 1u << (line - 1));
    }

    DiagnosisTracker& tracker = fTrackers[std::size_t(relay)];
    const Diagnosis diagnosis =
        settleWord(state,
                   kind == ReadKind::Timer ? tracker.observe(state.selected, reads, state.driven)
                                           : tracker.peek(state.selected, reads, state.driven),
                   outcome.readbackCorrectly);
    // The time and the tick count belong to the present word and restart when it changes. A new
    // word from a timer read ends with one tick, from a wait's read with none.
    if (!state.diagnosed || diagnosis != state.diagnosis) {
        state.diagnosis = diagnosis;
        state.diagnosisSinceMs = fWallMs();
        state.diagnosed = true;
        state.diagnosisTicks = 0;
    }
    if (kind == ReadKind::Timer)
        ++state.diagnosisTicks;
    tell([relay, &reads, kind](BankListener& l) { l.switchRead(relay, reads, kind); });

    // Settling is no news: the journal and the history hear the word it
    // ends in.
    if (state.diagnosis.word == DiagnosisWord::Settling)
        return;
    Reported& reported = fReported[std::size_t(relay)];
    // Compared with what was last told, not with the last read, so a word that passes through
    // Settling and comes back with the same input and proof is not reported again.
    if (reported.told && reported.selected == state.selected && reported.proven == state.proven &&
        reported.diagnosis == state.diagnosis)
        return;
    reported = {true, state.selected, state.proven, state.diagnosis};
    tell([relay](BankListener& l) { l.switchStateChanged(relay); });
}

bool SwitchBank::settling(int relay) const
{
    const SwitchState& state = fSwitches[std::size_t(relay)];
    if (!isInput(state.selected) || state.proven || state.settled || state.selectedAtMs < 0)
        return false;
    // The clock is looked at as well as the settled flag, because the flag is only set by a read
    // and the limit can pass between two reads. Exactly at the limit still counts as settling, as
    // in settleWord.
    return fSteadyMs() - state.selectedAtMs <= fSettleLimitMs;
}

// Puts Settling in place of the tracker's word while a new selection has time left. The first
// proof, card error or passed limit sets settled, and from then on words go through unchanged
// until the next selection.
Diagnosis SwitchBank::settleWord(SwitchState& state, const Diagnosis& diagnosis, bool proven)
{
    if (state.settled || !isInput(state.selected))
        return diagnosis;
    // A failed read says nothing of the relay: it is named as it is.
    if (proven || diagnosis.word == DiagnosisWord::CardError ||
        fSteadyMs() - state.selectedAtMs > fSettleLimitMs) {
        state.settled = true;
        return diagnosis;
    }
    return {DiagnosisWord::Settling, 0};
}

// Reads each contact once and compares it with the selection, without changing outputs, masks or
// proofs; only the card status is recorded. An empty list means nothing was found.
std::vector<std::string> SwitchBank::selfTest()
{
    std::vector<std::string> findings;
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const std::string name = "switch " + std::to_string(relay + 1);
        const TLine selected = fSwitches[std::size_t(relay)].selected;
        int setCount = 0;
        bool selectedSet = false;
        bool readable = true;
        for (int line = ilRight; line <= ilTop; ++line) {
            std::uint8_t level = 0;
            const std::uint32_t status =
                fPort.readInputBit(fDeviceIndex, fPositions[std::size_t(relay)][std::size_t(line)].iBit, &level);
            recordStatus(status);
            const std::string input = " input " + std::to_string(line);
            if (status != 0) {
                findings.push_back(name + input + ": card status " + std::to_string(status));
                readable = false;
            } else if (level != 0) {
                ++setCount;
                selectedSet = selectedSet || line == selected;
                if (selected == ilNone)
                    findings.push_back(name + input + " reads set without a selection");
            }
        }
        // Proven here means the selected input reads set and no other does: input 2 selected with
        // 2 and 3 set gives a count of 2 and a finding. A switch with a failed read is not judged,
        // as its status is already listed.
        if (readable && selected != ilNone && !(selectedSet && setCount == 1))
            findings.push_back(name + " input " + std::to_string(selected) + " is not proven");
    }
    return findings;
}

const std::u16string& SwitchBank::label(int relay, LabelKey key) const
{
    return fLabels[std::size_t(relay)][std::size_t(key)];
}

// Joins the text into one line and sets fLabelsChanged, unlike setLabel, which stores the text as
// given and leaves that flag alone.
void SwitchBank::renameLabel(int relay, LabelKey key, std::u16string_view text)
{
    fLabels[std::size_t(relay)][std::size_t(key)] = singleLine(text);
    fLabelsChanged = true;
    tell([relay, key](BankListener& l) { l.labelChanged(relay, key); });
    if (key == LabelKey::Relay)
        refreshStatus();  // a fault's line names the relay
}

void SwitchBank::setLabel(int relay, LabelKey key, std::u16string_view text)
{
    fLabels[std::size_t(relay)][std::size_t(key)] = std::u16string(text);
    tell([relay, key](BankListener& l) { l.labelChanged(relay, key); });
    if (key == LabelKey::Relay)
        refreshStatus();
}

void SwitchBank::setArrowAnimated(bool animated)
{
    if (fArrowAnimated == animated)
        return;
    fArrowAnimated = animated;
    tell([animated](BankListener& l) { l.arrowOptionChanged(animated); });
}

void SwitchBank::setInterlocks(InterlockRules rules)
{
    fInterlocks = std::move(rules);
    checkRulesOnCard();
    refreshStatus();
}

// Compares trimmed names with sameName and returns the first match, or null. The pointer leads
// into fRoutes, so it holds only until the routes are changed.
const Route* SwitchBank::route(std::u16string_view name) const
{
    const std::u16string wanted = trimmedName(name);
    for (const Route& r : fRoutes) {
        if (sameName(r.name, wanted))
            return &r;
    }
    return nullptr;
}

// A name or channel list that fails its test returns false before anything changes, and no
// listener is told.
bool SwitchBank::defineRoute(std::u16string_view name, const std::vector<Channel>& channels)
{
    if (!isRouteName(name) || !isRouteChannels(channels))
        return false;
    const std::u16string trimmed = trimmedName(name);
    auto existing = std::find_if(fRoutes.begin(), fRoutes.end(), [&](const Route& r) { return sameName(r.name, trimmed); });
    // A redefinition keeps the route's place and takes the name as now written.
    if (existing != fRoutes.end())
        *existing = {trimmed, channels};
    else
        fRoutes.push_back({trimmed, channels});
    fLabelsChanged = true;
    tell([](BankListener& l) { l.routesChanged(); });
    return true;
}

// A switch that is selected but not proven counts as having no input, so a route just chosen is
// not in effect before its readbacks succeed.
const Route* SwitchBank::routeInEffect() const
{
    std::array<TLine, kSwitchCount> proven{};
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const SwitchState& state = fSwitches[std::size_t(relay)];
        proven[std::size_t(relay)] = state.proven ? state.selected : ilNone;
    }
    // The bank:: prefix is needed: inside the class the member of the same name hides the free
    // function.
    const std::optional<std::size_t> index = bank::routeInEffect(fRoutes, proven);
    return index ? &fRoutes[*index] : nullptr;
}

bool SwitchBank::deleteRoute(std::u16string_view name)
{
    const std::u16string wanted = trimmedName(name);
    const auto existing =
        std::find_if(fRoutes.begin(), fRoutes.end(), [&](const Route& r) { return sameName(r.name, wanted); });
    if (existing == fRoutes.end())
        return false;
    fRoutes.erase(existing);
    fLabelsChanged = true;
    tell([](BankListener& l) { l.routesChanged(); });
    return true;
}

// Replaces routes and problems together and, unlike defineRoute and deleteRoute, does not set
// fLabelsChanged.
void SwitchBank::setRoutes(RouteSection section)
{
    fRoutes = std::move(section.routes);
    fRouteProblems = std::move(section.problems);
    tell([](BankListener& l) { l.routesChanged(); });
    refreshStatus();
}

void SwitchBank::forgetRouteProblems()
{
    if (fRouteProblems.empty())
        return;
    fRouteProblems.clear();
    tell([](BankListener& l) { l.routesChanged(); });
    refreshStatus();
}

// No value means there is no such route; a route that exists but breaks a rule returns a result
// holding the refusal. The channels are selected in the order the route lists them.
std::optional<SequenceResult> SwitchBank::selectRoute(std::u16string_view name, DriveMode mode,
                                                      SelectionOrigin origin, std::string_view peer)
{
    const Route* found = route(name);
    if (!found)
        return std::nullopt;
    // Copied: a listener may redefine the route while it is selected.
    const Route chosen = *found;
    std::vector<Move> moves;
    for (const Channel& channel : chosen.channels)
        moves.push_back({channel.relay, channel.input});
    return selectInTurn(moves, mode, origin, Utf8::encode(chosen.name), peer);
}

void SwitchBank::setCurrentFile(std::u16string_view path)
{
    fCurrentFile = std::u16string(path);
    tell([this](BankListener& l) { l.currentFileChanged(fCurrentFile); });
}

}  // namespace vornalis::bank
