// The switch bank as the program runs it: the card library it is linked
// with, the bank over it, and the bank's configuration files.
#pragma once

#include "bank/HalvexCardPort.h"
#include "bank/StationFiles.h"
#include "bank/SwitchBank.h"

namespace vornalis::bank {

struct Station {
    HalvexCardPort port;
    SwitchBank bank{port};
    StationFiles files{bank};
};

}  // namespace vornalis::bank
