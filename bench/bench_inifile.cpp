// Cost of the configuration file engine on large files: load, update 100
// keys and write, for a 1 MB and a 10 MB file. The cost must grow in line
// with the size; the closing line reports the 10 MB / 1 MB ratio.
#include "platform/TMemIniFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

struct Sample {
    QString path;
    int sections = 0;
    qint64 bytes = 0;
};

// A file of relay sections about `megabytes` MB in size, made once.
const Sample& sample(int megabytes)
{
    static std::map<int, Sample> samples;
    Sample& s = samples[megabytes];
    if (!s.path.isEmpty())
        return s;
    QByteArray out;
    const qsizetype size = qsizetype(megabytes) << 20;
    out.reserve(size + 512);
    while (out.size() < size) {
        const QByteArray n = QByteArray::number(++s.sections);
        out += "[Relay " + n + "]\r\nInputBankLabel=INPUT BANK " + n + "\r\nRelayLabel=RELAY " + n
            + "\r\nOutputLabel=LABEL\r\nOutputNameLabel=OUTPUT " + n
            + "\r\nBottomLabel=LABEL\r\nLeftLabel=LABEL\r\nTopLabel=LABEL\r\nRightLabel=LABEL\r\nSelPosition=0\r\n\r\n";
    }
    s.path = workDir().filePath(QStringLiteral("sample-%1MB.RFSwitchConfig").arg(megabytes));
    QFile file(s.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        std::abort();
    s.bytes = out.size();
    return s;
}

void loadUpdateWrite(benchmark::State& state)
{
    const Sample& s = sample(int(state.range(0)));
    for (auto _ : state) {
        TMemIniFile ini(s.path);
        // Spread over the whole file, plus keys that do not exist yet.
        for (int i = 0; i < 100; ++i) {
            const QString section = QStringLiteral("Relay %1").arg(1 + qint64(i) * s.sections / 100);
            ini.WriteString(section, i % 2 ? QStringLiteral("RelayLabel") : QStringLiteral("NewKey"),
                            QStringLiteral("UPDATED"));
        }
        ini.UpdateFile();
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void load(benchmark::State& state)
{
    const Sample& s = sample(int(state.range(0)));
    for (auto _ : state) {
        TMemIniFile ini(s.path);
        benchmark::DoNotOptimize(ini);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

// One look-up must not depend on the size of the file.
void lookUp(benchmark::State& state)
{
    const Sample& s = sample(int(state.range(0)));
    const TMemIniFile ini(s.path);
    const QString section = QStringLiteral("relay %1").arg(s.sections / 2);
    const QString key = QStringLiteral("OUTPUTNAMELABEL");
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString(section, key, QString()));
}

double smallest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Prints as usual and then the cost ratio of the two sizes, from the median
// and from the fastest repetition (the one least disturbed by other work on
// the machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_name.function_name == "loadUpdateWrite")
                times_[{run.aggregate_name, run.run_name.args}] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* statistic : {"", "median", "min"}) {
            const auto small = times_.find({statistic, "1"});
            const auto large = times_.find({statistic, "10"});
            if (small == times_.end() || large == times_.end() || small->second <= 0)
                continue;
            std::printf("load+update+write%s%s: 1 MB %.1f ms, 10 MB %.1f ms, ratio %.2f (at most 12)\n",
                        *statistic ? ", " : "", statistic, small->second, large->second,
                        large->second / small->second);
        }
    }

private:
    std::map<std::pair<std::string, std::string>, double> times_;
};

}  // namespace

BENCHMARK(loadUpdateWrite)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", smallest)
    ->ReportAggregatesOnly(true);
BENCHMARK(load)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(lookUp)->Arg(1)->Arg(10);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
