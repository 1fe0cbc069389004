// The relay journal's costs: the average time of a logged event written in
// a click-sized transaction, the file's bytes per event, and the selection
// at a time looked up among a million events.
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
    journal.recordSelection(relay, from, to, SelectionOrigin::Window);
}

void BM_JournalEvent(benchmark::State& state)
{
    QTemporaryDir dir;
    QString error;
    auto journal = Journal::open(dir.filePath(QStringLiteral("j.sqlite")), &error);
    long n = 0;
    for (auto _ : state) {
        click(*journal, n++);
        journal->flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    state.counters["us_per_event"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JournalEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A million events, written as ticks and clicks would, then looked up.
void BM_JournalMillion(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.sqlite"));
    QString error;
    auto journal = Journal::open(path, &error);
    constexpr long kClicks = 500000;
    for (long n = 0; n < kClicks; ++n) {
        click(*journal, n);
        if (n % 50 == 49)
            journal->flush();
    }
    journal->flush();
    {
        QSqlQuery checkpoint(QSqlDatabase::database(journal->connectionName()));
        checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const double bytes = double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size());
    QSqlQuery range(QSqlDatabase::database(journal->connectionName()));
    range.exec(QStringLiteral("SELECT min(t), max(t), count(*) FROM event"));
    range.next();
    const qint64 first = range.value(0).toLongLong();
    const qint64 last = range.value(1).toLongLong();
    const double events = range.value(2).toDouble();
    std::mt19937_64 random(7);
    std::uniform_int_distribution<qint64> when(first, last);
    for (auto _ : state) {
        const auto selection = journal->selectionAt(QDateTime::fromMSecsSinceEpoch(when(random), Qt::UTC));
        benchmark::DoNotOptimize(selection);
    }
    state.counters["bytes_per_event"] = bytes / events;
    state.counters["events"] = events;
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
