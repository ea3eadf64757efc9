// TrueType text: font file and size, colour, alignment, maximum line width,
// line breaks, drop shadow, and letters that can be coloured and animated
// one by one (getLetter).
#pragma once

#include <string>
#include <vector>

#include "engine/nodes/Sprite.h"

namespace engine {

class FontFace;
class RenderBackend;

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

class Label : public Node {
public:
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size(), TextHAlignment hAlign = TextHAlignment::Left,
                                TextVAlignment vAlign = TextVAlignment::Top);

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    // Answers false (keeping the old font) when the font cannot be opened.
    bool setTTF(const std::string& fontFile, float fontSize);
    const std::string& getFontFile() const { return fontFile_; }
    float getFontSize() const { return fontSize_; }
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return textColor_; }
    void setAlignment(TextHAlignment h, TextVAlignment v);
    void setHorizontalAlignment(TextHAlignment h) { setAlignment(h, vAlign_); }
    void setVerticalAlignment(TextVAlignment v) { setAlignment(hAlign_, v); }
    TextHAlignment getHorizontalAlignment() const { return hAlign_; }
    // 0: no limit. Longer lines break at spaces.
    void setMaxLineWidth(float width);
    float getMaxLineWidth() const { return maxLineWidth_; }
    void setDimensions(const Size& size);
    void enableShadow(const Color4B& color, const Size& offset, int blurRadius = 0);
    void disableShadow();

    // Number of letters (UTF-8 code points, line breaks included).
    int getStringLength() const;
    // A sprite for one letter, positioned where the letter is drawn; null for
    // white space or an index out of range. While letters are in use the label
    // draws them instead of its whole picture.
    Sprite* getLetter(int index);

    const Size& getContentSize() const;
    void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) override;
    void visitPrepare();

protected:
    Label() = default;
    bool initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                     const Size& dimensions, TextHAlignment hAlign, TextVAlignment vAlign);

private:
    struct Line {
        std::string text;
        int widthPx = 0;
    };
    struct Block;
    void invalidate();
    // Lines, sizes and the picture's place (a shared picture when one fits).
    void updateTexture() const;
    // The picture's pixels, made when a whole label is first drawn.
    void updatePixels() const;
    bool layOut(float scale) const;
    Block blockFor(const FontFace& font, float scale) const;
    bool renderPixels(float scale) const;
    std::string letterLookKey(float scale) const;
    RefPtr<Texture> letterPicture(const FontFace& font, RenderBackend& backend, const std::string& lookKey,
                                  const std::string& letter, float scale) const;
    std::string pictureKey(float scale) const;
    std::vector<Line> layoutLines(const FontFace& font) const;
    void dropLetters();
    float pixelScale() const;

    std::string text_;
    // text_ cut into code points, made when first asked for after a change.
    mutable std::vector<std::string> codePoints_;
    mutable bool codePointsDue_ = true;
    const std::vector<std::string>& codePoints() const;
    std::string fontFile_;
    std::string fontPath_;
    float fontSize_ = 12.f;
    Color4B textColor_ = Color4B::WHITE;
    TextHAlignment hAlign_ = TextHAlignment::Left;
    TextVAlignment vAlign_ = TextVAlignment::Top;
    float maxLineWidth_ = 0.f;
    Size dimensions_;
    bool shadow_ = false;
    Color4B shadowColor_ = Color4B::BLACK;
    Size shadowOffset_;
    int shadowBlur_ = 0;

    mutable bool dirty_ = true;
    mutable float renderedScale_ = 0.f;  // pixels per point the picture was made at
    mutable RefPtr<Texture> texture_;
    mutable Rect textureRectPoints_;  // where the picture sits in content space
    mutable Size textSize_;
    mutable std::vector<Line> lines_;  // as last laid out
    mutable std::string pictureKey_;
    mutable bool pixelsDue_ = false;  // laid out, pixels not yet made
    std::vector<Sprite*> letters_;    // children; null for white space
    bool lettersActive_ = false;
};

}  // namespace engine
