/*
 * Supplies the host classes, record and extension functions that the script tests register and
 * then drive from Lua. Each class lists its script-visible members in a static Describe function,
 * and the components override Class() so that an object reached through a base pointer still
 * reports its own description. Data moves both ways: scripts change public fields or hand over
 * callbacks, which are stored in public members for the test to inspect or call from C++. Probe's
 * static members are shared by its instances and keep their values from one test to the next
 * unless a test resets them.
 */
#pragma once
// Host classes the script tests drive: one of every kind of member the bridge serves.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/component.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"

namespace probe {

// The values have a gap, so a value can't be mistaken for a position: Auto is third in the list
// but its value is 7.
enum class Mode : uint8_t { Off = 0, On = 1, Auto = 7 };

// An operation the test finishes by hand.
struct ManualOperation : engine::AsyncOperation {
    // Set by the test. IsDone only reads it, so a waiting routine goes on when the scheduler next
    // asks after the change.
    bool done = false;
    bool IsDone() const override { return done; }
};

class Probe : public engine::Component {
public:
    // The strings here are the names scripts use, and they need not match the C++ names. Pick is
    // registered three times under one name, so the argument's type has to choose among the C++
    // functions. Greet has defaults for both parameters: called with none it gives "hello world
    // x1". Doubled is registered without a setter, while Level has one.
    static void Describe(engine::ClassBuilder<Probe>& c) {
        c.Name("Probe")
            .Namespace("Tests.Bridge")
            .Base<engine::Component>()
            .Field("count", &Probe::count)
            .Field("ratio", &Probe::ratio)
            .Field("speed", &Probe::speed)
            .Field("label", &Probe::label)
            .Field("flag", &Probe::flag)
            .Field("mode", &Probe::mode)
            .Field("offset", &Probe::offset)
            .Field("tint", &Probe::tint)
            .Field("turn", &Probe::turn)
            .Property("Doubled", &Probe::Doubled)
            .Property("Level", &Probe::Level, &Probe::SetLevel)
            .StaticProperty("Instance", &Probe::Instance)
            .StaticField("created", &Probe::created)
            .Method("Add", &Probe::Add)
            .Method("Half", &Probe::Half)
            .Method("Pick", &Probe::PickInt)
            .Method("Pick", &Probe::PickString)
            .Method("Pick", &Probe::PickProbe)
            .Method("Greet", &Probe::Greet, engine::Defaults(std::string_view("world"), int64_t{1}))
            .Method("Link", &Probe::Link)
            .Method("Partner", &Probe::Partner)
            .Method("Fail", &Probe::Fail)
            .Method("Sorted", &Probe::Sorted)
            .Method("Invoke", &Probe::Invoke)
            .Method("MakeAdder", &Probe::MakeAdder)
            .Method("Operation", &Probe::Operation)
            .Method("WaitFrames", &Probe::WaitFrames)
            .Method("OnVoid", &Probe::OnVoid)
            .Method("OnString", &Probe::OnString)
            .Method("OnFloat", &Probe::OnFloat)
            .Method("OnInt", &Probe::OnInt)
            .Method("OnDouble", &Probe::OnDouble)
            .Method("OnBool", &Probe::OnBool)
            .Method("OnObject", &Probe::OnObject)
            .Method("OnTwoObjects", &Probe::OnTwoObjects)
            .Method("OnSceneObject", &Probe::OnSceneObject)
            .Method("OnAsset", &Probe::OnAsset)
            .Method("OnVector", &Probe::OnVector)
            .Method("OnFloatResult", &Probe::OnFloatResult)
            .Method("OnVectorResult", &Probe::OnVectorResult)
            .StaticMethod("Sum", &Probe::Sum)
            .Enum<Mode>("Mode", {{"Off", Mode::Off}, {"On", Mode::On}, {"Auto", Mode::Auto}});
    }
    // Overridden in each component class. Without it a subclass would report its parent's
    // description, and its own members would be missing from it.
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Probe>(); }

    int64_t count = 0;
    double ratio = 0;
    float speed = 0;
    std::string label;
    bool flag = false;
    Mode mode = Mode::Off;
    engine::Vector3 offset;
    engine::Color tint;
    engine::Quaternion turn;
    int64_t level = 0;

    // Computed on each read and never stored: a count of 4 reads as 8.
    int64_t Doubled() const { return count * 2; }
    int64_t Level() const { return level; }
    void SetLevel(int64_t v) { level = v; }
    static Probe* Instance() { return current.Get(); }
    // Nothing in this class assigns it, so a test that reads Instance from a script has to set it
    // first.
    static inline engine::ObjectRef<Probe> current;
    static inline int64_t created = 0;

    // Returns the count after the addition: with count at 5, Add(3) stores and returns 8.
    int64_t Add(int64_t n) { return count += n; }
    double Half(double v) { return v / 2; }
    // The three Pick functions ignore their argument and return a word that tells which of them
    // was called.
    std::string PickInt(int64_t) { return "integer"; }
    std::string PickString(std::string_view) { return "string"; }
    std::string PickProbe(Probe*) { return "probe"; }
    std::string Greet(std::string_view name, int64_t times) {
        return "hello " + std::string(name) + " x" + std::to_string(times);
    }
    void Link(Probe* other) { partner = other; }
    Probe* Partner() { return partner.Get(); }
    // Throws a plain standard exception, not a script error, so a call from Lua has a C++
    // exception to carry across.
    void Fail() { throw std::runtime_error("boom"); }
    // Takes the list by value and sorts that copy, so the result reaches the caller only through
    // the return value.
    std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    // Calls f before returning, while the On... methods below keep theirs for later. An empty f
    // throws std::bad_function_call.
    void Invoke(std::function<void()> f) { f(); }
    // base is captured by value, so the returned function does not depend on this Probe staying
    // alive. MakeAdder(10) called with 5 gives 15.
    std::function<int64_t(int64_t)> MakeAdder(int64_t base) {
        return [base](int64_t n) { return base + n; };
    }
    // Hands out the same operation on every call, so once a test marks it done, later waits on it
    // find it done too.
    std::shared_ptr<ManualOperation> Operation() { return operation; }
    // The coroutine frame copies frames but holds only a pointer to this Probe, which must
    // therefore live until the routine ends. A count of zero or less skips the loop and goes
    // straight to the increment.
    engine::Routine WaitFrames(int64_t frames) {
        for (int64_t i = 0; i < frames; ++i) co_await engine::NextFrame{};
        ++waitedRoutines;
    }

    // Each On... method replaces the callback stored before it. They differ in signature so that
    // each parameter or result type gets its own conversion between Lua and C++.
    void OnVoid(std::function<void()> f) { onVoid = std::move(f); }
    void OnString(std::function<void(std::string_view)> f) { onString = std::move(f); }
    void OnFloat(std::function<void(float)> f) { onFloat = std::move(f); }
    void OnInt(std::function<void(int)> f) { onInt = std::move(f); }
    void OnDouble(std::function<void(double)> f) { onDouble = std::move(f); }
    void OnBool(std::function<void(bool)> f) { onBool = std::move(f); }
    void OnObject(std::function<void(engine::Object*)> f) { onObject = std::move(f); }
    void OnTwoObjects(std::function<void(engine::Object*, engine::Object*)> f) { onTwoObjects = std::move(f); }
    void OnSceneObject(std::function<void(engine::SceneObject*)> f) { onSceneObject = std::move(f); }
    void OnAsset(std::function<void(std::shared_ptr<engine::Asset>)> f) { onAsset = std::move(f); }
    void OnVector(std::function<void(engine::Vector3)> f) { onVector = std::move(f); }
    // These last two callbacks return a value, so the conversion runs from the script's result
    // back to C++.
    void OnFloatResult(std::function<float()> f) { onFloatResult = std::move(f); }
    void OnVectorResult(std::function<engine::Vector3()> f) { onVectorResult = std::move(f); }
    static int64_t Sum(int64_t a, int64_t b) { return a + b; }

    // Held as an ObjectRef instead of a bare pointer, and Partner unwraps it on each call.
    engine::ObjectRef<Probe> partner;
    std::shared_ptr<ManualOperation> operation = std::make_shared<ManualOperation>();
    // Counts the WaitFrames routines that ran to their end, not those started.
    int waitedRoutines = 0;
    // The callbacks are empty until a script sets them, and calling an empty one throws
    // std::bad_function_call.
    std::function<void()> onVoid;
    std::function<void(std::string_view)> onString;
    std::function<void(float)> onFloat;
    std::function<void(int)> onInt;
    std::function<void(double)> onDouble;
    std::function<void(bool)> onBool;
    std::function<void(engine::Object*)> onObject;
    std::function<void(engine::Object*, engine::Object*)> onTwoObjects;
    std::function<void(engine::SceneObject*)> onSceneObject;
    std::function<void(std::shared_ptr<engine::Asset>)> onAsset;
    std::function<void(engine::Vector3)> onVector;
    std::function<float()> onFloatResult;
    std::function<engine::Vector3()> onVectorResult;
};

// Adds one method to Probe. Base<Probe>() links the two descriptions, so inherited members need no
// second registration.
class SubProbe : public Probe {
public:
    static void Describe(engine::ClassBuilder<SubProbe>& c) {
        c.Name("SubProbe").Namespace("Tests.Bridge").Base<Probe>().Method("Extra", &SubProbe::Extra);
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<SubProbe>(); }
    int64_t Extra() { return 42; }
};

// A component that is not a Probe, with no members of its own.
class Other : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Other>& c) {
        c.Name("Other").Namespace("Tests.Bridge").Base<engine::Component>();
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Other>(); }
};

// Static operations offered as methods of Probe objects.
struct ProbeExtensions {
    static void Describe(engine::ClassBuilder<ProbeExtensions>& c) {
        c.Name("ProbeExtensions").Namespace("Tests.Bridge").StaticMethod("Twice", &ProbeExtensions::Twice);
    }
    // The first parameter takes the object the method is called on and must not be null. Only n is
    // doubled: a count of 3 with n = 4 gives 11.
    static int64_t Twice(Probe* p, int64_t n) { return p->count + 2 * n; }
};

// A record with a list inside, and a component that takes and gives maps and lists of records.
struct Entry {
    std::string name;
    // Starts below zero, so a score nobody set differs from a score of 0.
    int64_t score = -1;
    std::vector<std::string> tags;
    engine::Vector3 at;
    // A record is described through its own builder and has no Class(): it is a plain value, not
    // an engine object.
    static void DescribeRecord(engine::RecordBuilder<Entry>& r) {
        r.Name("Tests.Bridge.Entry")
            .Field("name", &Entry::name)
            .Field("score", &Entry::score)
            .Field("tags", &Entry::tags)
            .Field("at", &Entry::at);
    }
};

class Ledger : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<Ledger>& c) {
        c.Name("Ledger")
            .Namespace("Tests.Bridge")
            .Base<engine::Component>()
            .Field("entries", &Ledger::entries)
            .Property("scores", &Ledger::Scores)
            .StaticMethod("Total", &Ledger::Total)
            .StaticMethod("Count", &Ledger::Count)
            .Method("ByTag", &Ledger::ByTag)
            .Method("Best", &Ledger::Best)
            .Method("OnEntries", &Ledger::OnEntries);
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Ledger>(); }

    std::map<std::string, int64_t> Scores() const {
        std::map<std::string, int64_t> out;
        // Entries that share a name collapse into one, and the last one's score wins.
        for (const Entry& e : entries) out[e.name] = e.score;
        return out;
    }
    // An empty map gives 0.
    static int64_t Total(std::unordered_map<std::string, int64_t> scores) {
        int64_t sum = 0;
        for (const auto& [name, score] : scores) sum += score;
        return sum;
    }
    // Counts the elements of the list and never looks through the pointers.
    static int64_t Count(std::vector<Ledger*> ledgers) { return static_cast<int64_t>(ledgers.size()); }
    // The names under each tag: a map of lists.
    std::map<std::string, std::vector<std::string>> ByTag() const {
        std::map<std::string, std::vector<std::string>> out;
        // Names keep the order of entries under each tag and repeats stay. An entry without tags
        // appears nowhere in the result.
        for (const Entry& e : entries)
            for (const std::string& tag : e.tags) out[tag].push_back(e.name);
        return out;
    }
    // fallback is a copy that carries the best entry so far. The comparison is strict, so the
    // first of equals wins: with a fallback of 4 and scores 3, 5, 5 the first 5 is returned, and
    // if nothing beats the fallback it comes back unchanged.
    Entry Best(Entry fallback) const {
        for (const Entry& e : entries)
            if (e.score > fallback.score) fallback = e;
        return fallback;
    }
    void OnEntries(std::function<void(const std::vector<Entry>&)> f) { onEntries = std::move(f); }

    std::vector<Entry> entries;
    std::function<void(const std::vector<Entry>&)> onEntries;
};

// Adds nothing to Asset but a distinct type, and inherits its constructors.
class Sprite : public engine::Asset {
public:
    using engine::Asset::Asset;
};

}  // namespace probe
