/*
 * Sends a station's state changes as sd_notify messages; without libsystemd the same methods do
 * nothing, so callers need no condition.
 */
#include "app/ServiceNotifier.h"

#if VORNALIS_WITH_SYSTEMD
#include <systemd/sd-daemon.h>

#include <cstdint>

ServiceNotifier::ServiceNotifier()
{
    std::uint64_t usec = 0;
    fWatchdog = sd_watchdog_enabled(0, &usec) > 0 && usec > 0;
}

void ServiceNotifier::ready(const QString& status) const
{
    const QByteArray state = "READY=1\nSTATUS=" + status.toUtf8();
    // The 0 leaves the notify socket's environment variable in place, which alive() and stopping()
    // still need.
    sd_notify(0, state.constData());
}

void ServiceNotifier::alive() const
{
    if (fWatchdog)
        sd_notify(0, "WATCHDOG=1");
}

void ServiceNotifier::stopping() const
{
    sd_notify(0, "STOPPING=1");
}

#else

ServiceNotifier::ServiceNotifier() = default;
void ServiceNotifier::ready(const QString&) const {}
void ServiceNotifier::alive() const {}
void ServiceNotifier::stopping() const {}

#endif
