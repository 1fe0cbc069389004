#include "switchview/aRelayFrame.h"

#include "bank/SwitchBank.h"
#include "widgets/PaintBoxItem.h"
#include "widgets/RectangleShape.h"
#include "widgets/RotatableEditBox.h"
#include "widgets/RotatableLabel.h"
#include "switchview/RelayFonts.h"
#include "switchview/RelayColours.h"
#include "switchview/RelayGeometry.h"

#include <QCheckBox>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>

TRelayFrameHost::~TRelayFrameHost() = default;

namespace geo = vornalis::geometry;
using vornalis::TPointF;
using vornalis::TRectF;

namespace {

QRectF toQt(const TRectF& r)
{
    return {QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)};
}

QPointF toQt(TPointF p)
{
    return {p.X, p.Y};
}

QPen makeStroke(const QColor& color, qreal thickness)
{
    QPen pen(color, thickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// A fill running from the top edge to the bottom edge of the shape it fills.
QLinearGradient verticalGradient(const QRectF& box, const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(box.left(), box.top(), box.left(), box.bottom());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    return gradient;
}

Qt::Alignment toQt(geo::TTextAlign align)
{
    switch (align) {
    case geo::TTextAlign::Leading: return Qt::AlignLeft | Qt::AlignVCenter;
    case geo::TTextAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case geo::TTextAlign::Trailing: return Qt::AlignRight | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Names a sprite by what decides its pixels. Sizes are in 1/64 units.
QString spriteKey(const char* kind, const QColor& colour, qreal width, const QString& text)
{
    QString key = QString::fromLatin1(kind);
    key += QLatin1Char('|');
    key += QString::number(colour.rgba());
    key += QLatin1Char('|');
    key += QString::number(qRound64(width * 64.0));
    key += QLatin1Char('|');
    key += text;
    return key;
}

// A straight line with flat ends. Every switch draws the same lines, so each
// is kept as a sprite by its colour, width and run.
void strokeSegment(QPainter* canvas, SpriteCache& sprites, QPointF from, QPointF to, const QPen& pen)
{
    const qreal half = pen.widthF() / 2.0;
    const QRectF area = QRectF(from, to).normalized().adjusted(-half - 1, -half - 1, half + 1, half + 1);
    const QString run = QString::number(qRound64((to.x() - from.x()) * 64.0)) + QLatin1Char(',') +
                        QString::number(qRound64((to.y() - from.y()) * 64.0));
    sprites.draw(canvas, spriteKey("line", pen.color(), pen.widthF(), run), area, [&](QPainter* p) {
        p->setPen(pen);
        p->drawLine(from, to);
    });
}

}  // namespace

TRelayFrame::TRelayFrame(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    // Clicks and moves over the frame's drawing belong to the switch panel.
    setAcceptedMouseButtons(Qt::NoButton);

    InputBankLabel = makeLabel(0);
    RelayLabel = makeLabel(1);
    OutputLabel = makeLabel(2);
    OutputNameLabel = makeLabel(3);
    BottomLabel = makeLabel(4);
    LeftLabel = makeLabel(5);
    TopLabel = makeLabel(6);
    RightLabel = makeLabel(7);

    Rectangle1 = new RectangleShape(this);
    Rectangle1->setFlag(QGraphicsItem::ItemStacksBehindParent);
    Rectangle1->setAcceptedMouseButtons(Qt::NoButton);
    Rectangle1->setPos(geo::kRectangleDesign.Left, geo::kRectangleDesign.Top);
    Rectangle1->setRect(0, 0, geo::kRectangleDesign.Width(), geo::kRectangleDesign.Height());
    Rectangle1->setPen(QPen(kBlack, 1));
    Rectangle1->setBrush(kLightGrey);

    PaintBox1 = new PaintBoxItem(this);
    PaintBox1->setFlag(QGraphicsItem::ItemStacksBehindParent);
    PaintBox1->setPos(geo::kPaintBoxDesignPos.X, geo::kPaintBoxDesignPos.Y);
    PaintBox1->setOnPainting([this](QPainter* canvas, const QRectF& rect) { PaintBox1Painting(canvas, rect); });
}

RotatableLabel* TRelayFrame::makeLabel(int designIndex)
{
    const geo::TLabelDesign& design = geo::kLabelDesigns[std::size_t(designIndex)];
    auto* label = new RotatableLabel(this);
    label->setObjectName(QString::fromLatin1(design.Name));
    label->setFlag(QGraphicsItem::ItemStacksBehindParent);
    label->setPos(design.X, design.Y);
    label->setSize({design.W, design.H});
    label->setFont(vornalis::labelFont());
    label->setFontColor(kBlack);
    label->setAlignment(toQt(design.Align));
    label->setText(QString::fromLatin1(design.DesignText));
    if (design.Turned) {
        label->setTransformOriginPoint(0, design.H);
        label->setRotation(45);
    }
    connect(label, &RotatableLabel::clicked, this, &TRelayFrame::RenameableLabelClick);
    return label;
}

std::array<RotatableLabel*, 8> TRelayFrame::labels() const
{
    return {InputBankLabel, RelayLabel, OutputLabel, OutputNameLabel, BottomLabel, LeftLabel, TopLabel, RightLabel};
}

void TRelayFrame::InitFrame()
{
    inputStroke = makeStroke(kBlack, 2);
    selectedInputStroke = makeStroke(kGreen, 2);
    // Nothing is proven before the first readback.
    outputStroke = makeStroke(kDarkRed, 2);
    mouseOverStroke = makeStroke(kBlue, 3);

    InputLabels[ilRight] = RightLabel;
    InputLabels[ilBottom] = BottomLabel;
    InputLabels[ilLeft] = LeftLabel;
    InputLabels[ilTop] = TopLabel;
    InputLabels[ilCenter] = OutputLabel;

    // The labels show what the bank holds: the design texts, or a switch's
    // own words for "OUTPUT n", "RELAY n" and "INPUT BANK n".
    for (const vornalis::bank::LabelKey key : vornalis::bank::kLabelKeys) {
        const std::u16string text =
            fBank ? fBank->label(fRelayIndex, key) : vornalis::bank::defaultLabel(fRelayIndex, key);
        labelFor(key)->setText(QString::fromStdU16String(text));
    }

    ActualPosition = ilNone;
    SelPosition = fBank ? fBank->state(fRelayIndex).selected : ilNone;

    for (int p = ilRight; p <= ilCenter; ++p) {
        const TLine line = static_cast<TLine>(p);
        RelayPosition[p] = fBank ? fBank->positions(fRelayIndex)[std::size_t(p)] : relayNumbering(fRelayIndex, p);
        InLabelRect[p] = calculateLabelRect(this, InputLabels[p]);
        PinCircleLoc[p] = geo::pinCircleBox(line, InLabelRect[p]);
    }

    const geo::TPaintBoxPlace place = geo::paintBoxPlace(InLabelRect[ilLeft], dx);
    PaintBox1->setPos(place.Pos.X, place.Pos.Y);
    PaintBox1->setSize({place.Width, place.Height});
    PaintBox1->setRotation(geo::arrowAngle(ActualPosition));
}

TRectF TRelayFrame::calculateLabelRect(TRelayFrame*, RotatableLabel* aLabel)
{
    dx = static_cast<float>(TopLabel->x()) - static_cast<float>(LeftLabel->x());
    return geo::labelLine(static_cast<float>(aLabel->x()), static_cast<float>(aLabel->y()),
                          static_cast<float>(aLabel->size().width()), static_cast<float>(aLabel->size().height()),
                          aLabel->objectName() == QLatin1String("OutputLabel"));
}

QRectF TRelayFrame::boundingRect() const
{
    // The output pin and its shadow reach past the nominal 308 x 340.
    return {0, 0, 320, 348};
}

void TRelayFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    FramePaint(painter);
}

void TRelayFrame::FramePaint(QPainter* canvas)
{
    canvas->setFont(vornalis::canvasFont());
    DrawRelayBody(canvas);
    UnderlineInputLabel(canvas, ilRight);
    UnderlineInputLabel(canvas, ilBottom);
    UnderlineInputLabel(canvas, ilLeft);
    UnderlineInputLabel(canvas, ilTop);
    UnderlineOutputLabel(canvas, ilCenter);
}

void TRelayFrame::DrawRelayBody(QPainter* canvas)
{
    canvas->save();
    const TRectF r = geo::relayBody(InLabelRect[ilLeft], dx);
    const geo::TShadowStrips shadows = geo::bodyShadows(r);
    const QRectF right = toQt(shadows.Right);
    const QRectF bottom = toQt(shadows.Bottom);
    fSprites.draw(canvas, QStringLiteral("shadow"), right.united(bottom), [&](QPainter* p) {
        p->setOpacity(0.2);
        p->fillRect(right, kBlack);
        p->fillRect(bottom, kBlack);
    });

    // The body itself is Rectangle1; the first paint moves it from its design place.
    const QRectF body(0, 0, r.Width(), r.Height());
    if (Rectangle1->rect() != body)
        Rectangle1->setRect(body);
    if (Rectangle1->pos() != QPointF(r.Left, r.Top))
        Rectangle1->setPos(r.Left, r.Top);
    const QBrush fill(verticalGradient(body, kWhite, kLightSteelBlue));
    if (Rectangle1->brush() != fill)
        Rectangle1->setBrush(fill);
    canvas->restore();
}

void TRelayFrame::UnderlineInputLabel(QPainter* canvas, TLine aLine)
{
    const QPen* stroke = &inputStroke;
    if (aLine == SelPosition)
        stroke = &selectedInputStroke;
    if (aLine == lHovering)
        stroke = &mouseOverStroke;

    const geo::TInputWire wire = geo::inputWire(aLine, InLabelRect[aLine], dx);
    for (int i = 0; i < wire.SegmentCount; ++i)
        strokeSegment(canvas, fSprites, toQt(wire.Segments[std::size_t(i)].From),
                      toQt(wire.Segments[std::size_t(i)].To), *stroke);

    const QColor dotColour = stroke->color();
    fSprites.draw(canvas, spriteKey("dot", dotColour, 0, {}), toQt(wire.Dot), [&](QPainter* p) {
        p->setPen(Qt::NoPen);
        p->setBrush(dotColour);
        p->drawEllipse(toQt(wire.Dot));
    });

    // The contact number is drawn at the canvas font size divided by 1.25
    // (12 becomes 9.6 pixels); whole pixel sizes cannot say 9.6, points can.
    const QFont canvasFontBefore = canvas->font();
    QFont small = canvasFontBefore;
    const int dpi = canvas->device() ? canvas->device()->logicalDpiY() : 96;
    small.setPointSizeF(double(canvasFontBefore.pixelSize()) / 1.25 * 72.0 / dpi);
    canvas->setFont(small);
    canvas->setPen(stroke->color());
    const QString number = QString::number(RelayPosition[aLine].guiBit);
    fSprites.draw(canvas, spriteKey("number", stroke->color(), dpi, number), toQt(wire.NumberBox), [&](QPainter* p) {
        drawCentredText(p, fContactTexts[aLine], number, toQt(wire.NumberBox).center());
    });
    canvas->setFont(canvasFontBefore);
    // The canvas keeps the number's colour, as the fill does on the original canvas.
    canvas->setBrush(stroke->color());

    doPaintPinCircle(canvas, aLine, *stroke);
}

void TRelayFrame::UnderlineOutputLabel(QPainter* canvas, TLine aLine)
{
    const geo::TOutputWire wire = geo::outputWire(InLabelRect[aLine]);
    strokeSegment(canvas, fSprites, toQt(wire.AlongLabel.From), toQt(wire.AlongLabel.To), outputStroke);
    strokeSegment(canvas, fSprites, toQt(wire.ToCentre.From), toQt(wire.ToCentre.To), outputStroke);
    const QColor dotColour = outputStroke.color();
    fSprites.draw(canvas, spriteKey("dot", dotColour, 0, {}), toQt(wire.Dot), [&](QPainter* p) {
        p->setPen(Qt::NoPen);
        p->setBrush(dotColour);
        p->drawEllipse(toQt(wire.Dot));
    });
    doPaintPinCircle(canvas, aLine, outputStroke);
}

void TRelayFrame::doPaintPinCircle(QPainter* canvas, TLine aLine, const QPen& stroke)
{
    const QString text = aLine == ilCenter ? QStringLiteral("C") + QString::number(fRelayIndex + 1)
                                           : QString::number(RelayPosition[aLine].guiBit);
    const QRectF b = toQt(PinCircleLoc[aLine]);
    // The shadow reaches 3 units right and down; the outline half its width out.
    const qreal out = stroke.widthF() / 2.0 + 1.0;
    const QRectF area = b.adjusted(-out, -out, 3.0 + out, 3.0 + out);
    fSprites.draw(canvas, spriteKey("pin", stroke.color(), stroke.widthF(), text), area,
                  [&](QPainter* p) { paintPinCircle(p, aLine, stroke, text); });
}

void TRelayFrame::paintPinCircle(QPainter* canvas, TLine aLine, const QPen& stroke, const QString& text)
{
    canvas->save();
    const QRectF b = toQt(PinCircleLoc[aLine]);

    canvas->setPen(Qt::NoPen);
    canvas->setBrush(kBlack);
    canvas->setOpacity(0.2);
    canvas->drawEllipse(b.translated(3, 3));
    canvas->setOpacity(1.0);

    canvas->setBrush(verticalGradient(b, kWhite, kLightSteelBlue));
    canvas->drawEllipse(b);

    canvas->setPen(stroke);
    canvas->setBrush(Qt::NoBrush);
    canvas->drawEllipse(b);

    QFont bold = canvas->font();
    bold.setBold(true);
    canvas->setFont(bold);
    // Black: a gradient pen over the circle, as the canvas holds it here,
    // fills a laid-out text in the pixels of whatever it is drawn into, so
    // the number came out black in the window's cached pin images and grey
    // wherever it was drawn directly (on a scaled screen). One colour looks
    // the same at every scale.
    canvas->setPen(kBlack);
    drawCentredText(canvas, fPinTexts[aLine], text, b.center());
    canvas->restore();
}

void TRelayFrame::drawCentredText(QPainter* canvas, QStaticText& layout, const QString& text, const QPointF& centre)
{
    if (layout.text() != text) {
        layout.setText(text);
        layout.setTextFormat(Qt::PlainText);
        layout.setPerformanceHint(QStaticText::AggressiveCaching);
        layout.prepare(QTransform(), canvas->font());
    }
    const QSizeF size = layout.size();
    const QPointF topLeft = centre - QPointF(size.width() / 2.0, size.height() / 2.0);
    // The text is laid out for unscaled pixels; turned, scaled or on a
    // scaled screen it is drawn as plain text in the same box.
    const QPaintDevice* device = canvas->device();
    if (canvas->combinedTransform().type() > QTransform::TxTranslate ||
        (device && device->devicePixelRatioF() != 1.0)) {
        canvas->drawText(QRectF(topLeft, size), Qt::AlignCenter, text);
        return;
    }
    canvas->drawStaticText(topLeft, layout);
}

void TRelayFrame::PaintBox1Painting(QPainter* canvas, const QRectF& aRect)
{
    DrawArrow(canvas, aRect);
}

void TRelayFrame::DrawArrow(QPainter* canvas, const QRectF& clip)
{
    canvas->save();
    const auto points = geo::arrowPolygon(static_cast<float>(clip.width()), static_cast<float>(clip.height()));
    QPolygonF polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const TPointF& p : points)
        polygon << toQt(p);
    canvas->setPen(Qt::NoPen);
    canvas->setBrush(bReadbackCorrectly ? kGreen : kDarkRed);
    canvas->drawPolygon(polygon);
    canvas->restore();
}

void TRelayFrame::doDrawArrow()
{
    const float angle = geo::arrowAngle(ActualPosition);
    const bool animated = fBank && fBank->arrowAnimated();
    if (fArrowAnimation && fArrowAnimation->state() == QAbstractAnimation::Running) {
        // A running turn is completed at its target before anything else happens.
        const QVariant target = fArrowAnimation->endValue();
        fArrowAnimation->stop();
        PaintBox1->setRotation(target.toReal());
    }
    if (!animated) {
        PaintBox1->setRotation(angle);
        return;
    }
    if (!fArrowAnimation) {
        fArrowAnimation = new QPropertyAnimation(PaintBox1, "rotation", this);
        fArrowAnimation->setDuration(500);
        fArrowAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    fArrowAnimation->setStartValue(PaintBox1->rotation());
    fArrowAnimation->setEndValue(qreal(angle));
    fArrowAnimation->start();
}

TLine TRelayFrame::pinAt(TPointF panelPoint) const
{
    for (int aLine = ilRight; aLine <= ilTop; ++aLine) {
        const TRectF rLocal = PinCircleLoc[std::size_t(aLine)].Offset(float(x()), 0.0f);
        if (rLocal.Contains(panelPoint))
            return static_cast<TLine>(aLine);
    }
    return ilNone;
}

void TRelayFrame::doSelectInput(TLine aLine)
{
    if (!fBank)
        return;
    // A remote session's test holds the station: the status area says by whom.
    if (fBank->lockedAgainst(vornalis::bank::kNoLockKey))
        return;
    // The drive mode is the bank's, which the check box sets.
    fBank->select(fRelayIndex, aLine, fBank->driveMode(), vornalis::bank::SelectionOrigin::Window);
}

void TRelayFrame::showSelection()
{
    SelPosition = fBank ? fBank->state(fRelayIndex).selected : SelPosition;
    bReadbackCorrectly = false;
    outputStroke.setColor(kDarkRed);
    doDrawArrow();
    update();
}

RotatableLabel* TRelayFrame::labelFor(vornalis::bank::LabelKey key) const
{
    return labels()[std::size_t(key)];
}

std::optional<vornalis::bank::LabelKey> TRelayFrame::keyOf(const RotatableLabel* label) const
{
    const auto all = labels();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == label)
            return vornalis::bank::kLabelKeys[i];
    }
    return std::nullopt;
}

bool TRelayFrame::showDiagnosis(const vornalis::bank::RelaySight& sight, const QDateTime& now)
{
    const bool changed = !DiagnosisSince.isValid() || sight.diagnosis != LastSight.diagnosis;
    // A read every second (every millisecond during a client's wait) mostly
    // finds what the hint already says: it is made again only when it changed.
    if (!changed && sight == LastSight)
        return false;
    LastSight = sight;
    if (changed)
        DiagnosisSince = now;
    // The sentence may change under the same word, e.g. another input selected.
    const QString hint = QStringLiteral("Relay %1: %2 since %3. %4")
                             .arg(fRelayIndex + 1)
                             .arg(QString::fromStdString(vornalis::bank::diagnosisText(sight.diagnosis)),
                                  DiagnosisSince.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                                  QString::fromStdString(vornalis::bank::plainDiagnosis(sight)));
    if (Rectangle1->toolTip() != hint)
        Rectangle1->setToolTip(hint);
    return changed;
}

void TRelayFrame::RenameableLabelClick(RotatableLabel* Sender)
{
    TRelayFrameHost* form = fHost;
    if (!form)
        return;
    if (fBank && fBank->lockedAgainst(vornalis::bank::kNoLockKey))
        return;
    if (form->inEditMode)
        form->EditSubmit(form->DefaultToESC);
    form->LabelBeingEdited = Sender;

    RotatableEditBox* edit = Edit();
    edit->setPos(Sender->pos() + QPointF(x(), 0));
    edit->setBoxSize(Sender->size());
    edit->setTextSettings(Sender->font(), Sender->fontColor(), Sender->alignment());
    edit->setRotation(Sender->rotation());
    edit->show();
    Sender->hide();

    if (QGraphicsScene* scene = edit->scene(); scene && !scene->views().isEmpty())
        scene->views().constFirst()->setFocus(Qt::MouseFocusReason);
    edit->setFocus(Qt::MouseFocusReason);
    edit->lineEdit()->setFocus(Qt::MouseFocusReason);
    edit->lineEdit()->setText(Sender->text());
    edit->lineEdit()->selectAll();
    form->inEditMode = true;
    // Remote control and the page leave the label alone meanwhile.
    if (fBank) {
        if (const auto key = keyOf(Sender))
            fBank->setLabelBeingRenamed(vornalis::bank::LabelRef{int(fRelayIndex), *key});
    }
}
