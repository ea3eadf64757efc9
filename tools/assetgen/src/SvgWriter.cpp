/*
 * Translates a JSON list of drawing operations into SVG text. Each operation becomes one element
 * in the body, and a gradient met on the way is added to a separate list of definitions that the
 * element refers to by id. Groups call back into the list writer, so nesting follows the input.
 * Whatever has no counterpart here is an error, not left out quietly. The first error stops the
 * work and travels back through the return values, and the document is put together only after
 * everything succeeded.
 */
#include "SvgWriter.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "Raster.h"

namespace assetgen {

namespace {

using rapidjson::Value;

// State shared by the whole walk. Definitions and body grow side by side, because a gradient turns
// up in the middle of an element yet has to be printed ahead of the drawing.
struct Writer {
    std::ostringstream defs;
    std::ostringstream body;
    int gradients = 0;
    std::string error;

    bool fail(const std::string& what) {
        // The first message wins. Callers further out report failures again on the way back, such
        // as a group after one of its ops, and would otherwise hide the precise cause.
        if (error.empty()) error = what;
        return false;
    }
};

// Two decimals without trailing zeros: 12.50 becomes "12.5", 3.00 becomes "3", and -0.001 becomes
// "0" instead of "-0".
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    std::string s = buf;
    // Zeros are stripped only behind a decimal point, and the point itself ends the loop, so
    // 100.00 gives "100".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// Flattens one level of nesting, so [1, 2, 3, 4] and [[1, 2], [3, 4]] read the same, and a single
// number gives a list of one. A missing key gives an empty list and entries that are not numbers
// are dropped, so callers check the count.
std::vector<float> numbers(const Value& v, const char* key) {
    std::vector<float> out;
    auto it = v.FindMember(key);
    if (it == v.MemberEnd()) return out;
    if (it->value.IsNumber()) out.push_back(it->value.GetFloat());
    if (!it->value.IsArray()) return out;
    for (const Value& e : it->value.GetArray()) {
        if (e.IsNumber()) out.push_back(e.GetFloat());
        if (e.IsArray())
            for (const Value& n : e.GetArray())
                if (n.IsNumber()) out.push_back(n.GetFloat());
    }
    return out;
}

// A value of the wrong type counts as missing and yields the fallback.
float num(const Value& v, const char* key, float fallback) {
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsNumber() ? it->value.GetFloat() : fallback;
}

// "#rrggbb" and an opacity apart: SVG 1.1 viewers do not all read #rrggbbaa.
bool colourOf(const Value& v, std::string& hex, float& alpha, Writer& w) {
    Color c;
    // Eight characters hold "#rrggbb" and its terminator. Rounding undoes the division by 255 in
    // parseColor, so each channel gets back the byte it was read from.
    if (!v.IsString() || !parseColor(v.GetString(), c)) return w.fail("bad colour");
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
    hex = buf;
    alpha = c.a;
    return true;
}

// A paint attribute pair (fill="..." fill-opacity="...") for `attr`.
bool paint(const Value& p, const char* attr, float x0, float y0, float x1, float y1, std::string& out,
           Writer& w) {
    // (x0, y0) to (x1, y1) comes in as the box around the shape, and becomes the gradient's axis
    // below.
    std::string hex;
    float alpha = 1;
    if (p.IsString()) {
        if (std::string(p.GetString()) == "none") {
            out = std::string(" ") + attr + "=\"none\"";
            return true;
        }
        if (!colourOf(p, hex, alpha, w)) return false;
        out = std::string(" ") + attr + "=\"" + hex + "\"";
        // Full opacity is the SVG default, so the attribute is written only below 1.
        if (alpha < 1) out += std::string(" ") + attr + "-opacity=\"" + number(alpha) + "\"";
        return true;
    }
    if (!p.IsObject()) return w.fail("bad paint");
    const Value* stops = nullptr;
    if (p.HasMember("vertical")) {
        stops = &p["vertical"];
        // Giving both ends the same x makes the axis run straight down from the top of the box;
        // `horizontal` does the same with y.
        x1 = x0;
    } else if (p.HasMember("horizontal")) {
        stops = &p["horizontal"];
        y1 = y0;
    } else if (p.HasMember("linear") && p.HasMember("stops")) {
        // Here the axis is given in the drawing's own coordinates and the box plays no part.
        std::vector<float> g = numbers(p, "linear");
        if (g.size() != 4) return w.fail("linear needs four numbers");
        x0 = g[0], y0 = g[1], x1 = g[2], y1 = g[3];
        stops = &p["stops"];
    } else {
        return w.fail("only solid colours and linear gradients can be written as SVG");
    }
    if (!stops->IsArray() || stops->Empty()) return w.fail("a gradient needs stops");
    // The counter runs through the whole document, so ids go g1, g2 and so on without repeats.
    std::string id = "g" + std::to_string(++w.gradients);
    w.defs << "    <linearGradient id=\"" << id << "\" gradientUnits=\"userSpaceOnUse\" x1=\"" << number(x0)
           << "\" y1=\"" << number(y0) << "\" x2=\"" << number(x1) << "\" y2=\"" << number(y1) << "\">\n";
    rapidjson::SizeType n = stops->Size();
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const Value& s = (*stops)[i];
        // Stops without a position are spread evenly: three land at 0, 0.5 and 1. A lone stop sits
        // at 0, which avoids dividing by zero.
        float pos = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0;
        const Value* c = &s;
        // A pair such as [0.3, "#ff0000"] brings its own position.
        if (s.IsArray() && s.Size() == 2 && s[0].IsNumber()) pos = s[0].GetFloat(), c = &s[1];
        if (!colourOf(*c, hex, alpha, w)) return false;
        w.defs << "      <stop offset=\"" << number(pos) << "\" stop-color=\"" << hex << "\"";
        if (alpha < 1) w.defs << " stop-opacity=\"" << number(alpha) << "\"";
        w.defs << "/>\n";
    }
    w.defs << "    </linearGradient>\n";
    out = std::string(" ") + attr + "=\"url(#" + id + ")\"";
    return true;
}

// Declared ahead because writeOp and writeOps call each other for groups.
bool writeOps(const Value& ops, Writer& w, int depth);

// Builds the element's text and its bounding box together, then adds the paint, which needs that
// box for gradients. The finished element reaches the body in one piece at the end.
bool writeOp(const Value& op, Writer& w, int depth) {
    if (!op.IsObject() || !op.HasMember("op") || !op["op"].IsString()) return w.fail("an op needs a kind");
    std::string kind = op["op"].GetString();
    // Refused for groups as well as shapes, since the check comes before the kind is looked at.
    for (const char* unsupported : {"shadow", "blur", "rotate"})
        if (op.HasMember(unsupported)) return w.fail(std::string("SVG icons take no ") + unsupported);
    std::string indent(static_cast<size_t>(2 * depth + 2), ' ');
    std::string opacity;
    if (op.HasMember("opacity")) opacity = " opacity=\"" + number(num(op, "opacity", 1)) + "\"";
    if (kind == "group") {
        w.body << indent << "<g" << opacity << ">\n";
        // Opacity sits on the group's tag, so it fades the children as one picture and not one by
        // one.
        if (!op.HasMember("ops") || !writeOps(op["ops"], w, depth + 1)) return w.fail("a group needs ops");
        w.body << indent << "</g>\n";
        return true;
    }
    std::string element;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (kind == "rect") {
        std::vector<float> r = numbers(op, "rect");
        if (r.size() != 4) return w.fail("rect needs a rect");
        float radius = num(op, "radius", 0);
        // The input is x, y, width and height, while the box wants opposite corners: 10, 20, 30,
        // 40 ends at (40, 60).
        x0 = r[0], y0 = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
        element = "<rect x=\"" + number(r[0]) + "\" y=\"" + number(r[1]) + "\" width=\"" + number(r[2]) +
                  "\" height=\"" + number(r[3]) + "\"";
        if (radius > 0) element += " rx=\"" + number(radius) + "\"";
    } else if (kind == "ellipse") {
        std::vector<float> c = numbers(op, "center");
        std::vector<float> rr = numbers(op, "radius");
        if (c.size() != 2 || rr.empty()) return w.fail("ellipse needs center and radius");
        // One radius makes a circle, two give rx and ry.
        float rx = rr[0], ry = rr.size() > 1 ? rr[1] : rr[0];
        x0 = c[0] - rx, y0 = c[1] - ry, x1 = c[0] + rx, y1 = c[1] + ry;
        element = "<ellipse cx=\"" + number(c[0]) + "\" cy=\"" + number(c[1]) + "\" rx=\"" + number(rx) +
                  "\" ry=\"" + number(ry) + "\"";
    } else if (kind == "polygon" || kind == "line") {
        std::vector<float> pts = numbers(op, "points");
        // At least two points, and no x without its y.
        if (pts.size() < 4 || pts.size() % 2) return w.fail(kind + " needs points");
        std::string list;
        // Starts inside out, so the first point sets all four sides. Points (10, 20) and (30, 5)
        // give the box 10, 5 to 30, 20.
        x0 = y0 = 1e9f, x1 = y1 = -1e9f;
        for (size_t i = 0; i < pts.size(); i += 2) {
            list += (i ? " " : "") + number(pts[i]) + "," + number(pts[i + 1]);
            x0 = std::fmin(x0, pts[i]), x1 = std::fmax(x1, pts[i]);
            y0 = std::fmin(y0, pts[i + 1]), y1 = std::fmax(y1, pts[i + 1]);
        }
        element = (kind == "line" ? "<polyline points=\"" : "<polygon points=\"") + list + "\"";
    } else {
        return w.fail("op '" + kind + "' cannot be written as SVG");
    }
    // White is used when the op names no fill.
    std::string fill = " fill=\"#ffffff\"";
    if (kind == "line") {
        // A line is a round-capped stroke of the fill colour, `width` across.
        std::string stroke;
        // The op's `fill` is written as the stroke here, because the polyline itself must stay
        // unfilled or SVG would close and fill it.
        if (op.HasMember("fill") && !paint(op["fill"], "stroke", x0, y0, x1, y1, stroke, w)) return false;
        if (!op.HasMember("fill")) stroke = " stroke=\"#ffffff\"";
        element += " fill=\"none\"" + stroke + " stroke-width=\"" + number(num(op, "width", 1)) +
                   "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    } else {
        if (op.HasMember("fill") && !paint(op["fill"], "fill", x0, y0, x1, y1, fill, w)) return false;
        element += fill;
        auto stroke = op.FindMember("stroke");
        // A `stroke` that is not an object is ignored, but one without a usable colour is an
        // error.
        if (stroke != op.MemberEnd() && stroke->value.IsObject()) {
            std::string s;
            if (!stroke->value.HasMember("color") ||
                !paint(stroke->value["color"], "stroke", x0, y0, x1, y1, s, w))
                return w.fail("a stroke needs a colour");
            element += s + " stroke-width=\"" + number(num(stroke->value, "width", 1)) + "\"";
        }
    }
    w.body << indent << element << opacity << "/>\n";
    return true;
}

// Elements are written in list order, and SVG paints later ones on top.
bool writeOps(const Value& ops, Writer& w, int depth) {
    if (!ops.IsArray()) return w.fail("ops must be a list");
    for (const Value& op : ops.GetArray())
        if (!writeOp(op, w, depth)) return false;
    return true;
}

}  // namespace

// On failure `error` is set and `svg` keeps its old value; the half-built text goes away with the
// writer.
bool writeSvg(const Value& ops, float width, float height, std::string& svg, std::string& error) {
    Writer w;
    if (!writeOps(ops, w, 0)) {
        error = w.error;
        return false;
    }
    std::ostringstream out;
    // The viewBox equals the size, so one unit in the ops is one unit of the picture until a
    // viewer scales it.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width) << "\" height=\""
        << number(height) << "\" viewBox=\"0 0 " << number(width) << " " << number(height) << "\">\n";
    std::string defs = w.defs.str();
    // A drawing without gradients gets no defs block.
    if (!defs.empty()) out << "  <defs>\n" << defs << "  </defs>\n";
    out << w.body.str() << "</svg>\n";
    svg = out.str();
    return true;
}

}  // namespace assetgen
