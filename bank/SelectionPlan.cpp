/*
 * Turns a change of selection into at most two driver calls and their log text, without touching
 * the card. planSelection checks the requested position, then fills the calls in the order they
 * are to be carried out; logLine and failureLine only format.
 */
#include "bank/SelectionPlan.h"

namespace vornalis::bank {

namespace {

DriverCall bitWrite(std::uint32_t oBit, std::uint8_t level)
{
    DriverCall call;
    call.kind = DriverCall::Kind::WriteOutputBit;
    call.bitIndex = static_cast<std::uint8_t>(oBit);
    call.level = level;
    return call;
}

DriverCall maskedWrite(std::uint32_t oBit, std::uint8_t level)
{
    DriverCall call;
    call.kind = DriverCall::Kind::SetupPortsSelective;
    call.bitIndex = static_cast<std::uint8_t>(oBit);
    call.level = level;
    const auto bit = static_cast<std::uint8_t>(1u << (call.bitIndex % 8));
    const std::size_t port = call.bitIndex / 8;
    if (port < call.data.size()) {
        call.dataMask[port] = bit;
        // Bit index 6 gives mask 0x40 in port 0, with data 0x40 to select or 0xBF to release. An
        // index of 48 or more leaves both arrays zero.
        call.data[port] = level != 0 ? bit : static_cast<std::uint8_t>(~bit);
    }
    return call;
}

}  // namespace

SelectionPlan planSelection(const std::array<TRelayPositionData, TLineCount>& positions, TLine previous,
                            TLine requested, DriveMode mode)
{
    SelectionPlan plan;
    // The output's and the end marker's table entries name another switch's bits.
    if (requested != ilNone && !isInput(requested))
        return plan;
    plan.accepted = true;
    // The release comes first, so that the old and new contacts are not both driven. Choosing the
    // same input again skips it and only repeats the select.
    if (mode == DriveMode::BitWrite && requested != previous && isInput(previous))
        plan.calls[std::size_t(plan.callCount++)] = bitWrite(positions[previous].oBit, kReleaseLevel);
    // Still accepted, possibly with no calls at all.
    if (requested == ilNone)
        return plan;
    const std::uint32_t oBit = positions[requested].oBit;
    plan.calls[std::size_t(plan.callCount++)] =
        mode == DriveMode::BitWrite ? bitWrite(oBit, kSelectLevel) : maskedWrite(oBit, kSelectLevel);
    return plan;
}

std::string logLine(const DriverCall& call, std::uint32_t deviceIndex)
{
    std::string line = call.kind == DriverCall::Kind::WriteOutputBit ? "WriteOutputBit(" : "SetupPortsSelective(";
    line += std::to_string(deviceIndex);
    line += ", ";
    line += std::to_string(unsigned(call.bitIndex));
    // Any level but zero is logged as -1, so kSelectLevel (0xFF) reads as -1.
    line += call.level != 0 ? ", -1);" : ", 0);";
    return line;
}

std::string failureLine(std::uint32_t status)
{
    return "  failed: status " + std::to_string(status);
}

}  // namespace vornalis::bank
