// Drag, drop, scroll, enter and exit through the event system: which handler gets which event, in what
// order, and what the event carries.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_handlers.h"
#include "ui_test_support.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Where the handler components below write their notes. They have no link to the fixture, so it
// points this at its own list while it lives; when null, notes are dropped.
std::vector<std::string>* gLog = nullptr;

// Rounds to whole numbers so that small float errors from coordinate conversion do not change the
// expected strings: (60.2, 49.9) gives "60,50".
std::string Vec(Vector2 v) {
    std::ostringstream s;
    s << std::lround(v.x) << ',' << std::lround(v.y);
    return s.str();
}

// Builds one log entry from the object's name, the event and its detail: "list", "Begin@" and
// "60,50" become "list.Begin@60,50". Expected lists in the tests must match this format exactly.
void Note(const Component& c, const char* what, const std::string& detail = {}) {
    if (gLog) gLog->push_back(c.Owner().Name() + "." + what + detail);
}

// Handles press, release and click but no drag, so a drag that starts on it has to be found
// further up the parent chain.
class Pressable : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
public:
    // Gives the name and base class for the description that Class() returns. The other components
    // below follow the same pattern.
    static void Describe(ClassBuilder<Pressable>& c) { c.Name("Pressable").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Pressable>(); }
    void OnPointerDown(PointerEvent&) override { Note(*this, "Down"); }
    void OnPointerUp(PointerEvent&) override { Note(*this, "Up"); }
    void OnPointerClick(PointerEvent&) override { Note(*this, "Click"); }
};

// Logs the delta of each drag and the pointer position at begin and end.
class Draggable : public Component,
                  public InitializePotentialDragHandler,
                  public BeginDragHandler,
                  public DragHandler,
                  public EndDragHandler {
public:
    static void Describe(ClassBuilder<Draggable>& c) { c.Name("Draggable").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Draggable>(); }
    bool immediate = false;  // drag from the first movement
    void OnInitializePotentialDrag(PointerEvent& e) override {
        Note(*this, "Potential");
        // Waives the threshold for this press through the event itself, before any movement has
        // been judged. The event system's own pixelDragThreshold stays as it was.
        if (immediate) e.useDragThreshold = false;
    }
    void OnBeginDrag(PointerEvent& e) override { Note(*this, "Begin@", Vec(e.position)); }
    // The delta is the movement since the previous pointer position, not since the press, so the
    // first drag after a slow start can be small.
    void OnDrag(PointerEvent& e) override { Note(*this, "Drag+", Vec(e.delta)); }
    void OnEndDrag(PointerEvent& e) override { Note(*this, "End@", Vec(e.position)); }
};

class DropTarget : public Component, public DropHandler {
public:
    static void Describe(ClassBuilder<DropTarget>& c) { c.Name("DropTarget").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<DropTarget>(); }
    void OnDrop(PointerEvent& e) override {
        // Notes whether the event still counts as dragging. The expected "zone.Drop<list dragging"
        // therefore also checks that the drop arrives before the drag state is cleared.
        Note(*this, "Drop<", e.dragTarget ? e.dragTarget->Name() + (e.dragging ? " dragging" : "") : "null");
    }
};

class Hoverable : public Component, public PointerEnterHandler, public PointerExitHandler {
public:
    static void Describe(ClassBuilder<Hoverable>& c) { c.Name("Hoverable").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Hoverable>(); }
    void OnPointerEnter(PointerEvent&) override { Note(*this, "Enter"); }
    void OnPointerExit(PointerEvent&) override { Note(*this, "Exit"); }
};

class Scrollable : public Component, public ScrollHandler {
public:
    static void Describe(ClassBuilder<Scrollable>& c) { c.Name("Scrollable").Base<Component>(); }
    const ClassDescription& Class() const override { return ClassOf<Scrollable>(); }
    // Puts amount and position into one entry, as in "Scroll0,-3@50,50".
    void OnScroll(PointerEvent& e) override { Note(*this, "Scroll", Vec(e.scrollDelta) + "@" + Vec(e.position)); }
};

using Names = std::vector<std::string>;

// Each test gets a canvas, an event system and an empty log that the handler components fill
// through gLog. Tests lay out boxes, drive the pointer and compare what Take() returns.
class PointerGesturesTest : public engine::ui::testing::UiTest {
protected:
    PointerGesturesTest() : canvas(MakeCanvas()), events(*SceneObject::Create("events")->AddComponent<EventSystem>()) {
        gLog = &log;
    }
    // Runs before `log` is destroyed and before the base fixture's destructor, so a handler called
    // during teardown drops its note and does not write to a dead vector.
    ~PointerGesturesTest() override { gLog = nullptr; }

    // A rectangle with an image (so rays hit it) at screen pixels on `parent` (the canvas by default).
    SceneObject& Box(const char* name, float x, float y, float w, float h, SceneObject* parent = nullptr) {
        // With no parent given the box lies directly on the canvas; otherwise x and y count from
        // the parent box.
        RectTransform& rect = MakeRect(name, parent ? parent->GetTransform() : *canvas.GetRectTransform(), x, y, w, h);
        rect.Owner().AddComponent<Image>();
        return rect.Owner();
    }
    // Hands over the notes so far and leaves the log empty, so each check sees only what happened
    // since the last one.
    Names Take() { return std::exchange(log, {}); }

    Canvas& canvas;
    EventSystem& events;
    Names log;
};

// A pointer script: "down x y", "move x y", "up x y".
struct Step {
    const char* op;
    float x, y;
};

TEST_F(PointerGesturesTest, PointerScriptsProduceTheHandlerCalls) {
    // A draggable list holding a pressable item, a child without handlers, and a drop zone on top.
    SceneObject& list = Box("list", 0, 0, 500, 500);
    // Kept so that each case can switch `immediate` on the same component.
    auto* draggable = list.AddComponent<Draggable>();
    Box("item", 0, 0, 100, 100, &list).AddComponent<Pressable>();
    Box("plain", 200, 0, 100, 100, &list);
    // A sibling of the list, not its child, and made later: it lies over the list's 300..400 area,
    // and a release there hits the zone first.
    Box("zone", 300, 300, 100, 100).AddComponent<DropTarget>();
    Box("loose", 600, 0, 100, 100).AddComponent<Pressable>();  // outside the list: nothing to drag

    struct Case {
        const char* what;
        std::vector<Step> steps;
        Names expected;
        // These defaults let most cases leave out the last two values.
        int32_t threshold = 10;
        bool immediate = false;
    };
    // With the threshold at 10, moving from 50 to 59 is 9 pixels and stays a click, while 60 is
    // exactly 10 and starts the drag. That same move sends both Begin and the first Drag, whose
    // delta is 1 because the pointer was last at 59. At the release the order is Up, then Drop if
    // a drop handler is hit, then End. Once a drag has begun, no click follows even if the pointer
    // is back on the pressed item.
    const Case cases[] = {
        {"moves under the threshold still click",
         {{"down", 50, 50}, {"move", 59, 50}, {"up", 59, 50}},
         {"item.Down", "list.Potential", "item.Up", "item.Click"}},
        {"past the threshold: begin and drag together, drop on the zone, end, no click",
         {{"down", 50, 50}, {"move", 59, 50}, {"move", 60, 50}, {"move", 350, 350}, {"up", 350, 350}},
         {"item.Down", "list.Potential", "list.Begin@60,50", "list.Drag+1,0", "list.Drag+290,300", "item.Up",
          "zone.Drop<list dragging", "list.End@350,350"}},
        {"a drag back onto the pressed item does not click",
         {{"down", 50, 50}, {"move", 80, 50}, {"move", 50, 50}, {"up", 50, 50}},
         {"item.Down", "list.Potential", "list.Begin@80,50", "list.Drag+30,0", "list.Drag+-30,0", "item.Up",
          "list.End@50,50"}},
        {"a release elsewhere without a move moves there first",
         {{"down", 50, 50}, {"up", 350, 350}},
         {"item.Down", "list.Potential", "list.Begin@350,350", "list.Drag+300,300", "item.Up",
          "zone.Drop<list dragging", "list.End@350,350"}},
        {"the drag target is found from the hit up even without a press handler",
         {{"down", 250, 50}, {"move", 250, 80}, {"up", 250, 80}},
         {"list.Potential", "list.Begin@250,80", "list.Drag+0,30", "list.End@250,80"}},
        {"no drag target: a far move is neither drag nor drop, and the release still clicks",
         {{"down", 650, 50}, {"move", 650, 90}, {"up", 650, 90}},
         {"loose.Down", "loose.Up", "loose.Click"}},
        {"a larger threshold",
         {{"down", 50, 50}, {"move", 70, 50}, {"move", 80, 50}, {"up", 80, 50}},
         {"item.Down", "list.Potential", "list.Begin@80,50", "list.Drag+10,0", "item.Up", "list.End@80,50"},
         30},
        {"the potential-drag handler can waive the threshold",
         {{"down", 50, 50}, {"move", 51, 50}, {"up", 51, 50}},
         {"item.Down", "list.Potential", "list.Begin@51,50", "list.Drag+1,0", "item.Up", "list.End@51,50"},
         10,
         true},
    };
    // All cases share one scene and one event system. Threshold and `immediate` are set anew each
    // time, and each script ends with a release, so a case starts with no pointer down.
    for (const Case& k : cases) {
        events.pixelDragThreshold = k.threshold;
        draggable->immediate = k.immediate;
        for (const Step& s : k.steps) {
            // Copied into a string so that == compares the text and not the pointers.
            const std::string op = s.op;
            if (op == "down") events.PointerDown({s.x, s.y});
            if (op == "move") events.PointerMove({s.x, s.y});
            if (op == "up") events.PointerUp({s.x, s.y});
        }
        EXPECT_EQ(Take(), k.expected) << k.what;
        // State left over here would spill into the next case, so it is checked after each one.
        EXPECT_FALSE(events.IsPressed()) << k.what;
        EXPECT_FALSE(events.IsDragging()) << k.what;
    }
}

TEST_F(PointerGesturesTest, TheDragHelperAndTheDragStateOfEachPointer) {
    SceneObject& card = Box("card", 0, 0, 100, 100);
    card.AddComponent<Draggable>();
    Box("zone", 300, 0, 100, 100).AddComponent<DropTarget>();

    // Three steps split the 300 pixels into moves of 100, to 150, 250 and 350. The first already
    // passes the threshold, so Begin is at 150 and all three moves are reported as drags.
    EXPECT_EQ(events.Drag({50, 50}, {350, 50}, 3), &card);
    EXPECT_EQ(Take(), (Names{"card.Potential", "card.Begin@150,50", "card.Drag+100,0", "card.Drag+100,0",
                             "card.Drag+100,0", "zone.Drop<card dragging", "card.End@350,50"}));
    // The zone handles drops only and none of its parents handles drags, so the gesture has no
    // target and no drop is sent either.
    EXPECT_EQ(events.Drag({350, 50}, {500, 50}), nullptr);  // pressed on the zone: nothing to drag
    EXPECT_TRUE(Take().empty());

    // Two pointers: only the one that passed the threshold drags.
    events.PointerDown({10, 10}, 1);
    events.PointerDown({20, 20}, 2);
    // Pointer 1 travels 30 pixels and starts dragging; pointer 2 travels 2 and does not, although
    // both pressed the same card.
    events.PointerMove({40, 10}, 1);
    events.PointerMove({22, 20}, 2);
    EXPECT_TRUE(events.IsDragging(1));
    EXPECT_EQ(events.DragTarget(1), &card);
    EXPECT_FALSE(events.IsDragging(2));
    // The target stays null until the drag has really begun, even though the press was on a
    // draggable card.
    EXPECT_EQ(events.DragTarget(2), nullptr);
    events.PointerUp({40, 10}, 1);
    events.PointerUp({22, 20}, 2);
    EXPECT_FALSE(events.IsDragging(1));
}

TEST_F(PointerGesturesTest, ADragTargetDestroyedMidDragGetsNothingMoreAndNothingIsDropped) {
    SceneObject& card = Box("card", 0, 0, 100, 100);
    card.AddComponent<Draggable>();
    Box("zone", 300, 0, 100, 100).AddComponent<DropTarget>();
    events.PointerDown({50, 50});
    events.PointerMove({80, 50});
    // Empties the log as well, so the check after the release covers only what follows the
    // destruction.
    EXPECT_EQ(Take(), (Names{"card.Potential", "card.Begin@80,50", "card.Drag+30,0"}));

    SceneObject::Destroy(&card);
    events.PointerMove({90, 50});  // same frame: the object lives until the teardown, but is out
    EXPECT_EQ(events.DragTarget(), nullptr);
    // Advances one frame, in which the destroyed object is torn down. The pointer is still down
    // across it.
    engine.Step(1.0f / 60);
    events.PointerMove({350, 50});
    // Released over the zone, yet with the dragged object gone there is no drop, no end and no
    // click.
    EXPECT_EQ(events.PointerUp({350, 50}), nullptr);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(events.IsPressed());

    // The pointer is free for the next gesture.
    SceneObject& other = Box("other", 0, 0, 100, 100);
    other.AddComponent<Draggable>();
    // The same default pointer now presses a new object in the same place, and the drag finds that
    // one.
    EXPECT_EQ(events.Drag({50, 50}, {350, 50}), &other);
}

TEST_F(PointerGesturesTest, ScrollGoesToTheNearestScrollHandlerUnderThePointer) {
    SceneObject& list = Box("list", 0, 0, 500, 500);
    list.AddComponent<Scrollable>();
    Box("row", 0, 0, 500, 100, &list);
    Box("other", 600, 0, 100, 100);

    // The row is hit but has no scroll handler, so the event climbs to the list, and the list is
    // what Scroll returns.
    EXPECT_EQ(events.Scroll({50, 50}, {0, -3}), &list);
    // This box is outside the list and has no handler above it, so nothing is logged for it.
    EXPECT_EQ(events.Scroll({650, 50}, {0, 1}), nullptr);
    EXPECT_EQ(Take(), (Names{"list.Scroll0,-3@50,50"}));
}

TEST_F(PointerGesturesTest, EnterAndExitFollowTheHoveredChain) {
    SceneObject& outer = Box("outer", 0, 0, 500, 500);
    outer.AddComponent<Hoverable>();
    SceneObject& inner = Box("inner", 0, 0, 100, 100, &outer);
    inner.AddComponent<Hoverable>();
    Box("caption", 10, 10, 50, 50, &inner);  // no handler: its parents are entered through it
    Box("side", 600, 0, 100, 100).AddComponent<Hoverable>();

    struct Move {
        float x, y;
        Names expected;
    };
    // The rows build on each other: each expects only the difference between the previous hovered
    // chain and the new one. Going from inner to "side" exits inner, then outer, before "side" is
    // entered.
    const Move moves[] = {
        {20, 20, {"inner.Enter", "outer.Enter"}},  // onto the caption, innermost first
        {80, 80, {}},                              // caption to inner: both already entered
        {300, 300, {"inner.Exit"}},                // still over outer
        {50, 50, {"inner.Enter"}},
        {650, 50, {"inner.Exit", "outer.Exit", "side.Enter"}},
        {900, 900, {"side.Exit"}},
        {950, 950, {}},
    };
    for (const Move& m : moves) {
        events.PointerMove({m.x, m.y});
        EXPECT_EQ(Take(), m.expected) << m.x << "," << m.y;
    }
    EXPECT_EQ(events.HoverTarget(), nullptr);

    // A press enters where it lands; the pointer stays over it after the release.
    events.PointerDown({50, 50});
    events.PointerUp({50, 50});
    EXPECT_EQ(Take(), (Names{"inner.Enter", "outer.Enter"}));
    // The hover target is the graphic that was hit, not the parent that handles the hover.
    EXPECT_EQ(events.HoverTarget()->Name(), "caption");

    // A hovered object that is torn down gets no exit; its parent still does when the pointer leaves it.
    SceneObject::Destroy(&inner);
    engine.Step(1.0f / 60);
    // Outer was entered before inner was destroyed and is still hovered, so it gets neither a
    // second enter nor an exit here.
    events.PointerMove({300, 300});
    EXPECT_TRUE(Take().empty());
    events.PointerMove({900, 900});
    EXPECT_EQ(Take(), (Names{"outer.Exit"}));
}

}  // namespace
