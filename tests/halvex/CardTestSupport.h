// What the parts of the card test share: the card's state as comparable
// text, the driver calls the cases repeat, the manual clock, environment
// variables and the files the library writes. Each part is a file of its
// own (card_ports.cpp, card_relays.cpp, card_refusals.cpp, card_trace.cpp,
// card_environment.cpp); card_test.cpp runs them in order.
#pragma once

#include "HalvexSim.h"
#include "tests/common/check.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cardtest {

using Block = std::array<std::uint8_t, 6>;

constexpr std::uint8_t kUntouched = 0xAB;

// Six bytes from twelve hex digits, e.g. "5AA53C000000".
Block block(const char* hex);

// The six port bytes with only the given bits set.
std::string portsWithBits(std::initializer_list<int> bits);

// The stuck inputs as "25=0,30=1", lowest bit first.
std::string stuckBits();

// Everything the control API shows, as one comparable line.
std::string cardState();

// All 48 bits through ReadInputBit, as six port bytes.
std::string readAllBits();

// 0 or 1, or -1 when the read fails.
int readBit(std::uint32_t bit);

std::uint32_t writeBit(std::uint32_t bit, std::uint8_t level);

// The set-up the program makes at start: ports 0-2 outputs at 0.
std::uint32_t setUpLikeTheProgram();

std::uint32_t setUp(std::uint8_t tristate, std::uint8_t outputMask, const char* dataHex,
                    std::uint32_t device = SoleDevice);

std::uint32_t selective(std::uint8_t output, std::uint8_t outputMask, const char* dataHex, const char* dataMaskHex,
                        std::uint8_t tristate, std::uint8_t tristateMask, std::uint32_t device = SoleDevice);

void advance(std::uint32_t ms);

void startFromPowerOn();

// A null value unsets the variable.
void setVariable(const char* name, const char* value);

// Unsets every variable the library reads.
void unsetVariables();

// Text mode on Windows writes \r\n; the lines are what matters.
std::string fileText(const char* path);

// The lines of text, without the empty one after the last newline.
std::vector<std::string> linesOf(const std::string& text);

inline constexpr const char* kTraceFile = "portable_card_trace.log";
inline constexpr const char* kStderrFile = "portable_card_stderr.log";
inline constexpr const char* kMissingFile = "no-such-folder/portable_card_trace.log";

// card_ports.cpp
void resetRestoresPowerOnState();
void setUpPorts();
void selectiveSetUp();
void singleBits();
void floatingPortReleasesItsRelays();

// card_relays.cpp
void eachRelayInputFollowsItsDriveBit();
void settleTimeline();
void settleTimeSources();
void stuckInputs();
void clockNeverRunsBackwards();
void allRelaysEnergised();

// card_refusals.cpp
void badArgumentsChangeNothing();
void absentCardAnswersNothing();
void controlRangesAndStatusTexts();

// card_trace.cpp
void eachCallWritesOneTraceLine();
void traceStopsAndMoves();
void callCounters();
void concurrentCallers();

// card_environment.cpp
void settingsFromEnvironment();
void traceFromEnvironment();
void failingCalls();

}  // namespace cardtest
