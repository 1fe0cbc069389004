// The instrument's identification as *IDN? answers it: maker, model, the
// card (SIM or CARD) and the program's version. The page shows the same line.
#pragma once

#include <string>
#include <string_view>

namespace vornalis::remote {

std::string identification(std::string_view cardText, std::string_view version);

}  // namespace vornalis::remote
