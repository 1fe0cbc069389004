// What the parts of the configuration file engine's console test share:
// byte strings, encodings, the relay section the program writes, the
// numbers every target draws alike and the digest. Each part is a file of
// its own (inifile_format.cpp, inifile_values.cpp, inifile_generated.cpp,
// inifile_disk.cpp); inifile_test.cpp runs them in order.
#pragma once

#include "configfile/IniFile.h"

#include "tests/common/check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace initest {

// Keeps embedded NUL bytes, which a plain const char* would cut off.
template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

std::string utf8(std::u16string_view text);

std::string utf16(std::u16string_view text, bool bigEndian);

std::optional<std::u16string> read(const IniFile& ini, std::u16string_view section, std::u16string_view key);

// One relay's settings as the program writes them.
std::string relaySection(int n, int selPosition);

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

// inifile_format.cpp
void textForm();
void encodings();

// inifile_values.cpp
void fiveRelaysFromScratch();
void integers();
void sectionLines();
void pathNames();

// inifile_generated.cpp
void generatedDocuments(Digest& digest);

// inifile_disk.cpp
void onDisk();
void badInput();
// The folder onDisk() and badInput() work in, for main() to remove.
void removeTestFolder();

}  // namespace initest
