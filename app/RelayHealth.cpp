#include "app/RelayHealth.h"

#include "app/BankSignals.h"
#include "bank/SwitchBank.h"
#include "health/HealthWindow.h"
#include "journal/Journal.h"

#include <cstdio>

RelayHealth::RelayHealth(BankSignals& bank, const QString& journalPath) : fBank(bank)
{
    using vornalis::journal::Journal;
    if (journalPath.isEmpty())
        return;
    QString error;
    fJournal = Journal::open(journalPath, &error);
    if (!fJournal) {
        fJournalProblem = error;
        report(error);
        return;
    }
    connect(fJournal.get(), &Journal::failed, this, &RelayHealth::report);
    Journal* journal = fJournal.get();
    connect(&bank, &BankSignals::selectionMade, journal,
            [journal](int relay, TLine previous, TLine input, vornalis::bank::SelectionOrigin origin, quint32,
                      const QString&) { journal->recordSelection(relay, previous, input, origin); });
    connect(&bank, &BankSignals::switchStateChanged, journal, &Journal::recordSwitchState);
    connect(&bank, &BankSignals::cardStatusChanged, journal, &Journal::recordCardStatus);
    // The card may have been set up before the journal existed.
    if (const std::string status = bank.bank().cardStatus().text(); !status.empty())
        fJournal->recordCardStatus(QString::fromStdString(status));
}

RelayHealth::~RelayHealth()
{
    // The window reads the journal: it goes first.
    fHealthWindow.reset();
    fJournal.reset();
}

void RelayHealth::showHealthWindow()
{
    if (!fHealthWindow) {
        fHealthWindow = std::make_unique<HealthWindow>(fBank.bank(), fJournal.get());
        // Switches and inputs by the operator's labels, as the bank holds them now.
        const vornalis::bank::SwitchBank& bank = fBank.bank();
        fHealthWindow->setLabelSource([&bank](int relay, int input) {
            const vornalis::bank::LabelKey key =
                input == 0 ? vornalis::bank::LabelKey::Relay : vornalis::bank::inputLabelKey(input);
            return QString::fromStdU16String(bank.label(relay - 1, key));
        });
    }
    fHealthWindow->show();
    fHealthWindow->raise();
    fHealthWindow->activateWindow();
    fHealthWindow->refresh();
}

void RelayHealth::closeHealthWindow()
{
    if (fHealthWindow)
        fHealthWindow->close();
}

void RelayHealth::report(const QString& message)
{
    // The log window lists driver calls only.
    std::fprintf(stderr, "Vornalis: %s\n", message.toLocal8Bit().constData());
}
