/*
 * Drives the bank's readback from a repeating timer, and prints log lines and route problems. A
 * readbackWanted call replaces the wait in progress with its own delay, and the next tick puts the
 * usual interval back.
 */
#include "app/HeadlessReadback.h"

#include "bank/ReadbackTiming.h"
#include "bank/SwitchBank.h"

#include <QTimer>

#include <cstdio>

HeadlessReadback::HeadlessReadback(vornalis::bank::SwitchBank& bank, QObject* parent)
    : QObject(parent), fBank(bank), fTimer(new QTimer(this))
{
    fTimer->setTimerType(Qt::PreciseTimer);
    fTimer->setInterval(vornalis::bank::kReadbackIntervalMs);
    connect(fTimer, &QTimer::timeout, this, &HeadlessReadback::tick);
    fBank.addListener(this);
}

HeadlessReadback::~HeadlessReadback()
{
    fBank.removeListener(this);
}

void HeadlessReadback::start()
{
    fTimer->start();
}

void HeadlessReadback::readbackWanted(int delayMs)
{
    fTimer->stop();
    fTimer->setInterval(delayMs);
    fTimer->start();
}

void HeadlessReadback::tick()
{
    // The interval is restored before the read, so that a readbackWanted arriving during
    // readbackTick keeps its delay.
    fTimer->stop();
    fTimer->setInterval(vornalis::bank::kReadbackIntervalMs);
    fTimer->start();
    fBank.readbackTick();
}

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
    // An empty list is stored too, so the same problems are reported again if they return later.
    fReported = fBank.routeProblems();
    for (const std::string& problem : fReported)
        std::fprintf(stderr, "Vornalis: %s\n", problem.c_str());
}
