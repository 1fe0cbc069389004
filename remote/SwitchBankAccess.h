// What remote control may do to the switch bank. The network server
// implements it over the bank (BankAccess); the protocol code and its tests only
// see this interface, so they need no Qt.
//
// Switches are numbered 1 to 5 and inputs 1 to 4, as the window shows them;
// callers have checked the ranges before calling.
#pragma once

#include "bank/BankShape.h"
#include "bank/StationLock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornalis::remote {

inline constexpr int kSwitchCount = bank::kSwitchCount;
inline constexpr int kInputCount = bank::kInputCount;

// Switch 1..5 and its input 1..4: channel 12 is switch 1, input 2.
struct Channel {
    int relay = 0;
    int input = 0;
};

// A set of channels with a name: an interlock rule, or a route.
struct NamedChannels {
    std::string name;  // UTF-8
    std::vector<Channel> channels;
};

// What closing a route came to.
struct RouteCloseResult {
    bool known = false;                    // false: no route of that name, nothing done
    std::optional<std::string> refusedBy;  // the interlock that refused it: nothing driven
    std::uint32_t driverStatus = 0;        // the first failing status of its calls
    std::vector<Channel> channels;         // the route's selections, in order
};

// Each session's key to the station's lock (bank::StationLock).
using LockKey = bank::LockKey;

// A switch's eight labels, as the bank names them (bank::labelKeyName,
// bank::inputLabelKey).
using LabelKey = bank::LabelKey;

struct StateFileResult {
    enum class Kind {
        Ok,
        FileError,       // reading or writing failed; message says why
        UnsavedChanges,  // load refused: labels were changed since the last save or load
        Interlock,       // load refused: its positions would break the interlock named in message
    };
    Kind kind = Kind::Ok;
    std::string message;
    // The first failing status of the driver calls a load made, 0 when
    // every call succeeded (or none was made).
    std::uint32_t driverStatus = 0;
};

// The selection of every switch at a time in the past.
struct HistoryResult {
    enum class Kind {
        Ok,
        BadTime,    // the text is no ISO 8601 time
        NoJournal,  // nothing is recorded
        Unknown,    // the journal holds nothing that early
        Stale,      // the journal cannot vouch for that time (it was not written then)
    };
    Kind kind = Kind::Ok;
    std::array<int, kSwitchCount> inputs{};  // switch 1 first; 0 when released
};

// What the journal holds, for DIAGnostic:JOURnal?.
struct JournalSummary {
    std::string firstEvent;  // ISO 8601 UTC with milliseconds; empty when it holds no event
    long long eventCount = 0;
    long long sizeBytes = 0;  // the journal file's size
};

class SwitchBankAccess {
public:
    virtual ~SwitchBankAccess() = default;
    // The switch was selected moments ago and its contacts do not show the
    // selection yet, within the relay's settle limit: no fault.
    virtual bool settling(int relay) const = 0;

    // The selected input, 0 when the switch is released.
    virtual int selectedInput(int relay) const = 0;
    // True when the last readback found the relay on its selected input. A
    // new selection is not proven until a readback made after it says so.
    virtual bool proven(int relay) const = 0;
    // As a click on the input's pin. Both return the first failing status of
    // the driver calls they made, 0 when every call succeeded; the selection
    // is recorded either way, as the window records it.
    // The client whose commands run next ("127.0.0.1:40532"): what they
    // change is recorded with this address.
    virtual void setClientAddress(const std::string& /*peer*/) {}
    virtual std::uint32_t select(int relay, int input) = 0;
    virtual std::uint32_t release(int relay) = 0;
    // *RST: releases every switch, switch 1 first, each as release() does;
    // the first failing status of those calls, 0 when all succeeded.
    virtual std::uint32_t resetInstrument()
    {
        std::uint32_t first = 0;
        for (int relay = 1; relay <= kSwitchCount; ++relay) {
            const std::uint32_t status = release(relay);
            if (first == 0)
                first = status;
        }
        return first;
    }
    // Reads that one switch back now, as a readback tick does (proof,
    // position and diagnosis are updated and shown), without counting as a
    // tick of the readback timer and without touching that timer.
    virtual void readBack(int relay) = 0;
    // The interlock rule these selections (input 0: a release), made in
    // turn, would break; nothing when they break none. A contact released
    // earlier and not yet read open may be read again to find out.
    virtual std::optional<std::string> interlockBroken(const std::vector<Channel>& selections) = 0;
    // The station's interlock rules and the configuration's routes, in order.
    virtual std::vector<NamedChannels> interlocks() const = 0;
    virtual std::vector<NamedChannels> routes() const = 0;
    // The rule or route of that name (without regard to case), if any.
    virtual std::optional<NamedChannels> interlock(const std::string& name) const = 0;
    virtual std::optional<NamedChannels> route(const std::string& name) const = 0;
    // Names compare without regard to case. defineRoute replaces a route of
    // the same name; false when the bank refuses the name or the channels.
    virtual bool defineRoute(const std::string& name, const std::vector<Channel>& channels) = 0;
    virtual bool deleteRoute(const std::string& name) = 0;
    // As choosing the route in the window.
    virtual RouteCloseResult closeRoute(const std::string& name) = 0;
    // Milliseconds since the switch's current selection was made; -1 when it
    // has none.
    virtual long long selectionAgeMs(int relay) const = 0;
    // Who made the switch's last selection or release: "window", "load",
    // "remote" or "route". A client whose awaited selection was replaced is
    // told by whom.
    virtual std::string selectionOrigin(int relay) const = 0;

    // Texts are UTF-8. The bank turns CR and LF into spaces.
    virtual std::string label(int relay, LabelKey key) const = 0;
    virtual void setLabel(int relay, LabelKey key, const std::string& text) = 0;
    // False while someone else is changing that label (the window's rename
    // box is open on it): a remote write would be lost or would lose theirs.
    virtual bool labelWritable(int /*relay*/, LabelKey /*key*/) const { return true; }

    // The folder (UTF-8) that MMEMory stores in and loads from.
    virtual std::string stateFolder() const { return "."; }
    // `path` is a configuration file in stateFolder(), already checked by
    // StateFileStore: a permitted name with the configuration extension,
    // and no link or special file at that path (for a load: a regular file).
    // A store refuses to replace a file that is not a configuration, as a
    // load refuses to read one (FileError, the file untouched).
    virtual StateFileResult storeState(const std::string& path) = 0;
    virtual StateFileResult loadState(const std::string& path) = 0;

    // Relay health: the word of the switch's last readback ("OK", "NO
    // CONTACT", "STUCK 2", ...), as the window's hint names it.
    virtual std::string diagnosis(int relay) const = 0;
    // False when no journal is kept: counts and history are unknown.
    virtual bool hasJournal() const = 0;
    // The closures of a contact, as the bank counts them (with a journal,
    // its stored counts included once it has opened).
    virtual long long cycles(int relay, int input) const = 0;
    // Sets a contact's count back to zero.
    virtual void clearCycles(int relay, int input) = 0;
    virtual HistoryResult selectionAt(const std::string& isoTime) = 0;
    // True when a journal is configured but is not being written.
    virtual bool journalStopped() const { return false; }
    // True when the journal's file is still being opened after a short wait
    // for it: not stopped, only not ready yet.
    virtual bool journalOpening() const { return false; }
    // When set, the journal has not been written since that time (ISO 8601):
    // its counts and history cannot be trusted, and journal queries say so.
    virtual std::optional<std::string> journalNotWrittenSince() const { return std::nullopt; }
    // Nothing when no journal is kept.
    virtual std::optional<JournalSummary> journalSummary() const { return std::nullopt; }

    // The rules that the card reads broken whatever is driven (contacts
    // stuck closed), by name.
    virtual std::vector<std::string> interlocksBrokenOnCard() const { return {}; }

    // 0 when the card works, else the driver's last status.
    virtual long cardStatus() const = 0;
    // A self-test that moves nothing: reads every contact and reports each
    // finding in a few words ("switch 3 input 2 reads set without a
    // selection"); empty when all holds.
    virtual std::vector<std::string> selfTest() = 0;
    // The station's lock, the bank's own: a key for each session, requests
    // that nest (once: a link's single hold), the holder's name.
    virtual LockKey newLockKey() = 0;
    virtual bool requestLock(LockKey key, const std::string& owner, bool once = false) = 0;
    virtual bool releaseLock(LockKey key) = 0;
    // The session has ended: its hold goes, whatever its depth.
    virtual void endLockSession(LockKey key) = 0;
    virtual std::optional<std::string> lockOwner() const = 0;
    // The holder's name when someone other than `key` holds the lock.
    virtual std::optional<std::string> lockedAgainst(LockKey key) const = 0;

    // "SIM" for the simulated card library, else "CARD".
    virtual std::string cardText() const = 0;
    virtual std::string programVersion() const = 0;
};

}  // namespace vornalis::remote
