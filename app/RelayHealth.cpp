#include "app/RelayHealth.h"

#include "app/BankSignals.h"
#include "bank/SwitchBank.h"
#include "health/HealthWindow.h"
#include "journal/Journal.h"

#include <cstdio>

RelayHealth::RelayHealth(BankSignals& bank, const QString& journalPath,
                         const vornalis::journal::JournalOptions& journalOptions)
    : fBank(bank)
{
    using vornalis::journal::Journal;
    if (journalPath.isEmpty())
        return;
    QString error;
    fJournal = Journal::open(journalPath, &error, journalOptions);
    if (!fJournal) {
        fJournalProblem = error;
        report(error);
        // A journal asked for and not written is a status item.
        bank.bank().setJournalStopped(error.toStdString());
        return;
    }
    // Once when it stops or is refused, once when it resumes; its first
    // opening is not news.
    connect(fJournal.get(), &Journal::writingChanged, this, [this](bool writing, const QString& reason) {
        if (writing && fJournalStopped)
            report(QStringLiteral("journal %1 written again").arg(fJournal->path()));
        else if (!writing)
            report(fJournal->isRefused() ? reason : QStringLiteral("Journal stopped: ") + reason);
        fJournalStopped = !writing;
        fBank.bank().setJournalStopped(writing ? std::nullopt : std::optional<std::string>(reason.toStdString()));
    });
    Journal* journal = fJournal.get();
    // Every row carries the bank's own selection and proof.
    const vornalis::bank::SwitchBank& state = bank.bank();
    journal->setBankState([&state] {
        Journal::BankState now;
        for (int r = 0; r < vornalis::bank::kSwitchCount; ++r) {
            const vornalis::bank::SwitchState& s = state.state(r);
            now.selection[std::size_t(r)] = isInput(s.selected) ? int(s.selected) : 0;
            now.provenInputs[std::size_t(r)] = s.proven && isInput(s.selected) ? int(s.selected) : 0;
        }
        return now;
    });
    connect(&bank, &BankSignals::selectionMade, journal, &Journal::recordSelection);
    connect(&bank, &BankSignals::switchStateChanged, journal, &Journal::recordSwitchState);
    connect(&bank, &BankSignals::cardStatusChanged, journal, &Journal::recordCardStatus);
    connect(&bank, &BankSignals::interlockOnCardChanged, journal, &Journal::recordInterlockOnCard);
    connect(&bank, &BankSignals::closuresCleared, journal, &Journal::recordClear);
    connect(&bank, &BankSignals::lockChanged, journal, &Journal::recordLock);
    // The counts the file holds join the bank's, once read.
    connect(journal, &Journal::storedClosuresRead, this,
            [this] { fBank.bank().addStoredClosures(fJournal->storedClosures()); });
    // The card may have been set up before the journal existed.
    if (const std::string status = bank.bank().cardStatus().text(); !status.empty())
        fJournal->recordCardStatus(QString::fromStdString(status));
    // So may a rule the card breaks: its start-up read comes with the set-up.
    for (const vornalis::bank::InterlockRule* rule : bank.bank().rulesBrokenOnCard())
        fJournal->recordInterlockOnCard(QString::fromStdString(vornalis::bank::brokenOnCardText(*rule)), true);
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
