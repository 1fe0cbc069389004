// One switch frame: what InitFrame sets up, and what the frame draws, checked
// on the pixels of a rendered image at places the geometry gives.
#include "RenderSupport.h"
#include "TestRegistry.h"

#include "widgets/PaintBoxItem.h"
#include "widgets/RotatableLabel.h"
#include "switchview/aRelayFrame.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

const QColor kGreen(0, 128, 0);
// The same colour as 0xFF8B0000, which the output stroke has before the first readback.
const QColor kDarkRed(139, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kSteelBlue(176, 196, 222);

// A lone frame at the origin of its own scene.
struct FrameFixture {
    // The scene owns the frame once it is added and deletes it when the fixture goes, so the frame
    // pointer must not be deleted or used afterwards.
    QGraphicsScene scene;
    TRelayFrame* frame;

    explicit FrameFixture(int relayIndex = 0)
    {
        frame = new TRelayFrame;
        scene.addItem(frame);
        frame->setObjectName(QStringLiteral("RelayFrame%1").arg(relayIndex));
        // Has to be set before InitFrame, which builds the texts and numbers from it: index 4
        // gives "OUTPUT 5".
        frame->fRelayIndex = relayIndex;
        frame->InitFrame();
        // Brings the arrow in line with the fresh state. A test that changes ActualPosition or
        // bReadbackCorrectly later has to call it again.
        frame->doDrawArrow();
    }

    // The area starts at the origin, where the frame sits, so the tests use frame coordinates
    // directly as pixel positions.
    QImage render() { return renderScene(scene, QRectF(0, 0, 330, 350)); }
};

// Pixels of a row at least half covered by a non-white colour.
int coveredPixelsInRow(const QImage& image, int y, int fromX, int toX)
{
    // Black covering half a white pixel leaves a lightness of about 128, below the limit of 160,
    // while the body's fill, between white and light steel blue, stays above it. Both ends of the
    // range are included.
    int count = 0;
    for (int x = fromX; x <= toX; ++x)
        if (lightness(image.pixel(x, y)) < 160)
            ++count;
    return count;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. As the class is declared in a source file, the generated moc file must
// be included after it.
class RelayFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initFrameSetsTextsAndState()
    {
        FrameFixture f(4);
        TRelayFrame* frame = f.frame;
        QCOMPARE(frame->OutputNameLabel->text(), QStringLiteral("OUTPUT 5"));
        QCOMPARE(frame->RelayLabel->text(), QStringLiteral("RELAY 5"));
        QCOMPARE(frame->InputBankLabel->text(), QStringLiteral("INPUT BANK 5"));
        QCOMPARE(frame->RightLabel->text(), QStringLiteral("LABEL"));
        QCOMPARE(frame->SelPosition, ilNone);
        QCOMPARE(frame->ActualPosition, ilNone);
        QCOMPARE(frame->dx, 35.0f);
        // Relay 4 has oBit 4 * 4 + 0 = 16 at ilRight; at ilTop iBit is 24 + 16 + 3 = 43 and guiBit
        // is 50 + 4 = 54.
        QCOMPARE(frame->RelayPosition[ilRight].oBit, 16u);
        QCOMPARE(frame->RelayPosition[ilTop].iBit, 43u);
        QCOMPARE(frame->RelayPosition[ilTop].guiBit, 54u);
        QCOMPARE(frame->RelayPosition[ilNone].guiBit, 0u);

        // The array is indexed by TLine, with the output label at ilCenter. The places for ilNone
        // and ilLast stay null, so code that looks up a label by position must check for that.
        QCOMPARE(frame->InputLabels[ilRight], frame->RightLabel);
        QCOMPARE(frame->InputLabels[ilBottom], frame->BottomLabel);
        QCOMPARE(frame->InputLabels[ilLeft], frame->LeftLabel);
        QCOMPARE(frame->InputLabels[ilTop], frame->TopLabel);
        QCOMPARE(frame->InputLabels[ilCenter], frame->OutputLabel);
        QVERIFY(!frame->InputLabels[ilNone]);
        QVERIFY(!frame->InputLabels[ilLast]);

        QCOMPARE(frame->inputStroke.color(), QColor(Qt::black));
        QCOMPARE(frame->inputStroke.widthF(), 2.0);
        QCOMPARE(frame->selectedInputStroke.color(), kGreen);
        // Nothing is proven before the first readback: dark red, arrow up.
        QCOMPARE(frame->outputStroke.color(), QColor(0xFF8B0000u));
        QCOMPARE(frame->PaintBox1->rotation(), 90.0);
        QCOMPARE(frame->mouseOverStroke.color(), kBlue);
        QCOMPARE(frame->mouseOverStroke.widthF(), 3.0);
        QCOMPARE(frame->inputStroke.capStyle(), Qt::FlatCap);
        QCOMPARE(frame->inputStroke.joinStyle(), Qt::MiterJoin);

        QCOMPARE(float(frame->PaintBox1->size().width()), 30.0f);
        QCOMPARE(float(frame->PaintBox1->size().height()), 35.0f);
        // In the item's own coordinates: the middle of its right edge, 35 / 2 = 17.5 down. Turning
        // about it swings the arrow round the body centre.
        QCOMPARE(frame->PaintBox1->transformOriginPoint(), QPointF(30, 17.5));
        QVERIFY(qAbs(frame->PaintBox1->x() - 144.7107) < 0.0001);
        QVERIFY(qAbs(frame->PaintBox1->y() - 184.2107) < 0.0001);
    }

    void labelsAreTurnedAboutTheirBottomLeftCorner()
    {
        FrameFixture f;
        RotatableLabel* label = f.frame->LeftLabel;
        QCOMPARE(label->rotation(), 45.0);
        // The label is 17 units high, so (0, 17) is its bottom-left corner, the point the rotation
        // leaves in place.
        QCOMPARE(label->transformOriginPoint(), QPointF(0, 17));
        // The bottom-left corner stays put; the bottom edge runs down to the right.
        const QPointF corner = label->mapToParent(QPointF(0, 17));
        QVERIFY(qAbs(corner.x() - 69) < 1e-9 && qAbs(corner.y() - 61) < 1e-9);
        // The bottom edge of 100 units at 45 degrees advances 70.7107 each way, from (69, 61) to
        // (139.7107, 131.7107). That is the end of the label line in the geometry, so text and
        // line stay together.
        const QPointF end = label->mapToParent(QPointF(100, 17));
        QVERIFY(qAbs(end.x() - 139.7107) < 0.0001 && qAbs(end.y() - 131.7107) < 0.0001);
        QCOMPARE(f.frame->InputBankLabel->rotation(), 0.0);
        QVERIFY(f.frame->InputBankLabel->font().bold());
        QCOMPARE(f.frame->InputBankLabel->font().pixelSize(), 12);
    }

    void bodyIsPlacedAndShadowed()
    {
        FrameFixture f;
        const QImage image = f.render();
        // Rectangle1 moved from its design place to the body square.
        QVERIFY(qAbs(f.frame->Rectangle1->x() - 120.2107) < 0.0001);
        // Three dx plus 4: 3 * 35 + 4 = 109.
        QVERIFY(qAbs(f.frame->Rectangle1->rect().width() - 109) < 0.0001);
        // Vertical gradient: white at the top, light steel blue at the bottom.
        QVERIFY(closeTo(image.pixel(130, 149), Qt::white, 6));
        QVERIFY(closeTo(image.pixel(130, 254), kSteelBlue, 6));
        // Shadow strips: black at 20 % over white; twice where they overlap.
        QVERIFY(qAbs(lightness(image.pixel(231, 200)) - 204) <= 3);
        // One layer leaves 255 * 0.8 = 204; a second one in the corner leaves 204 * 0.8, about
        // 163.
        QVERIFY(qAbs(lightness(image.pixel(180, 258)) - 204) <= 3);
        QVERIFY(qAbs(lightness(image.pixel(230, 260)) - 163) <= 4);
    }

    void inputLineColours_data()
    {
        // The rows name the state of the whole frame, but the test looks at the right input's wire
        // alone. The last row therefore selects and hovers over other inputs and expects black.
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("hovering");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("width");
        QTest::newRow("plain") << int(ilNone) << int(ilNone) << QColor(Qt::black) << 2;
        QTest::newRow("selected") << int(ilRight) << int(ilNone) << kGreen << 2;
        QTest::newRow("under the pointer") << int(ilNone) << int(ilRight) << kBlue << 3;
        QTest::newRow("pointer wins over selection") << int(ilRight) << int(ilRight) << kBlue << 3;
        QTest::newRow("another input selected") << int(ilTop) << int(ilLeft) << QColor(Qt::black) << 2;
    }
    void inputLineColours()
    {
        QFETCH(int, selected);
        QFETCH(int, hovering);
        QFETCH(QColor, colour);
        QFETCH(int, width);
        FrameFixture f;
        // The state is written straight into the fields with no further call, so painting itself
        // has to pick the colour and width from them.
        f.frame->SelPosition = static_cast<TLine>(selected);
        f.frame->lHovering = static_cast<TLine>(hovering);
        const QImage image = f.render();
        // The right input's line runs down at x = 209.71 from y = 131.71.
        QVERIFY2(closeTo(image.pixel(209, 170), colour, 20), qPrintable(QColor(image.pixel(209, 170)).name()));
        // A 2 unit line centred on 209.71 covers 208.71 to 210.71, so pixels 209 and 210 are more
        // than half covered and 208 is not. At 3 units it covers 208.21 to 211.21, which counts
        // 208, 209 and 210.
        QCOMPARE(coveredPixelsInRow(image, 170, 200, 220), width);
        // Its contact dot and the outline of its pin circle take the same colour.
        QVERIFY(closeTo(image.pixel(209, 201), colour, 20));
        // The leftmost point of the circle in the box from 107 to 127. The thin curved outline
        // blends with its surroundings there, hence the wider tolerance.
        QVERIFY(closeTo(image.pixel(107, 39), colour, 60));
    }

    void numbersStandBesideTheirDots()
    {
        FrameFixture f;
        const QImage image = f.render();
        // Kept for looking at by eye; the result of save is not checked, so a failed write does
        // not fail the test.
        image.save(QStringLiteral(VORNALIS_BINARY_DIR "/frame.png"));
        // Left input (pin 13): number left of its dot, nothing in the mirrored place.
        QVERIFY(darkPixels(image, QRect(121, 194, 15, 15)) > 5);
        // The dot reaches from about 134.7 to 144.7, so this area starts just beyond it and would
        // catch a number drawn on the wrong side.
        QCOMPARE(darkPixels(image, QRect(146, 194, 12, 15)), 0);
        // Right input (pin 11): number right of its dot.
        QVERIFY(darkPixels(image, QRect(213, 194, 15, 15)) > 5);
        QCOMPARE(darkPixels(image, QRect(191, 194, 12, 15)), 0);
        // Pin circles carry their numbers; the output pin "C1".
        QVERIFY(darkPixels(image, QRect(109, 31, 16, 16), 100) > 5);
        QVERIFY(darkPixels(image, QRect(296, 323, 16, 12), 100) > 5);
    }

    void outputLineTakesTheOutputStroke_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("green") << kGreen;
        QTest::newRow("dark red") << kDarkRed;
    }
    void outputLineTakesTheOutputStroke()
    {
        QFETCH(QColor, colour);
        FrameFixture f;
        // Just the pen's colour is changed, after the frame is set up, so the wire must be painted
        // with this pen and not with a colour fixed earlier.
        f.frame->outputStroke.setColor(colour);
        const QImage image = f.render();
        // On the diagonal through the corner (225, 252): 35 units along the label here, and 25
        // units the other way for the next point.
        QVERIFY(closeTo(image.pixel(260, 287), colour, 30));  // along the output label
        QVERIFY(closeTo(image.pixel(200, 227), colour, 30));  // towards the body centre
        // The wire ends at (175, 202), right by the arrow's pivot, so either of two neighbouring
        // pixels on the diagonal may show the colour.
        QVERIFY(closeTo(image.pixel(175, 202), colour, 30) || closeTo(image.pixel(176, 203), colour, 30));
    }

    void arrowPointsAtTheReadBackPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<QPoint>("tip");
        QTest::addColumn<QPoint>("opposite");
        // Points about 20 units from the body centre. The arrow reaches 30 units out from its
        // pivot and its head fills the outer 15, so each lies inside the head when the arrow
        // points that way.
        const QPoint up(174, 181), down(174, 221), left(154, 201), right(194, 201);
        QTest::newRow("none: up") << int(ilNone) << false << up << down;
        QTest::newRow("right") << int(ilRight) << true << right << left;
        QTest::newRow("bottom") << int(ilBottom) << false << down << up;
        QTest::newRow("left") << int(ilLeft) << true << left << right;
        QTest::newRow("top") << int(ilTop) << true << up << down;
    }
    void arrowPointsAtTheReadBackPosition()
    {
        QFETCH(int, position);
        QFETCH(bool, correct);
        QFETCH(QPoint, tip);
        QFETCH(QPoint, opposite);
        FrameFixture f;
        f.frame->ActualPosition = static_cast<TLine>(position);
        f.frame->bReadbackCorrectly = correct;
        // Turns the two fields into the arrow's rotation and colour; the fixture's own call was
        // made while the position was still ilNone.
        f.frame->doDrawArrow();
        const QImage image = f.render();
        const QColor colour = correct ? kGreen : kDarkRed;
        QVERIFY2(closeTo(image.pixel(tip), colour, 10), qPrintable(QColor(image.pixel(tip)).name()));
        // The arrow lies on one side of its pivot, so the opposite point must not show its colour.
        // This catches an arrow turned by half a turn or a fill that covers both sides.
        QVERIFY(!closeTo(image.pixel(opposite), colour, 60));
    }
};

VORNALIS_TEST(RelayFrameTest);
#include "tst_relayframe.moc"
