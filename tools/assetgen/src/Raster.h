// Raster: a premultiplied float RGBA canvas with anti-aliased signed-distance
// shapes, gaussian blur and layer compositing, so the assets need no paint program.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SDL_Surface;

namespace assetgen {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied), 0..1
};

bool parseColor(const std::string& text, Color& out);
Color mix(const Color& a, const Color& b, float t);

struct GradientStop {
    float pos;
    Color color;
};

// How a shape is filled; coordinates are canvas pixels.
struct Paint {
    enum class Kind { Solid, Linear, Radial };
    Kind kind = Kind::Solid;
    Color color;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, radius = 1;
    std::vector<GradientStop> stops;

    Color at(float x, float y) const;
};

struct Box {
    float x0, y0, x1, y1;
};

// Negative inside, positive outside, in pixels.
using Sdf = std::function<float(float, float)>;

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    float* pixel(int x, int y) { return &data_[(static_cast<size_t>(y) * width_ + x) * 4]; }
    const float* pixel(int x, int y) const { return &data_[(static_cast<size_t>(y) * width_ + x) * 4]; }

    void clear();
    // Writes coverage * paint (premultiplied) over this canvas within the box.
    void fillShape(const Sdf& sdf, const Box& bounds, const Paint& paint);
    void strokeShape(const Sdf& sdf, const Box& bounds, float width, const Paint& paint);
    // Alpha mask (0..1 per pixel) placed at (left, top), tinted with paint.
    void fillMask(const std::vector<float>& mask, int maskW, int maskH, int left, int top,
                  const Paint& paint);
    void blur(float sigma);
    void multiplyAlpha(float factor);
    // Every pixel becomes color * its alpha, moved by (dx, dy) whole pixels.
    Canvas silhouette(const Color& color, int dx, int dy) const;
    void compositeOver(const Canvas& top);
    void stripes(float angleDeg, float period, float lineWidth, const Color& color);
    void grain(float amount, unsigned seed);

    SDL_Surface* toSurface(bool withAlpha) const;

private:
    void blend(int x, int y, const Color& c, float coverage);

    int width_;
    int height_;
    std::vector<float> data_;
};

namespace sdf {
Sdf roundRect(float x, float y, float w, float h, float radius, float rotateDeg);
Sdf ellipse(float cx, float cy, float rx, float ry);
Sdf polygon(std::vector<float> xy);
Sdf capsulePath(std::vector<float> xy, float width);
Sdf arc(float cx, float cy, float r, float width, float startDeg, float endDeg);
Sdf star(float cx, float cy, float outer, float inner, int points, float rotateDeg);
}  // namespace sdf

}  // namespace assetgen
