// The configuration file engine without Qt, on every target: the text form
// and its encodings byte for byte, integer values, file names, files on disk
// (atomic replacement, refusals, names beyond ASCII) and bytes of any kind,
// which load and write back stably. Several thousand
// generated documents are read, updated and written; every byte written and
// every value read is folded into a digest that scripts/cross-check compares
// across the targets.
// This file holds the helpers the parts share and runs the parts in order.
#include "IniFileTestSupport.h"

#include "configfile/Utf8.h"

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#endif

namespace initest {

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

std::string relaySection(int n, int selPosition)
{
    const std::string num = std::to_string(n);
    return "[Relay " + num + "]\r\nInputBankLabel=INPUT BANK " + num + "\r\nRelayLabel=RELAY " + num
           + "\r\nOutputLabel=LABEL\r\nOutputNameLabel=OUTPUT " + num
           + "\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\nRightLabel=LABEL\r\nSelPosition="
           + std::to_string(selPosition) + "\r\n\r\n";
}

}  // namespace initest

int main(int argc, char** argv)
{
    check::only(argc, argv);
    using namespace initest;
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
        {"section lines", [](Digest&) { sectionLines(); }},
        {"path names", [](Digest&) { pathNames(); }},
        {"generated documents", generatedDocuments},
        {"on disk", [](Digest&) { onDisk(); }},
        {"bad input", [](Digest&) { badInput(); }},
    };
    for (const auto& part : parts) {
        if (!check::wanted(part.name))
            continue;
        check::Case scope(part.name);
        try {
            part.run(digest);
        } catch (const std::exception& e) {
            CHECK_EQ(std::string(e.what()), std::string("no exception"));
        }
    }
    removeTestFolder();
    std::printf("engine digest: %016llx\n", static_cast<unsigned long long>(digest.value()));
    return check::finish();
}
