// The relay journal and the health window joined to the switch bank: the
// bank's news becomes journal rows, and a request opens the health window.
// The program, and tests that want a journal, make one.
#pragma once

#include "journal/Journal.h"

#include <QObject>
#include <QString>

#include <memory>

class BankSignals;
class HealthWindow;

class RelayHealth : public QObject {
    Q_OBJECT
public:
    // journalPath empty: no journal. A journal that cannot be opened is said
    // in one line on stderr; the program goes on.
    RelayHealth(BankSignals& bank, const QString& journalPath,
                const vornalis::journal::JournalOptions& journalOptions = {});
    ~RelayHealth() override;

    // Null when the journal is off or could not be opened.
    vornalis::journal::Journal* journal() const { return fJournal.get(); }
    // Why a journal that was asked for could not be opened; empty otherwise.
    const QString& journalProblem() const { return fJournalProblem; }
    // Null until first asked for.
    HealthWindow* healthWindow() const { return fHealthWindow.get(); }
    void showHealthWindow();
    // Closes the health window, if one was opened.
    void closeHealthWindow();

private:
    void report(const QString& message);

    BankSignals& fBank;
    std::unique_ptr<vornalis::journal::Journal> fJournal;
    QString fJournalProblem;
    bool fJournalStopped = false;
    std::unique_ptr<HealthWindow> fHealthWindow;
};
