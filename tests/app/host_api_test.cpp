// The host API as `gamehost lua` offers it: host classes by namespace path, static members, operations.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/contentc/content_builder.h"

namespace {

// Runs `gamehost lua [options] FILE` with `source` as FILE; the exit status and everything printed.
std::pair<int, std::string> RunLua(const std::string& source, const std::string& options = "") {
    // The process id keeps test processes running at once from overwriting each other's script;
    // calls within one process reuse the name, which works because a run has ended and its file is
    // removed before the next begins.
    const auto file = std::filesystem::temp_directory_path() / ("host-api-" + std::to_string(::getpid()) + ".lua");
    // As a temporary, the stream is flushed and closed at the end of this statement, so gamehost
    // finds the whole script.
    std::ofstream(file) << source;
    // Options go before the file name and through the shell, so an option and its value can be
    // passed as one string; error output joins the same pipe, where the log, script errors and
    // print results can all be searched.
    FILE* pipe = popen((std::string(GAMEHOST_EXE) + " lua " + options + " " + file.string() + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    // Waiting for the process comes before deleting its script; the exit code is then unpacked
    // from the wait status, with -1 for a run that did not exit by itself.
    const int raw = pclose(pipe);
    std::filesystem::remove(file);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

}  // namespace

TEST(HostApi, ScriptsReachHostClassesByNamespacePath) {
    // A failing assert raises and so keeps the run from exiting with 0, which lets the script
    // check most things itself. The math.type test tells the integer 3145728 from a float of equal
    // value, which == would not. Reading the Instance of a GameManager nobody made has to raise,
    // so pcall catches it; in the search pattern % takes away the special meaning of the hyphen
    // and the full stop. MyEscapeURL turns the space of "a b+c" into %20 and the plus into %2B.
    auto [status, out] = RunLua(R"(
assert(Common.GameUtils.Instance:MD5Hash("abc") == "900150983cd24fb0d6963f7d28e17f72")
assert(Common.GameUtils.Instance:ConvertMegabytesToBytes(3) == 3 * 1048576)
assert(math.type(Common.GameUtils.Instance:ConvertMegabytesToBytes(3)) == "integer")
assert(Settings.FrameRate == 30 and Settings.LanguageKey == "KEY_LANG")
assert(Settings.BuiltInLabel == "built-in")
assert(#Settings.GetAppStoreUrl(0) == 0)
assert(Managers.PatchManager.Instance.bundle == 0)
assert(Managers.DownloadableManager.MakeSearchKey("localization", "en") == "localization@en")
local ok, err = pcall(function() return Managers.GameManager.Instance end)
assert(not ok and tostring(err):find("Pre%-instantiation missing%. An instance of GameManager"), tostring(err))
assert(Managers.GameManager.MyEscapeURL("a b+c") == "a%20b%2Bc")
LogUtil.Warning("from a script")
)");
    EXPECT_EQ(status, 0) << out;
    // The log keeps the colour markup; the terminal shows the text without it.
    EXPECT_NE(out.find("from a script"), std::string::npos) << out;
    EXPECT_EQ(out.find("<color="), std::string::npos) << out;
}

// `gamehost lua` is the game's own script host: frames run while routines wait, script-bound components
// work, a failed routine fails the run, and preferences stay in a data folder given to it.
TEST(HostApi, LuaCommandRunsTheEngineWhileRoutinesWaitAndFailsWithThem) {
    const std::string host = "local host = Engine.SceneObject.Find('LuaHost'):GetComponent('LuaManager')\n";
    struct Case {
        const char* what;
        std::string code;
        int status;
        const char* printed;
    };
    // The first routine waits 0.05 s of real time, a frame and 0.02 s of game time, so its line is
    // printed only if the engine keeps running frames meanwhile. The second yields once before
    // failing, so the error comes from a resumed routine, not from the script's own call, and
    // still must give exit code 1. The third makes a script environment for the same class besides
    // the component, then yields twice: starts must be 1, neither 0 nor 2.
    const Case cases[] = {
        {"waits resume", host + R"(host:StartRoutine(function()
  local t = Engine.Time.realtimeSinceStartup
  coroutine.yield(Engine.WaitRealSeconds(0.05)); coroutine.yield(nil); coroutine.yield(Engine.WaitSeconds(0.02))
  print("resumed after", Engine.Time.realtimeSinceStartup - t >= 0.05)
end))",
         0, "resumed after\ttrue"},
        {"a routine's error fails the run",
         host + "host:StartRoutine(function() coroutine.yield(nil) error('late boom') end)", 1,
         "1 routine ended in an error"},
        {"script-bound components start once", R"(
Probe = {starts = 0}
function Probe.new(self) return setmetatable({}, {__index = Probe}) end
function Probe:Init() self.com:RegisterAction("Start", function() Probe.starts = Probe.starts + 1 end) end
local t = Engine.SceneObject.Find('LuaHost'):AddLuaComponent("Probe")
assert(type(t) == "table", "AddLuaComponent gives the script table")
assert(type(Managers.LuaManager.Instance:CreateScriptEnvironment("Probe")) == "table")
Managers.LuaManager.Instance:StartRoutine(function() coroutine.yield(nil) coroutine.yield(nil) print("starts", Probe.starts) end)
)",
         0, "starts\t1"},
    };
    for (const Case& c : cases) {
        auto [status, out] = RunLua(c.code);
        EXPECT_EQ(status, c.status) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << "\n" << out;
        // A script's error brings the script's traceback; the engine's own frames would only bury it.
        EXPECT_EQ(out.find("engine::World"), std::string::npos) << c.what << "\n" << out;
    }

    const auto dir = std::filesystem::temp_directory_path() / ("lua-data-" + std::to_string(::getpid()));
    // The first process writes 42 and ends; a second one given the same folder must read it back,
    // which shows that the value outlived the process. print separates its values with a tab,
    // hence the tab in the searched text.
    auto [first, out1] = RunLua("Engine.Prefs.SetInt('kept', 42); Engine.Prefs.Save()", "--data-dir " + dir.string());
    EXPECT_EQ(first, 0) << out1;
    auto [second, out2] = RunLua("print('kept', Engine.Prefs.GetInt('kept'))", "--data-dir " + dir.string());
    EXPECT_EQ(second, 0) << out2;
    EXPECT_NE(out2.find("kept\t42"), std::string::npos) << out2;
    std::filesystem::remove_all(dir);

    auto [help, usage] = RunLua("", "--help");
    EXPECT_EQ(help, 0);
    EXPECT_NE(usage.find("Usage: gamehost lua [options] FILE"), std::string::npos) << usage;
    // RunLua puts the script's path right after the options, so the path lands where the count of
    // --frames belongs; it is no number, and the command line is refused with 2.
    auto [bad, why] = RunLua("", "--frames");
    EXPECT_EQ(bad, 2) << why;
}

// With --content the resource manager loads from built content as the game's does; a folder that is not
// built content is refused before anything runs.
TEST(HostApi, LuaCommandLoadsFromBuiltContent) {
    const auto dir = std::filesystem::temp_directory_path() / ("lua-content-" + std::to_string(::getpid()));
    contentc::BuildContent(std::filesystem::path(GH_SOURCE_DIR) / "examples/game/content", dir);
    // The second load is asked for inside the first one's callback, so the run has to go on until
    // a request made during a callback is answered as well. A window that does not exist still
    // calls back, with nil, and leaves a message in the output; it does not fail the run, hence
    // status 0.
    auto [status, out] = RunLua(R"(
local resources = Managers.ResourceManager.Instance
resources:InstantiateSceneObjectAsync_Overload1("MessageBox", nil, function(box)
  print("made", box and box.name)
  resources:InstantiateSceneObjectAsync_Overload1("NoSuchWindow", nil, function(none) print("missing", none) end)
end)
)",
                                "--content " + dir.string());
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("made\tMessageBox"), std::string::npos) << out;
    EXPECT_NE(out.find("missing\tnil"), std::string::npos) << out;
    EXPECT_NE(out.find("'NoSuchWindow' could not be made"), std::string::npos) << out;

    // This path inside the built content has no catalog.json of its own, so it is refused with 2;
    // the script's print must leave no trace, which shows that the check comes before the script.
    auto [bad, why] = RunLua("print('ran')", "--content " + (dir / "lua").string());
    EXPECT_EQ(bad, 2) << why;
    EXPECT_NE(why.find("has no catalog.json"), std::string::npos) << why;
    EXPECT_EQ(why.find("ran"), std::string::npos) << why;
    std::filesystem::remove_all(dir);
}

// The engine classes scripts reach, each kind's main path; a snippet fails by raising.
TEST(HostApi, EngineClassesMainPaths) {
    // In the hierarchy case P stands at (10, 0, 0) and A at the origin, so parenting A with its
    // world position kept gives it local (-10, 0, 0), while B, parented with false, keeps local
    // (0, 0, 0) and moves to (10, 0, 0). Sibling order goes A B C, then C A B, A B C again, and B
    // A C once A takes index 1. In the search case a leading slash ties the path to a root object,
    // so Child/Leaf is found but /Child/Leaf is not, and an inactive parent hides what is under
    // it.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"find by name and path, active only", R"(
local SO = Engine.SceneObject
local root, child, leaf = SO.New("Root"), SO.New("Child"), SO.New("Leaf")
child.transform:SetParent(root.transform)
leaf.transform:SetParent(child.transform, false)
assert(SO.Find("Leaf") == leaf and SO.Find("Root/Child/Leaf") == leaf and SO.Find("Child/Leaf") == leaf)
assert(SO.Find("/Root/Child") == child and SO.Find("/Child/Leaf") == nil and SO.Find("Nobody") == nil)
child:SetActive(false)
assert(SO.Find("Leaf") == nil and SO.Find("Root/Child/Leaf") == nil and SO.Find("Root") == root)
)"},
        {"components by class name", R"(
local o = Engine.SceneObject.New("Panel")
local kid = Engine.SceneObject.New("Kid")
kid.transform:SetParent(o.transform)
assert(o:GetComponent("TextLabel") == nil and o:GetComponent("NoSuchClass") == nil)
local label = kid:AddComponent("TextLabel")
assert(o:GetComponentInChildren("TextLabel") == label and o:GetComponentInChildren("Engine.TextLabel") == label)
assert(o:GetComponentInChildren("Graphic") == label, "a base class name matches")
local a, b = o:AddComponent("Image"), o:AddComponent("Image")
local all = o:GetComponents("Image")
assert(#all == 2 and all[1] == a and all[2] == b and #o:GetComponents("Button") == 0)
assert(a:GetComponent("Transform") == o.transform and a:AddComponent("Button") == o:GetComponent("Button"))
kid:SetActive(false)
assert(o:GetComponentInChildren("TextLabel") == nil and o:GetComponentInChildren("TextLabel", true) == label)
assert(o.transform:GetComponentInChildren("TextLabel", true) == label)
assert(o:GetComponent("LuaBehaviour") == nil and o:AddComponent("LuaBehaviour") == o:GetComponent("LuaBehaviour"))
)"},
        {"transform hierarchy", R"(
local SO = Engine.SceneObject
local p, a, b, c = SO.New("P"), SO.New("A"), SO.New("B"), SO.New("C")
p.transform.localPosition = Engine.Vector3(10, 0, 0)
a.transform:SetParent(p.transform)
assert(a.transform.parent == p.transform and a.transform.position == Engine.Vector3(0, 0, 0))
assert(a.transform.localPosition == Engine.Vector3(-10, 0, 0), "world position stays by default")
b.transform:SetParent(p.transform, false)
assert(b.transform.position == Engine.Vector3(10, 0, 0))
c.transform.parent = p.transform
assert(p.transform.childCount == 3 and p.transform:GetChild(0) == a.transform and p.transform:GetChild(2) == c.transform)
assert(c.transform:GetSiblingIndex() == 2)
c.transform:SetAsFirstSibling()
assert(p.transform:GetChild(0) == c.transform and a.transform:GetSiblingIndex() == 1)
c.transform:SetAsLastSibling()
a.transform:SetSiblingIndex(1)
assert(p.transform:GetChild(0) == b.transform and p.transform:GetChild(1) == a.transform)
assert(p.transform:Find("A") == a.transform and p.transform:Find("Z") == nil and a.transform.root == p.transform)
a.transform:SetParent(nil)
assert(a.transform.parent == nil and p.transform.childCount == 2)
a.transform.localScale = Engine.Vector3(2, 2, 2)
assert(a.transform.localScale == Engine.Vector3(2, 2, 2))
)"},
        {"buttons, labels and images", R"(
local o = Engine.SceneObject.New("Ok")
local button = o:AddComponent("Button")
local calls = {}
button.onClick:AddListener(function() calls[#calls + 1] = "first" end)
button.onClick:AddListener(function() calls[#calls + 1] = "second" end)
assert(button.onClick == button.onClick, "one event object per button")
button.onClick:Invoke()
button:Press()
assert(#calls == 4 and calls[1] == "first" and calls[2] == "second", #calls)
button.interactable = false
button:Press()
assert(#calls == 4 and button.interactable == false)
button.onClick:RemoveAllListeners()
button.onClick:Invoke()
assert(#calls == 4 and button.onClick.listenerCount == 0)
local label = o:AddComponent("TextLabel")
label.text, label.fontSize, label.color = "Play", 24, Engine.Color(1, 0, 0, 1)
assert(label.text == "Play" and label.fontSize == 24 and label.color == Engine.Color(1, 0, 0, 1))
local image = Engine.SceneObject.New("Bar"):AddComponent("Image")
image.fillAmount, image.type = 0.25, Engine.Image.Type.Filled
assert(image.fillAmount == 0.25 and image.type == Engine.Image.Type.Filled and image.sprite == nil)
)"},
        {"toggles, groups and their listener utilities", R"(
local group = Engine.SceneObject.New("Tabs"):AddComponent("ToggleGroup")
local a, b = Engine.SceneObject.New("A"):AddComponent("Toggle"), Engine.SceneObject.New("B"):AddComponent("Toggle")
a.group, b.group = group, group
local seen = {}
local id = a:AddOnValueChangedListener(function(on) seen[#seen + 1] = on end)
a:Press()
b:Press()
assert(a.isOn == false and b.isOn == true and group:AnyTogglesOn(), "one on at a time")
assert(#seen == 2 and seen[1] == true and seen[2] == false, #seen)
assert(a:RemoveOnValueChangedListener(id) and not a:RemoveOnValueChangedListener(id))
a:AddOnValueChangedListener(function() error("released listeners must not run") end)
a:RemoveAllListener()
a:Press()
assert(a.onValueChanged.listenerCount == 0)
local button = Engine.SceneObject.New("Ok"):AddComponent("Button")
local clicks = 0
button:AddOnClickListener(function() clicks = clicks + 1 end)
button:Press()
button:RemoveAllListener()
button:Press()
assert(clicks == 1)
)"},
        {"input fields through the keyboard", R"(
local events = Engine.SceneObject.New("events"):AddComponent("EventSystem")
local field = Engine.SceneObject.New("Name"):AddComponent("InputField")
field.contentType = Engine.InputField.ContentType.IntegerNumber
field.characterLimit = 4
local ended
field.onEndEdit:AddListener(function(text) ended = text end)
events:SetSelectedGameObject(field.sceneObject)
assert(field.isFocused)
assert(events:SubmitText("12a345"))
events:SubmitKey(Engine.EventSystem.KeyCode.Backspace)
events:SubmitKey(Engine.EventSystem.KeyCode.Return)
assert(field.text == "123" and ended == "123" and not field.isFocused, field.text)
local backs = 0
events.onBack:AddListener(function() backs = backs + 1 end)
events:SubmitKey(Engine.EventSystem.KeyCode.Escape)
assert(backs == 1)
)"},
        {"tweens, sequences and sliders", R"(
local slider = Engine.SceneObject.New("Volume"):AddComponent("Slider")
slider.maxValue = 10
local value = 0
local t = Engine.Tweens.ToFloat(function() return value end, function(v) value = v end, 8, 1)
t:SetEase(Engine.Tween.Ease.Linear):OnUpdate(function() slider.value = value end)
local seq = Engine.Tweens.Sequence()
local done = false
seq:Append(t):AppendCallback(function() done = true end)
assert(Engine.Tweens.activeCount == 1)
seq:Complete()
assert(value == 8 and slider.value == 8 and done)
assert(Engine.Tweens.activeCount == 0)
local u = Engine.Tweens.ToFloat(function() return value end, function(v) value = v end, 0, 1)
u:SetTarget(slider)
assert(Engine.Tweens.IsTweening(slider) and Engine.Tweens.Kill(slider) == 1 and value == 8)
Engine.Tweens.Clear(true)
)"},
        {"time, application, system information", R"(
local T = Engine.Time
assert(T.time == 0 and T.deltaTime == 0 and T.frameCount == 0 and math.type(T.frameCount) == "integer")
assert(T.unscaledTime == 0 and T.unscaledDeltaTime == 0 and T.realtimeSinceStartup >= 0)
assert(math.abs(T.fixedDeltaTime - 0.02) < 1e-6 and T.timeScale == 1)
T.timeScale = 0.5
assert(T.timeScale == 0.5)
local A = Engine.Application
assert(A.version:match("^%d+%.%d+%.%d+") and A.platform == "Linux" and #A.persistentDataPath > 0)
A.targetFrameRate = 45
assert(A.targetFrameRate == 45)
local S = Engine.SystemInfo
assert(S.deviceUniqueIdentifier:match("^%x+$") and #S.deviceUniqueIdentifier == 32)
assert(S.deviceModel:find("Desktop") and S.systemMemorySize > 0 and #S.operatingSystem > 0)
)"},
        {"maths", R"(
local M = Engine.MathUtil
assert(M.Max(2, 3) == 3 and math.type(M.Max(2, 3)) == "integer" and M.Max(2, 3.5) == 3.5)
assert(M.Min(-1, 4) == -1 and M.Abs(-3) == 3 and math.type(M.Abs(-3)) == "integer" and M.Abs(-2.5) == 2.5)
assert(M.Clamp(15, 0, 10) == 10 and M.Clamp(0.5, 0, 1) == 0.5 and M.Clamp01(1.5) == 1)
assert(M.Lerp(0, 10, 0.25) == 2.5 and M.Lerp(0, 10, 2) == 10 and M.LerpUnclamped(0, 10, 2) == 20)
assert(M.InverseLerp(10, 20, 15) == 0.5 and M.InverseLerp(3, 3, 1) == 0)
assert(M.RoundToInt(2.5) == 2 and M.RoundToInt(3.5) == 4 and M.FloorToInt(-0.5) == -1 and M.CeilToInt(0.1) == 1)
assert(math.type(M.FloorToInt(1.5)) == "integer" and M.Sign(-2) == -1 and M.Sign(0) == 1)
assert(M.Repeat(-1, 3) == 2 and M.PingPong(4, 3) == 2 and M.DeltaAngle(350, 10) == 20)
assert(M.MoveTowards(0, 10, 3) == 3 and M.MoveTowards(9, 10, 3) == 10 and M.Approximately(0.1 + 0.2, 0.3))
assert(M.NextPowerOfTwo(33) == 64 and M.ClosestPowerOfTwo(33) == 32 and M.IsPowerOfTwo(64) and not M.IsPowerOfTwo(0))
assert(math.abs(M.PI - math.pi) < 1e-6 and math.abs(M.Deg2Rad * 180 - math.pi) < 1e-6 and M.Infinity == math.huge)
assert(math.abs(M.Log(8, 2) - 3) < 1e-6 and M.Sqrt(9) == 3 and M.Pow(2, 10) == 1024)
)"},
        {"scene objects made, copied and destroyed", R"(
local parent = Engine.SceneObject("parent")
local o = Engine.SceneObject("coin")
o.transform.localPosition = Engine.Vector3(1, 0, 0)
o:AddComponent("Button")
local copy = Engine.SceneObject.Instantiate(o)
assert(copy ~= o and copy:GetComponent("Button") ~= nil, "a copy with its components")
local under = Engine.SceneObject.Instantiate(o, parent.transform)
assert(under.transform.parent == parent.transform and under.transform.localPosition.x == 1)
local placed = Engine.SceneObject.Instantiate(o, Engine.Vector3(0, 5, 0), Engine.Quaternion.identity, parent.transform)
assert(placed.transform.position.y == 5 and placed.transform.parent == parent.transform)
Engine.SceneObject.Destroy(copy)
)"},
        {"preferences", R"(
local P = Engine.Prefs
assert(not P.HasKey("coins") and P.GetInt("coins") == 0 and P.GetInt("coins", 5) == 5)
P.SetInt("coins", 12) P.SetFloat("volume", 0.5) P.SetString("name", "Ann")
assert(P.GetInt("coins") == 12 and math.type(P.GetInt("coins")) == "integer")
assert(P.GetFloat("volume") == 0.5 and P.GetString("name") == "Ann" and P.GetString("none", "x") == "x")
assert(P.GetInt("name", -1) == -1, "another type reads as the default")
P.Save()
P.DeleteKey("coins")
assert(not P.HasKey("coins") and P.HasKey("name"))
)"},
    };
    // Two click listeners run on Invoke and again on Press, 4 calls, and a button that is not
    // interactable adds none. Pressing A and then B in one toggle group gives A's listener true,
    // then false when the group switches A off. The integer field with a limit of 4 turns 12a345
    // into 1234, the letter dropped without using up a place; Backspace leaves 123, which Return
    // hands to onEndEdit.
    for (const auto& c : cases) {
        // A process per snippet keeps one case's objects, tweens and clock out of the next; the
        // time case relies on it when it expects 0. In the tween case the appended tween and its
        // sequence count as one active, Complete carries the value to 8 and runs the callback, and
        // killing the later tween towards 0 leaves 8 in place. In the maths case halves round to
        // the even neighbour (2.5 to 2, 3.5 to 4), Repeat(-1, 3) wraps to 2, and PingPong(4, 3)
        // turns back at 3 and also gives 2.
        auto [status, out] = RunLua(c.code);
        EXPECT_EQ(status, 0) << c.name << ":\n" << out;
    }
}

// The format operations take script values as their arguments; trailing nils count as left out.
TEST(HostApi, LogUtilFormatsScriptValues) {
    // Trailing nils are cut before formatting: the second call has one argument left, and the
    // pcall with {1} fails because index 1 needs two. A nil with a value after it stays, so in the
    // gap line {1} is that nil and prints as nothing. 2.25 with F1 gives 2.3, where C's printf
    // would round the exact half to the even 2.2. pcall returns false and the message, so
    // select(2, ...) passes on the message.
    auto [status, out] = RunLua(R"(
LogUtil.WarningFormat("{0}|{1:F1}|{2}|{3}", 7, 2.25, "x", true)
LogUtil.ErrorFormat("one {0}", "a", nil, nil)
LogUtil.WarningFormat("gap [{1}]", "a", nil, "c")
print(select(2, pcall(LogUtil.WarningFormat, "{1}", "a", nil)))
print(select(2, pcall(LogUtil.InfoFormat, "{0}", {})))
)");
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {"[Warning] 7|2.3|x|True", "[Error] one a", "[Warning] gap []",
                             "argument index 1 but 1 argument(s) given",
                             "bad argument #2 to 'LogUtil.InfoFormat' (boolean, number or string expected, got table)"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
}

TEST(HostApi, DebugLogWritesThroughTheEngineLog) {
    auto [status, out] = RunLua(R"(
Engine.Debug.Log("plain text")
Engine.Debug.LogWarning(42)
Engine.Debug.LogError(true)
)");
    EXPECT_EQ(status, 0) << out;
    // The bracketed level ties each text to the call that made it, so a warning written as plain
    // information would not pass; 42 and true show that values other than strings are turned into
    // text.
    for (const char* line : {"[Information] plain text", "[Warning] 42", "[Error] true"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
}

// Bad calls name the class, the operation and what was wrong with the argument.
TEST(HostApi, EngineClassErrorsNameClassOperationAndArgument) {
    // Message fragments are searched for, not compared whole, so the traceback and prefix around
    // them may change. They cover three kinds of mistake: arguments of the wrong type or number; a
    // value of the right type that the operation refuses, such as child 0 of an object with 0
    // children; and a member that is read-only or absent. In a colon call the position counts from
    // after the object, so GetComponent(3) complains about #1.
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"Engine.SceneObject.New('a'):AddComponent('NoSuchClass')",
         "Engine.SceneObject.AddComponent: no component class is named 'NoSuchClass'"},
        {"Engine.SceneObject.New('a'):AddComponent('Transform')",
         "Engine.SceneObject.AddComponent: scene object 'a' already has a transform"},
        {"Engine.SceneObject.New('a'):GetComponent(3)",
         "bad argument #1 to 'Engine.SceneObject.GetComponent' (string expected, got integer)"},
        {"Engine.SceneObject.New('a').transform:GetChild(0)",
         "Engine.Transform.GetChild: child index 0 is out of range: 'a' has 0 child(ren)"},
        {"Engine.SceneObject.New('a').transform:GetChild(-1)", "child index -1 is out of range"},
        {"local t = Engine.SceneObject.New('a').transform t:SetParent(t)",
         "Engine.Transform.SetParent: cannot parent 'a' under itself or its own descendant"},
        {"Engine.SceneObject.New('a').transform:SetParent('x')",
         "bad argument #1 to 'Engine.Transform.SetParent' (object expected, got string)"},
        {"Engine.SceneObject.New('a'):AddComponent('Button').onClick:AddListener(3)",
         "bad argument #1 to 'Engine.ClickEvent.AddListener'"},
        {"Engine.Time.timeScale = -1", "Engine.Time.timeScale: timeScale must be a finite number not below 0"},
        {"Engine.Time.frameCount = 3", "'Engine.Time.frameCount' is read-only"},
        {"Engine.Prefs.SetInt('k', 'v')", "bad argument #2 to 'Engine.Prefs.SetInt' (integer expected, got string)"},
        {"Engine.MathUtil.FloorToInt(math.huge)", "Engine.MathUtil.FloorToInt: the number has no integer value"},
        {"Engine.MathUtil.Max('a', 1)", "no overload of 'Engine.MathUtil.Max' takes (string, integer)"},
        {"Engine.Prefs.GetInt()", "'Engine.Prefs.GetInt' expects 1 to 2 argument(s), got 0"},
        {"LuaManager.LuaExtensions.GetLuaBehaviour(nil, {})",
         "LuaManager.LuaExtensions has no static member 'GetLuaBehaviour'"},
        {"Engine.SceneObject.Instantiate(nil)",
         "bad argument #1 to 'Engine.SceneObject.Instantiate' (Engine.SceneObject expected, got nil)"},
    };
    for (const auto& c : cases) {
        auto [status, out] = RunLua(c.code);
        // An uncaught error in the script ends the run with 1, which keeps it apart from the 2
        // given for refused options.
        EXPECT_EQ(status, 1) << c.code;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.code << "\n" << out;
    }
}

// Directors and virtual cameras carry the gameplay extensions as methods, as in the game's runtime; a
// director's stop listener hears the timeline end while the engine runs frames.
TEST(HostApi, GameplayExtensionsAreMethodsOfDirectorsAndVirtualCameras) {
    // The script returns soon after Play, so the 0.1 s timeline can end only in the frames that
    // follow, and --frames 30 has to provide them. The listener gets the director itself and
    // prints its object's name, which shows both that it was called and with what. Giving the
    // camera an offset of (1, 2, 3) and reading 2 back from followOffset.y checks that the
    // extension method acts on the camera it was called on.
    auto [status, out] = RunLua(R"(
local o = Engine.SceneObject.New("Cutscene")
local timeline = Engine.TimelineAsset.Create("Short")
timeline:AddClip(timeline:AddTrack(2, "Show", o), "on", 0, 0.1)
local director = o:AddComponent("Engine.PlayableDirector")
director.playableAsset = timeline
director:AddOnStopListener(function(d) print("stopped " .. d.sceneObject.name) end)
director:Play()
local camera = o:AddComponent("Engine.VirtualCamera")
camera:UpdateTransposerOffset(Engine.Vector3(1, 2, 3))
assert(camera.followOffset.y == 2)
)",
                                "--frames 30");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("stopped Cutscene"), std::string::npos) << out;
}

// A behaviour's registered callbacks reach scripts as a table by message name: each the function it was
// registered with; the table is a copy, and the property is read-only.
TEST(HostApi, LuaActionsAreTheRegisteredFunctionsByName) {
    // Init registers its callbacks through self.com, and the table is read straight after
    // AddLuaComponent, so Init has to have run by then. Comparing OnClick with Clicker.Click asks
    // for the very same function, not a wrapper that calls it; the inline OnDrag function has no
    // name to compare with, so its type is checked. The count of 2 rules out stray entries.
    // Clearing OnClick in the copy and reading LuaActions again must still give the function, and
    // assigning the property must raise.
    auto [status, out] = RunLua(R"(
Clicker = {}
function Clicker.new() return setmetatable({}, {__index = Clicker}) end
function Clicker.Click() end
function Clicker:Init()
  self.com:RegisterAction("OnClick", Clicker.Click)
  self.com:RegisterActionWithTwoArg("OnDrag", function(a, b) end)
end
local com = Engine.SceneObject("Holder"):AddLuaComponent("Clicker").com
local actions = com.LuaActions
local n = 0 for _ in pairs(actions) do n = n + 1 end
assert(n == 2 and actions.OnClick == Clicker.Click and type(actions.OnDrag) == "function", n)
actions.OnClick = nil
assert(com.LuaActions.OnClick == Clicker.Click, "changing the copy changes nothing")
local ok, err = pcall(function() com.LuaActions = {} end)
assert(not ok and tostring(err):find("'LuaManager.LuaBehaviour.LuaActions' is read%-only"), tostring(err))
print("actions ok")
)");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("actions ok"), std::string::npos) << out;
}
