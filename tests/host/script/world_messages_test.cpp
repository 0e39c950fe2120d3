// Trigger contacts and the world pointer reach scripts through their listeners; the physics queries and
// cameras as scripts call them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/render/world/camera.h"
#include "engine/render/world/render_world_classes.h"
#include "engine/render/world/world_pointer.h"
#include "engine/ui/canvas.h"
#include "host/boot/singleton.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_listeners.h"
#include "host/script/lua_manager.h"
#include "host/script/script_registration.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using engine::SceneObject;
using Managers::LuaManager;
using Names = std::vector<std::string>;

// All watched objects append to the one global trace table, so the order of entries also shows
// which object was told first. A trigger entry reads "gate OnTriggerEnter runner", that is
// listener, message, other object, while a mouse entry has only listener and message.
constexpr const char kWatcher[] = R"lua(
trace = {}
Watcher = {}
function Watcher.new(module) return setmetatable({}, {__index = module}) end
function Watcher:Init()
  local name, com = tostring(self.name), self.com
  for _, m in ipairs({"OnTriggerEnter", "OnTriggerExit"}) do
    com:RegisterActionWithOneArg(m, function(other)
      trace[#trace + 1] = name .. " " .. m .. " " .. other.sceneObject.name
    end)
  end
  for _, m in ipairs({"OnMouseDown", "OnMouseUp", "OnMouseEnter", "OnMouseExit", "OnMouseDrag"}) do
    com:RegisterAction(m, function() trace[#trace + 1] = name .. " " .. m end)
  end
end
)lua";

class WorldMessagesTest : public ::testing::Test {
protected:
    // The classes are registered before any script runs, and the Watcher module is loaded before
    // Watched names it in a behaviour. The camera sits at y = 10 and looks straight down at the
    // plane y = 0 where the tests place their colliders. Being orthographic, it shows an object at
    // the same screen position whatever its distance from the camera.
    void SetUp() override {
        engine::physics::RegisterPhysicsClasses();
        engine::render::RegisterRenderWorldClasses();
        host::RegisterScriptClasses();
        engine::ui::Canvas::SetScreenSize({800, 600});
        managers = SceneObject::Create("Managers");
        managers->AddComponent<RoutineHost>();
        manager = managers->AddComponent<LuaManager>();
        manager->Init();
        manager->ScriptRuntime()->DoString(kWatcher, "Watcher");
        SceneObject* cam = SceneObject::Create("Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition({0, 10, 0});
        cam->GetTransform().SetRotation(engine::Quaternion::Euler(90, 0, 0));
        camera = cam->AddComponent<engine::render::Camera>();
        camera->orthographic = true;
    }
    // The pointer, the world and the screen size are shared by the whole process and outlive the
    // fixture. The button is released and the pointer sent away before the world is reset, so no
    // press or hover leaks into the next test.
    void TearDown() override {
        engine::render::WorldPointer::Instance().PointerUp({0, 0});
        engine::render::WorldPointer::Instance().PointerLeave();
        engine::World::Instance().Reset();
        engine::ui::Canvas::SetScreenSize({1080, 1920});
    }
    // Builds an object with a collider of type C and a Watcher script on it. The object is
    // switched off while the behaviour is added, so that moduleName and the name string are in
    // place before activation starts the script.
    template <class C>
    C* Watched(const char* name, engine::Vector3 at, bool trigger) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition(at);
        auto* c = o->AddComponent<C>();
        c->SetIsTrigger(trigger);
        o->SetActive(false);
        auto* b = o->AddComponent<LuaBehaviour>();
        b->moduleName = "Watcher";
        // Reaches the script as self.name, which Init copies into each trace entry.
        b->luaStrings.push_back({{"name", name}});
        o->SetActive(true);
        return c;
    }
    // Reading also empties the trace, so each expectation sees just the messages since the
    // previous call. Lua arrays count from 1, hence the loop from 1 up to and including the
    // length.
    Names Trace() {
        Names out;
        auto t = manager->ScriptRuntime()->GetGlobal("trace").AsTable();
        for (int64_t i = 1; i <= static_cast<int64_t>(t.Length()); ++i) out.push_back(t.Get(i).AsString());
        // The handlers look up the global trace when they run, so they write to the new table from
        // here on.
        manager->ScriptRuntime()->DoString("trace = {}");
        return out;
    }

    // Declared before the engine, so it is constructed first and destroyed last and can still
    // catch lines from the engine's own shutdown.
    lifecycle_support::LogCapture log;
    engine::Engine engine;
    SceneObject* managers = nullptr;
    LuaManager* manager = nullptr;
    engine::render::Camera* camera = nullptr;
};

TEST_F(WorldMessagesTest, TriggerEnterAndExitReachScriptsWithTheOtherCollider) {
    Watched<engine::physics::BoxCollider>("gate", {0, 0, 0}, true);
    auto* runner = Watched<engine::physics::SphereCollider>("runner", {5, 0, 0}, false);
    engine.Step(0.02);
    EXPECT_EQ(Trace(), Names{});
    // The gate reaches 0.5 from its centre, so a sphere centred at x = 0.5 overlaps it, while at x
    // = 5 it is well clear. Both objects get the message although only the gate is a trigger.
    runner->GetTransform().SetPosition({0.5f, 0, 0});
    engine.Step(0.02);
    EXPECT_EQ(Trace(), (Names{"gate OnTriggerEnter runner", "runner OnTriggerEnter gate"}));
    runner->GetTransform().SetPosition({5, 0, 0});
    engine.Step(0.02);
    EXPECT_EQ(Trace(), (Names{"gate OnTriggerExit runner", "runner OnTriggerExit gate"}));
}

TEST_F(WorldMessagesTest, MouseMessagesReachScriptsThroughTheMainCamera) {
    Watched<engine::physics::BoxCollider>("crate", {0, 0, 0}, false);
    engine.Step(0.02);
    auto& pointer = engine::render::WorldPointer::Instance();
    const engine::Vector2 onCrate(camera->WorldToScreenPoint({0, 0, 0}));
    pointer.PointerMove(onCrate);
    pointer.PointerDown(onCrate);
    engine.Step(0.02);
    // The release happens 300 pixels to the side, off the crate. The crate hears the exit first
    // and still gets the up, because the press began on it. No step follows, so PointerUp itself
    // has to deliver both.
    pointer.PointerUp(onCrate + engine::Vector2(300, 0));
    EXPECT_EQ(Trace(), (Names{"crate OnMouseEnter", "crate OnMouseDown", "crate OnMouseDrag", "crate OnMouseExit",
                              "crate OnMouseUp"}));
}

TEST_F(WorldMessagesTest, ScriptsCastRaysAndConvertPoints) {
    Watched<engine::physics::BoxCollider>("crate", {2, 0, 0}, false);
    engine.Step(0.02);
    // The ray starts at y = 5 and meets the crate's top face at y = 0.5, which gives a distance of
    // 4.5 and a normal pointing up. A miss must return one value, because #miss == 1 would hide
    // trailing nils but not extra results. The depth of 10 passed to ScreenToWorldPoint is the
    // camera's height, so the point comes back on the plane y = 0.
    manager->ScriptRuntime()->DoString(R"lua(
local V3 = Engine.Vector3
local hit, point, normal, distance, collider = Engine.Physics.Raycast(Engine.Ray(V3(2, 5, 0), V3(0, -1, 0)))
assert(hit == true, "a hit")
assert(math.abs(distance - 4.5) < 1e-3, "distance " .. tostring(distance))
assert(math.abs(point.y - 0.5) < 1e-3 and math.abs(normal.y - 1) < 1e-3, "point and normal")
assert(collider.sceneObject.name == "crate", "the collider")
local miss = {Engine.Physics.Raycast(Engine.Ray(V3(9, 5, 0), V3(0, -1, 0)), 100)}
assert(#miss == 1 and miss[1] == false, "a miss is false alone")
local found = Engine.Physics.OverlapSphere(V3(2, 0, 0), 0.1)
assert(#found == 1, "overlap")
local cam = Engine.Camera.main
local screen = cam:WorldToScreenPoint(V3(2, 0, 0))
local back = cam:ScreenToWorldPoint(V3(screen.x, screen.y, 10))
assert(math.abs(back.x - 2) < 1e-3 and math.abs(back.y) < 1e-3, "round trip")
local ok, err = pcall(function() collider.size = V3(1, -1, 1) end)
assert(not ok and tostring(err):find("greater than zero"), "a bad size is refused: " .. tostring(err))
)lua");
}

}  // namespace
