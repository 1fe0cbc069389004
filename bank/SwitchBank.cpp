#include "bank/SwitchBank.h"

#include "bank/ReadbackTiming.h"

#include <algorithm>
#include <chrono>

namespace vornalis::bank {

namespace {

std::int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t wallMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::u16string ascii(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The input (1..4) that an output bit of `relay` drives, or 0.
int inputOfBit(int relay, std::uint32_t oBit)
{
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
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    return line;
}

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
    : fPort(port), fDeviceIndex(deviceIndex), fSteadyMs(steadyMilliseconds), fWallMs(wallMilliseconds)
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
    if (listener && std::find(fListeners.begin(), fListeners.end(), listener) == fListeners.end())
        fListeners.push_back(listener);
}

void SwitchBank::removeListener(BankListener* listener)
{
    fListeners.erase(std::remove(fListeners.begin(), fListeners.end(), listener), fListeners.end());
}

void SwitchBank::setClocks(Clock steadyMs, Clock wallMs)
{
    if (steadyMs)
        fSteadyMs = std::move(steadyMs);
    if (wallMs)
        fWallMs = std::move(wallMs);
}

template <typename Event>
void SwitchBank::tell(Event event)
{
    // A listener may add or remove listeners while it is told.
    const std::vector<BankListener*> listeners = fListeners;
    for (BankListener* listener : listeners)
        event(*listener);
}

void SwitchBank::recordStatus(std::uint32_t status)
{
    const CardStatus before = fCardStatus;
    fCardStatus.record(status);
    if (fCardStatus.state() == before.state() && fCardStatus.lastError() == before.lastError())
        return;
    tell([this](BankListener& l) { l.cardStatusChanged(fCardStatus); });
}

void SwitchBank::setUpCard()
{
    std::uint8_t outs = 7;
    std::uint8_t data[6] = {0, 0, 0, 0, 0, 0};
    recordStatus(fPort.setupPorts(fDeviceIndex, 0, &outs, data));
}

SelectionResult SwitchBank::select(int relay, TLine input, DriveMode mode, SelectionOrigin origin,
                                   std::string_view routeName)
{
    SwitchState& state = fSwitches[std::size_t(relay)];
    const SelectionPlan plan = planSelection(fPositions[std::size_t(relay)], state.selected, input, mode);
    SelectionResult result;
    if (!plan.accepted)
        return result;
    result.accepted = true;
    SelectionReport report;
    report.relay = relay;
    report.previous = state.selected;
    report.input = input;
    report.origin = origin;
    report.routeName = std::string(routeName);

    // A release, if any, comes before the new selection is recorded; the
    // select call after.
    int next = 0;
    while (next < plan.callCount && plan.calls[std::size_t(next)].level == kReleaseLevel)
        perform(relay, plan.calls[std::size_t(next++)], result, report);

    state.selected = input;
    state.proven = false;
    state.selectedAtMs = input == ilNone ? -1 : fSteadyMs();
    tell([relay](BankListener& l) { l.selectionRecorded(relay); });

    for (; next < plan.callCount; ++next)
        perform(relay, plan.calls[std::size_t(next)], result, report);
    report.status = result.status;
    tell([&report](BankListener& l) { l.selectionMade(report); });
    tell([](BankListener& l) { l.readbackWanted(kReadbackAfterSelectionMs); });
    return result;
}

void SwitchBank::perform(int relay, const DriverCall& call, SelectionResult& result, SelectionReport& report)
{
    std::uint32_t status = 0;
    if (call.kind == DriverCall::Kind::WriteOutputBit) {
        status = fPort.writeOutputBit(fDeviceIndex, call.bitIndex, call.level);
    } else {
        std::uint8_t outs = 7;
        std::uint8_t outsMask = 7;
        std::uint8_t tris = 0;
        std::uint8_t triMask = 0xFF;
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
    if (call.level == kSelectLevel) {
        report.selectCalled = true;
        report.selectStatus = status;
    }
    // What the card drives changes only when the call went through.
    if (status == 0) {
        if (const int input = inputOfBit(relay, call.bitIndex); input != 0) {
            const auto bit = static_cast<std::uint8_t>(1u << (input - 1));
            SwitchState& state = fSwitches[std::size_t(relay)];
            state.driven = call.level == kSelectLevel ? std::uint8_t(state.driven | bit)
                                                      : std::uint8_t(state.driven & ~bit);
        }
    }
    recordStatus(status);
}

void SwitchBank::readbackTick()
{
    for (int relay = 0; relay < kSwitchCount; ++relay)
        readSwitch(relay, ReadKind::Timer);
    tell([](BankListener& l) { l.readbackDone(ReadKind::Timer); });
}

void SwitchBank::readForWait(const std::vector<int>& relays)
{
    if (relays.empty())
        return;
    for (const int relay : relays) {
        if (relay >= 0 && relay < kSwitchCount)
            readSwitch(relay, ReadKind::Wait);
    }
    tell([](BankListener& l) { l.readbackDone(ReadKind::Wait); });
}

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
    state.proven = outcome.readbackCorrectly;
    state.lastReads = reads;

    DiagnosisTracker& tracker = fTrackers[std::size_t(relay)];
    const Diagnosis diagnosis = kind == ReadKind::Timer ? tracker.observe(state.selected, reads, state.driven)
                                                        : tracker.peek(state.selected, reads, state.driven);
    if (!state.diagnosed || diagnosis != state.diagnosis) {
        state.diagnosis = diagnosis;
        state.diagnosisSinceMs = fWallMs();
        state.diagnosed = true;
        state.diagnosisTicks = 0;
    }
    if (kind == ReadKind::Timer)
        ++state.diagnosisTicks;
    tell([relay, &reads, kind](BankListener& l) { l.switchRead(relay, reads, kind); });

    Reported& reported = fReported[std::size_t(relay)];
    if (reported.told && reported.selected == state.selected && reported.proven == state.proven &&
        reported.diagnosis == state.diagnosis)
        return;
    reported = {true, state.selected, state.proven, state.diagnosis};
    tell([relay](BankListener& l) { l.switchStateChanged(relay); });
}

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
        if (readable && selected != ilNone && !(selectedSet && setCount == 1))
            findings.push_back(name + " input " + std::to_string(selected) + " is not proven");
    }
    return findings;
}

const std::u16string& SwitchBank::label(int relay, LabelKey key) const
{
    return fLabels[std::size_t(relay)][std::size_t(key)];
}

void SwitchBank::renameLabel(int relay, LabelKey key, std::u16string_view text)
{
    fLabels[std::size_t(relay)][std::size_t(key)] = singleLine(text);
    fLabelsChanged = true;
    tell([relay, key](BankListener& l) { l.labelChanged(relay, key); });
}

void SwitchBank::setLabel(int relay, LabelKey key, std::u16string_view text)
{
    fLabels[std::size_t(relay)][std::size_t(key)] = std::u16string(text);
    tell([relay, key](BankListener& l) { l.labelChanged(relay, key); });
}

void SwitchBank::setArrowAnimated(bool animated)
{
    if (fArrowAnimated == animated)
        return;
    fArrowAnimated = animated;
    tell([animated](BankListener& l) { l.arrowOptionChanged(animated); });
}

void SwitchBank::setCurrentFile(std::u16string_view path)
{
    fCurrentFile = std::u16string(path);
    tell([this](BankListener& l) { l.currentFileChanged(fCurrentFile); });
}

}  // namespace vornalis::bank
