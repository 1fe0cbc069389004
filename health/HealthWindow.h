// The relay health window: per switch its diagnosis, per contact its closures
// and when it was last proven, and a timeline of the last hour or a chosen
// day. The timeline is read from the journal file in a thread of its own.
#pragma once

#include "journal/JournalReader.h"

#include <QDate>
#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QTableWidget;
class QThread;
class QTimer;
class TimelineView;

namespace vornalis::bank {
class SwitchBank;
}

namespace vornalis::journal {
class Journal;
}

class HealthWindow : public QWidget {
    Q_OBJECT
public:
    // Without a journal the window says that it is off; the diagnoses come
    // from the bank either way.
    explicit HealthWindow(const vornalis::bank::SwitchBank& bank, vornalis::journal::Journal* journal,
                          QWidget* parent = nullptr);
    ~HealthWindow() override;

    // Shows what the journal knows now and starts reading the timeline.
    void refresh();
    // The timeline shows this day rather than the last hour.
    void showDay(const QDate& day);
    void showLastHour();
    // True while a timeline read is under way (tests wait for it).
    bool isReading() const { return fReader != nullptr; }

    QTableWidget* contactTable() const { return fContacts; }
    QLabel* diagnosisLabel(int relay) const { return fDiagnoses[std::size_t(relay - 1)]; }
    TimelineView* timelineView() const { return fTimeline; }

private:
    void showCounts();
    void startReading();
    void timelineRead(const vornalis::journal::Timeline& timeline);

    const vornalis::bank::SwitchBank& fBank;
    vornalis::journal::Journal* fJournal;
    std::array<QLabel*, vornalis::journal::kSwitches> fDiagnoses{};
    QLabel* fJournalLabel;
    QTableWidget* fContacts;
    QComboBox* fRange;
    QDateEdit* fDay;
    TimelineView* fTimeline;
    QTimer* fRefreshTimer;
    std::unique_ptr<QThread> fReader;
    bool fReadAgain = false;
};
