/*
 * Registers the frame clock's values for scripts, returns them to their starting state, and reads
 * real time from the standard library. The values are shared statics, so scripts, the reset and
 * the engine all work on one set.
 */
#include "engine/core/time.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/engine.h"
#include "engine/core/reflection.h"

namespace engine {

void Time::Describe(ClassBuilder<Time>& c) {
    c.Name("Time")
        .Namespace("Engine")
        .StaticProperty("time", [] { return time; })
        .StaticProperty("deltaTime", [] { return deltaTime; })
        .StaticProperty("unscaledTime", [] { return unscaledTime; })
        .StaticProperty("unscaledDeltaTime", [] { return unscaledDeltaTime; })
        .StaticProperty("fixedTime", [] { return fixedTime; })
        .StaticProperty("fixedDeltaTime", [] { return fixedDeltaTime; })
        .StaticProperty("realtimeSinceStartup", &Time::RealtimeSinceStartup)
        .StaticProperty("frameCount", [] { return static_cast<int64_t>(frameCount); })
        .StaticProperty("timeScale", [] { return timeScale; },
                        [](float scale) {
                            // A negative or undefined scale would run game time backwards or poison it.
                            if (!(scale >= 0) || !std::isfinite(scale))
                                throw std::invalid_argument("timeScale must be a finite number not below 0, got " +
                                                            std::to_string(scale));
                            // Zero is accepted, so 0 and 0.5 pass while -1, NaN and infinity throw
                            // before anything is stored.
                            timeScale = scale;
                        });
}

// Without a current engine this falls back to the last frame's real time, which does not move
// within a frame.
double Time::RealtimeSinceStartup() {
    Engine* e = Engine::Current();
    return e ? e->RealtimeSinceStartup() : unscaledTime;
}

// maximumDeltaTime is left as it was.
void Time::Reset() {
    time = unscaledTime = fixedTime = 0;
    deltaTime = unscaledDeltaTime = 0;
    fixedDeltaTime = 0.02f;
    timeScale = 1;
    frameCount = 0;
    inFixedStep = false;
}

// steady_clock never runs backwards; its epoch is arbitrary, so only differences between two
// readings mean anything.
double SystemClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A moment already past returns at once; otherwise the thread may wake somewhat later than asked.
void SystemClock::SleepUntil(double seconds) {
    double now = Now();
    if (seconds > now) std::this_thread::sleep_for(std::chrono::duration<double>(seconds - now));
}

}  // namespace engine
