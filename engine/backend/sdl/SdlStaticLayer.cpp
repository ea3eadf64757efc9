// SdlRenderBackend: the draws of a frame written down, the static layer they
// are drawn over, and the boxes a frame is mended in.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/backend/sdl/SdlRenderShared.h"
#include "engine/backend/sdl/SdlVariantCache.h"
#include "engine/core/Log.h"

namespace engine {

using namespace sdlrender;

// The static layer. Every draw on the screen is written down. Draws the last
// two frames both made go into an opaque layer, drawn once: the run both
// frames began with (background, board, empty cells), then the later
// unchanged draws (panels, logo, buttons) that nothing moving before them
// overlaps, so drawing them early changes no pixel. While a frame begins with
// that run, the layer is copied in its place; later unchanged draws the layer
// holds are skipped, and everything else is drawn over it. A frame that turns
// out not to fit (a draw the layer holds is missing, or something moving now
// lies under one) is drawn again in full from what was written down.

bool SdlRenderBackend::DrawCall::operator==(const DrawCall& o) const {
    if (kind != o.kind || !(colour == o.colour)) return false;
    if (kind == Kind::Clear) return true;
    if (clipped != o.clipped || (clipped && !(clip == o.clip))) return false;
    if (kind == Kind::Texture && (textureId != o.textureId || generation != o.generation || !(src == o.src)))
        return false;
    for (int i = 0; i < 4; ++i)
        if (dst.corner[i] != o.dst.corner[i]) return false;
    return true;
}

SDL_Rect SdlRenderBackend::DrawCall::reach() const {
    if (kind == Kind::Clear) return SDL_Rect{-(1 << 20), -(1 << 20), 1 << 21, 1 << 21};
    const SDL_FRect b = bounds(dst);
    // A pixel more on every side: edges are rounded when drawn.
    const int x0 = static_cast<int>(std::floor(b.x)) - 1, y0 = static_cast<int>(std::floor(b.y)) - 1;
    const int x1 = static_cast<int>(std::ceil(b.x + b.w)) + 1,
              y1 = static_cast<int>(std::ceil(b.y + b.h)) + 1;
    SDL_Rect all{x0, y0, x1 - x0, y1 - y0};
    if (!clipped) return all;
    const SDL_Rect box{clip.x, clip.y, clip.w, clip.h};
    SDL_Rect inside{0, 0, 0, 0};
    SDL_IntersectRect(&all, &box, &inside);
    return inside;
}

void SdlRenderBackend::setClip(const Rect* pixels) {
    clipped_ = pixels != nullptr;
    if (!pixels) return;
    // Whole pixels, rounded edge by edge like the draws themselves.
    const int x0 = static_cast<int>(std::lround(pixels->getMinX())),
              y0 = static_cast<int>(std::lround(pixels->getMinY()));
    const int x1 = static_cast<int>(std::lround(pixels->getMaxX())),
              y1 = static_cast<int>(std::lround(pixels->getMaxY()));
    clip_ = PixelBox{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void SdlRenderBackend::execute(const DrawCall& call) {
    // Drawn on the screen in the open, not over the layer: nothing is known about it any more.
    if (!target_ && !accounted_ && phase_ != Phase::Over) screenChangedEverywhere();
    SDL_Rect clip{0, 0, 0, 0};
    const bool clipping = call.clipped || box_;
    if (call.clipped) {
        clip = SDL_Rect{call.clip.x, call.clip.y, call.clip.w, call.clip.h};
        if (box_ && !SDL_IntersectRect(&clip, box_, &clip)) return;
    } else if (box_) {
        clip = *box_;
    }
    if (clipping) {
        if (clip.w <= 0 || clip.h <= 0) return;
        SDL_RenderSetClipRect(renderer_, &clip);
    }
    switch (call.kind) {
        case DrawCall::Kind::Clear:
            clearNow(call.colour);
            break;
        case DrawCall::Kind::Texture:
            if (call.texture) drawTextureNow(call.texture, call.src, call.dst, call.colour);
            break;
        case DrawCall::Kind::Fill:
            fillQuadNow(call.dst, call.colour);
            break;
    }
    if (clipping) SDL_RenderSetClipRect(renderer_, nullptr);
}

bool SdlRenderBackend::overlapsMoving(const DrawCall& call) const {
    const SDL_Rect r = call.reach();
    for (const SDL_Rect& m : moving_)
        if (SDL_HasIntersection(&r, &m)) return true;
    return false;
}

void SdlRenderBackend::submit(const DrawCall& call) {
    if (target_ || !layering_) {
        execute(call);
        return;
    }
    if (call.kind == DrawCall::Kind::Clear) {
        // A frame starts; it may begin with what the layer holds.
        finishFrame();
        frameCalls_.clear();
        moving_.clear();
        int w = 0, h = 0;
        const bool fits = layer_ && SDL_QueryTexture(layer_, nullptr, nullptr, &w, &h) == 0 &&
                          w == static_cast<int>(getOutputSize().width) &&
                          h == static_cast<int>(getOutputSize().height);
        if (layer_ && !fits) dropStaticLayer();
        phase_ = layer_ ? Phase::Run : Phase::Off;
        matched_ = 0;
    }
    frameCalls_.push_back(call);
    if (phase_ == Phase::Repair) return;
    if (phase_ == Phase::Run) {
        if (matched_ < layerRun_ && call == layerCalls_[matched_]) {
            ++matched_;
            return;
        }
        endRun(frameCalls_.size() - 1);
        if (phase_ == Phase::Repair) return;
    }
    if (phase_ == Phase::Over) {
        const size_t next = layerRun_ + matched_;
        if (next < layerCalls_.size() && call == layerCalls_[next]) {
            if (!overlapsMoving(call)) {
                ++matched_;
                return;
            }
            // Something moving now lies under a draw the layer holds.
            phase_ = Phase::Repair;
            return;
        }
        const SDL_Rect reach = call.reach();
        moving_.push_back(reach);
        screenDiff_.push_back(reach);
        changed_.push_back(reach);
        if (restorePending_) {
            pending_.push_back(frameCalls_.size() - 1);
            return;
        }
    }
    execute(call);
}

void SdlRenderBackend::endRun(size_t held) {
    // Every draw held matched the layer's run; too few say nothing.
    if (matched_ == held && (held == layerRun_ || held >= 2)) {
        restoreFromLayer();
        matched_ = 0;
        // A shorter run than the layer's: the layer is mended where the frame differs, at its end.
        phase_ = held == layerRun_ ? Phase::Over : Phase::Repair;
        return;
    }
    phase_ = Phase::Off;
    for (size_t i = 0; i < held; ++i) execute(frameCalls_[i]);
}

void SdlRenderBackend::restoreFromLayer() {
    if (!screenKnown_) {
        SDL_RenderCopy(renderer_, layer_, nullptr, nullptr);
        changedAll_ = true;
    } else {
        // Only where earlier frames drew over the layer: what moved leaves no trail.
        const Size size = getOutputSize();
        mergeBoxes(screenDiff_, static_cast<int>(size.width), static_cast<int>(size.height));
        changed_.insert(changed_.end(), screenDiff_.begin(), screenDiff_.end());
        toRestore_.swap(screenDiff_);
        restorePending_ = true;
    }
    screenDiff_.clear();
    screenKnown_ = true;
}

// A slid tile lies mostly where it lay the frame before: restoring the layer
// under the part its opaque middle covers again would be copied over at once.
void SdlRenderBackend::drawPending() {
    if (!restorePending_) return;
    restorePending_ = false;
    // Each waiting draw is settled now (variants made), so what it covers is known.
    std::vector<SDL_Rect> covers;
    std::vector<Prepared> plans(pending_.size());
    std::vector<char> planned(pending_.size(), 0);
    for (size_t k = 0; k < pending_.size(); ++k) {
        const DrawCall& call = frameCalls_[pending_[k]];
        SDL_Rect d;
        float width = 0, height = 0;
        if (!plannable(call, d, width, height)) continue;
        resolvePrepared(call.texture, storedRect(*call.texture, call.src), d, width, height, call.colour,
                        plans[k]);
        planned[k] = 1;
        coverOf(plans[k], d, call, covers);
    }
    std::vector<SDL_Rect> pieces;
    for (const SDL_Rect& box : toRestore_) {
        pieces.assign(1, box);
        for (const SDL_Rect& cover : covers) subtractBox(pieces, cover);
        for (const SDL_Rect& piece : pieces) SDL_RenderCopy(renderer_, layer_, &piece, &piece);
    }
    toRestore_.clear();
    // Their reach is in the changed boxes already.
    accounted_ = true;
    for (size_t k = 0; k < pending_.size(); ++k) {
        plan_ = planned[k] ? &plans[k] : nullptr;
        execute(frameCalls_[pending_[k]]);
    }
    plan_ = nullptr;
    accounted_ = false;
    pending_.clear();
}

void SdlRenderBackend::opaqueCoverOf(const DrawCall& call, std::vector<SDL_Rect>& out) {
    SDL_Rect d;
    float width = 0, height = 0;
    if (!plannable(call, d, width, height)) return;
    SdlTexture& t = *call.texture;
    const SDL_Rect s = storedRect(t, call.src);
    // Only what drawPrepared surely draws: the texture 1:1 or a variant at the box's size.
    const PreparedKeys keys = preparedKeys(t, s, d, width, height, call.colour);
    Prepared p;
    if (keys.oneToOne) {
        resolvePrepared(&t, s, d, width, height, call.colour, p);
    } else if (variants_->peek(keys.box, &p.opaque)) {
        p.handle = t.handle_;
        p.from = PixelBand{0, 0, keys.box.width, keys.box.height};
    }
    coverOf(p, d, call, out);
}

void SdlRenderBackend::redrawFrame() {
    // All of it is drawn, the waiting draws too.
    restorePending_ = false;
    toRestore_.clear();
    pending_.clear();
    phase_ = Phase::Off;
    for (const DrawCall& call : frameCalls_) execute(call);
}

void SdlRenderBackend::flushScreen() {
    if (target_) return;
    if (phase_ == Phase::Run) endRun(frameCalls_.size());
    drawPending();
    if (phase_ == Phase::Repair) repairFrame();
}

void SdlRenderBackend::finishFrame() {
    // The layer showed draws this frame did not make.
    if (phase_ == Phase::Over && layerRun_ + matched_ < layerCalls_.size()) phase_ = Phase::Repair;
    flushScreen();
    phase_ = Phase::Off;
}

// A frame that began as the layer but does not fit it: the screen holds the
// layer plus what was drawn over it, which differs from the frame only where
// those draws lie and where the layer's draws and the frame's differ. Only
// there is the frame drawn, from its record.
void SdlRenderBackend::repairFrame() {
    phase_ = Phase::Off;
    std::vector<SDL_Rect> boxes = moving_;
    addDifferences(layerCalls_, frameCalls_, boxes);
    if (!drawInBoxes(frameCalls_, boxes)) {
        redrawFrame();
        return;
    }
    screenDiff_.insert(screenDiff_.end(), boxes.begin(), boxes.end());
    changed_.insert(changed_.end(), boxes.begin(), boxes.end());
}

void SdlRenderBackend::addDifferences(const std::vector<DrawCall>& before, const std::vector<DrawCall>& now,
                                      std::vector<SDL_Rect>& boxes) {
    size_t seen = 0;
    for (const DrawCall& call : now) {
        size_t j = seen;
        while (j < before.size() && !(before[j] == call)) ++j;
        if (j == before.size()) {
            boxes.push_back(call.reach());
            continue;
        }
        for (; seen < j; ++seen) boxes.push_back(before[seen].reach());
        seen = j + 1;
    }
    for (; seen < before.size(); ++seen) boxes.push_back(before[seen].reach());
}

// Draws `calls` again inside the boxes only, on the current target, when
// that is worth it and changes no pixel against drawing them all: each draw
// that reaches into a box is drawn cut to it, which SDL does exactly only for
// fills and 1:1 copies. False, having drawn nothing, otherwise.
bool SdlRenderBackend::drawInBoxes(const std::vector<DrawCall>& calls, std::vector<SDL_Rect>& boxes) {
    const Size size = getOutputSize();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // A draw that changed then lies wholly inside one box, never cut.
    mergeBoxes(boxes, w, h, true);
    long area = 0;
    for (const SDL_Rect& b : boxes) area += static_cast<long>(b.w) * b.h;
    if (area * 3 > static_cast<long>(w) * h) return false;
    for (const SDL_Rect& b : boxes)
        for (const DrawCall& call : calls) {
            const SDL_Rect r = call.reach();
            SDL_Rect cut;
            if (SDL_IntersectRect(&r, &b, &cut) && !SDL_RectEquals(&cut, &r) && !exactWhenClipped(call))
                return false;
        }
    accounted_ = true;
    std::vector<SDL_Rect> covers;
    for (const SDL_Rect& b : boxes) {
        box_ = &b;
        // What lies under a picture that copies over all of the box is never seen.
        size_t first = 0;
        for (size_t i = calls.size(); i-- > 0 && first == 0;) {
            covers.clear();
            opaqueCoverOf(calls[i], covers);
            for (const SDL_Rect& c : covers) {
                SDL_Rect both;
                if (SDL_IntersectRect(&c, &b, &both) && SDL_RectEquals(&both, &b)) first = i;
            }
        }
        for (size_t i = first; i < calls.size(); ++i) {
            const SDL_Rect r = calls[i].reach();
            if (SDL_HasIntersection(&r, &b)) execute(calls[i]);
        }
    }
    box_ = nullptr;
    accounted_ = false;
    return true;
}

void SdlRenderBackend::keepStaticLayer() {
    if (!layering_ || frameCalls_.empty()) return;
    const std::vector<DrawCall>& now = frameCalls_;
    const std::vector<DrawCall>& before = lastFrameCalls_;
    auto cacheable = [](const DrawCall& c) { return c.kind != DrawCall::Kind::Texture || c.cacheable; };
    // The run both frames began with; render targets change behind our back.
    size_t run = 0;
    const size_t limit = std::min(now.size(), before.size());
    while (run < limit && now[run] == before[run] && cacheable(now[run])) ++run;
    std::vector<DrawCall> kept(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(run));
    // Then what both frames drew, in the same order, with nothing that changed under it.
    std::vector<SDL_Rect> moving;
    size_t seen = run;
    for (size_t i = run; i < now.size(); ++i) {
        size_t j = seen;
        while (j < before.size() && !(before[j] == now[i])) ++j;
        const bool unchanged = j < before.size() && cacheable(now[i]);
        if (unchanged) seen = j + 1;
        bool under = false;
        if (unchanged) {
            const SDL_Rect r = now[i].reach();
            for (const SDL_Rect& m : moving) under = under || SDL_HasIntersection(&r, &m);
        }
        if (unchanged && !under)
            kept.push_back(now[i]);
        else
            moving.push_back(now[i].reach());
    }
    const bool opaqueStart = now[0].kind == DrawCall::Kind::Clear && now[0].colour.a == 255;
    const bool same = layer_ && run == layerRun_ && kept.size() == layerCalls_.size() &&
                      std::equal(kept.begin(), kept.end(), layerCalls_.begin());
    if (opaqueStart && run >= 2 && !same && updateLayerInPlace(kept)) {
        layerCalls_.swap(kept);
        layerRun_ = run;
    } else if (opaqueStart && run >= 2 && !same) {
        const int w = static_cast<int>(getOutputSize().width), h = static_cast<int>(getOutputSize().height);
        if (!layer_) layer_ = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_TARGET, w, h);
        // The screen does not hold this layer: the next frame copies all of it.
        screenKnown_ = false;
        if (layer_ && SDL_SetRenderTarget(renderer_, layer_) == 0) {
            SDL_SetTextureBlendMode(layer_, SDL_BLENDMODE_NONE);
            accounted_ = true;
            for (const DrawCall& call : kept) execute(call);
            accounted_ = false;
            SDL_SetRenderTarget(renderer_, screen_);
            layerCalls_.swap(kept);
            layerRun_ = run;
        } else {
            dropStaticLayer();
        }
    }
    lastFrameCalls_.swap(frameCalls_);
    frameCalls_.clear();
}

// A layer that changes in a few places (a tile came to rest, another left)
// is redrawn only there: every draw both versions make, in the same order,
// leaves the same pixels outside the boxes where the two differ. Inside them
// each draw that reaches in is drawn cut to the box, which changes no pixel
// only for draws SDL copies 1:1; otherwise the whole layer is drawn again.
bool SdlRenderBackend::updateLayerInPlace(const std::vector<DrawCall>& kept) {
    if (!layer_) return false;
    std::vector<SDL_Rect> boxes;
    addDifferences(layerCalls_, kept, boxes);
    if (SDL_SetRenderTarget(renderer_, layer_) != 0) return false;
    const bool drawn = drawInBoxes(kept, boxes);
    SDL_SetRenderTarget(renderer_, screen_);
    if (!drawn) return false;
    // The screen still holds the layer as it was, which differs only in the boxes.
    if (screenKnown_) screenDiff_.insert(screenDiff_.end(), boxes.begin(), boxes.end());
    return true;
}

// Whether drawing only part of this draw gives exactly the pixels drawing all
// of it gives there: fills and 1:1 copies do; SDL places the source of a
// scaled copy cut by the clip a little differently.
bool SdlRenderBackend::exactWhenClipped(const DrawCall& call) const {
    if (call.kind != DrawCall::Kind::Texture || !call.texture) return true;
    const SdlTexture& t = *call.texture;
    const Vec2* c = call.dst.corner;
    if (!edgesUpright(call.dst) || c[2].x < c[3].x || c[0].y < c[3].y) return false;
    const SDL_Rect s = storedRect(t, call.src);
    const float width = c[2].x - c[3].x, height = c[0].y - c[3].y;
    const SDL_Rect d = roundedBox(c[3].x, c[3].y, width, height);
    // Drawn 1:1 by SDL, or from the texture or a variant pixel for pixel.
    if (d.w == s.w && d.h == s.h) return true;
    if (!variants_ || t.isRenderTarget()) return false;
    const PreparedKeys keys = preparedKeys(t, s, d, width, height, call.colour);
    return keys.wholeIsSelf || variants_->has(keys.box) || variants_->has(keys.whole);
}

void SdlRenderBackend::dropStaticLayer() {
    if (layer_) drawPending();
    screenKnown_ = false;
    screenDiff_.clear();
    if (layer_) SDL_DestroyTexture(layer_);
    layer_ = nullptr;
    layerCalls_.clear();
    layerRun_ = 0;
    phase_ = Phase::Off;
}

void SdlRenderBackend::releaseIdleMemory() {
    finishFrame();
    dropStaticLayer();
    lastFrameCalls_.clear();
    frameCalls_.clear();
}

void SdlRenderBackend::setStaticLayer(bool on) {
    releaseIdleMemory();
    layering_ = on;
}

void SdlRenderBackend::clear(const Color4B& color) {
    DrawCall call;
    call.kind = DrawCall::Kind::Clear;
    call.colour = color;
    submit(call);
}

void SdlRenderBackend::drawTexture(Texture* texture, const Rect& src, const Quad& dst,
                                   const Color4B& modulate) {
    SdlTexture* t = ours(texture);
    if (!t || src.size.width <= 0.f || src.size.height <= 0.f || modulate.a == 0) return;
    {
        const Vec2 across = dst.corner[1] - dst.corner[0], down = dst.corner[3] - dst.corner[0];
        t->noteDraw(std::max(std::hypot(across.x, across.y) / src.size.width,
                             std::hypot(down.x, down.y) / src.size.height));
    }
    DrawCall call;
    call.kind = DrawCall::Kind::Texture;
    call.texture = t;
    call.cacheable = !t->renderTarget_;
    call.textureId = t->id_;
    call.generation = t->generation_;
    call.src = src;
    call.dst = dst;
    call.colour = modulate;
    call.clipped = clipped_;
    call.clip = clip_;
    submit(call);
}

void SdlRenderBackend::fillQuad(const Quad& dst, const Color4B& color) {
    if (color.a == 0) return;
    DrawCall call;
    call.kind = DrawCall::Kind::Fill;
    call.dst = dst;
    call.colour = color;
    call.clipped = clipped_;
    call.clip = clip_;
    submit(call);
}

}  // namespace engine
