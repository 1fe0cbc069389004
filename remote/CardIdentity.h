// What *IDN? names as the card: asked of the card library the program has
// actually loaded, at run time, so that a real card's library is never
// reported as the simulator.
#pragma once

#include <string>

namespace vornalis::remote {

// The model that *IDN? and the web page's LAN identification name.
inline constexpr char kInstrumentModel[] = "Switch bank 5xSP4T";

// "SIM" when the loaded card library is the simulated one (it exports the
// simulator's control functions), else "CARD".
std::string cardIdentity();

// True when the loaded card library exports a function of that name.
bool cardLibraryExports(const char* name);

}  // namespace vornalis::remote
