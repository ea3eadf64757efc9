/*
 * Draws pictures in a float RGBA buffer and hands them over as SDL surfaces. Shapes are functions
 * giving the signed distance from a point to an outline; the fill turns that distance into pixel
 * coverage, asks the paint for a straight colour and blends the product over what is there. Pixels
 * are stored premultiplied from the first blend to the last filter, so blur, fade and layering
 * work on plain sums. The division by alpha comes at the very end, on conversion to a surface.
 * Layers meant to be combined must be canvases of the same size.
 */
#include "Raster.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace assetgen {

namespace {

constexpr float kPi = 3.14159265358979f;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

float length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

// Takes "#rrggbb" or "#rrggbbaa" in either letter case; `out` is left untouched on failure. For
// "#ff8000" the loop runs at i = 0, 2 and 4 and gives 1, 0.502 and 0, while alpha keeps its preset
// 1.
bool parseColor(const std::string& text, Color& out) {
    if (text.size() != 7 && text.size() != 9) return false;
    if (text[0] != '#') return false;
    float v[4] = {0, 0, 0, 1};
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        v[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = Color{v[0], v[1], v[2], v[3]};
    return true;
}

Color mix(const Color& a, const Color& b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Reduces the point to a position t along the gradient, then looks for the pair of stops around
// it. The stops must be in ascending order, because the first one at or past t ends the search.
// Two stops at one position make a hard edge.
Color Paint::at(float x, float y) const {
    if (kind == Kind::Solid || stops.empty()) return color;
    float t = 0;
    if (kind == Kind::Linear) {
        // Projects the point onto the axis from (x0, y0) to (x1, y1): 0 at the start, 1 at the
        // end. An axis of no length gives 0, hence the first stop's colour.
        float dx = x1 - x0, dy = y1 - y0;
        float len2 = dx * dx + dy * dy;
        t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
    } else {
        t = length(x - x0, y - y0) / std::max(radius, 1e-3f);
    }
    // Beyond either end of the gradient the end colour carries on.
    t = clamp01(t);
    if (t <= stops.front().pos) return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].pos) {
            float span = stops[i].pos - stops[i - 1].pos;
            float u = span > 0 ? (t - stops[i - 1].pos) / span : 1;
            // Smoothstep between stops hides the banding corners of plain lerp.
            u = u * u * (3 - 2 * u);
            // With stops at 0 and 1, t = 0.25 is eased to 0.0625 * 2.5 = 0.156 before mixing.
            return mix(stops[i - 1].color, stops[i].color, u);
        }
    }
    return stops.back().color;
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), data_(static_cast<size_t>(width) * height * 4, 0.0f) {}

void Canvas::clear() { std::fill(data_.begin(), data_.end(), 0.0f); }

// Source-over in premultiplied form. White at coverage 0.5 on an empty pixel gives 0.5 in all four
// channels, and a second pass gives 0.5 + 0.5 * 0.5 = 0.75. The coordinates are not checked here,
// so each caller clips to the canvas first.
void Canvas::blend(int x, int y, const Color& c, float coverage) {
    float a = c.a * coverage;
    if (a <= 0) return;
    float* p = pixel(x, y);
    float inv = 1 - a;
    p[0] = c.r * a + p[0] * inv;
    p[1] = c.g * a + p[1] * inv;
    p[2] = c.b * a + p[2] * inv;
    p[3] = a + p[3] * inv;
}

// The box merely limits which pixels are visited; a shape reaching past it by more than the margin
// is cut off. The two extra pixels leave room for the soft edge.
void Canvas::fillShape(const Sdf& shape, const Box& bounds, const Paint& paint) {
    int x0 = std::max(0, static_cast<int>(std::floor(bounds.x0)) - 2);
    int y0 = std::max(0, static_cast<int>(std::floor(bounds.y0)) - 2);
    int x1 = std::min(width_, static_cast<int>(std::ceil(bounds.x1)) + 2);
    int y1 = std::min(height_, static_cast<int>(std::ceil(bounds.y1)) + 2);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            // The distance is taken at the pixel's centre and the edge is one pixel wide: 0.5 or
            // more inside is full coverage, on the outline it is 0.5, and 0.25 outside it is 0.25.
            float coverage = clamp01(0.5f - shape(px, py));
            if (coverage > 0) blend(x, y, paint.at(px, py), coverage);
        }
    }
}

// Turns the outline into a ring centred on it, half the width to each side. For a width of 4, a
// point 1 pixel from the edge, inside or out, has distance 1 - 2 = -1 and is filled. The box grows
// by the same half so that the outer part is not clipped.
void Canvas::strokeShape(const Sdf& shape, const Box& bounds, float width, const Paint& paint) {
    float half = width / 2;
    Sdf ring = [shape, half](float x, float y) { return std::fabs(shape(x, y)) - half; };
    fillShape(ring, Box{bounds.x0 - half, bounds.y0 - half, bounds.x1 + half, bounds.y1 + half}, paint);
}

// The mask holds maskW * maskH values row by row and may hang over any edge of the canvas. The
// paint is sampled at canvas positions, so a gradient does not move with the mask.
void Canvas::fillMask(const std::vector<float>& mask, int maskW, int maskH, int left, int top,
                      const Paint& paint) {
    for (int my = 0; my < maskH; ++my) {
        int y = top + my;
        if (y < 0 || y >= height_) continue;
        for (int mx = 0; mx < maskW; ++mx) {
            int x = left + mx;
            if (x < 0 || x >= width_) continue;
            float coverage = mask[static_cast<size_t>(my) * maskW + mx];
            if (coverage > 0) blend(x, y, paint.at(x + 0.5f, y + 0.5f), coverage);
        }
    }
}

// A gaussian blur split into a horizontal and a vertical pass, which costs two short sums per
// pixel instead of a square one. Because the data is premultiplied, empty pixels add no colour of
// their own to the edges.
void Canvas::blur(float sigma) {
    if (sigma < 0.3f) return;
    // Three sigmas hold nearly all of the bell: sigma 2 gives a radius of 6 and 13 weights.
    int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[i + radius];
    }
    // Weights that sum to 1 keep the overall brightness and opacity.
    for (float& k : kernel) k /= sum;

    // The first pass needs a buffer of its own, since each pixel still reads neighbours that would
    // otherwise be blurred already.
    std::vector<float> tmp(data_.size(), 0.0f);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i) {
                int sx = x + i;
                // Samples off the canvas count as transparent and the weights are not rescaled, so
                // the picture fades towards its border.
                if (sx < 0 || sx >= width_) continue;
                const float* p = pixel(sx, y);
                float k = kernel[i + radius];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * k;
            }
            float* t = &tmp[(static_cast<size_t>(y) * width_ + x) * 4];
            for (int c = 0; c < 4; ++c) t[c] = acc[c];
        }
    }
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i) {
                int sy = y + i;
                if (sy < 0 || sy >= height_) continue;
                const float* t = &tmp[(static_cast<size_t>(sy) * width_ + x) * 4];
                float k = kernel[i + radius];
                for (int c = 0; c < 4; ++c) acc[c] += t[c] * k;
            }
            float* p = pixel(x, y);
            for (int c = 0; c < 4; ++c) p[c] = acc[c];
        }
    }
}

// Scaling all four channels together is what fading means for premultiplied data; the straight
// colour stays the same.
void Canvas::multiplyAlpha(float factor) {
    for (float& v : data_) v *= factor;
}

// Walks the target pixels and looks back to the source at (x - dx, y - dy). Whatever moves past
// the border is lost, and places without a source stay transparent. Source alpha 0.8 with a colour
// alpha of 0.5 gives 0.4; the source's own colour is ignored.
Canvas Canvas::silhouette(const Color& color, int dx, int dy) const {
    Canvas out(width_, height_);
    for (int y = 0; y < height_; ++y) {
        int sy = y - dy;
        if (sy < 0 || sy >= height_) continue;
        for (int x = 0; x < width_; ++x) {
            int sx = x - dx;
            if (sx < 0 || sx >= width_) continue;
            float a = pixel(sx, sy)[3] * color.a;
            float* p = out.pixel(x, y);
            p[0] = color.r * a;
            p[1] = color.g * a;
            p[2] = color.b * a;
            p[3] = a;
        }
    }
    return out;
}

// Both canvases must have the same size, as one index runs through both buffers. The top layer is
// premultiplied already, so it is added without scaling.
void Canvas::compositeOver(const Canvas& top) {
    for (size_t i = 0; i < data_.size(); i += 4) {
        float inv = 1 - top.data_[i + 3];
        for (int c = 0; c < 4; ++c) data_[i + c] = top.data_[i + c] + data_[i + c] * inv;
    }
}

// (nx, ny) is the direction across the lines, so angle 0 gives vertical ones. `period` must be
// above zero.
void Canvas::stripes(float angleDeg, float period, float lineWidth, const Color& color) {
    float a = angleDeg * kPi / 180;
    float nx = std::cos(a), ny = std::sin(a);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float d = (x + 0.5f) * nx + (y + 0.5f) * ny;
            float m = std::fmod(d, period);
            // std::fmod keeps the sign of d. With a period of 10, d = -3 becomes 7, which is 3
            // away from the nearest line.
            if (m < 0) m += period;
            float dist = std::min(m, period - m);
            float coverage = clamp01(lineWidth / 2 + 0.5f - dist);
            if (coverage > 0) blend(x, y, color, coverage);
        }
    }
}

// One noise value goes to all three colour channels, so brightness varies rather than hue. It is
// scaled by alpha and the result held between 0 and alpha, which keeps the pixel validly
// premultiplied and empty pixels empty.
void Canvas::grain(float amount, unsigned seed) {
    // A fixed LCG keeps the output byte-identical between runs.
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < data_.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        // Uses the upper 24 bits, as the low bits of such a generator repeat quickly. Dividing by
        // 2^24 and subtracting 0.5 centres the noise on zero.
        float n = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * amount;
        for (int c = 0; c < 3; ++c)
            data_[i + c] = std::max(0.0f, std::min(data_[i + 3], data_[i + c] + n * data_[i + 3]));
    }
}

// The caller owns the surface and frees it; null means SDL could not create it. With alpha, the
// colour is divided back to straight form: 0.25 at alpha 0.5 becomes 0.5 and is stored as 128.
SDL_Surface* Canvas::toSurface(bool withAlpha) const {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, width_, height_, withAlpha ? 32 : 24, withAlpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
    if (!surface) return nullptr;
    auto* bytes = static_cast<Uint8*>(surface->pixels);
    int bpp = withAlpha ? 4 : 3;
    for (int y = 0; y < height_; ++y) {
        // Rows are found through the pitch, since SDL may pad them.
        Uint8* row = bytes + static_cast<size_t>(y) * surface->pitch;
        for (int x = 0; x < width_; ++x) {
            const float* p = pixel(x, y);
            float a = clamp01(p[3]);
            Uint8* out = row + x * bpp;
            for (int c = 0; c < 3; ++c) {
                // Without alpha the picture is flattened onto black.
                float v = withAlpha ? (a > 0 ? p[c] / a : 0) : p[c];
                out[c] = static_cast<Uint8>(std::lround(clamp01(v) * 255));
            }
            if (withAlpha) out[3] = static_cast<Uint8>(std::lround(a * 255));
        }
    }
    return surface;
}

namespace sdf {

// Rather than turning the rectangle, the returned function turns the point the opposite way about
// the centre. The radius is held to half the shorter side: 30 on a 40 x 20 box becomes 10, a pill.
Sdf roundRect(float x, float y, float w, float h, float radius, float rotateDeg) {
    float cx = x + w / 2, cy = y + h / 2;
    float hx = w / 2, hy = h / 2;
    float r = std::min(radius, std::min(hx, hy));
    float a = -rotateDeg * kPi / 180;
    float ca = std::cos(a), sa = std::sin(a);
    return [=](float px, float py) {
        float lx = px - cx, ly = py - cy;
        float rx = lx * ca - ly * sa, ry = lx * sa + ly * ca;
        float qx = std::fabs(rx) - hx + r, qy = std::fabs(ry) - hy + r;
        // The first term measures outside the box shrunk by r, the second inside it, and
        // subtracting r rounds the corners. With r = 0, a point 3 to the right of the side gives
        // 3.
        return length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

// Exact for circles, an estimate for other ellipses that is good near the outline, where the fill
// needs it. For radii 10 and 5, the point (12, 0) from the centre gives k0 = 1.2, k1 = 0.12 and a
// distance of 2.
Sdf ellipse(float cx, float cy, float rx, float ry) {
    return [=](float px, float py) {
        float x = px - cx, y = py - cy;
        if (std::fabs(rx - ry) < 1e-3f) return length(x, y) - rx;
        float k0 = length(x / rx, y / ry);
        float k1 = length(x / (rx * rx), y / (ry * ry));
        // At the centre the quotient would be 0 / 0, so the depth to the nearest side is returned
        // instead.
        if (k1 < 1e-6f) return -std::min(rx, ry);
        return k0 * (k0 - 1) / k1;
    };
}

// Takes x, y pairs, at least one, and joins the last point to the first by starting j at the end.
// Squared distances are compared, so one root at the end is enough. Either winding order works.
Sdf polygon(std::vector<float> xy) {
    return [xy](float px, float py) {
        size_t n = xy.size() / 2;
        float d = (px - xy[0]) * (px - xy[0]) + (py - xy[1]) * (py - xy[1]);
        float s = 1;
        for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
            float ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
            float wx = px - xy[2 * i], wy = py - xy[2 * i + 1];
            float t = std::min(1.0f, std::max(0.0f, (wx * ex + wy * ey) / (ex * ex + ey * ey)));
            float bx = wx - ex * t, by = wy - ey * t;
            d = std::min(d, bx * bx + by * by);
            // The sign flips for each edge crossed to one side of the point, and an odd count
            // means inside. Using >= at one end and < at the other counts a corner shared by two
            // edges once.
            bool c1 = py >= xy[2 * i + 1], c2 = py<xy[2 * j + 1], c3 = ex * wy> ey * wx;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * std::sqrt(d);
    };
}

// Distance to the nearest segment of an open path, less half the width, which makes ends and
// joints round. Fewer than two points leave `best` huge, so nothing is painted.
Sdf capsulePath(std::vector<float> xy, float width) {
    float half = width / 2;
    return [xy, half](float px, float py) {
        float best = 1e9f;
        for (size_t i = 0; i + 3 < xy.size(); i += 2) {
            float ax = xy[i], ay = xy[i + 1], bx = xy[i + 2], by = xy[i + 3];
            float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
            float len2 = bax * bax + bay * bay;
            // Clamping h keeps the nearest point on the segment; a segment of no length counts as
            // a dot.
            float h = len2 > 0 ? std::min(1.0f, std::max(0.0f, (pax * bax + pay * bay) / len2)) : 0;
            best = std::min(best, length(pax - bax * h, pay - bay * h));
        }
        return best - half;
    };
}

// Angles start at the x axis and grow clockwise on screen, as y points down. The end must not be
// below the start: an arc across angle zero is written as 350 to 370.
Sdf arc(float cx, float cy, float r, float width, float startDeg, float endDeg) {
    float s = startDeg * kPi / 180, e = endDeg * kPi / 180;
    float half = width / 2;
    return [=](float px, float py) {
        float x = px - cx, y = py - cy;
        float ang = std::atan2(y, x);
        // Adding two full turns keeps the value positive for std::fmod, so rel is the turn from
        // the start angle, from 0 up to a full circle.
        float rel = std::fmod(ang - s + 4 * kPi, 2 * kPi);
        if (rel <= e - s) return std::fabs(length(x, y) - r) - half;
        // Outside the sweep the nearer end point counts, which gives the arc round caps.
        float d1 = length(x - r * std::cos(s), y - r * std::sin(s));
        float d2 = length(x - r * std::cos(e), y - r * std::sin(e));
        return std::min(d1, d2) - half;
    };
}

Sdf star(float cx, float cy, float outer, float inner, int points, float rotateDeg) {
    std::vector<float> xy;
    // Taking off 90 degrees makes the first outer tip point upwards. Five points give ten corners,
    // 36 degrees apart, alternating between the two radii.
    float base = (rotateDeg - 90) * kPi / 180;
    for (int i = 0; i < points * 2; ++i) {
        float r = (i % 2 == 0) ? outer : inner;
        float a = base + i * kPi / points;
        xy.push_back(cx + r * std::cos(a));
        xy.push_back(cy + r * std::sin(a));
    }
    return polygon(xy);
}

}  // namespace sdf

}  // namespace assetgen
