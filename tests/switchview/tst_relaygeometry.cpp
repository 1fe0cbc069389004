// The switch geometry and numbering, as pure arithmetic: no widgets.
#include "TestRegistry.h"

#include "switchview/RelayGeometry.h"

#include <QTest>

#include <cmath>

using namespace vornalis;
using namespace vornalis::geometry;

namespace {

// The label line of a design label, as the frame computes it.
TRectF designLine(int designIndex)
{
    const TLabelDesign& d = kLabelDesigns[std::size_t(designIndex)];
    // The last argument tells labelLine to leave the start unshifted. It comes from the design's
    // name, compared as text, so renaming the "OutputLabel" design would move its line by the
    // input shift of 14.
    return labelLine(d.X, d.Y, d.W, d.H, QByteArray(d.Name) == "OutputLabel");
}

// Indexes into kLabelDesigns, not TLine values: bottom is 4 here while ilBottom is 2, so each data
// row below has to name both. Reordering the design table breaks these numbers.
constexpr int kOutputLabel = 2, kBottomLabel = 4, kLeftLabel = 5, kTopLabel = 6, kRightLabel = 7;

// Distance between neighbouring label columns, 104 - 69 = 35. It is passed to every geometry call
// that places the body or the contacts, so the expected coordinates below depend on it.
const float kDx = kLabelDesigns[kTopLabel].X - kLabelDesigns[kLeftLabel].X;

// The tolerance is half a unit in the fourth decimal, because the tables give their numbers
// rounded to four places: 69 + 70.71068 = 139.71068 passes as 139.7107. Comparing in double keeps
// the expected value from being rounded to float first.
bool near4(float actual, double expected)
{
    return std::fabs(double(actual) - expected) < 0.00005;
}

// Expected edges come in the order left, top, right, bottom. It is a macro and not a function
// because QVERIFY2 returns from the function it stands in, so a mismatch ends the test itself and
// reports the caller's line. The rectangle expression is evaluated once, into rect_.
#define COMPARE_RECT4(r, l, t, rr, b)                                                                        \
    do {                                                                                                   \
        const TRectF rect_ = (r);                                                                          \
        QVERIFY2(near4(rect_.Left, l) && near4(rect_.Top, t) && near4(rect_.Right, rr) && near4(rect_.Bottom, b), \
                 qPrintable(QStringLiteral("(%1, %2, %3, %4)")                                             \
                                .arg(rect_.Left, 0, 'f', 4)                                                \
                                .arg(rect_.Top, 0, 'f', 4)                                                 \
                                .arg(rect_.Right, 0, 'f', 4)                                               \
                                .arg(rect_.Bottom, 0, 'f', 4)));                                           \
    } while (false)

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data only supplies the
// rows for the slot of the same name without that ending. Q_OBJECT in a source file needs the moc
// include at the end.
class RelayGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void numberingForEverySwitch_data()
    {
        // The relay is counted from 0 though the row names count from 1. The rows follow iBit = 24
        // + 4 * relay + (p - 1), oBit = 4 * relay + (p - 1) and guiBit = 10 * (relay + 1) + p. For
        // relay 1 and ilLeft (3) that gives 30, 6 and 23. Switches are four bits apart but list
        // five positions, so the ilCenter bit of one is the ilRight bit of the next: 28 for
        // switches 1 and 2.
        QTest::addColumn<int>("relay");
        QTest::addColumn<QList<uint>>("iBits");   // ilRight..ilCenter
        QTest::addColumn<QList<uint>>("oBits");
        QTest::addColumn<QList<uint>>("guiBits");
        QTest::newRow("switch 1") << 0 << QList<uint>{24, 25, 26, 27, 28} << QList<uint>{0, 1, 2, 3, 4}
                                  << QList<uint>{11, 12, 13, 14, 15};
        QTest::newRow("switch 2") << 1 << QList<uint>{28, 29, 30, 31, 32} << QList<uint>{4, 5, 6, 7, 8}
                                  << QList<uint>{21, 22, 23, 24, 25};
        QTest::newRow("switch 3") << 2 << QList<uint>{32, 33, 34, 35, 36} << QList<uint>{8, 9, 10, 11, 12}
                                  << QList<uint>{31, 32, 33, 34, 35};
        QTest::newRow("switch 4") << 3 << QList<uint>{36, 37, 38, 39, 40} << QList<uint>{12, 13, 14, 15, 16}
                                  << QList<uint>{41, 42, 43, 44, 45};
        QTest::newRow("switch 5") << 4 << QList<uint>{40, 41, 42, 43, 44} << QList<uint>{16, 17, 18, 19, 20}
                                  << QList<uint>{51, 52, 53, 54, 55};
    }
    void numberingForEverySwitch()
    {
        QFETCH(int, relay);
        QFETCH(QList<uint>, iBits);
        QFETCH(QList<uint>, oBits);
        QFETCH(QList<uint>, guiBits);
        // ilRight is 1, hence p - 1 as the index into the lists.
        for (int p = ilRight; p <= ilCenter; ++p) {
            const TRelayPositionData data = relayNumbering(relay, p);
            QCOMPARE(data.iBit, iBits[p - 1]);
            QCOMPARE(data.oBit, oBits[p - 1]);
            QCOMPARE(data.guiBit, guiBits[p - 1]);
        }
        // Positions outside ilRight..ilCenter give all zeros. A zero oBit is no sign of such a
        // position by itself, since ilRight of switch 1 has oBit 0 too; a zero iBit or guiBit
        // occurs at none of the tabled positions.
        for (int p : {int(ilNone), int(ilLast)}) {
            const TRelayPositionData none = relayNumbering(relay, p);
            QCOMPARE(none.iBit, 0u);
            QCOMPARE(none.oBit, 0u);
            QCOMPARE(none.guiBit, 0u);
        }
    }

    void levelsComeFromThePolarityTable()
    {
        // The table is indexed by a bool, and false holds the high byte. The expected bytes are
        // written out, so swapping the table's two entries fails here even if the select and
        // release levels were swapped with them.
        QCOMPARE(MAP_RELAY_ACTIVE_POLARITY[false], std::uint8_t(0xFF));
        QCOMPARE(MAP_RELAY_ACTIVE_POLARITY[true], std::uint8_t(0x00));
        QCOMPARE(kSelectLevel, std::uint8_t(0xFF));
        QCOMPARE(kReleaseLevel, std::uint8_t(0x00));
    }

    void labelSpacingIs35() { QCOMPARE(kDx, 35.0f); }

    void labelLinesAndPinCircles_data()
    {
        // For an input the line starts 14 left of and above the label's place but ends at the
        // unshifted place plus size / sqrt(2): right runs from 139 - 14 = 125 to 139 + 70.7107 =
        // 209.7107. The pin box lies at the start, from 18 before it to 2 past it (125 gives 107
        // to 127). For the output it lies at the far end, from 2 before to 18 past: 295.7107 gives
        // 293.7107 to 313.7107.
        QTest::addColumn<int>("designIndex");
        QTest::addColumn<int>("line");
        QTest::addColumn<QList<double>>("labelLine");
        QTest::addColumn<QList<double>>("pinBox");
        QTest::newRow("right") << kRightLabel << int(ilRight) << QList<double>{125, 47, 209.7107, 131.7107}
                               << QList<double>{107, 29, 127, 49};
        QTest::newRow("bottom") << kBottomLabel << int(ilBottom) << QList<double>{20, 47, 104.7107, 131.7107}
                                << QList<double>{2, 29, 22, 49};
        QTest::newRow("left") << kLeftLabel << int(ilLeft) << QList<double>{55, 47, 139.7107, 131.7107}
                              << QList<double>{37, 29, 57, 49};
        QTest::newRow("top") << kTopLabel << int(ilTop) << QList<double>{90, 47, 174.7107, 131.7107}
                             << QList<double>{72, 29, 92, 49};
        QTest::newRow("output, never shifted") << kOutputLabel << int(ilCenter)
                                               << QList<double>{225, 252, 295.7107, 322.7107}
                                               << QList<double>{293.7107, 320.7107, 313.7107, 340.7107};
    }
    void labelLinesAndPinCircles()
    {
        QFETCH(int, designIndex);
        QFETCH(int, line);
        QFETCH(QList<double>, labelLine);
        QFETCH(QList<double>, pinBox);
        const TRectF l = designLine(designIndex);
        COMPARE_RECT4(l, labelLine[0], labelLine[1], labelLine[2], labelLine[3]);
        // The box is derived from the line just checked, so if both comparisons would fail the
        // first one reported is the cause.
        const TRectF b = pinCircleBox(static_cast<TLine>(line), l);
        COMPARE_RECT4(b, pinBox[0], pinBox[1], pinBox[2], pinBox[3]);
        QCOMPARE(b.Width(), 20.0f);
        QCOMPARE(b.Height(), 20.0f);
    }

    void onlyTheOutputLabelNameSkipsTheShift()
    {
        // The same place and size as the output label, but an input's name: shifted by 14.
        const TLabelDesign& d = kLabelDesigns[kOutputLabel];
        // 225 - 14 = 211 and 252 - 14 = 238: the flag alone decides the shift, not the position or
        // the size.
        const TRectF asInput = labelLine(d.X, d.Y, d.W, d.H, false);
        QCOMPARE(asInput.Left, 211.0f);
        QCOMPARE(asInput.Top, 238.0f);
    }

    void geometryIsExactSinglePrecision()
    {
        // W / sqrt(2) is computed in double and stored once as a float.
        const TRectF l = designLine(kLeftLabel);
        // 69 and 61 are the left label's place before the shift and 100 its size, so the ends are
        // 139.71068 and 131.71068. The shift of 14 must not reach this end of the line.
        QCOMPARE(l.Right, static_cast<float>(69.0 + 100.0 / std::sqrt(2.0)));
        QCOMPARE(l.Bottom, static_cast<float>(61.0 + 100.0 / std::sqrt(2.0)));
    }

    void paintBoxTurnsAboutTheBodyCentre()
    {
        // Everything hangs on the end of the left label's line, (139.7107, 131.7107): the pivot is
        // one spacing to the right and two down, 139.7107 + 35 and 131.7107 + 70. The box ends at
        // the pivot, 144.7107 + 30 = 174.7107, and is centred on it vertically, 184.2107 + 17.5 =
        // 201.7107. The arrow therefore turns about the middle of its right edge, which must stay
        // the centre of the 109 wide body.
        const TRectF left = designLine(kLeftLabel);
        const TPaintBoxPlace place = paintBoxPlace(left, kDx);
        QVERIFY(near4(place.Pos.X, 144.7107));
        QVERIFY(near4(place.Pos.Y, 184.2107));
        QCOMPARE(place.Width, 30.0f);
        QCOMPARE(place.Height, 35.0f);
        QVERIFY(near4(place.Pivot.X, 174.7107));
        QVERIFY(near4(place.Pivot.Y, 201.7107));
        const TRectF body = relayBody(left, kDx);
        COMPARE_RECT4(body, 120.2107, 147.2107, 229.2107, 256.2107);
        QVERIFY(near4(body.Center().X, 174.7107) && near4(body.Center().Y, 201.7107));
    }

    void bodyShadowsOverlapBeyondTheCorner()
    {
        // Both strips are 5 thick, start 5 in from the body's corner and run 5 past its lower
        // right corner. They share the square from (229.2107, 256.2107) to (234.2107, 261.2107),
        // which is covered twice when both are painted.
        const TShadowStrips s = bodyShadows(relayBody(designLine(kLeftLabel), kDx));
        COMPARE_RECT4(s.Right, 229.2107, 152.2107, 234.2107, 261.2107);
        COMPARE_RECT4(s.Bottom, 125.2107, 256.2107, 234.2107, 261.2107);
    }

    void inputWires_data()
    {
        // Contacts lie 35 from the body centre (174.7107, 201.7107) on their own side. The number
        // box is 16 by 16, starts 3 from the contact and is centred on its height: for right,
        // 209.7107 + 3 = 212.7107. For left it goes to the other side, from 139.7107 - 19 to
        // 139.7107 - 3. Only the bottom wire needs four segments.
        QTest::addColumn<int>("designIndex");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("segments");
        QTest::addColumn<QList<double>>("contact");
        QTest::addColumn<QList<double>>("numberBox");
        QTest::newRow("right") << kRightLabel << int(ilRight) << 2 << QList<double>{209.7107, 201.7107}
                               << QList<double>{212.7107, 193.7107, 228.7107, 209.7107};
        QTest::newRow("bottom") << kBottomLabel << int(ilBottom) << 4 << QList<double>{174.7107, 236.7107}
                                << QList<double>{177.7107, 228.7107, 193.7107, 244.7107};
        QTest::newRow("left, number on the left") << kLeftLabel << int(ilLeft) << 2
                                                  << QList<double>{139.7107, 201.7107}
                                                  << QList<double>{120.7107, 193.7107, 136.7107, 209.7107};
        QTest::newRow("top") << kTopLabel << int(ilTop) << 2 << QList<double>{174.7107, 166.7107}
                             << QList<double>{177.7107, 158.7107, 193.7107, 174.7107};
    }
    void inputWires()
    {
        QFETCH(int, designIndex);
        QFETCH(int, line);
        QFETCH(int, segments);
        QFETCH(QList<double>, contact);
        QFETCH(QList<double>, numberBox);
        const TRectF l = designLine(designIndex);
        const TInputWire wire = inputWire(static_cast<TLine>(line), l, kDx);
        QCOMPARE(wire.SegmentCount, segments);
        QCOMPARE(wire.Segments[0].From, l.TopLeft());
        QCOMPARE(wire.Segments[0].To, l.BottomRight());
        QVERIFY(near4(wire.Contact.X, contact[0]) && near4(wire.Contact.Y, contact[1]));
        // The last segment used is SegmentCount - 1, and it must end exactly at the contact; the
        // dot is the square reaching 5 to each side of that point.
        QCOMPARE(wire.Segments[std::size_t(segments - 1)].To, wire.Contact);
        COMPARE_RECT4(wire.NumberBox, numberBox[0], numberBox[1], numberBox[2], numberBox[3]);
        COMPARE_RECT4(wire.Dot, contact[0] - 5, contact[1] - 5, contact[0] + 5, contact[1] + 5);
    }

    void bottomWireIsDrawnFromItsLowerEnd()
    {
        const TInputWire wire = inputWire(ilBottom, designLine(kBottomLabel), kDx);
        // Segment 2 runs backwards, from the lower end up to (104.7107, 201.7107), and segment 3
        // starts from that same lower end towards the contact. Code that takes each segment to
        // begin where the one before it ended would go wrong here.
        QVERIFY(near4(wire.Segments[2].From.X, 139.7107) && near4(wire.Segments[2].From.Y, 236.7107));
        QVERIFY(near4(wire.Segments[2].To.X, 104.7107) && near4(wire.Segments[2].To.Y, 201.7107));
        QCOMPARE(wire.Segments[3].From, wire.Segments[2].From);
    }

    void outputWireEndsNearTheBodyCentre()
    {
        const TOutputWire wire = outputWire(designLine(kOutputLabel));
        // The wire starts at the upper left end of the output's line and goes 50 up and 50 left to
        // (175, 202). That is about 0.29 from the body centre in each direction, so the two points
        // must not be compared as equal.
        QCOMPARE(wire.ToCentre.From, (TPointF{225, 252}));
        QCOMPARE(wire.ToCentre.To, (TPointF{175, 202}));
        COMPARE_RECT4(wire.Dot, 170, 197, 180, 207);
    }

    void arrowPolygonPointsLeft()
    {
        // In a box 30 by 35 the tip is at half the height, 17.5; the head spans a quarter to three
        // quarters of it, 8.75 to 26.25, and the shaft three to five eighths, 13.125 to 21.875.
        // The eighth point repeats the first to close the outline.
        const auto p = arrowPolygon(30, 35);
        const std::array<TPointF, 8> expected = {{{0, 17.5f}, {15, 8.75f}, {15, 13.125f}, {30, 13.125f},
                                                  {30, 21.875f}, {15, 21.875f}, {15, 26.25f}, {0, 17.5f}}};
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(p[i], expected[i]);
    }

    void arrowAngleIsNeverReduced_data()
    {
        // The angle is 90 + 90 * position, clockwise from an arrow that points left at 0. Top
        // gives 90 + 360 = 450, which looks the same as none at 90; taken modulo 360 the two would
        // be the same number.
        QTest::addColumn<int>("position");
        QTest::addColumn<float>("angle");
        QTest::newRow("none points up") << int(ilNone) << 90.0f;
        QTest::newRow("right") << int(ilRight) << 180.0f;
        QTest::newRow("bottom") << int(ilBottom) << 270.0f;
        QTest::newRow("left") << int(ilLeft) << 360.0f;
        QTest::newRow("top, a full turn past none") << int(ilTop) << 450.0f;
        QTest::newRow("centre") << int(ilCenter) << 540.0f;
    }
    void arrowAngleIsNeverReduced()
    {
        QFETCH(int, position);
        QFETCH(float, angle);
        QCOMPARE(arrowAngle(position), angle);
    }

    void pinBoxesAreHalfOpen()
    {
        // The box is 107 to 127 by 29 to 49. The left and top edges belong to it, the right and
        // bottom ones do not, so a point on an edge shared by two boxes would hit only one of
        // them.
        const TRectF b = pinCircleBox(ilRight, designLine(kRightLabel));
        QVERIFY(b.Contains({107, 29}));
        QVERIFY(b.Contains({126.99f, 48.99f}));
        QVERIFY(!b.Contains({127, 40}));
        QVERIFY(!b.Contains({110, 49}));
        QVERIFY(!b.Contains({106.99f, 40}));
    }
};

VORNALIS_TEST(RelayGeometryTest);
#include "tst_relaygeometry.moc"
