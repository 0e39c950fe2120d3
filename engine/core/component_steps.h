/*
 * Wraps each virtual step of a component in one guard that turns an escaping exception into a
 * report, so the caller can carry on with the next component. As a friend of Component it also
 * opens the private bookkeeping fields to engine code. The wrappers make the call and nothing
 * else: they neither test nor set flags such as created or started, so the order of steps and the
 * once-only rule rest with the caller.
 */
#pragma once
// Runs a component's steps and ticks so that an exception ends only that call (logged as Exception).
#include <exception>
#include <string>

#include "engine/core/component.h"
#include "engine/core/log.h"

namespace engine {

class ComponentSteps {
public:
    // Calls f at once; step is only a label for Report. The caller is not told whether f failed.
    template <class F>
    static void Guard(Component& c, const char* step, F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            // The trace is taken in the handler, after unwinding, so it shows the stack at this
            // catch and not at the throw.
            Report(c, step, e.what(), TraceFor(e));
        } catch (...) {
            // A thrown value not derived from std::exception has no what(), so a fixed text is
            // used.
            Report(c, step, "unknown exception", CurrentStackTrace());
        }
    }
    static void Report(Component& c, const char* step, const char* what, const std::string& nativeTrace);

    static void Create(Component& c) {
        Guard(c, "OnCreate", [&] { c.OnCreate(); });
    }
    static void Enable(Component& c) {
        Guard(c, "OnEnable", [&] { c.OnEnable(); });
    }
    static void Start(Component& c) {
        Guard(c, "OnStart", [&] { c.OnStart(); });
    }
    static void Disable(Component& c) {
        Guard(c, "OnDisable", [&] { c.OnDisable(); });
    }
    static void Destroy(Component& c) {
        Guard(c, "OnDestroy", [&] { c.OnDestroy(); });
    }
    static void DestroyRequested(Component& c) {
        Guard(c, "OnDestroyRequested", [&] { c.OnDestroyRequested(); });
    }
    static void Quit(Component& c) {
        Guard(c, "OnApplicationQuit", [&] { c.OnApplicationQuit(); });
    }
    static void Focus(Component& c, bool hasFocus) {
        Guard(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(hasFocus); });
    }
    static void Pause(Component& c, bool paused) {
        Guard(c, "OnApplicationPause", [&] { c.OnApplicationPause(paused); });
    }
    static void Tick(Component& c) {
        Guard(c, "Tick", [&] { c.Tick(); });
    }
    static void LateTick(Component& c) {
        Guard(c, "LateTick", [&] { c.LateTick(); });
    }
    static void FixedTick(Component& c) {
        Guard(c, "FixedTick", [&] { c.FixedTick(); });
    }

    // Returns the field itself, so a caller can set it as well as read it; the same goes for the
    // flags below.
    static bool& Created(Component& c) { return c._created; }
    static bool& EnableState(Component& c) { return c._enableState; }
    static bool& Started(Component& c) { return c._started; }
    static bool& StartQueued(Component& c) { return c._startQueued; }
    static bool& DestroyQueued(Component& c) { return c._destroyQueued; }
    static bool& Destroyed(Component& c) { return c._destroyed; }
    static uint8_t TickKinds(const Component& c) { return c._tickKinds; }
    // list indexes the three slots of _tickSlot, so it must be 0, 1 or 2.
    static int32_t& TickSlot(Component& c, int list) { return c._tickSlot[list]; }
    static void SetOwner(Component& c, SceneObject* owner) { c._owner = owner; }
    static void Kill(Component& c) { c.MarkDead(); }
};

}  // namespace engine
