#pragma once
// The two kinds of process-wide service: component singletons, which sit on a scene object (most on the
// persistent manager object) and register themselves when created, and plain singletons, made on first use.
#include <stdexcept>
#include <string>

#include "engine/core/component.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "host/boot/log_util.h"

// The error of a lookup that has nothing to find.
class InvalidOperationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class T>
class ComponentSingletonBase : public engine::Component {
public:
    // The registered instance; null once the application is quitting. Throws InvalidOperationError when no
    // instance exists (never created, or destroyed).
    static T* Instance() {
        if (_shuttingDown) return nullptr;
        if (T* registered = _instance.Get()) return registered;
        throw InvalidOperationError("Pre-instantiation missing. An instance of " + engine::ClassOf<T>().name +
                                    " is required to exist in the scene.");
    }
    static bool IsRegistered() { return static_cast<bool>(_instance); }
    static bool IsShuttingDown() { return _shuttingDown; }

    // Tests run many "processes" in one: this forgets the quit of the previous one.
    static void ResetShutdownForTests() { _shuttingDown = false; }

protected:
    // Subclasses that override these call the base step first.
    void OnCreate() override {
        if (_instance) {
            // A second copy: its whole object goes at the end of the frame; the first stays registered.
            engine::SceneObject::Destroy(&Owner());
            return;
        }
        _instance = engine::ObjectRef<T>(static_cast<T*>(this));
    }
    void OnDestroy() override {
        if (!_shuttingDown && _instance) LogUtil::Warning("Destroy MonoSingleton " + _instance->Owner().Name());
        if (_instance.Raw() == static_cast<T*>(this)) _instance.Reset();
    }

private:
    void OnApplicationQuit() final { _shuttingDown = true; }

    static inline engine::ObjectRef<T> _instance;
    static inline bool _shuttingDown = false;
};

template <class T>
class SingletonBase {
public:
    // Made once, on first use, under the runtime's once-only initialisation; never replaced.
    static T& Instance() {
        static T instance;
        return instance;
    }

protected:
    SingletonBase() = default;
};

// A component with no behaviour: services that are not components run their routines on it.
class RoutineHost : public ComponentSingletonBase<RoutineHost> {
public:
    static void Describe(engine::ClassBuilder<RoutineHost>& c) {
        c.Name("RoutineHost").Base<engine::Component>().StaticProperty("Instance", [] { return RoutineHost::Instance(); });
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<RoutineHost>(); }
};
