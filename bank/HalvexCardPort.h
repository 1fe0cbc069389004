// The card port over the driver library the program is linked with.
#pragma once

#include "bank/CardPort.h"

namespace vornalis::bank {

// Has no members of its own: the card a call reaches is chosen by its deviceIndex alone, and state
// between calls is left to the caller and the driver. Each override returns the driver's status,
// where 0 is success.
class HalvexCardPort final : public CardPort {
public:
    std::uint32_t setupPorts(std::uint32_t deviceIndex, std::uint8_t tristate, const std::uint8_t* outputMask,
                             const std::uint8_t* data) override;
    std::uint32_t setupPortsSelective(std::uint32_t deviceIndex, const std::uint8_t* output,
                                      const std::uint8_t* outputMask, const std::uint8_t* data,
                                      const std::uint8_t* dataMask, const std::uint8_t* tristate,
                                      const std::uint8_t* tristateMask) override;
    // One bit a call, so reading several contacts takes several calls, each with its own status.
    std::uint32_t readInputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex, std::uint8_t* value) override;
    std::uint32_t writeOutputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex, std::uint8_t level) override;
};

}  // namespace vornalis::bank
