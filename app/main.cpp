// Vornalis: creates the main window, then the log window, and runs until the
// main window is closed.
#include "app/FileSizeSignal.h"
#include "app/Startup.h"

int main(int argc, char** argv)
{
    ignoreFileSizeSignal();
    return runVornalis(argc, argv);
}
