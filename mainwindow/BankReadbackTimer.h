// The station's one readback timer, with a window or without: it reads the
// bank every second, and once 200 ms after a selection (the bank asks for
// that). The main window's ReadbackTimer is one; a headless station makes
// its own.
#pragma once

#include "bank/BankListener.h"

#include <QTimer>

namespace vornalis::bank {
class SwitchBank;
}

class BankReadbackTimer : public QTimer, public vornalis::bank::BankListener {
    Q_OBJECT
public:
    // Listens to the bank until destroyed; the bank outlives it. Not started.
    explicit BankReadbackTimer(vornalis::bank::SwitchBank& bank, QObject* parent = nullptr);
    ~BankReadbackTimer() override;

    // One tick: re-armed at the readback interval, then the bank reads.
    void tick();

private:
    void readbackWanted(int delayMs) override;

    vornalis::bank::SwitchBank& fBank;
};
