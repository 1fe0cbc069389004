// What every face of a running station shares, window or not: the bank's
// news as signals, the journal and health window, remote control and the
// web page. Start-up builds it; the remote and web tests build it too, so
// that they test the program's own wiring.
#pragma once

#include "app/BankSignals.h"
#include "app/JournalAnswerGate.h"
#include "app/RelayHealth.h"
#include "remote/BankAccess.h"

#include <memory>

#if VORNALIS_WITH_WEB
#include "web/WebServer.h"
#endif

struct CommandLineOptions;

namespace vornalis::bank {
struct Station;
}
namespace vornalis::remote {
class ScpiServer;
}

#if VORNALIS_WITH_WEB
using WebFaceServer = vornalis::web::WebServer;
#else
// A build without the page: nothing listens, nothing is served.
struct WebFaceServer {
    void stopServing() {}
};
#endif

class StationServices {
public:
    // Serves remote control and the page as the options ask (options.listen,
    // options.web); the server and the web server listen already, or not.
    StationServices(vornalis::bank::Station& station, const CommandLineOptions& options,
                    vornalis::remote::ScpiServer& server, WebFaceServer& web);
    // The web server outlives the station; it lets go of the bank here.
    ~StationServices();

    StationServices(const StationServices&) = delete;
    StationServices& operator=(const StationServices&) = delete;

    RelayHealth& health() { return fHealth; }
    vornalis::remote::BankAccess& access() { return fAccess; }
    BankSignals& bankSignals() { return fSignals; }

private:
    static QString configDirFor(const CommandLineOptions& options);

    WebFaceServer& fWeb;
    BankSignals fSignals;
    RelayHealth fHealth;
    vornalis::remote::BankAccess fAccess;
    std::unique_ptr<JournalAnswerGate> fGate;
};
