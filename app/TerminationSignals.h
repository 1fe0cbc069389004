// SIGINT and SIGTERM as events: a headless server ends through its event
// loop, closing its port, rather than being killed. The signals are blocked
// and read from a signalfd, so no code runs inside a signal handler.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the signals. Call before any thread starts (before the
    // application object), so that every thread inherits the mask.
    TerminationSignals();
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Starts watching; needs the application object. `received` is emitted
    // once per signal.
    void watch();

signals:
    void received();

private:
    void readSignal();

    int fFd = -1;
    QSocketNotifier* fNotifier = nullptr;
};
