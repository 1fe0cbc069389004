#include "app/HeadlessReports.h"

#include "bank/SwitchBank.h"

#include <cstdio>

void StandardOutputLog::logLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void RouteProblemReport::routesChanged()
{
    // Also called for a route defined or deleted: the same lines are not
    // said again.
    if (fBank.routeProblems() == fReported)
        return;
    fReported = fBank.routeProblems();
    for (const std::string& problem : fReported)
        std::fprintf(stderr, "Vornalis: %s\n", problem.c_str());
}
