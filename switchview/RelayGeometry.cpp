/*
 * Derives the switch picture from the label positions: labelLine comes first, and the pin circles,
 * body, arrow box and wires are placed from the line it returns. The spacing of neighbouring input
 * labels, dx, scales the body, arrow box and input wires. Body, arrow pivot and input contacts
 * share one centre, so an offset changed in one function alone pulls the drawing apart.
 */
#include "switchview/RelayGeometry.h"

#include <cmath>

namespace vornalis::geometry {

TRectF labelLine(float x, float y, float w, float h, bool isOutputLabel)
{
    // At 45 degrees a width of 100 covers about 70.7 units on each axis.
    const double diagonal = double(w) / std::sqrt(2.0);
    TPointF start{x, toSingle(double(y) + h)};
    if (!isOutputLabel)
        start = start + TPointF{-14.0f, -14.0f};
    const TPointF end{toSingle(double(x) + diagonal), toSingle(double(y) + h + diagonal)};
    return TRectF::FromCorners(start, end);
}

// The centre lies 8 units beyond the line's end on both axes, about 11.3 away, so a circle of
// radius 10 just clears the line. In each branch an edge is copied before it is moved itself.
TRectF pinCircleBox(TLine line, const TRectF& labelLine)
{
    TRectF r = labelLine;
    if (line == ilCenter) {
        r.Right += 10.0f;
        r.Top = r.Bottom;
        r.Left = r.Right - 20.0f;
        r.Bottom += 20.0f;
        return r.Offset(8.0f, -2.0f);
    }
    r.Left -= 10.0f;
    r.Bottom = r.Top;
    r.Right = r.Left + 20.0f;
    r.Top -= 20.0f;
    return r.Offset(-8.0f, 2.0f);
}

// With dx 35 the box is 30 by 35 and the pivot lands at Right + 35, Bottom + 70, the same centre
// that relayBody arrives at.
TPaintBoxPlace paintBoxPlace(const TRectF& leftLabelLine, float dx)
{
    TPaintBoxPlace place;
    place.Pos = {toSingle(double(leftLabelLine.Right) + 5.0), toSingle(double(leftLabelLine.Bottom) + 1.5 * dx)};
    place.Width = toSingle(double(dx) - 5.0);
    place.Height = dx;
    place.Pivot = {place.Pos.X + place.Width, toSingle(double(place.Pos.Y) + place.Height / 2.0)};
    return place;
}

TRectF relayBody(const TRectF& leftLabelLine, float dx)
{
    const float side = toSingle(3.0 * dx + 4.0);
    TRectF r{leftLabelLine.Right, leftLabelLine.Bottom, leftLabelLine.Right, leftLabelLine.Bottom};
    r.Right += side;
    r.Bottom += side;
    return r.Offset(toSingle(-double(dx) / 2.0 - 2.0), toSingle(double(dx) / 2.0 - 2.0));
}

TShadowStrips bodyShadows(const TRectF& body)
{
    const float w = body.Width();
    const float h = body.Height();
    TShadowStrips s;
    s.Right = {body.Right, body.Top + 5.0f, body.Right + 5.0f, body.Top + 5.0f + h};
    s.Bottom = {body.Left + 5.0f, body.Bottom, body.Left + 5.0f + w, body.Bottom + 5.0f};
    return s;
}

TInputWire inputWire(TLine line, const TRectF& labelLine, float dx)
{
    TInputWire wire;
    const TPointF s = labelLine.TopLeft();
    const TPointF e = labelLine.BottomRight();
    wire.Segments[wire.SegmentCount++] = {s, e};

    TPointF p1 = e;
    TPointF p2 = e;
    p2 = p2 + TPointF{0.0f, line == ilTop ? dx : toSingle(2.0 * dx)};
    wire.Segments[wire.SegmentCount++] = {p1, p2};
    // The bottom input's wire bends on to pass the left contact: with dx 35 it runs from (0, 70)
    // to (35, 105) and (70, 105), counted from the label line's end. This case fills all four
    // segments.
    if (line == ilBottom) {
        p1 = p1 + TPointF{dx, toSingle(3.0 * dx)};
        wire.Segments[wire.SegmentCount++] = {p1, p2};
        p2 = p2 + TPointF{toSingle(2.0 * dx), dx};
        wire.Segments[wire.SegmentCount++] = {p1, p2};
    }
    wire.Contact = p2;
    wire.Dot = TRectF::FromCorners(p2 - TPointF{5.0f, 5.0f}, p2 + TPointF{5.0f, 5.0f});
    wire.NumberBox = wire.Dot.Offset(line == ilLeft ? -11.0f : 11.0f, 0.0f).Inflate(3.0f);
    return wire;
}

TOutputWire outputWire(const TRectF& labelLine)
{
    TOutputWire wire;
    const TPointF s = labelLine.TopLeft();
    // The fixed 50 suits the output label's design place: from (225, 252) it reaches (175, 202),
    // within a unit of the body centre.
    const TPointF q = s + TPointF{-50.0f, -50.0f};
    wire.AlongLabel = {s, labelLine.BottomRight()};
    wire.ToCentre = {s, q};
    wire.Dot = TRectF::FromCorners(q - TPointF{5.0f, 5.0f}, q + TPointF{5.0f, 5.0f});
    return wire;
}

std::array<TPointF, 8> arrowPolygon(float width, float height)
{
    // In a 30 by 35 box the tip is at (0, 17.5) and the shaft ends at x 30, the edge the box turns
    // about.
    const TPointF c{toSingle(width / 2.0), toSingle(height / 2.0)};
    const float cx = c.X;
    const float h = toSingle(c.Y / 2.0);
    const TPointF p1 = c + TPointF{-cx, 0.0f};
    const TPointF p2 = c + TPointF{0.0f, -h};
    const TPointF p3 = p2 + TPointF{0.0f, toSingle(h / 2.0)};
    const TPointF p4 = p3 + TPointF{cx, 0.0f};
    const TPointF p5 = p4 + TPointF{0.0f, h};
    const TPointF p6 = p5 + TPointF{-cx, 0.0f};
    const TPointF p7 = p6 + TPointF{0.0f, toSingle(h / 2.0)};
    return {p1, p2, p3, p4, p5, p6, p7, p1};
}

}  // namespace vornalis::geometry
