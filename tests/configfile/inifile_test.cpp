// The configuration file engine without Qt, on every target: the text form
// and its encodings byte for byte, integer values, file names, files on disk
// (atomic replacement, refusals, names beyond ASCII) and bytes of any kind,
// which load and write back stably. Several thousand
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

// One step applied to a loaded file: a write, or a read and the value it must
// give (nothing when the key must not be found).
struct Step {
    enum Kind { Expect, Write, WriteInteger } kind;
    std::u16string section;
    std::u16string key;
    std::optional<std::u16string> value;
    int number = 0;
};

Step write(std::u16string section, std::u16string key, std::u16string value)
{
    return {Step::Write, std::move(section), std::move(key), std::move(value)};
}

Step writeInteger(std::u16string section, std::u16string key, int number)
{
    return {Step::WriteInteger, std::move(section), std::move(key), std::nullopt, number};
}

Step expect(std::u16string section, std::u16string key, std::optional<std::u16string> value)
{
    return {Step::Expect, std::move(section), std::move(key), std::move(value)};
}

Step missing(std::u16string section, std::u16string key)
{
    return expect(std::move(section), std::move(key), std::nullopt);
}

// Bytes read, steps applied, and exactly the bytes written back.
struct FormatCase {
    const char* name;
    std::string input;
    std::vector<Step> steps;
    std::string expected;
};

void runFormatCases(const std::vector<FormatCase>& cases)
{
    for (const FormatCase& c : cases) {
        check::Case scope(c.name);
        IniFile ini = IniFile::fromBytes(c.input);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Write:
                ini.writeString(step.section, step.key, *step.value);
                break;
            case Step::WriteInteger:
                ini.writeInteger(step.section, step.key, step.number);
                break;
            case Step::Expect:
                CHECK_EQ(read(ini, step.section, step.key), step.value);
                break;
            }
        }
        CHECK_EQ(ini.toBytes(), c.expected);
    }
}

// Long sections are looked up through an index rather than line by line;
// both ways must give the same answers.
FormatCase longSection()
{
    std::string input = "[Long]\r\n";
    std::string output = "[Long]\r\n";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        input += "Key" + n + " = " + n + "\r\n";
        output += "Key" + n + "=" + (i == 30 ? std::string("300") : n) + "\r\n";
        if (i == 20) {
            input += "KEY5=dup\r\nplain line\r\n";
            output += "KEY5=dup\r\nplain line\r\n";
        }
    }
    return {"long section",
            input,
            {expect(u"LONG", u"key5", u"5"), expect(u"long", u"KEY39", u"39"), missing(u"Long", u"plain line"),
             missing(u"Long", u"Key40"), write(u"long", u"key30", u"300"), write(u"Long", u"New", u"n"),
             expect(u"Long", u"KEY30", u"300"), expect(u"Long", u"new", u"n")},
            output + "New=n\r\n\r\n"};
}

FormatCase sectionGrowingLong()
{
    FormatCase c{"section growing long by writes", "", {}, "[A]\r\n"};
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        c.steps.push_back(write(u"A", u"k" + Utf8::decode(n), Utf8::decode(n)));
        c.expected += "k" + n + "=" + (i == 3 ? std::string("three") : n) + "\r\n";
    }
    for (int i = 0; i < 20; ++i) {
        const std::u16string n = Utf8::decode(std::to_string(i));
        c.steps.push_back(expect(u"A", u"K" + n, n));
    }
    c.steps.push_back(write(u"A", u"K3", u"three"));
    c.steps.push_back(expect(u"A", u"k3", u"three"));
    c.expected += "\r\n";
    return c;
}

void textForm()
{
    runFormatCases({
        {"empty file", bytes(""), {missing(u"A", u"k")}, bytes("")},
        {"normal form kept",
         bytes("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\ny=\r\n\r\n"),
         {expect(u"A", u"k", u"v"), expect(u"B", u"x", u"1"), expect(u"B", u"y", u"")},
         bytes("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\ny=\r\n\r\n")},
        {"normal form: comments, blanks and stray lines dropped",
         bytes("; note\r\nstray=1\r\n[ A ]\r\n  k = v \r\n\r\nplain line\n[B]\rx=1"),
         {expect(u"a", u"K", u"v"), missing(u"A", u"stray"), write(u"B", u"x", u"2")},
         bytes("[A]\r\nk=v\r\nplain line\r\n\r\n[B]\r\nx=2\r\n\r\n")},
        {"blanks around lines, names and values",
         bytes("  [ A ]\t \r\n\t k \t=\t v  w \v\f\r\n"),
         {expect(u"A", u"k", u"v  w")},
         bytes("[A]\r\nk=v  w\r\n\r\n")},
        {"CR LF, LF and CR all end lines",
         bytes("[A]\nk=1\rl=2\r\nm=3\n\r\n[B]"),
         {expect(u"A", u"k", u"1"), expect(u"A", u"l", u"2"), expect(u"A", u"m", u"3")},
         bytes("[A]\r\nk=1\r\nl=2\r\nm=3\r\n\r\n[B]\r\n\r\n")},
        {"comments and blank lines dropped",
         bytes("; top\r\n[A]\r\n\r\n;k=1\r\n  ; note\r\nk=2\r\n\r\n\r\n"),
         {expect(u"A", u"k", u"2"), missing(u"A", u";k")},
         bytes("[A]\r\nk=2\r\n\r\n")},
        {"lines before the first section dropped",
         bytes("k=0\r\nstray\r\n[A]\r\nk=1"),
         {expect(u"A", u"k", u"1")},
         bytes("[A]\r\nk=1\r\n\r\n")},
        {"line without = kept but no key",
         bytes("[A]\r\n  free text  \r\nk=1\r\n[x\r\nx]\r\n"),
         {missing(u"A", u"free text"), expect(u"A", u"k", u"1")},
         bytes("[A]\r\nfree text\r\nk=1\r\n[x\r\nx]\r\n\r\n")},
        {"first = splits key from value",
         bytes("[A]\r\nk = a = b\r\n==\r\n"),
         {expect(u"A", u"k", u"a = b"), expect(u"A", u"", u"=")},
         bytes("[A]\r\nk=a = b\r\n==\r\n\r\n")},
        {"empty value is a value",
         bytes("[A]\r\nk=\r\n=v\r\n"),
         {expect(u"A", u"k", u""), expect(u"A", u"", u"v")},
         bytes("[A]\r\nk=\r\n=v\r\n\r\n")},
        {"names match without case, file spelling kept",
         bytes("[Relay 1]\r\nRelayLabel=X\r\n"),
         {expect(u"RELAY 1", u"relaylabel", u"X"), write(u"relay 1", u"RELAYLABEL", u"Y"),
          expect(u"Relay 1", u"RelayLabel", u"Y")},
         bytes("[Relay 1]\r\nRelayLabel=Y\r\n\r\n")},
        {"names beyond ASCII match without case",
         utf8(u"[\u00C4rger]\r\n\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2=1\r\n"),
         {expect(u"\u00E4RGER", u"\u03C3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", u"1")},
         utf8(u"[\u00C4rger]\r\n\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2=1\r\n\r\n")},
        {"names beyond ASCII match without case, two-byte letters",
         bytes("[\xC3\x84rger]\r\n\xC3\x89tat=1\r\n\r\n"),
         {expect(u"\u00E4RGER", u"\u00E9tat", u"1")},
         bytes("[\xC3\x84rger]\r\n\xC3\x89tat=1\r\n\r\n")},
        {"duplicate key: first read and updated, both kept",
         bytes("[A]\r\nk=1\r\nK=2\r\n"),
         {expect(u"A", u"k", u"1"), write(u"A", u"K", u"3"), expect(u"A", u"k", u"3")},
         bytes("[A]\r\nk=3\r\nK=2\r\n\r\n")},
        {"first occurrence read and updated, all written",
         bytes("[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n"),
         {expect(u"a", u"K", u"1"), write(u"a", u"k", u"9"), write(u"A", u"new", u"n")},
         bytes("[A]\r\nk=9\r\nk=2\r\nnew=n\r\n\r\n[a]\r\nk=3\r\n\r\n")},
        {"duplicate section: first read and extended, both kept",
         bytes("[A]\r\nk=1\r\n[B]\r\nb=1\r\n[a]\r\nk=2\r\nn=5\r\n"),
         {expect(u"A", u"k", u"1"), missing(u"A", u"n"), write(u"A", u"m", u"x"), write(u"a", u"k", u"9")},
         bytes("[A]\r\nk=9\r\nm=x\r\n\r\n[B]\r\nb=1\r\n\r\n[a]\r\nk=2\r\nn=5\r\n\r\n")},
        {"new key goes to the end of its section",
         bytes("[A]\r\nk=1\r\n[B]\r\nb=1\r\n"),
         {write(u"A", u"new", u"v"), expect(u"A", u"new", u"v"), missing(u"B", u"new")},
         bytes("[A]\r\nk=1\r\nnew=v\r\n\r\n[B]\r\nb=1\r\n\r\n")},
        {"new section goes to the end",
         bytes("[A]\r\nk=1\r\n"),
         {write(u"C", u"k", u"v"), write(u"C", u"l", u"w")},
         bytes("[A]\r\nk=1\r\n\r\n[C]\r\nk=v\r\nl=w\r\n\r\n")},
        {"repeated updates stay in place",
         bytes("[A]\r\na=1\r\nb=2\r\nc=3"),
         {write(u"A", u"b", u"20"), write(u"A", u"b", u"21"), expect(u"A", u"b", u"21")},
         bytes("[A]\r\na=1\r\nb=21\r\nc=3\r\n\r\n")},
        {"odd section names",
         bytes("[]\r\nk=1\r\n[ ]\r\n[a]b]\r\n[A] x\r\n"),
         {expect(u"", u"k", u"1"), write(u"a]b", u"z", u"2"), expect(u"A]B", u"z", u"2")},
         bytes("[]\r\nk=1\r\n\r\n[]\r\n\r\n[a]b]\r\n[A] x\r\nz=2\r\n\r\n")},
        {"empty section kept",
         bytes("[A]\r\n[B]\r\nk=1"),
         {missing(u"A", u"k")},
         bytes("[A]\r\n\r\n[B]\r\nk=1\r\n\r\n")},
        longSection(),
        sectionGrowingLong(),
        {"integers written in decimal",
         bytes(""),
         {writeInteger(u"A", u"n", -42), writeInteger(u"A", u"max", INT_MAX), writeInteger(u"A", u"min", INT_MIN),
          expect(u"A", u"n", u"-42")},
         bytes("[A]\r\nn=-42\r\nmax=2147483647\r\nmin=-2147483648\r\n\r\n")},
        {"NUL bytes are text",
         bytes("[A]\r\nk=a\0b\r\n\0\r\n"),
         {expect(u"A", u"k", std::u16string(u"a\0b", 3))},
         bytes("[A]\r\nk=a\0b\r\n\0\r\n\r\n")},
        {"written value kept as given",
         bytes(""),
         {write(u"A", u"k", u" padded "), expect(u"A", u"k", u" padded ")},
         bytes("[A]\r\nk= padded \r\n\r\n")},
    });
}

std::string everyHighByte()
{
    std::string out = bytes("[A]\r\nk=");
    for (int b = 0x80; b <= 0xFF; ++b)
        out += char(b);
    return out + bytes("\r\n\r\n");
}

void encodings()
{
    const std::u16string eAcuteEuro = u"\u00E9\u20AC";
    const std::u16string omega = u"\u03A9";
    runFormatCases({
        {"UTF-8 mark kept",
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n\r\n"),
         {expect(u"A", u"k", u"\u00E9"), write(u"A", u"n", u"\u20AC\u03A9")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xE2\x82\xAC\xCE\xA9\r\n\r\n")},
        {"UTF-16 LE bytes",
         bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20\r\0\n\0\r\0\n\0"),
         {expect(u"A", u"k", eAcuteEuro)},
         bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20\r\0\n\0\r\0\n\0")},
        {"UTF-16 BE bytes",
         bytes("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\0\xE9\x20\xAC\0\r\0\n\0\r\0\n"),
         {expect(u"A", u"k", eAcuteEuro)},
         bytes("\xFE\xFF\0[\0A\0]\0\r\0\n\0k\0=\0\xE9\x20\xAC\0\r\0\n\0\r\0\n")},
        {"UTF-16 LE mark kept",
         utf16(u"[A]\nk=" + eAcuteEuro, false),
         {write(u"A", u"n", omega), expect(u"A", u"k", eAcuteEuro)},
         utf16(u"[A]\r\nk=" + eAcuteEuro + u"\r\nn=" + omega + u"\r\n\r\n", false)},
        {"UTF-16 BE mark kept",
         utf16(u"[A]\nk=" + eAcuteEuro, true),
         {write(u"A", u"n", omega), expect(u"A", u"k", eAcuteEuro)},
         utf16(u"[A]\r\nk=" + eAcuteEuro + u"\r\nn=" + omega + u"\r\n\r\n", true)},
        {"UTF-16 BE, a new section",
         utf16(u"[A]\r\nk=\u00E9\r\n", true),
         {write(u"B", u"n", u"\u65E5")},
         utf16(u"[A]\r\nk=\u00E9\r\n\r\n[B]\r\nn=\u65E5\r\n\r\n", true)},
        {"UTF-16 LE keeps pairs and unpaired surrogates",
         utf16(u"[A]\r\nk=\U0001F600\xD800\r\n", false),
         {expect(u"A", u"k", u"\U0001F600\xD800")},
         utf16(u"[A]\r\nk=\U0001F600\xD800\r\n\r\n", false)},
        {"UTF-16 unpaired surrogate kept",
         bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x00\xD8\r\0\n\0\r\0\n\0"),
         {expect(u"A", u"k", u"\xD800")},
         bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x00\xD8\r\0\n\0\r\0\n\0")},
        {"UTF-16 odd last byte",
         bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0x"),
         {expect(u"A", u"k", u"v\uFFFD")},
         utf16(u"[A]\r\nk=v\uFFFD\r\n\r\n", false)},
        {"ANSI",
         bytes("[A]\r\nk=\xE9\x80\r\nt=\x8A\x9F\xFF\r\n\r\n"),
         {expect(u"A", u"k", eAcuteEuro), expect(u"A", u"t", u"\u0160\u0178\u00FF"),
          write(u"A", u"n", u"\u00FC\u2030")},
         bytes("[A]\r\nk=\xE9\x80\r\nt=\x8A\x9F\xFF\r\nn=\xFC\x89\r\n\r\n")},
        {"ANSI read and written back",
         bytes("[A]\r\nk=caf\xE9 \x80\x81\r\n"),
         {expect(u"A", u"k", u"caf\u00E9 \u20AC\u0081"), write(u"A", u"n", u"\u0152")},
         bytes("[A]\r\nk=caf\xE9 \x80\x81\r\nn=\x8C\r\n\r\n")},
        {"ANSI undefined bytes survive",
         bytes("[A]\r\nk=\x81\x8D\x8F\x90\x9D\r\n\r\n"),
         {expect(u"A", u"k", u"\u0081\u008D\u008F\u0090\u009D")},
         bytes("[A]\r\nk=\x81\x8D\x8F\x90\x9D\r\n\r\n")},
        {"ANSI every high byte survives", everyHighByte(), {}, everyHighByte()},
        {"ASCII file is ANSI",
         bytes("[A]\r\nk=v\r\n"),
         {write(u"A", u"n", u"\u20AC")},
         bytes("[A]\r\nk=v\r\nn=\x80\r\n\r\n")},
        {"new file in ANSI", bytes(""), {write(u"A", u"k", eAcuteEuro)}, bytes("[A]\r\nk=\xE9\x80\r\n\r\n")},
        {"UTF-8 without a mark stays so",
         bytes("[A]\r\nk=\xE2\x82\xAC\r\n"),
         {expect(u"A", u"k", u"\u20AC"), write(u"A", u"n", u"\U0001F600")},
         bytes("[A]\r\nk=\xE2\x82\xAC\r\nn=\xF0\x9F\x98\x80\r\n\r\n")},
        {"UTF-8 without a mark stays so, two-byte letters",
         bytes("[A]\r\nk=\xC3\xA9\r\n\r\n"),
         {expect(u"A", u"k", u"\u00E9"), write(u"A", u"n", u"\u20AC" + omega)},
         bytes("[A]\r\nk=\xC3\xA9\r\nn=\xE2\x82\xAC\xCE\xA9\r\n\r\n")},
        {"four-byte UTF-8 without a mark",
         bytes("[A]\r\nk=\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\r\n"),
         {expect(u"A", u"k", u"\U0001F600\U0010FFFF")},
         bytes("[A]\r\nk=\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\r\n\r\n")},
        {"ANSI that cannot hold a character becomes UTF-8 with a mark",
         bytes("[A]\r\nk=\xE9\r\n"),
         {write(u"A", u"n", u"\u65E5\u672C")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xE6\x97\xA5\xE6\x9C\xAC\r\n\r\n")},
        {"ANSI that cannot hold a Greek letter becomes UTF-8 with a mark",
         bytes("[A]\r\nk=\xE9\r\n"),
         {write(u"A", u"n", omega)},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nn=\xCE\xA9\r\n\r\n")},
        {"C1 control outside ANSI makes UTF-8 with a mark",
         bytes("[A]\r\nk=\x80\r\n"),
         {write(u"A", u"n", u"\u0080")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xE2\x82\xAC\r\nn=\xC2\x80\r\n\r\n")},
        // Without the mark these bytes would read back as UTF-8, as an e acute.
        {"ANSI that would read back as UTF-8 gets a mark",
         bytes("[A]\r\n"),
         {write(u"A", u"k", u"\u00C3\u00A9")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xC2\xA9\r\n\r\n")},
        {"new file that would read back as UTF-8 gets a mark",
         bytes(""),
         {write(u"A", u"k", u"\u00C3\u00A9")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xC2\xA9\r\n\r\n")},
        {"ANSI read, UTF-8 once the comment is gone",
         bytes("[A]\r\nk=\xC3\xA9\r\n;\xFF\r\n"),
         {expect(u"A", u"k", u"\u00C3\u00A9")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xC3\x83\xC2\xA9\r\n\r\n")},
        {"new file outside ANSI",
         bytes(""),
         {write(u"A", u"k", u"\u65E5\U0001F600")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xE6\x97\xA5\xF0\x9F\x98\x80\r\n\r\n")},
        {"invalid UTF-8 is ANSI", bytes("[A]\r\nk=\xC3(\r\n"), {expect(u"A", u"k", u"\u00C3(")},
         bytes("[A]\r\nk=\xC3(\r\n\r\n")},
        {"overlong UTF-8 is ANSI", bytes("[A]\r\nk=\xC0\xAF\r\n"), {expect(u"A", u"k", u"\u00C0\u00AF")},
         bytes("[A]\r\nk=\xC0\xAF\r\n\r\n")},
        {"overlong three-byte UTF-8 is ANSI", bytes("[A]\r\nk=\xE0\x80\xAF\r\n"),
         {expect(u"A", u"k", u"\u00E0\u20AC\u00AF")}, bytes("[A]\r\nk=\xE0\x80\xAF\r\n\r\n")},
        {"overlong four-byte UTF-8 is ANSI", bytes("[A]\r\nk=\xF0\x8F\xBF\xBF\r\n"),
         {expect(u"A", u"k", u"\u00F0\u008F\u00BF\u00BF")}, bytes("[A]\r\nk=\xF0\x8F\xBF\xBF\r\n\r\n")},
        {"UTF-8 beyond U+10FFFF is ANSI", bytes("[A]\r\nk=\xF4\x90\x80\x80\r\n"),
         {expect(u"A", u"k", u"\u00F4\u0090\u20AC\u20AC")}, bytes("[A]\r\nk=\xF4\x90\x80\x80\r\n\r\n")},
        {"UTF-8 surrogate is ANSI", bytes("[A]\r\nk=\xED\xA0\x80\r\n"),
         {expect(u"A", u"k", u"\u00ED\u00A0\u20AC")}, bytes("[A]\r\nk=\xED\xA0\x80\r\n\r\n")},
        {"UTF-8 cut short is ANSI", bytes("[A]\r\nk=\xE2\x82"), {expect(u"A", u"k", u"\u00E2\u201A")},
         bytes("[A]\r\nk=\xE2\x82\r\n\r\n")},
        {"invalid UTF-8 after the mark", bytes("\xEF\xBB\xBF[A]\r\nk=\xFF\r\n"), {expect(u"A", u"k", u"\uFFFD")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xEF\xBF\xBD\r\n\r\n")},
        {"invalid UTF-8 after the mark: one replacement per byte",
         bytes("\xEF\xBB\xBF[A]\r\nk=\xE2\x82" "A\r\n"),
         {expect(u"A", u"k", u"\uFFFD\uFFFDA")},
         bytes("\xEF\xBB\xBF[A]\r\nk=\xEF\xBF\xBD\xEF\xBF\xBD" "A\r\n\r\n")},
        {"lone UTF-8 mark", bytes("\xEF\xBB\xBF"), {missing(u"A", u"k")}, bytes("")},
        {"nothing but comments writes nothing, not even a mark",
         bytes("\xEF\xBB\xBF; only a note\r\n"),
         {missing(u"A", u"k")},
         bytes("")},
        {"lone UTF-8 mark, then a write",
         bytes("\xEF\xBB\xBF"),
         {write(u"A", u"k", u"v")},
         bytes("\xEF\xBB\xBF[A]\r\nk=v\r\n\r\n")},
        {"lone UTF-16 mark, then a write",
         bytes("\xFF\xFE"),
         {write(u"A", u"k", u"v")},
         utf16(u"[A]\r\nk=v\r\n\r\n", false)},
        // Only ASCII blanks are stripped, so a rewritten file reads the same
        // whether its bytes are taken as UTF-8 or as ANSI.
        {"non-ASCII spaces are not blanks",
         bytes("[A]\r\nk=\xE2\x80\x83v\xC2\xA0\r\n\r\n"),
         {expect(u"A", u"k", u"\u2003v\u00A0")},
         bytes("[A]\r\nk=\xE2\x80\x83v\xC2\xA0\r\n\r\n")},
    });
}

// One relay's settings as the program writes them.
std::string relaySection(int n, int selPosition)
{
    const std::string num = std::to_string(n);
    return "[Relay " + num + "]\r\nInputBankLabel=INPUT BANK " + num + "\r\nRelayLabel=RELAY " + num
           + "\r\nOutputLabel=LABEL\r\nOutputNameLabel=OUTPUT " + num
           + "\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\nRightLabel=LABEL\r\nSelPosition="
           + std::to_string(selPosition) + "\r\n\r\n";
}

// A file written from scratch for five relays, byte for byte, and read back
// and rewritten unchanged.
void fiveRelaysFromScratch()
{
    std::string expected;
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
        expected += relaySection(n, 0);
    }
    CHECK_EQ(ini.toBytes(), expected);

    IniFile again = IniFile::fromBytes(expected);
    CHECK_EQ(read(again, u"Relay 3", u"OutputNameLabel"), std::optional<std::u16string>(u"OUTPUT 3"));
    CHECK_EQ(again.readInteger(u"Relay 5", u"SelPosition"), std::optional<int>(0));
    again.writeInteger(u"Relay 2", u"SelPosition", 0);
    CHECK_EQ(again.toBytes(), expected);
}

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
        std::string content = "[S]\r\nother=5\r\n";
        if (c.value != nullptr)
            content += "k=" + std::string(c.value) + "\r\n";
        const IniFile ini = IniFile::fromBytes(content);
        CHECK_EQ(ini.readInteger(u"S", u"k"), c.expected);
        CHECK_EQ(ini.readInteger(u"s", u"K"), c.expected);
        CHECK_EQ(ini.readInteger(u"missing section", u"k"), std::optional<int>());
    }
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


// ---------------------------------------------------------------- bad input

std::string randomBytes(std::size_t size, std::uint64_t seed)
{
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
    for (int n = 1; out.size() < size; ++n)
        out += relaySection(n, n % 8);
    return out;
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
    for (int i = 0; i < 20000; ++i)
        lines += (i % 3 ? "k" : "[s") + std::to_string(i % 97) + (i % 5 ? "]=" : "= ")
                 + randomBytes(std::size_t(i % 40), std::uint64_t(i)) + "\n";
    std::string manySections;
    for (int i = 0; i < 10000; ++i)
        manySections += "[Section " + std::to_string(i) + "]\r\nkey=" + std::to_string(i) + "\r\n";
    const std::size_t mb = std::size_t(1) << 20;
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
        const bool lookUp = !c.section.empty() || !c.key.empty();
        putFile(path, c.input);
        IniFile first(nameOf(path));
        if (lookUp)
            CHECK(read(first, c.section, c.key) == c.value);  // CHECK_EQ would print megabytes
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
        {"encodings", [](Digest&) { encodings(); }},
        {"five relays from scratch", [](Digest&) { fiveRelaysFromScratch(); }},
        {"integers", [](Digest&) { integers(); }},
        {"path names", [](Digest&) { pathNames(); }},
        {"generated documents", generatedDocuments},
        {"on disk", [](Digest&) { onDisk(); }},
        {"bad input", [](Digest&) { badInput(); }},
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
