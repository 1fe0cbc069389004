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
#include "bank/ClosureCounts.h"
#include "bank/Interlocks.h"
#include "bank/ProofTimes.h"
#include "bank/ReadbackDecision.h"
#include "bank/RelayModel.h"
#include "bank/SelectionOrigin.h"
#include "bank/SelectionPlan.h"
#include "bank/StationLock.h"
#include "bank/StatusLine.h"
#include "bank/SwitchDiagnosis.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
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
    // Milliseconds from the select call to the read that proved it; -1 while
    // not proven.
    std::int64_t proofMs = -1;
    // A read since the selection found it proven, or the settle limit has
    // passed: a read that does not show the selection alone is the fault it
    // names, no longer SETTLING.
    bool settled = true;
    SelectionOrigin origin = SelectionOrigin::Window;  // who made the last selection or release
    std::string peer;  // the address of the remote or web client that made it, if any
    // Bit k-1 set: the bank's last successful call drove input k.
    std::uint8_t driven = 0;
    SwitchReads lastReads{};
    // Bit k-1 set: the last readback found input k set while it was not
    // the selected one (a stuck contact, or one not yet let go).
    std::uint8_t strayContacts = 0;
    // Bit k-1 set: input k's release was called and no read since has found
    // it open; the interlocks count it closed.
    std::uint8_t releasedUnread = 0;
    // Bit k-1 set: input k has not been read, or its last read failed; the
    // interlocks count it closed until a read succeeds.
    std::uint8_t unreadContacts = 0x0F;
    // Bit k-1 set: the last successful read of input k found it set.
    std::uint8_t readSet = 0;
    // Bit k-1 set: input k's release call failed; it is made again at the
    // switch's next selection.
    std::uint8_t failedReleases = 0;
};

// What a selection request came to.
struct SelectionResult {
    bool accepted = false;      // false: not an input of this switch, or refused: nothing happened
    std::uint32_t status = 0;   // the first failing driver status, 0 when all succeeded
    std::optional<InterlockRefusal> refusal;  // set when an interlock refused it
};

// What a sequence of selections (a load, a route) came to.
// The label a window is renaming: no other face writes it meanwhile.
struct LabelRef {
    int relay = 0;
    LabelKey key = LabelKey::Relay;
    bool operator==(const LabelRef&) const = default;
};

struct SequenceResult {
    std::uint32_t status = 0;                 // the first failing driver status
    std::optional<InterlockRefusal> refusal;  // set: refused, nothing more was driven
};

class SwitchBank {
public:
    using Clock = std::function<std::int64_t()>;
    using Sleep = std::function<void(int milliseconds)>;
    // How long a relay may take to let a contact go, at most (the confirming
    // reads of the interlocks wait this long); the command line may shorten
    // or lengthen it.
    static constexpr int kDefaultSettleLimitMs = 50;
    // How often a contact is read while the interlocks wait for it to open.
    static constexpr int kConfirmReadMs = 2;

    explicit SwitchBank(CardPort& port, std::uint32_t deviceIndex = 0xFFFFFFFDu);

    SwitchBank(const SwitchBank&) = delete;
    SwitchBank& operator=(const SwitchBank&) = delete;

    // Listeners are told in the order they were added; they outlive their
    // registration.
    void addListener(BankListener* listener);
    void removeListener(BankListener* listener);

    // Clocks for tests: steady milliseconds (ages) and wall milliseconds since
    // 1970; and the pause between confirming reads.
    void setClocks(Clock steadyMs, Clock wallMs);
    void setSleep(Sleep sleep) { fSleep = std::move(sleep); }
    void setSettleLimitMs(int milliseconds) { fSettleLimitMs = milliseconds; }
    int settleLimitMs() const { return fSettleLimitMs; }
    std::int64_t steadyNowMs() const { return fSteadyMs(); }

    // The card's set-up call: every port an output, every level low; then
    // every contact is read once for the interlocks (the frames wait for the
    // first tick). Until a contact has been read, it counts as closed.
    void setUpCard();

    // Moves a switch to `input` (ilNone releases) with the calls that the
    // drive mode asks for. The selection is unproven from here on.
    // peer: the client's address for a remote or web selection.
    SelectionResult select(int relay, TLine input, DriveMode mode, SelectionOrigin origin,
                           std::string_view routeName = {}, std::string_view peer = {});

    // Moves the switches in turn, as that many selections. The whole
    // sequence is checked against the interlocks first: a refusal drives
    // nothing. Should a failed call leave a contact driven, the selection
    // that would then break a rule is refused and the rest is not made.
    SequenceResult selectInTurn(const std::vector<Move>& moves, DriveMode mode, SelectionOrigin origin,
                                std::string_view routeName = {}, std::string_view peer = {});

    // The interlock a sequence of selections would break, checked on every
    // state the bank would pass through, in the order it drives: nothing
    // when it breaks none. A rule counts as broken when a state closes all
    // its channels that the state before did not; a rule already met (a
    // contact stuck since) does not hold back the moves that would end it.
    std::optional<InterlockRefusal> checkMoves(const std::vector<Move>& moves, DriveMode mode) const;
    // checkMoves, and when a rule is broken only by contacts released before
    // and not read open since (or never read), those contacts are read every
    // few milliseconds, up to the settle limit, until they read open; the
    // refusal stands if they do not.
    std::optional<InterlockRefusal> checkMovesOnCard(const std::vector<Move>& moves, DriveMode mode);
    // The inputs that count as closed: selected, still driven, read set in
    // the last readback while not selected, released and not read open
    // since, or not read at all.
    ClosedContacts closedContacts() const;
    // The rules whose every channel the card reads closed (contacts stuck
    // closed break them whatever the bank drives), in the order written.
    std::vector<const InterlockRule*> rulesBrokenOnCard() const;

    // The station's rules, read at start; a configuration never changes them.
    void setInterlocks(InterlockRules rules);
    const std::vector<InterlockRule>& interlocks() const { return fInterlocks.rules; }
    // A line for each rule that was ignored.
    const std::vector<std::string>& interlockProblems() const { return fInterlocks.problems; }

    // The routes of the configuration, in the order defined.
    const std::vector<Route>& routes() const { return fRoutes; }
    // The route of that name (without regard to case), or null.
    const Route* route(std::u16string_view name) const;
    // Defines (or redefines) a route: false when the name or the channels
    // are none a route can have. Marks unsaved changes.
    bool defineRoute(std::u16string_view name, const std::vector<Channel>& channels);
    // False when there is no route of that name. Marks unsaved changes.
    bool deleteRoute(std::u16string_view name);
    // The route whose channels are all selected and proven now, or null.
    const Route* routeInEffect() const;
    // The routes as a file gives them, with a line for each one ignored:
    // not an unsaved change.
    void setRoutes(RouteSection section);
    // A line for each route line of the loaded file that was ignored, until
    // a save writes the routes whole.
    const std::vector<std::string>& routeProblems() const { return fRouteProblems; }
    void forgetRouteProblems();
    // Selects each channel of the route in the order written, with the
    // route's name; the other switches stay as they are. Nothing, and no
    // result, for an unknown name.
    std::optional<SequenceResult> selectRoute(std::u16string_view name, DriveMode mode,
                                              SelectionOrigin origin = SelectionOrigin::Route,
                                              std::string_view peer = {});

    // The readback timer's tick: reads every switch.
    void readbackTick();
    // A client's wait reads these switches now; it is no tick.
    void readForWait(const std::vector<int>& relays);

    // A self-test that moves nothing: reads every contact and names each
    // finding (a call that failed, a selection not proven, a contact set on a
    // switch without one); empty when all holds.
    std::vector<std::string> selfTest();

    const SwitchState& state(int relay) const { return fSwitches[std::size_t(relay)]; }
    // Selected moments ago and not proven yet, within the settle limit: no
    // fault (also before the first read after the selection).
    bool settling(int relay) const;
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

    // The drive mode every face selects with: set by the window's check box.
    DriveMode driveMode() const { return fDriveMode; }
    void setDriveMode(DriveMode mode) { fDriveMode = mode; }

    // The label the window is renaming, if any: remote control and the page
    // leave it (and selections) alone meanwhile.
    const std::optional<LabelRef>& labelBeingRenamed() const { return fRenaming; }
    void setLabelBeingRenamed(std::optional<LabelRef> label) { fRenaming = label; }

    // Closures per contact (switches 0..4, inputs 1..4), one rule for every face.
    long long closures(int relay, int input) const { return fClosures.count(relay, input); }
    // Sets a contact's count back to zero (a relay was replaced); relay -1:
    // every contact. Tells closuresCleared.
    void clearClosures(int relay, int input);
    // A journal's stored counts, once it has read them.
    void addStoredClosures(const ContactCounts& stored);
    bool storedClosuresAdded() const { return fClosures.storedAdded(); }
    const ProofTimes& proofTimes() const { return fProofTimes; }

    // What the status area says, most important first: the bank's facts,
    // and these the faces hand it.
    const std::vector<StatusItem>& statusItems() const { return fStatus; }
    // Why the journal is not written (nothing: written, or none kept).
    void setJournalStopped(std::optional<std::string> reason);
    // The window's display choice; named in the status, never a proof.
    void setSimulatedSuccess(bool on);
    bool simulatedSuccess() const { return fSimulatedSuccess; }
    // How long a refusal stays in the status items.
    static constexpr int kRefusalShownMs = 5000;
    // Works the status items out again (a refusal's time may have run out);
    // tells statusChanged when they changed.
    void refreshStatus();

    // The station's lock. Each remote session or link asks for a key of its
    // own; requests nest (Once: a link's single hold); lockChanged is told
    // when the lock is taken and when it is free again, and the status items
    // name the holder meanwhile.
    LockKey newLockKey() { return ++fLastLockKey; }
    bool requestLock(LockKey key, const std::string& owner,
                     StationLock::Nesting nesting = StationLock::Nesting::Nested);
    bool releaseLock(LockKey key);
    // The session or link has ended: its hold goes, whatever its depth.
    void endLockSession(LockKey key);
    std::optional<std::string> lockOwner() const { return fLock.owner(); }
    // The holder's name when someone other than `key` holds the lock: `key`
    // may look at the bank but not change it. The window and the page ask
    // with kNoLockKey.
    std::optional<std::string> lockedAgainst(LockKey key) const { return fLock.heldAgainst(key); }

    // The configuration file Save and Load work on.
    const std::u16string& currentFile() const { return fCurrentFile; }
    void setCurrentFile(std::u16string_view path);

private:
    SelectionResult selectChecked(int relay, TLine input, DriveMode mode, SelectionOrigin origin,
                                  std::string_view routeName, std::string_view peer);
    void refuse(const InterlockRefusal& refusal, SelectionOrigin origin);
    // Makes the call; its status.
    std::uint32_t perform(int relay, const DriverCall& call, SelectionResult& result);
    void recordStatus(std::uint32_t status);
    void readSwitch(int relay, ReadKind kind);
    // Notes one contact's read for the interlocks.
    void noteContactRead(int relay, int input, const BitRead& read);
    bool confirmOpen(const InterlockRefusal& refusal);
    // After reads: tells when the rules the card breaks changed.
    void checkRulesOnCard();
    void lockTold(bool wasHeld, const std::string& owner);
    StatusFacts statusFacts() const;
    // The word a read gives: a fault within the settle limit is SETTLING.
    Diagnosis settleWord(SwitchState& state, const Diagnosis& diagnosis, bool proven);
    template <typename Event>
    void tell(Event event)
    {
        // A listener may add or remove listeners while it is told.
        const std::vector<BankListener*> listeners = fListeners;
        for (BankListener* listener : listeners)
            event(*listener);
    }

    CardPort& fPort;
    std::uint32_t fDeviceIndex;
    Clock fSteadyMs;
    Clock fWallMs;
    Sleep fSleep;
    int fSettleLimitMs = kDefaultSettleLimitMs;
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
    std::vector<const InterlockRule*> fBrokenOnCard;
    CardStatus fCardStatus;
    DriveMode fDriveMode = DriveMode::BitWrite;
    std::optional<LabelRef> fRenaming;
    ClosureCounts fClosures;
    ProofTimes fProofTimes;
    std::vector<StatusItem> fStatus;
    std::optional<std::string> fRefusalText;  // the last refusal, shown kRefusalShownMs
    std::int64_t fRefusalAtMs = 0;
    std::optional<std::string> fJournalStopped;
    bool fSimulatedSuccess = false;
    StationLock fLock;
    LockKey fLastLockKey = kNoLockKey;

    std::array<std::array<std::u16string, kLabelCount>, kSwitchCount> fLabels{};
    bool fLabelsChanged = false;
    bool fArrowAnimated = false;
    std::u16string fCurrentFile;
    InterlockRules fInterlocks;
    std::vector<Route> fRoutes;
    std::vector<std::string> fRouteProblems;
};

// The text with each line break (CR LF, CR or LF) replaced by one space.
std::u16string singleLine(std::u16string_view text);

// The text a label shows before any file names it.
std::u16string defaultLabel(int relay, LabelKey key);

}  // namespace vornalis::bank
