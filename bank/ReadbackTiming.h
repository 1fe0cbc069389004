// How often the card is read back: every second, and once 200 ms after a
// selection so that the operator sees the result soon.
#pragma once

namespace vornalis::bank {

inline constexpr int kReadbackIntervalMs = 1000;
inline constexpr int kReadbackAfterSelectionMs = 200;

}  // namespace vornalis::bank
