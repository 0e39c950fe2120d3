// Clicks through the event system: ray casting in drawing order, what is skipped, what blocks, and where
// the click lands.
#include "engine/ui/event_system.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/text_label.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Each test starts with one canvas and one event system. Buttons made here append their own name
// to `clicks`, so a test checks which handler ran as well as what the event system returns.
class EventSystemTest : public engine::ui::testing::UiTest {
protected:
    // Both members are references and must be bound here. The canvas is created first because it
    // is declared first.
    EventSystemTest() : canvas(MakeCanvas()), events(*SceneObject::Create("events")->AddComponent<EventSystem>()) {}

    // A button with an image, at screen pixels (x, y, w, h) on `parent` (the canvas by default).
    Button& MakeButton(const char* name, float x, float y, float w, float h, Transform* parent = nullptr) {
        RectTransform& rect = MakeRect(name, parent ? *parent : *canvas.GetRectTransform(), x, y, w, h);
        rect.Owner().AddComponent<Image>();
        auto* button = rect.Owner().AddComponent<Button>();
        // The lambda keeps the pointer, not a copy of the text, so `name` must outlive the button;
        // the tests pass string literals.
        button->onClick.AddListener([this, name] { clicks.push_back(name); });
        return *button;
    }
    std::vector<std::string> ClickAt(float x, float y) {
        // Clearing first makes the result cover this one click. Tests that press and release by
        // hand read `clicks` directly and let it add up.
        clicks.clear();
        events.Click({x, y});
        return clicks;
    }
    using Names = std::vector<std::string>;

    Canvas& canvas;
    EventSystem& events;
    std::vector<std::string> clicks;
};

// "back" covers 100..400 on both axes and "front" 200..500, so 250 lies in both, 150 only in
// "back", 450 only in "front" and 50 in neither.
TEST_F(EventSystemTest, TopmostGraphicWinsAndEmptySpaceClicksNothing) {
    MakeButton("back", 100, 100, 300, 300);
    MakeButton("front", 200, 200, 300, 300);  // later sibling: drawn over "back"
    EXPECT_EQ(EventSystem::Current(), &events);
    EXPECT_EQ(ClickAt(250, 250), Names{"front"});
    EXPECT_EQ(ClickAt(150, 150), Names{"back"});
    EXPECT_EQ(ClickAt(450, 450), Names{"front"});
    EXPECT_EQ(ClickAt(50, 50), Names{});
    EXPECT_EQ(events.Click({50, 50}), nullptr);
}

TEST_F(EventSystemTest, HitsComeTopmostFirstAndClicksClimbToTheNearestHandler) {
    MakeButton("button", 100, 100, 300, 100);
    // Made after "button" and therefore drawn over it, covering it completely.
    RectTransform& panel = MakeRect("panel", *canvas.GetRectTransform(), 0, 0, 1080, 1920);
    panel.Owner().AddComponent<Image>();
    Button& inner = MakeButton("inner", 100, 100, 300, 100, &panel);
    // A caption over the inner button: hit first, and the click goes up to the button that holds it.
    RectTransform& caption = MakeRect("caption", inner.GetTransform(), 10, 10, 100, 50);
    caption.Owner().AddComponent<TextLabel>();

    std::vector<std::string> order;
    // The caption covers pixels 110..210 x 110..160, so the point lies in all four graphics.
    // Children are drawn after their parent and later siblings after earlier ones; the hit list
    // runs through that order backwards.
    for (const GraphicHit& hit : events.RaycastAll({150, 150})) order.push_back(hit.object->Name());
    EXPECT_EQ(order, (Names{"caption", "inner", "panel", "button"}));
    EXPECT_EQ(ClickAt(150, 150), Names{"inner"});
    // The result is the object that took the click, not the caption that was hit.
    EXPECT_EQ(events.Click({150, 150}), &inner.Owner());
}

TEST_F(EventSystemTest, SkippedGraphicsLetTheClickThrough) {
    MakeButton("below", 0, 0, 500, 500);
    Button& above = MakeButton("above", 0, 0, 500, 500);
    auto* image = above.GetComponent<Image>();

    // Each block switches one thing off and restores it before the next, so every "below" has a
    // single cause.
    image->raycastTarget = false;
    EXPECT_EQ(ClickAt(10, 10), Names{"below"});
    image->raycastTarget = true;

    image->SetEnabled(false);
    EXPECT_EQ(ClickAt(10, 10), Names{"below"});
    image->SetEnabled(true);

    above.Owner().SetActive(false);
    EXPECT_EQ(ClickAt(10, 10), Names{"below"});
    above.Owner().SetActive(true);

    auto* group = above.Owner().AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;
    EXPECT_EQ(ClickAt(10, 10), Names{"below"});
    group->blocksRaycasts = true;

    // With everything restored "above" wins again, which shows that no earlier switch was left
    // off.
    EXPECT_EQ(ClickAt(10, 10), Names{"above"});
}

TEST_F(EventSystemTest, ANonInteractableButtonSwallowsTheClick) {
    MakeButton("below", 0, 0, 500, 500);
    Button& above = MakeButton("above", 0, 0, 500, 500);
    above.interactable = false;
    // The button's image is still hit, so the click stops there: it is neither handled nor passed
    // on to "below".
    EXPECT_EQ(ClickAt(10, 10), Names{});
    above.interactable = true;
    // The button's own flag is true again, so here the group alone stops the click.
    above.Owner().AddComponent<CanvasGroup>()->interactable = false;
    EXPECT_EQ(ClickAt(10, 10), Names{});
}

TEST_F(EventSystemTest, HigherSortOrderCanvasIsOnTopWhateverTheCreationOrder) {
    Canvas& overlay = MakeCanvas("overlay");
    MakeButton("overlay", 0, 0, 500, 500, overlay.GetRectTransform());
    MakeButton("base", 0, 0, 500, 500);
    EXPECT_EQ(ClickAt(10, 10), Names{"overlay"});  // same order: the canvas enabled later is on top
    canvas.SetSortOrder(1);
    EXPECT_EQ(ClickAt(10, 10), Names{"base"});
    // Sort order 1 no longer helps once the canvas is disabled, because its graphics drop out of
    // the ray cast.
    canvas.SetEnabled(false);
    EXPECT_EQ(ClickAt(10, 10), Names{"overlay"});
}

TEST_F(EventSystemTest, ClicksUseScreenPixelsOnAScaledCanvas) {
    MakeButton("b", 100, 100, 200, 100);  // canvas units
    Canvas::SetScreenSize({540, 960});    // half the reference: the button covers pixels 50..150 x 50..100
    // Pixel 60 is canvas unit 120, inside 100..300 x 100..200. Below, pixel 160 becomes 320 and
    // pixel 110 becomes 220, each past one edge.
    EXPECT_EQ(ClickAt(60, 60), Names{"b"});
    EXPECT_EQ(ClickAt(160, 60), Names{});
    EXPECT_EQ(ClickAt(60, 110), Names{});
}

TEST_F(EventSystemTest, PressAndReleaseMustMeetOnTheSameButton) {
    MakeButton("left", 0, 0, 100, 100);
    MakeButton("right", 200, 0, 100, 100);
    EXPECT_TRUE(events.PointerDown({50, 50}));
    EXPECT_TRUE(events.IsPressed());
    // The release is inside "right" (200..300) but the press was on "left", so neither is clicked.
    EXPECT_EQ(events.PointerUp({250, 50}), nullptr);
    EXPECT_FALSE(events.IsPressed());
    EXPECT_TRUE(clicks.empty());
    // Two fingers at once, each released where it went down.
    EXPECT_TRUE(events.PointerDown({50, 50}, 1));
    EXPECT_TRUE(events.PointerDown({250, 50}, 2));
    EXPECT_NE(events.PointerUp({250, 50}, 2), nullptr);
    EXPECT_NE(events.PointerUp({60, 60}, 1), nullptr);
    // The order follows the releases, not the presses. `clicks` was still empty before the two
    // fingers went down.
    EXPECT_EQ(clicks, (Names{"right", "left"}));
    EXPECT_EQ(events.PointerUp({60, 60}, 1), nullptr);  // not down any more
}

TEST_F(EventSystemTest, AThrowingListenerIsLoggedAndEndsOnlyItsHandler) {
    Button& b = MakeButton("b", 0, 0, 100, 100);
    // Drops the recording listener from MakeButton, leaving the throwing one alone.
    b.onClick.RemoveAllListeners();
    b.onClick.AddListener([] { throw std::runtime_error("listener failed"); });
    std::vector<std::pair<LogSeverity, std::string>> logged;
    // The subscriber holds a reference to `logged`, so it has to be unsubscribed before the vector
    // goes out of scope.
    auto id = Log::Subscribe([&](const LogMessage& m) { logged.emplace_back(m.severity, std::string(m.text)); });
    Log::SetConsoleEnabled(false);
    EXPECT_EQ(events.Click({10, 10}), &b.Owner());
    Log::SetConsoleEnabled(true);
    Log::Unsubscribe(id);
    // Fatal on failure, because the next lines index the first entry.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, LogSeverity::Exception);
    EXPECT_EQ(logged[0].second, "listener failed");
    EXPECT_FALSE(events.IsPressed());
}

}  // namespace
