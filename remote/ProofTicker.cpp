/*
 * Emits ticked() at a fixed interval between start() and stop(). On Linux the constructor opens a
 * timerfd whose notifier leads to expired(), which reads the descriptor and passes the tick on;
 * where there is none, a QTimer is connected straight to the signal. start() and stop() branch on
 * fTimer, which is set only in that second case.
 */
#include "remote/ProofTicker.h"

#include <QSocketNotifier>
#include <QTimer>

#ifdef __linux__
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace vornalis::remote {

ProofTicker::ProofTicker(int intervalMs, QObject* parent) : QObject(parent), fIntervalMs(intervalMs)
{
#ifdef __linux__
    // Non-blocking, because stop() reads until nothing is left and would otherwise hang there.
    fDescriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fDescriptor >= 0) {
        fNotifier = new QSocketNotifier(fDescriptor, QSocketNotifier::Read, this);
        fNotifier->setEnabled(false);
        connect(fNotifier, &QSocketNotifier::activated, this, &ProofTicker::expired);
        return;
    }
#endif
    // No timerfd: Qt's timer, a little late at each tick.
    fTimer = new QTimer(this);
    fTimer->setTimerType(Qt::PreciseTimer);
    fTimer->setInterval(intervalMs);
    connect(fTimer, &QTimer::timeout, this, &ProofTicker::ticked);
}

ProofTicker::~ProofTicker()
{
#ifdef __linux__
    if (fDescriptor >= 0) {
        // The notifier goes before the descriptor it watches is closed.
        delete fNotifier;
        ::close(fDescriptor);
    }
#endif
}

void ProofTicker::start()
{
    fActive = true;
    if (fTimer) {
        fTimer->start();
        return;
    }
#ifdef __linux__
    itimerspec every{};
    every.it_interval.tv_sec = fIntervalMs / 1000;
    // 1500 ms gives 1 s and 500000000 ns.
    every.it_interval.tv_nsec = long(fIntervalMs % 1000) * 1000000L;
    // A zero it_value would disarm the timer; this way the first tick comes one interval after the
    // start.
    every.it_value = every.it_interval;
    ::timerfd_settime(fDescriptor, 0, &every, nullptr);
    fNotifier->setEnabled(true);
#endif
}

void ProofTicker::stop()
{
    fActive = false;
    if (fTimer) {
        fTimer->stop();
        return;
    }
#ifdef __linux__
    const itimerspec never{};
    ::timerfd_settime(fDescriptor, 0, &never, nullptr);
    fNotifier->setEnabled(false);
    // Ticks that expired before the stop are dropped with it.
    std::uint64_t expirations = 0;
    while (::read(fDescriptor, &expirations, sizeof expirations) > 0) {
    }
#endif
}

void ProofTicker::expired()
{
#ifdef __linux__
    std::uint64_t expirations = 0;
    // Ticks missed while the loop was busy come as one: a read is a read.
    if (::read(fDescriptor, &expirations, sizeof expirations) != sizeof expirations || !fActive)
        return;
#endif
    emit ticked();
}

}  // namespace vornalis::remote
