// The web server as the command line asks for it.
#pragma once

#include <QString>

struct CommandLineOptions;

namespace vornalis::web {
class WebServer;
}

// Listens when --web asks: false, with the reason said in one line on
// stderr, when the address cannot be listened on.
bool listenWebIfAsked(vornalis::web::WebServer& web, const CommandLineOptions& options, const QString& program);
