// Values: a file the program writes for five relays, integers in every
// form the engine takes or refuses, and file names and their extensions.
#include "IniFileTestSupport.h"

#include "configfile/PathNames.h"
#include "configfile/Utf8.h"

#include <climits>

namespace initest {

// A file written from scratch for five relays, byte for byte, and read back
// and rewritten unchanged.
void fiveRelaysFromScratch()
{
    // Collects what relaySection spells out in a fixed order. The writes below must follow that
    // order, since a new key goes to the end of its section.
    std::string expected;
    // Starts from no bytes at all, so each section and key comes from a write.
    IniFile ini = IniFile::fromBytes({});
    for (int n = 1; n <= 5; ++n) {
        const std::u16string num = Utf8::decode(std::to_string(n));
        const std::u16string section = u"Relay " + num;
        ini.writeString(section, u"InputBankLabel", u"INPUT BANK " + num);
        ini.writeString(section, u"RelayLabel", u"RELAY " + num);
        ini.writeString(section, u"OutputLabel", u"LABEL");
        ini.writeString(section, u"OutputNameLabel", u"OUTPUT " + num);
        for (const char16_t* side : {u"BottomLabel", u"LeftLabel", u"TopLabel", u"RightLabel"})
            ini.writeString(section, side, u"LABEL");
        ini.writeInteger(section, u"SelPosition", 0);
        // The 0 must agree with the SelPosition just written.
        expected += relaySection(n, 0);
    }
    CHECK_EQ(ini.toBytes(), expected);

    IniFile again = IniFile::fromBytes(expected);
    CHECK_EQ(read(again, u"Relay 3", u"OutputNameLabel"), std::optional<std::u16string>(u"OUTPUT 3"));
    CHECK_EQ(again.readInteger(u"Relay 5", u"SelPosition"), std::optional<int>(0));
    // Stores the number that is already there. Section and key exist, so nothing may be added or
    // moved and the bytes must not change.
    again.writeInteger(u"Relay 2", u"SelPosition", 0);
    CHECK_EQ(again.toBytes(), expected);
}

// A section read line by line, and emptied in place so that what is
// written to it next replaces it whole (short sections and indexed long ones).
void sectionLines()
{
    // Routes stands twice, in two spellings. Reading, clearing and writing must all take the
    // first, so later=1 stays untouched to the end.
    IniFile ini = IniFile::fromBytes("[A]\r\nx=1\r\n[Routes]\r\nTX = 12,23\r\nno value\r\n[routes]\r\nlater=1\r\n");
    const std::vector<IniDocument::Entry> lines = ini.entries(u"ROUTES");
    CHECK_EQ(lines.size(), std::size_t(2));
    // The size is tested again so that lines[0] is not touched if the count is wrong and the test
    // goes on.
    CHECK(lines.size() == 2 && lines[0].key == u"TX" && lines[0].value == std::optional<std::u16string_view>(u"12,23"));
    // A line without = is listed too, with its whole text as key and no value.
    CHECK(lines.size() == 2 && lines[1].key == u"no value" && !lines[1].value);
    CHECK(ini.entries(u"none").empty());
    ini.clearSection(u"routes");
    // The cleared section keeps its header and its place, so this write lands before the second
    // [routes] instead of opening a new section at the end.
    ini.writeString(u"Routes", u"RX", u"41");
    CHECK_EQ(ini.toBytes(), std::string("[A]\r\nx=1\r\n\r\n[Routes]\r\nRX=41\r\n\r\n[routes]\r\nlater=1\r\n\r\n"));
    // Clearing a section that does not exist must not create it.
    ini.clearSection(u"Missing");
    CHECK(!ini.hasSection(u"Missing"));

    std::string longSection = "[Routes]\r\n";
    for (int i = 0; i < 40; ++i)
        longSection += "r" + std::to_string(i) + "=11\r\n";
    IniFile big = IniFile::fromBytes(longSection);
    big.clearSection(u"Routes");
    // An index left over from before the clear would still find r7 here, and the next write might
    // then update a line that is gone.
    CHECK(!read(big, u"Routes", u"r7"));
    big.writeString(u"Routes", u"r7", u"22");
    CHECK_EQ(big.toBytes(), std::string("[Routes]\r\nr7=22\r\n\r\n"));
    CHECK_EQ(big.entries(u"Routes").size(), std::size_t(1));
}

// Decimal text must fit in an int. Hex, after $, x or 0x, may use all 32 bits and wraps to
// negative, so 0x80000000 is INT_MIN while decimal 2147483648 is refused. A sign goes with decimal
// only. Refused text gives nullopt, just like a missing key, and never a partial number: 12abc is
// not 12.
void integers()
{
    const struct {
        const char* name;
        const char* value;  // null: no such key
        std::optional<int> expected;
    } cases[] = {
        {"zero", "0", 0},
        {"decimal", "42", 42},
        {"negative", "-42", -42},
        {"plus sign", "+42", 42},
        {"plus sign, one digit", "+7", 7},
        {"leading zeros", "0000000000000000000007", 7},
        {"largest", "2147483647", INT_MAX},
        {"smallest", "-2147483648", INT_MIN},
        {"blanks around", "  12\t", 12},
        {"dollar hex", "$1F", 31},
        {"dollar hex lower case", "$1f", 31},
        {"0x hex", "0x1F", 31},
        {"0X hex", "0X10", 16},
        {"0X hex mixed case", "0X1f", 31},
        {"x hex", "x1F", 31},
        {"X hex", "X1f", 31},
        {"hex with leading zeros", "$00000000000000FF", 255},
        {"hex largest positive", "$7FFFFFFF", INT_MAX},
        {"hex high bit is negative", "0x80000000", INT_MIN},
        {"hex all ones is -1", "$FFFFFFFF", -1},
        {"no such key", nullptr, std::nullopt},
        {"empty", "", std::nullopt},
        {"decimal too large", "2147483648", std::nullopt},
        {"decimal too small", "-2147483649", std::nullopt},
        {"far too large", "99999999999999999999999999", std::nullopt},
        {"hex beyond 32 bits", "$100000000", std::nullopt},
        {"word", "abc", std::nullopt},
        {"true is not an integer", "true", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"trailing garbage", "12abc", std::nullopt},
        {"inner blank", "1 2", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"plus alone", "+", std::nullopt},
        {"double sign", "--1", std::nullopt},
        {"dollar alone", "$", std::nullopt},
        {"0x alone", "0x", std::nullopt},
        {"x alone", "x", std::nullopt},
        {"not a hex digit", "0x1G", std::nullopt},
        {"signed hex", "-$10", std::nullopt},
        {"non-ASCII digit", "\xD9\xA3", std::nullopt},
        {"full-width digit", "\xEF\xBC\x91", std::nullopt},
    };
    for (const auto& c : cases) {
        check::Case scope(c.name);
        // The extra key makes section S exist even when k is left out, so the null case tests a
        // missing key and not a missing section. An empty value is different again: it adds the
        // line k= with nothing after it.
        std::string content = "[S]\r\nother=5\r\n";
        if (c.value != nullptr)
            content += "k=" + std::string(c.value) + "\r\n";
        const IniFile ini = IniFile::fromBytes(content);
        CHECK_EQ(ini.readInteger(u"S", u"k"), c.expected);
        CHECK_EQ(ini.readInteger(u"s", u"K"), c.expected);
        CHECK_EQ(ini.readInteger(u"missing section", u"k"), std::optional<int>());
    }
}

// Only the last dot of the last path part starts an extension, so dir.d/name has none and gets one
// appended. The new extension may come with or without its dot, an empty one removes the old, and
// a path without a file name stays as it is.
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
    // Where the backslash separates, the dot belongs to the folder a.d and .x is appended.
    // Elsewhere a.d\name is a single file name whose extension starts at that dot, so all after it
    // is replaced and a.x remains.
    CHECK_EQ(PathNames::changeExtension(u"a.d\\name", u".x"),
             std::u16string(backslashSeparates ? u"a.d\\name.x" : u"a.x"));
    CHECK_EQ(std::u16string(PathNames::fileNameWithoutExtension(u"dir\\file.ini")),
             std::u16string(backslashSeparates ? u"file" : u"dir\\file"));
}

}  // namespace initest
