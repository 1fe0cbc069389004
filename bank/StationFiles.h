// The configuration files of the switch bank: the arrow option read at
// start, Save (labels, then positions) and Load (option, labels, then every
// switch driven to its position), in the exact text form of the file engine.
// Below the windows, so that the window, remote control and the command
// line reach them the same way.
#pragma once

#include "bank/Interlocks.h"
#include "bank/SelectionOrigin.h"
#include "bank/SelectionPlan.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornalis::bank {

class SwitchBank;

// A configuration file could not be read (Open) or written (Create): what()
// names the file and the reason, e.g.
//   Cannot open file "/x/a.RFSwitchConfig". Permission denied
// or it is no configuration (NotConfiguration): "notes.txt is not a Vornalis configuration".
class ConfigFileError : public std::runtime_error {
public:
    enum class Kind { Open, Create, NotConfiguration };
    ConfigFileError(Kind kind, std::u16string fileName, std::string reason);

    Kind kind() const noexcept { return fKind; }
    const std::u16string& fileName() const noexcept { return fFileName; }
    // The system's reason, or why the file is no configuration, in UTF-8.
    const std::string& reason() const noexcept { return fReason; }

private:
    Kind fKind;
    std::u16string fFileName;
    std::string fReason;
};

// A load refused whole because its positions would break an interlock:
// what() is the refusal's text (`Refused by interlock "PA into analyzer": 13 with 21`).
class InterlockError : public std::runtime_error {
public:
    explicit InterlockError(InterlockRefusal refusal);
    const InterlockRefusal& refusal() const noexcept { return fRefusal; }

private:
    InterlockRefusal fRefusal;
};

class StationFiles {
public:
    explicit StationFiles(SwitchBank& bank) : fBank(bank) {}

    // "RFSwitchConfig": the extension Save forces, without its dot.
    static std::u16string_view extension();
    // Default.RFSwitchConfig, in the working folder.
    static std::u16string defaultFile();

    // At start: the current file is the default one unless set, and the
    // arrow option is read from it; the station's interlocks are read from
    // the default file. Returns a line for each rule that was ignored.
    std::vector<std::string> loadStartingOption();
    // The [Interlocks] of the default file, given to the bank; a missing
    // file has none.
    void readInterlocks();
    // The arrow option of the current file ([Options] bAnimated, default off).
    void LoadSettings();

    // Forces the extension, makes the file current and writes the labels
    // and the routes (the [Routes] section whole), then the positions. The
    // unsaved mark is cleared once the labels are written. Throws
    // ConfigFileError.
    void save(std::u16string_view path);

    // Makes the file current, then reads the option, the labels and the
    // routes (from the name with the extension forced) and drives every
    // switch to its position, switch 1 first. A file that is not a
    // configuration is refused before anything changes but the current
    // file; one whose positions would break an interlock is refused before
    // anything changes (InterlockError). The file's own [Interlocks], if
    // any, are ignored. Returns the first failing driver status of the
    // selections, 0 when all succeeded. Throws ConfigFileError.
    std::uint32_t load(std::u16string_view path, DriveMode mode, SelectionOrigin origin = SelectionOrigin::Load);
    // The same for a name typed rather than chosen: a missing file is an
    // open error.
    std::uint32_t loadNamed(std::u16string_view path, DriveMode mode,
                            SelectionOrigin origin = SelectionOrigin::Load);

    // Throws ConfigFileError (NotConfiguration) unless the file is text with
    // a switch's section: the test a load makes before it changes anything,
    // and remote control before it replaces a file.
    static void checkIsConfiguration(const std::u16string& path);

private:
    void SaveTextLabels(const std::u16string& path);
    void SaveRelayPositions(const std::u16string& path);
    void LoadTextLabels(const std::u16string& path);
    std::vector<Move> readRelayPositions(const std::u16string& path) const;

    SwitchBank& fBank;
};

}  // namespace vornalis::bank
