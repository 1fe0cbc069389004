// A card library that lacks WriteOutputBit: the program must refuse to start
// with it rather than fail at the first click.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) std::uint32_t SetupPorts(std::uint32_t, std::uint8_t, std::uint8_t*, std::uint8_t*)
{
    return 0;
}
__attribute__((visibility("default"))) std::uint32_t SetupPortsSelective(std::uint32_t, std::uint8_t*, std::uint8_t*,
                                                                         std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                                                         std::uint8_t*)
{
    return 0;
}
__attribute__((visibility("default"))) std::uint32_t ReadInputBit(std::uint32_t, std::uint32_t, std::uint8_t*)
{
    return 0;
}
}
