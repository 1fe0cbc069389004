#include "remote/CardIdentity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vornalis::remote {

bool cardLibraryExports(const char* name)
{
#ifdef _WIN32
    const HMODULE library = GetModuleHandleW(L"halvex.dll");
    return library != nullptr && GetProcAddress(library, name) != nullptr;
#else
    // The card library is loaded with the program, so its functions are in
    // the global scope.
    return dlsym(RTLD_DEFAULT, name) != nullptr;
#endif
}

std::string cardIdentity()
{
    // Only the simulator has control functions; a driver has none.
    return cardLibraryExports("HalvexSim_Reset") ? "SIM" : "CARD";
}

}  // namespace vornalis::remote
