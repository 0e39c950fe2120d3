// Script functions called as one batch: order, changes during a batch, errors that end one call or the
// batch, and a runtime that goes away under the list.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/script/script_callbacks.h"
#include "engine/script/script_runtime.h"

namespace {

using engine::script::ScriptCallbackList;
using engine::script::ScriptError;
using engine::script::ScriptFunction;
using engine::script::ScriptRuntime;

// Exercises a list of script functions that is called as one batch with a number. Make compiles a
// snippet into a function, a test adds it under an owner pointer, and CallAll runs the batch and
// turns each failure into "owner: message". Functions note their turn in the script global log,
// which must be set before the first of them appends to it; order and omissions then show in one
// string. Tests change the list between batches and from inside them, by function, by owner and by
// handle.
class Callbacks : public ::testing::Test {
protected:
    // The chunk name gives the "cb:1:" seen in the expected messages.
    ScriptFunction Make(const char* code) { return runtime.DoString(code, "cb").at(0).AsFunction(); }
    std::string Log() { return runtime.GetGlobal("log").AsString(); }
    // Calls the batch, collecting the owners and messages of failed calls.
    std::vector<std::string> CallAll(double value) {
        std::vector<std::string> errors;
        // The list hands the owner back as an untyped pointer, so the cast holds only because
        // these tests use character arrays as owners. It also needs a non-null owner; tests where
        // an entry removes itself pass their own handler.
        list.Call(value, [&](const void* owner, const ScriptError& e) {
            errors.push_back(std::string(static_cast<const char*>(owner)) + ": " + e.Message());
        });
        return errors;
    }

    // Declared before the list, so the list is destroyed first, while its runtime still exists.
    ScriptRuntime runtime;
    ScriptCallbackList list;
};

TEST_F(Callbacks, CalledInOrderWithTheValueAndRemovedByFunctionOrOwner) {
    // An owner is known by its address, so each one is a named array with a lifetime beyond the
    // call.
    static const char kA[] = "A", kA2[] = "A2", kB[] = "B", kC[] = "C";
    runtime.DoString("log = '' function tag(t) return function(v) log = log .. t .. v .. ' ' end end", "setup");
    const ScriptFunction a = Make("return tag('a')"), b = Make("return tag('b')"), c = Make("return tag('c')");
    list.Add(a, kA);
    list.Add(b, kB);
    // The same function under another owner is a separate entry and runs a second time.
    list.Add(a, kA2);
    list.Add(c, kC);
    EXPECT_TRUE(CallAll(0.5).empty());
    EXPECT_EQ(Log(), "a0.5 b0.5 a0.5 c0.5 ");

    EXPECT_TRUE(list.Remove(a));  // the most recent entry of a
    EXPECT_EQ(list.RemoveOwner(kB), 1u);
    // Calling tag again builds a new closure; it matches no entry, so nothing is removed.
    EXPECT_FALSE(list.Remove(Make("return tag('x')")));
    runtime.SetGlobal("log", std::string());
    CallAll(1);
    // The value travels as a double, so 1 is written as 1.0.
    EXPECT_EQ(Log(), "a1.0 c1.0 ");
    EXPECT_EQ(list.Size(), 2u);
    list.Add(b, kB);  // into a freed slot, still last in order
    runtime.SetGlobal("log", std::string());
    CallAll(2);
    EXPECT_EQ(Log(), "a2.0 c2.0 b2.0 ");
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

TEST_F(Callbacks, EntriesAddedDuringABatchRunInItAndRemovedOnesDoNot) {
    static const char kFirst[] = "first", kSecond[] = "second";
    runtime.DoString("log = ''", "setup");
    const ScriptFunction late = Make("return function() log = log .. 'late ' end");
    const ScriptFunction second = Make("return function() log = log .. 'second ' end");
    ScriptCallbackList* self = &list;
    // Runs as the first entry: second has not had its turn when it is removed, so it never writes,
    // and late joins the end of the batch in progress.
    const ScriptFunction first = runtime.NewFunction(std::function<void(double)>([&](double) {
        runtime.SetGlobal("log", Log() + "first ");
        self->Remove(second);
        self->Add(late, kFirst);
    }));
    list.Add(first, kFirst);
    list.Add(second, kSecond);
    CallAll(0);
    EXPECT_EQ(Log(), "first late ");
}

TEST_F(Callbacks, AnErrorEndsItsCallOnlyUnlessTheHandlerThrows) {
    static const char kBad[] = "bad";
    runtime.DoString("log = ''", "setup");
    static const char kOne[] = "one", kThree[] = "three";
    list.Add(Make("return function() log = log .. '1 ' end"), kOne);
    list.Add(Make("return function() error('broken') end"), kBad);
    list.Add(Make("return function() log = log .. '3 ' end"), kThree);
    // The failing entry sits between two good ones, so "1 3 " shows that the batch went on past
    // it.
    const auto errors = CallAll(0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad: cb:1: broken"), std::string::npos) << errors[0];
    EXPECT_EQ(Log(), "1 3 ");

    // A handler that throws ends the batch; the runtime's stack is as before and the list still works.
    runtime.SetGlobal("log", std::string());
    // The exception leaves through the batch itself, so the third entry is not reached and the log
    // stops at "1 ".
    EXPECT_THROW(list.Call(0, [](const void*, const ScriptError& e) { throw e; }), ScriptError);
    EXPECT_EQ(Log(), "1 ");
    EXPECT_EQ(runtime.DoString("return 1 + 1").at(0).AsInt(), 2);
    CallAll(0);
    // The log was not cleared after the aborted batch: its "1 " stands in front of the "1 3 " from
    // this one.
    EXPECT_EQ(Log(), "1 1 3 ");
}

TEST_F(Callbacks, FailuresInARowAndAtTheEndEachEndOnlyTheirCall) {
    static const char kOne[] = "one", kBad1[] = "bad1", kBad2[] = "bad2", kSelf[] = "self", kLast[] = "last";
    runtime.DoString("log = ''", "setup");
    ScriptCallbackList* batch = &list;
    ScriptFunction removesItself;
    // The lambda refers to the variable it is stored in, so that variable is declared first and
    // captured by reference; it is read only when the entry runs.
    removesItself = runtime.NewFunction(std::function<void(double)>([&](double) {
        batch->Remove(removesItself);
        throw std::runtime_error("removed itself");
    }));
    list.Add(Make("return function(v) log = log .. 'one' .. v .. ' ' end"), kOne);
    list.Add(Make("return function() error('first') end"), kBad1);
    list.Add(Make("return function() error('second') end"), kBad2);
    // Shares its owner with the next entry, so a reported "self" here and a null there show that
    // the null comes from the removal, not from the owner.
    list.Add(Make("return function() error('third') end"), kSelf);
    list.Add(removesItself, kSelf);  // removes its own entry, then fails: no owner
    list.Add(Make("return function(v) log = log .. 'last' .. v .. ' ' end"), kLast);
    // Fails as the last entry, where no later call follows to carry the batch on.
    list.Add(Make("return function() error('at the end') end"), kBad2);
    std::vector<std::string> errors;
    // CallAll would build a string from a null owner, so this handler substitutes "?".
    list.Call(2, [&](const void* owner, const ScriptError& e) {
        errors.push_back(std::string(owner ? static_cast<const char*>(owner) : "?") + ": " + e.Message());
    });
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_NE(errors[0].find("bad1: cb:1: first"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("bad2: cb:1: second"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("self: cb:1: third"), std::string::npos) << errors[2];
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(errors[3].rfind("?: ", 0), 0u) << errors[3];
    EXPECT_NE(errors[3].find("removed itself"), std::string::npos) << errors[3];
    EXPECT_NE(errors[4].find("bad2: cb:1: at the end"), std::string::npos) << errors[4];
    EXPECT_EQ(Log(), "one2.0 last2.0 ");
    EXPECT_EQ(runtime.DoString("return 1 + 1").at(0).AsInt(), 2);
}

TEST_F(Callbacks, ErrorsCarryATracebackFromInsideAHostCallToo) {
    static const char kDeep[] = "deep";
    // Indexing nil is an error raised by the interpreter itself, unlike the explicit error() calls
    // elsewhere.
    list.Add(Make("return function() local x = nil; return x.y end"), kDeep);
    std::string trace;
    // From the top level, and from a host function a script called (another stack depth).
    auto collect = [&](const void*, const ScriptError& e) { trace = e.Traceback(); };
    list.Call(0, collect);
    EXPECT_NE(trace.find("stack traceback"), std::string::npos);
    // Emptied so that the second check cannot pass on the first batch's traceback.
    trace.clear();
    runtime.SetGlobal("batch", runtime.NewFunction(std::function<void()>([&] { list.Call(0, collect); })));
    // Getting 'after' shows that the failure ended in the handler and did not reach the script
    // that started the batch.
    EXPECT_EQ(runtime.DoString("batch() return 'after'").at(0).AsString(), "after");
    EXPECT_NE(trace.find("stack traceback"), std::string::npos);
}

TEST_F(Callbacks, EntriesByHandleKeepTheirPlaceWhenPausedOrReplacedAndAStaleHandleDoesNothing) {
    static const char kOwner[] = "x";
    runtime.DoString("log = '' function tag(t) return function() log = log .. t end end", "setup");
    const auto a = list.Add(Make("return tag('a')"), kOwner);
    const auto b = list.Add(Make("return tag('b')"), kOwner);
    const auto c = list.Add(Make("return tag('c')"), kOwner);
    // Pausing skips an entry without giving up its place: the first batch writes "bc", and once
    // resumed, a runs ahead of b again.
    list.SetPaused(a, true);
    CallAll(0);
    EXPECT_EQ(Log(), "bc");
    list.SetPaused(a, false);
    // The new function takes over b's place, so the second batch adds "aBc".
    list.Replace(b, Make("return tag('B')"));
    CallAll(0);
    EXPECT_EQ(Log(), "bcaBc");

    // A removed entry's slot is taken by the next entry; the old handle must not reach it.
    list.Remove(a);
    EXPECT_FALSE(list.Contains(a));
    const auto d = list.Add(Make("return tag('d')"), kOwner);
    // With equal slot numbers, the slot alone cannot tell d from a. The three calls that follow
    // use the old handle and must neither remove, pause nor replace d.
    EXPECT_EQ(d.slot, a.slot);
    list.Remove(a);
    list.SetPaused(a, true);
    list.Replace(a, Make("return tag('x')"));
    runtime.SetGlobal("log", std::string());
    CallAll(0);
    // d sits in the slot a once had at the front, yet runs last: order follows adding, not slots.
    EXPECT_EQ(Log(), "Bcd");

    // Removing and pausing during a batch take effect at once; the call's own removal gives a null owner.
    const ScriptFunction pausesAndRemoves = runtime.NewFunction(std::function<void(double)>([&](double) {
        list.SetPaused(c, true);
        list.Remove(d);
    }));
    // The failing function needs this handle to remove itself, so the entry starts with a stand-by
    // function that is replaced once the handle exists.
    const auto self = list.Add(pausesAndRemoves, kOwner);
    const ScriptFunction failsAfterRemoving = runtime.NewFunction(std::function<void(double)>([&](double) {
        list.Remove(self);
        throw std::runtime_error("after removing");
    }));
    list.Replace(self, failsAfterRemoving);
    // b now runs first, pausing c and removing d before their turns, so the log stays empty. Only
    // the self-removing entry fails, which gives the single null owner.
    list.Replace(b, pausesAndRemoves);
    std::vector<const void*> owners;
    runtime.SetGlobal("log", std::string());
    list.Call(0, [&](const void* owner, const ScriptError&) { owners.push_back(owner); });
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(owners, (std::vector<const void*>{nullptr}));
    EXPECT_EQ(list.Size(), 2u);  // b, and c paused
}

TEST_F(Callbacks, AFunctionOfAnotherRuntimeIsNotAcceptedAndTheScriptBehindAHostCallbackIsFound) {
    ScriptRuntime other;
    const ScriptFunction foreign = other.DoString("return function() end").at(0).AsFunction();
    const ScriptFunction mine = Make("return function() end");
    EXPECT_TRUE(list.Accepts(mine) && list.Accepts(foreign));  // an empty list takes either runtime
    list.Add(mine);
    // The first entry ties the list to its runtime, so the function accepted a moment ago is now
    // refused.
    EXPECT_FALSE(list.Accepts(foreign));
    EXPECT_FALSE(list.Accepts(ScriptFunction()));

    // A script function handed to the host as a std::function converts back to itself; a host one to null.
    runtime.SetGlobal("f", mine);
    std::function<void()> received;
    runtime.SetGlobal("take", runtime.NewFunction(std::function<void(std::function<void()>)>(
                                  [&](std::function<void()> callback) { received = std::move(callback); })));
    runtime.DoString("take(f)");
    // target returns null unless the std::function holds exactly this type, so a result shows that
    // the script function is still reachable inside the callback.
    const auto* call = received.target<engine::ForeignCall<void>>();
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(engine::script::ScriptFunctionOf(*call->target) == mine);
}

TEST_F(Callbacks, NothingHappensOnceTheRuntimeIsDisposed) {
    static const char kOwner[] = "x";
    const auto old = list.Add(Make("return function() error('called') end"), kOwner);
    runtime.Dispose();
    // The entry would fail if it ran, so an empty error list proves that it was not called.
    EXPECT_TRUE(CallAll(0).empty());
    // Disposal stops the calls but leaves the entry in place; it still has to be removed.
    EXPECT_EQ(list.RemoveOwner(kOwner), 1u);
    EXPECT_TRUE(list.Empty());
    // A handle from the old runtime does nothing to the entries of the next one.
    ScriptRuntime next;
    // Possible because the list is empty again and so accepts another runtime.
    list.Add(next.DoString("return function() ran = true end").at(0).AsFunction(), kOwner);
    list.Remove(old);
    // Throwing from the handler makes any script error fail the test instead of being swallowed.
    list.Call(0, [](const void*, const ScriptError& e) { throw e; });
    EXPECT_TRUE(next.GetGlobal("ran").AsBool());
}

}  // namespace
