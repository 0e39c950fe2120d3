#include "engine/core/time.h"

#include <thread>

#include "engine/core/engine.h"

namespace engine {

double Time::RealtimeSinceStartup() {
    Engine* e = Engine::Current();
    return e ? e->RealtimeSinceStartup() : unscaledTime;
}

void Time::Reset() {
    time = unscaledTime = fixedTime = 0;
    deltaTime = unscaledDeltaTime = 0;
    fixedDeltaTime = 0.02f;
    timeScale = 1;
    frameCount = 0;
    inFixedStep = false;
}

double SystemClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepUntil(double seconds) {
    double now = Now();
    if (seconds > now) std::this_thread::sleep_for(std::chrono::duration<double>(seconds - now));
}

}  // namespace engine
