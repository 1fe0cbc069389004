// Vornalis: creates the main window, then the log window, and runs until the
// main window is closed.
#include "app/Startup.h"

#if !defined(_WIN32)
#include <csignal>
#endif

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // A file size limit (ulimit -f) would otherwise end the program at the
    // write that passes it; ignored, the write fails with EFBIG, and the
    // journal takes it as a full disk: stopped, and tried again.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return runVornalis(argc, argv);
}
