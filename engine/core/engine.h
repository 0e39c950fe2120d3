#pragma once
// The frame loop. One frame:
//   1. completions of frame services (HTTP, catalogue, platform services) are delivered;
//   2. fixed steps due by now (each: fixed-step ticks, then routines waiting for a fixed step);
//   3. start steps of components enabled since the last frame, then frame ticks;
//   4. routines, each advanced once;
//   5. late ticks; presenting;
//   6. routines waiting for the end of the frame;
//   7. destroyed objects are torn down; pending scene loads happen.
// Tests drive it with a ManualClock and Step(dt); the app with a SystemClock and Run().
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/frame_service.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

namespace engine {

class Engine {
public:
    explicit Engine(std::unique_ptr<Clock> clock = std::make_unique<ManualClock>());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();  // the engine of this process, null when none

    // Advances a ManualClock by `seconds` and runs one frame (with other clocks: just one frame).
    void Step(double seconds);
    // One frame measured on the clock.
    void RunFrame();
    // Runs frames at the target frame rate until Quit(), or `frames` frames, or `seconds` real seconds.
    // Returns the number of frames run.
    uint64_t Run(std::optional<uint64_t> frames = {}, std::optional<double> seconds = {});

    // Asks the application to quit: at the end of this frame every live component gets its
    // application-quit step, then everything is torn down and Run returns.
    void Quit();
    // The platform says the application lost or gained the focus, or went to the background and came back;
    // the messages reach the components at the start of the next frame, with the other platform events.
    void SetApplicationFocus(bool hasFocus);
    void SetApplicationPaused(bool paused);
    bool QuitRequested() const { return _quitRequested; }
    bool HasQuit() const { return _hasQuit; }

    int TargetFrameRate() const { return _targetFrameRate; }
    void SetTargetFrameRate(int fps) { _targetFrameRate = fps; }

    void AddFrameService(FrameService* service);
    void RemoveFrameService(FrameService* service);
    // Called after late ticks: where a presenter draws.
    void SetPresenter(std::function<void()> present) { _present = std::move(present); }

    Clock& GetClock() { return *_clock; }
    double RealtimeSinceStartup() const { return _clock->Now() - _startTime; }
    World& GetWorld() { return World::Instance(); }
    SceneManager& Scenes() { return World::Instance().Scenes(); }

private:
    void Frame(double now);

    std::unique_ptr<Clock> _clock;
    double _startTime = 0;
    double _lastFrameTime = 0;
    int _targetFrameRate = -1;
    bool _quitRequested = false;
    bool _hasQuit = false;
    std::vector<std::pair<bool, bool>> _applicationEvents;  // (is a pause event, value), in arrival order
    std::vector<FrameService*> _services;
    std::function<void()> _present;
};

}  // namespace engine
