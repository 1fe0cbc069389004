// Several thousand generated documents, read, updated and written; every
// byte written and every value read goes into the digest.
#include "IniFileTestSupport.h"

#include <climits>
#include <cstdio>
#include <iterator>

namespace initest {

namespace {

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

}  // namespace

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

}  // namespace initest
