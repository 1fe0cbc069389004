/*
 * Starts the web server's listening when the options ask for it, and turns a failure into one line
 * on stderr and a false result.
 */
#include "app/WebFace.h"

#include "app/CommandLine.h"
#include "web/WebServer.h"

#include <QFileInfo>
#include <QHostAddress>

#include <cstdio>

bool listenWebIfAsked(vornalis::web::WebServer& web, const CommandLineOptions& options, const QString& program)
{
    // Not being asked counts as success, so false means only that listening failed.
    if (!options.web)
        return true;
    QString error;
    if (web.listen(QHostAddress(options.webAddress), options.webPort, error))
        return true;
    std::fprintf(stderr, "%s: %s\n", QFileInfo(program).fileName().toLocal8Bit().constData(),
                 error.toLocal8Bit().constData());
    return false;
}
