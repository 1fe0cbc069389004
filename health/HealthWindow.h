// The relay health window: per switch its diagnosis, per contact its closures
// and when it was last proven, and a timeline of the last hour or a chosen
// day, all named by the operator's labels when a label source is set. The
// timeline is read from the journal file in a thread of its own: a live
// period reads only what was written since its last read, a past day is
// read once.
#pragma once

#include "health/HealthNames.h"
#include "health/HealthTimeline.h"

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

    // Where the switches' and inputs' labels come from (input 0: the
    // relay's label); without one they are named by number.
    void setLabelSource(vornalis::health::LabelSource source);

    // Shows what the journal knows now and reads what is new of the timeline.
    void refresh();
    // The timeline shows this day rather than the last hour.
    void showDay(const QDate& day);
    void showLastHour();
    // True while a timeline read is under way (tests wait for it).
    bool isReading() const { return fReader != nullptr; }
    // The timeline's reads from the file so far.
    int timelineReads() const { return fTimelineReads; }

    QTableWidget* contactTable() const { return fContacts; }
    QLabel* diagnosisLabel(int relay) const { return fDiagnoses[std::size_t(relay - 1)]; }
    QLabel* cardLabel() const { return fCardLabel; }
    TimelineView* timelineView() const { return fTimeline; }

private:
    void showCounts();
    void startReading();
    void timelineRead(const vornalis::health::TimelineBuilder& builder, bool ok, qint64 now);
    // The period the range controls choose now, and whether it slides on.
    vornalis::health::TimelineBuilder periodChosen(qint64 now, bool& lastHour) const;
    void showTimeline(qint64 now);

    const vornalis::bank::SwitchBank& fBank;
    vornalis::journal::Journal* fJournal;
    vornalis::health::HealthNames fNames;
    std::array<QLabel*, vornalis::journal::kSwitches> fDiagnoses{};
    QLabel* fJournalLabel;
    QLabel* fCardLabel;
    QTableWidget* fContacts;
    QComboBox* fRange;
    QDateEdit* fDay;
    TimelineView* fTimeline;
    QTimer* fRefreshTimer;
    std::unique_ptr<QThread> fReader;
    bool fReadAgain = false;
    // What was read of the period shown; a new period starts afresh.
    vornalis::health::TimelineBuilder fBuilder;
    bool fBuilderIsLastHour = false;
    bool fBuilderUsed = false;
    int fTimelineReads = 0;
};
