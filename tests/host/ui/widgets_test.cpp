// The screens' widgets.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/template_loader.h"
#include "engine/core/core_classes.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/object_template.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/script/script_runtime.h"
#include "engine/tween/animation_clip.h"
#include "engine/tween/animation_player.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/slider.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"
#include "host/ui/column_scroller.h"
#include "host/ui/drag_widgets.h"
#include "host/ui/progress_bar.h"
#include "host/ui/rect_watchers.h"
#include "host/ui/screen_transitions.h"
#include "host/ui/scroll_view_delay.h"
#include "host/ui/search_bar.h"
#include "host/ui/spinner.h"
#include "host/ui/step_controls.h"
#include "host/ui/toggle_widgets.h"
#include "host/ui/ui_registration.h"

using namespace engine;
using namespace engine::ui;
using UI::Components::ButtonAdvanced;
using UI::Components::Spinner;

namespace {

// The fixture behind this file's tests: an engine, a canvas on a 1080 x 1920 screen and helpers
// that hang widgets under it. A widget reacts to time only when a test calls engine.Step, so each
// test decides how many frames pass and how long they last.
class WidgetsTest : public ::testing::Test {
protected:
    WidgetsTest() {
        // The classes are registered before anything is created, since later tests build
        // components from templates by their type names.
        host::RegisterUiClasses();
        // The size matters to tests that work in screen points: the viewport test takes 540, 960
        // as the middle of this screen.
        Canvas::SetScreenSize({1080, 1920});
        RectTransform& root = RectTransform::CreateObject("Canvas");
        canvas = root.Owner().AddComponent<Canvas>();
    }
    RectTransform& Rect(const char* name) { return RectTransform::CreateObject(name, canvas->GetRectTransform()); }

    // A spinner with its field and buttons, started.
    Spinner& MakeSpinner(int32_t min, int32_t max, int32_t value, int32_t step = 1) {
        // Builds the spinner with its field and two buttons as children, and leaves pointers to
        // the parts in the fixture so that a test can press a button or read the text directly.
        RectTransform& r = Rect("spinner");
        spinner = r.Owner().AddComponent<Spinner>();
        RectTransform& f = RectTransform::CreateObject("field", &r);
        field = f.Owner().AddComponent<InputField>();
        plus = RectTransform::CreateObject("plus", &r).Owner().AddComponent<ButtonAdvanced>();
        minus = RectTransform::CreateObject("minus", &r).Owner().AddComponent<ButtonAdvanced>();
        spinner->inputField = field;
        spinner->SetPlusButton(plus);
        spinner->SetMinusButton(minus);
        // The limits go in before the value, because a value is clamped against the limits in
        // force when it is set. Setting 95 while a smaller Max still stood would store that Max.
        spinner->SetMin(min);
        spinner->SetMax(max);
        spinner->SetStep(step);
        spinner->SetValue(value);
        // The listeners come after the set-up values, so changes and ends hold only what the test
        // itself causes.
        spinner->onValueChangeInt.AddListener([this](int32_t v) { changes.push_back(v); });
        spinner->onEndEditInt.AddListener([this](int32_t v) { ends.push_back(v); });
        // One frame lets the spinner start before the test touches it.
        engine.Step(0.016);
        return *spinner;
    }

    // Declared first, so the engine exists before the constructor's body creates the canvas, and
    // it outlives the vectors the listeners write to.
    Engine engine;
    Canvas* canvas = nullptr;
    Spinner* spinner = nullptr;
    InputField* field = nullptr;
    ButtonAdvanced* plus = nullptr;
    ButtonAdvanced* minus = nullptr;
    std::vector<int32_t> changes, ends;
};

TEST_F(WidgetsTest, SpinnerArithmeticClampsIn64BitsAndButtonsFollowTheStoredValue) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    Spinner& s = MakeSpinner(kMin, kMax, kMax - 1, 1000);
    // Even a plain 3 on top of kMax - 1 lands past the 32-bit maximum. The sum has to be formed in
    // a wider type and clamped there, giving kMax and not a negative number.
    s.Plus(3);  // would wrap round in 32 bits
    EXPECT_EQ(s.Value(), kMax);
    EXPECT_EQ(field->Text(), std::to_string(kMax));
    EXPECT_FALSE(plus->interactable);
    EXPECT_TRUE(minus->interactable);
    s.SetValue(kMin + 1);
    // The same at the other end: kMin + 1 less kMax is -4294967294, far below what 32 bits hold,
    // and it must come out as kMin.
    s.Minus(kMax);
    EXPECT_EQ(s.Value(), kMin);
    EXPECT_FALSE(minus->interactable);

    // A request below Min stores Min; the minus button goes grey with it.
    s.SetMin(5);
    s.SetMax(5);
    s.SetValue(3);
    EXPECT_EQ(s.Value(), 5);
    EXPECT_FALSE(plus->interactable);
    EXPECT_FALSE(minus->interactable);
}

TEST_F(WidgetsTest, SpinnerMinOrMaxChangeReclampsAtOnce) {
    Spinner& s = MakeSpinner(0, 100, 80);
    // The stored 80 is above the new Max, so it drops to 50 inside the setter, and the text and
    // the plus button follow without a frame passing.
    s.SetMax(50);
    EXPECT_EQ(s.Value(), 50);
    EXPECT_EQ(field->Text(), "50");
    EXPECT_FALSE(plus->interactable);
    s.SetMin(60);  // Min above Max: the value follows Min
    EXPECT_EQ(s.Value(), 60);
    EXPECT_TRUE(changes.empty());  // no typing, no event
}

TEST_F(WidgetsTest, SpinnerTypingParsesClampsAndKeepsTheLastValidValue) {
    Spinner& s = MakeSpinner(0, 100, 10);
    struct Case {
        const char* typed;
        int32_t value;
        const char* shown;
    };
    // The cases run in order on one spinner, each starting from the value the one before left.
    // Text that parses is clamped and written back in plain form, so "500" becomes "100" and "007"
    // becomes "7". Empty text counts as 0. Text that does not parse, or does not fit, stays in the
    // field while the value remains 0.
    const Case cases[] = {
        {"500", 100, "100"}, {"007", 7, "7"}, {"", 0, "0"},
        {"abc", 0, "abc"},   {"-", 0, "-"},   {"99999999999", 0, "99999999999"},
    };
    for (const Case& c : cases) {
        // SetText notifies, so it takes the same path as typing; SetTextWithoutNotify would leave
        // the spinner unaware of the new text.
        field->SetText(c.typed);
        EXPECT_EQ(s.Value(), c.value) << c.typed;
        EXPECT_EQ(field->Text(), c.shown) << c.typed;
    }
    // Three events for six texts: the last three change no value, and rewriting "500" as "100"
    // does not raise a second event.
    EXPECT_EQ(changes, (std::vector<int32_t>{100, 7, 0}));

    // Ending the edit on bad text puts the value's text back and raises nothing; a good one always raises.
    field->SetTextWithoutNotify("12x");
    s.OnEndEdit("12x");
    EXPECT_EQ(field->Text(), "0");
    EXPECT_TRUE(ends.empty());
    // The value is 0 already, so this shows that the end event does not depend on a change, unlike
    // the change event.
    s.OnEndEdit("0");
    EXPECT_EQ(ends, (std::vector<int32_t>{0}));
}

TEST_F(WidgetsTest, SpinnerButtonsClickAndHoldWithFasterSteps) {
    Spinner& s = MakeSpinner(0, 2000, 95);
    int plusClicks = 0;
    s.onPlusClick.AddListener([&] { ++plusClicks; });
    // A second registration on the same button would make one press count twice: the value would
    // go from 95 to 97 and plusClicks would be 2.
    s.SetPlusButton(plus);  // the same button again: still one listener of each kind
    plus->Press();
    EXPECT_EQ(s.Value(), 96);
    EXPECT_EQ(plusClicks, 1);

    s.SetFasterStep(true);
    std::vector<int32_t> seen;
    // The field's own event records each value the hold writes. std::stoi throws on text without a
    // number, so the spinner must write digits here.
    field->onValueChanged.AddListener([&](const std::string& text) { seen.push_back(std::stoi(text)); });
    PointerEvent e;
    plus->OnPointerDown(e);
    // A single frame of 0.45 s with the button down is still short of the first repeat.
    engine.Step(0.45);
    EXPECT_TRUE(seen.empty());  // the start delay
    // Two more seconds in frames of 0.05 s, ample for the eight or more steps checked below.
    for (int i = 0; i < 40; ++i) engine.Step(0.05);
    plus->OnPointerUp(e);
    EXPECT_FALSE(s.IsHolding());
    // The count at release is kept, and a whole second later it must be the same: letting go ends
    // the repeats and leaves none pending.
    const size_t stopped = seen.size();
    engine.Step(1.0);
    EXPECT_EQ(seen.size(), stopped);
    // About one step per 0.1 s: 97 98 99 100, then tens.
    ASSERT_GE(seen.size(), 8u);
    // The step grows with the value: ones up to 100, then tens, hence 100, 110, 120. The first six
    // are compared exactly; how many follow depends on the frame timing, so the total has only a
    // lower bound.
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 6), (std::vector<int32_t>{97, 98, 99, 100, 110, 120}));
    EXPECT_EQ(plusClicks, 1);  // the hold raises no event

    s.SetValue(1950);
    // SetValue wrote 1950 to the field as well, so the record is cleared to leave just what the
    // hold writes.
    seen.clear();
    plus->OnPointerDown(e);
    for (int i = 0; i < 20; ++i) engine.Step(0.05);
    EXPECT_EQ(seen, (std::vector<int32_t>{2000}));  // 1950 + 100, clamped; the hold ends at Max
    EXPECT_FALSE(s.IsHolding());

    // With holding turned off, a pointer press must not start a repeat at all.
    s.SetHoldButton(false);
    minus->OnPointerDown(e);
    EXPECT_FALSE(s.IsHolding());
}

TEST_F(WidgetsTest, SpinnerLoadsFromATemplateAndRefusesBadFields) {
    // The function passed last returns null for whatever it is asked; this template refers to
    // nothing outside itself.
    auto tmpl = engine::content::BuildObjectTemplate(
        R"json({"name":"Qty","transform":{"type":"Engine.RectTransform"},
        "components":[{"type":"UI.Components.Spinner","fields":{"Min":1,"Max":9,"Value":50,"Step":2}}]})json",
        "qty.json", [](std::string_view) { return nullptr; });
    SceneObject* qty = tmpl->Instantiate();
    auto* s = qty->GetComponent<Spinner>();
    ASSERT_NE(s, nullptr);
    // The template asks for 50 with a Max of 9, so loaded values are clamped like those set in
    // code.
    EXPECT_EQ(s->Value(), 9);
    EXPECT_EQ(s->Step(), 2);
    try {
        engine::content::BuildObjectTemplate(
            R"json({"name":"Qty","components":[{"type":"UI.Components.Spinner","fields":{"Max":"lots"}}]})json",
            "bad.json", [](std::string_view) { return nullptr; });
        // FAIL records the failure and returns; it does not throw by default, so the handler below
        // cannot mistake it for the expected refusal.
        FAIL() << "expected a refusal";
    } catch (const std::exception& e) {
        // The message has to name both the template and the field, so that whoever edits the data
        // can find the wrong entry.
        const std::string what = e.what();
        EXPECT_NE(what.find("bad.json"), std::string::npos) << what;
        EXPECT_NE(what.find("Max"), std::string::npos) << what;
    }
}

}  // namespace

namespace {

using UI::Components::ProgressbarCTextTypes;
using UI::Components::UIProgressBarC;

// Adds a bar wired to a filled image and a caption. The base constructor runs first, so the canvas
// that Rect needs is already there.
class ProgressBarTest : public WidgetsTest {
protected:
    ProgressBarTest() {
        RectTransform& r = Rect("bar");
        bar = r.Owner().AddComponent<UIProgressBarC>();
        fill = RectTransform::CreateObject("fill", &r).Owner().AddComponent<Image>();
        // The fill amount affects how an image is drawn only when its type is Filled.
        fill->type = Image::Type::Filled;
        label = RectTransform::CreateObject("caption", &r).Owner().AddComponent<TextLabel>();
        bar->barImage = fill;
        bar->BarText = label;
    }
    UIProgressBarC* bar = nullptr;
    Image* fill = nullptr;
    TextLabel* label = nullptr;
};

TEST_F(ProgressBarTest, CaptionsAndFill) {
    bar->SetMax(100);
    // 37.9 of 100 is cut to 37 for the caption, not rounded to 38, while the image keeps the
    // fraction 0.379.
    bar->SetValue(37.9f);
    EXPECT_EQ(label->text, "37%");
    EXPECT_NEAR(static_cast<float>(fill->fillAmount), 0.379f, 1e-5);
    bar->SetTextType(ProgressbarCTextTypes::Range);
    EXPECT_EQ(label->text, "37%");  // the caption is redrawn at the next update
    // Changing the text type alone leaves the old caption in place; Refresh redraws it without
    // needing a new value.
    bar->Refresh();
    EXPECT_EQ(label->text, "37 / 100");

    bar->SetValue(150);  // cannot exceed: stored as Max
    EXPECT_EQ(bar->Value(), 100);
    bar->SetCanExceedMax(true);
    bar->SetValue(150);
    // With exceeding allowed, the stored value and the caption go past the maximum, but the fill
    // stops at 1 where 150 / 100 would give 1.5.
    EXPECT_EQ(label->text, "150 / 100");
    EXPECT_FLOAT_EQ(static_cast<float>(fill->fillAmount), 1.0f);

    bar->SetValue(-20);  // never below 0
    EXPECT_EQ(bar->Value(), 0);
    EXPECT_EQ(label->text, "0 / 100");

    bar->SetMax(5'000'000'000);  // beyond 32 bits, shown as itself
    // 3000000000 and 5000000000 are both exact in a float, so the digits in the caption test the
    // formatting and not float rounding.
    bar->SetValue(3'000'000'000.0f);
    EXPECT_EQ(label->text, "3000000000 / 5000000000");

    // A maximum of 0 gives no ratio to show. The value is still stored, and 7 is not cut to 0
    // because exceeding was allowed above.
    bar->SetMax(0);
    bar->SetValue(7);
    EXPECT_EQ(bar->Value(), 7);
    EXPECT_EQ(label->text, "3000000000 / 5000000000");  // no maximum: bar and caption stay
}

TEST_F(ProgressBarTest, MaxCaptionGivesWayWhenTheValueDrops) {
    // With showMax set, a full bar shows MAX in place of its usual caption, and the usual one has
    // to return when the value falls.
    bar->showMax = true;
    bar->SetMax(100);
    bar->SetTextType(ProgressbarCTextTypes::Percent);
    bar->SetValue(100);
    EXPECT_EQ(label->text, "MAX");
    bar->SetValue(50);
    EXPECT_EQ(label->text, "50%");
    // Exceeding is off here, so 120 is stored as 100 and counts as full.
    bar->SetValue(120);
    EXPECT_EQ(label->text, "MAX");
    // Installing the function while the bar is full leaves MAX standing; the next value below the
    // maximum, 10, is the first one shown through it.
    bar->SetTextFunc([](UIProgressBarC* b) { return "at " + std::to_string(static_cast<int>(b->Value())); });
    EXPECT_EQ(label->text, "MAX");
    bar->SetValue(10);
    EXPECT_EQ(label->text, "at 10");
}

}  // namespace

namespace {

using UI::Components::UIScrollbar;
using UI::Components::UISlider;

TEST_F(WidgetsTest, SliderStepsByAFractionOfTheRangeAndRefusesAZeroStep) {
    SceneObject& o = Rect("volume").Owner();
    Slider& slider = *o.AddComponent<Slider>();
    Button& more = *Rect("more").Owner().AddComponent<Button>();
    Button& less = *Rect("less").Owner().AddComponent<Button>();
    // The object is switched off while the component is added and wired, so that when it comes on
    // the buttons and the callback are already in place. The tests below use the same order for
    // components that read their fields on start.
    o.SetActive(false);
    UISlider& s = *o.AddComponent<UISlider>();
    s.btnMore = &more;
    s.btnLess = &less;
    int changes = 0;
    s.onValueChanged = [&] { ++changes; };
    o.SetActive(true);

    more.Press();
    EXPECT_FLOAT_EQ(s.Value(), 0.1f);  // no InitValues: a tenth
    // Without a count of steps the range is cut into ten: 50 / 10 is 5.
    s.InitValues(0, 50);
    EXPECT_FLOAT_EQ(s.StepValue(), 5);
    // Four steps over 0..50 make 12.5 each. From 40 one press would reach 52.5, which stops at 50
    // and greys the button; one back gives 37.5.
    s.InitValues(0, 50, 4);
    s.SetValue(40);
    more.Press();
    EXPECT_FLOAT_EQ(slider.Value(), 50);
    EXPECT_FALSE(more.interactable);
    less.Press();
    EXPECT_FLOAT_EQ(slider.Value(), 37.5f);
    EXPECT_TRUE(more.interactable);
    // The four are the first press, SetValue(40) and the two presses after it.
    EXPECT_EQ(changes, 4);

    // A count of 0 would divide the range by zero and a negative one would turn the direction
    // round, so both are refused before anything is stored.
    for (int bad : {0, -3}) EXPECT_THROW(s.InitValues(0, 50, bad), ValueError) << bad;
    EXPECT_FLOAT_EQ(s.StepValue(), 12.5f);  // a refused call changes nothing
}

TEST_F(WidgetsTest, ScrollbarStepsStopAtTheEnds) {
    SceneObject& o = Rect("bar").Owner();
    Scrollbar& bar = *o.AddComponent<Scrollbar>();
    Button& more = *Rect("more").Owner().AddComponent<Button>();
    o.SetActive(false);
    UIScrollbar& s = *o.AddComponent<UIScrollbar>();
    s.scrollbar = &bar;
    s.btnMore = &more;
    std::vector<float> seen;
    s.onValueChanged = [&](float v) { seen.push_back(v); };
    o.SetActive(true);

    // An initial value outside 0..1 is clamped: 1.7 becomes 1.
    s.SetInitialValue(1.7f);
    EXPECT_FLOAT_EQ(bar.Value(), 1);
    // The default step is 0.05, so 0.98 would go to 1.03 and stops at 1, while 0.3 further down
    // goes to 0.35.
    s.SetInitialValue(0.98f);
    more.Press();
    EXPECT_FLOAT_EQ(bar.Value(), 1);
    s.SetInitialValue(0.3f);
    more.Press();
    EXPECT_FLOAT_EQ(bar.Value(), 0.35f);
    // Five steps are five positions, counting both ends, so the distance between them is 1 / 4 =
    // 0.25.
    s.SetNumberOfSteps(5);
    s.SetInitialValue(0);
    more.Press();
    EXPECT_FLOAT_EQ(bar.Value(), 0.25f);
    s.SetNumberOfSteps(0);  // no snapping: back to 0.05
    // Called directly because no button for going back is wired in this test. From 0.25 the plain
    // step of 0.05 leads to 0.2.
    s.Decrease();
    EXPECT_FLOAT_EQ(bar.Value(), 0.2f);
    EXPECT_THROW(s.SetNumberOfSteps(-1), ValueError);
    EXPECT_FALSE(seen.empty());
    EXPECT_FLOAT_EQ(seen.back(), 0.2f);
}

}  // namespace

namespace {

using UI::Components::AutoReleaseButton;
using UI::Components::TabController;
using UI::Components::TabTextColorHelper;
using UI::Components::ToggleEvent;

TEST_F(WidgetsTest, TabsSwitchOneOnAndTheOthersOffWithRealChangesOnly) {
    SceneObject& bar = Rect("tabs").Owner();
    bar.SetActive(false);
    auto* group = bar.AddComponent<ToggleGroup>();
    auto* tabs = bar.AddComponent<TabController>();
    tabs->toggleGroup = group;
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i) {
        Toggle* t = RectTransform::CreateObject("tab", &bar.GetTransform()).Owner().AddComponent<Toggle>();
        // The first tab is turned on silently and before its listener is added, so the log starts
        // empty.
        t->SetIsOnWithoutNotify(i == 0);
        // The index is captured by value; a reference to i would be dangling once the loop is
        // over.
        t->onValueChanged.AddListener([&log, i](bool on) { log.push_back(std::to_string(i) + (on ? "+" : "-")); });
        tabs->tabs.push_back({"tab" + std::to_string(i), t});
    }
    bar.SetActive(true);
    // The toggles were never given a group by hand: switching the bar on is what puts them into
    // the controller's group.
    ASSERT_EQ(tabs->tabs[0].value->Group(), group);

    tabs->GoToTab(2);
    // The old tab goes off before the new one comes on, and tab 1, which was off throughout,
    // reports nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"0-", "2+"}));
    EXPECT_TRUE(tabs->IsTabOn(2));
    // One below the first index and one past the last: both read as off, and going to them leaves
    // the current tab alone.
    for (int bad : {-1, 3}) {
        EXPECT_FALSE(tabs->IsTabOn(bad));
        tabs->GoToTab(bad);
    }
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(tabs->GetTabs().size(), 3u);
}

TEST_F(WidgetsTest, FollowersAndToggleEventTrackTheirToggle) {
    SceneObject& o = Rect("tab").Owner();
    o.SetActive(false);
    Toggle* toggle = o.AddComponent<Toggle>();
    TextLabel* label = RectTransform::CreateObject("label", &o.GetTransform()).Owner().AddComponent<TextLabel>();
    auto* colour = o.AddComponent<TabTextColorHelper>();
    colour->text = label;
    colour->onColor = Color::red;
    colour->offColor = Color::black;
    auto* events = o.AddComponent<ToggleEvent>();
    std::vector<std::string> log;
    events->onToggleEnable.AddListener([&] { log.push_back("on"); });
    events->onToggleDisable.AddListener([&] { log.push_back("off"); });
    // Set silently while the object is off, so the label can only learn the state by reading the
    // toggle when it is enabled.
    toggle->SetIsOnWithoutNotify(true);
    o.SetActive(true);
    EXPECT_EQ(label->color, Color::red);  // shown at once, without a change event
    EXPECT_TRUE(log.empty());

    toggle->SetIsOn(false);
    EXPECT_EQ(label->color, Color::black);
    // The toggle goes on while the events component is disabled. That change is not logged, nor
    // made up for on enabling, which is why the log holds two "off" entries in a row.
    events->SetEnabled(false);
    toggle->SetIsOn(true);
    events->SetEnabled(true);  // no catching up
    toggle->SetIsOn(false);
    EXPECT_EQ(log, (std::vector<std::string>{"off", "off"}));
}

TEST_F(WidgetsTest, AutoReleaseButtonDropsRunTimeListenersWithoutClicking) {
    SceneObject& o = Rect("ok").Owner();
    Button* button = o.AddComponent<Button>();
    auto* release = o.AddComponent<AutoReleaseButton>();
    // The listener keeps a copy of this pointer, so its use count shows whether the listener has
    // really been freed: 2 while it lives, 1 once it is gone.
    auto held = std::make_shared<int>(0);
    int clicks = 0;
    button->onClick.AddListener([held, &clicks] { ++clicks; });
    // Builds the event's cached list of calls, which holds listeners too. Clearing the listeners
    // without the cache would keep the captured pointer alive.
    button->onClick.PrepareInvoke();
    // Destroys the release component, not the button. Its clean-up is done by the end of the next
    // frame, hence the step before the checks.
    SceneObject::Destroy(release);
    engine.Step(0.016);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->onClick.ListenerCount(), 0u);
    EXPECT_EQ(held.use_count(), 1);  // nor kept by the cached calls
}

}  // namespace

namespace {

using UI::Components::AnimationScreenTransition;
using UI::Components::ScaleScreenTransition;
using UI::Components::SimpleFadeTransition;
using UI::Components::SlideScreenTransition;

// A screen of 400 x 300 at 7, 9 and a separate object to carry the transitions. The odd position
// lets a test see whether a transition puts the screen back.
class TransitionTest : public WidgetsTest {
protected:
    TransitionTest() {
        // Tweens are kept in one static store, so any left by an earlier test are dropped before
        // this one starts and again when it ends.
        engine::tween::Tweens::Clear(true);
        screen = &Rect("screen");
        screen->SetSizeDelta({400, 300});
        screen->SetAnchoredPosition({7, 9});
        owner = &SceneObject::Create("transitions")->GetTransform();
    }
    ~TransitionTest() override {
        engine::tween::Tweens::Clear(true);
        // The time scale is static as well; a test that stops it, and fails halfway, would
        // otherwise freeze the tests after it.
        Time::timeScale = 1.0f;
    }
    // Spreads the time evenly over the frames, so Run(0.1f, 5) is five frames of 0.02 s.
    void Run(float seconds, int frames = 20) {
        for (int i = 0; i < frames; ++i) engine.Step(seconds / frames);
    }
    RectTransform* screen = nullptr;
    Transform* owner = nullptr;
};

TEST_F(TransitionTest, KilledScaleOrSlideRunStillCallsBackExactlyOnce) {
    auto* scale = owner->Owner().AddComponent<ScaleScreenTransition>();
    int first = 0, second = 0;
    scale->Animate(screen, [&] { ++first; });
    Run(0.1f, 5);
    // Starting again on the same screen replaces the run in progress. Its callback comes inside
    // this call, before any frame, so code waiting for the first run is not left hanging.
    scale->Animate(screen, [&] { ++second; });  // kills the first run's tweens
    EXPECT_EQ(first, 1);
    engine::tween::Tweens::Kill(screen);  // killed from outside
    EXPECT_EQ(second, 1);
    // Another second of frames gives a late or repeated callback the chance to show itself.
    Run(1.0f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(screen->LocalScale(), Vector3(1, 1, 1));

    auto* slide = owner->Owner().AddComponent<SlideScreenTransition>();
    slide->SetOrigin(SlideScreenTransition::Position::Right);
    int slid = 0;
    Time::timeScale = 0;  // the slide ignores the time scale
    slide->Animate(screen, [&] { ++slid; });
    // The start is set at once from the screen's own width: 400 to the right at height 0, whatever
    // its position was.
    EXPECT_EQ(screen->AnchoredPosition(), Vector2(400, 0));
    Run(0.25f, 5);
    // Partway through, with the time scale at 0, the screen has left 400 but not yet arrived, so
    // the slide is moving on unscaled time.
    EXPECT_GT(screen->AnchoredPosition().x, 0);
    EXPECT_LT(screen->AnchoredPosition().x, 400);
    Run(0.5f);
    EXPECT_EQ(slid, 1);
    EXPECT_EQ(screen->AnchoredPosition(), Vector2(7, 9));  // back where it was
}

TEST_F(TransitionTest, ScalePhasesAreNeverNegative) {
    auto* scale = owner->Owner().AddComponent<ScaleScreenTransition>();
    // The split divides the run into two phases. Values under 0 or over 1 would make one of them
    // negative, and 0 and 1 leave one empty; in each case the run must still end once at full
    // scale.
    for (float split : {-1.0f, 0.0f, 0.25f, 1.0f, 3.0f}) {
        scale->xYSplit = split;
        int done = 0;
        scale->Animate(screen, [&] { ++done; });
        Run(0.6f);
        EXPECT_EQ(done, 1) << split;
        EXPECT_EQ(screen->LocalScale(), Vector3(1, 1, 1)) << split;
    }
}

TEST_F(TransitionTest, FadeEndsAtFullAlphaAndANewFadeFinishesTheOldOne) {
    auto* fade = owner->Owner().AddComponent<SimpleFadeTransition>();
    fade->fadeOut = true;
    auto* group = screen->Owner().AddComponent<CanvasGroup>();
    // -1 cannot be a real alpha, so it marks a callback that has not run.
    float alphaAtFirst = -1, alphaAtEnd = -1;
    fade->Animate(screen, [&] { alphaAtFirst = group->alpha; });
    Run(0.2f, 4);
    EXPECT_LT(static_cast<float>(group->alpha), 1.0f);
    // The second call ends the first fade before starting its own, so alphaAtFirst is already
    // filled when it returns.
    fade->Animate(screen, [&] { alphaAtEnd = group->alpha; });
    EXPECT_FLOAT_EQ(alphaAtFirst, 0.0f);  // called at once, at its end value
    Run(0.6f);
    // A fade that runs its course has the alpha back at 1 when its callback comes, unlike the
    // replaced one, which saw 0.
    EXPECT_FLOAT_EQ(alphaAtEnd, 1.0f);
    EXPECT_FALSE(fade->IsAnimating());
}

TEST_F(TransitionTest, ClipRunCallsBackOnceWhetherItEndsIsReplacedOrCutShort) {
    auto clip = engine::tween::AnimationClip::Parse(
        R"json({"length": 0.5, "curves": [{"property": "anchoredPosition.x", "keys": [[0, -400], [0.5, 0]]}]})json",
        "slide_in.anim");
    auto* player = screen->Owner().AddComponent<engine::tween::AnimationPlayer>();
    auto* t = owner->Owner().AddComponent<AnimationScreenTransition>();
    t->clip = clip;
    int first = 0, second = 0;
    t->Animate(screen, [&] { ++first; });
    // The first pose is applied by Animate itself, so the screen is not drawn for a frame at its
    // old place.
    EXPECT_FLOAT_EQ(screen->AnchoredPosition().x, -400);
    // 0.3 s of a clip lasting 0.5 s, so the run is still open when it is replaced.
    Run(0.3f, 6);
    EXPECT_EQ(first, 0);
    t->playReverse = true;
    t->Animate(screen, [&] { ++second; });  // the unfinished run finishes first
    EXPECT_EQ(first, 1);
    EXPECT_FLOAT_EQ(screen->AnchoredPosition().x, 0);  // backwards from the end
    EXPECT_TRUE(player->IsPlayingBackwards());
    // A whole second passes here, twice the clip's length, and the callback must still be waiting
    // because game time stands still.
    Time::timeScale = 0;  // the wait is on game time
    Run(1.0f);
    EXPECT_EQ(second, 0);
    Time::timeScale = 1;
    Run(0.6f);
    EXPECT_EQ(second, 1);
    // Played backwards, the run ends on the clip's first key, which is -400.
    EXPECT_FLOAT_EQ(screen->AnchoredPosition().x, -400);
    EXPECT_FALSE(t->IsAnimating());

    // Disabled mid-run: the wait stops, the callback still runs, once.
    int third = 0;
    t->Animate(screen, [&] { ++third; });
    Run(0.1f, 2);
    // Disabling the component runs the pending callback inside this call; enabling it again must
    // neither resume the run nor call back a second time.
    t->SetEnabled(false);
    EXPECT_EQ(third, 1);
    t->SetEnabled(true);
    Run(1.0f);
    EXPECT_EQ(third, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // Switched off, nothing can time a run: the root takes the clip's last pose and the callback runs.
    t->SetEnabled(false);
    t->playReverse = false;
    int fourth = 0;
    // Everything happens within the call: with the component disabled and the clip playing
    // forwards, the screen jumps to the last key, x = 0, and the callback follows.
    t->Animate(screen, [&] { ++fourth; });
    EXPECT_EQ(fourth, 1);
    EXPECT_FLOAT_EQ(screen->AnchoredPosition().x, 0);
    EXPECT_FALSE(player->IsPlaying());
}

TEST_F(TransitionTest, ClipRunWithoutAPlayerLogsAndCallsBackAtOnce) {
    auto* t = owner->Owner().AddComponent<AnimationScreenTransition>();
    std::vector<std::string> errors;
    // Only errors are collected, so other log lines cannot upset the count of one.
    const auto sub = Log::Subscribe([&](const LogMessage& m) {
        if (m.severity == LogSeverity::Error) errors.emplace_back(m.text);
    });
    int done = 0;
    t->Animate(screen, [&] { ++done; });
    // Unsubscribed before the checks, because the listener writes to a local vector and a failing
    // ASSERT returns at once.
    Log::Unsubscribe(sub);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 finds a match only at the very start, so this asks whether the message
    // begins with the text.
    EXPECT_EQ(errors[0].rfind("[LegacyAnimationScreenTransition] No Animation component in screen", 0), 0u)
        << errors[0];
    Run(1.0f);
    EXPECT_EQ(done, 1);
}

}  // namespace

namespace {

using UI::Components::UIScroller;

// Builds paged strips. Each call of Make adds a new strip and points the fields at it, so left and
// right belong to the latest strip, while completed goes on collecting from all of them.
class ScrollerTest : public WidgetsTest {
protected:
    // A one-row strip of `columns` cells of width `cell`, paged by `perMove`.
    UIScroller& Make(int columns, int32_t perMove, float cell = 100, bool loop = false) {
        RectTransform& view = Rect("view");
        RectTransform& content = RectTransform::CreateObject("content", &view);
        grid = content.Owner().AddComponent<GridLayoutGroup>();
        grid->SetCellSize({cell, 100});
        // A single fixed row makes the number of columns equal to the number of items.
        grid->constraint = GridLayoutGroup::Constraint::FixedRowCount;
        grid->SetConstraintCount(1);
        for (int i = 0; i < columns; ++i) RectTransform::CreateObject(("item" + std::to_string(i)).c_str(), &content);
        left = Rect("left").Owner().AddComponent<Button>();
        right = Rect("right").Owner().AddComponent<Button>();
        scroller = view.Owner().AddComponent<UIScroller>();
        scroller->columnsPerMove = perMove;
        scroller->cellSize = grid;
        scroller->targetRect = &content;
        scroller->leftButtons.push_back({"left", left});
        scroller->rightButtons.push_back({"right", right});
        scroller->isScrollLoopable = loop;
        scroller->onMoveComplete.AddListener([this](int32_t c) { completed.push_back(c); });
        // Frames before and after Init give the layout and the scroller time to settle before a
        // test reads the column count.
        engine.Step(0.016);
        scroller->Init();
        engine.Step(0.016);
        engine.Step(0.016);
        return *scroller;
    }
    void Settle() {
        // Forty frames of 0.025 s make one second, long enough for a move to finish.
        for (int i = 0; i < 40; ++i) engine.Step(0.025);
    }
    GridLayoutGroup* grid = nullptr;
    UIScroller* scroller = nullptr;
    Button* left = nullptr;
    Button* right = nullptr;
    std::vector<int32_t> completed;
};

TEST_F(ScrollerTest, PagesByColumnsWithinTheEnds) {
    UIScroller& s = Make(12, 5);
    // The furthest column that can stand at the left edge: 12 columns less the 5 of a page.
    EXPECT_EQ(s.TotalColumns(), 7);
    EXPECT_FALSE(left->interactable);
    s.MoveRight();
    s.MoveRight();  // dropped: a move is animating
    Settle();
    EXPECT_EQ(s.CurrentColumn(), 5);
    // Five columns of 100 units each, and the content moves left, so the position is negative.
    EXPECT_EQ(s.GetContent()->AnchoredPosition().x, -500);
    // 5 + 5 would be column 10; the move is cut to the last position, 7.
    s.MoveRight();
    Settle();
    EXPECT_EQ(s.CurrentColumn(), 7);
    EXPECT_FALSE(right->interactable);
    s.MoveToColumn(7);  // no move, no event
    s.MoveLeftAll();
    Settle();
    EXPECT_EQ(s.CurrentColumn(), 0);
    // Three events for the moves that ran: neither the call dropped during a move nor the one to
    // the current column adds an entry.
    EXPECT_EQ(completed, (std::vector<int32_t>{5, 7, 0}));
}

TEST_F(ScrollerTest, DegenerateStripsNeitherCrashNorBlock) {
    // Column size 0: nothing scrolls.
    UIScroller& flat = Make(12, 5, 0);
    EXPECT_EQ(flat.TotalColumns(), 0);
    flat.MoveRight();
    Settle();
    EXPECT_FALSE(right->interactable);
    EXPECT_FALSE(left->interactable);

    // Endless mode one move short (TotalColumns -1): moves end without wrapping by zero.
    UIScroller& shortStrip = Make(4, 5, 100, true);
    // 4 columns less a page of 5. In endless mode a wrap over TotalColumns + 1 positions would
    // have 0 as its divisor here.
    EXPECT_EQ(shortStrip.TotalColumns(), -1);
    shortStrip.MoveLeft();
    Settle();
    shortStrip.MoveRight();
    Settle();
    EXPECT_FALSE(shortStrip.IsMoving());

    // Endless, 8 columns by 1: after a rotation an index far below zero wraps into range.
    UIScroller& loop = Make(8, 1, 100, true);
    loop.MoveLeft();
    Settle();
    // Far more than one turn below zero, so adding the length once would not bring it back; the
    // result must lie in 0..7.
    loop.MoveToColumn(-1'000'000'000);
    Settle();
    EXPECT_GE(loop.SelectedColumn(), 0);
    EXPECT_LE(loop.SelectedColumn(), loop.TotalColumns());

    // Disabled mid-move: the move ends in place and the next one runs.
    UIScroller& paged = Make(12, 5);
    paged.MoveRight();
    // The frame of 0.1 s falls inside the move, so disabling has something to end. The content
    // then stands at its target, -500, and not somewhere between.
    engine.Step(0.1);
    paged.SetEnabled(false);
    EXPECT_FALSE(paged.IsMoving());
    EXPECT_EQ(paged.GetContent()->AnchoredPosition().x, -500);
    paged.SetEnabled(true);
    paged.MoveLeft();
    Settle();
    EXPECT_EQ(paged.CurrentColumn(), 0);
}

}  // namespace

namespace {

using UI::Components::SearchBar;

TEST_F(WidgetsTest, SearchReportsLowerCasedTextOnceTypingPausesAndKeepsItOverADisable) {
    SceneObject& o = Rect("search").Owner();
    o.SetActive(false);
    InputField* input = RectTransform::CreateObject("field", &o.GetTransform()).Owner().AddComponent<InputField>();
    auto* bar = o.AddComponent<SearchBar>();
    bar->inputField = input;
    std::vector<std::string> reported;
    bar->onSearchInputChange = [&](std::string t) { reported.push_back(t); };
    o.SetActive(true);

    input->SetText("Sword");
    // 3.9 s after the last key nothing has been reported yet; the following five seconds take it
    // past the pause.
    for (int i = 0; i < 39; ++i) engine.Step(0.1);
    EXPECT_TRUE(reported.empty());  // still within the pause
    for (int i = 0; i < 50; ++i) engine.Step(0.1);
    EXPECT_EQ(reported, (std::vector<std::string>{"sword"}));  // once, however long the pause
    input->SetText("SWORD");
    // Ending the edit closes the typing at once, but "SWORD" lower-cased equals the last report,
    // so nothing is sent.
    bar->OnEndEditing("SWORD");
    EXPECT_FALSE(bar->IsTyping());
    EXPECT_EQ(reported.size(), 1u);  // same lower-cased text
    input->SetText("Shield");
    bar->OnEndEditing("Shield");  // enter before the pause: at once
    EXPECT_EQ(reported.back(), "shield");

    bar->SetEnabled(false);
    bar->SetEnabled(true);
    EXPECT_EQ(input->Text(), "Shield");  // the player's text stays
    for (int i = 0; i < 50; ++i) engine.Step(0.1);
    // Five seconds after the component came back there are still two reports, "sword" and
    // "shield": enabling does not send the kept text again.
    EXPECT_EQ(reported.size(), 2u);
}

}  // namespace

namespace {

using UI::Components::UIDrag;
using UI::Components::UIDragAndResize;

TEST_F(WidgetsTest, DragMovesInCanvasUnitsAndReportsOnlyRealChanges) {
    canvas->SetScaleMode(Canvas::ScaleMode::Fixed);
    canvas->SetScaleFactor(2);  // two pixels per canvas unit
    RectTransform& panel = Rect("panel");
    panel.SetAnchoredPosition({100, 100});
    auto* drag = panel.Owner().AddComponent<UIDrag>();
    drag->target = &panel;
    int ends = 0;
    drag->onDragEnd = [&] { ++ends; };
    PointerEvent e;
    drag->OnBeginDrag(e);
    // A pointer delta is in pixels. At two pixels per unit, 20 and -10 move the panel by 10 and
    // -5, from 100, 100 to 110, 95.
    e.delta = {20, -10};
    drag->OnDrag(e);
    EXPECT_EQ(panel.AnchoredPosition(), Vector2(110, 95));
    e.delta = {-20, 10};
    drag->OnDrag(e);
    drag->OnEndDrag(e);
    EXPECT_EQ(ends, 0);  // back where it started
    // The event still carries -20, 10, so this drag ends 10 to the left and 5 above its start and
    // counts as a real change.
    drag->OnBeginDrag(e);
    drag->OnDrag(e);
    drag->OnEndDrag(e);
    EXPECT_EQ(ends, 1);
}

TEST_F(WidgetsTest, ResizeKeepsWithinLimitsOrFixedWhenTheyMeet) {
    RectTransform& panel = Rect("panel");
    auto* resize = panel.Owner().AddComponent<UIDragAndResize>();
    resize->target = &panel;
    struct Case {
        int32_t wMin, wMax;
        float dx, dy;
        Vector2 size;
    };
    // The starting size is 300 x 200. A drag of 500 would make 800 and is cut to 500; one of -500
    // would make -200 and is cut to 100.
    const Case cases[] = {
        {300, 300, 500, 0, {300, 200}},   // equal limits: the width stays
        {100, 500, 500, 0, {500, 200}},   // stops at the maximum
        {100, 500, -500, 0, {100, 200}},  // and at the minimum
        {100, 500, 50, -40, {350, 240}},  // dragging down makes it taller
    };
    for (const Case& c : cases) {
        // The size is put back for each case, so no case depends on the one before.
        panel.SetSizeDelta({300, 200});
        resize->widthMin = c.wMin;
        resize->widthMax = c.wMax;
        resize->heightMin = 0;
        resize->heightMax = 1000;
        PointerEvent e;
        e.delta = {c.dx, c.dy};
        resize->OnBeginDrag(e);
        resize->OnDrag(e);
        EXPECT_EQ(panel.SizeDelta(), c.size) << c.wMin << ".." << c.wMax << " by " << c.dx;
    }
}

}  // namespace

namespace {

using UI::Components::InScreenRect;

TEST_F(WidgetsTest, InScreenRectKeepsThePopupInsideLeftAndTopWinning) {
    RectTransform& parent = Rect("parent");
    parent.SetSizeDelta({400, 300});
    RectTransform& popup = RectTransform::CreateObject("popup", &parent);
    auto* fit = popup.Owner().AddComponent<InScreenRect>();
    fit->parentRT = &parent;
    fit->targetRT = &popup;
    fit->paddingLeft = fit->paddingRight = fit->paddingTop = fit->paddingDown = 10;
    struct Case {
        Vector2 size, at, expected;
    };
    // Positions are those of the popup's top left corner from the parent's, with y negative
    // downwards. In a 400 x 300 parent with padding 10, a popup of 100 x 50 can go right to 400 -
    // 10 - 100 = 290 and down to -(300 - 10 - 50) = -240.
    const Case cases[] = {
        {{100, 50}, {350, -280}, {290, -240}},  // pushed back from the right and the bottom
        {{100, 50}, {-30, 20}, {10, -10}},      // from the left and the top
        {{500, 50}, {0, -10}, {10, -10}},       // wider than the room: the left padding wins
        {{0, 0}, {0, 0}, {10, -10}},            // zero size
    };
    for (const Case& c : cases) {
        popup.SetSizeDelta(c.size);
        popup.SetAnchoredPosition(c.at);
        // Fit does the placing at once, without the routine, so no frame is needed between the
        // cases.
        fit->Fit();
        EXPECT_EQ(popup.AnchoredPosition(), c.expected) << c.at.x << "," << c.at.y;
    }

    // Through the routine, with a canvas group hiding it for the measuring frame.
    auto* group = popup.Owner().AddComponent<CanvasGroup>();
    fit->canvasGroup = group;
    popup.SetAnchoredPosition({350, -10});
    popup.SetSizeDelta({100, 50});
    engine.Step(0.016);
    // The routine hides the popup through the group's alpha, places it over the next frames and
    // then shows it, so the player does not see it jump from 350 to 290.
    fit->AdjustPosition();
    EXPECT_FLOAT_EQ(static_cast<float>(group->alpha), 0.0f);
    engine.Step(0.016);
    engine.Step(0.016);
    EXPECT_FLOAT_EQ(static_cast<float>(group->alpha), 1.0f);
    EXPECT_EQ(popup.AnchoredPosition(), Vector2(290, -10));
}

}  // namespace

namespace {

using UI::Components::ScrollViewDelay;

TEST_F(WidgetsTest, ScrollViewDelayStartsTheViewAfterTheFirstFrameAtItsStart) {
    // A 200 x 200 view over 1000 x 1000 content scrolled to the middle; bars as given.
    struct Case {
        const char* name;
        bool bars, hasDefaultPos, disableEarly;
        Vector2 expected;
    };
    // Normalised positions run from 0 at the left and bottom to 1 at the right and top, so without
    // bars the start is 0, 1. Bars that run the other way have their start at the opposite ends,
    // giving 1, 0.
    const Case cases[] = {
        {"bars right-to-left, top-to-bottom", true, true, false, {1, 0}},
        {"no bars: left and top", false, true, false, {0, 1}},
        {"no default position", false, false, false, {0.5f, 0.5f}},
        {"disabled before its first frame", false, true, true, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        RectTransform& view = Rect("view");
        view.SetSizeDelta({200, 200});
        view.Owner().AddComponent<Image>();
        auto* scroll = view.Owner().AddComponent<ScrollView>();
        RectTransform& content = RectTransform::CreateObject("content", &view);
        content.SetAnchorMin({0, 1});
        content.SetAnchorMax({0, 1});
        content.SetPivot({0, 1});
        content.SetSizeDelta({1000, 1000});
        // 800 units are hidden in each direction (1000 - 200), so an offset of 400 is the middle,
        // 0.5.
        content.SetAnchoredPosition({-400, 400});
        scroll->content = &content;
        scroll->movementType = ScrollView::MovementType::Clamped;
        if (c.bars) {
            auto* h = Rect("h").Owner().AddComponent<Scrollbar>();
            h->SetDirection(SliderDirection::RightToLeft);
            auto* v = Rect("v").Owner().AddComponent<Scrollbar>();
            v->SetDirection(SliderDirection::TopToBottom);
            scroll->SetHorizontalScrollbar(h);
            scroll->SetVerticalScrollbar(v);
            // Set once more after the bars are attached, so that this case too begins from the
            // middle.
            content.SetAnchoredPosition({-400, 400});
        }
        auto* delay = view.Owner().AddComponent<ScrollViewDelay>();
        delay->hasDefaultPos = c.hasDefaultPos;
        // Adding the delay switches the scroll view off straight away; the first frame, or
        // disabling the delay, must bring it back.
        EXPECT_FALSE(scroll->Enabled()) << c.name;
        if (c.disableEarly) delay->SetEnabled(false);
        engine.Step(0.016);
        EXPECT_TRUE(scroll->Enabled()) << c.name;
        EXPECT_NEAR(scroll->HorizontalNormalizedPosition(), c.expected.x, 1e-3) << c.name;
        EXPECT_NEAR(scroll->VerticalNormalizedPosition(), c.expected.y, 1e-3) << c.name;
        // Removed at once, so the next case starts without this view.
        SceneObject::DestroyImmediate(&view.Owner());
    }
}

}  // namespace

namespace {

using UI::Components::FillAmountFollow;
using UI::Components::UIRectViewPort;
using UI::Components::VisibleInRectangle;

TEST_F(WidgetsTest, ViewportConvertsScreenPointsClampedAndSurvivesAZeroSizeRectangle) {
    RectTransform& r = Rect("pad");  // centred on the 1080 x 1920 screen, one unit per pixel
    r.SetSizeDelta({200, 100});
    auto* port = r.Owner().AddComponent<UIRectViewPort>();
    struct Case {
        Vector2 screen;
        Vector3 normalized;
        Vector2 local;
    };
    // The pad covers x 440..640 and y 910..1010 on the screen. The point 590, 1010 is 150 of 200
    // across and 100 of 100 up, so 0.75, 1, and 50, 50 from the centre.
    const Case cases[] = {
        {{540, 960}, {0.5f, 0.5f, 0}, {0, 0}},
        {{440, 910}, {0, 0, 0}, {-100, -50}},
        {{590, 1010}, {0.75f, 1, 0}, {50, 50}},
        {{2040, 10}, {1, 0, 0}, {1500, -950}},  // outside: clamped, the local point is not
    };
    for (const Case& c : cases) {
        EXPECT_EQ(port->Convert(c.screen), c.normalized) << c.screen.x << "," << c.screen.y;
        EXPECT_EQ(port->LocalPoint(), c.local) << c.screen.x << "," << c.screen.y;
    }
    // Without a width or height there is nothing to divide by, and the result must be zero rather
    // than not-a-number.
    r.SetSizeDelta({0, 0});
    EXPECT_EQ(port->Convert({540, 960}), Vector3(0, 0, 0));
    EXPECT_EQ(port->ScreenPosition(), Vector2(0, 0));  // no pointer seen yet
}

TEST_F(WidgetsTest, VisibleInRectangleReportsEntriesAndExits) {
    RectTransform& area = Rect("area");
    area.SetSizeDelta({400, 400});
    RectTransform& item = RectTransform::CreateObject("item", &area);
    auto* watch = item.Owner().AddComponent<VisibleInRectangle>();
    watch->visibilityRect = &area;
    std::vector<std::string> seen;
    watch->IsVisible.AddListener([&] { seen.push_back("in"); });
    watch->IsInVisible.AddListener([&] { seen.push_back("out"); });
    struct Case {
        Vector2 size, at;
        bool fully;
        const char* expected;  // the event of this step, "" for none
    };
    // The order matters, as an event is raised only when the state differs from the frame before.
    // The area reaches from -200 to 200. An item of 100 at 180 spans 130..230, so it has corners
    // inside but is not fully inside; at 150, 150 its far corner lies exactly on 200.
    const Case cases[] = {
        {{100, 100}, {0, 0}, false, "in"},     // the first frame reports a visible rectangle
        {{100, 100}, {0, 0}, false, ""},       // no change, no event
        {{100, 100}, {180, 0}, false, ""},     // half out still counts
        {{100, 100}, {180, 0}, true, "out"},   // but not when it must be fully visible
        {{100, 100}, {150, 150}, true, "in"},  // corners on the edges count
        {{600, 600}, {0, 0}, false, "out"},    // covering the area with every corner outside
        {{100, 100}, {500, 0}, false, ""},    {{0, 0}, {10, 10}, false, "in"},  // a point inside
    };
    for (const Case& c : cases) {
        seen.clear();
        item.SetSizeDelta(c.size);
        item.SetAnchoredPosition(c.at);
        watch->beFullyVisible = c.fully;
        engine.Step(0.016);
        EXPECT_EQ(seen,
                  std::string(c.expected).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
            << c.at.x << "," << c.at.y << " " << c.size.x;
    }
    // Resetting forgets the last state, so the unchanged item is reported as visible again. The
    // record is cleared afterwards to count only what the next frame raises.
    watch->ForceResetVisible();
    seen.clear();
    engine.Step(0.016);
    EXPECT_EQ(seen, (std::vector<std::string>{"in"}));
    area.SetSizeDelta({0, 0});  // an area without size shows nothing
    seen.clear();
    engine.Step(0.016);
    EXPECT_EQ(seen, (std::vector<std::string>{"out"}));

    // Without a visibility rectangle it switches itself off.
    auto* lone = Rect("lone").Owner().AddComponent<VisibleInRectangle>();
    // A frame is enough for it to find no rectangle set and disable itself.
    engine.Step(0.016);
    EXPECT_FALSE(lone->Enabled());
}

TEST_F(WidgetsTest, FillAmountFollowRidesTheFillAndHidesAtZero) {
    RectTransform& barRect = Rect("bar");
    barRect.SetSizeDelta({300, 20});
    auto* bar = barRect.Owner().AddComponent<Image>();
    bar->fillAmount = 0.5f;
    RectTransform& marker = RectTransform::CreateObject("edge", &barRect);
    marker.SetLocalPosition({0, 7, 3});
    auto* follow = marker.Owner().AddComponent<FillAmountFollow>();
    follow->fillBar = bar;  // no fillBarRect: the bar's own rectangle
    engine.Step(0.016);
    // Half of 300 is 150, less the default margin of 20. The marker keeps its own y of 7, while
    // its z is set to 0.
    EXPECT_EQ(marker.LocalPosition(), Vector3(130, 7, 0));
    RectTransform& wide = Rect("wide");
    wide.SetSizeDelta({1000, 20});
    // A rectangle given explicitly takes the place of the bar's own, so a full bar now means 1000
    // units.
    follow->fillBarRect = &wide;
    follow->EdgeMargin = 0;
    bar->fillAmount = 1.0f;
    engine.Step(0.016);
    EXPECT_EQ(marker.LocalPosition(), Vector3(1000, 7, 0));

    // The marker's look: a graphic of its own, a child shown and a child the game keeps hidden.
    auto* glow = marker.Owner().AddComponent<Image>();
    SceneObject& label = RectTransform::CreateObject("label", &marker).Owner();
    SceneObject& spare = RectTransform::CreateObject("spare", &marker).Owner();
    spare.SetActive(false);
    bar->fillAmount = 0.0f;
    engine.Step(0.016);
    EXPECT_TRUE(follow->Shown());  // shown at zero unless asked to hide
    EXPECT_EQ(marker.LocalPosition(), Vector3(0, 7, 0));
    follow->HideWhenNotFilled = true;
    engine.Step(0.016);
    EXPECT_FALSE(follow->Shown());
    // Hiding works on the parts: the marker's graphic is disabled and the shown child deactivated.
    // Deactivating the marker's own object would stop the follower too, and it could not bring the
    // marker back.
    EXPECT_FALSE(glow->Enabled());
    EXPECT_FALSE(label.ActiveSelf());
    EXPECT_TRUE(marker.Owner().ActiveSelf());  // the follower keeps running on it
    bar->fillAmount = 0.4f;
    engine.Step(0.016);
    EXPECT_TRUE(follow->Shown());  // back as soon as the bar fills again
    EXPECT_TRUE(glow->Enabled());
    EXPECT_TRUE(label.ActiveSelf());
    EXPECT_FALSE(spare.ActiveSelf());  // only what it hid comes back
    EXPECT_EQ(marker.LocalPosition(), Vector3(400, 7, 0));
    // The marker is hidden once more, so that disabling the follower has something to restore.
    bar->fillAmount = 0.0f;
    engine.Step(0.016);
    follow->SetEnabled(false);  // a follower switched off leaves the marker shown
    EXPECT_TRUE(glow->Enabled());
    EXPECT_TRUE(label.ActiveSelf());
    follow->SetEnabled(true);
    bar->fillAmount = 0.4f;
    engine.Step(0.016);

    // Losing the bar must not move the marker: it stays at 400, where 0.4 of 1000 put it.
    follow->fillBar = nullptr;  // nothing to follow: left alone
    engine.Step(0.016);
    EXPECT_EQ(marker.LocalPosition(), Vector3(400, 7, 0));
}

TEST_F(WidgetsTest, NewWidgetsLoadFromTemplatesAndRefuseFieldsOfTheWrongKind) {
    auto tmpl = engine::content::BuildObjectTemplate(
        R"json({"name":"Edge","transform":{"type":"Engine.RectTransform"},
        "components":[{"type":"FillAmountFollow","fields":{"EdgeMargin":8,"HideWhenNotFilled":true}},
                      {"type":"UI.Components.VisibleInRectangle","fields":{"beFullyVisible":true}},
                      {"type":"AnimationScreenTransition","fields":{"playReverse":true}},
                      {"type":"UI.Components.ScrollViewDelay","fields":{"hasDefaultPos":false}}]})json",
        "edge.json", [](std::string_view) { return nullptr; });
    SceneObject* edge = tmpl->Instantiate();
    EXPECT_FLOAT_EQ(edge->GetComponent<FillAmountFollow>()->EdgeMargin, 8);
    EXPECT_TRUE(edge->GetComponent<FillAmountFollow>()->HideWhenNotFilled);
    EXPECT_TRUE(edge->GetComponent<VisibleInRectangle>()->beFullyVisible);
    EXPECT_TRUE(edge->GetComponent<AnimationScreenTransition>()->playReverse);
    EXPECT_FALSE(edge->GetComponent<ScrollViewDelay>()->hasDefaultPos);

    struct Bad {
        const char* type;
        const char* field;
        const char* value;
    };
    // Each value is valid JSON of the wrong kind for its field: text for a number, text for a
    // flag, a list for a flag.
    const Bad bad[] = {
        {"FillAmountFollow", "EdgeMargin", "\"wide\""},
        {"UI.Components.VisibleInRectangle", "beFullyVisible", "\"yes\""},
        {"AnimationScreenTransition", "playReverse", "[1]"},
        {"UI.Components.ScrollViewDelay", "hasDefaultPos", "\"no\""},
    };
    for (const Bad& b : bad) {
        // The value goes in as it stands, since the table already includes its quotes; the first
        // case ends in "fields":{"EdgeMargin":"wide"}}]}.
        const std::string json = std::string(R"({"name":"X","components":[{"type":")") + b.type + R"(","fields":{")" +
                                 b.field + "\":" + b.value + "}}]}";
        try {
            engine::content::BuildObjectTemplate(json, "bad.json", [](std::string_view) { return nullptr; });
            // ADD_FAILURE does not return, so the remaining cases are still tried after one is
            // wrongly accepted.
            ADD_FAILURE() << "accepted " << json;
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("bad.json"), std::string::npos) << what;
            EXPECT_NE(what.find(b.field), std::string::npos) << what;
        }
    }
}

}  // namespace

namespace {

TEST_F(TransitionTest, ScriptsReachTheNewComponentsAsAScreenWould) {
    // The core classes are registered before the runtime binds what is registered; the script
    // below uses them as well as the widgets.
    engine::RegisterCoreClasses();
    engine::script::ScriptRuntime runtime;
    runtime.RegisterAllClasses();
    auto clip = engine::tween::AnimationClip::Parse(
        R"json({"length": 0.2, "curves": [{"property": "alpha", "keys": [[0, 0], [0.2, 1]]}]})json", "fade_in.anim");
    screen->Owner().AddComponent<engine::tween::AnimationPlayer>();
    auto* t = owner->Owner().AddComponent<AnimationScreenTransition>();
    t->clip = clip;
    RectTransform& item = RectTransform::CreateObject("item", screen);
    item.SetSizeDelta({10, 10});
    runtime.SetGlobal("transition", t);
    runtime.SetGlobal("screen", screen);
    runtime.SetGlobal("item", &item);
    // The script does what C++ does above: passes a function as the callback, adds components by
    // type name, sets a reference field and listens to an event. The point 0, 0 is the screen's
    // corner, far outside the small item near the middle, so it converts to the clamped zero.
    runtime.DoString(R"(
      done = 0
      transition:Animate(screen, function() done = done + 1 end)
      local port = item.sceneObject:AddComponent("UI.Components.UIRectViewPort")
      local p = port:Convert(Engine.Vector2(0, 0))
      converted = p.x == 0 and p.y == 0 and p.z == 0
      local watch = item.sceneObject:AddComponent("UI.Components.VisibleInRectangle")
      watch.visibilityRect = screen
      seen = 0
      watch.IsVisible:AddListener(function() seen = seen + 1 end)
    )",
                     "screen");
    // 0.3 s is more than the clip's 0.2 s, so the run ends. In the same frames the item, 10 x 10
    // inside a screen of 400 x 300, is reported as visible just once.
    Run(0.3f, 6);
    EXPECT_EQ(runtime.GetGlobal("done").AsInt(), 1);
    EXPECT_TRUE(runtime.GetGlobal("converted").AsBool());
    EXPECT_EQ(runtime.GetGlobal("seen").AsInt(), 1);
}

}  // namespace

namespace {

using engine::tween::Ease;

// Values set through properties (setters) travel with every copy, from a template and from a live object,
// and references inside the copied tree point at the copies.
TEST_F(WidgetsTest, CopiesKeepPropertyValuesOfEveryKind) {
    // "#/" refers to the root of this same tree and "#/Bar" to its child, so these are the
    // references that must be redirected in each copy.
    auto tmpl = engine::content::BuildObjectTemplate(
        R"json({"name":"Panel","transform":{"type":"Engine.RectTransform"},
        "components":[{"type":"Engine.GridLayoutGroup",
                       "fields":{"cellSize":[120,80],"constraintCount":3,"paddingLeft":7,"paddingBottom":4}},
                      {"type":"Engine.ToggleGroup"},
                      {"type":"Engine.ScrollView","fields":{"verticalScrollbar":"#/Bar"}}],
        "children":[
          {"name":"Toggle","transform":{"type":"Engine.RectTransform"},
           "components":[{"type":"Engine.Toggle","fields":{"isOn":true,"group":"#/"}}]},
          {"name":"Bar","transform":{"type":"Engine.RectTransform"},
           "components":[{"type":"Engine.Scrollbar","fields":{"direction":"BottomToTop"}}]},
          {"name":"Slider","transform":{"type":"Engine.RectTransform"},
           "components":[{"type":"Engine.Slider","fields":{"direction":"TopToBottom"}}]}]})json",
        "panel.json", [](std::string_view) { return nullptr; });

    struct Case {
        const char* what;
        std::function<bool(SceneObject& copy)> holds;
    };
    auto child = [](SceneObject& root, const char* name) -> SceneObject& {
        Transform* t = root.GetTransform().Find(name);
        // A missing child throws with its name, which fails the test with a reason instead of
        // following a null pointer.
        if (!t) throw std::runtime_error(std::string("no ") + name);
        return t->Owner();
    };
    const Case cases[] = {
        {"grid cell size",
         [](SceneObject& c) { return c.GetComponent<GridLayoutGroup>()->CellSize() == Vector2(120, 80); }},
        {"grid constraint count",
         [](SceneObject& c) { return c.GetComponent<GridLayoutGroup>()->ConstraintCount() == 3; }},
        {"grid padding",
         [](SceneObject& c) {
             auto* g = c.GetComponent<GridLayoutGroup>();
             return g->PaddingLeft() == 7 && g->PaddingBottom() == 4;
         }},
        {"toggle on", [&](SceneObject& c) { return child(c, "Toggle").GetComponent<Toggle>()->IsOn(); }},
        {"toggle group is the copy's",
         [&](SceneObject& c) {
             // The group is compared with the one on this copy's own root; a reference left
             // pointing at the template or at the other copy would differ.
             return child(c, "Toggle").GetComponent<Toggle>()->Group() == c.GetComponent<ToggleGroup>();
         }},
        {"scrollbar direction",
         [&](SceneObject& c) {
             return child(c, "Bar").GetComponent<Scrollbar>()->GetDirection() == SliderDirection::BottomToTop;
         }},
        {"slider direction",
         [&](SceneObject& c) {
             return child(c, "Slider").GetComponent<Slider>()->GetDirection() == SliderDirection::TopToBottom;
         }},
        {"scroll view scrollbar is the copy's",
         [&](SceneObject& c) {
             return c.GetComponent<ScrollView>()->VerticalScrollbar() == child(c, "Bar").GetComponent<Scrollbar>();
         }},
    };
    SceneObject* fromTemplate = tmpl->Instantiate(canvas->GetRectTransform());
    // The second copy is made from the first, not from the template, so values must survive both
    // ways of copying.
    SceneObject* fromLive = SceneObject::Instantiate(*fromTemplate, canvas->GetRectTransform());
    engine.Step(0.016);
    // The same checks run on both copies, and the message tells which of them failed.
    for (SceneObject* copy : {fromTemplate, fromLive})
        for (const Case& c : cases)
            EXPECT_TRUE(c.holds(*copy)) << c.what << (copy == fromTemplate ? " (from the template)" : " (from a copy)");
}

// A field whose enumeration another class declares (a transition's ease) takes its member names; a wrong
// name is refused with the template, the field and the names it allows.
TEST_F(WidgetsTest, EnumerationNamesDeclaredOnAnotherClassLoad) {
    auto tmpl = engine::content::BuildObjectTemplate(
        R"json({"name":"Screen","components":[{"type":"ScaleScreenTransition","fields":{"ease":"OutQuad"}},
                                             {"type":"SlideScreenTransition","fields":{"origin":"Right"}}]})json",
        "screen.json", [](std::string_view) { return nullptr; });
    SceneObject* screen = tmpl->Instantiate();
    EXPECT_EQ(screen->GetComponent<ScaleScreenTransition>()->ease, Ease::OutQuad);
    EXPECT_EQ(screen->GetComponent<SlideScreenTransition>()->origin, SlideScreenTransition::Position::Right);

    try {
        engine::content::BuildObjectTemplate(
            R"json({"name":"Screen","components":[{"type":"ScaleScreenTransition","fields":{"ease":"Sideways"}}]})json",
            "bad.json", [](std::string_view) { return nullptr; });
        FAIL() << "expected a refusal";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // The quoted parts are the field and the rejected name; OutQuad and Linear stand for the
        // list of allowed names that the message must carry.
        for (const char* part : {"bad.json", "'ease'", "'Sideways'", "Ease", "OutQuad", "Linear"})
            EXPECT_NE(what.find(part), std::string::npos) << part << " missing from: " << what;
    }
}

}  // namespace
