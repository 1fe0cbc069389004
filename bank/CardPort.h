// The four driver functions as the bank calls them: the card maker's
// library in the program, a fake in tests.
#pragma once

#include <cstdint>

namespace vornalis::bank {

class CardPort {
public:
    virtual ~CardPort() = default;

    virtual std::uint32_t setupPorts(std::uint32_t deviceIndex, std::uint8_t tristate,
                                     const std::uint8_t* outputMask, const std::uint8_t* data) = 0;
    virtual std::uint32_t setupPortsSelective(std::uint32_t deviceIndex, const std::uint8_t* output,
                                              const std::uint8_t* outputMask, const std::uint8_t* data,
                                              const std::uint8_t* dataMask, const std::uint8_t* tristate,
                                              const std::uint8_t* tristateMask) = 0;
    virtual std::uint32_t readInputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex, std::uint8_t* value) = 0;
    virtual std::uint32_t writeOutputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex, std::uint8_t level) = 0;
};

}  // namespace vornalis::bank
