// A switch's input as the operator writes it: channel 23 is switch 2,
// input 3. The window, remote control, the page and the health window all
// write and read channels this way.
#pragma once

#include "bank/BankShape.h"

#include <optional>

namespace vornalis::bank {

struct ChannelNumber {
    int switchNumber = 0;  // 1..5
    int input = 0;         // 1..4

    // 23 for switch 2, input 3.
    constexpr int number() const { return switchNumber * 10 + input; }
    // The channel a number names; nothing when it names no switch 1..5 and
    // input 1..4.
    static constexpr std::optional<ChannelNumber> from(long long number)
    {
        if (number < 11 || number > kSwitchCount * 10 + kInputCount)
            return std::nullopt;
        const ChannelNumber channel{int(number / 10), int(number % 10)};
        if (channel.input < 1 || channel.input > kInputCount)
            return std::nullopt;
        return channel;
    }
};

}  // namespace vornalis::bank
