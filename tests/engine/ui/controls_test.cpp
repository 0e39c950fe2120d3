// The controls driven through the event system as a player drives them: toggles, sliders, scroll views,
// input fields with the keyboard, dropdowns, and layout groups placing children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/time.h"
#include "engine/ui/button.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/slider.h"
#include "engine/ui/text_label.h"
#include "engine/ui/toggle.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Drives the controls with pointer, wheel and keyboard input sent through an event system, then
// checks their values, their callbacks and the rectangles they move. The fixture builds one canvas
// and one event system, and its helpers create rectangles on that canvas or under a given parent.
// Pointer positions are screen points, chosen to fall inside or outside the rectangles a test has
// placed. Input handling and value callbacks are checked right after the call, while inertia,
// spring-back and unprompted layout need frames to be stepped.
class ControlsTest : public engine::ui::testing::UiTest {
protected:
    ControlsTest() : canvas(MakeCanvas()), events(*SceneObject::Create("events")->AddComponent<EventSystem>()) {}

    // Without a parent the rectangle goes directly on the canvas.
    RectTransform& Rect(const char* name, float x, float y, float w, float h, Transform* parent = nullptr) {
        return MakeRect(name, parent ? *parent : *canvas.GetRectTransform(), x, y, w, h);
    }
    template <class T>
    T& Control(const char* name, float x, float y, float w, float h, Transform* parent = nullptr) {
        RectTransform& r = Rect(name, x, y, w, h, parent);
        r.Owner().AddComponent<Image>();
        return *r.Owner().AddComponent<T>();
    }

    Canvas& canvas;
    EventSystem& events;
};

TEST_F(ControlsTest, ToggleGroupKeepsOneOnAndReportsEveryChange) {
    auto& group = *canvas.Owner().AddComponent<ToggleGroup>();
    Toggle& a = Control<Toggle>("a", 0, 0, 100, 100);
    Toggle& b = Control<Toggle>("b", 200, 0, 100, 100);
    // The check mark belongs to a alone. Being set as the toggle's graphic, it is enabled and
    // disabled with the toggle's state.
    auto& check = *Rect("check", 0, 0, 10, 10, &a.GetTransform()).Owner().AddComponent<Image>();
    a.graphic = &check;
    a.SetGroup(&group);
    b.SetGroup(&group);
    std::vector<std::string> log;
    a.onValueChanged.AddListener([&](bool on) { log.push_back(std::string("a ") + (on ? "on" : "off")); });
    b.onValueChanged.AddListener([&](bool on) { log.push_back(std::string("b ") + (on ? "on" : "off")); });

    events.Click({50, 50});
    EXPECT_TRUE(a.IsOn());
    EXPECT_TRUE(check.Enabled());
    // Pressing b, which covers x 200 to 300, switches a off before b reports itself on, and the
    // log below pins that order.
    events.Click({250, 50});
    EXPECT_FALSE(a.IsOn());
    EXPECT_FALSE(check.Enabled());
    EXPECT_TRUE(b.IsOn());
    events.Click({250, 50});  // the last one on stays on
    EXPECT_TRUE(b.IsOn());
    // The third click changed nothing, so it must leave no entry: callbacks report changes, not
    // clicks.
    EXPECT_EQ(log, (std::vector<std::string>{"a on", "a off", "b on"}));

    group.allowSwitchOff = true;
    events.Click({250, 50});
    EXPECT_FALSE(group.AnyTogglesOn());
    // b is off by now, and a toggle that is not interactable must not be switched on by the click.
    b.interactable = false;
    events.Click({250, 50});
    EXPECT_FALSE(b.IsOn());
}

TEST_F(ControlsTest, SliderFollowsThePointerWithinItsRangeAndMovesFillAndHandle) {
    Slider& slider = Control<Slider>("slider", 100, 100, 400, 40);
    RectTransform& fill = Rect("fill", 0, 0, 0, 40, &slider.GetTransform());
    RectTransform& handle = Rect("handle", 0, 0, 20, 40, &slider.GetTransform());
    slider.fillRect = &fill;
    slider.handleRect = &handle;
    slider.SetMinValue(0);
    // The range is set before the listener is added, so seen holds just the changes made by the
    // pointer and by SetValue.
    slider.SetMaxValue(10);
    slider.SetWholeNumbers(true);
    std::vector<float> seen;
    slider.onValueChanged.AddListener([&](float v) { seen.push_back(v); });

    // The slider spans x 100 to 500, so the pointer at 180 is (180 - 100) / 400 = 0.2 along, which
    // is 2 in a range of 0 to 10.
    events.PointerDown({180, 120});  // a fifth of the way: 2
    EXPECT_EQ(slider.Value(), 2.0f);
    events.PointerMove({700, 120});  // past the end: clamped
    // Releasing at the same point leaves the value at 10 and must not report it a second time, as
    // the list in seen shows.
    events.PointerUp({700, 120});
    EXPECT_EQ(slider.Value(), 10.0f);
    // Fill and handle are moved through their anchors, which run from 0 to 1 along the slider, so
    // the full value puts both at 1.
    EXPECT_EQ(fill.AnchorMax().x, 1.0f);
    EXPECT_EQ(handle.AnchorMin().x, 1.0f);
    // A value set from code is clamped like the pointer's, -5 becoming 0, and it is reported to
    // the listener too.
    slider.SetValue(-5);
    EXPECT_EQ(slider.Value(), 0.0f);
    EXPECT_EQ(seen, (std::vector<float>{2, 10, 0}));
    EXPECT_THROW(slider.SetMaxValue(std::numeric_limits<float>::infinity()), ValueError);
}

class ScrollViewTest : public ControlsTest {
protected:
    // A 200 x 200 viewport over a 200 x 1000 content whose top starts at the viewport's top.
    ScrollViewTest() {
        RectTransform& view = Rect("view", 100, 100, 200, 200);
        view.Owner().AddComponent<Image>();
        scroll = view.Owner().AddComponent<ScrollView>();
        content = &RectTransform::CreateObject("content", &view);
        // Anchor and pivot both sit at the top left, so an anchored y of 0 lines the tops up and a
        // larger y moves the content upwards. The furthest useful offset is 1000 - 200 = 800.
        content->SetAnchorMin({0, 1});
        content->SetAnchorMax({0, 1});
        content->SetPivot({0, 1});
        content->SetSizeDelta({200, 1000});
        content->SetAnchoredPosition({0, 0});
        scroll->content = content;
        scroll->horizontal = false;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(1.0 / 60.0);
    }
    ScrollView* scroll = nullptr;
    RectTransform* content = nullptr;
};

TEST_F(ScrollViewTest, NormalizedPositionRunsFromBottomToTop) {
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1.0f, 1e-4);
    scroll->SetVerticalNormalizedPosition(0.0f);
    // The offset is (1 - position) * 800: position 0 shows the bottom at y 800, and 0.5 gives 400.
    EXPECT_NEAR(content->AnchoredPosition().y, 800.0f, 1e-3);
    scroll->SetVerticalNormalizedPosition(0.5f);
    EXPECT_NEAR(content->AnchoredPosition().y, 400.0f, 1e-3);

    // A scrollbar shows the visible share and the position, and moving it scrolls.
    RectTransform& track = Rect("track", 300, 100, 20, 200);
    Scrollbar& bar = *track.Owner().AddComponent<Scrollbar>();
    bar.SetDirection(SliderDirection::BottomToTop);
    bar.handleRect = &Rect("handle", 0, 0, 20, 20, &track);
    scroll->SetVerticalScrollbar(&bar);
    // The bar's size is the visible share, 200 / 1000. It also takes over the position the view
    // already had, 0.5, instead of resetting it.
    EXPECT_NEAR(bar.Size(), 0.2f, 1e-4);
    EXPECT_NEAR(bar.Value(), 0.5f, 1e-4);
    bar.SetValue(1.0f);
    EXPECT_NEAR(content->AnchoredPosition().y, 0.0f, 1e-3);
}

TEST_F(ScrollViewTest, ClampedStopsAtTheEdgeAndElasticSpringsBack) {
    scroll->movementType = ScrollView::MovementType::Clamped;
    events.Scroll({150, 150}, {0, 50});  // wheel up at the top: nowhere to go
    EXPECT_NEAR(content->AnchoredPosition().y, 0.0f, 1e-3);
    // A negative wheel step moves the content up. 300 lies within the 0 to 800 range, so it is
    // applied in full.
    events.Scroll({150, 150}, {0, -300});
    EXPECT_NEAR(content->AnchoredPosition().y, 300.0f, 1e-3);

    scroll->movementType = ScrollView::MovementType::Elastic;
    // The wheel left the content at 300, so it is returned to the top before the pull past the
    // edge.
    scroll->SetVerticalNormalizedPosition(1.0f);
    events.Drag({150, 150}, {150, 100}, 5);  // pulled down past the top edge: resisted
    const float pulled = content->AnchoredPosition().y;
    EXPECT_LT(pulled, 0.0f);
    // The pointer moved 50 down, and resistance means the content must follow by less than that.
    EXPECT_GT(pulled, -50.0f);
    // Two seconds of frames give the spring time to bring the content back to its edge.
    Frames(120);
    EXPECT_NEAR(content->AnchoredPosition().y, 0.0f, 0.05);
}

TEST_F(ScrollViewTest, InertiaCarriesAFlickOnAndSlowsDown) {
    events.PointerDown({150, 150});
    for (int i = 1; i <= 6; ++i) {
        // A frame is stepped after each move, since a speed can be measured only when time passes.
        // Twenty pixels in 1/60 second would be 1200 per second, well above the 100 asked for
        // below.
        events.PointerMove({150, 150.0f + 20.0f * i});
        Frames(1);
    }
    // The release is at the last position reached, 150 + 6 * 20, so letting go adds no movement of
    // its own.
    events.PointerUp({150, 270});
    const float released = content->AnchoredPosition().y;
    const float speed = scroll->Velocity().y;
    EXPECT_GT(speed, 100.0f);
    Frames(10);
    EXPECT_GT(content->AnchoredPosition().y, released);
    EXPECT_LT(scroll->Velocity().y, speed);
    scroll->inertia = false;
    // Turning inertia off and stopping must leave the content exactly where it is, hence the
    // comparison without a tolerance.
    scroll->StopMovement();
    const float stopped = content->AnchoredPosition().y;
    Frames(5);
    EXPECT_EQ(content->AnchoredPosition().y, stopped);
}

class InputFieldTest : public ControlsTest {
protected:
    // The base class is constructed first, so the canvas already exists when the field is created
    // here.
    InputFieldTest() : field(Control<InputField>("field", 0, 0, 400, 60)) {
        label = Rect("text", 0, 0, 400, 60, &field.GetTransform()).Owner().AddComponent<TextLabel>();
        field.textComponent = label;
        field.onValueChanged.AddListener([this](std::string t) { changes.push_back(std::move(t)); });
        field.onEndEdit.AddListener([this](std::string t) { ended.push_back(std::move(t)); });
        field.onSelect.AddListener([this](std::string) { ++selects; });
        field.onDeselect.AddListener([this](std::string) { ++deselects; });
    }
    InputField& field;
    TextLabel* label = nullptr;
    std::vector<std::string> changes, ended;
    int selects = 0, deselects = 0;
};

TEST_F(InputFieldTest, KeyboardEditsTheSelectedFieldAndReturnEndsTheEdit) {
    // The result tells whether a selected field took the text, so a caller can see that it went
    // nowhere.
    EXPECT_FALSE(events.SubmitText("ignored"));  // nothing selected yet
    events.Click({100, 30});
    EXPECT_TRUE(field.IsFocused());
    EXPECT_EQ(selects, 1);
    EXPECT_TRUE(events.SubmitText("héllo"));
    EXPECT_EQ(field.Text(), "héllo");
    // Backspace leaves "héll", Home and Delete take the h away to leave "éll", and Right puts the
    // caret behind é. The X goes in there, giving "éXll".
    events.SubmitKey(KeyCode::Backspace);
    events.SubmitKey(KeyCode::Home);
    events.SubmitKey(KeyCode::Delete);
    events.SubmitKey(KeyCode::Right);
    events.SubmitText("X");
    EXPECT_EQ(field.Text(), "éXll");
    // The caret counts characters and not bytes: é takes two bytes in UTF-8, yet the caret behind
    // the X is at 2.
    EXPECT_EQ(field.CaretPosition(), 2);
    EXPECT_EQ(label->text, "éXll");
    events.SubmitKey(KeyCode::Return);
    // Return both ends the edit and clears the selection, so the end and deselect callbacks have
    // run once by now.
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(events.CurrentSelected(), nullptr);
    EXPECT_EQ(ended, std::vector<std::string>{"éXll"});
    EXPECT_EQ(deselects, 1);
    EXPECT_EQ(changes.back(), "éXll");

    // Selecting again selects all: typing replaces it.
    field.ActivateInputField();
    events.SubmitText("new");
    EXPECT_EQ(field.Text(), "new");
    // The point is outside the field, which covers 400 x 60 from the corner.
    events.Click({900, 900});  // a press elsewhere ends the edit
    EXPECT_FALSE(field.IsFocused());
    EXPECT_EQ(ended.back(), "new");
}

TEST_F(InputFieldTest, ContentTypesAndTheLimitFilterWhatIsTyped) {
    struct Case {
        InputField::ContentType type;
        int32_t limit;
        const char* typed;
        const char* kept;
        const char* shown;
    };
    using T = InputField::ContentType;
    // A limit of 0 means no limit. A minus is kept at the start alone, and a second decimal point
    // or @ is dropped. The pin skips the letter and stops at four digits, so the 5 is lost. Names
    // lose leading and doubled spaces and get their capitals put right. The last case shows that
    // the limit counts characters, as these take three bytes apiece in UTF-8.
    const Case cases[] = {
        {T::Standard, 0, "a b\x01\n", "a b", "a b"},
        {T::IntegerNumber, 0, "-12-3.4x", "-1234", "-1234"},
        {T::DecimalNumber, 0, "1.2.3", "1.23", "1.23"},
        {T::Alphanumeric, 0, "ab_1é", "ab1", "ab1"},
        {T::Pin, 4, "12a345", "1234", "****"},
        {T::Password, 0, "pw", "pw", "**"},
        {T::Name, 0, "  jOHN  smith", "John Smith", "John Smith"},
        {T::EmailAddress, 0, "a@b@c d", "a@bcd", "a@bcd"},
        {T::Standard, 3, "汉字和文", "汉字和", "汉字和"},
    };
    for (const Case& c : cases) {
        // The old text is emptied before the type and limit change, so nothing left from the
        // previous case is measured against the new rules.
        field.SetTextWithoutNotify("");
        field.contentType = c.type;
        field.SetCharacterLimit(c.limit);
        field.ActivateInputField();
        events.SubmitText(c.typed);
        EXPECT_EQ(field.Text(), c.kept) << c.typed;
        // The label shows stars for pins and passwords while Text() still returns what was typed.
        EXPECT_EQ(label->text, c.shown) << c.typed;
        // Ending the edit here makes the next case begin with a fresh activation.
        field.DeactivateInputField();
    }
    EXPECT_THROW(field.SetCharacterLimit(-1), ValueError);
}

TEST_F(InputFieldTest, EscapeEndsTheEditThenMeansBackAndTabMovesOn) {
    InputField& second = Control<InputField>("second", 0, 100, 400, 60);
    int backs = 0;
    events.onBack.AddListener([&] { ++backs; });
    field.ActivateInputField();
    events.SubmitText("kept");
    // Tab ends the edit of the first field, which reports its text, and then selects the second.
    events.SubmitKey(KeyCode::Tab);
    EXPECT_TRUE(second.IsFocused());
    EXPECT_EQ(ended, std::vector<std::string>{"kept"});
    // The first Escape is used up by leaving the field, so the back callback stays silent. With
    // nothing selected, the second one reaches it.
    events.SubmitKey(KeyCode::Escape);
    EXPECT_EQ(events.CurrentSelected(), nullptr);
    EXPECT_EQ(backs, 0);
    events.SubmitKey(KeyCode::Escape);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(field.Text(), "kept");
}

TEST_F(ControlsTest, DropdownListsItsOptionsAndAPickChangesTheValue) {
    Dropdown& dropdown = Control<Dropdown>("dropdown", 0, 0, 300, 60);
    dropdown.captionText = Rect("caption", 0, 0, 300, 60, &dropdown.GetTransform()).Owner().AddComponent<TextLabel>();
    RectTransform& list = Rect("list", 0, 100, 300, 300);
    list.Owner().AddComponent<VerticalLayoutGroup>();
    RectTransform& item = Rect("item", 0, 0, 300, 60, &list);
    // The template row carries an image, a toggle and a label below it. The dropdown fills its
    // list from this one row.
    item.Owner().AddComponent<Image>();
    item.Owner().AddComponent<Toggle>();
    Rect("label", 0, 0, 300, 60, &item).Owner().AddComponent<TextLabel>();
    dropdown.listRoot = &list.Owner();
    dropdown.itemTemplate = &item.Owner();
    // The list starts hidden, and clicking the dropdown is what opens it.
    list.Owner().SetActive(false);
    dropdown.AddOptions({"one", "two", "three"});
    std::vector<int32_t> values;
    dropdown.onValueChanged.AddListener([&](int32_t v) { values.push_back(v); });
    // The value starts at 0, so adding options shows the first one in the caption without a pick.
    EXPECT_EQ(dropdown.captionText->text, "one");

    events.Click({150, 30});
    ASSERT_TRUE(dropdown.IsExpanded());
    // The rows have just been created, and no frame is stepped before the next click, so they are
    // put in place now.
    LayoutRebuilder::ForceRebuildLayoutImmediate(&list);
    // Rows stack from the top of the list (y 100..400): the third row is 220..280.
    events.Click({150, 250});
    EXPECT_FALSE(dropdown.IsExpanded());
    EXPECT_EQ(values, std::vector<int32_t>{2});
    EXPECT_EQ(dropdown.captionText->text, "three");
    dropdown.SetValue(7);
    // 7 is beyond the three options and ends up as the last index, 2. Reading the text of an
    // option that does not exist throws instead.
    EXPECT_EQ(dropdown.Value(), 2);
    EXPECT_THROW(dropdown.OptionText(3), std::out_of_range);
}

TEST_F(ControlsTest, VerticalGroupStacksWithPaddingSpacingAlignmentAndExpansion) {
    RectTransform& panel = Rect("panel", 0, 0, 300, 500);
    auto& group = *panel.Owner().AddComponent<VerticalLayoutGroup>();
    group.SetPaddingLeft(10);
    group.SetPaddingTop(20);
    group.spacing = 5;
    group.childAlignment = TextAnchor::UpperCenter;
    RectTransform& a = Rect("a", 0, 0, 100, 50, &panel);
    RectTransform& b = Rect("b", 0, 0, 100, 30, &panel);
    // An inactive child takes no room. The sum of heights checked below would fall short if it
    // were given a share.
    Rect("hidden", 0, 0, 100, 30, &panel).Owner().SetActive(false);
    LayoutRebuilder::ForceRebuildLayoutImmediate(&panel);
    auto screen = [](RectTransform& r) { return r.GetWorldCorners()[1]; };  // top-left
    // With 10 of padding, 290 of the 300 width remain. A child 100 wide is centred at 10 + 95 =
    // 105, and its top is at 500 - 20 = 480.
    engine::ui::testing::ExpectNear(screen(a), Vector2{10 + (290 - 100) / 2.0f, 480});
    // b starts below a's height of 50 and the spacing of 5.
    engine::ui::testing::ExpectNear(screen(b), Vector2{10 + (290 - 100) / 2.0f, 480 - 55});

    group.childControlHeight = true;
    group.childControlWidth = true;  // force-expand both: the children share the height and fill the width
    LayoutRebuilder::ForceRebuildLayoutImmediate(&panel);
    EXPECT_NEAR(a.GetRect().width, 290, 1e-3);
    // The two heights and the spacing between them must fill the 500 less the top padding.
    EXPECT_NEAR(a.GetRect().height + b.GetRect().height + 5, 480, 1e-3);
    EXPECT_THROW(group.SetPaddingTop(-1), ValueError);
}

TEST_F(ControlsTest, GridPlacesCellsByConstraintAndStartCorner) {
    struct Case {
        GridLayoutGroup::Constraint constraint;
        int32_t count;
        GridLayoutGroup::Corner corner;
        int32_t cols, rows;
        Vector2 lastTopLeft;  // where the fifth child lands
    };
    using C = GridLayoutGroup::Constraint;
    using K = GridLayoutGroup::Corner;
    // The fifth cell has index 4. In three columns that is row 1, column 1, so it lands 110 to the
    // right and 110 down. In two columns it is row 2, column 0, 220 down. From the lower right
    // corner the filling runs leftwards and upwards, so the same cell ends up in the top row of
    // the right column, at x 110.
    const Case cases[] = {
        {C::Flexible, 1, K::UpperLeft, 3, 2, {110, 1000 - 110}},  // 330 wide fits three cells of 100 + 10
        {C::FixedColumnCount, 2, K::UpperLeft, 2, 3, {0, 1000 - 220}},
        {C::FixedRowCount, 1, K::UpperLeft, 5, 1, {440, 1000}},
        {C::FixedColumnCount, 2, K::LowerRight, 2, 3, {110, 1000 - 0}},
    };
    for (const Case& c : cases) {
        RectTransform& panel = Rect("grid", 0, 0, 330, 1000);
        auto& grid = *panel.Owner().AddComponent<GridLayoutGroup>();
        grid.SetCellSize({100, 100});
        grid.spacing = {10, 10};
        grid.constraint = c.constraint;
        grid.SetConstraintCount(c.count);
        grid.startCorner = c.corner;
        std::vector<RectTransform*> cells;
        // The children start at 10 x 10, so the width checked below shows that the grid gave them
        // its cell size.
        for (int i = 0; i < 5; ++i) cells.push_back(&Rect("cell", 0, 0, 10, 10, &panel));
        LayoutRebuilder::ForceRebuildLayoutImmediate(&panel);
        EXPECT_EQ(grid.CellCounts(5, {330, 1000}), std::make_pair(c.cols, c.rows));
        engine::ui::testing::ExpectNear(cells[4]->GetWorldCorners()[1], c.lastTopLeft, "fifth cell");
        EXPECT_NEAR(cells[4]->GetRect().width, 100, 1e-3);
        // The panel and its cells are removed before the next case builds a grid in the same
        // place.
        SceneObject::DestroyImmediate(&panel.Owner());
    }
    auto& grid = *Rect("bad", 0, 0, 10, 10).Owner().AddComponent<GridLayoutGroup>();
    EXPECT_THROW(grid.SetConstraintCount(0), ValueError);
    EXPECT_THROW(grid.SetCellSize({-1, 10}), ValueError);
}

TEST_F(ControlsTest, LayoutGroupsLayOutEveryFrameWithoutBeingAsked) {
    RectTransform& row = Rect("row", 0, 0, 500, 100);
    auto& group = *row.Owner().AddComponent<HorizontalLayoutGroup>();
    group.spacing = 10;
    // Both children start at the same point away from the row, so a layout that did not run would
    // fail the checks.
    RectTransform& a = Rect("a", 300, 300, 100, 100, &row);
    RectTransform& b = Rect("b", 300, 300, 100, 100, &row);
    // One frame replaces the forced rebuild used in the other layout tests. a then starts at 0 and
    // b at 100 + 10.
    engine.Step(1.0 / 60.0);
    EXPECT_NEAR(a.GetWorldCorners()[0].x, 0, 1e-3);
    EXPECT_NEAR(b.GetWorldCorners()[0].x, 110, 1e-3);
}

}  // namespace
