#include "app/RelayHealth.h"

#include "app/logFormUnit.h"
#include "health/HealthWindow.h"
#include "journal/Journal.h"
#include "mainwindow/Ostrel_Unit1.h"

#include <cstdio>

RelayHealth::RelayHealth(TOstrelForm& form, TLogForm* log, const QString& journalPath,
                         const vornalis::journal::JournalOptions& journalOptions)
    : fForm(form), fLog(log)
{
    using vornalis::journal::Journal;
    if (!journalPath.isEmpty()) {
        QString error;
        fJournal = Journal::open(journalPath, &error, journalOptions);
        if (!fJournal) {
            report(error);
        } else {
            // Said once each time it stops; resuming is said too.
            // Once when it stops or is refused, once when it resumes; its
            // first opening is not news.
            connect(fJournal.get(), &Journal::writingChanged, this, [this](bool writing, const QString& reason) {
                if (writing && fJournalStopped)
                    report(QStringLiteral("journal %1 written again").arg(fJournal->path()));
                else if (!writing)
                    report(fJournal->isRefused() ? reason : QStringLiteral("Journal stopped: ") + reason);
                fJournalStopped = !writing;
            });
            Journal* journal = fJournal.get();
            connect(&form, &TOstrelForm::selectionMade, journal,
                    [journal](int relay, TLine previous, TLine input, vornalis::bank::SelectionOrigin origin) {
                        journal->recordSelection(relay, previous, input, origin);
                    });
            connect(&form, &TOstrelForm::switchStateChanged, fJournal.get(), &Journal::recordSwitchState);
            connect(&form, &TOstrelForm::cardStatusChanged, fJournal.get(), &Journal::recordCardStatus);
            // The window was set up before the journal existed.
            if (const QString status = QString::fromStdString(form.cardStatus().text()); !status.isEmpty())
                fJournal->recordCardStatus(status);
        }
    }
    connect(&form, &TOstrelForm::healthWindowRequested, this, &RelayHealth::showHealthWindow);
}

RelayHealth::~RelayHealth()
{
    // The window reads the journal: it goes first.
    fHealthWindow.reset();
    fJournal.reset();
}

void RelayHealth::showHealthWindow()
{
    if (!fHealthWindow)
        fHealthWindow = std::make_unique<HealthWindow>(fJournal.get());
    fHealthWindow->show();
    fHealthWindow->raise();
    fHealthWindow->activateWindow();
    fHealthWindow->refresh();
}

void RelayHealth::report(const QString& message)
{
    const QString line = QStringLiteral("Vornalis: ") + message;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    if (fLog)
        fLog->setLog(line);
}
