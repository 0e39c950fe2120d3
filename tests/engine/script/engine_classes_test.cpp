// Engine classes in a running engine: what scripts hand to them lives no longer than the objects holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/core/core_classes.h"
#include "engine/core/engine.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/net/http_client.h"
#include "engine/net/web_request.h"
#include "engine/script/script_routine.h"
#include "engine/script/script_runtime.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_classes.h"
#include "tests/engine/net/test_servers.h"

namespace {

using engine::script::ScriptRuntime;

// Runs Lua chunks against a live engine and checks the classes scripts see: buttons and click
// events, object lookup, time, scenes and web requests. The fixture registers the core, UI and net
// classes before asking the runtime to take in all registered classes. The tests then alternate
// between DoString, which acts as the script, and engine.Step, which lets a frame pass so that
// pending destruction, scene loads and request answers take effect. Results come back as returned
// values or script globals, and script failures arrive as ScriptError.
class EngineClasses : public ::testing::Test {
protected:
    void SetUp() override {
        engine::RegisterCoreClasses();
        engine::ui::RegisterUiClasses();
        engine::net::RegisterNetClasses();
        runtime.RegisterAllClasses();
    }

    // Members are destroyed in reverse order, so the runtime goes first, while the engine still
    // exists. Keep this order.
    engine::Engine engine;
    ScriptRuntime runtime;
};

TEST_F(EngineClasses, ClickListenersAreReleasedWithTheirButton) {
    auto* object = engine::SceneObject::Create("Ok");
    auto* button = object->AddComponent<engine::ui::Button>();
    runtime.SetGlobal("button", button);
    // The watch table has weak values, so it does not itself keep the event reachable. One
    // listener is attached, so listenerCount is 1 and a single press takes clicks from 0 to 1.
    runtime.DoString(R"(
clicks = 0
-- The listener holds the button itself: the usual shape, and no cycle that keeps either alive.
button.onClick:AddListener(function() clicks = clicks + button.onClick.listenerCount end)
watch = setmetatable({}, {__mode = "v"})
watch.event = button.onClick
)");
    button->Press();
    EXPECT_EQ(runtime.GetGlobal("clicks").AsInt(), 1);
    // Ticking before the destruction makes the count checked below cover only what is released
    // afterwards.
    runtime.Tick();

    // Destroy only starts the removal; the following Step completes it.
    engine::SceneObject::Destroy(object);
    engine.Step(0.02);
    EXPECT_EQ(runtime.Tick(), 1u) << "the script listener's reference is released";
    // Moves the weak entry into a global so that the next two chunks work on the same value.
    runtime.DoString("event = watch.event");
    EXPECT_TRUE(runtime.DoString("return Engine.IsNull(event)").at(0).AsBool());
    // pcall turns the error into a returned value, so its text can be checked without DoString
    // throwing.
    EXPECT_NE(runtime.DoString("local ok, e = pcall(function() event:Invoke() end) return e").at(0).AsString().find(
                  "destroyed Engine.ClickEvent"),
              std::string::npos);
}

TEST_F(EngineClasses, FindSkipsObjectsBeingDestroyedAndTimeFollowsTheFrame) {
    // Both objects are called Target, but only the second has a parent. No Step follows Destroy,
    // so the first is still waiting to go when Find runs, and the parent name Holder proves that
    // the second was found.
    auto* doomed = engine::SceneObject::Create("Target");
    auto* kept = engine::SceneObject::Create("Holder");
    engine::SceneObject::Create("Target")->GetTransform().SetParent(&kept->GetTransform());
    engine::SceneObject::Destroy(doomed);
    EXPECT_TRUE(runtime.DoString("return Engine.SceneObject.Find('Target').transform.parent.sceneObject.name")
                    .at(0)
                    .AsString() == "Holder");

    // Two steps of 0.25 give frame 2, a delta of 0.25 and a total time of 0.5.
    engine.Step(0.25);
    engine.Step(0.25);
    auto times = runtime.DoString("return Engine.Time.frameCount, Engine.Time.deltaTime, Engine.Time.time");
    EXPECT_EQ(times.at(0).AsInt(), 2);
    EXPECT_NEAR(times.at(1).AsNumber(), 0.25, 1e-6);
    EXPECT_NEAR(times.at(2).AsNumber(), 0.5, 1e-6);
    runtime.DoString("Engine.Time.timeScale = 0");
    // The delta is the step times the scale, here 0.25 * 0 = 0.
    engine.Step(0.25);
    EXPECT_EQ(runtime.DoString("return Engine.Time.deltaTime").at(0).AsNumber(), 0.0);
    runtime.DoString("Engine.Time.timeScale = 1");
}

TEST_F(EngineClasses, ScenesLoadByNameAtTheEndOfTheFrame) {
    // The callback fills the scene when it loads, so finding ShopRoot later shows that it ran.
    engine.Scenes().Register("Menu", [](engine::Scene&) { engine::SceneObject::Create("MenuRoot"); });
    engine.Scenes().Register("Shop", [](engine::Scene&) { engine::SceneObject::Create("ShopRoot"); });
    engine.Scenes().LoadScene("Menu");
    engine.Step(0.02);
    // The load operation is kept in the global shop because a later chunk, run after the Step, has
    // to ask it again. Until that Step neither the operation nor the scene counts as loaded.
    runtime.DoString(R"(
local S = Engine.SceneManager
assert(S.activeSceneName == "Menu" and S.GetActiveSceneName() == "Menu" and S.IsSceneLoaded("Menu"))
shop = S.LoadSceneAsync("Shop", S.LoadSceneMode.Additive)
assert(not shop:IsDone() and not S.IsSceneLoaded("Shop"))
)");
    engine.Step(0.02);
    // Menu is still loaded here because Shop was added with the Additive mode.
    auto after = runtime.DoString(R"(
local S = Engine.SceneManager
S.SetActiveScene("Shop")
return shop:IsDone(), S.activeSceneName, S.IsSceneLoaded("Menu"), Engine.SceneObject.Find("ShopRoot") ~= nil
)");
    EXPECT_TRUE(after.at(0).AsBool());
    EXPECT_EQ(after.at(1).AsString(), "Shop");
    EXPECT_TRUE(after.at(2).AsBool());
    EXPECT_TRUE(after.at(3).AsBool());
    // Without a mode the load replaces what is there, so Shop is gone after the step.
    runtime.DoString("Engine.SceneManager.LoadScene('Menu')");
    engine.Step(0.02);
    EXPECT_FALSE(runtime.DoString("return Engine.SceneManager.IsSceneLoaded('Shop')").at(0).AsBool());
    // Turns the exception into text. If nothing is thrown, "no error" makes the check below fail
    // and shows why. No Step is needed, since the unknown name is refused by the call itself.
    const std::string unknown = [&] {
        try {
            runtime.DoString("Engine.SceneManager.LoadScene('Nowhere')");
        } catch (const engine::script::ScriptError& e) {
            return e.Message();
        }
        return std::string("no error");
    }();
    EXPECT_NE(unknown.find("Engine.SceneManager.LoadScene: Scene 'Nowhere' is not registered"), std::string::npos)
        << unknown;
}

// A script routine waits on a request it sent and reads the answer; the server sees the form and header.
TEST_F(EngineClasses, WebRequestsAreWaitedOnByScriptRoutines) {
    // The handlers run on the server's side while the test runs here, so the mutex guards the
    // strings they share. These are declared before the server, which captures them by reference,
    // so that they outlive it.
    std::mutex mutex;
    std::string seenBody, seenHeader, seenType;
    engine::net::testing::LoopbackServer server([&](httplib::Server& s) {
        s.Post("/score", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seenBody = req.body;
            seenHeader = req.get_header_value("X-Game");
            seenType = req.get_header_value("Content-Type");
            res.set_content("saved", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    });
    // The engine has to serve the client during Step for the requests to progress. The default
    // client is not owned by this engine, so it is taken off again after the loop.
    engine.AddFrameService(&engine::net::HttpClient::Default());
    runtime.SetGlobal("base", engine::script::ScriptValue(server.Url("")));
    // The chunk only returns the function; it must run as a coroutine because it yields. The
    // global result is assigned last, so a value there means that both requests have finished.
    auto body = runtime.DoString(R"(
return function()
    local form = Engine.WebForm.New()
    form:AddField("name", "Ann Lee")
    form:AddField("points", 12)
    local post = Engine.WebRequest.Post(base .. "/score", form)
    post:SetRequestHeader("X-Game", "demo")
    assert(post.method == "POST" and not post.isDone)
    coroutine.yield(post:SendWebRequest())
    local get = Engine.WebRequest.Get(base .. "/missing")
    -- The default client keeps connections open; closing lets the test server stop at once.
    get:SetRequestHeader("Connection", "close")
    coroutine.yield(get:SendWebRequest())
    result = {post.succeeded, post.responseCode, post.text, get.succeeded, get.responseCode, get.error}
end
)");
    auto* host = engine::SceneObject::Create("host")->AddComponent<engine::Component>();
    host->StartRoutine(engine::script::RunCoroutine(body.at(0)));
    // The deadline ends the loop if an answer never comes. The result is then still nil and the
    // unpack below raises an error, so the test fails rather than hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runtime.GetGlobal("result").IsNil() && std::chrono::steady_clock::now() < deadline) {
        engine.Step(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the loopback server answers in real time
    }
    engine.RemoveFrameService(&engine::net::HttpClient::Default());
    // The explicit range 1 to 6 keeps all six positions even if one of them is nil.
    auto r = runtime.DoString("return table.unpack(result, 1, 6)");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_EQ(r[1].AsInt(), 200);
    EXPECT_EQ(r[2].AsString(), "saved");
    // A 404 is an answer, with a code and error text, but does not count as success.
    EXPECT_FALSE(r[3].AsBool());
    EXPECT_EQ(r[4].AsInt(), 404);
    EXPECT_NE(r[5].AsString().find("404"), std::string::npos);
    std::lock_guard lock(mutex);
    // Form encoding writes the space as a plus sign, the number 12 as text, and keeps the order in
    // which the fields were added.
    EXPECT_EQ(seenBody, "name=Ann+Lee&points=12");
    EXPECT_EQ(seenHeader, "demo");
    EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
}

TEST_F(EngineClasses, WebRequestMisuseIsRefusedAtTheCall) {
    // No case sends anything; each is refused while the request or form is being built. The
    // doubled backslashes leave the escapes to Lua, which turns them into a real line break.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"Engine.WebRequest.Get('file:///etc/passwd')", "needs an http:// or https:// address"},
        {"Engine.WebRequest.Get('http://127.0.0.1:1/'):SetRequestHeader('X-A', 'b\\r\\nX-Evil: 1')",
         "cannot hold a line break"},
        {"local f = Engine.WebForm.New() f:AddField('a', '1') f:AddField('a', '2')",
         "An item with the same key has already been added. Key: a"},
        {"Engine.WebRequest.Post('http://127.0.0.1:1/', 3)", "no overload of 'Engine.WebRequest.Post'"},
    };
    for (const auto& c : cases) {
        std::string message = "no error";
        try {
            runtime.DoString(c.code, "test");
        } catch (const engine::script::ScriptError& e) {
            message = e.Message();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n" << message;
    }
}

}  // namespace
