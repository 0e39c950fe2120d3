// Component singletons: lookup, registration, duplicates, destroy and application quit; plain singletons.
#include "host/boot/singleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "host/boot/game_manager.h"
#include "host/boot/log_util.h"
#include "host/network/network_handler.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace {

using engine::LogSeverity;
using engine::ObjectRef;
using engine::SceneObject;
using lifecycle_support::LogCapture;

// A minimal component singleton. Its flag tells whether the subclass part of creation was reached,
// which matters for a duplicate that is about to be destroyed.
class Probe : public ComponentSingletonBase<Probe> {
public:
    static void Describe(engine::ClassBuilder<Probe>& c) { c.Name("Probe").Base<engine::Component>(); }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<Probe>(); }

    bool ownCreationRan = false;

protected:
    void OnCreate() override {
        // The base step comes first, and the flag is set after it returns. A true flag on a
        // duplicate therefore proves that the base step neither threw nor cut creation short.
        ComponentSingletonBase<Probe>::OnCreate();
        ownCreationRan = true;
    }
};

// The shutdown mark is kept per singleton type and outlives an engine, so it is cleared before and
// after each test. Without that, the quit test would make later lookups return null where an error
// is expected.
class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComponentSingletonBase<Probe>::ResetShutdownForTests();
        ComponentSingletonBase<Managers::GameManager>::ResetShutdownForTests();
        ComponentSingletonBase<RoutineHost>::ResetShutdownForTests();
    }
    // Runs while the engine member is still alive, since members are destroyed after TearDown. It
    // also puts the log level back to Warning.
    void TearDown() override {
        LogUtil::SetLevel(LogUtil::LogLevel::Warning);
        SetUp();
    }

    static Probe* MakeProbe(const std::string& objectName) {
        return SceneObject::Create(objectName)->AddComponent<Probe>();
    }

    LogCapture log;  // outlives the engine, whose teardown logs too
    engine::Engine engine;
};

// Turns a failed lookup into its message. A lookup that returns, even with null, gives "no error",
// and exceptions of other types pass through and fail the test.
template <class T>
std::string LookupError() {
    try {
        T::Instance();
    } catch (const InvalidOperationError& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(SingletonTest, LookupWithoutInstanceNamesTheSimpleClassName) {
    // The namespace is left out of the message: Managers::GameManager appears as GameManager.
    EXPECT_EQ(LookupError<Managers::GameManager>(),
              "Pre-instantiation missing. An instance of GameManager is required to exist in the scene.");
    EXPECT_EQ(LookupError<RoutineHost>(),
              "Pre-instantiation missing. An instance of RoutineHost is required to exist in the scene.");
    EXPECT_FALSE(Managers::GameManager::IsRegistered());
}

TEST_F(SingletonTest, FirstInstanceRegistersAndSurvivesItsDuplicate) {
    Probe* first = MakeProbe("First");
    EXPECT_EQ(Probe::Instance(), first);

    Probe* duplicate = MakeProbe("Second");
    // An ObjectRef turns false once its object is gone, so the check after the step does not have
    // to touch the dangling raw pointer.
    ObjectRef<SceneObject> duplicateObject(&duplicate->Owner());
    // The subclass's own creation step still runs on the doomed copy; the object goes at the end of the frame.
    EXPECT_TRUE(duplicate->ownCreationRan);
    EXPECT_TRUE(duplicateObject->IsBeingDestroyed());
    EXPECT_EQ(Probe::Instance(), first);
    // The warning belongs to the actual destruction at the end of the frame, so marking the
    // duplicate logs nothing yet.
    EXPECT_TRUE(log.Of(LogSeverity::Warning).empty());

    engine.Step(0.02);
    EXPECT_FALSE(duplicateObject);
    EXPECT_EQ(Probe::Instance(), first);
    // The warning names the surviving object, not the duplicate.
    EXPECT_EQ(log.TextsOf(LogSeverity::Warning),
              std::vector<std::string>{"<color=white>Destroy MonoSingleton First</color>"});
}

TEST_F(SingletonTest, DestroyingTheRegisteredInstanceLogsItsNameAndUnregisters) {
    Probe* probe = MakeProbe("Services");
    SceneObject::Destroy(probe);
    EXPECT_EQ(Probe::Instance(), probe);  // until the end of the frame
    engine.Step(0.02);

    EXPECT_EQ(log.TextsOf(LogSeverity::Warning),
              std::vector<std::string>{"<color=white>Destroy MonoSingleton Services</color>"});
    EXPECT_FALSE(Probe::IsRegistered());
    EXPECT_THROW(Probe::Instance(), InvalidOperationError);  // never recreated on demand

    // A later component registers afresh.
    Probe* next = MakeProbe("Later");
    EXPECT_EQ(Probe::Instance(), next);
}

// The quit takes effect during the step that follows Quit, so the checks come after it. From then
// on a lookup returns null instead of throwing, which lets teardown code ask for a singleton that
// is already gone.
TEST_F(SingletonTest, AfterApplicationQuitLookupsAreNullAndDestroysAreSilent) {
    MakeProbe("Services");
    SceneObject::Create("Managers")->AddComponent<Managers::GameManager>();
    engine.Quit();
    engine.Step(0.02);

    ASSERT_TRUE(engine.HasQuit());
    EXPECT_TRUE(Probe::IsShuttingDown());
    EXPECT_EQ(Probe::Instance(), nullptr);
    EXPECT_EQ(Managers::GameManager::Instance(), nullptr);
    EXPECT_TRUE(log.Of(LogSeverity::Warning).empty());
    // Only types that had a live instance at the quit are shutting down.
    EXPECT_THROW(RoutineHost::Instance(), InvalidOperationError);
}

// Counts its constructions in a static, so the count covers the whole process and not one engine.
struct Counted : SingletonBase<Counted> {
    static inline int constructed = 0;
    Counted() { ++constructed; }
};

// Each pass builds and destroys an engine. The second pass compares the address with the one from
// the first, and the final count of 1 rules out a new object that happened to be placed at the
// same address.
TEST(PlainSingleton, IsMadeOnceAndOutlivesEveryWorld) {
    Counted* seen = nullptr;
    for (int world = 0; world < 2; ++world) {
        engine::Engine engine;
        Counted& instance = Counted::Instance();
        if (seen) {
            EXPECT_EQ(&instance, seen);
        }
        seen = &instance;
        EXPECT_EQ(&Counted::Instance(), seen);
    }
    EXPECT_EQ(Counted::constructed, 1);
    EXPECT_EQ(&Network::NetworkHandler::Instance(), &Network::NetworkHandler::Instance());
}

}  // namespace
