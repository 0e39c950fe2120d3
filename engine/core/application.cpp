/*
 * Exposes the application's facts and controls to scripts through reflection. The fact getters
 * read the statics when called, not when Describe runs; frame rate and quitting go to whichever
 * engine is current.
 */
#include "engine/core/application.h"

#include "engine/core/engine.h"
#include "engine/core/reflection.h"

namespace engine {

void Application::Describe(ClassBuilder<Application>& c) {
    c.Name("Application")
        .Namespace("Engine")
        .StaticProperty("version", [] { return version; })
        .StaticProperty("platform", [] { return platform; })
        .StaticProperty("persistentDataPath", [] { return persistentDataPath; })
        .StaticProperty("targetFrameRate", &Application::TargetFrameRate, &Application::SetTargetFrameRate)
        .StaticProperty("isBatchMode", [] { return isBatchMode; })
        .StaticProperty("isPlaying", [] { return Engine::Current() != nullptr; })
        .StaticMethod("Quit", &Application::Quit);
}

int Application::TargetFrameRate() {
    Engine* e = Engine::Current();
    return e ? e->TargetFrameRate() : -1;
}

void Application::SetTargetFrameRate(int fps) {
    // A rate set while no engine is current is dropped, not kept for the next one.
    if (Engine* e = Engine::Current()) e->SetTargetFrameRate(fps);
}

void Application::Quit() {
    if (Engine* e = Engine::Current()) e->Quit();
}

}  // namespace engine
