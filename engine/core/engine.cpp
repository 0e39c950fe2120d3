/*
 * Drives the frame: reads the clock, sets the Time fields, then runs the World's phases in a fixed
 * order. Run and Step both go through RunFrame, which does nothing once the engine has quit. Quit
 * only sets a flag, which is acted on at the end of a frame. The Time fields and the World are
 * shared by the whole process, so a second engine is refused while one exists.
 */
#include "engine/core/engine.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"

namespace engine {
namespace {
Engine* g_current = nullptr;
}

Engine::Engine(std::unique_ptr<Clock> clock) : _clock(std::move(clock)) {
    // Throwing here means ~Engine does not run, so the existing engine keeps g_current and its
    // World is not reset.
    if (g_current) throw std::logic_error("only one engine may exist at a time");
    g_current = this;
    Log::SetMainThread();
    World::Instance().Reset();
    _startTime = _clock->Now();
}

Engine::~Engine() {
    // Runs before g_current is cleared, so code called during the reset can still reach this
    // engine through Current().
    World::Instance().Reset();
    g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

void Engine::Step(double seconds) {
    if (auto* manual = dynamic_cast<ManualClock*>(_clock.get())) manual->Advance(seconds);
    RunFrame();
}

void Engine::RunFrame() {
    if (_hasQuit) return;
    Frame(_clock->Now());
}

void Engine::Frame(double now) {
    World& world = World::Instance();
    const double real = now - _startTime;
    // The first frame measures from the engine's creation.
    const double unscaledDelta = std::max(0.0, real - _lastFrameTime);
    // Stored even if the clock went back, so the next delta counts from the lower value.
    _lastFrameTime = real;

    ++Time::frameCount;
    Time::unscaledTime = real;
    Time::unscaledDeltaTime = static_cast<float>(unscaledDelta);
    // The cap comes before the scale: after a 2 second stall, with a maximum of 0.1 and a scale of
    // 0.5, delta is 0.05, while unscaledDeltaTime keeps the full 2 seconds.
    const float delta = std::min(static_cast<float>(unscaledDelta), Time::maximumDeltaTime) * Time::timeScale;
    const double frameTime = Time::time + delta;

    // 1. completions and platform events
    auto services = _services;
    // services is a copy, so a completion may add or remove services during the loop. One removed
    // before its turn is still called, so it must outlive the loop.
    for (FrameService* s : services) s->DeliverCompletions();
    // Taken out first, so events posted by a handler wait for the next frame.
    auto events = std::move(_applicationEvents);
    _applicationEvents.clear();
    for (auto [isPause, value] : events) {
        if (isPause)
            world.RunApplicationPause(value);
        else
            world.RunApplicationFocus(value);
    }

    // 2. fixed steps due by now
    if (Time::fixedDeltaTime > 0) {
        // With steps of 0.02, fixedTime 0.10 and frameTime 0.15, steps run at 0.12 and 0.14, and
        // the remaining 0.01 carries over. The 1e-9 admits a step that is due exactly now but
        // rounds slightly past it.
        while (Time::fixedTime + Time::fixedDeltaTime <= frameTime + 1e-9) {
            Time::fixedTime += Time::fixedDeltaTime;
            Time::time = Time::fixedTime;
            Time::deltaTime = Time::fixedDeltaTime;
            Time::inFixedStep = true;
            world.RunFixedStep();
            Time::inFixedStep = false;
        }
    }
    // Set after the loop, because each fixed step overwrites both fields with its own time and
    // delta.
    Time::time = frameTime;
    Time::deltaTime = delta;

    // 3-7
    world.RunStartsAndTicks();
    world.RunRoutines();
    world.RunLateTicks();
    if (_present) _present();
    world.RunEndOfFrame();
    world.RunTeardown();

    if (_quitRequested && !_hasQuit) {
        world.RunApplicationQuit();
        _hasQuit = true;
    }
}

uint64_t Engine::Run(std::optional<uint64_t> frames, std::optional<double> seconds) {
    uint64_t count = 0;
    const double begin = _clock->Now();
    while (!_hasQuit) {
        const double frameStart = _clock->Now();
        RunFrame();
        ++count;
        // The limits are tested after the frame, so one frame runs even with a limit of 0.
        if (frames && count >= *frames) break;
        if (seconds && _clock->Now() - begin >= *seconds) break;
        if (_targetFrameRate > 0) {
            _clock->SleepUntil(frameStart + 1.0 / _targetFrameRate);
        } else if (dynamic_cast<ManualClock*>(_clock.get())) {
            // With no target rate a manual clock would stand still and a limit in seconds would
            // not be reached, so each frame moves it on by 1/60 second.
            static_cast<ManualClock*>(_clock.get())->Advance(1.0 / 60.0);
        }
    }
    return count;
}

void Engine::Quit() { _quitRequested = true; }

void Engine::AddFrameService(FrameService* service) {
    if (std::find(_services.begin(), _services.end(), service) == _services.end()) _services.push_back(service);
}

void Engine::SetApplicationFocus(bool hasFocus) { _applicationEvents.emplace_back(false, hasFocus); }

void Engine::SetApplicationPaused(bool paused) { _applicationEvents.emplace_back(true, paused); }

void Engine::RemoveFrameService(FrameService* service) { std::erase(_services, service); }

}  // namespace engine
