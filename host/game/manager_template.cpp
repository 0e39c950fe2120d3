#include "host/game/manager_template.h"

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_label.h"
#include "host/assets/pool_manager.h"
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

namespace host {

namespace {

using engine::SceneObject;
using engine::Vector2;
namespace ui = engine::ui;

// A detached interface object (template contents) under `parent`, stretched over it or at a fixed size.
SceneObject* Panel(const std::string& name, SceneObject* parent, Vector2 anchorMin = {0, 0}, Vector2 anchorMax = {1, 1},
                   Vector2 size = {0, 0}, Vector2 position = {0, 0}) {
    SceneObject* o = SceneObject::CreateDetached(name, std::make_unique<ui::RectTransform>());
    auto& rect = static_cast<ui::RectTransform&>(o->GetTransform());
    rect.SetAnchorMin(anchorMin);
    rect.SetAnchorMax(anchorMax);
    rect.SetSizeDelta(size);
    rect.SetAnchoredPosition(position);
    if (parent) o->GetTransform().SetParent(&parent->GetTransform(), false);
    return o;
}

ui::TextLabel* Label(const std::string& name, SceneObject* parent, Vector2 anchor, Vector2 size, float fontSize) {
    auto* label = Panel(name, parent, anchor, anchor, size)->AddComponent<ui::TextLabel>();
    label->fontSize = fontSize;
    label->alignment = ui::TextLabel::Alignment::Center;
    return label;
}

SceneObject* MakeButton(const std::string& name, SceneObject* parent, Vector2 anchor, ui::TextLabel** caption) {
    SceneObject* o = Panel(name, parent, anchor, anchor, {360, 120});
    o->AddComponent<ui::Image>()->color = engine::Color(0.2f, 0.4f, 0.8f, 1);
    o->AddComponent<ui::Button>();
    *caption = Label("Text", o, {0.5f, 0.5f}, {340, 100}, 40);
    return o;
}

// The splash screen: progress bar and text, version line, tip, and the notice dialog (hidden).
void AddSplashScreen(SceneObject* canvas) {
    SceneObject* splash = Panel("SplashScreen", canvas);
    splash->AddComponent<ui::Image>()->color = engine::Color(0.05f, 0.05f, 0.1f, 1);
    auto* screen = splash->AddComponent<SplashScreen>();

    SceneObject* bar = Panel("ProgressFill", splash, {0.1f, 0.15f}, {0.9f, 0.15f}, {0, 40});
    auto* fill = bar->AddComponent<ui::Image>();
    fill->type = ui::Image::Type::Filled;
    fill->fillMethod = ui::Image::FillMethod::Horizontal;
    fill->fillAmount = 0.0f;
    screen->progressFill = fill;
    screen->progressText = Label("ProgressText", splash, {0.5f, 0.2f}, {900, 80}, 36);
    screen->versionText = Label("VersionText", splash, {0.5f, 0.03f}, {900, 60}, 28);
    screen->tipText = Label("TipText", splash, {0.5f, 0.3f}, {900, 120}, 32);

    SceneObject* popupObject = Panel("GeneralPopupWindow", splash, {0.5f, 0.5f}, {0.5f, 0.5f}, {900, 600});
    popupObject->AddComponent<ui::Image>()->color = engine::Color(0.15f, 0.15f, 0.2f, 1);
    auto* popup = popupObject->AddComponent<GeneralPopupWindow>();
    popup->messageText = Label("MessageText", popupObject, {0.5f, 0.65f}, {820, 300}, 40);
    ui::TextLabel* leftCaption = nullptr;
    popup->leftBtn = MakeButton("LeftBtn", popupObject, {0.27f, 0.15f}, &leftCaption);
    popup->leftBtnText = leftCaption;
    ui::TextLabel* rightCaption = nullptr;
    popup->rightBtn = MakeButton("RightBtn", popupObject, {0.73f, 0.15f}, &rightCaption);
    popup->rightBtnText = rightCaption;
    popupObject->SetActive(false);
    screen->generalPopupWindow = popup;
}

}  // namespace

std::shared_ptr<engine::ObjectTemplate> MakeManagerTemplate() {
    auto managers = std::make_shared<engine::ObjectTemplate>("Managers");
    engine::SceneObject& root = managers->Root();
    root.AddComponent<Managers::GameManager>();
    root.AddComponent<RoutineHost>();
    root.AddComponent<LogOutputHandler>();
    root.AddComponent<Managers::PoolManager>();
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
    canvas->GetTransform().SetParent(&root.GetTransform(), false);
    AddSplashScreen(canvas);
    return managers;
}

void RegisterFirstScene(engine::SceneManager& scenes, std::shared_ptr<engine::ObjectTemplate> managers,
                        std::shared_ptr<const BootSteps> steps) {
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
