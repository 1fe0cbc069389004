// What remote control may do to the switch bank. The network server
// implements it over the main window; the protocol code and its tests only
// see this interface, so they need no Qt.
//
// Switches are numbered 1 to 5 and inputs 1 to 4, as the window shows them;
// callers have checked the ranges before calling.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace vornalis::remote {

inline constexpr int kSwitchCount = 5;
inline constexpr int kInputCount = 4;

// A switch's eight labels, named as in the configuration file.
enum class LabelKey {
    InputBank,   // InputBankLabel
    Relay,       // RelayLabel
    Output,      // OutputLabel
    OutputName,  // OutputNameLabel
    Right,       // RightLabel: input 1
    Bottom,      // BottomLabel: input 2
    Left,        // LeftLabel: input 3
    Top,         // TopLabel: input 4
};

// The configuration file key of a label, e.g. "RelayLabel".
const char* labelKeyName(LabelKey key);

// The label of input 1..4.
LabelKey inputLabelKey(int input);

struct StateFileResult {
    enum class Kind {
        Ok,
        FileError,       // reading or writing failed; message says why
        UnsavedChanges,  // load refused: labels were changed since the last save or load
    };
    Kind kind = Kind::Ok;
    std::string message;
};

// The selection of every switch at a time in the past.
struct HistoryResult {
    enum class Kind {
        Ok,
        BadTime,    // the text is no ISO 8601 time
        NoJournal,  // nothing is recorded
        Unknown,    // the journal holds nothing that early
    };
    Kind kind = Kind::Ok;
    std::array<int, kSwitchCount> inputs{};  // switch 1 first; 0 when released
};

class SwitchBankAccess {
public:
    virtual ~SwitchBankAccess() = default;

    // The selected input, 0 when the switch is released.
    virtual int selectedInput(int relay) const = 0;
    // True when the last readback found the relay on its selected input. A
    // new selection is not proven until a readback made after it says so.
    virtual bool proven(int relay) const = 0;
    // As a click on the input's pin.
    virtual void select(int relay, int input) = 0;
    virtual void release(int relay) = 0;

    // Texts are UTF-8. The bank turns CR and LF into spaces.
    virtual std::string label(int relay, LabelKey key) const = 0;
    virtual void setLabel(int relay, LabelKey key, const std::string& text) = 0;
    // False while someone else is changing that label (the window's rename
    // box is open on it): a remote write would be lost or would lose theirs.
    virtual bool labelWritable(int /*relay*/, LabelKey /*key*/) const { return true; }

    // `name` is a bare file name, checked by the caller: no folders, not empty.
    virtual StateFileResult storeState(const std::string& name) = 0;
    virtual StateFileResult loadState(const std::string& name) = 0;

    // Relay health: the word of the switch's last readback ("OK", "NO
    // CONTACT", "STUCK 2", ...), as the window's hint names it.
    virtual std::string diagnosis(int relay) const = 0;
    // False when no journal is kept: counts and history are unknown.
    virtual bool hasJournal() const = 0;
    // The closures of a contact; nothing when no journal is kept.
    virtual std::optional<long long> cycles(int relay, int input) const = 0;
    // Sets a contact's count back to zero; false when no journal is kept.
    virtual bool clearCycles(int relay, int input) = 0;
    virtual HistoryResult selectionAt(const std::string& isoTime) = 0;

    // 0 when the card works, else the driver's last status.
    virtual long cardStatus() const = 0;
    // "SIM" or the card's index.
    virtual std::string cardText() const = 0;
    virtual std::string programVersion() const = 0;
};

}  // namespace vornalis::remote
