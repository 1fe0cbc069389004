// A switch's positions, the card bits and pin numbers of each position, and
// the levels written to select or release an input.
#pragma once

#include <array>
#include <cstdint>

// One position of a switch; also the index of every per-position array.
enum TLine : std::uint8_t {
    ilNone = 0,  // nothing selected, nothing read back
    ilRight,     // input 1: the arrow points right
    ilBottom,    // input 2: the arrow points down
    ilLeft,      // input 3: the arrow points left
    ilTop,       // input 4: the arrow points up
    ilCenter,    // the output (common) pin
    ilLast       // end marker
};

inline constexpr int TLineCount = 7;

// True for the four inputs, the only positions that own a drive bit of
// their own switch.
inline constexpr bool isInput(int line)
{
    return line >= ilRight && line <= ilTop;
}

struct TRelayPositionData {
    std::uint32_t iBit = 0;    // card bit read back to learn whether the position is connected
    std::uint32_t oBit = 0;    // card bit written to connect the position
    std::uint32_t guiBit = 0;  // pin number shown in the drawing
};

// Indexed by a truth value: the entry for false selects (0xFF), the entry
// for true releases (0x00).
inline constexpr std::array<std::uint8_t, 2> MAP_RELAY_ACTIVE_POLARITY = {0xFF, 0x00};

inline constexpr std::uint8_t kSelectLevel = MAP_RELAY_ACTIVE_POLARITY[false];
inline constexpr std::uint8_t kReleaseLevel = MAP_RELAY_ACTIVE_POLARITY[true];

// The numbering of switch relayIndex (0..4); all zero for ilNone, ilLast
// and anything else that is not a pin.
inline TRelayPositionData relayNumbering(std::int32_t relayIndex, int line)
{
    if (line < ilRight || line > ilCenter)
        return {};
    const std::int32_t r = relayIndex;
    const std::int32_t p = line;
    return {static_cast<std::uint32_t>(4 * r + p + 23), static_cast<std::uint32_t>(4 * r + p - 1),
            static_cast<std::uint32_t>(10 * r + p + 10)};
}
