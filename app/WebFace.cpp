#include "app/WebFace.h"

#include "app/CommandLine.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "web/WebServer.h"

#include <QFileInfo>
#include <QHostAddress>

#include <cstdio>

QString renameOpenRefusal()
{
    return QStringLiteral("a label is being renamed in the window");
}

void attachWebToWindow(vornalis::web::WebServer& web, TOstrelForm& window)
{
    TOstrelForm* form = &window;
    web.setDriveMode([form] { return form->driveMode(); });
    // The rename box holds the operator's typing; the page does not act
    // behind their back while it is open.
    web.setSelectionGuard([form](int, TLine) { return form->inEditMode ? renameOpenRefusal() : QString(); });
}

bool listenWebIfAsked(vornalis::web::WebServer& web, const CommandLineOptions& options, const QString& program)
{
    if (!options.web)
        return true;
    QString error;
    if (web.listen(QHostAddress(options.webAddress), options.webPort, error))
        return true;
    std::fprintf(stderr, "%s: %s\n", QFileInfo(program).fileName().toLocal8Bit().constData(),
                 error.toLocal8Bit().constData());
    return false;
}
