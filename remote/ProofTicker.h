// The ticks of a client's proof reads, one every interval from the moment
// it starts, without drift: on Linux a timerfd, whose ticks keep to their
// schedule however late each is handled (Qt's millisecond timers are
// rescheduled from when they fired, so ten 1 ms ticks take 11 ms and a relay
// that settles in 10 ms is read a millisecond late). Elsewhere a QTimer.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace vornalis::remote {

class ProofTicker : public QObject {
    Q_OBJECT
public:
    explicit ProofTicker(int intervalMs, QObject* parent = nullptr);
    ~ProofTicker() override;

    ProofTicker(const ProofTicker&) = delete;
    ProofTicker& operator=(const ProofTicker&) = delete;

    void start();
    void stop();
    bool isActive() const { return fActive; }

signals:
    void ticked();

private:
    void expired();

    int fIntervalMs;
    bool fActive = false;
    int fDescriptor = -1;
    QSocketNotifier* fNotifier = nullptr;
    QTimer* fTimer = nullptr;
};

}  // namespace vornalis::remote
