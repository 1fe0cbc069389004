/*
 * Passes the four card calls straight to the driver library's functions, arguments in the same
 * order, and hands back the status each returns. Nothing is checked, stored or retried on the way,
 * so a caller sees exactly what the driver reported.
 */
#include "bank/HalvexCardPort.h"

#include "dio/Halvex.h"

namespace vornalis::bank {

std::uint32_t HalvexCardPort::setupPorts(std::uint32_t deviceIndex, std::uint8_t tristate,
                                         const std::uint8_t* outputMask, const std::uint8_t* data)
{
    return SetupPorts(deviceIndex, tristate, outputMask, data);
}

std::uint32_t HalvexCardPort::setupPortsSelective(std::uint32_t deviceIndex, const std::uint8_t* output,
                                                  const std::uint8_t* outputMask, const std::uint8_t* data,
                                                  const std::uint8_t* dataMask, const std::uint8_t* tristate,
                                                  const std::uint8_t* tristateMask)
{
    return SetupPortsSelective(deviceIndex, output, outputMask, data, dataMask, tristate, tristateMask);
}

// The level read comes back through value; the returned number is the driver's status and must not
// be taken for the level.
std::uint32_t HalvexCardPort::readInputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex, std::uint8_t* value)
{
    return ReadInputBit(deviceIndex, bitIndex, value);
}

std::uint32_t HalvexCardPort::writeOutputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex, std::uint8_t level)
{
    return WriteOutputBit(deviceIndex, bitIndex, level);
}

}  // namespace vornalis::bank
