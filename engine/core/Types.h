// Plain geometry and colour values shared by every engine module.
#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

// Equality is exact, with no tolerance: two positions reached by different sums may differ in the
// last bit and compare unequal, and a vector holding NaN differs even from itself.
struct Vec2 {
    float x = 0.f;
    float y = 0.f;
    constexpr Vec2() = default;
    constexpr Vec2(float ax, float ay) : x(ax), y(ay) {}
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    // The divisor isn't checked: dividing by zero gives infinities, or NaN for a zero component.
    Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(const Vec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vec2& operator-=(const Vec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vec2& o) const { return !(*this == o); }
    float length() const { return std::sqrt(x * x + y * y); }
    float distance(const Vec2& o) const { return (*this - o).length(); }
};

struct Size {
    float width = 0.f;
    float height = 0.f;
    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    Size operator*(float s) const { return {width * s, height * s}; }
    Size operator/(float s) const { return {width / s, height / s}; }
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
    // Both sides must be zero, so a 0 by 5 size, though it covers no area, does not count as zero.
    bool isZero() const { return width == 0.f && height == 0.f; }
};

struct Rect {
    Vec2 origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    float getMidX() const { return origin.x + size.width / 2.f; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }
    float getMidY() const { return origin.y + size.height / 2.f; }
    // All four edges belong to the rectangle: Rect(0, 0, 10, 10) contains (10, 10), and a point on
    // the edge shared by two neighbours is in both. A negative width or height puts the maximum
    // below the minimum, and then no point is inside.
    bool containsPoint(const Vec2& p) const {
        return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
    }
    // Two rectangles miss each other only if a gap separates them on x or on y, so this negates
    // the four gap tests. Sharing just an edge or a corner counts as intersecting.
    bool intersectsRect(const Rect& r) const {
        return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
                 r.getMaxY() < getMinY());
    }
    bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
};

struct Color3B {
    uint8_t r = 255, g = 255, b = 255;
    constexpr Color3B() = default;
    constexpr Color3B(uint8_t ar, uint8_t ag, uint8_t ab) : r(ar), g(ag), b(ab) {}
    bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color3B& o) const { return !(*this == o); }
    static const Color3B WHITE;
    static const Color3B BLACK;
};

struct Color4B {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    constexpr Color4B() = default;
    constexpr Color4B(uint8_t ar, uint8_t ag, uint8_t ab, uint8_t aa) : r(ar), g(ag), b(ab), a(aa) {}
    // Explicit, so that an opaque alpha isn't added silently where a Color3B meets a Color4B
    // parameter.
    constexpr explicit Color4B(const Color3B& c, uint8_t aa = 255) : r(c.r), g(c.g), b(c.b), a(aa) {}
    bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    static const Color4B WHITE;
    static const Color4B BLACK;
};

// The constants are defined here because a class is still incomplete inside its own body and can't
// hold a constexpr member of its own type there. Being inline, they may be included from many
// source files without duplicate definitions.
inline constexpr Color3B Color3B::WHITE{255, 255, 255};
inline constexpr Color3B Color3B::BLACK{0, 0, 0};
inline constexpr Color4B Color4B::WHITE{255, 255, 255, 255};
inline constexpr Color4B Color4B::BLACK{0, 0, 0, 255};

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    // The defaults form the identity, which leaves points where they are.
    float a = 1.f, b = 0.f, c = 0.f, d = 1.f, tx = 0.f, ty = 0.f;

    Vec2 apply(const Vec2& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // this applied after `inner`.
    AffineTransform concat(const AffineTransform& inner) const {
        // Order matters. With a doubling outer transform and an inner one that moves x by 3, tx =
        // 2 * 3 = 6, so x = 1 goes to 2 + 6 = 8, the same as (1 + 3) * 2. Swapped, the result
        // would be 5.
        AffineTransform r;
        r.a = a * inner.a + c * inner.b;
        r.b = b * inner.a + d * inner.b;
        r.c = a * inner.c + c * inner.d;
        r.d = b * inner.c + d * inner.d;
        r.tx = a * inner.tx + c * inner.ty + tx;
        r.ty = b * inner.tx + d * inner.ty + ty;
        return r;
    }
    AffineTransform inverse() const {
        float det = a * d - b * c;
        // A transform that flattens the plane has no inverse, and the caller gets the identity
        // with no sign of failure. Only an exact zero is caught; a tiny determinant still yields
        // huge factors.
        if (det == 0.f) return {};
        AffineTransform r;
        r.a = d / det;
        r.b = -b / det;
        r.c = -c / det;
        r.d = a / det;
        // The offset is the original one negated and passed through the inverted matrix. For a
        // scale of 2 with tx = 6, det is 4 and this gives -12 / 4 = -3, so 8 goes back to 8 * 0.5
        // - 3 = 1.
        r.tx = (c * ty - d * tx) / det;
        r.ty = (b * tx - a * ty) / det;
        return r;
    }
    // A quarter turn answers false although it keeps boxes upright, since its b and c are not
    // zero. Mirroring through a negative a or d still answers true.
    bool isAxisAligned() const { return b == 0.f && c == 0.f; }
    // The upright box around `r` once this transform has turned, scaled or moved it.
    Rect applyToBounds(const Rect& r) const {
        // After a turn any corner may be the outermost, so all four are mapped. A quarter turn (a
        // = 0, b = 1, c = -1, d = 0) takes Rect(0, 0, 4, 2) to Rect(-2, 0, 2, 4).
        const Vec2 p[4] = {apply(Vec2(r.getMinX(), r.getMinY())), apply(Vec2(r.getMaxX(), r.getMinY())),
                           apply(Vec2(r.getMaxX(), r.getMaxY())), apply(Vec2(r.getMinX(), r.getMaxY()))};
        // Starts from a real corner, not from zero, which would stretch the box to the origin.
        float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        for (const Vec2& q : p) {
            minX = q.x < minX ? q.x : minX;
            maxX = q.x > maxX ? q.x : maxX;
            minY = q.y < minY ? q.y : minY;
            maxY = q.y > maxY ? q.y : maxY;
        }
        return Rect(minX, minY, maxX - minX, maxY - minY);
    }
};

}  // namespace engine
