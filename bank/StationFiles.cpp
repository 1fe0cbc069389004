#include "bank/StationFiles.h"

#include "bank/BankShape.h"
#include "bank/SwitchBank.h"
#include "configfile/FileAccess.h"
#include "configfile/IniFile.h"
#include "configfile/PathNames.h"
#include "configfile/Utf8.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

namespace vornalis::bank {

namespace {

constexpr std::u16string_view kExtension = u"RFSwitchConfig";
constexpr std::u16string_view kOptions = u"Options";
constexpr std::u16string_view kAnimatedKey = u"bAnimated";
constexpr std::u16string_view kSelPositionKey = u"SelPosition";
constexpr std::u16string_view kInterlocks = u"Interlocks";
constexpr std::u16string_view kRoutes = u"Routes";

std::u16string ascii(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::u16string switchSection(int relay)
{
    return u"Relay " + ascii(std::to_string(relay + 1));
}

// The name as the system writes it: backslashes on Windows.
std::u16string nativeName(std::u16string name)
{
#if defined(_WIN32)
    for (char16_t& c : name) {
        if (c == u'/')
            c = u'\\';
    }
#endif
    return name;
}

std::string describe(ConfigFileError::Kind kind, const std::u16string& fileName, const std::string& reason)
{
    if (kind == ConfigFileError::Kind::NotConfiguration)
        return reason;
    return std::string(kind == ConfigFileError::Kind::Open ? "Cannot open file \"" : "Cannot create file \"") +
           Utf8::encode(nativeName(fileName)) + "\". " + reason;
}

IniFile readFile(const std::u16string& path)
{
    try {
        return IniFile(path);
    } catch (const FileAccessError& e) {
        throw ConfigFileError(ConfigFileError::Kind::Open, path, e.what());
    }
}

void writeFile(IniFile& file, const std::u16string& path)
{
    try {
        file.updateFile();
    } catch (const FileAccessError& e) {
        throw ConfigFileError(ConfigFileError::Kind::Create, path, e.what());
    }
}

// Looks at a file's bytes as they are read: a NUL byte in a file without a
// UTF-16 byte-order mark means it is not text.
class TextSniffer final : public FileAccess::ByteSink {
public:
    void expect(std::size_t) override {}
    void add(std::string_view bytes) override
    {
        for (const char c : bytes) {
            if (fSeen < 2)
                fStart[fSeen] = static_cast<unsigned char>(c);
            ++fSeen;
            if (c == '\0')
                fNul = true;
        }
    }
    bool isText() const
    {
        const bool utf16 = fSeen >= 2 && ((fStart[0] == 0xFF && fStart[1] == 0xFE) ||
                                          (fStart[0] == 0xFE && fStart[1] == 0xFF));
        return utf16 || !fNul;
    }

private:
    std::array<unsigned char, 2> fStart{};
    std::size_t fSeen = 0;
    bool fNul = false;
};

}  // namespace

ConfigFileError::ConfigFileError(Kind kind, std::u16string fileName, std::string reason)
    : std::runtime_error(describe(kind, fileName, reason)), fKind(kind), fFileName(std::move(fileName)),
      fReason(std::move(reason))
{
}

InterlockError::InterlockError(InterlockRefusal refusal)
    : std::runtime_error(refusalText(refusal)), fRefusal(std::move(refusal))
{
}

std::u16string_view StationFiles::extension()
{
    return kExtension;
}

std::u16string StationFiles::defaultFile()
{
    return PathNames::changeExtension(u"Default", kExtension);
}

std::vector<std::string> StationFiles::loadStartingOption()
{
    if (fBank.currentFile().empty())
        fBank.setCurrentFile(defaultFile());
    LoadSettings();
    readInterlocks();
    return fBank.interlockProblems();
}

void StationFiles::readInterlocks()
{
    const IniFile ini = readFile(defaultFile());
    fBank.setInterlocks(parseInterlocks(ini.entries(kInterlocks)));
}

void StationFiles::LoadSettings()
{
    if (fBank.currentFile().empty())
        fBank.setCurrentFile(defaultFile());
    const IniFile ini = readFile(fBank.currentFile());
    const std::optional<int> animated = ini.readInteger(kOptions, kAnimatedKey);
    fBank.setArrowAnimated(animated ? *animated != 0 : false);
}

void StationFiles::SaveTextLabels(const std::u16string& path)
{
    IniFile ini = readFile(path);
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const std::u16string section = switchSection(relay);
        for (const LabelKey key : kLabelKeys)
            ini.writeString(section, ascii(labelKeyName(key)), fBank.label(relay, key));
    }
    // Written whole, so that a deleted route stays deleted; a file that
    // never had routes gets no empty section.
    ini.clearSection(kRoutes);
    for (const Route& route : fBank.routes())
        ini.writeString(kRoutes, route.name, channelsText(route.channels));
    writeFile(ini, path);
    // Only a file that was written holds the renames; the route lines that
    // were ignored are gone from it now.
    fBank.setLabelsChanged(false);
    fBank.forgetRouteProblems();
}

void StationFiles::SaveRelayPositions(const std::u16string& path)
{
    IniFile ini = readFile(path);
    for (int relay = 0; relay < kSwitchCount; ++relay)
        ini.writeInteger(switchSection(relay), kSelPositionKey, fBank.state(relay).selected);
    writeFile(ini, path);
}

void StationFiles::save(std::u16string_view path)
{
    fBank.setCurrentFile(PathNames::changeExtension(path, kExtension));
    const std::u16string file = fBank.currentFile();
    SaveTextLabels(file);
    SaveRelayPositions(file);
}

void StationFiles::checkIsConfiguration(const std::u16string& path)
{
    TextSniffer sniffer;
    bool exists = false;
    try {
        exists = FileAccess::readWholeFile(path, sniffer);
    } catch (const FileAccessError& e) {
        throw ConfigFileError(ConfigFileError::Kind::Open, path, e.what());
    }
    bool configuration = exists && sniffer.isText();
    if (configuration) {
        // [Options] alone is one too: the station's Default file holds only
        // that section, and start-up reads it as a configuration.
        const IniFile ini = readFile(path);
        configuration = ini.hasSection(kOptions);
        for (int relay = 0; relay < kSwitchCount && !configuration; ++relay)
            configuration = ini.hasSection(switchSection(relay));
    }
    if (!configuration) {
        std::u16string shown = path;
        if (const std::size_t slash = shown.find_last_of(u"/\\"); slash != std::u16string::npos)
            shown.erase(0, slash + 1);
        throw ConfigFileError(ConfigFileError::Kind::NotConfiguration, path,
                              Utf8::encode(shown) + " is not a Vornalis configuration");
    }
}

std::uint32_t StationFiles::load(std::u16string_view path, DriveMode mode, SelectionOrigin origin)
{
    const std::u16string previousFile = fBank.currentFile();
    fBank.setCurrentFile(path);
    const std::u16string file = fBank.currentFile();
    const std::u16string labelFile = PathNames::changeExtension(file, kExtension);
    // A file that is not a configuration would replace every label with an
    // internal name, and a save would then write those over it. Refused, it
    // changes nothing, the current file included; a file that cannot be read
    // at all keeps its name, as Load always did.
    try {
        checkIsConfiguration(file);
        if (labelFile != file)
            checkIsConfiguration(labelFile);
    } catch (const ConfigFileError& e) {
        if (e.kind() == ConfigFileError::Kind::NotConfiguration)
            fBank.setCurrentFile(previousFile);
        throw;
    }

    // Refused whole before anything is read in: the station stays on the
    // configuration it has, and a save still goes to its file.
    const std::vector<Move> positions = readRelayPositions(file);
    if (std::optional<InterlockRefusal> refusal = fBank.checkMovesOnCard(positions, mode)) {
        fBank.setCurrentFile(previousFile);
        throw InterlockError(std::move(*refusal));
    }

    LoadSettings();
    LoadTextLabels(labelFile);
    fBank.setRoutes(parseRoutes(readFile(labelFile).entries(kRoutes)));
    const SequenceResult result = fBank.selectInTurn(positions, mode, origin);
    if (result.refusal)
        throw InterlockError(*result.refusal);
    return result.status;
}

void StationFiles::LoadTextLabels(const std::u16string& path)
{
    const IniFile labels = readFile(path);
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const std::u16string section = switchSection(relay);
        for (const LabelKey key : kLabelKeys) {
            const std::u16string keyName = ascii(labelKeyName(key));
            const std::optional<std::u16string_view> text = labels.readString(section, keyName);
            // A missing label shows the internal name of its control.
            fBank.setLabel(relay, key,
                           text ? std::u16string(*text) : u"RelayFrame" + ascii(std::to_string(relay)) + keyName);
        }
    }
    fBank.setLabelsChanged(false);
}

std::vector<Move> StationFiles::readRelayPositions(const std::u16string& path) const
{
    const IniFile positionsFile = readFile(path);
    std::vector<Move> positions;
    for (int relay = 0; relay < kSwitchCount; ++relay) {
        const TLine current = fBank.state(relay).selected;
        const std::optional<int> value = positionsFile.readInteger(switchSection(relay), kSelPositionKey);
        // Only "none" and the four inputs are positions of this switch; anything
        // else counts as missing and keeps the current selection.
        positions.push_back(
            {relay, (value && *value >= ilNone && *value <= ilTop) ? static_cast<TLine>(*value) : current});
    }
    return positions;
}

std::uint32_t StationFiles::loadNamed(std::u16string_view path, DriveMode mode, SelectionOrigin origin)
{
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(std::u16string(path)), error) && !error)
        throw ConfigFileError(ConfigFileError::Kind::Open, std::u16string(path), std::strerror(ENOENT));
    return load(path, mode, origin);
}

}  // namespace vornalis::bank
