// What the switch bank tells the faces that show it (the window, remote
// control, the journal, the health window), in the order it happens.
// Switches are numbered 0 to 4 here, as the frames number them.
#pragma once

#include "bank/BankShape.h"
#include "bank/CardStatus.h"
#include "bank/Interlocks.h"
#include "bank/ReadbackDecision.h"
#include "bank/RelayModel.h"
#include "bank/SelectionOrigin.h"

#include <cstdint>
#include <string>

namespace vornalis::bank {

// A selection carried out: the input it left, the one it chose, who asked,
// and the first driver status that was not success (0 when every call of
// it succeeded).
struct SelectionReport {
    int relay = 0;
    TLine previous = ilNone;
    TLine input = ilNone;
    SelectionOrigin origin = SelectionOrigin::Window;
    std::string routeName;
    std::string peer;  // the remote or web client's address, if any
    std::uint32_t status = 0;
    // A select call succeeded on a contact that was not closed just before:
    // the bank counted a closure.
    bool closure = false;
};

// Why the bank read a switch: its readback timer, or a client waiting for
// proof. Only the timer's reads count as ticks for the diagnosis.
enum class ReadKind : std::uint8_t { Timer, Wait };

class BankListener {
public:
    virtual ~BankListener() = default;

    // A select or release call's log line, then the failure line when it failed.
    virtual void logLine(const std::string& /*line*/) {}
    virtual void cardStatusChanged(const CardStatus& /*status*/) {}
    // A selection has been recorded, after its release call and before its
    // select call: the switch is unproven from here on.
    virtual void selectionRecorded(int /*relay*/) {}
    virtual void selectionMade(const SelectionReport& /*report*/) {}
    // An interlock refused a selection (or a whole load or route) before
    // any driver call.
    virtual void selectionRefused(const InterlockRefusal& /*refusal*/, SelectionOrigin /*origin*/) {}
    // The card should be read again after this delay.
    virtual void readbackWanted(int /*delayMs*/) {}
    // One switch was read; the bank's state holds the outcome.
    virtual void switchRead(int /*relay*/, const SwitchReads& /*reads*/, ReadKind /*kind*/) {}
    // The switch's selection, proof or diagnosis differs from what was last reported.
    virtual void switchStateChanged(int /*relay*/) {}
    // Every switch of a timer tick, or the switches of a wait, have been read.
    virtual void readbackDone(ReadKind /*kind*/) {}
    virtual void labelChanged(int /*relay*/, LabelKey /*key*/) {}
    virtual void arrowOptionChanged(bool /*animated*/) {}
    virtual void currentFileChanged(const std::u16string& /*path*/) {}
    // A route was defined or deleted, or a file gave the routes (and the
    // lines it ignored).
    virtual void routesChanged() {}
    // A rule began or ceased to be read broken on the card
    // (SwitchBank::rulesBrokenOnCard).
    virtual void interlockOnCardChanged(const InterlockRule& /*rule*/, bool /*broken*/) {}
    // The status items (SwitchBank::statusItems) changed.
    virtual void statusChanged() {}
    // The station's lock was taken by `owner` (held) or let go by it.
    virtual void lockChanged(const std::string& /*owner*/, bool /*held*/) {}
    // A contact's closure count was set back to zero; relay -1: every contact.
    virtual void closuresCleared(int /*relay*/, int /*input*/) {}
};

}  // namespace vornalis::bank
