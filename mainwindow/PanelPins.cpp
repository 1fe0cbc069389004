/*
 * Keeps one pin of the panel as the keyboard's focus, in fFocus, and links it to the ring, the
 * frames and assistive technology. Keys come from the panel to onKey, which moves the focus or
 * calls the same frame methods that clicks use. After construction only moveFocus changes fFocus,
 * and it then updates the ring and announces the new pin. Names and states are read from the bank
 * on each request, and the bank's listener calls are passed on as announcements.
 */
#include "mainwindow/PanelPins.h"

#include "bank/PlainWords.h"

#include "bank/BankShape.h"
#include "bank/SwitchBank.h"
#include "bank/SwitchDiagnosis.h"
#include "mainwindow/PanelAccessible.h"
#include "switchview/aRelayFrame.h"
#include "widgets/FocusRing.h"
#include "widgets/RelayPanelView.h"

#include <QGraphicsScene>

namespace bank = vornalis::bank;
using vornalis::PinFocus;
using vornalis::PinMove;

namespace {

int inputNumber(TLine input)
{
    return int(input);  // ilRight is input 1, ilTop input 4
}

}  // namespace

PanelPins::PanelPins(RelayPanelView* panel, const std::array<TRelayFrame*, vornalis::kPanelSwitchCount>& frames,
                     bank::SwitchBank& bank)
    : QObject(panel), fPanel(panel), fFrames(frames), fBank(bank), fRing(new FocusRing)
{
    setObjectName(QStringLiteral("PanelPins"));
    panel->scene()->addItem(fRing);
    // The keyboard starts on the first switch's selected input, if any.
    if (const TLine selected = fBank.state(0).selected; isInput(selected))
        fFocus.input = selected;
    // Also places the ring when no input was selected, at the default focus.
    placeRing();
    fBank.addListener(this);
    connect(panel, &RelayPanelView::panelKey, this, &PanelPins::onKey);
    connect(panel, &RelayPanelView::pinFocusShownChanged, this, [this](bool shown) {
        fRing->setVisible(shown);
        if (shown)
            announcePinFocus(*this);
    });
    // The connection above hears only later changes, so the present state is applied by hand.
    fRing->setVisible(panel->pinFocusShown());
    // Assistive technology may have met the panel before it had pins.
    refreshPanelAccessible(*this);
}

PanelPins::~PanelPins()
{
    // The bank outlives this object and would otherwise keep a listener that is gone. The ring is
    // left to its scene.
    fBank.removeListener(this);
}

bool PanelPins::focusShown() const
{
    return fPanel->pinFocusShown();
}

QString PanelPins::switchName(int relay) const
{
    // Switches count from 0 in the code and from 1 in the text. The label goes in last, so a "%1"
    // inside it stays plain text.
    return QStringLiteral("Switch %1, %2")
        .arg(relay + 1)
        .arg(QString::fromStdU16String(fBank.label(relay, bank::LabelKey::Relay)));
}

QString PanelPins::pinName(int relay, TLine input) const
{
    return QStringLiteral("Switch %1, input %2, %3")
        .arg(relay + 1)
        .arg(inputNumber(input))
        .arg(QString::fromStdU16String(fBank.label(relay, bank::inputLabelKey(inputNumber(input)))));
}

QString PanelPins::switchDescription(int relay) const
{
    const bank::SwitchState& state = fBank.state(relay);
    // Without a valid input there is no number to put in the texts below, so this test comes
    // first.
    if (!isInput(state.selected))
        return QStringLiteral("No input selected");
    QString text = QStringLiteral("Input %1 selected, ").arg(inputNumber(state.selected));
    // Proven is told even before a diagnosis, as in "Input 3 selected, proven: not read yet".
    text += state.proven ? QStringLiteral("proven") : QStringLiteral("not proven");
    if (!state.diagnosed)
        return text + QStringLiteral(": not read yet");
    // The bank's own sentence, as the relay hint and the health window say it.
    const std::string sentence =
        bank::plainDiagnosis({state.diagnosis, inputNumber(state.selected), state.readSet});
    return text + QStringLiteral(": ") + QString::fromStdString(sentence) + QStringLiteral(" (") +
           QString::fromStdString(bank::diagnosisText(state.diagnosis)) + QLatin1Char(')');
}

bool PanelPins::selected(int relay, TLine input) const
{
    return fBank.state(relay).selected == input;
}

QRectF PanelPins::pinSceneRect(int relay, TLine input) const
{
    const TRelayFrame* frame = fFrames[std::size_t(relay)];
    const vornalis::TRectF box = frame->PinCircleLoc[input];
    // The circle's box is relative to its frame: a left edge of 10 in a frame at x 200 lies at 210
    // in the scene.
    return QRectF(QPointF(box.Left, box.Top), QPointF(box.Right, box.Bottom)).translated(frame->pos());
}

QRect PanelPins::toScreen(const QRectF& sceneRect) const
{
    // The view maps to viewport coordinates, so the step to the screen must start from viewport(),
    // not from the view itself.
    const QRect inView = fPanel->mapFromScene(sceneRect).boundingRect();
    return QRect(fPanel->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

QRect PanelPins::switchScreenRect(int relay) const
{
    const TRelayFrame* frame = fFrames[std::size_t(relay)];
    return toScreen(frame->mapRectToScene(frame->boundingRect()));
}

QRect PanelPins::pinScreenRect(int relay, TLine input) const
{
    return toScreen(pinSceneRect(relay, input));
}

void PanelPins::press(int relay, TLine input)
{
    fFrames[std::size_t(relay)]->doSelectInput(input);
}

void PanelPins::renameFocused()
{
    TRelayFrame* frame = fFrames[std::size_t(fFocus.relay)];
    frame->RenameableLabelClick(frame->InputLabels[fFocus.input]);
}

void PanelPins::onKey(PanelKey key)
{
    switch (key) {
    case PanelKey::Left: moveFocus(movePinFocus(fFocus, PinMove::Left)); break;
    case PanelKey::Right: moveFocus(movePinFocus(fFocus, PinMove::Right)); break;
    case PanelKey::Up: moveFocus(movePinFocus(fFocus, PinMove::Up)); break;
    case PanelKey::Down: moveFocus(movePinFocus(fFocus, PinMove::Down)); break;
    case PanelKey::Select: press(fFocus.relay, fFocus.input); break;
    case PanelKey::Rename: renameFocused(); break;
    }
}

void PanelPins::moveFocus(PinFocus to)
{
    // A click on the focused pin, or a move that ends where it began, must not be announced again.
    if (to == fFocus)
        return;
    // Set first, because placeRing reads fFocus.
    fFocus = to;
    placeRing();
    announcePinFocus(*this);
}

void PanelPins::placeRing()
{
    // Runs while the ring is hidden too, so it is already in the right place when shown.
    fRing->surround(pinSceneRect(fFocus.relay, fFocus.input));
}

void PanelPins::selectionRecorded(int relay)
{
    announceSelection(*this, relay);
}

void PanelPins::switchStateChanged(int relay)
{
    announceSwitchState(*this, relay);
}

void PanelPins::labelChanged(int relay, bank::LabelKey)
{
    announceNames(*this, relay);
}
