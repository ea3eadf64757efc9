#include "engine/nodes/Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/render/DrawHelpers.h"
#include "engine/render/RenderBackend.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace {

// Fonts are shared by every label of the same file and pixel size.
FontFace* fontFor(const std::string& path, int pixelSize) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> fonts;
    auto key = std::make_pair(path, pixelSize);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.get();
    RenderBackend* backend = RenderBackend::current();
    if (!backend) return nullptr;
    std::unique_ptr<FontFace> font = backend->openFont(path, pixelSize);
    FontFace* raw = font.get();
    if (raw) fonts[key] = std::move(font);
    return raw;
}

// Widths of runs already measured, per font: a score that changes at every
// move measures the same digits and prefixes again and again, and shaping a
// run costs far more than looking it up.
int measured(const FontFace& font, const std::string& run) {
    static std::unordered_map<const FontFace*, std::unordered_map<std::string, int>> widths;
    auto& known = widths[&font];
    auto hit = known.find(run);
    if (hit != known.end()) return hit->second;
    // A plain bound; the few runs a screen shows come back at once.
    if (known.size() >= 4096) known.clear();
    int width = font.measure(run);
    known.emplace(run, width);
    return width;
}

// Key parts as their bytes: exact, and far cheaper than formatting them.
template <class T>
void appendKey(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendKey(std::string& key, const Color4B& c) {
    const char bytes[4] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b),
                           static_cast<char>(c.a)};
    key.append(bytes, 4);
}

std::vector<std::string> splitCodePoints(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        len = std::min(len, text.size() - i);
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

// Source-over of tinted glyph coverage onto dst, integer arithmetic (this runs
// for every pixel of every text change, so it stays cheap).
void blitTinted(const Image& glyphs, Image& dst, int ox, int oy, const Color4B& tint) {
    for (int y = 0; y < glyphs.height; ++y) {
        int dy = y + oy;
        if (dy < 0 || dy >= dst.height) continue;
        const uint8_t* s = glyphs.pixel(0, y);
        uint8_t* drow = dst.pixel(0, dy);
        for (int x = 0; x < glyphs.width; ++x, s += 4) {
            int dx = x + ox;
            if (dx < 0 || dx >= dst.width) continue;
            unsigned sa = s[3] * tint.a / 255u;
            if (sa == 0) continue;
            uint8_t* d = drow + dx * 4;
            unsigned sr = s[0] * tint.r / 255u, sg = s[1] * tint.g / 255u, sb = s[2] * tint.b / 255u;
            unsigned da = d[3];
            if (da == 0 || sa == 255) {
                d[0] = static_cast<uint8_t>(sr);
                d[1] = static_cast<uint8_t>(sg);
                d[2] = static_cast<uint8_t>(sb);
                d[3] = static_cast<uint8_t>(sa);
                continue;
            }
            // Straight alpha: out = (src*sa + dst*da*(1-sa)) / outA
            unsigned keep = da * (255u - sa) / 255u;
            unsigned outA = sa + keep;
            d[0] = static_cast<uint8_t>((sr * sa + d[0] * keep) / outA);
            d[1] = static_cast<uint8_t>((sg * sa + d[1] * keep) / outA);
            d[2] = static_cast<uint8_t>((sb * sa + d[2] * keep) / outA);
            d[3] = static_cast<uint8_t>(outA);
        }
    }
}

// Box blur of the alpha channel, in place, radius in pixels.
void blurAlpha(Image& img, int radius) {
    if (radius <= 0) return;
    std::vector<int> tmp(static_cast<size_t>(img.width) * img.height);
    for (int pass = 0; pass < 2; ++pass) {
        bool horizontal = pass == 0;
        int w = img.width, h = img.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0, n = 0;
                for (int k = -radius; k <= radius; ++k) {
                    int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
                        ++n;
                        continue;
                    }
                    sum += img.pixel(sx, sy)[3];
                    ++n;
                }
                tmp[static_cast<size_t>(y) * w + x] = sum / n;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.pixel(x, y)[3] = static_cast<uint8_t>(tmp[static_cast<size_t>(y) * w + x]);
    }
}

}  // namespace

struct LabelFactory : Label {
    static Label* make() { return new LabelFactory(); }
};

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlign, TextVAlignment vAlign) {
    Label* label = LabelFactory::make();
    if (!label->initWithTTF(text, fontFile, fontSize, dimensions, hAlign, vAlign)) {
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                        const Size& dimensions, TextHAlignment hAlign, TextVAlignment vAlign) {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    if (!setTTF(fontFile, fontSize)) return false;
    text_ = text;
    codePointsDue_ = true;
    dimensions_ = dimensions;
    hAlign_ = hAlign;
    vAlign_ = vAlign;
    invalidate();
    return true;
}

// Text is drawn at the pixel size it appears on the screen, so it is sharp at
// every window size and never rendered larger only to be shrunk.
float Label::pixelScale() const {
    Director* director = Director::getInstance();
    const View* view = director->getView();
    const float drawn = view ? std::max(view->getScaleX(), view->getScaleY()) : 0.f;
    return drawn > 0.f ? drawn : director->getContentScaleFactor();
}

bool Label::setTTF(const std::string& fontFile, float fontSize) {
    if (fontFile == fontFile_ && fontSize == fontSize_ && !fontPath_.empty()) return true;
    std::string path = FileUtils::getInstance()->fullPathForFilename(fontFile);
    if (path.empty()) {
        log("Label: font \"%s\" not found", fontFile.c_str());
        return false;
    }
    if (!fontFor(path, std::max(1, static_cast<int>(std::lround(fontSize * pixelScale()))))) {
        log("Label: cannot open font %s", path.c_str());
        return false;
    }
    fontFile_ = fontFile;
    fontPath_ = path;
    fontSize_ = fontSize;
    invalidate();
    return true;
}

void Label::setString(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    codePointsDue_ = true;
    invalidate();
}

void Label::setTextColor(const Color4B& color) {
    if (color == textColor_) return;
    textColor_ = color;
    invalidate();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    hAlign_ = h;
    vAlign_ = v;
    invalidate();
}

void Label::setMaxLineWidth(float width) {
    if (width == maxLineWidth_) return;
    maxLineWidth_ = width;
    invalidate();
}

void Label::setDimensions(const Size& size) {
    dimensions_ = size;
    invalidate();
}

void Label::enableShadow(const Color4B& color, const Size& offset, int blurRadius) {
    shadow_ = true;
    shadowColor_ = color;
    shadowOffset_ = offset;
    shadowBlur_ = blurRadius;
    invalidate();
}

void Label::disableShadow() {
    shadow_ = false;
    invalidate();
}

void Label::invalidate() {
    dirty_ = true;
    dropLetters();
    // The size now, since the node's place hangs off it; the pixels when drawn.
    updateTexture();
    markSceneDirty();
}

void Label::dropLetters() {
    for (Sprite* letter : letters_)
        if (letter) letter->removeFromParent();
    letters_.clear();
    lettersActive_ = false;
}

std::vector<Label::Line> Label::layoutLines(const FontFace& font) const {
    float limitPoints = maxLineWidth_ > 0 ? maxLineWidth_ : dimensions_.width;
    int limit = static_cast<int>(limitPoints * pixelScale());
    std::vector<Line> lines;
    size_t start = 0;
    while (true) {
        size_t end = text_.find('\n', start);
        std::string paragraph =
            text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Greedy word wrap; a single word wider than the limit keeps its own line.
        std::string current;
        size_t pos = 0;
        while (pos <= paragraph.size()) {
            size_t space = paragraph.find(' ', pos);
            std::string word =
                paragraph.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
            std::string candidate = current.empty() ? word : current + " " + word;
            if (limit > 0 && !current.empty() && measured(font, candidate) > limit) {
                lines.push_back({current, measured(font, current)});
                current = word;
            } else {
                current = candidate;
            }
            if (space == std::string::npos) break;
            pos = space + 1;
        }
        lines.push_back({current, measured(font, current)});
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

namespace {

// Text pictures by everything that shapes them. Tiles, panels and buttons
// show the same few strings again and again; a new label of one of them takes
// the picture already made instead of laying out, rendering and blending it.
struct LabelPicture {
    RefPtr<Texture> texture;
    Rect rectPoints;
    Size textSize;
    Size box;
};

std::unordered_map<std::string, LabelPicture>& labelPictures() {
    static std::unordered_map<std::string, LabelPicture> pictures;
    static unsigned madeOn = RenderBackend::changes();
    if (madeOn != RenderBackend::changes()) {
        pictures.clear();
        madeOn = RenderBackend::changes();
    }
    return pictures;
}

constexpr size_t kMaxLabelPictures = 256;

}  // namespace

std::string Label::pictureKey(float scale) const {
    std::string key = fontPath_;
    key += '\n';
    appendKey(key, scale);
    appendKey(key, fontSize_);
    appendKey(key, textColor_);
    appendKey(key, static_cast<int>(hAlign_));
    appendKey(key, static_cast<int>(vAlign_));
    appendKey(key, maxLineWidth_);
    appendKey(key, dimensions_.width);
    appendKey(key, dimensions_.height);
    appendKey(key, shadow_);
    appendKey(key, shadowColor_);
    appendKey(key, shadowOffset_.width);
    appendKey(key, shadowOffset_.height);
    appendKey(key, shadowBlur_);
    return key + text_;
}

void Label::updateTexture() const {
    if (!dirty_) return;
    dirty_ = false;
    pixelsDue_ = false;
    texture_.reset();
    const float scale = pixelScale();
    renderedScale_ = scale;
    pictureKey_ = pictureKey(scale);
    auto& pictures = labelPictures();
    auto hit = pictures.find(pictureKey_);
    if (hit != pictures.end()) {
        texture_ = hit->second.texture;
        textureRectPoints_ = hit->second.rectPoints;
        textSize_ = hit->second.textSize;
        const_cast<Label*>(this)->contentSize_ = hit->second.box;
        return;
    }
    pixelsDue_ = layOut(scale);
}

// Only for a label drawn whole: one whose letters are in use never needs it.
void Label::updatePixels() const {
    updateTexture();
    if (!pixelsDue_) return;
    pixelsDue_ = false;
    auto& pictures = labelPictures();
    // Another label of the same look may have been drawn since this one was laid out.
    auto hit = pictures.find(pictureKey_);
    if (hit != pictures.end()) {
        texture_ = hit->second.texture;
        return;
    }
    if (!renderPixels(renderedScale_)) return;
    // A plain bound; pictures in use stay alive with their labels.
    if (pictures.size() >= kMaxLabelPictures) pictures.clear();
    pictures[pictureKey_] = LabelPicture{texture_, textureRectPoints_, textSize_, contentSize_};
}

// Everything about the text block that follows from its lines, in pixels.
struct Label::Block {
    int lineH = 0, textW = 0, textH = 0, boxW = 0;
    int sx = 0, sy = 0, blur = 0;
    int padL = 0, padR = 0, padT = 0, padB = 0;
    Size box;
};

Label::Block Label::blockFor(const FontFace& font, float scale) const {
    Block b;
    b.lineH = font.lineHeight();
    for (const Line& l : lines_) b.textW = std::max(b.textW, l.widthPx);
    b.textH = b.lineH * static_cast<int>(lines_.size());
    b.box = dimensions_.isZero() ? Size(b.textW / scale, b.textH / scale) : dimensions_;
    b.boxW = std::max(b.textW, static_cast<int>(std::lround(b.box.width * scale)));
    b.sx = shadow_ ? static_cast<int>(std::lround(shadowOffset_.width * scale)) : 0;
    b.sy = shadow_ ? -static_cast<int>(std::lround(shadowOffset_.height * scale)) : 0;  // y down in pixels
    b.blur = shadow_ ? static_cast<int>(std::lround(shadowBlur_ * scale)) : 0;
    b.padL = std::max(0, -b.sx) + b.blur;
    b.padR = std::max(0, b.sx) + b.blur;
    b.padT = std::max(0, -b.sy) + b.blur;
    b.padB = std::max(0, b.sy) + b.blur;
    return b;
}

// Sizes and the picture's place from the lines alone, with no pixels made.
// False when there is nothing to draw (or no font).
bool Label::layOut(float scale) const {
    FontFace* font = fontFor(fontPath_, std::max(1, static_cast<int>(std::lround(fontSize_ * scale))));
    if (!font || !RenderBackend::current()) return false;
    lines_ = layoutLines(*font);
    const Block b = blockFor(*font, scale);
    textSize_ = Size(b.textW / scale, b.textH / scale);
    const_cast<Label*>(this)->contentSize_ = b.box;
    if (b.textW == 0 || b.textH == 0) {
        // Nothing to draw, but the size must follow the text all the same.
        textureRectPoints_ = Rect();
        return false;
    }
    // Place the picture in content space: text block aligned in the box.
    const float width = static_cast<float>(b.boxW + b.padL + b.padR);
    const float height = static_cast<float>(b.textH + b.padT + b.padB);
    float contentH = b.box.height;
    float blockH = b.textH / scale;
    float top = contentH;  // y of the block's top edge
    if (vAlign_ == TextVAlignment::Center) top = (contentH + blockH) / 2.f;
    if (vAlign_ == TextVAlignment::Bottom) top = blockH;
    textureRectPoints_ = Rect(-b.padL / scale, top - blockH - b.padB / scale, width / scale, height / scale);
    return true;
}

bool Label::renderPixels(float scale) const {
    FontFace* font = fontFor(fontPath_, std::max(1, static_cast<int>(std::lround(fontSize_ * scale))));
    RenderBackend* backend = RenderBackend::current();
    if (!font || !backend) return false;
    const Block b = blockFor(*font, scale);
    Image text(b.boxW + b.padL + b.padR, b.textH + b.padT + b.padB);
    Image shadowImg;
    if (shadow_) shadowImg = Image(text.width, text.height);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].text.empty()) continue;
        Image glyphs;
        if (!font->render(lines_[i].text, glyphs)) continue;
        int x = b.padL;
        if (hAlign_ == TextHAlignment::Center) x += (b.boxW - lines_[i].widthPx) / 2;
        if (hAlign_ == TextHAlignment::Right) x += b.boxW - lines_[i].widthPx;
        int y = b.padT + static_cast<int>(i) * b.lineH;
        if (shadow_) blitTinted(glyphs, shadowImg, x + b.sx, y + b.sy, shadowColor_);
        blitTinted(glyphs, text, x, y, textColor_);
    }
    if (shadow_) {
        blurAlpha(shadowImg, b.blur);
        blitTinted(text, shadowImg, 0, 0, Color4B::WHITE);
        text = std::move(shadowImg);
    }
    texture_ = backend->createTexture(text);
    return static_cast<bool>(texture_);
}

const Size& Label::getContentSize() const {
    updateTexture();
    return contentSize_;
}

const std::vector<std::string>& Label::codePoints() const {
    if (codePointsDue_) {
        codePoints_ = splitCodePoints(text_);
        codePointsDue_ = false;
    }
    return codePoints_;
}

int Label::getStringLength() const { return static_cast<int>(codePoints().size()); }

namespace {
// Letter pictures by font, size, letter and look: a score that pops letter by
// letter at every move reuses its ten digits instead of rendering them again.
std::unordered_map<std::string, RefPtr<Texture>>& letterPictures() {
    static std::unordered_map<std::string, RefPtr<Texture>> pictures;
    static unsigned madeOn = RenderBackend::changes();
    if (madeOn != RenderBackend::changes()) {
        pictures.clear();
        madeOn = RenderBackend::changes();
    }
    return pictures;
}
}  // namespace

std::string Label::letterLookKey(float scale) const {
    std::string key = fontPath_;
    key += '\n';
    appendKey(key, scale);
    appendKey(key, fontSize_);
    appendKey(key, Director::getInstance()->getContentScaleFactor());
    appendKey(key, textColor_);
    appendKey(key, shadow_);
    appendKey(key, shadowColor_);
    appendKey(key, shadowOffset_.width);
    appendKey(key, shadowOffset_.height);
    return key;
}

RefPtr<Texture> Label::letterPicture(const FontFace& font, RenderBackend& backend, const std::string& lookKey,
                                     const std::string& letter, float scale) const {
    // Logical size at the content scale, so the sprite has the letter's size in points.
    const float toContent = Director::getInstance()->getContentScaleFactor() / scale;
    const std::string key = lookKey + letter;
    auto& pictures = letterPictures();
    auto hit = pictures.find(key);
    if (hit != pictures.end()) return hit->second;

    Image glyph;
    if (!font.render(letter, glyph)) return nullptr;
    int sx = shadow_ ? static_cast<int>(std::lround(shadowOffset_.width * scale)) : 0;
    int sy = shadow_ ? -static_cast<int>(std::lround(shadowOffset_.height * scale)) : 0;
    Image img(glyph.width + std::abs(sx), glyph.height + std::abs(sy));
    int gx = std::max(0, -sx), gy = std::max(0, -sy);
    if (shadow_) blitTinted(glyph, img, gx + sx, gy + sy, shadowColor_);
    blitTinted(glyph, img, gx, gy, textColor_);
    RefPtr<Texture> tex =
        backend.createTexture(img, std::max(1, static_cast<int>(std::lround(img.width * toContent))),
                              std::max(1, static_cast<int>(std::lround(img.height * toContent))));
    if (!tex) return nullptr;
    if (pictures.size() >= kMaxLabelPictures) pictures.clear();
    pictures[key] = tex;
    return tex;
}

Sprite* Label::getLetter(int index) {
    const std::vector<std::string>& points = codePoints();
    if (index < 0 || index >= static_cast<int>(points.size())) return nullptr;
    if (!lettersActive_) {
        lettersActive_ = true;
        float scale = pixelScale();
        FontFace* font = fontFor(fontPath_, std::max(1, static_cast<int>(std::lround(fontSize_ * scale))));
        RenderBackend* backend = RenderBackend::current();
        letters_.assign(points.size(), nullptr);
        if (!font || !backend) return nullptr;
        std::vector<Line> lines = layoutLines(*font);
        const std::string lookKey = letterLookKey(scale);
        int boxW = static_cast<int>(std::lround(contentSize_.width * scale));
        float blockH = textSize_.height;
        float top = contentSize_.height;
        if (vAlign_ == TextVAlignment::Center) top = (contentSize_.height + blockH) / 2.f;
        if (vAlign_ == TextVAlignment::Bottom) top = blockH;
        // Letters are found line by line in the order of the text.
        size_t cursor = 0;
        for (size_t li = 0; li < lines.size(); ++li) {
            std::vector<std::string> linePoints = splitCodePoints(lines[li].text);
            int x0 = 0;
            if (hAlign_ == TextHAlignment::Center) x0 = (boxW - lines[li].widthPx) / 2;
            if (hAlign_ == TextHAlignment::Right) x0 = boxW - lines[li].widthPx;
            std::string prefix;
            for (const std::string& cp : linePoints) {
                while (cursor < points.size() && points[cursor] != cp) ++cursor;  // skip breaks
                if (cursor >= points.size()) break;
                int left = measured(*font, prefix);
                int width = measured(*font, cp);
                prefix += cp;
                if (cp != " ") {
                    RefPtr<Texture> tex = letterPicture(*font, *backend, lookKey, cp, scale);
                    Sprite* letter = tex ? Sprite::createWithTexture(tex.get()) : nullptr;
                    if (letter) {
                        int sx = shadow_ ? static_cast<int>(std::lround(shadowOffset_.width * scale)) : 0;
                        int sy = shadow_ ? -static_cast<int>(std::lround(shadowOffset_.height * scale)) : 0;
                        float cx = (x0 + left + width / 2.f) / scale;
                        float cy = top - (li + 0.5f) * font->lineHeight() / scale;
                        // The glyph picture is offset by the shadow padding.
                        float dx = (std::abs(sx) / 2.f * (sx > 0 ? 1 : -1)) / scale;
                        float dy = (std::abs(sy) / 2.f * (sy > 0 ? -1 : 1)) / scale;
                        letter->setPosition(cx + dx, cy + dy);
                        addChild(letter);
                        letters_[cursor] = letter;
                    }
                }
                ++cursor;
            }
        }
    }
    return letters_[static_cast<size_t>(index)];
}

void Label::draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) {
    // The window changed its scale: the text is drawn again at the new pixel size.
    if (!lettersActive_ && renderedScale_ > 0.f && renderedScale_ != pixelScale()) dirty_ = true;
    if (lettersActive_) return;
    updatePixels();
    if (!texture_ || !ctx.backend || opacity <= 0.f) return;
    Rect src(0, 0, texture_->getPixelsWide(), texture_->getPixelsHigh());
    ctx.backend->drawTexture(texture_.get(), src, quadForRect(ctx, nodeToWorld, textureRectPoints_),
                             modulateColor(color_, opacity));
}

}  // namespace engine
