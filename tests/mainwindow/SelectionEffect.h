// What a selection leaves behind in a main window: the log lines it added,
// the driver calls it made, the card's drive bits, the positions, the
// readback timer and the drawing. Two faces that select the same way leave
// equal effects.
#pragma once

#include "MainWindowFixture.h"
#include "RenderSupport.h"
#include "TestSupport.h"

#include <QGraphicsScene>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <cstdint>

namespace testsupport {

struct SelectionEffect {
    QStringList newLogLines;
    QByteArray trace;
    QList<int> driveBits;
    QList<int> positions;
    bool timerActive = false;
    int timerInterval = 0;
    QImage drawing;

    bool operator==(const SelectionEffect&) const = default;
};

template <typename Select>
SelectionEffect effectOf(MainWindowFixture& f, Select select)
{
    // One tick first, so that both windows start from the same colours.
    f.form->ReadbackTimerTimer(f.form->ReadbackTimer);
    const qsizetype logBefore = f.logLines().size();
    const QString trace = f.path(QStringLiteral("trace.txt"));
    HalvexSim_SetTraceFile(trace.toLocal8Bit().constData());
    select();
    HalvexSim_SetTraceFile(nullptr);

    SelectionEffect effect;
    effect.newLogLines = f.logLines().mid(logBefore);
    effect.trace = readFileBytes(trace);
    for (std::uint32_t bit = 0; bit < 24; ++bit)
        effect.driveBits.append(HalvexSim_BitLevel(bit));
    for (int r = 0; r < 5; ++r)
        effect.positions.append(f.relay(r)->SelPosition);
    effect.timerActive = f.form->ReadbackTimer->isActive();
    effect.timerInterval = f.form->ReadbackTimer->interval();
    QGraphicsScene& scene = *f.form->RelayPanel->scene();
    effect.drawing = renderScene(scene, scene.sceneRect());
    return effect;
}

}  // namespace testsupport
