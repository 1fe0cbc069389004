// Cost of the configuration file engine on large files: load, update 100
// keys and write, for a 1 MB and a 10 MB file. The cost must grow in line
// with the size; the closing line reports the 10 MB / 1 MB ratio.
#include "platform/TMemIniFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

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

// Prints as usual and then the cost ratio of the two sizes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto small = seconds_.find("loadUpdateWrite/1/real_time");
        const auto large = seconds_.find("loadUpdateWrite/10/real_time");
        if (small != seconds_.end() && large != seconds_.end() && small->second > 0) {
            std::printf("load+update+write, 10 MB / 1 MB cost: %.2f (must be at most 12)\n",
                        large->second / small->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK(loadUpdateWrite)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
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
