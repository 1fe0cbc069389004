// One RF switch as a frame: its model, bit and pin numbering, layout,
// drawing, and the selection of an input with the driver calls it makes.
#pragma once

#include "switchview/FloatGeometry.h"
#include "switchview/RelayFrameHost.h"
#include "bank/BankShape.h"
#include "bank/RelayModel.h"
#include "bank/ReadbackTiming.h"
#include "bank/SelectionPlan.h"
#include "bank/PlainWords.h"
#include "bank/SwitchDiagnosis.h"
#include "widgets/SpriteCache.h"

#include <QGraphicsObject>
#include <QDateTime>
#include <QPen>
#include <QStaticText>

#include <array>
#include <cstdint>
#include <optional>

namespace vornalis::bank {
class SwitchBank;
}

class QGraphicsRectItem;
class QPropertyAnimation;
class PaintBoxItem;
class RotatableEditBox;
class RotatableLabel;

class TRelayFrame : public QGraphicsObject {
    Q_OBJECT
public:
    // The child controls, in painting order.
    RotatableLabel* InputBankLabel;
    RotatableLabel* RelayLabel;
    RotatableLabel* OutputLabel;
    RotatableLabel* OutputNameLabel;
    RotatableLabel* BottomLabel;
    RotatableLabel* LeftLabel;
    RotatableLabel* TopLabel;
    RotatableLabel* RightLabel;
    PaintBoxItem* PaintBox1;
    QGraphicsRectItem* Rectangle1;

    std::array<RotatableLabel*, TLineCount> InputLabels{};
    std::array<vornalis::TRectF, TLineCount> InLabelRect{};
    std::int32_t fRelayIndex = 0;
    RotatableEditBox* fEdit = nullptr;
    float dx = 0.0f;
    QPen mouseOverStroke;
    QPen inputStroke;
    QPen outputStroke;
    QPen selectedInputStroke;
    std::uint32_t DeviceIndex = 0;
    bool bReadbackCorrectly = false;
    TLine SelPosition = ilNone;
    TLine ActualPosition = ilNone;
    std::array<TRelayPositionData, TLineCount> RelayPosition{};
    std::array<vornalis::TRectF, TLineCount> PinCircleLoc{};
    TLine lHovering = ilNone;
    // The diagnosis the relay body's hint shows, and when that word began.
    vornalis::bank::RelaySight LastSight;  // what the body's hint was last made from
    QDateTime DiagnosisSince;

    explicit TRelayFrame(QGraphicsItem* parent = nullptr);

    std::int32_t RelayIndex() const { return fRelayIndex; }
    void setRelayIndex(std::int32_t index) { fRelayIndex = index; }
    RotatableEditBox* Edit() const { return fEdit; }
    void setEdit(RotatableEditBox* edit) { fEdit = edit; }
    // The bank the frame shows one switch of, and drives; set before InitFrame.
    vornalis::bank::SwitchBank* bank() const { return fBank; }
    void setBank(vornalis::bank::SwitchBank* bank) { fBank = bank; }
    // The main window, whose check box and rename hand-off the frame reads.
    void setHost(TRelayFrameHost* host) { fHost = host; }

    // The eight labels in child order.
    std::array<RotatableLabel*, 8> labels() const;

    void InitFrame();
    vornalis::TRectF calculateLabelRect(TRelayFrame* aFrame, RotatableLabel* aLabel);

    // Drawing.
    void FramePaint(QPainter* canvas);
    void PaintBox1Painting(QPainter* canvas, const QRectF& aRect);
    void DrawRelayBody(QPainter* canvas);
    void UnderlineInputLabel(QPainter* canvas, TLine aLine);
    void UnderlineOutputLabel(QPainter* canvas, TLine aLine);
    void doPaintPinCircle(QPainter* canvas, TLine aLine, const QPen& stroke);
    void DrawArrow(QPainter* canvas, const QRectF& clip);
    void doDrawArrow();

    // The input whose pin circle holds the point (panel coordinates), or
    // ilNone: the one hit test of clicks and pointer moves.
    TLine pinAt(vornalis::TPointF panelPoint) const;

    // Makes aLine the selected input and drives the card to it, through the
    // bank; the window shows what the bank then tells.
    void doSelectInput(TLine aLine);
    // The bank has recorded a new selection of this switch: unproven until
    // a readback made after it says otherwise.
    void showSelection();
    // The label shown for a key, as the bank holds it.
    RotatableLabel* labelFor(vornalis::bank::LabelKey key) const;
    // The key of one of this frame's labels, or nothing.
    std::optional<vornalis::bank::LabelKey> keyOf(const RotatableLabel* label) const;

    // Records the diagnosis of a tick; the relay body's hint names it, the
    // time it began and says in a sentence what it means and what to do.
    // True when the word changed.
    bool showDiagnosis(const vornalis::bank::RelaySight& sight, const QDateTime& now);

    // The label clicked for renaming.
    void RenameableLabelClick(RotatableLabel* Sender);

    // The running arrow turn, if any (for tests and the readback monitor).
    QPropertyAnimation* arrowAnimation() const { return fArrowAnimation; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    RotatableLabel* makeLabel(int designIndex);
    void paintPinCircle(QPainter* canvas, TLine aLine, const QPen& stroke, const QString& text);
    // Draws a text laid out once and kept: pin numbers never change.
    void drawCentredText(QPainter* canvas, QStaticText& layout, const QString& text, const QPointF& centre);

    vornalis::bank::SwitchBank* fBank = nullptr;
    TRelayFrameHost* fHost = nullptr;
    QPropertyAnimation* fArrowAnimation = nullptr;
    std::array<QStaticText, TLineCount> fPinTexts;
    std::array<QStaticText, TLineCount> fContactTexts;
    SpriteCache fSprites;
};
