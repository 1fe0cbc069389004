// Renders the main window as a new operator meets it, for the README: the
// program's own windows on the offscreen platform and the simulated card,
// two switches selected and proven, one label renamed, then the window
// grabbed to a PNG. Usage: window_picture OUT.png
#include "app/ProgramWindows.h"
#include "bank/Station.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "platform/TApplication.h"

#include <HalvexSim.h>

#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_picture OUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    HalvexSim_Reset();
    ProgramWindows windows;
    TOstrelForm* form = windows.mainWindow();
    form->show();
    vornalis::bank::SwitchBank& bank = windows.station().bank;
    bank.renameLabel(0, vornalis::bank::LabelKey::Relay, u"Antenna");
    bank.renameLabel(0, vornalis::bank::LabelKey::Right, u"Filter A");
    bank.renameLabel(1, vornalis::bank::LabelKey::Relay, u"Mixer");
    bank.select(0, ilRight, bank.driveMode(), vornalis::bank::SelectionOrigin::Window);
    bank.select(1, ilLeft, bank.driveMode(), vornalis::bank::SelectionOrigin::Window);
    // Readbacks prove both selections, as the window's timer does after a click.
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    if (!form->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "window_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
