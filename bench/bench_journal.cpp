// The relay journal's costs: the CPU of a click's events (a release and a
// selection) until they are committed, by both threads; the file's bytes per
// event; and the selection at a time looked up among a million events.
// bench/journal_sqlite.py is the click's reference: Python's sqlite3 writing
// the same two rows and committing, in WAL mode.
#include "journal/Journal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <random>

namespace {

using vornalis::bank::SelectionOrigin;
using vornalis::journal::Journal;

// A release and a selection, as a click from one input to another writes.
void click(Journal& journal, long n)
{
    const int relay = int(n % 5) + 1;
    const auto from = static_cast<TLine>(n % 4 + 1);
    const auto to = static_cast<TLine>((n + 1) % 4 + 1);
    journal.recordSelection(relay, from, to, SelectionOrigin::Window, 0, {}, true);
}

std::unique_ptr<Journal> openJournal(const QString& path)
{
    QString error;
    auto journal = Journal::open(path, &error);
    if (!journal || !journal->waitUntilOpen())
        qFatal("no journal: %s", qPrintable(journal ? journal->stoppedReason() : error));
    return journal;
}

// As the program does it: the click queues its events, the event loop's
// turn hands them to the writer, the writer commits. CPU of the whole
// process, both threads.
void BM_JournalClickCpu(benchmark::State& state)
{
    QTemporaryDir dir;
    auto journal = openJournal(dir.filePath(QStringLiteral("j.sqlite")));
    long n = 0;
    for (auto _ : state) {
        click(*journal, n++);
        QCoreApplication::processEvents();
        if (!journal->waitForCommitted(journal->queuedSequence()))
            state.SkipWithError("not committed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_JournalClickCpu)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(3.0);

// A million events, written as ticks and clicks would, then looked up.
void BM_JournalMillion(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.sqlite"));
    auto journal = openJournal(path);
    constexpr long kClicks = 500000;
    for (long n = 0; n < kClicks; ++n) {
        click(*journal, n);
        if (n % 50 == 49)
            journal->flush();
        // Within the queue's bound: none of them is dropped.
        if (n % 20000 == 19999)
            journal->flushAndWait(600000);
    }
    journal->flushAndWait(600000);
    const vornalis::journal::JournalSummary summary = journal->summary().value_or(vornalis::journal::JournalSummary{});
    const qint64 first = summary.firstEvent.toMSecsSinceEpoch();
    const qint64 last = QDateTime::currentMSecsSinceEpoch();
    std::mt19937_64 random(7);
    std::uniform_int_distribution<qint64> when(first, last);
    for (auto _ : state) {
        const auto selection = journal->selectionAt(QDateTime::fromMSecsSinceEpoch(when(random), Qt::UTC));
        benchmark::DoNotOptimize(selection);
    }
    journal.reset();  // folds the write-ahead log into the file
    state.counters["bytes_per_event"] = double(QFileInfo(path).size()) / double(summary.eventCount);
    state.counters["events"] = double(summary.eventCount);
}
BENCHMARK(BM_JournalMillion)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
