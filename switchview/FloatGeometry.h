// Single-precision points and rectangles. The switch picture is computed in
// 32-bit floats so that every build draws and hit-tests the same pixels.
#pragma once

namespace vornalis {

// Stores a value computed in double (or wider) precision back as a float.
inline float toSingle(double value)
{
    return static_cast<float>(value);
}

struct TPointF {
    float X = 0.0f;
    float Y = 0.0f;

    friend TPointF operator+(TPointF a, TPointF b) { return {a.X + b.X, a.Y + b.Y}; }
    friend TPointF operator-(TPointF a, TPointF b) { return {a.X - b.X, a.Y - b.Y}; }
    friend bool operator==(TPointF a, TPointF b) = default;
};

// Left/Top and Right/Bottom are two corners. Containment is half-open: the
// left and top edges are inside, the right and bottom edges are not.
struct TRectF {
    float Left = 0.0f;
    float Top = 0.0f;
    float Right = 0.0f;
    float Bottom = 0.0f;

    TPointF TopLeft() const { return {Left, Top}; }
    TPointF BottomRight() const { return {Right, Bottom}; }
    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
    TPointF Center() const { return {toSingle((double(Left) + Right) / 2.0), toSingle((double(Top) + Bottom) / 2.0)}; }

    TRectF Offset(float dx, float dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    TRectF Inflate(float d) const { return {Left - d, Top - d, Right + d, Bottom + d}; }
    bool Contains(TPointF p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }

    static TRectF FromCorners(TPointF a, TPointF b) { return {a.X, a.Y, b.X, b.Y}; }
    friend bool operator==(const TRectF& a, const TRectF& b) = default;
};

}  // namespace vornalis
