// The one owner of the switch bank's truth: per switch its selection, the
// position last read, whether a readback made after the selection proved
// it, the diagnosis and what the bank still drives; the card status; the
// labels and the options a configuration file holds. It drives the card
// through a CardPort, decides with the bank's tables, and tells its
// listeners what happened. Every face reads and drives the bank.
//
// Switches are numbered 0 to 4 here; inputs are TLine values.
#pragma once

#include "bank/BankListener.h"
#include "bank/BankShape.h"
#include "bank/CardPort.h"
#include "bank/CardStatus.h"
#include "bank/ReadbackDecision.h"
#include "bank/RelayModel.h"
#include "bank/SelectionOrigin.h"
#include "bank/SelectionPlan.h"
#include "bank/SwitchDiagnosis.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::bank {

struct SwitchState {
    TLine selected = ilNone;  // the input chosen
    TLine actual = ilNone;    // the position last read: where the arrow points
    // True only while a readback made after the selection found the
    // selected contact set and the other three clear.
    bool proven = false;
    Diagnosis diagnosis;
    bool diagnosed = false;             // read at least once
    int diagnosisTicks = 0;             // timer readbacks the word has lasted
    std::int64_t diagnosisSinceMs = 0;  // wall clock, ms since 1970: when the word began
    std::int64_t selectedAtMs = -1;     // steady clock: when the selection was made
    // Bit k-1 set: the bank's last successful call drove input k.
    std::uint8_t driven = 0;
    SwitchReads lastReads{};
};

// What a selection request came to.
struct SelectionResult {
    bool accepted = false;      // false: not an input of this switch, nothing happened
    std::uint32_t status = 0;   // the first failing driver status, 0 when all succeeded
};

class SwitchBank {
public:
    using Clock = std::function<std::int64_t()>;

    explicit SwitchBank(CardPort& port, std::uint32_t deviceIndex = 0xFFFFFFFDu);

    SwitchBank(const SwitchBank&) = delete;
    SwitchBank& operator=(const SwitchBank&) = delete;

    // Listeners are told in the order they were added; they outlive their
    // registration.
    void addListener(BankListener* listener);
    void removeListener(BankListener* listener);

    // Clocks for tests: steady milliseconds (ages) and wall milliseconds since 1970.
    void setClocks(Clock steadyMs, Clock wallMs);
    std::int64_t steadyNowMs() const { return fSteadyMs(); }

    // The card's set-up call: every port an output, every level low.
    void setUpCard();

    // Moves a switch to `input` (ilNone releases) with the calls that the
    // drive mode asks for. The selection is unproven from here on.
    SelectionResult select(int relay, TLine input, DriveMode mode, SelectionOrigin origin,
                           std::string_view routeName = {});

    // The readback timer's tick: reads every switch.
    void readbackTick();
    // A client's wait reads these switches now; it is no tick.
    void readForWait(const std::vector<int>& relays);

    // A self-test that moves nothing: reads every contact and names each
    // finding (a call that failed, a selection not proven, a contact set on a
    // switch without one); empty when all holds.
    std::vector<std::string> selfTest();

    const SwitchState& state(int relay) const { return fSwitches[std::size_t(relay)]; }
    // The numbering of a switch's positions: its card bits and pin numbers.
    const std::array<TRelayPositionData, TLineCount>& positions(int relay) const
    {
        return fPositions[std::size_t(relay)];
    }
    const CardStatus& cardStatus() const { return fCardStatus; }
    std::uint32_t deviceIndex() const { return fDeviceIndex; }

    // Labels, as UTF-16 text (the configuration file's own).
    const std::u16string& label(int relay, LabelKey key) const;
    // A rename: one line of text (each CR, LF or CR LF becomes a space),
    // marked unsaved.
    void renameLabel(int relay, LabelKey key, std::u16string_view text);
    // A label as a file gives it: not an unsaved change.
    void setLabel(int relay, LabelKey key, std::u16string_view text);
    bool labelsChanged() const { return fLabelsChanged; }
    void setLabelsChanged(bool changed) { fLabelsChanged = changed; }

    // The arrow option: turns of the arrow are animated.
    bool arrowAnimated() const { return fArrowAnimated; }
    void setArrowAnimated(bool animated);

    // The configuration file Save and Load work on.
    const std::u16string& currentFile() const { return fCurrentFile; }
    void setCurrentFile(std::u16string_view path);

private:
    void perform(int relay, const DriverCall& call, SelectionResult& result, SelectionReport& report);
    void recordStatus(std::uint32_t status);
    void readSwitch(int relay, ReadKind kind);
    template <typename Event>
    void tell(Event event);

    CardPort& fPort;
    std::uint32_t fDeviceIndex;
    Clock fSteadyMs;
    Clock fWallMs;
    std::vector<BankListener*> fListeners;

    std::array<SwitchState, kSwitchCount> fSwitches{};
    std::array<std::array<TRelayPositionData, TLineCount>, kSwitchCount> fPositions{};
    std::array<DiagnosisTracker, kSwitchCount> fTrackers{};
    // Per switch: what switchStateChanged last told.
    struct Reported {
        bool told = false;
        TLine selected = ilNone;
        bool proven = false;
        Diagnosis diagnosis;
    };
    std::array<Reported, kSwitchCount> fReported{};
    CardStatus fCardStatus;

    std::array<std::array<std::u16string, kLabelCount>, kSwitchCount> fLabels{};
    bool fLabelsChanged = false;
    bool fArrowAnimated = false;
    std::u16string fCurrentFile;
};

// The text with each line break (CR LF, CR or LF) replaced by one space.
std::u16string singleLine(std::u16string_view text);

// The text a label shows before any file names it.
std::u16string defaultLabel(int relay, LabelKey key);

}  // namespace vornalis::bank
