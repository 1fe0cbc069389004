// Starts the program as it starts itself, says "painted" on stdout once the
// main window has been painted, and ends there. The start-up benchmark
// times it from outside.
#include "app/Startup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    StartupHooks hooks;
    hooks.afterFirstPaint = [](TOstrelForm*) {
        std::fputs("painted\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    return runVornalis(argc, argv, hooks);
}
