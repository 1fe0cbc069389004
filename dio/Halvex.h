// The program's declarations of the digital I/O driver library "halvex".
// The four functions are imported by name when the program is loaded: the
// program links the shared library, it never looks the functions up itself.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define HALVEX_CALL __cdecl
#else
#define HALVEX_CALL
#endif

#if defined(_WIN32)
#if defined(HALVEX_BUILDING_LIBRARY)
#define HALVEX_API __declspec(dllexport)
#else
#define HALVEX_API __declspec(dllimport)
#endif
#else
#define HALVEX_API __attribute__((visibility("default")))
#endif

// Every function returns 0 on success and a nonzero status otherwise.
// halvex/HalvexSim.h describes the simulated card that stands in for the real
// one, with its status codes.

// The device index that stands for the only card present (-3 in 32 bits).
inline constexpr std::uint32_t SoleDevice = 0xFFFFFFFDu;

extern "C" {

// Sets the direction of the six 8-bit ports and the levels of the output bits.
// outputMask: bit k set makes port k an output; data: six bytes, byte k the
// levels of port k. tristate: nonzero floats every port.
HALVEX_API std::uint32_t HALVEX_CALL SetupPorts(std::uint32_t deviceIndex, std::uint8_t tristate,
                                                const std::uint8_t* outputMask,
                                                const std::uint8_t* data);

// Like SetupPorts, but changes only what the masks select: the ports whose bit
// is set in outputMask take the direction of output, the bits set in dataMask
// (six bytes, like data) take the level of data, the ports set in tristateMask
// take the float state of tristate.
HALVEX_API std::uint32_t HALVEX_CALL SetupPortsSelective(
    std::uint32_t deviceIndex, const std::uint8_t* output, const std::uint8_t* outputMask,
    const std::uint8_t* data, const std::uint8_t* dataMask, const std::uint8_t* tristate,
    const std::uint8_t* tristateMask);

// Reads the level of one of the 48 bits into *value (0 clear, 1 set).
HALVEX_API std::uint32_t HALVEX_CALL ReadInputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex,
                                                  std::uint8_t* value);

// Sets one output bit: level 0x00 clears it, any other byte sets it.
HALVEX_API std::uint32_t HALVEX_CALL WriteOutputBit(std::uint32_t deviceIndex, std::uint32_t bitIndex,
                                                    std::uint8_t level);

}  // extern "C"
