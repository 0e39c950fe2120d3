// The interface's host services: listener release as the game cleanup does it (and the notice dialog still
// answering after it), listeners bound in a layout, simulated clicks through stacked elements, child removal,
// the animation event relay and the plane ray cast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/template_loader.h"
#include "engine/core/engine.h"
#include "engine/core/object_template.h"
#include "engine/core/scene_object.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_classes.h"
#include "host/boot/boot_steps.h"
#include "host/boot/splash_screen.h"
#include "host/ui/gui_anim_event.h"
#include "host/ui/input_manager.h"
#include "host/ui/interface_cleanup.h"
#include "host/ui/raycast_util.h"
#include "host/ui/ui_extensions.h"
#include "host/ui/ui_registration.h"

using namespace engine;
using namespace engine::ui;

namespace {

// A component whose described operations a layout can bind to.
class Receiver : public Component {
public:
    // Layout listeners find their method by name, so only what is described here can be bound. Say
    // takes its text from the binding's parentheses: "Say(changed)" logs "say changed".
    static void Describe(ClassBuilder<Receiver>& c) {
        c.Name("Receiver").Base<Component>().Method("Hit", &Receiver::Hit).Method("Say", &Receiver::Say);
    }
    const ClassDescription& Class() const override { return ClassOf<Receiver>(); }
    void Hit() { log.push_back("hit"); }
    void Say(std::string text) { log.push_back("say " + text); }
    // Holds the calls in the order they arrive, so tests can check order as well as number.
    std::vector<std::string> log;
};

class UiServicesTest : public ::testing::Test {
protected:
    // Each test starts with a 1080 by 1920 screen, a canvas as the root for its elements, and an
    // event system that EventSystem::Current() can return.
    UiServicesTest() {
        Canvas::SetScreenSize({1080, 1920});
        RectTransform& root = RectTransform::CreateObject("Canvas");
        root.Owner().SetTag("Canvas");
        canvas = root.Owner().AddComponent<Canvas>();
        SceneObject::Create("events")->AddComponent<EventSystem>();
    }
    // With anchors and pivot at zero, x and y are the lower left corner within the parent, so
    // (100, 100, 100, 100) covers 100 to 200 both ways. The Image gives clicks something to land
    // on.
    RectTransform& Rect(const char* name, float x, float y, float w, float h, Transform* parent = nullptr) {
        RectTransform& r = RectTransform::CreateObject(name, parent ? parent : canvas->GetRectTransform());
        r.SetAnchorMin({0, 0});
        r.SetAnchorMax({0, 0});
        r.SetPivot({0, 0});
        r.SetSizeDelta({w, h});
        r.SetAnchoredPosition({x, y});
        r.Owner().AddComponent<Image>();
        return r;
    }

    // Members are built before the constructor's body, so the engine already exists when the body
    // creates scene objects.
    Engine engine;
    Canvas* canvas = nullptr;
};

TEST_F(UiServicesTest, RemoveAllListenerSilencesBothKindsAndLeavesNothingReferenced) {
    Button& button = *Rect("button", 0, 0, 100, 100).Owner().AddComponent<Button>();
    Toggle& toggle = *Rect("toggle", 200, 0, 100, 100).Owner().AddComponent<Toggle>();
    Receiver& receiver = *SceneObject::Create("receiver")->AddComponent<Receiver>();
    // Parse yields the method and its argument only; the target is set afterwards, as a layout
    // would supply it.
    button.onClick.PersistentCalls().push_back(PersistentCall::Parse("Hit"));
    button.onClick.PersistentCalls().back().target = &receiver;
    toggle.onValueChanged.PersistentCalls().push_back(PersistentCall::Parse("Say(changed)"));
    toggle.onValueChanged.PersistentCalls().back().target = &receiver;
    int runtime = 0;
    // The click listener holds a copy of this pointer, so its use count shows whether the listener
    // was really destroyed or merely no longer called.
    auto held = std::make_shared<int>(0);
    Common::ButtonExtension::AddOnClickListener(&button, [&runtime, held] { ++runtime; });
    Common::ToggleExtension::AddOnValueChangedListener(&toggle, [&runtime](bool) { ++runtime; });
    button.Press();
    toggle.Press();
    EXPECT_EQ(receiver.log, (std::vector<std::string>{"hit", "say changed"}));
    EXPECT_EQ(runtime, 2);

    // Works on everything under the canvas and must silence both kinds: the bound calls to the
    // receiver and the listeners added at run time.
    host::ui::RemoveInterfaceListeners(canvas->Owner());
    EXPECT_EQ(held.use_count(), 1);  // the cached call list let go of the removed listener
    EXPECT_EQ(button.onClick.CachedCallCount(), 0u);
    receiver.log.clear();
    button.Press();
    toggle.Press();
    EXPECT_TRUE(receiver.log.empty());
    EXPECT_EQ(runtime, 2);

    // Listeners added afterwards work as before; the layout's stay off.
    const ListenerId id = Common::ButtonExtension::AddOnClickListener(&button, [&runtime] { runtime += 10; });
    // Only the new listener answers, adding 10 to the 2 from before the cleanup.
    button.Press();
    EXPECT_EQ(runtime, 12);
    EXPECT_TRUE(receiver.log.empty());
    // An id is good for one removal; the second attempt finds nothing and returns false.
    EXPECT_TRUE(Common::ButtonExtension::RemoveOnClickListener(&button, id));
    EXPECT_FALSE(Common::ButtonExtension::RemoveOnClickListener(&button, id));
}

TEST_F(UiServicesTest, LayoutBindingsNameTheirFaults) {
    // A malformed binding, here an empty one and one with an unclosed parenthesis, is refused when
    // parsed. An unknown method cannot be noticed until the button is pressed, because the target
    // is not known earlier.
    EXPECT_THROW(PersistentCall::Parse(""), ValueError);
    EXPECT_THROW(PersistentCall::Parse("Say(open"), ValueError);
    Button& button = *Rect("button", 0, 0, 100, 100).Owner().AddComponent<Button>();
    Receiver& receiver = *SceneObject::Create("receiver")->AddComponent<Receiver>();
    button.onClick.PersistentCalls().push_back(PersistentCall::Parse("Missing"));
    button.onClick.PersistentCalls().back().target = &receiver;
    // A try block instead of EXPECT_THROW, because the message has to name both the class and the
    // method.
    try {
        button.Press();
        FAIL() << "expected an error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("Receiver.Missing"), std::string::npos) << e.what();
    }
}

TEST_F(UiServicesTest, TemplatesBindLayoutListenersAndRefuseBadLayoutValues) {
    // Called for its side effect: it makes the Receiver class known, so that the layout's type
    // name can be resolved.
    ClassOf<Receiver>();
    engine::ui::RegisterUiClasses();
    // The button sits on the child "Ok", but "#:Receiver" leads to the component on the dialog's
    // root. Both listeners must be bound to the new instance.
    auto tmpl = engine::content::BuildObjectTemplate(R"json({"name":"Dialog","components":[{"type":"Receiver"}],
        "children":[{"name":"Ok","transform":{"type":"Engine.RectTransform"},
          "components":[{"type":"Engine.Image"},{"type":"Engine.Button","fields":{
            "onClickListeners":[{"name":"Hit","value":"#:Receiver"},{"name":"Say(ok)","value":"#:Receiver"}]}}]}]})json",
                                                     "dialog.json", [](std::string_view) { return nullptr; });
    SceneObject* dialog = tmpl->Instantiate();
    auto* receiver = dialog->GetComponent<Receiver>();
    auto* button = dialog->GetTransform().Find("Ok")->Owner().GetComponent<Button>();
    button->Press();
    // Listeners run in the order the layout lists them.
    EXPECT_EQ(receiver->log, (std::vector<std::string>{"hit", "say ok"}));

    // A bad value is caught while the template is built, before anything is instantiated, and the
    // message must name the file and the field so that the layout can be found.
    try {
        engine::content::BuildObjectTemplate(R"({"name":"Grid","transform":{"type":"Engine.RectTransform"},
            "components":[{"type":"Engine.GridLayoutGroup","fields":{"constraintCount":0}}]})",
                                             "grid.json", [](std::string_view) { return nullptr; });
        FAIL() << "a constraint count of 0 was accepted";
    } catch (const engine::content::ContentError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("grid.json"), std::string::npos) << what;
        EXPECT_NE(what.find("constraintCount"), std::string::npos) << what;
    }
}

TEST_F(UiServicesTest, NoticeDialogStillAnswersAfterTheCleanupReleasedItsButtons) {
    RectTransform& popupRect = Rect("popup", 0, 0, 500, 300);
    // The button covers 300 to 400 across and 0 to 100 up inside the popup, so the click at (350,
    // 50) hits its middle.
    RectTransform& right = Rect("right", 300, 0, 100, 100, &popupRect);
    right.Owner().AddComponent<Button>();
    auto* popup = popupRect.Owner().AddComponent<GeneralPopupWindow>();
    popup->rightBtn = &right.Owner();
    // The dialog has to work with one button only.
    popup->leftBtn = nullptr;
    int answered = 0;
    // The second round is the point: the cleanup at the end of the first takes the popup's click
    // listener away, so Show must attach it anew each time. A listener attached only once would
    // leave answered at 1.
    for (int start = 0; start < 2; ++start) {  // a start, the cleanup of a restart, the next start
        popup->Show("net error", false, "", "retry", nullptr, [&] { ++answered; });
        EventSystem::Current()->Click({350, 50});
        EXPECT_EQ(answered, start + 1);
        EXPECT_FALSE(popupRect.Owner().ActiveSelf());
        host::ui::RemoveInterfaceListeners(canvas->Owner());
    }
}

TEST_F(UiServicesTest, TheInterfaceStepsInitTheInputManagerReleaseListenersAndKillTweens) {
    host::BootSteps steps;
    host::ProvideUiSteps(steps);
    // Calling an empty step would throw, so the test stops here if one was not provided.
    ASSERT_TRUE(steps.inputInit && steps.inputCleanup && steps.removeInterfaceListeners && steps.killTweens);
    auto& input = *SceneObject::Create("managers")->AddComponent<Managers::InputManager>();
    // The step finds the input manager in the scene, so the component has to be added first.
    steps.inputInit();
    EXPECT_EQ(input.RayCaster(), canvas);
    EXPECT_EQ(input.EventSystemInUse(), EventSystem::Current());

    Button& button = *Rect("button", 0, 0, 100, 100).Owner().AddComponent<Button>();
    int clicks = 0;
    button.onClick.AddListener([&] { ++clicks; });
    float value = 0;
    // Runs from 0 to 1 over one second. No frame is stepped, so it is still active when the kill
    // step comes, and it must be gone before value leaves scope because both lambdas refer to it.
    engine::tween::Tweens::ToFloat([&] { return value; }, [&](float v) { value = v; }, 1.0f, 1.0f);
    steps.removeInterfaceListeners(canvas->Owner());
    steps.killTweens();
    button.Press();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(engine::tween::Tweens::ActiveCount(), 0);
    steps.inputCleanup();
}

TEST_F(UiServicesTest, SimulatedClicksGoThroughAsManyElementsAsAsked) {
    std::vector<std::string> clicks;
    // The panel covers 0 to 400 and the button 100 to 200, so (150, 150) lies in both. The button
    // is created later and lies on top.
    Button& panel = *Rect("panel", 0, 0, 400, 400).Owner().AddComponent<Button>();
    Button& button = *Rect("button", 100, 100, 100, 100).Owner().AddComponent<Button>();
    panel.onClick.AddListener([&] { clicks.push_back("panel"); });
    button.onClick.AddListener([&] { clicks.push_back("button"); });
    auto& input = *SceneObject::Create("input")->AddComponent<Managers::InputManager>();
    input.Init();
    struct Case {
        Vector2 at;
        int32_t penetrate;
        std::vector<std::string> clicked;
    };
    // The second value is how many further elements the click passes through: 0 reaches the button
    // only, 1 the panel as well, and 5 stops when no more elements are left. At (900, 900) there
    // is nothing to click.
    const Case cases[] = {{{150, 150}, 0, {"button"}},
                          {{150, 150}, 1, {"button", "panel"}},
                          {{150, 150}, 5, {"button", "panel"}},
                          {{900, 900}, 3, {}}};
    for (const Case& c : cases) {
        clicks.clear();
        input.SimulateClick(c.at, c.penetrate);
        EXPECT_EQ(clicks, c.clicked) << c.penetrate;
    }
    EXPECT_FALSE(input.IsPointerOverUI());
    // The pointer check follows pointer moves: it turns true once the pointer rests on a point
    // inside both elements.
    EventSystem::Current()->PointerMove({150, 150});
    EXPECT_TRUE(input.IsPointerOverUI());
}

TEST_F(UiServicesTest, ChildrenLeaveByObjectByNameOrAll) {
    RectTransform& parent = Rect("list", 0, 0, 10, 10);
    Rect("Item", 0, 0, 1, 1, &parent);
    RectTransform& other = Rect("Other", 0, 0, 1, 1, &parent);
    Rect("Item", 0, 0, 1, 1, &parent);
    // A name without a match leaves all three children alone.
    Common::SceneObjectExtensions::RemoveChildByName(&parent, "Nothing");
    EXPECT_EQ(parent.ChildCount(), 3u);
    // Removes every child of that name, not just the first: both "Item" children go and the count
    // drops from 3 to 1.
    Common::SceneObjectExtensions::RemoveChildByName(&parent.Owner(), "Item");
    ASSERT_EQ(parent.ChildCount(), 1u);
    EXPECT_EQ(parent.GetChild(0), &other);
    Common::SceneObjectExtensions::RemoveChild(&parent, canvas);  // not a child: nothing happens
    EXPECT_EQ(parent.ChildCount(), 1u);
    Common::SceneObjectExtensions::RemoveAllChildren(&parent);
    EXPECT_EQ(parent.ChildCount(), 0u);
    // Emptying a parent that has no children is allowed and does nothing.
    Common::SceneObjectExtensions::RemoveAllChildren(&parent);
    // The reference still has an address, but its object was destroyed with the children; IsNull
    // has to report such an object as null, just like a null pointer. No frame runs in between, so
    // the removal takes effect at once.
    EXPECT_TRUE(Common::SceneObjectExtensions::IsNull(&other.Owner()));
    EXPECT_FALSE(Common::SceneObjectExtensions::IsNull(&parent));
    EXPECT_TRUE(Common::SceneObjectExtensions::IsNull(nullptr));
}

// OnFinished picks one of two endings: with a listener from the layout it raises OnFinishedClose
// and leaves the object active, without one it deactivates the object and does not raise the
// event.
TEST_F(UiServicesTest, OnFinishedClosesThroughALayoutListenerOrDeactivates) {
    auto* relay = Rect("screen", 0, 0, 10, 10).Owner().AddComponent<GUIAnimEvent>();
    int closed = 0;
    relay->OnFinishedClose.AddListener([&] { ++closed; });  // run-time only: does not count
    relay->OnFinished();
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(relay->Owner().ActiveSelf());

    // The first half switched the object off, so it must be on again for the second check to mean
    // anything.
    relay->Owner().SetActive(true);
    Receiver& receiver = *SceneObject::Create("receiver")->AddComponent<Receiver>();
    relay->OnFinishedClose.PersistentCalls().push_back(PersistentCall::Parse("Say(closed)"));
    relay->OnFinishedClose.PersistentCalls().back().target = &receiver;
    relay->OnFinished();
    EXPECT_TRUE(relay->Owner().ActiveSelf());
    EXPECT_EQ(receiver.log, std::vector<std::string>{"say closed"});
    // Once a layout listener exists the whole event is raised, so the run-time listener that was
    // skipped before now runs too.
    EXPECT_EQ(closed, 1);
}

// A distance of 0 is ambiguous: it is the result for a ray starting on the plane and also for a
// miss. RaycastPlane therefore reports the hit separately, while Raycast returns the distance
// alone.
TEST_F(UiServicesTest, PlaneRayCastTellsAMissFromAHitAtTheOrigin) {
    // A normal pointing up and a point at the origin give the plane y = 0.
    const Common::Plane ground({0, 1, 0}, {0, 0, 0});
    struct Case {
        Ray ray;
        bool hit;
        float distance;
    };
    // From height 5 straight down the plane is 5 away. Straight up the crossing would lie at -5,
    // behind the start, and a level ray never crosses it; both count as misses with distance 0.
    const Case cases[] = {
        {Ray({0, 5, 0}, {0, -1, 0}), true, 5},
        {Ray({0, 0, 0}, {0, -1, 0}), true, 0},  // starts on the plane
        {Ray({0, 5, 0}, {0, 1, 0}), false, 0},  // points away
        {Ray({0, 5, 0}, {1, 0, 0}), false, 0},  // parallel
    };
    for (const Case& c : cases) {
        const Common::PlaneHit h = Common::RaycastUtil::RaycastPlane(ground, c.ray);
        EXPECT_EQ(h.hit, c.hit);
        EXPECT_NEAR(h.distance, c.distance, 1e-5);
        EXPECT_NEAR(Common::RaycastUtil::Raycast(ground, c.ray), c.distance, 1e-5);
    }
}

TEST_F(UiServicesTest, EdgeSettersMeasureInwardsFromTheAnchors) {
    RectTransform& r = Rect("r", 0, 0, 100, 100);
    // The anchors are stretched to the parent's corners, so the offsets become margins from its
    // edges.
    r.SetAnchorMin({0, 0});
    r.SetAnchorMax({1, 1});
    // Each setter changes one edge and leaves the other three alone. Margins count inwards: left
    // 10 and bottom 40 become OffsetMin (10, 40), while right 20 and top 30 turn negative in
    // OffsetMax (-20, -30).
    Common::MLFExtension::SetLeft(&r, 10);
    Common::MLFExtension::SetRight(&r, 20);
    Common::MLFExtension::SetTop(&r, 30);
    Common::MLFExtension::SetBottom(&r, 40);
    EXPECT_EQ(r.OffsetMin(), (Vector2{10, 40}));
    EXPECT_EQ(r.OffsetMax(), (Vector2{-20, -30}));
}

}  // namespace
