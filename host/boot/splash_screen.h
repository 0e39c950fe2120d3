#pragma once
// The screen shown from boot until the scripts open their first window: progress bar and text, version
// line, a random loading tip, and the two-button notice dialog the content update asks its questions with.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/ui/event.h"
#include "engine/ui/image.h"
#include "engine/ui/text_label.h"
#include "host/boot/singleton.h"
#include "host/boot/text_source.h"

// The notice dialog. Each Show replaces the previous text, captions and callbacks.
class GeneralPopupWindow : public engine::Component {
public:
    using Callback = std::function<void()>;
    static void Describe(engine::ClassBuilder<GeneralPopupWindow>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<GeneralPopupWindow>(); }

    engine::ObjectRef<engine::ui::TextLabel> messageText;
    engine::ObjectRef<engine::ui::TextLabel> leftBtnText;
    engine::ObjectRef<engine::ui::TextLabel> rightBtnText;
    engine::ObjectRef<engine::SceneObject> leftBtn;
    engine::ObjectRef<engine::SceneObject> rightBtn;  // its button is wired to OnClick_RightBtn when created
    Callback leftBtnCB;
    Callback rightBtnCB;

    void Show(std::string_view message, bool showLeftBtn, std::string_view leftBtnTxt, std::string_view rightBtnTxt,
              Callback leftCB, Callback rightCB);
    // The callback runs first; the dialog closes after it unless the callback showed another notice.
    void OnClick_LeftBtn();
    void OnClick_RightBtn();

protected:
    void OnCreate() override;

private:
    void Answer(const Callback& callback);
    void BindButtons();
    uint64_t _shown = 0;  // counts Show calls
    engine::ui::ListenerId _leftListener = 0;
    engine::ui::ListenerId _rightListener = 0;
};

class SplashScreen : public ComponentSingletonBase<SplashScreen> {
public:
    static void Describe(engine::ClassBuilder<SplashScreen>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SplashScreen>(); }

    engine::ObjectRef<GeneralPopupWindow> generalPopupWindow;
    std::shared_ptr<engine::Asset> languageSetting;  // the language setting asset
    engine::ObjectRef<engine::ui::Image> progressFill;
    engine::ObjectRef<engine::ui::TextLabel> progressText;
    engine::ObjectRef<engine::ui::TextLabel> versionText;
    engine::ObjectRef<engine::ui::TextLabel> tipText;

    void SetProgress(std::string_view displayText, float fillAmount);
    void SetVersion(uint8_t serverType);
    void SetTip(std::string_view tip);
    void RandomTip();
    std::string GetCurrentLangCode() const;
    void Notify(std::string_view message, bool showLeftBtn, std::string_view leftBtnTxt, std::string_view rightBtnTxt,
                GeneralPopupWindow::Callback leftBtnCB, GeneralPopupWindow::Callback rightBtnCB);

    // The localized texts of the tips and the language code; without them, host::NoTexts().
    void UseTexts(std::shared_ptr<const host::TextSource> texts);
    const host::TextSource& Texts() const;

    // Where RandomTip draws from: 1 to 10. Tests replace it.
    static inline std::function<int()> drawTipNumber;

private:
    std::shared_ptr<const host::TextSource> _texts;
};
