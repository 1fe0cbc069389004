// The fixed layout of a switch frame and everything derived from it: label
// lines, pin circles, relay body, wires, arrow. Pure arithmetic in 32-bit
// floats, shared by the frame's drawing and the hit tests.
#pragma once

#include "switchview/FloatGeometry.h"
#include "bank/RelayModel.h"

#include <array>

namespace vornalis::geometry {

inline constexpr float kFrameWidth = 308.0f;
inline constexpr float kFrameHeight = 340.0f;

enum class TTextAlign { Leading, Center, Trailing };

// One label of the frame design: component name, place, size, whether it is
// turned 45 degrees about its bottom-left corner, alignment and design text.
struct TLabelDesign {
    const char* Name;
    float X, Y, W, H;
    bool Turned;
    TTextAlign Align;
    const char* DesignText;
};

// In child order, which is also the painting order and the order of the
// label keys in a configuration file.
inline constexpr std::array<TLabelDesign, 8> kLabelDesigns = {{
    {"InputBankLabel", 5, 0, 169, 17, false, TTextAlign::Leading, "InputBankLabel"},
    {"RelayLabel", 126, 261, 91, 17, false, TTextAlign::Leading, "RelayLabel"},
    {"OutputLabel", 225, 235, 100, 17, true, TTextAlign::Center, "LABEL"},
    {"OutputNameLabel", 144, 320, 120, 17, false, TTextAlign::Trailing, "OutputNameLabel"},
    {"BottomLabel", 34, 44, 100, 17, true, TTextAlign::Center, "LABEL"},
    {"LeftLabel", 69, 44, 100, 17, true, TTextAlign::Center, "LABEL"},
    {"TopLabel", 104, 44, 100, 17, true, TTextAlign::Center, "LABEL"},
    {"RightLabel", 139, 44, 100, 17, true, TTextAlign::Center, "LABEL"},
}};

inline constexpr TRectF kRectangleDesign = {24, 248, 74, 298};
inline constexpr TPointF kPaintBoxDesignPos = {136, 152};

// The label line of a label: from its bottom-left corner along its bottom
// edge as turned 45 degrees; input labels extend 14 units back towards
// their pin. Left/Top is the start, Right/Bottom the end.
TRectF labelLine(float x, float y, float w, float h, bool isOutputLabel);

// The 20 x 20 box of a pin circle, from the label line of its position.
TRectF pinCircleBox(TLine line, const TRectF& labelLine);

struct TPaintBoxPlace {
    TPointF Pos;
    float Width;
    float Height;
    TPointF Pivot;  // the middle of its right edge: the body centre
};

// Where the arrow's paint box goes, from the left input's label line.
TPaintBoxPlace paintBoxPlace(const TRectF& leftLabelLine, float dx);

// The relay body square, from the left input's label line.
TRectF relayBody(const TRectF& leftLabelLine, float dx);

struct TShadowStrips {
    TRectF Right;
    TRectF Bottom;
};
TShadowStrips bodyShadows(const TRectF& body);

struct TSegment {
    TPointF From;
    TPointF To;
};

// The wire of one input: its segments in drawing order, the contact point,
// the contact dot and the box of the pin number beside it.
struct TInputWire {
    std::array<TSegment, 4> Segments;
    int SegmentCount = 0;
    TPointF Contact;
    TRectF Dot;
    TRectF NumberBox;
};
TInputWire inputWire(TLine line, const TRectF& labelLine, float dx);

// The output wire: along the output label, and up to a dot near the body centre.
struct TOutputWire {
    TSegment AlongLabel;
    TSegment ToCentre;
    TRectF Dot;
};
TOutputWire outputWire(const TRectF& labelLine);

// The arrow in its paint box's own coordinates, pointing left: eight points,
// the first repeated at the end.
std::array<TPointF, 8> arrowPolygon(float width, float height);

// The paint box's turn for a read-back position, never reduced modulo 360.
inline float arrowAngle(int actualPosition)
{
    return static_cast<float>((actualPosition + 1) * 90);
}

}  // namespace vornalis::geometry
