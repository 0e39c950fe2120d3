#include "engine/render/draw_list_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/scene_object.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/text_layout.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/mask.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture.h"

namespace engine::render {

namespace {

using ui::Image;

// Canvas units per sprite pixel at a sprite's pixels-per-unit (100 sprite pixels per unit: one each).
constexpr float kReferencePixelsPerUnit = 100.0f;
// Beyond this many tiles an image is stretched instead: a tiny sprite must not flood the draw list.
constexpr int kMaxTiles = 4096;

struct Box {
    float x0, y0, x1, y1;
    float Width() const { return x1 - x0; }
    float Height() const { return y1 - y0; }
};

bool ScreenBox(const ui::RectTransform& rect, Box& box, float& scale) {
    const auto corners = rect.GetWorldCorners();
    box = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vector3& c : corners) {
        box.x0 = std::min(box.x0, c.x);
        box.y0 = std::min(box.y0, c.y);
        box.x1 = std::max(box.x1, c.x);
        box.y1 = std::max(box.y1, c.y);
    }
    // Far off-screen rectangles are pulled in to where conversions to pixels stay defined.
    constexpr float kFar = 1e7f;
    box = {std::clamp(box.x0, -kFar, kFar), std::clamp(box.y0, -kFar, kFar), std::clamp(box.x1, -kFar, kFar),
           std::clamp(box.y1, -kFar, kFar)};
    const Rect local = rect.GetRect();
    scale = local.width > 0 ? box.Width() / local.width : local.height > 0 ? box.Height() / local.height : 0.0f;
    return box.Width() > 0 && box.Height() > 0 && std::isfinite(box.x0) && std::isfinite(box.y0) &&
           std::isfinite(box.x1) && std::isfinite(box.y1);
}

Color32 Tint(Color color, float alpha) {
    color.a *= alpha;
    return Color32(color);
}

// A graphic's colour as drawn: a control that refuses input greys the graphic it shows its state with. The
// lookup runs only on objects where Visit saw such a control.
Color ShownColor(const ui::Graphic& graphic, bool greyed) {
    const Color* disabled = greyed ? ui::Selectable::DisabledTintOf(graphic) : nullptr;
    return disabled ? graphic.color * *disabled : graphic.color;
}

PixelRect ClipOf(const Box& b) {
    auto first = [](float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); };
    return {first(b.x0), first(b.y0), first(b.x1), first(b.y1)};
}

struct QuadSink {
    DrawList& list;
    SourceImage source;
    Color32 tint;
    PixelRect clip;

    DrawCommand& Add(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        DrawCommand& c = list.commands.emplace_back();
        c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
        c.u0 = u0, c.v0 = v0, c.u1 = u1, c.v1 = v1;
        c.source = source;
        c.tint = tint;
        c.clip = clip;
        return c;
    }
};

// Fits a box of the sprite's aspect inside `box`, centred.
Box PreserveAspect(Box box, float spriteWidth, float spriteHeight) {
    const float spriteAspect = spriteWidth / spriteHeight;
    const float boxAspect = box.Width() / box.Height();
    if (boxAspect > spriteAspect) {
        const float w = box.Height() * spriteAspect;
        const float x = box.x0 + (box.Width() - w) * 0.5f;
        return {x, box.y0, x + w, box.y1};
    }
    const float h = box.Width() / spriteAspect;
    const float y = box.y0 + (box.Height() - h) * 0.5f;
    return {box.x0, y, box.x1, y + h};
}

// Fills [from, to) along one axis with tiles of `tile` pixels, each showing source [s0, s1) (cut short at
// the end). Returns the pieces as (d0, d1, u0, u1).
struct Span {
    float d0, d1, s0, s1;
};
void TileSpans(float from, float to, float tile, float s0, float s1, std::vector<Span>& out) {
    out.clear();
    if (!(tile > 0) || to <= from) return;
    for (float d = from; d < to - 1e-3f; d += tile) {
        const float end = std::min(d + tile, to);
        out.push_back({d, end, s0, s0 + (s1 - s0) * (end - d) / tile});
    }
}

// Cuts an axis of a quad (its screen span and source span) to the share a bar fill shows, from its start
// or, with `fromEnd`, from its end.
void CutToFill(float& d0, float& d1, float& s0, float& s1, float amount, bool fromEnd) {
    if (fromEnd) {
        d0 = d1 - (d1 - d0) * amount;
        s0 = s1 - (s1 - s0) * amount;
    } else {
        d1 = d0 + (d1 - d0) * amount;
        s1 = s0 + (s1 - s0) * amount;
    }
}

// Repeats source [u0, u1) x [v0, v1), `tw` x `th` pixels a tile, over the area; false (nothing added) when it
// would take more than kMaxTiles tiles.
bool AppendTiles(QuadSink& sink, float x0, float y0, float x1, float y1, float tw, float th, float u0, float v0,
                 float u1, float v1) {
    if (!(tw > 0) || !(th > 0) || std::ceil((x1 - x0) / tw) * std::ceil((y1 - y0) / th) > kMaxTiles) return false;
    std::vector<Span> columns, rows;
    TileSpans(x0, x1, tw, u0, u1, columns);
    TileSpans(y0, y1, th, v0, v1, rows);
    for (const Span& row : rows)
        for (const Span& col : columns) sink.Add(col.d0, row.d0, col.d1, row.d1, col.s0, row.s0, col.s1, row.s1);
    return true;
}

// Nine pieces: corners kept at their size, edges stretched along one axis, the middle (if drawn) stretched
// or, for tiled images, repeated at its size.
void AppendNinePieces(QuadSink& sink, const Box& box, const ui::Sprite& sprite, float pixelsPerSpritePixel,
                      bool drawCenter, bool tileCenter) {
    const Rect r = sprite.GetRect();
    const ui::SpriteBorder b = sprite.Border();
    float left = b.left * pixelsPerSpritePixel, right = b.right * pixelsPerSpritePixel;
    float bottom = b.bottom * pixelsPerSpritePixel, top = b.top * pixelsPerSpritePixel;
    // A rectangle smaller than its borders shrinks them in proportion.
    if (left + right > box.Width() && left + right > 0) {
        const float f = box.Width() / (left + right);
        left *= f, right *= f;
    }
    if (bottom + top > box.Height() && bottom + top > 0) {
        const float f = box.Height() / (bottom + top);
        bottom *= f, top *= f;
    }
    const float xs[4] = {box.x0, box.x0 + left, box.x1 - right, box.x1};
    const float ys[4] = {box.y0, box.y0 + bottom, box.y1 - top, box.y1};
    const float us[4] = {r.x, r.x + b.left, r.xMax() - b.right, r.xMax()};
    const float vs[4] = {r.y, r.y + b.bottom, r.yMax() - b.top, r.yMax()};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j] || us[i + 1] <= us[i] || vs[j + 1] <= vs[j]) continue;
            const bool center = i == 1 && j == 1;
            if (center && !drawCenter) continue;
            if (center && tileCenter &&
                AppendTiles(sink, xs[1], ys[1], xs[2], ys[2], (us[2] - us[1]) * pixelsPerSpritePixel,
                            (vs[2] - vs[1]) * pixelsPerSpritePixel, us[1], vs[1], us[2], vs[2]))
                continue;
            sink.Add(xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j], us[i + 1], vs[j + 1]);
        }
}

// The wedge of a radial fill over `box`, starting at the origin's edge or corner and turning by the fill.
Wedge RadialWedge(const Image& image, const Box& box) {
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr float kDeg = kPi / 180.0f;
    const int origin = ((image.fillOrigin % 4) + 4) % 4;
    const float cx = (box.x0 + box.x1) * 0.5f, cy = (box.y0 + box.y1) * 0.5f;
    Wedge w;
    w.active = true;
    float range = 2 * kPi;
    float clockwiseStart = 0;
    switch (image.fillMethod) {
        case Image::FillMethod::Radial90: {
            const float cornersX[4] = {box.x0, box.x0, box.x1, box.x1};
            const float cornersY[4] = {box.y0, box.y1, box.y1, box.y0};
            w.centerX = cornersX[origin], w.centerY = cornersY[origin];
            w.extentX = box.Width(), w.extentY = box.Height();
            range = kPi / 2;
            clockwiseStart = (90.0f - 90.0f * origin) * kDeg;
            break;
        }
        case Image::FillMethod::Radial180: {
            const float sidesX[4] = {cx, box.x0, cx, box.x1};
            const float sidesY[4] = {box.y0, cy, box.y1, cy};
            w.centerX = sidesX[origin], w.centerY = sidesY[origin];
            const bool horizontalSide = origin == 0 || origin == 2;
            w.extentX = horizontalSide ? box.Width() * 0.5f : box.Width();
            w.extentY = horizontalSide ? box.Height() : box.Height() * 0.5f;
            range = kPi;
            clockwiseStart = (180.0f - 90.0f * origin) * kDeg;
            break;
        }
        default:
            w.centerX = cx, w.centerY = cy;
            w.extentX = box.Width() * 0.5f, w.extentY = box.Height() * 0.5f;
            clockwiseStart = (-90.0f - 90.0f * origin) * kDeg;
            break;
    }
    const float sweep = range * image.fillAmount;
    if (image.fillClockwise) {
        w.start = clockwiseStart;
        w.sweep = -sweep;
    } else {
        // Counter-clockwise fills start from the other end of a quarter or a half, from the same side of a
        // whole turn.
        w.start = range < 2 * kPi ? clockwiseStart - range : clockwiseStart;
        w.sweep = sweep;
    }
    return w;
}

}  // namespace

void DrawListBuilder::Build(DrawList& list, int screenWidth, int screenHeight) {
    const PixelRect screen{0, 0, screenWidth, screenHeight};
    for (const ui::Canvas* canvas : ui::Canvas::RootCanvasesInDrawOrder()) AppendCanvas(*canvas, list, screen);
}

void DrawListBuilder::AppendCanvas(const ui::Canvas& canvas, DrawList& list, PixelRect clip) {
    if (!canvas.IsActiveAndEnabled() || !canvas.GetRectTransform()) return;
    // Groups above the canvas count too.
    float alpha = 1.0f;
    if (const Transform* parent = canvas.GetTransform().Parent())
        alpha = ui::CanvasGroup::EffectiveAlpha(parent->Owner());
    Visit(canvas.Owner(), alpha, clip, list);
}

void DrawListBuilder::Visit(const SceneObject& object, float alpha, PixelRect clip, DrawList& list) {
    if (!object.ActiveSelf() || object.IsBeingDestroyed()) return;
    // The groups on this object: one that ignores its parents restarts the product here.
    float levelAlpha = 1.0f;
    bool ignoreParents = false;
    const ui::Mask* mask = nullptr;
    bool greyed = false;  // a control here takes no input
    const size_t count = object.ComponentCount();
    for (size_t i = 0; i < count; ++i) {
        Component* component = object.ComponentAt(i);
        if (auto* group = dynamic_cast<ui::CanvasGroup*>(component)) {
            if (!group->IsActiveAndEnabled()) continue;
            levelAlpha *= group->alpha;
            ignoreParents = ignoreParents || group->ignoreParentGroups;
        } else if (auto* m = dynamic_cast<ui::Mask*>(component); m && m->IsActiveAndEnabled()) {
            mask = m;
        } else if (auto* control = dynamic_cast<ui::Selectable*>(component)) {
            greyed = greyed || control->ShowsDisabled();
        }
    }
    alpha = ignoreParents ? levelAlpha : alpha * levelAlpha;
    if (alpha > 0.0f) {
        for (size_t i = 0; i < count; ++i) {
            auto* graphic = dynamic_cast<ui::Graphic*>(object.ComponentAt(i));
            if (!graphic || !graphic->IsActiveAndEnabled()) continue;
            if (mask && !mask->showMaskGraphic) continue;
            if (auto* image = dynamic_cast<ui::Image*>(graphic))
                AppendImage(*image, alpha, greyed, clip, list);
            else if (auto* label = dynamic_cast<ui::TextLabel*>(graphic))
                AppendText(*label, alpha, greyed, clip, list);
        }
    }
    // What is fully transparent still has to be walked: a group below may ignore its parents.
    if (mask) {
        Box box;
        float scale = 0;
        const ui::RectTransform* rect = mask->GetRectTransform();
        if (!rect || !ScreenBox(*rect, box, scale)) return;
        clip = clip.Intersect(ClipOf(box));
        if (clip.Empty()) return;
    }
    for (const Transform* child : object.GetTransform().Children()) Visit(child->Owner(), alpha, clip, list);
}

void DrawListBuilder::AppendImage(const Image& image, float alpha, bool greyed, PixelRect clip, DrawList& list) {
    const ui::RectTransform* rect = image.GetRectTransform();
    Box box;
    float scale = 0;
    if (!rect || !ScreenBox(*rect, box, scale)) return;
    const Color32 tint = Tint(ShownColor(image, greyed), alpha);
    if (tint.a == 0 || ClipOf(box).Intersect(clip).Empty()) return;  // invisible, or clipped away whole
    QuadSink sink{list, {}, tint, clip};
    const ui::Sprite* sprite = image.sprite.get();
    Rect r(0, 0, 1, 1);
    if (sprite) {
        const ui::Texture& texture = *sprite->GetTexture();
        sink.source =
            SourceImage{texture.Pixels().data(), texture.Width(), texture.Height(), SourceImage::Format::Rgba};
        r = sprite->GetRect();
    }
    const float pixelsPerSpritePixel = sprite ? kReferencePixelsPerUnit / sprite->PixelsPerUnit() * scale : 1.0f;

    switch (image.type) {
        case Image::Type::Sliced:
            if (sprite && image.DrawsSliced()) {
                AppendNinePieces(sink, box, *sprite, pixelsPerSpritePixel, image.fillCenter, false);
                return;
            }
            break;
        case Image::Type::Tiled:
            if (sprite) {
                if (sprite->HasBorder()) {
                    AppendNinePieces(sink, box, *sprite, pixelsPerSpritePixel, true, true);
                    return;
                }
                if (AppendTiles(sink, box.x0, box.y0, box.x1, box.y1, r.width * pixelsPerSpritePixel,
                                r.height * pixelsPerSpritePixel, r.x, r.y, r.xMax(), r.yMax()))
                    return;
            }
            break;
        case Image::Type::Filled: {
            if (sprite && image.preserveAspect) box = PreserveAspect(box, r.width, r.height);
            const float amount = image.fillAmount;
            if (amount <= 0.0f) return;
            float u0 = r.x, u1 = r.xMax(), v0 = r.y, v1 = r.yMax();
            if (image.fillMethod == Image::FillMethod::Horizontal) {
                CutToFill(box.x0, box.x1, u0, u1, amount, image.fillOrigin == 1);
                sink.Add(box.x0, box.y0, box.x1, box.y1, u0, v0, u1, v1);
            } else if (image.fillMethod == Image::FillMethod::Vertical) {
                CutToFill(box.y0, box.y1, v0, v1, amount, image.fillOrigin == 1);
                sink.Add(box.x0, box.y0, box.x1, box.y1, u0, v0, u1, v1);
            } else {
                sink.Add(box.x0, box.y0, box.x1, box.y1, u0, v0, u1, v1).wedge = RadialWedge(image, box);
            }
            return;
        }
        case Image::Type::Simple:
            break;
    }
    if (sprite && image.preserveAspect) box = PreserveAspect(box, r.width, r.height);
    sink.Add(box.x0, box.y0, box.x1, box.y1, r.x, r.y, r.xMax(), r.yMax());
}

void DrawListBuilder::AppendText(const ui::TextLabel& label, float alpha, bool greyed, PixelRect clip, DrawList& list) {
    if (label.text.empty()) return;
    const ui::RectTransform* rect = label.GetRectTransform();
    Box box;
    float scale = 0;
    if (!rect || !ScreenBox(*rect, box, scale)) return;
    TextStyle style;
    style.font = label.font;
    // Text too small to read or larger than a glyph page is not drawn.
    const float pixels = label.fontSize * scale;
    if (!(pixels >= 1.0f) || pixels > static_cast<float>(GlyphAtlas::kPageSize) / 2) return;
    style.pixelSize = static_cast<int>(std::lround(pixels));
    style.width = static_cast<int>(std::lround(box.Width()));
    style.height = static_cast<int>(std::lround(box.Height()));
    style.alignment = label.alignment;
    style.wordWrap = label.wordWrap;
    style.overflow = label.overflow;
    style.richText = label.richText;
    const TextLayout& layout = _text.Get(label, style);
    const Color shown = ShownColor(label, greyed);
    const Color32 plain = Tint(shown, alpha);
    const int left = static_cast<int>(std::lround(box.x0));
    const int top = static_cast<int>(std::lround(box.y1));
    // Text may run past its rectangle: what is skipped is what its glyphs' own bounds put beyond the clip.
    const PixelRect& ink = layout.ink;
    if (PixelRect{left + ink.x0, top + ink.y0, left + ink.x1, top + ink.y1}.Intersect(clip).Empty()) return;
    for (const PlacedGlyph& g : layout.glyphs) {
        Color32 tint = plain;
        if (g.markupColor) tint = Tint(Color(g.color), shown.a * alpha);
        if (tint.a == 0) continue;
        DrawCommand& c = list.commands.emplace_back();
        c.x0 = static_cast<float>(left + g.x);
        c.y0 = static_cast<float>(top + g.y);
        c.x1 = c.x0 + static_cast<float>(g.image->width);
        c.y1 = c.y0 + static_cast<float>(g.image->height);
        c.u0 = static_cast<float>(g.image->x);
        c.v0 = static_cast<float>(g.image->y);
        c.u1 = c.u0 + static_cast<float>(g.image->width);
        c.v1 = c.v0 + static_cast<float>(g.image->height);
        c.source = g.image->page;
        c.tint = tint;
        c.clip = clip;
    }
}

}  // namespace engine::render
