// Files on disk: atomic replacement, refusals, names beyond ASCII, links,
// and bytes of any kind, which load and write back stably.
#include "IniFileTestSupport.h"

#include "configfile/FileAccess.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace initest {

namespace {

// A relative path, so the folder lands in the working directory. onDisk() and badInput() each wipe
// it at the start and the end, so nothing in it carries over between them.
const fs::path kFolder = "inifile-test-files";

std::optional<std::string> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putFile(const fs::path& path, const std::string& content)
{
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written out before an IniFile opens the path. Binary mode keeps \r\n as given.
    std::ofstream(path, std::ios::binary) << content;
}

std::size_t filesIn(const fs::path& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::u16string nameOf(const fs::path& path)
{
    return path.generic_u16string();
}

// Runs `action` and tells which error kind it threw, if any.
template <typename Action>
std::optional<FileAccessError::Kind> errorOf(Action&& action)
{
    // Only FileAccessError is turned into a result; any other exception passes on to the caller.
    try {
        action();
    } catch (const FileAccessError& e) {
        return e.kind();
    }
    return std::nullopt;
}

std::string randomBytes(std::size_t size, std::uint64_t seed)
{
    // A fixed seed gives the same bytes on each run, so a failing input can be produced again.
    Random random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = char(random.next(256));
    return out;
}

// Sections of relay settings, repeated until the file reaches `size` bytes.
std::string relaySections(std::size_t size)
{
    std::string out;
    out.reserve(size + 512);
    // The size is tested before each append, so the text ends with a whole section and may run
    // past `size`; the extra 512 bytes reserved leave room for that. The second argument cycles
    // through 1 to 7 and 0.
    for (int n = 1; out.size() < size; ++n)
        out += relaySection(n, n % 8);
    return out;
}

}  // namespace

// The cases run in order in one folder: the first creates new.RFSwitchConfig, and the replacement
// case further down relies on finding it there.
void onDisk()
{
    // Leftovers of a run that was cut short would make the "missing file" case find a file.
    fs::remove_all(kFolder);
    fs::create_directory(kFolder);
    const std::string content = bytes("[Relay 1]\r\nRelayLabel=RF IN\r\n\r\n");
    {
        check::Case scope("a missing file reads as empty and is not made by reading");
        const fs::path path = kFolder / "new.RFSwitchConfig";
        IniFile ini(nameOf(path));
        CHECK(!ini.readString(u"Relay 1", u"RelayLabel"));
        CHECK(!fs::exists(path));
        ini.writeString(u"Relay 1", u"RelayLabel", u"RF IN");
        ini.updateFile();
        CHECK_EQ(fileBytes(path).value_or("<none>"), content);
    }
    {
        check::Case scope("a name beyond ASCII");
        const fs::path path = kFolder / fs::path(u"Schalter \u00C4 \u65E5.RFSwitchConfig");
        IniFile ini(nameOf(path));
        ini.writeString(u"Relay 1", u"RelayLabel", u"RF IN");
        ini.updateFile();
        CHECK_EQ(fileBytes(path).value_or("<none>"), content);
        // Asking in lower case for names written in mixed case also checks that lookup ignores
        // case.
        CHECK_EQ(read(IniFile(nameOf(path)), u"relay 1", u"relaylabel"), std::optional<std::u16string>(u"RF IN"));
    }
    {
        check::Case scope("an update replaces the file and leaves no other file");
        const fs::path path = kFolder / "new.RFSwitchConfig";
        // Counted while the file already exists, so a temporary file left behind by the update
        // would raise the number by one.
        const std::size_t before = filesIn(kFolder);
        IniFile ini(nameOf(path));
        ini.writeString(u"Relay 1", u"RelayLabel", u"ANT");
        ini.updateFile();
        CHECK_EQ(fileBytes(path).value_or("<none>"), bytes("[Relay 1]\r\nRelayLabel=ANT\r\n\r\n"));
        CHECK_EQ(filesIn(kFolder), before);
    }
    {
        check::Case scope("a read-only file is refused and kept whole");
        const fs::path path = kFolder / "locked.RFSwitchConfig";
        putFile(path, content);
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const std::size_t before = filesIn(kFolder);
        IniFile ini(nameOf(path));
        ini.writeString(u"Relay 1", u"RelayLabel", u"changed");
        // Opening and changing the settings stand outside errorOf(): the refusal is expected from
        // updateFile() alone.
        CHECK(errorOf([&] { ini.updateFile(); }) == FileAccessError::Kind::Create);
        CHECK_EQ(fileBytes(path).value_or("<none>"), content);
        CHECK_EQ(filesIn(kFolder), before);
        // Windows can refuse to delete a read-only file, so write permission comes back before the
        // folder is removed.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
    {
        check::Case scope("a missing folder is refused");
        IniFile ini(nameOf(kFolder / "no such folder" / "x.RFSwitchConfig"));
        ini.writeString(u"A", u"k", u"v");
        CHECK(errorOf([&] { ini.updateFile(); }) == FileAccessError::Kind::Create);
    }
    {
        check::Case scope("a folder cannot be read as a file");
        // Here the constructor itself must throw, as it is what reads the path.
        CHECK(errorOf([&] { IniFile ini(nameOf(kFolder)); }) == FileAccessError::Kind::Open);
    }
#ifndef _WIN32
    {
        // Windows lets only privileged users make links; elsewhere the link
        // must survive and the file it points at change.
        check::Case scope("a link is followed, not replaced");
        const fs::path target = kFolder / "target.RFSwitchConfig";
        const fs::path link = kFolder / "link.RFSwitchConfig";
        putFile(target, content);
        // A relative link target is resolved from the link's own folder, so kFolder must not be
        // put in front of it.
        fs::create_symlink("target.RFSwitchConfig", link);
        IniFile ini(nameOf(link));
        ini.writeString(u"Relay 1", u"RelayLabel", u"ANT");
        ini.updateFile();
        CHECK(fs::is_symlink(link));
        CHECK_EQ(fileBytes(target).value_or("<none>"), bytes("[Relay 1]\r\nRelayLabel=ANT\r\n\r\n"));
    }
#endif
    fs::remove_all(kFolder);
}

// Any bytes at all load from disk without crash or hang, and what is written
// from them reads back and writes again to the very same bytes.
void badInput()
{
    struct BadCase {
        const char* name;
        std::string input;
        std::u16string section;  // a value that must be found, when section or key is given
        std::u16string key;
        std::u16string value;
    };
    std::string lines;
    // Mixes whole and broken headers and keys: i = 3 gives "[s3]=" and three random bytes, i = 5
    // gives "k5= " and five. Numbers wrap at 97, so names repeat.
    for (int i = 0; i < 20000; ++i)
        lines += (i % 3 ? "k" : "[s") + std::to_string(i % 97) + (i % 5 ? "]=" : "= ")
                 + randomBytes(std::size_t(i % 40), std::uint64_t(i)) + "\n";
    std::string manySections;
    for (int i = 0; i < 10000; ++i)
        manySections += "[Section " + std::to_string(i) + "]\r\nkey=" + std::to_string(i) + "\r\n";
    const std::size_t mb = std::size_t(1) << 20;
    // The input after the UTF-16 mark has mb + 1 random bytes, an odd number, so its last code
    // unit is cut in half. The last case expects a lone "=" to be found as an empty key with an
    // empty value.
    const BadCase cases[] = {
        {"50 MB of settings", relaySections(50 * mb), u"RELAY 200000", u"relaylabel", u"RELAY 200000"},
        {"random bytes", randomBytes(mb, 1), u"", u"", u""},
        {"random bytes after a UTF-16 mark", bytes("\xFF\xFE") + randomBytes(mb + 1, 2), u"", u"", u""},
        {"random bytes after a UTF-8 mark", bytes("\xEF\xBB\xBF") + randomBytes(mb, 3), u"", u"", u""},
        {"random short lines", lines, u"", u"", u""},
        {"NUL bytes", std::string(65536, '\0') + bytes("\r\n[\0]\r\n\0=\0\r\n") + std::string(65536, '\0'),
         std::u16string(1, u'\0'), std::u16string(1, u'\0'), std::u16string(1, u'\0')},
        {"1 MB line",
         "[A]\r\nk=" + std::string(mb, 'v') + "\r\n" + std::string(mb, 'w') + "\r\n[" + std::string(mb, 'n')
             + "]\r\nz=1\r\n",
         u"A", u"k", std::u16string(mb, u'v')},
        {"ten thousand sections", manySections, u"section 9999", u"KEY", u"9999"},
        {"line breaks only", std::string(mb, '\r') + std::string(mb, '\n'), u"", u"", u""},
        {"brackets only", std::string(mb / 2, '[') + std::string(mb / 2, ']'), u"", u"", u""},
        {"one equals sign", bytes("[A]\r\n="), u"A", u"", u""},
    };
    fs::remove_all(kFolder);
    fs::create_directory(kFolder);
    const fs::path path = kFolder / "bad.RFSwitchConfig";
    for (const BadCase& c : cases) {
        check::Case scope(c.name);
        // Either name is enough, so the case with an empty key is still looked up.
        const bool lookUp = !c.section.empty() || !c.key.empty();
        putFile(path, c.input);
        IniFile first(nameOf(path));
        if (lookUp)
            CHECK(read(first, c.section, c.key) == c.value);  // CHECK_EQ would print megabytes
        // The result is not compared with the input, which may be malformed; it becomes the
        // baseline that the second load and update must reproduce byte for byte.
        first.updateFile();
        const std::optional<std::string> written = fileBytes(path);
        CHECK(written.has_value());

        IniFile second(nameOf(path));
        if (lookUp)
            CHECK(read(second, c.section, c.key) == c.value);
        second.updateFile();
        CHECK(fileBytes(path) == written);
    }
    fs::remove_all(kFolder);
}

void removeTestFolder()
{
    // With an error_code, remove_all reports failure there instead of throwing, so a failed
    // cleanup does not end the program; a folder already gone is no error.
    std::error_code ignored;
    fs::remove_all(kFolder, ignored);
}

}  // namespace initest
