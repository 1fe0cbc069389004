// The text form byte for byte: lines, names, values, sections and their
// order, and the encodings a file is read in and written back in.
#include "IniFileTestSupport.h"

#include "configfile/Utf8.h"

#include <climits>
#include <vector>

namespace initest {

namespace {

// One step applied to a loaded file: a write, or a read and the value it must
// give (nothing when the key must not be found).
struct Step {
    // The kind decides which fields below count: Expect compares value with what is read, Write
    // stores value as text, and WriteInteger uses number and ignores value.
    enum Kind { Expect, Write, WriteInteger } kind;
    std::u16string section;
    // Often spelled in another case than in the file, which checks that lookups ignore case.
    std::u16string key;
    // An empty optional and an empty string mean different things: in an Expect step nullopt says
    // that the key must not be found, while u"" says that it is found with nothing after the =.
    std::optional<std::u16string> value;
    // Used by WriteInteger steps alone; the default lets the other helpers leave it out of their
    // braces.
    int number = 0;
};

// Builds a step that stores text through writeString. The braces fill the fields by position, so
// their order must follow that of Step.
Step write(std::u16string section, std::u16string key, std::u16string value)
{
    return {Step::Write, std::move(section), std::move(key), std::move(value)};
}

// Builds a step that passes an int to the engine, so the decimal text is made there and not in the
// test: the number -42 under n must come out as the line n=-42.
Step writeInteger(std::u16string section, std::u16string key, int number)
{
    // The nullopt only fills the place of value, so that number lands in the fifth field.
    return {Step::WriteInteger, std::move(section), std::move(key), std::nullopt, number};
}

// The check happens at the step's place in the list: before a write to the same key it sees the
// old value, after it the new one.
Step expect(std::u16string section, std::u16string key, std::optional<std::u16string> value)
{
    return {Step::Expect, std::move(section), std::move(key), std::move(value)};
}

// An expect step without a value. It passes only when no such key is found; a key whose value is
// empty fails it.
Step missing(std::u16string section, std::u16string key)
{
    return expect(std::move(section), std::move(key), std::nullopt);
}

// Bytes read, steps applied, and exactly the bytes written back.
struct FormatCase {
    // A borrowed pointer; the cases use string literals, which outlive the run.
    const char* name;
    // Raw bytes in the encoding the case is about. They may contain NULs, as the UTF-16 cases do,
    // so the length of the string counts and not the first NUL.
    std::string input;
    // Applied in order to one IniFile. The list may be empty; the case then checks only loading
    // and writing back.
    std::vector<Step> steps;
    // Compared after the last step, even if no step writes, so it also fixes what loading alone
    // drops or tidies.
    std::string expected;
};

// Gives each case an IniFile of its own, so no write carries over to the next. Within a case all
// steps share that object, and it is turned back into bytes once, at the end.
void runFormatCases(const std::vector<FormatCase>& cases)
{
    for (const FormatCase& c : cases) {
        // Stays alive to the end of the loop body, so that the checks made by the steps and the
        // final one on the bytes all run within this case.
        check::Case scope(c.name);
        IniFile ini = IniFile::fromBytes(c.input);
        for (const Step& step : c.steps) {
            // There is no default branch: a new Kind does nothing here until it gets a case of its
            // own.
            switch (step.kind) {
            case Step::Write:
                // Dereferenced without a test, so a Write step must carry a value; write() ensures
                // that by taking a plain string.
                ini.writeString(step.section, step.key, *step.value);
                break;
            case Step::WriteInteger:
                ini.writeInteger(step.section, step.key, step.number);
                break;
            case Step::Expect:
                // Both sides are optionals, so one comparison covers a key found with the right
                // text and a key that must be absent.
                CHECK_EQ(read(ini, step.section, step.key), step.value);
                break;
            }
        }
        // Comparing all the bytes also shows what reads cannot: line ends, blank lines, the order
        // of lines and whether a mark was kept, added or lost.
        CHECK_EQ(ini.toBytes(), c.expected);
    }
}

// Long sections are looked up through an index rather than line by line;
// both ways must give the same answers.
FormatCase longSection()
{
    // The input has blanks around each = and no blank line at its end, while output is its normal
    // form. Both grow in the same loop, which keeps their lines in the same order.
    std::string input = "[Long]\r\n";
    std::string output = "[Long]\r\n";
    // Makes Key0 to Key39, so the reads of KEY39 and Key40 fall on the last key and just past it.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        input += "Key" + n + " = " + n + "\r\n";
        // Key30 is the one line the steps change. They write it as key30, but the expected line
        // keeps its place and the spelling Key30, with 300 for 30.
        output += "Key" + n + "=" + (i == 30 ? std::string("300") : n) + "\r\n";
        // After Key20 come a second key5 in capitals and a line without =. Reading key5 must still
        // give 5 and not dup, and the plain line must be kept but not found as a key. An index
        // that let the last duplicate win, or took in lines without =, would fail here.
        if (i == 20) {
            input += "KEY5=dup\r\nplain line\r\n";
            output += "KEY5=dup\r\nplain line\r\n";
        }
    }
    // Reads come both before and after the writes. Key30 is updated in place and New is appended,
    // then both are read back, so an index built by the first reads must still be right once the
    // section has changed.
    return {"long section",
            input,
            {expect(u"LONG", u"key5", u"5"), expect(u"long", u"KEY39", u"39"), missing(u"Long", u"plain line"),
             missing(u"Long", u"Key40"), write(u"long", u"key30", u"300"), write(u"Long", u"New", u"n"),
             expect(u"Long", u"KEY30", u"300"), expect(u"Long", u"new", u"n")},
            output + "New=n\r\n\r\n"};
}

// Starts from an empty file and lets the writes create the section and its twenty keys, so lookups
// must stay right while a section grows, not only when it is loaded long. The steps write all
// keys, read them all in the other case, then update one.
FormatCase sectionGrowingLong()
{
    // No input and no steps yet; expected starts with the header that the first write must create.
    FormatCase c{"section growing long by writes", "", {}, "[A]\r\n"};
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        c.steps.push_back(write(u"A", u"k" + Utf8::decode(n), Utf8::decode(n)));
        // This describes the bytes after the last step, so k3 already stands as three, although
        // the steps first write 3 and change it only at the end.
        c.expected += "k" + n + "=" + (i == 3 ? std::string("three") : n) + "\r\n";
    }
    // These reads come before the update, so K3 must still give 3 here like every other key gives
    // its own number.
    for (int i = 0; i < 20; ++i) {
        const std::u16string n = Utf8::decode(std::to_string(i));
        c.steps.push_back(expect(u"A", u"K" + n, n));
    }
    // Written as K3, yet the file keeps the spelling k3 of the first write, and the line stays
    // fourth in the section.
    c.steps.push_back(write(u"A", u"K3", u"three"));
    c.steps.push_back(expect(u"A", u"k3", u"three"));
    c.expected += "\r\n";
    return c;
}

// Builds a file whose one value holds the bytes 0x80 to 0xFF in order. It is already in normal
// form, so the same string serves as input and as expected output. The value starts with a
// continuation byte, which is not valid UTF-8, so the file is read as ANSI.
std::string everyHighByte()
{
    std::string out = bytes("[A]\r\nk=");
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end.
    for (int b = 0x80; b <= 0xFF; ++b)
        out += char(b);
    return out + bytes("\r\n\r\n");
}

}  // namespace

// The expected strings share one normal form: CR LF after each line, no blanks around names and
// values that were read, comments and lines before the first section gone, and a blank line after
// each section, even an empty or the last one. Of duplicate keys or sections the first is read and
// updated, and the others are written back too.
void textForm()
{
    // In the odd section names, the ] that closes a header must end the line: [a]b] opens the
    // section a]b, while [A] x is a plain line inside it, so z=2 is added after that line. In the
    // line == the first = ends an empty key and the second is its value. The NUL case passes the
    // length 3 itself, since a string made from the bare literal would stop after the a.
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

// A mark decides the encoding first. Without one, valid UTF-8 with something beyond ASCII is read
// as UTF-8 and everything else as ANSI, here Windows-1252. Writing keeps the encoding, except that
// ANSI becomes UTF-8 with a mark when a character does not fit or when its bytes would read back
// as UTF-8.
void encodings()
{
    // Both characters exist in Windows-1252, as the bytes E9 80, so this text serves the ANSI
    // cases as well as the UTF-16 ones. E9 80 before a CR is not valid UTF-8, so an ANSI file
    // holding it needs no mark.
    const std::u16string eAcuteEuro = u"\u00E9\u20AC";
    // Windows-1252 has no such letter, so writing it to an ANSI file forces UTF-8 with a mark;
    // UTF-8 and UTF-16 files take it and stay as they are.
    const std::u16string omega = u"\u03A9";
    // In the case with a comment, its byte FF makes the whole input invalid UTF-8, so C3 A9 is
    // read as two ANSI characters. Once the comment is dropped, C3 A9 alone would be valid UTF-8,
    // hence the mark and C3 83 C2 A9. After a mark, bad bytes do not lead to ANSI: each becomes
    // U+FFFD, so E2 82 gives two. The literal is split before the A there, because the hex escape
    // would otherwise swallow it.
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

}  // namespace initest
