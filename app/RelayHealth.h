// The relay journal and the health window joined to the main window: the
// window's signals become journal rows, and its health request opens the
// health window. The program, and tests that want a journal, make one.
#pragma once

#include "journal/Journal.h"

#include <QObject>
#include <QString>

#include <memory>

class HealthWindow;
class TLogForm;
class TOstrelForm;


class RelayHealth : public QObject {
    Q_OBJECT
public:
    // journalPath empty: no journal. A journal that cannot be opened is said
    // in one line in the log window and on stderr; the program goes on.
    RelayHealth(TOstrelForm& form, TLogForm* log, const QString& journalPath,
                const vornalis::journal::JournalOptions& journalOptions = {});
    ~RelayHealth() override;

    // Null when the journal is off or could not be opened.
    vornalis::journal::Journal* journal() const { return fJournal.get(); }
    // Null until first asked for.
    HealthWindow* healthWindow() const { return fHealthWindow.get(); }
    void showHealthWindow();

private:
    void report(const QString& message);

    TOstrelForm& fForm;
    TLogForm* fLog;
    std::unique_ptr<vornalis::journal::Journal> fJournal;
    bool fJournalStopped = false;
    std::unique_ptr<HealthWindow> fHealthWindow;
};
