// A main window created as the program creates it, on the simulated card,
// in a fresh working folder, with scripted dialogs and a log window.
#pragma once

#include "ScriptedDialogs.h"

#include "app/ProgramWindows.h"
#include "bank/Station.h"
#include "app/logFormUnit.h"
#include "mainwindow/Ostrel_Unit1.h"
#include "widgets/RelayPanelView.h"
#include "widgets/RotatableEditBox.h"
#include "widgets/RotatableLabel.h"

#include <HalvexSim.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

class MainWindowFixture {
public:
    // prepare runs in the working folder before the window is created.
    template <typename Prepare>
    explicit MainWindowFixture(Prepare prepare)
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir.path());
        HalvexSim_Reset();
        HalvexSim_SetSettleMs(0);
        prepare(workDir.path());
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        windows = std::make_unique<ProgramWindows>(std::move(scripted));
        form = windows->mainWindow();
        log = windows->logWindow();
    }
    MainWindowFixture() : MainWindowFixture([](const QString&) {}) {}

    ~MainWindowFixture()
    {
        windows.reset();
        QDir::setCurrent(previousDir);
    }

    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    QString path(const QString& name) const { return workDir.filePath(name); }
    TRelayFrame* relay(int i) const { return form->relay(i); }
    QStringList logLines() const
    {
        const QString text = log->getLog();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // The centre of an input pin of a switch, in the switch panel.
    QPointF pinCentre(int relayIndex, TLine line) const
    {
        const vornalis::TRectF box = relay(relayIndex)->PinCircleLoc[line];
        return {relay(relayIndex)->x() + (double(box.Left) + box.Right) / 2.0, (double(box.Top) + box.Bottom) / 2.0};
    }
    void clickPin(int relayIndex, TLine line, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF p = pinCentre(relayIndex, line);
        form->RelayPanelMouseDown(form->RelayPanel, button, Qt::NoModifier, float(p.x()), float(p.y()));
    }

    // A readback within the settle limit of a selection says SETTLING; the
    // window's own timer reads 200 ms after a click.
    void waitPastSettling() const { QTest::qWait(windows->station().bank.settleLimitMs() + 5); }

    QTemporaryDir workDir;
    QString previousDir;
    std::unique_ptr<ProgramWindows> windows;
    TOstrelForm* form = nullptr;
    TLogForm* log = nullptr;
    ScriptedDialogs* dialogs = nullptr;
};

}  // namespace testsupport
