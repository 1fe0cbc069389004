// The last hour of the journal's timeline for the page, read as the health
// window reads its live hour: in a thread of its own, only the rows written
// since the last read, the hour sliding on with the clock. A request asked
// while a read is under way waits for the next read, so that it sees what
// happened before it asked.
#pragma once

#include "health/HealthTimeline.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vornalis::journal {
class Journal;
}

namespace vornalis::web {

class TimelineReader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHourMs = 3600 * 1000LL;
    // The timeline of the hour up to now (ms UTC), or nothing when the
    // journal could not be read.
    using Answer = std::function<void(const std::optional<health::Timeline>& timeline, qint64 now)>;

    explicit TimelineReader(QObject* parent = nullptr);
    // Waits for a read under way; its answers are not given.
    ~TimelineReader() override;

    // The journal read from; null: none (the reader forgets what it read).
    void setJournal(journal::Journal* journal);
    void ask(Answer answer);

private:
    void start();
    void readDone(const health::TimelineBuilder& builder, bool ok, qint64 now);

    journal::Journal* fJournal = nullptr;
    health::TimelineBuilder fBuilder;
    bool fBuilderUsed = false;
    std::unique_ptr<QThread> fThread;
    std::vector<Answer> fWaiting;   // for the next read
    std::vector<Answer> fReading;   // answered by the read under way
};

}  // namespace vornalis::web
