// The switch numbering and geometry, without Qt, on every target: the values
// to four places, and bit for bit the floats that a value computed in double
// and rounded once gives. Every value is also folded into a digest that
// scripts/cross-check compares across the targets; --bits lists them.
#include "switchview/RelayGeometry.h"

#include "tests/common/check.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vornalis;
using namespace vornalis::geometry;

namespace {

// The x87 unit of a 32-bit build may keep more bits than a double has; a
// volatile store pins a value to its declared width, so the expected values
// are the IEEE ones wherever the test runs.
double pinned(double value)
{
    volatile double stored = value;
    return stored;
}

// A value computed in double, rounded once to float.
float once(double value)
{
    // Narrowing starts from a pinned double, so extra x87 bits cannot decide a tie and give a
    // different float.
    volatile float stored = static_cast<float>(pinned(value));
    return stored;
}

// Pinned like the other operands, so the expected diagonals divide by a true double and not by a
// longer register value.
const double kSqrt2 = pinned(std::sqrt(2.0));

// Copies the object representation; reading the float through an integer pointer would break the
// aliasing rules. It relies on a float of 32 bits.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Compares floats by their bits, so -0 and 0 differ and a NaN equals itself.
struct Exactly {
    float value;
    // A friend defined in the class is found through its argument type, so code in another
    // namespace can compare two Exactly values with ==.
    friend bool operator==(Exactly a, Exactly b) { return bitsOf(a.value) == bitsOf(b.value); }
};

// Describes the wrapped float through the check library's own overload, so an Exactly reads like a
// plain value.
std::string describe(Exactly e)
{
    return check::describe(e.value);
}

// The braces refuse a narrowing conversion: an expected value computed at run time in double does
// not compile here until it goes through once().
#define CHECK_BITS(actual, expected) CHECK_EQ(Exactly{actual}, Exactly{expected})

// Half a unit in the fourth place is the tolerance: 139 + 100 / sqrt(2) = 209.71068 passes for
// 209.7107. A NaN fails, since its comparison is false.
bool near4(float actual, double expected)
{
    return std::fabs(double(actual) - expected) < 0.00005;
}

bool rectNear4(const TRectF& r, double left, double top, double right, double bottom)
{
    const bool ok = near4(r.Left, left) && near4(r.Top, top) && near4(r.Right, right) && near4(r.Bottom, bottom);
    // The caller's CHECK is handed just a bool, so the four actual edges are printed here when one
    // of them is off.
    if (!ok)
        std::printf("    rect: (%.4f, %.4f, %.4f, %.4f)\n", double(r.Left), double(r.Top), double(r.Right),
                    double(r.Bottom));
    return ok;
}

// The expected edges are float parameters, so a double argument would be narrowed silently at the
// call. Callers round with once() first to keep the rounding pinned.
void checkRectBits(const TRectF& r, float left, float top, float right, float bottom)
{
    CHECK_BITS(r.Left, left);
    CHECK_BITS(r.Top, top);
    CHECK_BITS(r.Right, right);
    CHECK_BITS(r.Bottom, bottom);
}

// Every value the geometry produced, by name, for the digest and --bits.
class Values {
public:
    // Keeps the bits and not the float, so the digest and the listing tell -0 from 0 and need no
    // decimal formatting.
    void add(const std::string& name, float value) { m_entries.push_back({name, bitsOf(value)}); }
    // Points and rectangles are split into named floats that all pass through the overload above.
    // The order of the calls is the order of the entries, which the digest depends on.
    void add(const std::string& name, TPointF p)
    {
        add(name + ".X", p.X);
        add(name + ".Y", p.Y);
    }
    void add(const std::string& name, const TRectF& r)
    {
        add(name + ".Left", r.Left);
        add(name + ".Top", r.Top);
        add(name + ".Right", r.Right);
        add(name + ".Bottom", r.Bottom);
    }

    // FNV-1a over the names and the bits, the bits in a fixed byte order.
    std::uint64_t digest() const
    {
        // The 64-bit FNV offset basis; the multiplication below wraps modulo 2^64, which is well
        // defined for an unsigned type.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        const auto mix = [&hash](unsigned char byte) {
            // The xor comes before the multiplication; the other order would be plain FNV-1 and
            // give another digest.
            hash ^= byte;
            hash *= 0x100000001b3ull;
        };
        for (const Entry& entry : m_entries) {
            for (const char c : entry.name)
                mix(static_cast<unsigned char>(c));
            // A zero byte closes the name, so that its last characters cannot run into the bits
            // that follow.
            mix(0);
            // Shifting takes the low byte first whatever the byte order of the machine: 1.0f,
            // 0x3F800000, is mixed as 00, 00, 80, 3F.
            for (int shift = 0; shift < 32; shift += 8)
                mix(static_cast<unsigned char>(entry.bits >> shift));
        }
        return hash;
    }

    void print() const
    {
        // Lists the entries in the order they were added. The cast makes the argument match %lX on
        // targets where uint32_t is not an unsigned long.
        for (const Entry& entry : m_entries)
            std::printf("bits %s 0x%08lX\n", entry.name.c_str(), static_cast<unsigned long>(entry.bits));
    }

    // Counts single floats: a point adds two and a rectangle four.
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string name;
        std::uint32_t bits;
    };
    // Insertion order is part of the digest, so moving an add() call changes the result even when
    // each value stays the same.
    std::vector<Entry> m_entries;
};

// Shared by the test parts, which append to it as they run. The digest is comparable between two
// runs only if both ran the same parts in the same order.
Values g_values;

// Indices into kLabelDesigns, not TLine values: here the right label comes last of the four
// inputs, while ilRight is the first input line.
constexpr int kOutputLabel = 2, kBottomLabel = 4, kLeftLabel = 5, kTopLabel = 6, kRightLabel = 7;

// The label line of a design label, as the frame computes it.
TRectF designLine(int designIndex)
{
    const TLabelDesign& d = kLabelDesigns[std::size_t(designIndex)];
    // The flag is found by name, so the output label keeps its unshifted line wherever it stands
    // in the table.
    return labelLine(d.X, d.Y, d.W, d.H, std::strcmp(d.Name, "OutputLabel") == 0);
}

// The step from one input label to the next: the top label's X of 104 less the left label's 69
// gives 35. The wires, the body and the paint box are all laid out in multiples of it.
const float kDx = kLabelDesigns[kTopLabel].X - kLabelDesigns[kLeftLabel].X;

// ------------------------------------------------------------- numbering

void numberingForEverySwitch()
{
    // The arrays hold the five positions ilRight to ilCenter, so position p is found at index p -
    // 1.
    struct Row {
        const char* name;
        std::int32_t relay;
        std::uint32_t iBits[5];  // ilRight..ilCenter
        std::uint32_t oBits[5];
        std::uint32_t guiBits[5];
    };
    // For relay r and position p the rows follow iBit = 24 + 4r + p - 1, oBit = 4r + p - 1 and
    // guiBit = 10(r + 1) + p. Relay 4 at ilTop gives 43, 19 and 54. The steps of four make
    // ilCenter share iBit and oBit with ilRight of the next switch, as 28 and 4 show for the first
    // two rows.
    const Row rows[] = {
        {"switch 1", 0, {24, 25, 26, 27, 28}, {0, 1, 2, 3, 4}, {11, 12, 13, 14, 15}},
        {"switch 2", 1, {28, 29, 30, 31, 32}, {4, 5, 6, 7, 8}, {21, 22, 23, 24, 25}},
        {"switch 3", 2, {32, 33, 34, 35, 36}, {8, 9, 10, 11, 12}, {31, 32, 33, 34, 35}},
        {"switch 4", 3, {36, 37, 38, 39, 40}, {12, 13, 14, 15, 16}, {41, 42, 43, 44, 45}},
        {"switch 5", 4, {40, 41, 42, 43, 44}, {16, 17, 18, 19, 20}, {51, 52, 53, 54, 55}},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        for (int p = ilRight; p <= ilCenter; ++p) {
            const TRelayPositionData data = relayNumbering(row.relay, p);
            CHECK_EQ(data.iBit, row.iBits[p - 1]);
            CHECK_EQ(data.oBit, row.oBits[p - 1]);
            CHECK_EQ(data.guiBit, row.guiBits[p - 1]);
        }
        // Anything outside ilRight to ilCenter, even an integer that is no TLine, must give zeros.
        // An oBit of 0 alone does not mean "none", since switch 1 has it at ilRight; no row has an
        // iBit or guiBit of 0.
        for (const int p : {int(ilNone), int(ilLast), -1, TLineCount}) {
            const TRelayPositionData none = relayNumbering(row.relay, p);
            CHECK_EQ(none.iBit, 0u);
            CHECK_EQ(none.oBit, 0u);
            CHECK_EQ(none.guiBit, 0u);
        }
    }
}

void positionsAndLevels()
{
    const check::Case scope("positions and levels");
    // The true entries are ilRight to ilTop; ilCenter stands for the output and so does not count
    // as an input.
    const bool inputs[TLineCount] = {false, true, true, true, true, false, false};
    for (int line = 0; line < TLineCount; ++line)
        CHECK_EQ(isInput(line), inputs[line]);
    // The map is indexed by a bool and runs against it: false gives 0xFF and true 0x00. The select
    // and release levels use the same two bytes, with select at 0xFF.
    CHECK_EQ(MAP_RELAY_ACTIVE_POLARITY[false], std::uint8_t{0xFF});
    CHECK_EQ(MAP_RELAY_ACTIVE_POLARITY[true], std::uint8_t{0x00});
    CHECK_EQ(kSelectLevel, std::uint8_t{0xFF});
    CHECK_EQ(kReleaseLevel, std::uint8_t{0x00});
}

// -------------------------------------------------------------- geometry

void labelSpacing()
{
    const check::Case scope("label spacing");
    // Checked to the bit because later parts write out numbers that hold for 35 alone, such as the
    // body side of 109 = 3 * 35 + 4.
    CHECK_BITS(kDx, 35.0f);
}

// W / sqrt(2) is computed in double and the ends are stored once as floats;
// an input label starts 14 units back towards its pin.
void labelLinesOfEveryDesignLabel()
{
    for (std::size_t i = 0; i < kLabelDesigns.size(); ++i) {
        const TLabelDesign& d = kLabelDesigns[i];
        const check::Case scope(d.Name);
        const bool isOutput = std::strcmp(d.Name, "OutputLabel") == 0;
        const TRectF l = designLine(int(i));
        // The quotient is pinned before it is added, so the sums below start from a double and not
        // from a longer intermediate.
        const double diagonal = pinned(double(d.W) / kSqrt2);
        const float shift = isOutput ? 0.0f : 14.0f;
        // The line starts at the label's bottom-left corner, hence Y + H, and the shift moves its
        // start but not its end. The left label, at 69 and 44 with size 100 by 17, gives 55, 47,
        // 139.7107 and 131.7107.
        checkRectBits(l, once(double(d.X) - shift), once(double(d.Y) + d.H - shift), once(double(d.X) + diagonal),
                      once(pinned(double(d.Y) + d.H) + diagonal));
        g_values.add(std::string("labelLine ") + d.Name, l);
    }
    // The same place and size as the output label, but an input's line.
    const TLabelDesign& d = kLabelDesigns[kOutputLabel];
    // Passing false for the same label shows that the flag alone causes the shift: 225 - 14 = 211
    // and 252 - 14 = 238.
    const TRectF asInput = labelLine(d.X, d.Y, d.W, d.H, false);
    CHECK_BITS(asInput.Left, 211.0f);
    CHECK_BITS(asInput.Top, 238.0f);
}

// Widths that are not whole numbers, so that W / sqrt(2) and the sums round
// in every way; a unit that keeps extra bits would show here first.
void labelLinesOfManyWidths()
{
    const check::Case scope("label lines of many widths");
    // Misses are counted and checked once after the loop, so a systematic rounding error does not
    // flood the output with thousands of failures.
    int wrong = 0;
    for (int k = 1; k <= 2000; ++k) {
        const float x = once(k * 0.173);
        const float y = once(k * 0.291);
        const float w = once(k * 0.137);
        // With the output flag set there is no shift, so Left must come back as x bit for bit.
        const TRectF l = labelLine(x, y, w, 17.0f, true);
        const double diagonal = pinned(double(w) / kSqrt2);
        const bool exact = bitsOf(l.Right) == bitsOf(once(double(x) + diagonal))
                           && bitsOf(l.Bottom) == bitsOf(once(pinned(double(y) + 17.0) + diagonal))
                           && bitsOf(l.Left) == bitsOf(x) && bitsOf(l.Top) == bitsOf(once(double(y) + 17.0));
        // The counter goes up on every miss because it stands before the comparison; just the
        // printing stops after five. Nine significant digits are enough to identify a float.
        if (!exact && ++wrong <= 5)
            std::printf("    width %.9g: (%.9g, %.9g)\n", double(w), double(l.Right), double(l.Bottom));
        // The sweep adds 2000 rectangles, 8000 floats, to the digest, so another target's rounding
        // shows there as well.
        g_values.add("labelLine sweep " + std::to_string(k), l);
    }
    CHECK_EQ(wrong, 0);
}

void labelLinesAndPinCircles()
{
    struct Row {
        const char* name;
        int designIndex;
        TLine line;
        double labelLine[4];
        double pinBox[4];
    };
    // The pin boxes follow from the line ends: the right input starts at (125, 47), so its box
    // runs from 107 to 127 and from 29 to 49. The output line ends at 295.7107, so its box starts
    // at 293.7107.
    const Row rows[] = {
        {"right", kRightLabel, ilRight, {125, 47, 209.7107, 131.7107}, {107, 29, 127, 49}},
        {"bottom", kBottomLabel, ilBottom, {20, 47, 104.7107, 131.7107}, {2, 29, 22, 49}},
        {"left", kLeftLabel, ilLeft, {55, 47, 139.7107, 131.7107}, {37, 29, 57, 49}},
        {"top", kTopLabel, ilTop, {90, 47, 174.7107, 131.7107}, {72, 29, 92, 49}},
        {"output, never shifted", kOutputLabel, ilCenter, {225, 252, 295.7107, 322.7107},
         {293.7107, 320.7107, 313.7107, 340.7107}},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        const TRectF l = designLine(row.designIndex);
        CHECK(rectNear4(l, row.labelLine[0], row.labelLine[1], row.labelLine[2], row.labelLine[3]));
        const TRectF b = pinCircleBox(row.line, l);
        CHECK(rectNear4(b, row.pinBox[0], row.pinBox[1], row.pinBox[2], row.pinBox[3]));
        // Exactly 20 even for the output: its edges lie between 256 and 512, where floats share
        // one spacing, so moving an end by 2 or 18 loses nothing.
        CHECK_BITS(b.Width(), 20.0f);
        CHECK_BITS(b.Height(), 20.0f);
        // The output pin sits beyond the line's end, an input's before its start.
        if (row.line == ilCenter)
            checkRectBits(b, once(double(l.Right) - 2.0), once(double(l.Bottom) - 2.0),
                          once(double(l.Right) + 18.0), once(double(l.Bottom) + 18.0));
        else
            checkRectBits(b, once(double(l.Left) - 18.0), once(double(l.Top) - 18.0), once(double(l.Left) + 2.0),
                          once(double(l.Top) + 2.0));
        g_values.add(std::string("pinCircleBox ") + row.name, b);
    }
}

void paintBoxTurnsAboutTheBodyCentre()
{
    const check::Case scope("paint box and body");
    const TRectF left = designLine(kLeftLabel);
    // The pivot is the middle of the box's right edge: 139.7107 + 5 + 30 = 174.7107 across and
    // 131.7107 + 52.5 + 17.5 = 201.7107 down. That is one dx right of the left label's line end
    // and two dx below it.
    const TPaintBoxPlace place = paintBoxPlace(left, kDx);
    CHECK(near4(place.Pos.X, 144.7107));
    CHECK(near4(place.Pos.Y, 184.2107));
    CHECK(near4(place.Pivot.X, 174.7107));
    CHECK(near4(place.Pivot.Y, 201.7107));
    CHECK_BITS(place.Pos.X, once(double(left.Right) + 5.0));
    CHECK_BITS(place.Pos.Y, once(double(left.Bottom) + 1.5 * double(kDx)));
    CHECK_BITS(place.Width, 30.0f);
    CHECK_BITS(place.Height, 35.0f);
    // The pivot is expected from the stored Pos, which is already rounded, and not from the line
    // end; starting there could round to a neighbouring float.
    CHECK_BITS(place.Pivot.X, once(double(place.Pos.X) + place.Width));
    CHECK_BITS(place.Pivot.Y, once(double(place.Pos.Y) + place.Height / 2.0));
    g_values.add("paintBoxPlace.Pos", place.Pos);
    g_values.add("paintBoxPlace.Width", place.Width);
    g_values.add("paintBoxPlace.Height", place.Height);
    g_values.add("paintBoxPlace.Pivot", place.Pivot);

    const TRectF body = relayBody(left, kDx);
    // 139.7107 - 19.5 = 120.2107 and 131.7107 + 15.5 = 147.2107; adding the side of 109 gives the
    // other two edges.
    CHECK(rectNear4(body, 120.2107, 147.2107, 229.2107, 256.2107));
    // The side is 3 dx + 4, shifted by -(dx / 2 + 2) and dx / 2 - 2.
    checkRectBits(body, once(double(left.Right) - 19.5), once(double(left.Bottom) + 15.5),
                  once(double(left.Right) + 109.0 - 19.5), once(double(left.Bottom) + 109.0 + 15.5));
    // The paint box turns about its pivot, which lies on the body centre to
    // four places; the two are rounded on different paths, so not to the bit.
    CHECK(near4(body.Center().X, 174.7107) && near4(body.Center().Y, 201.7107));
    CHECK(near4(place.Pivot.X, body.Center().X) && near4(place.Pivot.Y, body.Center().Y));
    // The centre is taken from the rounded edges, summed in double so that the halving is rounded
    // once.
    CHECK_BITS(body.Center().X, once((double(body.Left) + body.Right) / 2.0));
    CHECK_BITS(body.Center().Y, once((double(body.Top) + body.Bottom) / 2.0));
    g_values.add("relayBody", body);
    g_values.add("relayBody.Center", body.Center());

    // Both strips are 5 units thick and start 5 units in from the body's corner. They overlap in
    // the 5 by 5 square at the bottom right, which the frame therefore paints twice.
    const TShadowStrips s = bodyShadows(body);
    CHECK(rectNear4(s.Right, 229.2107, 152.2107, 234.2107, 261.2107));
    CHECK(rectNear4(s.Bottom, 125.2107, 256.2107, 234.2107, 261.2107));
    g_values.add("bodyShadows.Right", s.Right);
    g_values.add("bodyShadows.Bottom", s.Bottom);
}

void inputWires()
{
    struct Row {
        const char* name;
        int designIndex;
        TLine line;
        int segments;
        double down;     // from the line's end to the contact, in dx
        double across;   // likewise, to the right
        double contact[2];
        double numberBox[4];
    };
    // The contact is the line's end moved by across and down times dx. For the bottom input
    // (104.7107, 131.7107) plus (70, 105) gives (174.7107, 236.7107).
    const Row rows[] = {
        {"right", kRightLabel, ilRight, 2, 2, 0, {209.7107, 201.7107}, {212.7107, 193.7107, 228.7107, 209.7107}},
        {"bottom", kBottomLabel, ilBottom, 4, 3, 2, {174.7107, 236.7107}, {177.7107, 228.7107, 193.7107, 244.7107}},
        {"left, number on the left", kLeftLabel, ilLeft, 2, 2, 0, {139.7107, 201.7107},
         {120.7107, 193.7107, 136.7107, 209.7107}},
        {"top", kTopLabel, ilTop, 2, 1, 0, {174.7107, 166.7107}, {177.7107, 158.7107, 193.7107, 174.7107}},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        const TRectF l = designLine(row.designIndex);
        const TInputWire wire = inputWire(row.line, l, kDx);
        CHECK_EQ(wire.SegmentCount, row.segments);
        // The first segment is the label line itself, and the last one in use must end at the
        // contact, so the wire joins the label to its dot.
        CHECK(wire.Segments[0].From == l.TopLeft());
        CHECK(wire.Segments[0].To == l.BottomRight());
        CHECK(near4(wire.Contact.X, row.contact[0]) && near4(wire.Contact.Y, row.contact[1]));
        CHECK(wire.Segments[std::size_t(row.segments - 1)].To == wire.Contact);
        CHECK(rectNear4(wire.NumberBox, row.numberBox[0], row.numberBox[1], row.numberBox[2], row.numberBox[3]));
        CHECK(rectNear4(wire.Dot, row.contact[0] - 5, row.contact[1] - 5, row.contact[0] + 5, row.contact[1] + 5));

        // Worked out in double from the stored line end. The dot and the number box below start
        // from these values and not from wire.Contact, so each edge is rounded once.
        const double cx = double(l.Right) + row.across * kDx;
        const double cy = double(l.Bottom) + row.down * kDx;
        CHECK_BITS(wire.Contact.X, once(cx));
        CHECK_BITS(wire.Contact.Y, once(cy));
        checkRectBits(wire.Dot, once(cx - 5.0), once(cy - 5.0), once(cx + 5.0), once(cy + 5.0));
        // The number's centre is 11 units beside the contact with 8 units either way. For the
        // right input 209.7107 + 11 - 8 = 212.7107; the left input has its number on the other
        // side, from 120.7107.
        const double side = row.line == ilLeft ? -11.0 : 11.0;
        checkRectBits(wire.NumberBox, once(cx + side - 8.0), once(cy - 8.0), once(cx + side + 8.0), once(cy + 8.0));

        const std::string name = std::string("inputWire ") + row.name;
        // Stops at SegmentCount, so array places that a shorter wire does not use stay out of the
        // digest.
        for (int i = 0; i < wire.SegmentCount; ++i) {
            g_values.add(name + " segment " + std::to_string(i) + " from", wire.Segments[std::size_t(i)].From);
            g_values.add(name + " segment " + std::to_string(i) + " to", wire.Segments[std::size_t(i)].To);
        }
        g_values.add(name + " contact", wire.Contact);
        g_values.add(name + " dot", wire.Dot);
        g_values.add(name + " number", wire.NumberBox);
    }
}

void bottomWireIsDrawnFromItsLowerEnd()
{
    const check::Case scope("bottom wire from its lower end");
    const TRectF l = designLine(kBottomLabel);
    const TInputWire wire = inputWire(ilBottom, l, kDx);
    // Segment 2 climbs from (dx, 3 dx) to (0, 2 dx), measured from the label line's end, and
    // segment 3 starts again at the lower point. Swapping the ends of segment 2 would draw the
    // same line but fail here.
    CHECK(near4(wire.Segments[2].From.X, 139.7107) && near4(wire.Segments[2].From.Y, 236.7107));
    CHECK(near4(wire.Segments[2].To.X, 104.7107) && near4(wire.Segments[2].To.Y, 201.7107));
    CHECK_BITS(wire.Segments[2].From.X, once(double(l.Right) + kDx));
    CHECK_BITS(wire.Segments[2].From.Y, once(double(l.Bottom) + 3.0 * kDx));
    CHECK(wire.Segments[3].From == wire.Segments[2].From);
}

void outputWireEndsNearTheBodyCentre()
{
    const check::Case scope("output wire");
    const TOutputWire wire = outputWire(designLine(kOutputLabel));
    // From the label's corner the wire runs 50 units left and 50 up, to (175, 202). That is within
    // 0.3 of the body centre at (174.7107, 201.7107), and the dot reaches 5 units around it.
    CHECK(wire.ToCentre.From == (TPointF{225, 252}));
    CHECK(wire.ToCentre.To == (TPointF{175, 202}));
    checkRectBits(wire.Dot, 170.0f, 197.0f, 180.0f, 207.0f);
    g_values.add("outputWire along from", wire.AlongLabel.From);
    g_values.add("outputWire along to", wire.AlongLabel.To);
    g_values.add("outputWire to centre", wire.ToCentre.To);
    g_values.add("outputWire dot", wire.Dot);
}

// The arrow points left: its tip at mid-height, the head a quarter of the
// height either side, the shaft an eighth.
void arrowPolygons()
{
    struct Row {
        const char* name;
        float width;
        float height;
    };
    const Row rows[] = {
        {"the frame's paint box", 30.0f, 35.0f},
        {"a narrow box", 7.0f, 100.0f},
        {"widths that are no whole number", 30.125f, 35.25f},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        const auto p = arrowPolygon(row.width, row.height);
        const double w = row.width;
        const double h = row.height;
        // The outline is closed by repeating the tip as the eighth point. Dividing by 2, 4 or 8 is
        // exact in double, so once() does the one rounding.
        const double expected[8][2] = {{0, h / 2},         {w / 2, h / 4},     {w / 2, 3 * h / 8}, {w, 3 * h / 8},
                                       {w, 5 * h / 8},     {w / 2, 5 * h / 8}, {w / 2, 3 * h / 4}, {0, h / 2}};
        // Both tables of expected points hold eight entries, so a polygon with more points would
        // read past them.
        for (std::size_t i = 0; i < p.size(); ++i) {
            CHECK_BITS(p[i].X, once(expected[i][0]));
            CHECK_BITS(p[i].Y, once(expected[i][1]));
            g_values.add(std::string("arrowPolygon ") + row.name + " " + std::to_string(i), p[i]);
        }
    }
    // The frame's arrow, written out: every value is exact in a float.
    const check::Case scope("the frame's arrow, written out");
    const auto frame = arrowPolygon(30, 35);
    const TPointF written[8] = {{0, 17.5f},      {15, 8.75f},    {15, 13.125f}, {30, 13.125f},
                                {30, 21.875f}, {15, 21.875f}, {15, 26.25f},  {0, 17.5f}};
    for (std::size_t i = 0; i < frame.size(); ++i) {
        CHECK_BITS(frame[i].X, written[i].X);
        CHECK_BITS(frame[i].Y, written[i].Y);
    }
}

void arrowAngleIsNeverReduced()
{
    struct Row {
        const char* name;
        int position;
        float angle;
    };
    const Row rows[] = {
        {"none points up", ilNone, 90.0f},   {"right", ilRight, 180.0f},
        {"bottom", ilBottom, 270.0f},        {"left", ilLeft, 360.0f},
        {"top, a full turn past none", ilTop, 450.0f}, {"centre", ilCenter, 540.0f},
    };
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        // The angle is 90 * (position + 1): ilTop, 4, gives 450 and not 90, although both point
        // up. At 0 degrees the arrow points left, so ilLeft ends on a full turn.
        CHECK_BITS(arrowAngle(row.position), row.angle);
        g_values.add(std::string("arrowAngle ") + row.name, arrowAngle(row.position));
    }
}

void pinBoxesAreHalfOpen()
{
    struct Row {
        const char* name;
        TPointF point;
        bool inside;
    };
    const Row rows[] = {
        {"top-left corner", {107, 29}, true},          {"just inside bottom-right", {126.99f, 48.99f}, true},
        {"right edge", {127, 40}, false},              {"bottom edge", {110, 49}, false},
        {"just left of the left edge", {106.99f, 40}, false}, {"just above the top edge", {110, 28.99f}, false},
    };
    // The box is (107, 29) to (127, 49). The left and top edges belong to it, the right and bottom
    // edges do not, so boxes that touch would not both claim a point.
    const TRectF b = pinCircleBox(ilRight, designLine(kRightLabel));
    for (const Row& row : rows) {
        const check::Case scope(row.name);
        CHECK_EQ(b.Contains(row.point), row.inside);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    check::only(argc, argv);
    // --bits counts only as the first argument.
    const bool listBits = argc > 1 && std::strcmp(argv[1], "--bits") == 0;
    // The parts run in this fixed order because they append to g_values; a new part that adds
    // values, or a changed order, changes the digest on every target.
    CHECK_PART(numberingForEverySwitch);
    CHECK_PART(positionsAndLevels);
    CHECK_PART(labelSpacing);
    CHECK_PART(labelLinesOfEveryDesignLabel);
    CHECK_PART(labelLinesOfManyWidths);
    CHECK_PART(labelLinesAndPinCircles);
    CHECK_PART(paintBoxTurnsAboutTheBodyCentre);
    CHECK_PART(inputWires);
    CHECK_PART(bottomWireIsDrawnFromItsLowerEnd);
    CHECK_PART(outputWireEndsNearTheBodyCentre);
    CHECK_PART(arrowPolygons);
    CHECK_PART(arrowAngleIsNeverReduced);
    CHECK_PART(pinBoxesAreHalfOpen);

    // Comes after the last part, when the list is complete.
    if (listBits)
        g_values.print();
    // Printed whether or not checks failed, and made from the produced values, not the expected
    // ones, so targets can be compared even when a run fails.
    std::printf("geometry digest: %016llx over %zu values\n", static_cast<unsigned long long>(g_values.digest()),
                g_values.size());
    return check::finish();
}
