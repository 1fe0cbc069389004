// The readback timer of a station without a window: reads the bank every
// second, and once 200 ms after a selection, as the window's timer does.
#pragma once

#include "bank/BankListener.h"

#include <QObject>

#include <string>
#include <vector>

class QTimer;

namespace vornalis::bank {
class SwitchBank;
}

class HeadlessReadback : public QObject, public vornalis::bank::BankListener {
    Q_OBJECT
public:
    explicit HeadlessReadback(vornalis::bank::SwitchBank& bank, QObject* parent = nullptr);
    ~HeadlessReadback() override;

    void start();
    QTimer* timer() const { return fTimer; }

private:
    void readbackWanted(int delayMs) override;
    void tick();

    vornalis::bank::SwitchBank& fBank;
    QTimer* fTimer;
};

// Writes the bank's log lines to standard output, one a line, so that a
// service manager keeps them.
class StandardOutputLog final : public vornalis::bank::BankListener {
public:
    void logLine(const std::string& line) override;
};

// Names on standard error, once per load, the route lines a loaded file had
// that are no route: a window shows them in its top bar, a headless station
// has only this to say that a save would leave them out.
class RouteProblemReport final : public vornalis::bank::BankListener {
public:
    explicit RouteProblemReport(const vornalis::bank::SwitchBank& bank) : fBank(bank) {}
    void routesChanged() override;

private:
    const vornalis::bank::SwitchBank& fBank;
    std::vector<std::string> fReported;
};
