// assetgen: draws every picture of the game from the JSON descriptions in
// tools/assetgen/assets, packs the sprite sheets and synthesises the sounds.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <dirent.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Raster.h"
#include "SheetPacker.h"
#include "SoundSynth.h"
#include "SvgWriter.h"

namespace assetgen {

namespace {

using rapidjson::Value;

// Drawing is driven by JSON: run loads the description files in name order, merges their shared
// settings into one Context, then makes icons, pictures, sheets and sounds in that order. A
// picture gets a Canvas that drawOps fills by calling drawOp per op, and a group op leads back
// into drawOps. Faults found while drawing are printed and clear Context::ok, which run and
// makeIcons test before they save. Context points into the loaded documents and owns the open
// fonts, so it has to be destroyed before those documents and before main shuts SDL_ttf down.
struct Options {
    std::string assetsDir;
    // Empty means the option was not given; run then stops after the icons, so neither sheets nor
    // sounds are made, even with a wavDir.
    std::string resourcesDir;
    std::string wavDir;
    std::string iconsDir;  // the hicolor theme tree is written below it
};

// Only prints. The caller still has to return failure or clear Context::ok, otherwise the run goes
// on and can end with 0. Progress lines go to stdout, so the two streams can be told apart.
void fail(const std::string& what) { std::fprintf(stderr, "assetgen: %s\n", what.c_str()); }

// Everything the descriptions share: the content scale, fonts, tile colours.
struct Context {
    // Pixels per design point. makeIcons changes it for the time it draws an icon, so code that
    // draws reads it afresh instead of keeping a copy.
    float scale = 4;
    std::map<std::string, std::string> fonts;  // role -> file path
    // Both pointers lead into a document held by run and stay null when no file defines the
    // member; drawTile refuses to draw then.
    const Value* tilePalette = nullptr;
    const Value* tileStyle = nullptr;
    // Keyed by role and pixel size, such as "bold@48", because an SDL_ttf font is opened at one
    // size. The map owns the fonts.
    std::map<std::string, TTF_Font*> openFonts;
    // Goes from true to false and is not set back. Drawing carries on after a fault, so one run
    // can report several mistakes in the same picture.
    bool ok = true;

    ~Context() {
        for (auto& f : openFonts) TTF_CloseFont(f.second);
    }

    // Opens a font the first time a role and size are asked for and hands out the same pointer
    // afterwards. Callers must not close it. Null means the fault is already printed and ok is
    // cleared.
    TTF_Font* font(const std::string& role, int px) {
        auto path = fonts.find(role);
        if (path == fonts.end()) {
            fail("unknown font role " + role);
            ok = false;
            return nullptr;
        }
        std::string key = role + "@" + std::to_string(px);
        auto it = openFonts.find(key);
        if (it != openFonts.end()) return it->second;
        TTF_Font* f = TTF_OpenFont(path->second.c_str(), px);
        if (!f) {
            fail("cannot open font " + path->second + ": " + TTF_GetError());
            ok = false;
            return nullptr;
        }
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
        openFonts[key] = f;
        return f;
    }
};

// A missing member and one of the wrong type both give the fallback without a message. v must be a
// JSON object, since FindMember asserts that.
float num(const Value& v, const char* key, float fallback) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsNumber()) return fallback;
    return it->value.GetFloat();
}

std::string str(const Value& v, const char* key, const std::string& fallback) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString()) return fallback;
    return it->value.GetString();
}

// Flattens one level of nesting, so 5 gives {5}, and both [1,2,3,4] and [[1,2],[3,4]] give
// {1,2,3,4}. Entries that are not numbers are dropped silently, which is why callers check the
// size of the result: a rect with one bad entry comes back with three numbers and is refused.
std::vector<float> numbers(const Value& v, const char* key) {
    std::vector<float> out;
    auto it = v.FindMember(key);
    if (it == v.MemberEnd()) return out;
    if (it->value.IsNumber()) {
        out.push_back(it->value.GetFloat());
        return out;
    }
    if (!it->value.IsArray()) return out;
    for (const Value& e : it->value.GetArray()) {
        if (e.IsNumber()) {
            out.push_back(e.GetFloat());
        } else if (e.IsArray()) {
            for (const Value& n : e.GetArray())
                if (n.IsNumber()) out.push_back(n.GetFloat());
        }
    }
    return out;
}

// Returns a colour even on failure so that the caller can go on drawing; the cleared ctx.ok is
// what keeps the result from being saved.
Color color(const Value& v, Context& ctx) {
    Color c{0, 0, 0, 1};
    if (!v.IsString() || !parseColor(v.GetString(), c)) {
        fail(std::string("bad colour ") + (v.IsString() ? v.GetString() : "(not text)"));
        ctx.ok = false;
    }
    return c;
}

Color colorOf(const Value& v, const char* key, const Color& fallback, Context& ctx) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd()) return fallback;
    return color(it->value, ctx);
}

// Takes plain colours, [position, colour] pairs, or a mix. A plain colour is placed by its index
// in the whole list: three of them land at 0, 0.5 and 1, and a single one at 0, where the n > 1
// test avoids dividing by zero.
std::vector<GradientStop> stopsOf(const Value& list, Context& ctx) {
    std::vector<GradientStop> stops;
    if (!list.IsArray()) return stops;
    size_t n = list.Size();
    for (size_t i = 0; i < n; ++i) {
        const Value& e = list[static_cast<rapidjson::SizeType>(i)];
        if (e.IsArray() && e.Size() == 2 && e[0].IsNumber()) {
            stops.push_back(GradientStop{e[0].GetFloat(), color(e[1], ctx)});
        } else {
            float pos = n > 1 ? static_cast<float>(i) / (n - 1) : 0;
            stops.push_back(GradientStop{pos, color(e, ctx)});
        }
    }
    return stops;
}

// bounds are the shape's box in pixels; "vertical" and "horizontal" span it.
Paint paintOf(const Value& op, const char* key, const Box& bounds, Context& ctx) {
    Paint p;
    // Opaque white is the answer for a missing paint, and also for one that is neither text nor an
    // object.
    p.color = Color{1, 1, 1, 1};
    auto it = op.FindMember(key);
    if (it == op.MemberEnd()) return p;
    const Value& f = it->value;
    if (f.IsString()) {
        p.color = color(f, ctx);
        return p;
    }
    if (!f.IsObject()) return p;
    float s = ctx.scale;
    // The first of the four names found wins. The two named directions take their line from
    // bounds, which is already in pixels, while "linear" and "radial" give design points and have
    // to be multiplied by the scale.
    if (f.HasMember("vertical")) {
        p.kind = Paint::Kind::Linear;
        p.x0 = p.x1 = bounds.x0;
        p.y0 = bounds.y0;
        p.y1 = bounds.y1;
        p.stops = stopsOf(f["vertical"], ctx);
    } else if (f.HasMember("horizontal")) {
        p.kind = Paint::Kind::Linear;
        p.y0 = p.y1 = bounds.y0;
        p.x0 = bounds.x0;
        p.x1 = bounds.x1;
        p.stops = stopsOf(f["horizontal"], ctx);
    } else if (f.HasMember("linear")) {
        std::vector<float> g = numbers(f, "linear");
        // With a wrong count the kind keeps its default, but the stops are still read, so the
        // colour set at the end applies.
        if (g.size() == 4) {
            p.kind = Paint::Kind::Linear;
            p.x0 = g[0] * s, p.y0 = g[1] * s, p.x1 = g[2] * s, p.y1 = g[3] * s;
        }
        p.stops = stopsOf(f["stops"], ctx);
    } else if (f.HasMember("radial")) {
        std::vector<float> g = numbers(f, "radial");
        if (g.size() == 3) {
            p.kind = Paint::Kind::Radial;
            p.x0 = g[0] * s, p.y0 = g[1] * s, p.radius = g[2] * s;
        }
        p.stops = stopsOf(f["stops"], ctx);
    }
    // Replaces the white with the first stop's colour, so a gradient whose coordinates were
    // refused still carries a colour from the description.
    if (!p.stops.empty()) p.color = p.stops.front().color;
    return p;
}

// Glyph coverage from 0 to 1, row by row, w values to a row. The ink box is half open: inkX1 and
// inkY1 lie one past the last inked pixel, so their difference from inkX0 and inkY0 is the ink's
// size.
struct Mask {
    std::vector<float> alpha;
    int w = 0, h = 0;
    int inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;
};

// Draws the text in white and keeps only its alpha, so the colour can be chosen later by whoever
// fills the mask. Text without visible ink, such as a lone space, returns false just like a failed
// render.
bool renderText(TTF_Font* font, const std::string& text, Mask& out) {
    SDL_Surface* raw = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!raw) return false;
    // RGBA32 means the bytes lie in the order R, G, B, A on either endianness, so alpha is at
    // offset 3 below.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    if (!s) return false;
    out.w = s->w;
    out.h = s->h;
    out.alpha.assign(static_cast<size_t>(s->w) * s->h, 0.0f);
    // Starts the ink box inside out, so the first inked pixel sets all four sides and a blank mask
    // is recognised by inkX1 not exceeding inkX0.
    out.inkX0 = s->w, out.inkY0 = s->h, out.inkX1 = 0, out.inkY1 = 0;
    const auto* bytes = static_cast<const Uint8*>(s->pixels);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            // Source rows are stepped by pitch because SDL may pad them; the alpha array has no
            // padding and is stepped by w.
            float a = bytes[static_cast<size_t>(y) * s->pitch + x * 4 + 3] / 255.0f;
            out.alpha[static_cast<size_t>(y) * s->w + x] = a;
            // Very faint edge pixels do not count as ink: an alpha byte of 5 gives 0.0196 and is
            // ignored, 6 gives 0.0235 and counts. drawText uses the same limit when it grows the
            // outline.
            if (a > 0.02f) {
                out.inkX0 = std::min(out.inkX0, x);
                out.inkY0 = std::min(out.inkY0, y);
                out.inkX1 = std::max(out.inkX1, x + 1);
                out.inkY1 = std::max(out.inkY1, y + 1);
            }
        }
    SDL_FreeSurface(s);
    return out.inkX1 > out.inkX0;
}

// Declared early because drawOp and drawOps call each other for groups.
void drawOps(Canvas& canvas, const Value& ops, Context& ctx);

// Text is centred by its ink, not its line box, so digits sit optically
// in the middle of a tile whatever the font's ascent says.
void drawText(Canvas& layer, const Value& op, Context& ctx) {
    float s = ctx.scale;
    std::string text = str(op, "text", "");
    std::vector<float> r = numbers(op, "rect");
    if (text.empty() || r.size() != 4) {
        fail("text needs text and rect");
        ctx.ok = false;
        return;
    }
    float bx = r[0] * s, by = r[1] * s, bw = r[2] * s, bh = r[3] * s;
    float size = num(op, "size", 12) * s;
    float outline = 0;
    Color outlineColor{0, 0, 0, 1};
    auto ol = op.FindMember("outline");
    if (ol != op.MemberEnd() && ol->value.IsObject()) {
        outline = num(ol->value, "width", 1) * s;
        outlineColor = colorOf(ol->value, "color", outlineColor, ctx);
    }
    std::string role = str(op, "font", "bold");
    Mask mask;
    // Shrinks the text until ink and outline fit the rect. Ink 125 wide in a box of 100 scales the
    // size by 0.8; ink of 101 would give 0.99, so the 0.97 cap makes the step large enough to get
    // on. One step may not be enough, as the outline keeps its width and sizes are rounded to
    // whole pixels, at least 4. After 40 attempts the last mask is used as it is.
    for (int attempt = 0; attempt < 40; ++attempt) {
        TTF_Font* font = ctx.font(role, std::max(4, static_cast<int>(std::lround(size))));
        if (!font || !renderText(font, text, mask)) {
            fail("cannot render text " + text);
            ctx.ok = false;
            return;
        }
        // The outline sticks out on both sides of the ink, hence twice its width.
        float inkW = mask.inkX1 - mask.inkX0 + 2 * outline;
        float inkH = mask.inkY1 - mask.inkY0 + 2 * outline;
        if (inkW <= bw && inkH <= bh) break;
        size *= std::min(0.97f, std::min(bw / inkW, bh / inkH));
    }
    float inkW = mask.inkX1 - mask.inkX0, inkH = mask.inkY1 - mask.inkY0;
    std::string align = str(op, "align", "center");
    float left = bx + (bw - inkW) / 2;
    // The outline is kept inside the rect, so for left and right the ink itself starts or ends one
    // outline width in from the edge.
    if (align == "left") left = bx + outline;
    if (align == "right") left = bx + bw - inkW - outline;
    float top = by + (bh - inkH) / 2;
    // The mask is placed by its own corner, not by its ink, so the blank margin is taken off: ink
    // wanted at 10.4 with inkX0 of 3 puts the mask at 7.
    int ox = static_cast<int>(std::lround(left)) - mask.inkX0;
    int oy = static_cast<int>(std::lround(top)) - mask.inkY0;
    // Gradients on text span this ink box rather than the op's rect, so the end colours fall on
    // the glyphs themselves.
    Box ink{left, top, left + inkW, top + inkH};
    if (outline > 0) {
        // Dilate the glyph mask by a disc: a stroke that follows the ink exactly.
        int rad = static_cast<int>(std::ceil(outline));
        // The grown mask has rad extra pixels on each side to hold the stroke, and is drawn rad
        // pixels further up and left so that it stays lined up with the glyphs.
        int w = mask.w + 2 * rad, h = mask.h + 2 * rad;
        std::vector<float> grown(static_cast<size_t>(w) * h, 0.0f);
        for (int y = 0; y < mask.h; ++y)
            for (int x = 0; x < mask.w; ++x) {
                float a = mask.alpha[static_cast<size_t>(y) * mask.w + x];
                if (a <= 0.02f) continue;
                for (int dy = -rad; dy <= rad; ++dy)
                    for (int dx = -rad; dx <= rad; ++dx) {
                        float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                        // Coverage fades over one pixel at the rim: with an outline of 2 a pixel
                        // at distance 1.5 is full, at 2 it is half, and at 2.5 it would be zero.
                        // Multiplying by the glyph's alpha keeps soft edges soft.
                        float cov = std::min(1.0f, std::max(0.0f, outline + 0.5f - d)) * a;
                        float& g = grown[static_cast<size_t>(y + dy + rad) * w + (x + dx + rad)];
                        // Discs of neighbouring pixels overlap, so the strongest coverage is kept;
                        // adding them up would thicken the soft rim.
                        g = std::max(g, cov);
                    }
            }
        Paint op2;
        op2.color = outlineColor;
        // The outline goes down first and covers the glyph area too; the fill painted over it
        // leaves the stroke showing around the letters.
        layer.fillMask(grown, w, h, ox - rad, oy - rad, op2);
    }
    Paint fill = paintOf(op, "fill", ink, ctx);
    // "fill" wins over "color". Without a "fill", paintOf has returned plain white, which is
    // replaced here.
    if (!op.HasMember("fill")) fill.color = colorOf(op, "color", Color{1, 1, 1, 1}, ctx);
    layer.fillMask(mask.alpha, mask.w, mask.h, ox, oy, fill);
}

// Factors above 1 lighten and below 1 darken. Channels stop at 1, so 0.95 times 1.07 gives 1 and a
// very bright colour may shift slightly in hue. Alpha is left alone.
Color scaled(const Color& c, float k) {
    return Color{std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a};
}

// One numbered tile; the palette and proportions come from tiles.json so the
// board tiles and the tutorial pictures always agree.
void drawTile(Canvas& layer, const Value& op, Context& ctx) {
    std::string value = str(op, "value", "");
    // The value may be written as "2048" or 2048; palette members are looked up by text, so a
    // whole number is turned into digits first.
    if (value.empty() && op.HasMember("value") && op["value"].IsInt())
        value = std::to_string(op["value"].GetInt());
    std::vector<float> r = numbers(op, "rect");
    // The palette lookup has to be tested here, since rapidjson's operator[] asserts on a missing
    // member.
    if (!ctx.tilePalette || !ctx.tileStyle || r.size() != 4 || !ctx.tilePalette->HasMember(value.c_str())) {
        fail("tile needs a rect and a value from the palette: " + value);
        ctx.ok = false;
        return;
    }
    const Value& entry = (*ctx.tilePalette)[value.c_str()];
    const Value& style = *ctx.tileStyle;
    float s = ctx.scale;
    float x = r[0] * s, y = r[1] * s, w = r[2] * s, h = r[3] * s;
    // Proportions follow the tile, so it looks alike at any size: with the fallbacks a tile of 100
    // by 100 pixels gets a corner radius of 12 and a lip of 4.5.
    float radius = num(style, "radius", 0.12f) * w;
    float lip = num(style, "lip", 0.045f) * h;
    Color bg = colorOf(entry, "bg", Color{1, 1, 1, 1}, ctx);
    Color fg = colorOf(entry, "fg", Color{0, 0, 0, 1}, ctx);

    // The darker base fills the full rect and the face is laid over it, shorter by the lip. What
    // remains visible of the base is the strip along the bottom edge.
    Paint base;
    base.color = scaled(bg, num(style, "lipShade", 0.8f));
    layer.fillShape(sdf::roundRect(x, y, w, h, radius, 0), Box{x, y, x + w, y + h}, base);
    Paint face;
    face.kind = Paint::Kind::Linear;
    face.x0 = face.x1 = x;
    face.y0 = y;
    face.y1 = y + h - lip;
    face.stops = {GradientStop{0, scaled(bg, num(style, "topLight", 1.07f))}, GradientStop{1, bg}};
    layer.fillShape(sdf::roundRect(x, y, w, h - lip, radius, 0), Box{x, y, x + w, y + h - lip}, face);

    // textSize lists sizes by digit count, as fractions of the tile's width: "2048" uses the
    // fourth entry, and longer than six characters the sixth. A list too short for the count gives
    // 0.5.
    size_t digits = std::min<size_t>(value.size(), 6);
    std::vector<float> sizes = numbers(style, "textSize");
    float textSize = sizes.size() >= digits ? sizes[digits - 1] : 0.5f;
    float margin = num(style, "textMargin", 0.1f);

    // The number goes through drawText as an op made up here, so it gets the same fitting and ink
    // centring as other text. drawText multiplies by the scale, so the pixel values are divided by
    // it first.
    rapidjson::Document text;
    text.SetObject();
    auto& a = text.GetAllocator();
    Value rect(rapidjson::kArrayType);
    // The rect leaves out the lip, which centres the digits on the face. A width of 100 pixels
    // with a margin of 0.1 leaves 80 for the text, starting 10 in.
    rect.PushBack((x + w * margin) / s, a)
        .PushBack(y / s, a)
        .PushBack(w * (1 - 2 * margin) / s, a)
        .PushBack((h - lip) / s, a);
    text.AddMember("rect", rect, a);
    text.AddMember("text", Value(value.c_str(), a), a);
    text.AddMember("size", textSize * w / s, a);
    // Passing the allocator makes rapidjson copy the characters, which is needed because str
    // returns a temporary string.
    text.AddMember("font", Value(str(style, "font", "bold").c_str(), a), a);
    // The digits get a layer of their own so that both the shadow and the coloured text can be
    // made from the same glyphs.
    Canvas textLayer(layer.width(), layer.height());
    drawText(textLayer, text, ctx);
    // Light digits get a faint dark drop so they stay readable on bright colours.
    Canvas tinted = textLayer.silhouette(fg, 0, 0);
    // The sum runs up to 3, so the limit is an average channel of two thirds. The shadow is
    // composited before the digits and therefore lies beneath them; on a tile 250 pixels high it
    // drops by 3.
    if (fg.r + fg.g + fg.b > 2.0f) {
        Color drop{0, 0, 0, num(style, "lightTextShadow", 0.25f)};
        Canvas shadow = textLayer.silhouette(drop, 0, static_cast<int>(std::lround(0.012f * h)));
        shadow.blur(0.01f * h);
        layer.compositeOver(shadow);
    }
    layer.compositeOver(tinted);
}

// Reproducible confetti: small rotated strips and dots in a box.
void drawConfetti(Canvas& layer, const Value& op, Context& ctx) {
    float s = ctx.scale;
    std::vector<float> r = numbers(op, "rect");
    std::vector<float> size = numbers(op, "size");
    auto colors = op.FindMember("colors");
    if (r.size() != 4 || size.size() != 2 || colors == op.MemberEnd() || !colors->value.IsArray()) {
        fail("confetti needs rect, size [min,max] and colors");
        ctx.ok = false;
        return;
    }
    std::vector<Color> palette;
    for (const Value& c : colors->value.GetArray()) palette.push_back(color(c, ctx));
    // The generator's state is local and starts from the op's seed, so the same description gives
    // the same pieces on each run. Unsigned arithmetic wraps around by definition.
    unsigned state = static_cast<unsigned>(num(op, "seed", 1)) * 747796405u + 1;
    auto rnd = [&state]() {
        state = state * 1664525u + 1013904223u;
        // Uses the upper 24 of 32 bits, because the low bits of such a generator vary least. 24
        // bits fit a float exactly, so the result lies from 0 up to but not including 1.
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    std::vector<float> avoid = numbers(op, "avoid");  // cx, cy, rx, ry kept clear
    int count = static_cast<int>(num(op, "count", 20));
    for (int i = 0; i < count; ++i) {
        // A piece takes six random numbers in a fixed order: x, y, length, angle, colour, dot or
        // strip. Adding, dropping or reordering a call changes the confetti in existing pictures.
        float cx = (r[0] + rnd() * r[2]) * s, cy = (r[1] + rnd() * r[3]) * s;
        float len = (size[0] + rnd() * (size[1] - size[0])) * s;
        float angle = rnd() * 180;
        Paint p;
        p.color = palette[static_cast<size_t>(rnd() * palette.size()) % palette.size()];
        bool dot = rnd() < 0.35f;
        // Tested after the piece has drawn its six numbers, so adding an avoid area removes pieces
        // without moving the others. It is an ellipse in design points, and only the piece's
        // centre counts, so an edge may still reach in.
        if (avoid.size() == 4) {
            float dx = (cx / s - avoid[0]) / avoid[2], dy = (cy / s - avoid[1]) / avoid[3];
            if (dx * dx + dy * dy < 1) continue;
        }
        if (dot) {
            float rr = len * 0.3f;
            layer.fillShape(sdf::ellipse(cx, cy, rr, rr), Box{cx - rr, cy - rr, cx + rr, cy + rr}, p);
        } else {
            float w = len, h = len * 0.38f;
            layer.fillShape(sdf::roundRect(cx - w / 2, cy - h / 2, w, h, h * 0.3f, angle),
                            Box{cx - w, cy - w, cx + w, cy + w}, p);
        }
    }
}

// Turns a geometric op into a distance function and its box, both in pixels. False means an
// unknown kind or missing geometry, which drawOp reports with one message. The box also sets the
// span of "vertical" and "horizontal" gradients, so changing it changes colours as well.
bool shapeOf(const Value& op, const std::string& kind, Context& ctx, Sdf& shape, Box& box) {
    float s = ctx.scale;
    if (kind == "rect") {
        std::vector<float> r = numbers(op, "rect");
        if (r.size() != 4) return false;
        float x = r[0] * s, y = r[1] * s, w = r[2] * s, h = r[3] * s;
        float rot = num(op, "rotate", 0);
        shape = sdf::roundRect(x, y, w, h, num(op, "radius", 0) * s, rot);
        // Half the longer side is enough for any turn about the centre: a strip of 100 by 20 has a
        // half diagonal of 51, and the box reaches 60 from its centre at the narrow sides. A
        // gradient spanning the box is stretched along with it.
        float grow = rot != 0 ? std::max(w, h) * 0.5f : 0;
        box = Box{x - grow, y - grow, x + w + grow, y + h + grow};
        return true;
    }
    if (kind == "ellipse") {
        std::vector<float> c = numbers(op, "center");
        std::vector<float> rr = numbers(op, "radius");
        if (c.size() != 2 || rr.empty()) return false;
        // A single radius gives a circle, two give separate x and y radii.
        float rx = rr[0] * s, ry = (rr.size() > 1 ? rr[1] : rr[0]) * s;
        shape = sdf::ellipse(c[0] * s, c[1] * s, rx, ry);
        box = Box{c[0] * s - rx, c[1] * s - ry, c[0] * s + rx, c[1] * s + ry};
        return true;
    }
    if (kind == "polygon" || kind == "line") {
        std::vector<float> pts = numbers(op, "points");
        // Points come as x, y pairs, nested or flat, so an odd count means that a number is
        // missing or was not a number.
        if (pts.size() < 4 || pts.size() % 2) return false;
        for (float& v : pts) v *= s;
        float pad = kind == "line" ? num(op, "width", 1) * s : 0;
        // Starts inside out so that the first point sets all four sides. For a line, each point is
        // widened by the line width so the stroke stays within the box.
        box = Box{1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < pts.size(); i += 2) {
            box.x0 = std::min(box.x0, pts[i] - pad);
            box.x1 = std::max(box.x1, pts[i] + pad);
            box.y0 = std::min(box.y0, pts[i + 1] - pad);
            box.y1 = std::max(box.y1, pts[i + 1] + pad);
        }
        shape = kind == "line" ? sdf::capsulePath(pts, pad) : sdf::polygon(pts);
        return true;
    }
    if (kind == "star") {
        std::vector<float> c = numbers(op, "center");
        if (c.size() != 2) return false;
        float outer = num(op, "outer", 10) * s;
        shape = sdf::star(c[0] * s, c[1] * s, outer, num(op, "inner", 5) * s,
                          static_cast<int>(num(op, "points", 5)), num(op, "rotate", 0));
        box = Box{c[0] * s - outer, c[1] * s - outer, c[0] * s + outer, c[1] * s + outer};
        return true;
    }
    if (kind == "arc") {
        std::vector<float> c = numbers(op, "center");
        if (c.size() != 2) return false;
        float r = num(op, "radius", 10) * s, w = num(op, "width", 2) * s;
        shape = sdf::arc(c[0] * s, c[1] * s, r, w, num(op, "from", 0), num(op, "to", 270));
        box = Box{c[0] * s - r - w, c[1] * s - r - w, c[0] * s + r + w, c[1] * s + r + w};
        return true;
    }
    return false;
}

// Draws one op on an empty layer as large as the canvas, then applies blur, opacity and shadow to
// that layer before compositing it. These settings therefore work on the op as a whole: a group at
// half opacity fades as one picture, and its overlapping parts do not show through each other.
void drawOp(Canvas& canvas, const Value& op, Context& ctx) {
    if (!op.IsObject()) return;
    std::string kind = str(op, "op", "");
    float s = ctx.scale;
    Canvas layer(canvas.width(), canvas.height());
    Sdf shape;
    Box box{0, 0, 0, 0};
    if (kind == "text") {
        drawText(layer, op, ctx);
    } else if (kind == "tile") {
        drawTile(layer, op, ctx);
    } else if (kind == "confetti") {
        drawConfetti(layer, op, ctx);
    } else if (kind == "group") {
        auto ops = op.FindMember("ops");
        if (ops != op.MemberEnd()) drawOps(layer, ops->value, ctx);
    } else if (kind == "stripes") {
        layer.stripes(num(op, "angle", 45), num(op, "period", 8) * s, num(op, "width", 1) * s,
                      colorOf(op, "color", Color{1, 1, 1, 0.05f}, ctx));
    } else if (kind == "grain") {
        // Works directly on what has been drawn so far, not on a layer, so its place in the list
        // matters and blur, opacity and shadow have no effect on it.
        canvas.grain(num(op, "amount", 0.02f), static_cast<unsigned>(num(op, "seed", 7)));
        return;
    } else if (shapeOf(op, kind, ctx, shape, box)) {
        // A gradient fill is an object, for which str returns its fallback, so it passes this
        // test. "none" leaves the inside empty for shapes that have only a stroke; leaving "fill"
        // out paints white.
        if (str(op, "fill", "") != "none") layer.fillShape(shape, box, paintOf(op, "fill", box, ctx));
        auto stroke = op.FindMember("stroke");
        if (stroke != op.MemberEnd() && stroke->value.IsObject()) {
            // The stroke's colour is read as a paint, so it may be a gradient too, spanning the
            // same box as the fill.
            Paint p = paintOf(stroke->value, "color", box, ctx);
            layer.strokeShape(shape, box, num(stroke->value, "width", 1) * s, p);
        }
    } else {
        fail("unknown or incomplete op '" + kind + "'");
        ctx.ok = false;
        return;
    }
    // The order counts: the shadow is made from the layer after blur and opacity, so it follows
    // both, and it is composited first so that it lies beneath.
    layer.blur(num(op, "blur", 0) * s);
    float opacity = num(op, "opacity", 1);
    if (opacity < 1) layer.multiplyAlpha(opacity);
    auto shadow = op.FindMember("shadow");
    if (shadow != op.MemberEnd() && shadow->value.IsObject()) {
        std::vector<float> off = numbers(shadow->value, "offset");
        // The offset is in design points and is rounded to whole pixels: 2 points at a scale of 4
        // move the shadow by 8.
        int dx = off.size() == 2 ? static_cast<int>(std::lround(off[0] * s)) : 0;
        int dy = off.size() == 2 ? static_cast<int>(std::lround(off[1] * s)) : 0;
        Canvas sh = layer.silhouette(colorOf(shadow->value, "color", Color{0, 0, 0, 0.4f}, ctx), dx, dy);
        sh.blur(num(shadow->value, "blur", 1) * s);
        canvas.compositeOver(sh);
    }
    canvas.compositeOver(layer);
}

// List order is painting order, later ops over earlier ones. Anything but an array draws nothing
// and is not reported.
void drawOps(Canvas& canvas, const Value& ops, Context& ctx) {
    if (!ops.IsArray()) return;
    for (const Value& op : ops.GetArray()) drawOp(canvas, op, ctx);
}

// "$name" as a whole string takes the variable's JSON value; inside a longer
// string it is replaced by the variable's text.
void substitute(Value& v, const Value& vars, rapidjson::Document::AllocatorType& a) {
    if (v.IsString()) {
        std::string text = v.GetString();
        if (text.size() > 1 && text[0] == '$' && vars.HasMember(text.c_str() + 1)) {
            // A deep copy in the target's allocator, so the value does not depend on the picture
            // entry it came from. This is how a variable can supply a number, a list or a whole
            // object. The copied value is not searched for further variables.
            v.CopyFrom(vars[text.c_str() + 1], a);
            return;
        }
        bool changed = false;
        for (auto m = vars.MemberBegin(); m != vars.MemberEnd(); ++m) {
            std::string key = std::string("$") + m->name.GetString();
            std::string rep = m->value.IsString()   ? m->value.GetString()
                              : m->value.IsNumber() ? std::to_string(m->value.GetInt())
                                                    : "";
            // With n set to 3, "star_$n.png" becomes "star_3.png". The search goes on behind the
            // inserted text, so a value that contains its own "$name" cannot loop forever.
            for (size_t pos = text.find(key); pos != std::string::npos;
                 pos = text.find(key, pos + rep.size())) {
                text.replace(pos, key.size(), rep);
                changed = true;
            }
        }
        if (changed) v.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a);
    } else if (v.IsArray()) {
        for (Value& e : v.GetArray()) substitute(e, vars, a);
    } else if (v.IsObject()) {
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) substitute(m->value, vars, a);
    }
}

// The canvas is held by pointer, so its address stays the same when pictures move inside a growing
// vector; the sheet packers rely on that address.
struct Picture {
    std::string name;
    std::string sheet;     // empty: a file of its own
    bool ownFile = false;  // listed in its sheet, but saved as a file of its own
    std::unique_ptr<Canvas> canvas;
};

// Succeeds only when the file parses and its root is an object, as the code in run looks up
// members on it straight away. Parse copies the strings, so the text buffer may go when this
// returns.
bool loadJson(const std::string& path, rapidjson::Document& doc) {
    std::ifstream in(path);
    if (!in) {
        fail("cannot read " + path);
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    doc.Parse(text.c_str());
    if (doc.HasParseError() || !doc.IsObject()) {
        fail(path + ": " + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
             std::to_string(doc.GetErrorOffset()));
        return false;
    }
    return true;
}

std::vector<std::string> jsonFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.substr(n.size() - 5) == ".json") files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    // readdir gives no particular order. As later files override shared settings of earlier ones
    // and pictures are packed in load order, sorting keeps the output the same from one machine to
    // the next.
    std::sort(files.begin(), files.end());
    return files;
}

// The name's ending picks the format: ".jpg" is written as JPEG, anything else as PNG. JPEG has no
// alpha channel, so it asks for a surface the same way as an opaque picture does.
bool savePicture(const Picture& p, const std::string& dir, bool opaque) {
    std::string path = dir + "/" + p.name;
    bool jpeg = p.name.size() > 4 && p.name.substr(p.name.size() - 4) == ".jpg";
    SDL_Surface* surface = p.canvas->toSurface(!(jpeg || opaque));
    if (!surface) return false;
    int rc = jpeg ? IMG_SaveJPG(surface, path.c_str(), 88) : IMG_SavePNG(surface, path.c_str());
    SDL_FreeSurface(surface);
    if (rc != 0) fail("cannot write " + path + ": " + IMG_GetError());
    return rc == 0;
}

// An unknown name gives a sine without a message.
Voice::Wave waveOf(const std::string& name) {
    if (name == "triangle") return Voice::Wave::Triangle;
    if (name == "square") return Voice::Wave::Square;
    if (name == "noise") return Voice::Wave::Noise;
    return Voice::Wave::Sine;
}

// Having no sounds counts as success. The first faulty one ends the work, but files written before
// it stay on disk.
bool makeSounds(const Value& sounds, const Options& opt) {
    if (!sounds.IsArray()) return true;
    for (const Value& s : sounds.GetArray()) {
        SoundDescription d;
        d.name = str(s, "name", "");
        d.length = num(s, "length", 0.2f);
        d.peak = num(s, "peak", 0.8f);
        std::vector<float> echo = numbers(s, "echo");
        // Delay and feedback are taken only as a pair; otherwise the description keeps its own
        // defaults.
        if (echo.size() == 2) d.echoDelay = echo[0], d.echoFeedback = echo[1];
        auto voices = s.FindMember("voices");
        if (voices == s.MemberEnd() || !voices->value.IsArray() || d.name.empty()) {
            fail("a sound needs a name and voices");
            return false;
        }
        for (const Value& v : voices->value.GetArray()) {
            Voice voice;
            voice.wave = waveOf(str(v, "wave", "sine"));
            voice.start = num(v, "start", 0);
            voice.length = num(v, "length", 0.1f);
            voice.freq = num(v, "freq", 440);
            voice.freqEnd = num(v, "freqEnd", 0);
            voice.attack = num(v, "attack", 0.005f);
            voice.decay = num(v, "decay", 0.1f);
            voice.gain = num(v, "gain", 0.5f);
            voice.harmonics = numbers(v, "harmonics");
            d.voices.push_back(voice);
        }
        std::string path = opt.wavDir + "/" + d.name + ".wav";
        if (!writeWav(path, synthesise(d))) {
            fail("cannot write " + path);
            return false;
        }
        std::printf("sound %s\n", path.c_str());
    }
    return true;
}

// Mean difference of two same-sized pictures, premultiplied, 0..255 a channel.
double meanDifference(SDL_Surface* a, SDL_Surface* b) {
    SDL_Surface* x = SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_Surface* y = SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_RGBA32, 0);
    double sum = 0;
    // A failed conversion or a different size skips the loop and gives 1e9, which the caller's
    // limit rejects.
    bool same = x && y && x->w == y->w && x->h == y->h;
    for (int row = 0; same && row < x->h; ++row) {
        const auto* p = static_cast<const Uint8*>(x->pixels) + static_cast<size_t>(row) * x->pitch;
        const auto* q = static_cast<const Uint8*>(y->pixels) + static_cast<size_t>(row) * y->pitch;
        for (int i = 0; i < x->w * 4; i += 4)
            for (int c = 0; c < 4; ++c) {
                // Colour is weighted by its own pixel's alpha, so what is stored under fully
                // transparent pixels does not count. Alpha itself is weighted by 255 to stay on
                // the same scale: 200 at alpha 255 against 200 at alpha 128 differs by about 100
                // in colour and 127 in alpha.
                double pa = c == 3 ? 255 : p[i + 3], qa = c == 3 ? 255 : q[i + 3];
                sum += std::fabs(p[i + c] * pa - q[i + c] * qa) / 255.0;
            }
    }
    double mean = same ? sum / (4.0 * x->w * x->h) : 1e9;
    SDL_FreeSurface(x);
    SDL_FreeSurface(y);
    return mean;
}

// The SVG is read back with SDL_image's own rasteriser and compared with our
// drawing of the same description: a writer fault (a wrong radius, a lost
// gradient, a missing shape) shows as a large difference.
bool svgMatchesRaster(const std::string& svg, const Canvas& raster, const std::string& name) {
    // The stream reads the string in place, so svg has to outlive it. The loader leaves the stream
    // open, hence the close below.
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    SDL_Surface* drawn = rw ? IMG_LoadSizedSVG_RW(rw, raster.width(), raster.height()) : nullptr;
    if (rw) SDL_RWclose(rw);
    SDL_Surface* ours = raster.toSurface(true);
    double diff = drawn && ours ? meanDifference(drawn, ours) : 1e9;
    SDL_FreeSurface(drawn);
    SDL_FreeSurface(ours);
    std::printf("icon %s.svg differs from the %d px drawing by %.2f a channel\n", name.c_str(),
                raster.width(), diff);
    // The limit leaves room for two rasterisers that smooth edges differently. An SVG that could
    // not be loaded has a difference of 1e9 and fails here as well.
    if (diff > 2.0) {
        fail("icon " + name + ": the SVG does not show what the description draws");
        return false;
    }
    return true;
}

// Creates missing parents from the top down: "/a/b/c" makes "/a", "/a/b", then "/a/b/c". The
// search starts at 1 so that a leading slash does not yield an empty first part, and a directory
// that already exists is accepted.
bool makeDirs(const std::string& path) {
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            fail("cannot create " + part);
            return false;
        }
        if (pos == std::string::npos) return true;
    }
}

// The application icon: one description drawn at every theme size as PNG and
// written once as SVG, so the sizes and the scalable one cannot drift apart.
bool makeIcons(const Value& icons, const Options& opt, Context& ctx) {
    if (!icons.IsArray()) return true;
    for (const Value& icon : icons.GetArray()) {
        std::string name = str(icon, "name", "");
        std::vector<float> size = numbers(icon, "size");
        std::vector<float> sizes = numbers(icon, "sizes");
        auto ops = icon.FindMember("ops");
        // The size has to be square because a single scale, taken from the width, serves both
        // axes.
        if (name.empty() || size.size() != 2 || size[0] != size[1] || sizes.empty() ||
            ops == icon.MemberEnd()) {
            fail("an icon needs a name, a square size, sizes and ops");
            return false;
        }
        std::string svg, why;
        // Comes first so that an op SVG cannot express stops the icon before any of its files are
        // written.
        if (!writeSvg(ops->value, size[0], size[1], svg, why)) {
            fail("icon " + name + ": " + why);
            return false;
        }
        std::string dir = opt.iconsDir + "/hicolor/scalable/apps";
        if (!makeDirs(dir)) return false;
        std::ofstream out(dir + "/" + name + ".svg", std::ios::binary | std::ios::trunc);
        out << svg;
        // Flushing brings out write errors that would otherwise stay hidden in the stream's
        // buffer.
        if (!out.flush()) {
            fail("cannot write " + dir + "/" + name + ".svg");
            return false;
        }
        std::printf("icon %s.svg\n", name.c_str());
        // The scale is set anew for each size, so a description 128 wide drawn at 32 pixels uses
        // 0.25. It is put back afterwards because the pictures drawn later in the same run need
        // the content scale; the failing returns skip that, but they end the run.
        float savedScale = ctx.scale;
        for (float px : sizes) {
            int n = static_cast<int>(px);
            ctx.scale = static_cast<float>(n) / size[0];
            Picture p;
            p.name = name + ".png";
            p.canvas = std::make_unique<Canvas>(n, n);
            drawOps(*p.canvas, ops->value, ctx);
            dir = opt.iconsDir + "/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps";
            if (!ctx.ok || !makeDirs(dir) || !savePicture(p, dir, false)) return false;
            std::printf("icon %dx%d/%s.png\n", n, n, name.c_str());
            // Only the size listed last is compared with the SVG. The files are already saved by
            // then, so a mismatch shows in the exit code and leaves them in place.
            if (n == static_cast<int>(sizes.back()) && !svgMatchesRaster(svg, *p.canvas, name)) return false;
        }
        ctx.scale = savedScale;
    }
    return true;
}

// Returns the exit code of the program: 0 when everything asked for was written, 1 at the first
// failure.
int run(const Options& opt) {
    // Held by pointer so the documents keep their address as the vector grows. Declared before ctx
    // and templates, which point into them, and so destroyed after them.
    std::vector<std::unique_ptr<rapidjson::Document>> docs;
    for (const std::string& path : jsonFiles(opt.assetsDir)) {
        docs.push_back(std::make_unique<rapidjson::Document>());
        if (!loadJson(path, *docs.back())) return 1;
    }
    Context ctx;
    std::map<std::string, const Value*> templates;
    // Shared settings are gathered from the whole set of files before anything is drawn, so a
    // picture may use a template or font from a later file. Where two files define the same thing,
    // the later one wins.
    for (auto& doc : docs) {
        if (doc->HasMember("scale")) ctx.scale = num(*doc, "scale", 4);
        if (doc->HasMember("fonts") && (*doc)["fonts"].IsObject())
            for (auto& f : (*doc)["fonts"].GetObject())
                ctx.fonts[f.name.GetString()] = opt.resourcesDir + "/fonts/" + f.value.GetString();
        if (doc->HasMember("tilePalette")) ctx.tilePalette = &(*doc)["tilePalette"];
        if (doc->HasMember("tileStyle")) ctx.tileStyle = &(*doc)["tileStyle"];
        if (doc->HasMember("templates") && (*doc)["templates"].IsObject())
            for (auto& t : (*doc)["templates"].GetObject()) templates[t.name.GetString()] = &t.value;
    }

    if (!opt.iconsDir.empty()) {
        for (auto& doc : docs) {
            auto icons = doc->FindMember("icons");
            if (icons != doc->MemberEnd() && !makeIcons(icons->value, opt, ctx)) return 1;
        }
    }
    if (opt.resourcesDir.empty()) return 0;

    // Keeps the finished canvases alive until the sheets are written, since the packers are given
    // bare pointers to them.
    std::vector<Picture> pictures;
    for (auto& doc : docs) {
        auto list = doc->FindMember("pictures");
        if (list == doc->MemberEnd() || !list->value.IsArray()) continue;
        for (const Value& entry : list->value.GetArray()) {
            rapidjson::Document pic;
            pic.CopyFrom(entry, pic.GetAllocator());
            std::string tpl = str(pic, "template", "");
            if (!tpl.empty()) {
                if (!templates.count(tpl)) {
                    fail("unknown template " + tpl);
                    return 1;
                }
                rapidjson::Document body;
                // Works on a copy, so the template keeps its "$name" places for the next picture
                // that uses it.
                body.CopyFrom(*templates[tpl], body.GetAllocator());
                if (pic.HasMember("vars")) substitute(body, pic["vars"], body.GetAllocator());
                // Adds the entry's members that the template lacks; where both have one, the
                // template's stays. This happens after the substitution, so a "$name" in the
                // entry's own members is left as it stands. Names and values are copied into
                // body's allocator because the entry's old contents are dropped after the swap.
                for (auto& m : pic.GetObject())
                    if (!body.HasMember(m.name))
                        body.AddMember(Value(m.name, body.GetAllocator()),
                                       Value(m.value, body.GetAllocator()), body.GetAllocator());
                pic.Swap(body);
            }
            std::vector<float> size = numbers(pic, "size");
            Picture p;
            p.name = str(pic, "name", "");
            p.sheet = str(pic, "sheet", "");
            p.ownFile = pic.HasMember("ownFile") && pic["ownFile"].IsBool() && pic["ownFile"].GetBool();
            if (p.name.empty() || size.size() != 2) {
                fail("a picture needs a name and a size: " + p.name);
                return 1;
            }
            // A picture of 320 by 480 points at a scale of 4 becomes 1280 by 1920 pixels.
            int w = static_cast<int>(std::lround(size[0] * ctx.scale));
            int h = static_cast<int>(std::lround(size[1] * ctx.scale));
            p.canvas = std::make_unique<Canvas>(w, h);
            if (pic.HasMember("ops")) drawOps(*p.canvas, pic["ops"], ctx);
            if (!ctx.ok) {
                fail("while drawing " + p.name);
                return 1;
            }
            // A picture without a sheet is saved by itself, and one marked ownFile is saved as
            // well as listed in its sheet. This comes after the ctx.ok test, so a picture with a
            // fault is not written.
            if ((p.sheet.empty() || p.ownFile) &&
                !savePicture(p, opt.resourcesDir + "/ipadhd", pic.HasMember("opaque")))
                return 1;
            std::printf("picture %s %dx%d %s\n", p.name.c_str(), w, h, p.sheet.c_str());
            pictures.push_back(std::move(p));
        }
    }

    std::map<std::string, SheetPacker> sheets;
    for (const Picture& p : pictures)
        if (p.ownFile)
            sheets[p.sheet].addOwnFile(p.name, p.canvas.get());
        else if (!p.sheet.empty())
            sheets[p.sheet].add(p.name, p.canvas.get());
    for (auto& [name, packer] : sheets) {
        // pack has to succeed before write and before the size is printed, as it settles where the
        // frames go.
        if (!packer.pack()) {
            fail("sheet " + name + " does not fit in 4096x4096");
            return 1;
        }
        if (!packer.write(opt.resourcesDir + "/ipadhd", name)) return 1;
        std::printf("sheet %s.png %dx%d, %zu frames\n", name.c_str(), packer.width(), packer.height(),
                    packer.frames().size());
    }

    for (auto& doc : docs) {
        auto sounds = doc->FindMember("sounds");
        // Sounds are left out without a message when no --wav was given.
        if (sounds != doc->MemberEnd() && !opt.wavDir.empty() && !makeSounds(sounds->value, opt)) return 1;
    }
    return 0;
}

}  // namespace

}  // namespace assetgen

// Options are read as pairs of name and value. An unknown name is skipped together with its value,
// and a last argument without a partner is ignored. Wrong usage returns 2, a failed start or run
// 1.
int main(int argc, char** argv) {
    assetgen::Options opt;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--assets")
            opt.assetsDir = argv[i + 1];
        else if (key == "--resources")
            opt.resourcesDir = argv[i + 1];
        else if (key == "--wav")
            opt.wavDir = argv[i + 1];
        else if (key == "--icons")
            opt.iconsDir = argv[i + 1];
    }
    if (opt.assetsDir.empty() || (opt.resourcesDir.empty() && opt.iconsDir.empty())) {
        std::fprintf(stderr, "usage: assetgen --assets DIR [--resources DIR] [--wav DIR] [--icons DIR]\n");
        return 2;
    }
    // SDL is started with no subsystems, since only surfaces and file access are used, so the tool
    // needs no display or sound device.
    if (SDL_Init(0) != 0 || TTF_Init() != 0 || IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) == 0) {
        std::fprintf(stderr, "assetgen: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    // The Context lives inside run, so its fonts are closed before TTF_Quit; closing them after it
    // would not be allowed.
    int rc = assetgen::run(opt);
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    return rc;
}
