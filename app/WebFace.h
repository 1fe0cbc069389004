// The web server joined to the station's other faces: what a selection from
// the page shares with a click in the window.
#pragma once

#include <QString>

class TOstrelForm;
struct CommandLineOptions;

namespace vornalis::web {
class WebServer;
}

// A selection from the page reads the window's drive-mode check box, as a
// click does, and is refused while the window's rename box is open.
void attachWebToWindow(vornalis::web::WebServer& web, TOstrelForm& window);

// Listens when --web asks: false, with the reason said in one line on
// stderr, when the address cannot be listened on.
bool listenWebIfAsked(vornalis::web::WebServer& web, const CommandLineOptions& options, const QString& program);

// What the page says while the window's rename box is open.
QString renameOpenRefusal();
