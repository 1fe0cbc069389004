/*
 * Ignores SIGXFSZ for the whole process; does nothing on Windows.
 */
#include "app/FileSizeSignal.h"

#ifndef _WIN32
#include <csignal>
#endif

void ignoreFileSizeSignal()
{
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
