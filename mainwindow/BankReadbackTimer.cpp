/*
 * Drives the bank's periodic reads and lets the bank, which it listens to, set the delay before
 * the next one.
 */
#include "mainwindow/BankReadbackTimer.h"

#include "bank/ReadbackTiming.h"
#include "bank/SwitchBank.h"

BankReadbackTimer::BankReadbackTimer(vornalis::bank::SwitchBank& bank, QObject* parent) : QTimer(parent), fBank(bank)
{
    setObjectName(QStringLiteral("ReadbackTimer"));
    // A tick a second, not up to 5 % later.
    setTimerType(Qt::PreciseTimer);
    setInterval(vornalis::bank::kReadbackIntervalMs);
    connect(this, &QTimer::timeout, this, &BankReadbackTimer::tick);
    fBank.addListener(this);
}

BankReadbackTimer::~BankReadbackTimer()
{
    fBank.removeListener(this);
}

void BankReadbackTimer::tick()
{
    // Undoes a delay set by readbackWanted, and comes before the read so that a delay asked for
    // during it stands.
    stop();
    setInterval(vornalis::bank::kReadbackIntervalMs);
    start();
    fBank.readbackTick();
}

void BankReadbackTimer::readbackWanted(int delayMs)
{
    stop();
    setInterval(delayMs);
    start();
}
