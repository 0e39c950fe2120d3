// Animation clips: what the loader refuses (naming the file and the field), curve shapes, and playback
// forwards and backwards with the clip's named events reaching components of the animated object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/catalog_data.h"
#include "engine/content/content_error.h"
#include "engine/content/load_context.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/tween/animation_player.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/rect_transform.h"

using namespace engine;
using namespace engine::tween;

namespace {

// Loads animation clips from JSON text held in the tests and plays them on small object trees
// under a manually stepped engine. A clip goes through the loader first, and a player on the root
// object then moves properties of the root and of a named child as frames pass. Events in the clip
// call methods by name on this component, which keeps them in a log so their order can be
// compared. The tests cover refused input, curve values, both directions of play and what a copied
// player takes over.
class Listener : public Component {
public:
    static void Describe(ClassBuilder<Listener>& c) {
        // The names given here are what a clip's "function" field refers to. Renaming one without
        // changing the clips below would leave their events with no method to call.
        c.Name("AnimListener").Base<Component>().Method("Mark", &Listener::Mark).Method("Done", &Listener::Done);
    }
    const ClassDescription& Class() const override { return ClassOf<Listener>(); }
    void Mark(std::string what) { log.push_back(what); }
    void Done() { log.push_back("done"); }
    std::vector<std::string> log;
};

std::shared_ptr<Asset> LoadClip(const std::string& json) {
    content::CatalogEntry entry;
    // The path is what the malformed clips are expected to name in their errors, so the check for
    // "anim/open.json" depends on it.
    entry.address = "Anim/Open";
    entry.path = "anim/open.json";
    content::LoadContext context(nullptr, entry, {});
    return AnimationClip::Load(std::as_bytes(std::span(json.data(), json.size())), entry, context);
}

TEST(AnimationClipTest, MalformedClipsAreRefusedNamingFileAndField) {
    struct Case {
        const char* json;
        const char* field;
    };
    // The field is the place the error must point to. With key times 0.5 then 0.2 it is the second
    // key that is out of order, hence keys[1], and an event at time 2 lies beyond a clip of length
    // 1. The last text breaks off in the middle, so there is no field to name and the line is
    // expected instead.
    const Case cases[] = {
        {R"({"curves":[]})", "length"},
        {R"({"length":1,"wrapMode":"Bounce"})", "wrapMode"},
        {R"({"length":1,"curves":[{"property":"glow","keys":[[0,1]]}]})", "curves[0].property"},
        {R"({"length":1,"curves":[{"property":"alpha","keys":[]}]})", "curves[0].keys"},
        {R"({"length":1,"curves":[{"property":"alpha","keys":[[0.5,1],[0.2,0]]}]})", "curves[0].keys[1]"},
        {R"({"length":1,"curves":[{"property":"alpha","keys":[[0,"x"]]}]})", "curves[0].keys[0][1]"},
        {R"({"length":1,"events":[{"time":2,"function":"Done"}]})", "events[0].time"},
        {R"({"length":1,"events":[{"time":0.5}]})", "events[0].function"},
        {R"({"length":1,)", "line 1"},
    };
    for (const Case& c : cases) {
        try {
            LoadClip(c.json);
            // Reaching this means the loader took the clip. ADD_FAILURE records that and lets the
            // remaining cases run.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const content::ContentError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("anim/open.json"), std::string::npos) << what;
            EXPECT_NE(what.find(c.field), std::string::npos) << what;
        }
    }
}

TEST(AnimationClipTest, CurvesInterpolateLinearlyOrByTangentsAndHoldOutside) {
    // A key is time and value, optionally followed by two tangents. The first curve has none and
    // is linear, the second has flat tangents at both ends.
    auto clip = std::static_pointer_cast<AnimationClip>(LoadClip(R"({"length":2,"curves":[
        {"property":"alpha","keys":[[0,0],[1,1]]},
        {"property":"localScale.x","keys":[[0,0,0,0],[1,1,0,0]]}]})"));
    const AnimationCurve& linear = clip->curves[0];
    const AnimationCurve& smooth = clip->curves[1];
    EXPECT_FLOAT_EQ(linear.Evaluate(-1), 0);
    EXPECT_FLOAT_EQ(linear.Evaluate(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(linear.Evaluate(5), 1);
    // For a cubic with flat ends, 3t² - 2t³ gives 0.5 at the middle and 0.15625 at a quarter,
    // which satisfies both checks.
    EXPECT_FLOAT_EQ(smooth.Evaluate(0.5f), 0.5f);
    EXPECT_LT(smooth.Evaluate(0.25f), 0.25f);  // eases in with flat tangents
}

TEST(AnimationPlayerTest, PlaysForwardsAndBackwardsFiringEventsInTheDirectionOfPlay) {
    Engine engine;
    // The curve with a path moves the child of that name, and the one without a path acts on the
    // object that holds the player, here through its canvas group.
    auto clip = std::static_pointer_cast<AnimationClip>(LoadClip(R"({"length":1,
        "curves":[{"path":"Panel","property":"anchoredPosition.y","keys":[[0,-100],[1,0]]},
                  {"property":"alpha","keys":[[0,0],[1,1]]}],
        "events":[{"time":0.5,"function":"Mark","argument":"half"},{"time":1,"function":"Done"}]})"));
    auto& root = ui::RectTransform::CreateObject("screen");
    auto& panel = ui::RectTransform::CreateObject("Panel", &root);
    auto* group = root.Owner().AddComponent<ui::CanvasGroup>();
    auto* listener = root.Owner().AddComponent<Listener>();
    auto* player = root.Owner().AddComponent<AnimationPlayer>();
    player->clip = clip;
    int finished = 0;
    player->onFinished.AddListener([&] { ++finished; });

    player->Play();
    // Thirty steps of 1/60 make half a second, so y is -100 + 0.5 * 100 = -50 and alpha 0.5. The
    // tolerances allow for the rounding in the summed steps.
    for (int i = 0; i < 30; ++i) engine.Step(1.0 / 60.0);
    EXPECT_NEAR(panel.AnchoredPosition().y, -50, 0.5);
    EXPECT_NEAR(static_cast<float>(group->alpha), 0.5f, 0.01f);
    // 70 steps in total come to about 1.17 seconds, past the clip's end. The last key's value must
    // be reached exactly, and the extra frames must not finish the clip again.
    for (int i = 0; i < 40; ++i) engine.Step(1.0 / 60.0);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(panel.AnchoredPosition().y, 0);
    EXPECT_EQ(listener->log, (std::vector<std::string>{"half", "done"}));
    EXPECT_EQ(finished, 1);

    // The log is emptied but finished is not, so the count of 2 below covers both directions.
    listener->log.clear();
    player->PlayBackwards();  // starts at the end: the event there fires as play begins
    for (int i = 0; i < 70; ++i) engine.Step(1.0 / 60.0);
    EXPECT_EQ(panel.AnchoredPosition().y, -100);
    EXPECT_EQ(static_cast<float>(group->alpha), 0.0f);
    EXPECT_EQ(listener->log, (std::vector<std::string>{"done", "half"}));
    EXPECT_EQ(finished, 2);
}

// A copy of an object takes its player's set-up, not where the player is in its clip.
TEST(AnimationPlayerTest, ACopyTakesTheClipButStartsAtTheBeginning) {
    Engine engine;
    auto clip = std::static_pointer_cast<AnimationClip>(
        LoadClip(R"({"length":1,"curves":[{"property":"localPosition.x","keys":[[0,0],[1,10]]}]})"));
    SceneObject* original = SceneObject::Create("Mover");
    auto* player = original->AddComponent<AnimationPlayer>();
    player->clip = clip;
    player->speed = 2.0f;
    // Clip, speed and time are all changed before copying, so a copy that took over the time would
    // show 0.25 and not 0.
    player->SetTime(0.25f);
    SceneObject* copy = SceneObject::Instantiate(*original);
    auto* copied = copy->GetComponent<AnimationPlayer>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->clip, clip);
    EXPECT_EQ(copied->speed, 2.0f);
    EXPECT_EQ(copied->Time(), 0.0f);
    // Copying must not rewind the original either.
    EXPECT_EQ(player->Time(), 0.25f);
}

}  // namespace
