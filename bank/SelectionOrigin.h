// Where a selection came from, so that the journal can tell a click from a
// loaded file, a remote command or a selection from the web page.
#pragma once

#include <cstdint>

namespace vornalis::bank {

enum class SelectionOrigin : std::uint8_t { Window, Load, Remote, Route, Web };

// "window", "load", "remote", "route", "web": the words the journal stores.
inline const char* originName(SelectionOrigin origin)
{
    switch (origin) {
    case SelectionOrigin::Window: return "window";
    case SelectionOrigin::Load: return "load";
    case SelectionOrigin::Remote: return "remote";
    case SelectionOrigin::Route: return "route";
    case SelectionOrigin::Web: return "web";
    }
    return "";
}

}  // namespace vornalis::bank
