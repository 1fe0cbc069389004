/*
 * Reads the journal's last hour in a worker thread, one read at a time, and hands the result to
 * those who asked. ask queues an answer and starts a read if none runs; readDone, back in this
 * object's thread, gives the answers and starts the next read if more wait.
 */
#include "web/TimelineReader.h"

#include "journal/Journal.h"

#include <QDateTime>

#include <limits>

namespace vornalis::web {

namespace {

// The live hour's period has no end of its own: it slides on with the clock.
constexpr qint64 kOpenEnd = std::numeric_limits<qint64>::max() / 2;

}  // namespace

TimelineReader::TimelineReader(QObject* parent) : QObject(parent) {}

TimelineReader::~TimelineReader()
{
    if (fThread)
        fThread->wait();
}

void TimelineReader::setJournal(journal::Journal* journal)
{
    fJournal = journal;
    fBuilderUsed = false;
}

void TimelineReader::ask(Answer answer)
{
    fWaiting.push_back(std::move(answer));
    if (!fThread)
        start();
}

void TimelineReader::start()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!fJournal) {
        std::vector<Answer> answers;
        answers.swap(fWaiting);
        // The list was swapped out first, since an answer may call ask again and change fWaiting
        // during the loop.
        for (const Answer& answer : answers)
            answer(std::nullopt, now);
        return;
    }
    if (!fBuilderUsed) {
        fBuilder = health::TimelineBuilder(now - kHourMs, kOpenEnd);
        fBuilderUsed = true;
    }
    fReading.swap(fWaiting);
    fWaiting.clear();
    // What waits in memory is written first, so the reader sees it.
    fJournal->flush();
    // The thread works on its own copy, so fBuilder is not shared between threads and a failed
    // read leaves it as it was.
    health::TimelineBuilder builder = fBuilder;
    builder.forgetBefore(now - kHourMs);
    fThread.reset(QThread::create([this, path = fJournal->path(), builder, now]() mutable {
        const bool ok = health::readTimeline(path, builder, now);
        QMetaObject::invokeMethod(
            this, [this, builder, ok, now] { readDone(builder, ok, now); }, Qt::QueuedConnection);
    }));
    fThread->start();
}

void TimelineReader::readDone(const health::TimelineBuilder& builder, bool ok, qint64 now)
{
    // The queued call can arrive before the thread has quite ended, and a running QThread must not
    // be destroyed.
    fThread->wait();
    fThread.reset();
    if (ok && fBuilderUsed)
        fBuilder = builder;
    std::vector<Answer> answers;
    answers.swap(fReading);
    for (const Answer& answer : answers)
        answer(ok ? std::optional<health::Timeline>(fBuilder.timeline(now - kHourMs, now)) : std::nullopt, now);
    if (!fWaiting.empty())
        start();
}

}  // namespace vornalis::web
