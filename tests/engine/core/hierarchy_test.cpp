// Transforms, re-parenting, sibling order, scenes, persistence and templates.
#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// A component with one field of each kind the copy test needs: numbers, text, a colour and an
// object reference. The creations counter is left out of the class description, since it tells how
// often OnCreate ran on this very instance.
class Holder : public Component {
public:
    static void Describe(ClassBuilder<Holder>& c) {
        c.Name("Holder").Base<Component>()
            .Field("count", &Holder::count)
            .Field("speed", &Holder::speed)
            .Field("title", &Holder::title)
            .Field("target", &Holder::target)
            .Field("tint", &Holder::tint);
    }
    const ClassDescription& Class() const override { return ClassOf<Holder>(); }
    int32_t count = 0;
    float speed = 0;
    std::string title;
    ObjectRef<SceneObject> target;
    Color tint = Color::white;
    int creations = 0;

protected:
    void OnCreate() override { ++creations; }
};

// The tolerance absorbs float rounding; a rotation by 90 degrees does not give exact zeros.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

// gtest builds a new fixture for each test, so each one starts with its own engine.
class HierarchyTest : public ::testing::Test {
protected:
    Engine engine;
};

}  // namespace

TEST_F(HierarchyTest, WorldPlacementComposesThroughParents) {
    auto* parent = SceneObject::Create("parent");
    parent->GetTransform().SetLocalPosition({10, 0, 0});
    parent->GetTransform().SetLocalRotation(Quaternion::Euler(0, 90, 0));
    parent->GetTransform().SetLocalScale({2, 2, 2});
    auto* child = SceneObject::Create("child");
    // With false the local placement is kept; it is then set explicitly on the next line.
    child->GetTransform().SetParent(&parent->GetTransform(), false);
    child->GetTransform().SetLocalPosition({0, 0, 1});
    // +Z turned 90 degrees about Y is +X, scaled by 2, offset by the parent.
    ExpectNear(child->GetTransform().Position(), {12, 0, 0});
    // The inverse direction: (10, 5, 0) less the parent's (10, 0, 0) is (0, 5, 0), the turn about
    // Y leaves that alone, and dividing by the scale of 2 gives 2.5.
    child->GetTransform().SetPosition({10, 5, 0});
    ExpectNear(child->GetTransform().LocalPosition(), {0, 2.5f, 0});
}

TEST_F(HierarchyTest, ReparentingKeepsWorldOrLocalPlacement) {
    auto* a = SceneObject::Create("a");
    a->GetTransform().SetLocalPosition({5, 0, 0});
    auto* b = SceneObject::Create("b");
    b->GetTransform().SetLocalPosition({1, 1, 1});
    // With true the world position stays at (1, 1, 1), so the local x becomes 1 - 5 = -4.
    b->GetTransform().SetParent(&a->GetTransform(), true);
    ExpectNear(b->GetTransform().Position(), {1, 1, 1});
    ExpectNear(b->GetTransform().LocalPosition(), {-4, 1, 1});
    auto* c = SceneObject::Create("c");
    c->GetTransform().SetLocalPosition({1, 1, 1});
    // With false the local position stays at (1, 1, 1), so the world x becomes 5 + 1 = 6.
    c->GetTransform().SetParent(&a->GetTransform(), false);
    ExpectNear(c->GetTransform().Position(), {6, 1, 1});
    // b is already a child of a, so this would close a loop in the tree; it is refused with an
    // exception.
    EXPECT_THROW(a->GetTransform().SetParent(&b->GetTransform()), std::invalid_argument);
}

TEST_F(HierarchyTest, SiblingOrderAndFind) {
    auto* root = SceneObject::Create("root");
    std::vector<SceneObject*> kids;
    for (const char* n : {"x", "y", "z"}) {
        kids.push_back(SceneObject::Create(n));
        kids.back()->GetTransform().SetParent(&root->GetTransform());
    }
    // The order becomes z, x, y, which puts x at index 1.
    kids[2]->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(root->GetTransform().GetChild(0), &kids[2]->GetTransform());
    EXPECT_EQ(kids[0]->GetTransform().SiblingIndex(), 1);
    // The index is the place in the finished list: z leaves the front and ends up last, giving x,
    // y, z.
    kids[2]->GetTransform().SetSiblingIndex(2);
    EXPECT_EQ(root->GetTransform().GetChild(2), &kids[2]->GetTransform());
    EXPECT_THROW(root->GetTransform().GetChild(3), std::out_of_range);
    auto* deep = SceneObject::Create("deep");
    deep->GetTransform().SetParent(&kids[1]->GetTransform());
    // Find walks down by name, one level per slash. A path that matches nothing gives null, while
    // a child index out of range throws.
    EXPECT_EQ(root->GetTransform().Find("y/deep"), &deep->GetTransform());
    EXPECT_EQ(root->GetTransform().Find("y/none"), nullptr);
}

TEST_F(HierarchyTest, SingleLoadReplacesScenesButKeepsPersistentObjects) {
    // The callback fills the scene when it is loaded, passing the scene explicitly so the object
    // lands there.
    engine.Scenes().Register("First", [](Scene& s) { SceneObject::Create("first-object", &s); });
    engine.Scenes().Register("Second", [](Scene& s) { SceneObject::Create("second-object", &s); });
    std::vector<std::pair<std::string, std::string>> changes;
    engine.Scenes().SubscribeActiveSceneChanged(
        [&](const SceneManager::SceneInfo& prev, const SceneManager::SceneInfo& next) {
            changes.emplace_back(prev.name, next.name);
        });
    // LoadScene only asks for the load; the switch happens during the next Step, hence the checks
    // before and after it.
    auto load = engine.Scenes().LoadScene("First");
    EXPECT_FALSE(load->IsDone());
    engine.Step(0.1);
    ASSERT_TRUE(load->IsDone());
    auto* keeper = SceneObject::Create("keeper");
    engine.Scenes().MarkPersistent(*keeper);
    // An ObjectRef turns false once its object is destroyed, which can be tested safely; a raw
    // pointer would dangle after the second load.
    ObjectRef<SceneObject> first(engine.Scenes().ActiveScene()->Roots().front());
    engine.Scenes().LoadScene("Second");
    engine.Step(0.1);
    EXPECT_FALSE(first);
    EXPECT_TRUE(keeper->IsAlive());
    EXPECT_TRUE(keeper->ActiveInHierarchy());
    EXPECT_EQ(engine.Scenes().ActiveScene()->Name(), "Second");
    // The subscription was made before the first load, so that change is seen too, with an empty
    // previous name.
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, std::string>>{{"", "First"}, {"First", "Second"}}));
    // An unknown name throws from the call itself, not from a later Step.
    EXPECT_THROW(engine.Scenes().LoadScene("Nope"), std::invalid_argument);
}

// The two Holders cover both reference cases: one points inside the template tree, the other at an
// object outside it.
TEST_F(HierarchyTest, InstantiateDeepCopiesFieldsAndRemapsInnerReferences) {
    // A template lives outside every scene: its components' steps never run.
    auto* tmpl = SceneObject::CreateDetached("tmpl");
    auto* inner = SceneObject::CreateDetached("inner");
    inner->GetTransform().SetParent(&tmpl->GetTransform(), false);
    inner->GetTransform().SetLocalPosition({0, 3, 0});
    // The copy must inherit this flag, which also holds back OnCreate on the inner copy's
    // component.
    inner->SetActive(false);
    auto* outside = SceneObject::Create("outside");
    auto* h = tmpl->AddComponent<Holder>();
    h->count = 7;
    h->speed = 2.5f;
    h->title = "hello";
    h->tint = Color::red;
    h->target = ObjectRef<SceneObject>(inner);
    auto* h2 = inner->AddComponent<Holder>();
    h2->target = ObjectRef<SceneObject>(outside);
    // Adding a component to a detached object does not run OnCreate, so the count of 1 on the copy
    // comes from Instantiate.
    EXPECT_EQ(h->creations, 0);

    auto* parent = SceneObject::Create("parent");
    auto* copy = SceneObject::Instantiate(*tmpl, &parent->GetTransform());
    auto* hc = copy->GetComponent<Holder>();
    ASSERT_NE(hc, nullptr);
    EXPECT_EQ(hc->count, 7);
    EXPECT_FLOAT_EQ(hc->speed, 2.5f);
    EXPECT_EQ(hc->title, "hello");
    EXPECT_EQ(hc->tint, Color::red);
    EXPECT_EQ(hc->creations, 1);
    ASSERT_EQ(copy->GetTransform().ChildCount(), 1u);
    // The copied child is reached through the hierarchy, giving an independent address to compare
    // the remapped reference with.
    SceneObject& innerCopy = copy->GetTransform().GetChild(0)->Owner();
    EXPECT_EQ(hc->target.Get(), &innerCopy) << "references inside the tree point into the copy";
    EXPECT_FALSE(innerCopy.ActiveSelf());
    EXPECT_EQ(innerCopy.GetComponent<Holder>()->target.Get(), outside) << "outside references are kept";
    EXPECT_EQ(innerCopy.GetComponent<Holder>()->creations, 0) << "inactive copies are not created yet";
    EXPECT_FLOAT_EQ(innerCopy.GetTransform().LocalPosition().y, 3.0f);
    EXPECT_EQ(&copy->GetTransform().Parent()->Owner(), parent);
}

// Removals leave the order of the rest intact, whichever list they come from and however they interleave
// with reads, moves and additions.
TEST_F(HierarchyTest, RemovalsKeepTheOrderOfRootsChildrenAndComponents) {
    // Joins the names into one string, so a whole order can be compared at a glance, such as
    // "ace".
    auto names = [](const std::vector<SceneObject*>& objects) {
        std::string out;
        for (SceneObject* o : objects) out += o->Name();
        return out;
    };
    auto childNames = [](const Transform& t) {
        std::string out;
        for (Transform* c : t.Children()) out += c->Owner().Name();
        return out;
    };
    std::vector<SceneObject*> roots;
    for (const char* n : {"a", "b", "c", "d", "e"}) roots.push_back(SceneObject::Create(n));
    Scene& scene = *roots[0]->GetScene();
    SceneObject::DestroyImmediate(roots[1]);
    SceneObject::DestroyImmediate(roots[3]);
    EXPECT_EQ(names(scene.Roots()), "ace");
    // For an object without a parent, the sibling index counts among the scene's roots: after a
    // and c, e is at 2.
    EXPECT_EQ(roots[4]->GetTransform().SiblingIndex(), 2);
    // Moves e to the front, giving e, a, c. Destroying a takes effect in the Step, and f is then
    // appended, giving e, c, f.
    roots[4]->GetTransform().SetAsFirstSibling();
    SceneObject::Destroy(roots[0]);
    engine.Step(0.016);
    SceneObject* f = SceneObject::Create("f");
    EXPECT_EQ(names(scene.Roots()), "ecf");
    EXPECT_EQ(f->GetTransform().SiblingIndex(), 2);

    // Children: removed by teardown and by re-parenting, then moved.
    Transform& parent = f->GetTransform();
    std::vector<SceneObject*> kids;
    for (const char* n : {"1", "2", "3", "4", "5"}) {
        kids.push_back(SceneObject::Create(n));
        kids.back()->GetTransform().SetParent(&parent, false);
    }
    SceneObject::DestroyImmediate(kids[0]);
    // Without a parent, object 3 goes back to the end of the scene's roots, which is why the root
    // list later reads "ecf3".
    kids[2]->GetTransform().SetParent(nullptr);
    EXPECT_EQ(childNames(parent), "245");
    EXPECT_EQ(parent.ChildCount(), 3u);
    EXPECT_EQ(parent.GetChild(1)->Owner().Name(), "4");
    // Moves 5 from the end to the front, so 2 and 4 each shift by one and 4 lands at index 2.
    kids[4]->GetTransform().SetSiblingIndex(0);
    EXPECT_EQ(childNames(parent), "524");
    EXPECT_EQ(kids[3]->GetTransform().SiblingIndex(), 2);
    EXPECT_EQ(names(scene.Roots()), "ecf3");

    // Components: destroyed at the end of the frame and at once; lookups and positions skip the gaps.
    SceneObject* holder = SceneObject::Create("holder");
    std::vector<Holder*> parts;
    for (int i = 0; i < 6; ++i) {
        parts.push_back(holder->AddComponent<Holder>());
        parts.back()->count = i;
    }
    // Two neighbouring components go at the end of the frame and a third at once, leaving 0, 3 and
    // 5 with gaps of different widths between them.
    SceneObject::Destroy(parts[1]);
    SceneObject::Destroy(parts[2]);
    engine.Step(0.016);
    SceneObject::DestroyImmediate(parts[4]);
    std::vector<int> counts;
    for (Holder* h : holder->GetComponents<Holder>()) counts.push_back(h->count);
    EXPECT_EQ(counts, (std::vector<int>{0, 3, 5}));
    ASSERT_EQ(holder->ComponentCount(), 4u);  // the transform and three
    // The transform takes position 0, so the survivors 0, 3 and 5 sit at positions 1, 2 and 3.
    EXPECT_EQ(static_cast<Holder*>(holder->ComponentAt(2))->count, 3);
    EXPECT_EQ(holder->GetComponent<Holder>(), parts[0]);
    // A component added after removals goes to the end, at position 4, and does not fill an
    // earlier gap.
    holder->AddComponent<Holder>()->count = 6;
    EXPECT_EQ(static_cast<Holder*>(holder->ComponentAt(4))->count, 6);
    const size_t before = World::Instance().ObjectCount();
    SceneObject::DestroyImmediate(f);  // with its three children
    // The four are f and its children 5, 2 and 4; object 3 was moved out to the roots and
    // survives.
    EXPECT_EQ(World::Instance().ObjectCount(), before - 4);
    EXPECT_EQ(names(scene.Roots()), "ec3holder");
}
