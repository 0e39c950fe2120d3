/*
 * Fills the boot screen's labels and progress bar and puts notices with one or two buttons to the
 * player. Notify hands the text, captions and callbacks to GeneralPopupWindow, whose buttons lead
 * through Answer to the stored callback and then close the dialog. Tips and the language code come
 * from a replaceable text source, with host::NoTexts() standing in until one is set. Object
 * references are looked up at each use, and a missing label, bar or dialog makes that step do
 * nothing.
 */
#include "host/boot/splash_screen.h"

#include <random>

#include "engine/ui/button.h"
#include "host/boot/game_utils.h"
#include "host/boot/version.h"

namespace {

void SetLabel(const engine::ObjectRef<engine::ui::TextLabel>& label, std::string_view text) {
    if (auto* l = label.Get()) l->text = std::string(text);
}

int DrawTip() {
    if (SplashScreen::drawTipNumber) return SplashScreen::drawTipNumber();
    // Seeded once, on the first draw without a replacement, and kept for later draws; both bounds
    // below are inclusive.
    static std::mt19937 rng(std::random_device{}());
    return std::uniform_int_distribution<int>(1, 10)(rng);
}

}  // namespace

void GeneralPopupWindow::Describe(engine::ClassBuilder<GeneralPopupWindow>& c) {
    c.Name("GeneralPopupWindow")
        .Base<engine::Component>()
        .Field("messageText", &GeneralPopupWindow::messageText)
        .Field("leftBtnText", &GeneralPopupWindow::leftBtnText)
        .Field("rightBtnText", &GeneralPopupWindow::rightBtnText)
        .Field("leftBtn", &GeneralPopupWindow::leftBtn)
        .Field("rightBtn", &GeneralPopupWindow::rightBtn)
        .Method("Show", &GeneralPopupWindow::Show)
        .Method("OnClick_LeftBtn", &GeneralPopupWindow::OnClick_LeftBtn)
        .Method("OnClick_RightBtn", &GeneralPopupWindow::OnClick_RightBtn);
}

void GeneralPopupWindow::OnCreate() {
    BindButtons();
}

void GeneralPopupWindow::BindButtons() {
    // The buttons call back into this dialog. The game cleanup releases every button listener under the
    // interface root, this dialog's too, and the dialog outlives a restart: each notice binds them again
    // if they were released, so the notices of the next start still answer.
    auto bind = [](const engine::ObjectRef<engine::SceneObject>& object, engine::ui::ListenerId& id, auto onClick) {
        auto* o = object.Get();
        auto* button = o ? o->GetComponent<engine::ui::Button>() : nullptr;
        // An id of 0 means never bound. Without the HasListener test each Show would add one more
        // listener, and a single click would then answer several times.
        if (!button || (id != 0 && button->onClick.HasListener(id))) return;
        id = button->onClick.AddListener(onClick);
    };
    bind(leftBtn, _leftListener, [this] { OnClick_LeftBtn(); });
    bind(rightBtn, _rightListener, [this] { OnClick_RightBtn(); });
}

void GeneralPopupWindow::Show(std::string_view message, bool showLeftBtn, std::string_view leftBtnTxt,
                              std::string_view rightBtnTxt, Callback leftCB, Callback rightCB) {
    BindButtons();
    SetLabel(messageText, message);
    // Only the left button can be hidden; the right one keeps whatever state it has.
    if (auto* left = leftBtn.Get()) left->SetActive(showLeftBtn);
    SetLabel(leftBtnText, leftBtnTxt);
    SetLabel(rightBtnText, rightBtnTxt);
    leftBtnCB = std::move(leftCB);
    rightBtnCB = std::move(rightCB);
    // Answer compares this count to learn whether a callback has shown another notice.
    ++_shown;
    Owner().SetActive(true);
}

void GeneralPopupWindow::OnClick_LeftBtn() { Answer(leftBtnCB); }

void GeneralPopupWindow::OnClick_RightBtn() { Answer(rightBtnCB); }

void GeneralPopupWindow::Answer(const Callback& callback) {
    // Taken before the callback runs: if it is 1 and the callback calls Show, the count becomes 2
    // and the dialog stays open. An empty callback just closes it.
    const uint64_t shown = _shown;
    if (Callback cb = callback) cb();  // a copy: the callback may replace the stored one
    // A callback that showed the next notice keeps the dialog open for it.
    if (_shown == shown) Owner().SetActive(false);
}

void SplashScreen::Describe(engine::ClassBuilder<SplashScreen>& c) {
    c.Name("SplashScreen")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return SplashScreen::Instance(); })
        .Field("generalPopupWindow", &SplashScreen::generalPopupWindow)
        .Field("languageSetting", &SplashScreen::languageSetting)
        .Field("progressFill", &SplashScreen::progressFill)
        .Field("progressText", &SplashScreen::progressText)
        .Field("versionText", &SplashScreen::versionText)
        .Field("tipText", &SplashScreen::tipText)
        .Method("SetProgress", &SplashScreen::SetProgress)
        .Method("SetVersion", &SplashScreen::SetVersion)
        .Method("SetTip", &SplashScreen::SetTip)
        .Method("RandomTip", &SplashScreen::RandomTip)
        .Method("GetCurrentLangCode", &SplashScreen::GetCurrentLangCode)
        .Method("Notify", &SplashScreen::Notify);
}

void SplashScreen::SetProgress(std::string_view displayText, float fillAmount) {
    if (auto* fill = progressFill.Get()) fill->fillAmount = fillAmount;
    SetLabel(progressText, displayText);
}

void SplashScreen::SetVersion(uint8_t serverType) {
    // std::to_string promotes the uint8_t to int, so a server type of 3 is written as "3", not as
    // the character with code 3.
    SetLabel(versionText, "Version: " + std::string(host::ApplicationVersion()) + "." + std::to_string(serverType));
}

void SplashScreen::SetTip(std::string_view tip) {
    SetLabel(tipText, tip);
}

void SplashScreen::RandomTip() {
    // A draw of 7 looks up "splash_tips_7", so the text source needs one entry for each number
    // that can be drawn.
    const std::string key = "splash_tips_" + std::to_string(DrawTip());
    SetTip(Texts().GetLocalizedText(key));
}

void SplashScreen::UseTexts(std::shared_ptr<const host::TextSource> texts) { _texts = std::move(texts); }

// The reference may dangle once UseTexts has replaced the source, so callers should use it at once
// and not keep it.
const host::TextSource& SplashScreen::Texts() const { return _texts ? *_texts : host::NoTexts(); }

std::string SplashScreen::GetCurrentLangCode() const {
    const auto language = Common::GameUtils::Instance().GetSystemOrPreferredLanguage();
    return Texts().GetCodeByLanguage(languageSetting.get(), language);
}

void SplashScreen::Notify(std::string_view message, bool showLeftBtn, std::string_view leftBtnTxt,
                          std::string_view rightBtnTxt, GeneralPopupWindow::Callback leftBtnCB,
                          GeneralPopupWindow::Callback rightBtnCB) {
    // Without a dialog the notice is dropped and neither callback runs, so the caller gets no
    // answer.
    if (auto* popup = generalPopupWindow.Get())
        popup->Show(message, showLeftBtn, leftBtnTxt, rightBtnTxt, std::move(leftBtnCB), std::move(rightBtnCB));
}
