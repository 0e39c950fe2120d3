/*
 * Builds in memory the persistent object tree the game boots from, and registers the scene whose
 * starter object receives it. The tree's root carries the managers, and a tagged canvas below it
 * holds the splash screen, whose pictures are computed pixel by pixel into RGBA textures because
 * no content is loaded yet. Small helpers make the panels, labels, images and buttons, and
 * AddSplashScreen joins them and stores the widgets in the fields of the SplashScreen and
 * GeneralPopupWindow components. The scene callback keeps shared ownership of the template and the
 * boot steps and hands both to GameStarter while its object is still inactive.
 */
#include "host/game/manager_template.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text_label.h"
#include "engine/ui/texture.h"
#include "host/assets/pool_manager.h"
#include "host/audio/sound_manager.h"
#include "host/boot/game_manager.h"
#include "host/boot/game_starter.h"
#include "host/boot/singleton.h"
#include "host/boot/splash_screen.h"
#include "host/login/apple_login_manager.h"
#include "host/login/facebook_manager.h"
#include "host/login/google_login_manager.h"
#include "host/login/google_play_login_manager.h"
#include "host/login/login_manager.h"
#include "host/network/log_output_handler.h"
#include "host/script/lua_manager.h"
#include "host/services/services_registration.h"
#include "host/ui/input_manager.h"

namespace host {

namespace {

using engine::SceneObject;
using engine::Vector2;
namespace ui = engine::ui;

// A detached interface object (template contents) under `parent`, stretched over it or at a fixed size.
SceneObject* Panel(const std::string& name, SceneObject* parent, Vector2 anchorMin = {0, 0}, Vector2 anchorMax = {1, 1},
                   Vector2 size = {0, 0}, Vector2 position = {0, 0}) {
    // The object is created with a RectTransform, which is what makes the static_cast on the next
    // line valid.
    SceneObject* o = SceneObject::CreateDetached(name, std::make_unique<ui::RectTransform>());
    auto& rect = static_cast<ui::RectTransform&>(o->GetTransform());
    rect.SetAnchorMin(anchorMin);
    rect.SetAnchorMax(anchorMax);
    rect.SetSizeDelta(size);
    rect.SetAnchoredPosition(position);
    // A null parent is accepted and leaves the object without one.
    if (parent) o->GetTransform().SetParent(&parent->GetTransform(), false);
    return o;
}

// Passes the same point as both anchors, so the label keeps the fixed size given and does not
// stretch with its parent.
ui::TextLabel* Label(const std::string& name, SceneObject* parent, Vector2 anchor, Vector2 size, float fontSize) {
    auto* label = Panel(name, parent, anchor, anchor, size)->AddComponent<ui::TextLabel>();
    label->fontSize = fontSize;
    label->alignment = ui::TextLabel::Alignment::Center;
    return label;
}

// The splash screen ships before any content: its art is drawn here. A rounded box of `size` pixels with a
// vertical gradient (top to bottom) inside a rim, as a sprite whose border keeps the corners when sliced.
std::shared_ptr<ui::Sprite> RoundedSprite(const std::string& name, int size, float radius, float rim, engine::Color top,
                                          engine::Color bottom, engine::Color rimColor) {
    // One side is widened to size_t first, so the whole product is computed in size_t rather than
    // in int.
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    const float half = size * 0.5f;
    // Signed distance in pixels from a point to the outline of the box shrunk by `inset`: negative
    // inside, positive outside. With size 48 and radius 20, half is 24 and h is 4; the point (0.5,
    // 24.5) gives qx 19.5 and qy -3.5, so the distance is 19.5 - 20 = -0.5, just inside the left
    // edge.
    auto distance = [&](float px, float py, float inset) {
        const float h = half - radius;
        const float qx = std::fabs(px - half) - h, qy = std::fabs(py - half) - h;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - (radius - inset);
    };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Samples are taken at pixel centres, which keeps the shape symmetric about `half`.
            const float px = x + 0.5f, py = y + 0.5f;
            // Turns distance into coverage over a band one pixel wide, which smooths the edge:
            // -0.5 or less gives 1, 0 gives one half, 0.5 or more gives 0.
            const float outer = std::clamp(0.5f - distance(px, py, 0.0f), 0.0f, 1.0f);
            // The same test against the outline moved inwards by `rim`. With size 48, radius 20
            // and rim 3, the middle row has inner 0 at px 2.5 (distance 0.5) and inner 1 at px 3.5
            // (distance -0.5), so the rim is three pixels wide.
            const float inner = std::clamp(0.5f - distance(px, py, rim), 0.0f, 1.0f);
            // Rows go bottom first: y = 0 is the bottom of the box.
            const engine::Color face = engine::Color::Lerp(bottom, top, py / size);
            // An inner coverage of 0 shows the rim colour, 1 the face, and values between blend
            // the two along the seam.
            const engine::Color c = engine::Color::Lerp(rimColor, face, inner);
            // Outer coverage scales alpha alone, so the corners fade out without their colour
            // darkening.
            const engine::Color32 out(engine::Color(c.r, c.g, c.b, c.a * outer));
            uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = out.r, p[1] = out.g, p[2] = out.b, p[3] = out.a;
        }
    auto texture = std::make_shared<ui::Texture>(name, size, size, std::move(pixels));
    // The border must cover the whole curve, with two pixels to spare, or slicing would stretch
    // part of a corner. Two borders must also fit within `size`: radius 20 gives 22, and 44 of 48
    // pixels leaves a middle of 4.
    const float border = std::ceil(radius + 2);
    return std::make_shared<ui::Sprite>(name, texture, engine::Rect(0, 0, size, size), Vector2(0.5f, 0.5f),
                                        ui::SpriteBorder{border, border, border, border});
}

// The splash screen's emblem: a golden five-pointed star in a soft halo, drawn with 4 x 4 samples a pixel.
std::shared_ptr<ui::Sprite> EmblemSprite() {
    // The centre 64 and the halo radius 64 used below are half of this size and must change with
    // it.
    constexpr int kSize = 128;
    constexpr float kPi = 3.14159265f;
    float px[10], py[10];
    // Ten vertices, 36 degrees apart, alternate between the outer radius 50 and the inner radius
    // 21. Vertex 0 lies at (64, 114), and vertex 1 at 126 degrees on the inner circle.
    for (int k = 0; k < 10; ++k) {
        const float angle = kPi / 2 + k * kPi / 5;  // the first point straight up (rows go bottom first)
        const float radius = k % 2 == 0 ? 50.0f : 21.0f;
        px[k] = 64 + radius * std::cos(angle);
        py[k] = 64 + radius * std::sin(angle);
    }
    // Even-odd test: counts the star's edges that a ray going right from the point crosses, and an
    // odd count means inside. `j` trails `i` by one and starts at 9, so the edge from the last
    // vertex to the first is included. An edge whose ends lie on the same side of y is skipped
    // before the division, so a horizontal edge cannot divide by zero.
    auto inStar = [&](float x, float y) {
        bool inside = false;
        for (int i = 0, j = 9; i < 10; j = i++)
            if ((py[i] > y) != (py[j] > y) && x < px[i] + (y - py[i]) * (px[j] - px[i]) / (py[j] - py[i]))
                inside = !inside;
        return inside;
    };
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) hits += inStar(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            // Share of the 16 samples that hit the star: 8 hits give 0.5, a half-blended edge
            // pixel.
            const float star = hits / 16.0f;
            // Falls from about 1 at the centre to 0 at 64 pixels; the clamp keeps the corners,
            // which lie farther out, from going negative.
            const float halo = std::clamp(1.0f - std::hypot(x + 0.5f - 64, y + 0.5f - 64) / 64.0f, 0.0f, 1.0f);
            const engine::Color gold = engine::Color::Lerp(engine::Color(0.95f, 0.6f, 0.15f),
                                                           engine::Color(1, 0.9f, 0.45f), (y + 0.5f) / kSize);
            // Squaring makes the halo fade softly: halfway out, halo 0.5 gives alpha 0.25 * 0.45 =
            // 0.1125.
            const engine::Color glow(0.55f, 0.45f, 1.0f, halo * halo * 0.45f);
            const engine::Color c = engine::Color::Lerp(glow, gold, star);
            // The larger of the two alphas wins, so the star is opaque where fully covered and its
            // edge never drops below the halo around it.
            const engine::Color32 out(engine::Color(c.r, c.g, c.b, std::max(star, glow.a)));
            pixels.insert(pixels.end(), {out.r, out.g, out.b, out.a});
        }
    return ui::Sprite::WholeTexture(std::make_shared<ui::Texture>("SplashEmblem", kSize, kSize, std::move(pixels)));
}

// A vertical gradient, stretched over whatever it fills.
std::shared_ptr<ui::Sprite> GradientSprite(const std::string& name, engine::Color top, engine::Color bottom) {
    // Rows are appended bottom first, so the blend starts near `bottom` and ends near `top`. Both
    // columns of a row are equal, so stretching sideways shows no change.
    constexpr int kHeight = 64;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
        const engine::Color32 c(engine::Color::Lerp(bottom, top, (y + 0.5f) / kHeight));
        for (int x = 0; x < 2; ++x) pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
    return ui::Sprite::WholeTexture(std::make_shared<ui::Texture>(name, 2, kHeight, std::move(pixels)));
}

// Expects a sprite with borders, as RoundedSprite makes. The image is returned so that the caller
// can go on setting it up.
ui::Image* AddSlicedImage(SceneObject* o, std::shared_ptr<ui::Sprite> sprite) {
    auto* image = o->AddComponent<ui::Image>();
    image->sprite = std::move(sprite);
    image->type = ui::Image::Type::Sliced;
    return image;
}

// Writes the new label to `*caption`, so `caption` must not be null. The caption's text is left
// for the caller to set.
SceneObject* MakeButton(const std::string& name, SceneObject* parent, Vector2 anchor, ui::TextLabel** caption,
                        std::shared_ptr<ui::Sprite> sprite) {
    SceneObject* o = Panel(name, parent, anchor, anchor, {360, 120});
    AddSlicedImage(o, std::move(sprite));
    o->AddComponent<ui::Button>();
    *caption = Label("Text", o, {0.5f, 0.5f}, {340, 100}, 40);
    return o;
}

// The splash screen: progress bar and text, version line, tip, and the notice dialog (hidden).
void AddSplashScreen(SceneObject* canvas) {
    using engine::Color;
    // With the default anchors the panel stretches over the whole canvas.
    SceneObject* splash = Panel("SplashScreen", canvas);
    splash->AddComponent<ui::Image>()->sprite =
        GradientSprite("SplashBackground", Color(0.16f, 0.13f, 0.36f), Color(0.03f, 0.04f, 0.11f));
    // Added before the widgets exist; its pointers to them are filled in as each is built below.
    auto* screen = splash->AddComponent<SplashScreen>();
    auto* emblem = Panel("Emblem", splash, {0.5f, 0.68f}, {0.5f, 0.68f}, {420, 420})->AddComponent<ui::Image>();
    emblem->sprite = EmblemSprite();
    // A decoration must not catch pointer hits meant for the interface.
    emblem->raycastTarget = false;

    // The bar: a dark rounded track, and the fill inside it growing from the left.
    SceneObject* track = Panel("ProgressTrack", splash, {0.1f, 0.15f}, {0.9f, 0.15f}, {12, 56});
    AddSlicedImage(track, RoundedSprite("ProgressTrack", 48, 20, 3, Color(0.05f, 0.06f, 0.13f),
                                        Color(0.08f, 0.09f, 0.18f), Color(0.35f, 0.4f, 0.65f)))
        ->raycastTarget = false;
    // Shares the track's anchors, and the sizes differ by 24 in both directions (12 against -12,
    // 56 against 32), which leaves the track visible around the fill. It is created after the
    // track so that it is drawn over it.
    SceneObject* bar = Panel("ProgressFill", splash, {0.1f, 0.15f}, {0.9f, 0.15f}, {-12, 32});
    auto* fill = bar->AddComponent<ui::Image>();
    fill->sprite = GradientSprite("ProgressFill", Color(1.0f, 0.85f, 0.35f), Color(0.94f, 0.47f, 0.12f));
    fill->type = ui::Image::Type::Filled;
    fill->fillMethod = ui::Image::FillMethod::Horizontal;
    // The bar starts empty; progress is shown by raising this amount through `progressFill`.
    fill->fillAmount = 0.0f;
    fill->raycastTarget = false;
    screen->progressFill = fill;
    screen->progressText = Label("ProgressText", splash, {0.5f, 0.2f}, {900, 80}, 36);
    screen->versionText = Label("VersionText", splash, {0.5f, 0.03f}, {900, 60}, 28);
    screen->versionText->color = Color(0.7f, 0.72f, 0.85f);
    screen->tipText = Label("TipText", splash, {0.5f, 0.3f}, {900, 120}, 32);
    screen->tipText->color = Color(1.0f, 0.88f, 0.55f);

    // Last child of the splash screen, so the dialog lies over the bar and the labels.
    SceneObject* popupObject = Panel("GeneralPopupWindow", splash, {0.5f, 0.5f}, {0.5f, 0.5f}, {900, 600});
    AddSlicedImage(popupObject, RoundedSprite("NoticePanel", 96, 36, 5, Color(0.15f, 0.19f, 0.37f),
                                              Color(0.08f, 0.1f, 0.22f), Color(0.5f, 0.62f, 0.95f)));
    auto* popup = popupObject->AddComponent<GeneralPopupWindow>();
    popup->messageText = Label("MessageText", popupObject, {0.5f, 0.65f}, {820, 300}, 40);
    ui::TextLabel* leftCaption = nullptr;
    popup->leftBtn = MakeButton("LeftBtn", popupObject, {0.27f, 0.15f}, &leftCaption,
                                RoundedSprite("NoticeLeftButton", 64, 22, 3, Color(0.92f, 0.45f, 0.42f),
                                              Color(0.7f, 0.2f, 0.24f), Color(0.42f, 0.1f, 0.13f)));
    popup->leftBtnText = leftCaption;
    ui::TextLabel* rightCaption = nullptr;
    popup->rightBtn = MakeButton("RightBtn", popupObject, {0.73f, 0.15f}, &rightCaption,
                                 RoundedSprite("NoticeRightButton", 64, 22, 3, Color(0.5f, 0.84f, 0.4f),
                                               Color(0.2f, 0.57f, 0.25f), Color(0.1f, 0.33f, 0.14f)));
    popup->rightBtnText = rightCaption;
    // Hidden once it is fully wired; the splash screen keeps a pointer to it, so it can be shown
    // later without a search by name.
    popupObject->SetActive(false);
    screen->generalPopupWindow = popup;
}

}  // namespace

// Components are added to the template's root in the order written; the canvas is a child object
// with its own transform type. Each call builds a new, independent template.
std::shared_ptr<engine::ObjectTemplate> MakeManagerTemplate() {
    auto managers = std::make_shared<engine::ObjectTemplate>("Managers");
    engine::SceneObject& root = managers->Root();
    root.AddComponent<Managers::GameManager>();
    root.AddComponent<RoutineHost>();
    // Pointer input (the window's mouse) reaches the interface through it.
    root.AddComponent<engine::ui::EventSystem>();
    root.AddComponent<LogOutputHandler>();
    root.AddComponent<Managers::PoolManager>();
    root.AddComponent<Audio::SoundManager>();
    root.AddComponent<Managers::InputManager>();
    // Login and the identity providers it signs in with.
    root.AddComponent<Managers::LoginManager>();
    root.AddComponent<Managers::GoogleLoginManager>();
    root.AddComponent<Managers::GooglePlayLoginManager>();
    root.AddComponent<Managers::FacebookManager>();
    root.AddComponent<Managers::AppleLoginManager>();
    // Script host: owns the runtime; the scripts' root object is the content entry "ScriptRoot".
    root.AddComponent<Managers::LuaManager>()->scriptRootTemplate = "ScriptRoot";
    // Platform services: purchases, ads, analytics, attribution, notifications.
    AddServiceComponents(root);
    // The interface root the cleanup walks; the splash screen lives on it.
    engine::SceneObject* canvas = SceneObject::CreateDetached("Canvas", std::make_unique<ui::RectTransform>());
    canvas->SetTag("Canvas");
    canvas->AddComponent<ui::Canvas>();
    // Attaches the canvas to the template; until then it belongs to no tree.
    canvas->GetTransform().SetParent(&root.GetTransform(), false);
    AddSplashScreen(canvas);
    return managers;
}

void RegisterFirstScene(engine::SceneManager& scenes, std::shared_ptr<engine::ObjectTemplate> managers,
                        std::shared_ptr<const BootSteps> steps) {
    // Both pointers are captured by value, so the template and the steps live as long as the
    // registered callback does.
    scenes.Register(kFirstScene, [managers, steps](engine::Scene& scene) {
        engine::SceneObject* starterObject = engine::SceneObject::Create("GameStarter", &scene);
        // Set the reference before the object is active: the starter acts in its creation step.
        starterObject->SetActive(false);
        auto* starter = starterObject->AddComponent<GameStarter>();
        starter->managers = managers;
        starter->bootSteps = steps;
        starterObject->SetActive(true);
    });
}

}  // namespace host
