// A minimal test harness for the Qt-free console tests: they also run on
// targets where no test framework is built (32-bit Linux, Windows under wine).
//
//   CHECK(condition)          counts a pass or prints the failed condition
//   CHECK_EQ(actual, expected) also prints both values when they differ
//   check::Case scope("name")  names the table row that the following checks
//                              belong to, in failure messages
//   check::only(argc, argv)    runs only the parts whose name holds the first
//                              argument (e.g. `switchbank_test settleTable`)
//   CHECK_PART(function)       runs a part of the program, by its function's name
//   return check::finish();    prints "N passed, N failed", 1 on a failure
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace check {

struct Counts {
    int passed = 0;
    int failed = 0;
    const char* caseName = nullptr;
    std::string only;  // run only the parts whose name holds this
    int partsRun = 0;
};

inline Counts& counts()
{
    static Counts c;
    return c;
}

// Names the checks made while it lives; cases nest by replacing the name.
class Case {
public:
    explicit Case(const char* name) : fPrevious(counts().caseName) { counts().caseName = name; }
    ~Case() { counts().caseName = fPrevious; }
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

private:
    const char* fPrevious;
};

// Printable ASCII as it is, other bytes as \xNN, so that line ends and
// encodings show.
inline std::string describe(const std::string& value)
{
    std::string out = "\"";
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", b);
            out += code;
        }
    }
    return out + '"';
}

// UTF-16 text: printable ASCII as it is, other code units as \uNNNN.
inline std::string describe(const std::u16string& value)
{
    std::string out = "u\"";
    for (const char16_t u : value) {
        if (u >= 0x20 && u < 0x7F && u != u'\\') {
            out += char(u);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", unsigned(u));
            out += code;
        }
    }
    return out + '"';
}

inline std::string describe(const char* value)
{
    return value == nullptr ? std::string("null") : describe(std::string(value));
}

inline std::string describe(bool value)
{
    return value ? "true" : "false";
}

// Floats with all the digits that tell two of them apart, and their bits.
inline std::string describe(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08lX)", static_cast<double>(value),
                  static_cast<unsigned long>(bits));
    return text;
}

template <typename T>
    requires std::is_integral_v<T>
std::string describe(T value);

template <typename T>
std::string describe(const std::optional<T>& value)
{
    return value ? describe(*value) : std::string("nothing");
}

template <typename T>
    requires std::is_integral_v<T>
std::string describe(T value)
{
    char text[32];
    if constexpr (std::is_signed_v<T>)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

inline bool record(bool ok, const char* what, const char* file, int line, const std::string& detail = {})
{
    Counts& c = counts();
    if (ok) {
        ++c.passed;
        return true;
    }
    ++c.failed;
    std::printf("FAIL %s:%d%s%s%s: %s%s\n", file, line, c.caseName != nullptr ? " [" : "",
                c.caseName != nullptr ? c.caseName : "", c.caseName != nullptr ? "]" : "", what,
                detail.c_str());
    std::fflush(stdout);
    return false;
}

template <typename A, typename E>
bool recordEqual(const A& actual, const E& expected, const char* what, const char* file, int line)
{
    bool equal = false;
    if constexpr (std::is_convertible_v<A, const char*> && std::is_convertible_v<E, const char*>)
        equal = std::string(actual) == std::string(expected);
    else
        equal = actual == expected;
    if (equal)
        return record(true, what, file, line);
    return record(false, what, file, line,
                  "\n    actual:   " + describe(actual) + "\n    expected: " + describe(expected));
}

// The first argument, unless it is an option ("--bits"), names the parts to run.
inline void only(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0)
        counts().only = argv[1];
}

inline bool wanted(const char* name)
{
    Counts& c = counts();
    const bool run = c.only.empty() || std::string(name).find(c.only) != std::string::npos;
    if (run)
        ++c.partsRun;
    return run;
}

inline void part(const char* name, void (*run)())
{
    if (wanted(name))
        run();
}

inline int finish()
{
    const Counts& c = counts();
    if (!c.only.empty() && c.partsRun == 0) {
        std::printf("no part named like \"%s\"\n", c.only.c_str());
        return 1;
    }
    std::printf("%d passed, %d failed\n", c.passed, c.failed);
    std::fflush(stdout);
    return c.failed == 0 ? 0 : 1;
}

}  // namespace check

#define CHECK_PART(function) ::check::part(#function, function)
#define CHECK(condition) ::check::record(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected) \
    ::check::recordEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
