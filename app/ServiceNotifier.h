// What a headless station tells the service manager that started it, over
// systemd's notify protocol (libsystemd's sd_notify): ready once its
// listeners accept connections, alive after each readback tick while the
// unit asks for a watchdog, stopping when it ends. Outside a service, and in
// a build without libsystemd (Windows among them), nothing is sent.
#pragma once

#include <QString>

class ServiceNotifier {
public:
    // Reads whether the service manager asks for a watchdog (WATCHDOG_USEC,
    // for this process).
    ServiceNotifier();

    // READY=1, with a status line that systemctl shows.
    void ready(const QString& status) const;
    // WATCHDOG=1 when a watchdog is asked for; nothing otherwise.
    void alive() const;
    // STOPPING=1: the end that follows is asked for, not a failure.
    void stopping() const;

    bool watchdogAsked() const { return fWatchdog; }

private:
    bool fWatchdog = false;
};
