// The program's hot paths and its long-running behaviour, measured on the
// simulated card with the offscreen platform: a full render, a pointer move
// with its repaint, a readback tick, a click, the log window at a million
// lines, an idle hour, and start-up.
#include "app/ProgramWindows.h"
#include "app/logFormUnit.h"
#include "bank/Station.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "widgets/RelayPanelView.h"
#include "platform/TApplication.h"

#include <HalvexSim.h>
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <memory>

namespace {

// The program's two windows, created as start-up creates them.
struct Program {
    QTemporaryDir folder;
    std::unique_ptr<ProgramWindows> windows;
    TOstrelForm* form = nullptr;

    Program()
    {
        QDir::setCurrent(folder.path());
        HalvexSim_Reset();
        windows = std::make_unique<ProgramWindows>();
        form = windows->mainWindow();
        form->ReadbackTimer->stop();  // ticks are driven by the benchmarks
        form->show();
        QCoreApplication::processEvents();
    }
};

// Made on first use and ended by main before the application object goes.
std::unique_ptr<Program>& theProgram()
{
    static std::unique_ptr<Program> p;
    return p;
}

Program& program()
{
    if (!theProgram())
        theProgram() = std::make_unique<Program>();
    return *theProgram();
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

QString fortyCharacters(int n)
{
    return QStringLiteral("WriteOutputBit(4294967293, 5, -1); %1").arg(n % 100000, 5, 10, QLatin1Char('0'));
}

// The whole window painted again, as the platform paints it on screen.
void BM_FullRender(benchmark::State& state)
{
    Program& p = program();
    for (int first = 0; first < 2; ++first) {  // the first paint moves each body into place
        p.form->Invalidate();
        QCoreApplication::sendPostedEvents();
    }
    for (auto _ : state) {
        p.form->Invalidate();
        QCoreApplication::sendPostedEvents();
    }
    // 1 when a screen reader's layer was on (bench_accessible.py).
    state.counters["accessible"] = QAccessible::isActive() ? 1 : 0;
}
BENCHMARK(BM_FullRender)->Unit(benchmark::kMicrosecond);

void BM_PointerMove(benchmark::State& state)
{
    Program& p = program();
    const TRelayFrame* frame = p.form->relay(2);
    const QPointF onPin(frame->x() + 47, 39);
    const QPointF offPin(600, 420);
    bool over = false;
    for (auto _ : state) {
        const QPointF at = over ? offPin : onPin;
        over = !over;
        p.form->RelayPanelMouseMove(p.form->RelayPanel, Qt::NoModifier, float(at.x()), float(at.y()));
        QCoreApplication::sendPostedEvents();  // the repaint it causes
    }
    state.counters["accessible"] = QAccessible::isActive() ? 1 : 0;
}
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMicrosecond);

void BM_ReadbackTick(benchmark::State& state)
{
    Program& p = program();
    for (int i = 0; i < 5; ++i)
        p.form->relay(i)->doSelectInput(ilLeft);
    for (auto _ : state)
        p.form->ReadbackTimerTimer(p.form->ReadbackTimer);
    p.form->ReadbackTimer->stop();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_ReadbackTick)->Unit(benchmark::kMicrosecond);

// The status items the bank works out again after every readback, with a
// switch in fault (named with its label and time) and a journal stopped.
void BM_StatusItems(benchmark::State& state)
{
    Program& p = program();
    vornalis::bank::SwitchBank& bank = p.windows->station().bank;
    HalvexSim_SetStuck(24 + 4 * 2, 0);  // switch 3, input 1 never closes
    p.form->relay(2)->doSelectInput(ilRight);
    QThread::msleep(unsigned(bank.settleLimitMs() + 5));  // past settling: the reads name the fault
    for (int i = 0; i < 3; ++i)
        p.form->ReadbackTimerTimer(p.form->ReadbackTimer);
    p.form->ReadbackTimer->stop();
    bank.setJournalStopped("disk full");
    if (bank.statusItems().size() != 2)
        state.SkipWithError("the fault and the journal are not both status items");
    for (auto _ : state) {
        bank.refreshStatus();
        benchmark::DoNotOptimize(bank.statusItems().data());
    }
    bank.setJournalStopped(std::nullopt);
    HalvexSim_Reset();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_StatusItems)->Unit(benchmark::kMicrosecond);

void BM_Click(benchmark::State& state)
{
    Program& p = program();
    const TRelayFrame* frame = p.form->relay(1);
    const QPointF right(frame->x() + 117, 39);
    const QPointF left(frame->x() + 47, 39);
    bool toLeft = true;
    for (auto _ : state) {
        const QPointF at = toLeft ? left : right;
        toLeft = !toLeft;
        p.form->RelayPanelMouseDown(p.form->RelayPanel, Qt::LeftButton, Qt::NoModifier, float(at.x()),
                                    float(at.y()));
    }
    p.form->ReadbackTimer->stop();
}
BENCHMARK(BM_Click)->Unit(benchmark::kMicrosecond);

// Appending one line to a log that already holds state.range(0) lines.
void BM_LogAppend(benchmark::State& state)
{
    program();  // the application and windows exist, as in the program
    TLogForm log;
    for (int i = 0; i < state.range(0); ++i)
        log.setLog(fortyCharacters(i));
    int n = 0;
    for (auto _ : state)
        log.setLog(fortyCharacters(n++));
}
BENCHMARK(BM_LogAppend)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_LogMemoryPerLine(benchmark::State& state)
{
    Program& p = program();
    (void)p;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto log = std::make_unique<TLogForm>();
        for (int i = 0; i < 1000000; ++i)
            log->setLog(fortyCharacters(i));
        const std::size_t after = heapInUse();
        state.counters["bytes_per_line"] = double(after - before) / 1000000.0;
    }
}
BENCHMARK(BM_LogMemoryPerLine)->Iterations(1)->Unit(benchmark::kMillisecond);

// The log keeps its newest 1,000,000 lines: a second million appended
// replaces the first without growing its memory.
void BM_LogMemoryBounded(benchmark::State& state)
{
    Program& p = program();
    (void)p;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto log = std::make_unique<TLogForm>();
        int n = 0;
        for (; n < 1000000; ++n)
            log->setLog(fortyCharacters(n));
        const std::size_t atOneMillion = heapInUse() - before;
        for (; n < 2000000; ++n)
            log->setLog(fortyCharacters(n));
        const std::size_t atTwoMillion = heapInUse() - before;
        state.counters["growth_percent"] =
            100.0 * (double(atTwoMillion) - double(atOneMillion)) / double(atOneMillion);
    }
}
BENCHMARK(BM_LogMemoryBounded)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleHour(benchmark::State& state)
{
    Program& p = program();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            p.form->ReadbackTimerTimer(p.form->ReadbackTimer);
            QCoreApplication::sendPostedEvents();
        }
        const std::size_t before = heapInUse();
        for (int i = 0; i < 3600; ++i) {
            p.form->ReadbackTimerTimer(p.form->ReadbackTimer);
            QCoreApplication::sendPostedEvents();
        }
        const std::size_t after = heapInUse();
        state.counters["heap_growth_bytes"] = double(after) - double(before);
    }
    p.form->ReadbackTimer->stop();
}
BENCHMARK(BM_IdleHour)->Iterations(1)->Unit(benchmark::kMillisecond);

// From starting the program's process to its window painted once.
void BM_Startup(benchmark::State& state)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_probe");
    QTemporaryDir folder;
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        QElapsedTimer timer;
        timer.start();
        process.start(probe, {});
        if (!process.waitForReadyRead(10000)) {
            state.SkipWithError("the start-up probe did not report");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        process.waitForFinished(10000);
    }
}
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theProgram().reset();
    return 0;
}
