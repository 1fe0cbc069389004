// How many switches the bank has, how many inputs each, and the eight
// labels of a switch: the one home of these numbers and names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vornalis::bank {

inline constexpr int kSwitchCount = 5;
inline constexpr int kInputCount = 4;

// A switch's labels, in the frame's child order, which is also the order
// of their keys in a configuration file.
enum class LabelKey : std::uint8_t {
    InputBank,   // InputBankLabel
    Relay,       // RelayLabel
    Output,      // OutputLabel
    OutputName,  // OutputNameLabel
    Bottom,      // BottomLabel: input 2
    Left,        // LeftLabel: input 3
    Top,         // TopLabel: input 4
    Right,       // RightLabel: input 1
};

inline constexpr int kLabelCount = 8;

inline constexpr std::array<LabelKey, kLabelCount> kLabelKeys = {
    LabelKey::InputBank, LabelKey::Relay, LabelKey::Output, LabelKey::OutputName,
    LabelKey::Bottom,    LabelKey::Left,  LabelKey::Top,    LabelKey::Right};

// The configuration file key of a label, e.g. "RelayLabel"; also the
// label's object name in the window.
inline constexpr std::string_view labelKeyName(LabelKey key)
{
    constexpr std::array<std::string_view, kLabelCount> names = {
        "InputBankLabel", "RelayLabel", "OutputLabel", "OutputNameLabel",
        "BottomLabel",    "LeftLabel",  "TopLabel",    "RightLabel"};
    return names[std::size_t(key)];
}

// The label of input 1..4 (1 right, 2 bottom, 3 left, 4 top).
inline constexpr LabelKey inputLabelKey(int input)
{
    constexpr std::array<LabelKey, kInputCount> keys = {LabelKey::Right, LabelKey::Bottom, LabelKey::Left,
                                                         LabelKey::Top};
    return keys[std::size_t(input - 1)];
}

}  // namespace vornalis::bank
