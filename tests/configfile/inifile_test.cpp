// The configuration file engine without Qt, on every target: the text form
// and its encodings byte for byte, integer values, file names, and files on
// disk (atomic replacement, refusals, names beyond ASCII). Several thousand
// generated documents are read, updated and written; every byte written and
// every value read is folded into a digest that scripts/cross-check compares
// across the targets.
#include "configfile/FileAccess.h"
#include "configfile/IniFile.h"
#include "configfile/PathNames.h"
#include "configfile/Utf8.h"

#include "tests/common/check.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// Keeps embedded NUL bytes, which a plain const char* would cut off.
template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

std::string utf8(std::u16string_view text)
{
    return Utf8::encode(text);
}

std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? bytes("\xFE\xFF") : bytes("\xFF\xFE");
    for (const char16_t u : text) {
        const char hi = char(u >> 8);
        const char lo = char(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

std::optional<std::u16string> read(const IniFile& ini, std::u16string_view section, std::u16string_view key)
{
    const std::optional<std::u16string_view> value = ini.readString(section, key);
    return value ? std::optional<std::u16string>(*value) : std::nullopt;
}

// ----------------------------------------------------------------- text form

struct Step {
    std::u16string section;
    std::u16string key;
    std::optional<std::u16string> value;  // written, or (when reading) expected
    bool write = false;
};

Step write(std::u16string section, std::u16string key, std::u16string value)
{
    return {std::move(section), std::move(key), std::move(value), true};
}

Step expect(std::u16string section, std::u16string key, std::optional<std::u16string> value)
{
    return {std::move(section), std::move(key), std::move(value), false};
}

struct FormatCase {
    const char* name;
    std::string input;
    std::vector<Step> steps;
    std::string expected;
};

void textForm()
{
    const std::vector<FormatCase> cases = {
        {"normal form: comments, blanks and stray lines dropped",
         bytes("; note\r\nstray=1\r\n[ A ]\r\n  k = v \r\n\r\nplain line\n[B]\rx=1"),
         {expect(u"a", u"K", u"v"), expect(u"A", u"stray", std::nullopt), write(u"B", u"x", u"2")},
         bytes("[A]\r\nk=v\r\nplain line\r\n\r\n[B]\r\nx=2\r\n\r\n")},
        {"first occurrence read and updated, all written",
         bytes("[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n"),
         {expect(u"a", u"K", u"1"), write(u"a", u"k", u"9"), write(u"A", u"new", u"n")},
         bytes("[A]\r\nk=9\r\nk=2\r\nnew=n\r\n\r\n[a]\r\nk=3\r\n\r\n")},
        {"names beyond ASCII match without case",
         utf8(u"[\u00C4rger]\r\n\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2=1\r\n"),
         {expect(u"\u00E4RGER", u"\u03C3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", u"1")},
         utf8(u"[\u00C4rger]\r\n\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2=1\r\n\r\n")},
        {"ANSI read and written back",
         bytes("[A]\r\nk=caf\xE9 \x80\x81\r\n"),
         {expect(u"A", u"k", u"caf\u00E9 \u20AC\u0081"), write(u"A", u"n", u"\u0152")},
         bytes("[A]\r\nk=caf\xE9 \x80\x81\r\nn=\x8C\r\n\r\n")},
        {"ANSI that cannot hold a character becomes UTF-8 with a mark",
         bytes("[A]\r\nk=\xE9\r\n"),
         {write(u"A", u"n", u"\u65E5\u672C")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xE6\x97\xA5\xE6\x9C\xAC\r\n\r\n")},
        {"ANSI that would read back as UTF-8 gets a mark",
         bytes("[A]\r\n"),
         {write(u"A", u"k", u"\u00C3\u00A9")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xC2\xA9\r\n\r\n")},
        {"UTF-8 without a mark stays so",
         bytes("[A]\r\nk=\xE2\x82\xAC\r\n"),
         {expect(u"A", u"k", u"\u20AC"), write(u"A", u"n", u"\U0001F600")},
         bytes("[A]\r\nk=\xE2\x82\xAC\r\nn=\xF0\x9F\x98\x80\r\n\r\n")},
        {"invalid UTF-8 after the mark: one replacement per byte",
         bytes("\xEF\xBB\xBF[A]\r\nk=\xE2\x82" "A\r\n"),
         {expect(u"A", u"k", u"\uFFFD\uFFFDA")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xEF\xBF\xBD\xEF\xBF\xBD" "A\r\n\r\n")},
        {"UTF-16 LE keeps pairs and unpaired surrogates",
         utf16(u"[A]\r\nk=\U0001F600\xD800\r\n", false),
         {expect(u"A", u"k", u"\U0001F600\xD800")},
         utf16(u"[A]\r\nk=\U0001F600\xD800\r\n\r\n", false)},
        {"UTF-16 BE",
         utf16(u"[A]\r\nk=\u00E9\r\n", true),
         {write(u"B", u"n", u"\u65E5")},
         utf16(u"[A]\r\nk=\u00E9\r\n\r\n[B]\r\nn=\u65E5\r\n\r\n", true)},
        {"nothing but comments writes nothing, not even a mark",
         bytes("\xEF\xBB\xBF; only a note\r\n"),
         {expect(u"A", u"k", std::nullopt)},
         bytes("")},
    };
    for (const FormatCase& c : cases) {
        check::Case scope(c.name);
        IniFile ini = IniFile::fromBytes(c.input);
        for (const Step& step : c.steps) {
            if (step.write)
                ini.writeString(step.section, step.key, *step.value);
            else
                CHECK_EQ(read(ini, step.section, step.key), step.value);
        }
        CHECK_EQ(ini.toBytes(), c.expected);
    }
}

void integers()
{
    const IniFile ini = IniFile::fromBytes(
        bytes("[N]\r\na=$1f\r\nb=0X10\r\nc=-2147483648\r\nd=2147483648\r\ne=$FFFFFFFF\r\nf=x\r\ng= 12 \r\n"
              "h=$100000000\r\ni=+7\r\nj=1e3\r\n"));
    const struct {
        const char16_t* key;
        std::optional<int> value;
    } cases[] = {
        {u"a", 31},      {u"b", 16},           {u"c", INT_MIN},     {u"d", std::nullopt},
        {u"e", -1},      {u"f", std::nullopt}, {u"g", 12},          {u"h", std::nullopt},
        {u"i", 7},       {u"j", std::nullopt}, {u"absent", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string name = utf8(c.key);
        check::Case scope(name.c_str());
        CHECK_EQ(ini.readInteger(u"N", c.key), c.value);
    }
    IniFile written = IniFile::fromBytes({});
    written.writeInteger(u"N", u"min", INT_MIN);
    written.writeInteger(u"N", u"max", INT_MAX);
    CHECK_EQ(written.toBytes(), bytes("[N]\r\nmin=-2147483648\r\nmax=2147483647\r\n\r\n"));
}

void pathNames()
{
#ifdef _WIN32
    const bool backslashSeparates = true;
#else
    const bool backslashSeparates = false;
#endif
    const struct {
        const char16_t* path;
        const char16_t* ext;
        const char16_t* changed;
        const char16_t* bareName;
    } cases[] = {
        {u"dir/name.ini", u".RFSwitchConfig", u"dir/name.RFSwitchConfig", u"name"},
        {u"dir.d/name", u"RFSwitchConfig", u"dir.d/name.RFSwitchConfig", u"name"},
        {u"a.b.c", u"", u"a.b", u"a.b"},
        {u".profile", u".x", u".x", u""},
        {u"name.", u".x", u"name.x", u"name"},
        {u"dir/", u".x", u"dir/", u""},
        {u"", u".x", u"", u""},
    };
    for (const auto& c : cases) {
        const std::string name = utf8(c.path);
        check::Case scope(name.c_str());
        CHECK_EQ(PathNames::changeExtension(c.path, c.ext), std::u16string(c.changed));
        CHECK_EQ(std::u16string(PathNames::fileNameWithoutExtension(c.path)), std::u16string(c.bareName));
    }
    check::Case scope("backslash");
    CHECK_EQ(PathNames::changeExtension(u"a.d\\name", u".x"),
             std::u16string(backslashSeparates ? u"a.d\\name.x" : u"a.x"));
    CHECK_EQ(std::u16string(PathNames::fileNameWithoutExtension(u"dir\\file.ini")),
             std::u16string(backslashSeparates ? u"file" : u"dir\\file"));
}

// ------------------------------------------------------------------- digest

class Digest {
public:
    void add(std::string_view bytes)
    {
        for (const char c : bytes) {
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= 0x100000001B3ULL;
        }
        add(std::uint64_t(bytes.size()));
    }
    void add(std::u16string_view text) { add(std::string_view(utf16(text, false))); }
    void add(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i, value >>= 8) {
            hash_ ^= value & 0xFF;
            hash_ *= 0x100000001B3ULL;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// The same numbers on every target: no standard distributions, whose
// results the library may choose.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint32_t next(std::uint32_t bound)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t((state_ >> 33) % bound);
    }

private:
    std::uint64_t state_;
};

// Pieces of text documents are made of: structure, blanks, names in several
// cases, and characters of every width, ANSI-only and invalid forms included.
const char16_t* const kTextPieces[] = {
    u"[", u"]", u"=", u";", u"\r", u"\n", u"\r\n", u" ", u"\t", u"Relay ", u"RELAY ", u"Label", u"label",
    u"1", u"2", u"$1F", u"-7", u"\u00C4", u"\u00E4", u"\u20AC", u"\u0152", u"\u03A3", u"\u03C2", u"\u65E5",
    u"\U0001F600", u"\u00C3\u00A9", u"\xD800", u"\xDC00", u"\u0081", u"\uFFFD",
};

std::string makeDocument(Random& random)
{
    std::u16string text;
    const std::uint32_t pieces = 10 + random.next(120);
    for (std::uint32_t i = 0; i < pieces; ++i)
        text += kTextPieces[random.next(std::uint32_t(std::size(kTextPieces)))];
    std::string out;
    switch (random.next(6)) {
    case 0:
        out = "\xEF\xBB\xBF" + utf8(text);
        break;
    case 1:
        out = utf16(text, random.next(2) == 1);
        break;
    case 2:
        out = utf8(text);
        break;
    default:
        // ANSI, or bytes of no encoding at all: some text bytes replaced by
        // arbitrary ones.
        out = utf8(text);
        for (char& c : out) {
            if (random.next(8) == 0)
                c = char(random.next(256));
        }
        break;
    }
    return out;
}

void generatedDocuments(Digest& digest)
{
    const std::u16string sections[] = {u"relay 1", u"Relay 2", u"\u00E4", u"\u03C3"};
    const std::u16string keys[] = {u"LABEL", u"label", u"1", u"\u20AC"};
    const std::u16string values[] = {u"plain", u"caf\u00E9", u"\u65E5\u672C", u"\U0001F600", u""};
    int unstable = 0;
    for (std::uint64_t seed = 0; seed < 3000; ++seed) {
        Random random(seed);
        IniFile ini = IniFile::fromBytes(makeDocument(random));
        digest.add(std::uint64_t(ini.encoding()));
        const std::string written = ini.toBytes();
        digest.add(written);
        for (const std::u16string& section : sections) {
            for (const std::u16string& key : keys) {
                const std::optional<std::u16string_view> value = ini.readString(section, key);
                digest.add(value ? *value : std::u16string_view(u"<none>"));
                digest.add(std::uint64_t(std::int64_t(ini.readInteger(section, key).value_or(INT_MIN))));
            }
        }
        const std::u16string& section = sections[random.next(4)];
        const std::u16string& key = keys[random.next(4)];
        const std::u16string& value = values[random.next(5)];
        ini.writeString(section, key, value);
        const std::string updated = ini.toBytes();
        digest.add(updated);

        // What is written reads back as written.
        const IniFile reread = IniFile::fromBytes(updated);
        if (reread.toBytes() != updated || read(reread, section, key) != value) {
            if (++unstable <= 3)
                std::printf("document %llu does not read back as written\n", static_cast<unsigned long long>(seed));
        }
    }
    CHECK_EQ(unstable, 0);
}

// --------------------------------------------------------------------- disk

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
    try {
        action();
    } catch (const FileAccessError& e) {
        return e.kind();
    }
    return std::nullopt;
}

void onDisk()
{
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
        CHECK_EQ(read(IniFile(nameOf(path)), u"relay 1", u"relaylabel"), std::optional<std::u16string>(u"RF IN"));
    }
    {
        check::Case scope("an update replaces the file and leaves no other file");
        const fs::path path = kFolder / "new.RFSwitchConfig";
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
        CHECK(errorOf([&] { ini.updateFile(); }) == FileAccessError::Kind::Create);
        CHECK_EQ(fileBytes(path).value_or("<none>"), content);
        CHECK_EQ(filesIn(kFolder), before);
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

}  // namespace

int main()
{
#ifdef _WIN32
    // The ANSI cases and the digest are those of Windows-1252.
    if (GetACP() != 1252) {
        std::printf("the ANSI code page is %u, the tests need 1252\n", unsigned(GetACP()));
        return 1;
    }
#endif
    Digest digest;
    // An exception a part did not expect fails that part, not the program.
    const struct {
        const char* name;
        void (*run)(Digest&);
    } parts[] = {
        {"text form", [](Digest&) { textForm(); }},
        {"integers", [](Digest&) { integers(); }},
        {"path names", [](Digest&) { pathNames(); }},
        {"generated documents", generatedDocuments},
        {"on disk", [](Digest&) { onDisk(); }},
    };
    for (const auto& part : parts) {
        check::Case scope(part.name);
        try {
            part.run(digest);
        } catch (const std::exception& e) {
            CHECK_EQ(std::string(e.what()), std::string("no exception"));
        }
    }
    std::error_code ignored;
    fs::remove_all(kFolder, ignored);
    std::printf("engine digest: %016llx\n", static_cast<unsigned long long>(digest.value()));
    return check::finish();
}
