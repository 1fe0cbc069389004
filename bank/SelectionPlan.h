// What selecting an input of one switch does to the card: the driver calls,
// in order, and the log line of each. The frame carries them out.
#pragma once

#include "bank/RelayModel.h"

#include <array>
#include <cstdint>
#include <string>

namespace vornalis::bank {

enum class DriveMode {
    BitWrite,  // release the input left behind, then set the new one, one bit at a time
    Masked     // one masked port write that sets the new input's bit only
};

struct DriverCall {
    enum class Kind { WriteOutputBit, SetupPortsSelective };
    Kind kind = Kind::WriteOutputBit;
    std::uint8_t bitIndex = 0;  // the output bit written
    std::uint8_t level = 0;     // kSelectLevel or kReleaseLevel
    // Masked writes only: one byte per port, zero but for the port of bitIndex.
    std::array<std::uint8_t, 6> data{};
    std::array<std::uint8_t, 6> dataMask{};
};

struct SelectionPlan {
    bool accepted = false;  // false: the position is no input of this switch, nothing happens
    int callCount = 0;
    std::array<DriverCall, 2> calls{};
};

// The calls that move a switch from `previous` to `requested`. Only the four
// inputs and ilNone are accepted; ilNone writes no select bit (it releases the
// previous input in bit-write mode), and nothing is released when the switch
// had no input of its own selected.
SelectionPlan planSelection(const std::array<TRelayPositionData, TLineCount>& positions, TLine previous,
                            TLine requested, DriveMode mode);

// "WriteOutputBit(4294967293, 5, 0);" and "SetupPortsSelective(4294967293, 6, -1);".
std::string logLine(const DriverCall& call, std::uint32_t deviceIndex);

// The line that follows the log line of a call that failed.
std::string failureLine(std::uint32_t status);

}  // namespace vornalis::bank
