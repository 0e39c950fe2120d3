#pragma once
// Frame time as the engine last measured it. Written by the engine at the start of each frame and of each
// fixed step; read by everyone. Scaled values follow timeScale; unscaled ("real") values do not.
#include <chrono>
#include <cstdint>
#include <memory>

namespace engine {

template <class T>
class ClassBuilder;

struct Time {
    // Scripts read every value; they set only timeScale (never below zero).
    static void Describe(ClassBuilder<Time>& c);

    static inline double time = 0;                 // scaled seconds since start (fixed time inside fixed steps)
    static inline double unscaledTime = 0;         // real seconds since start, at the start of the frame
    static inline float deltaTime = 0;             // scaled seconds of this frame (fixed step inside fixed steps)
    static inline float unscaledDeltaTime = 0;
    static inline float fixedDeltaTime = 0.02f;
    static inline double fixedTime = 0;
    static inline float timeScale = 1;
    static inline float maximumDeltaTime = 1.0f / 3.0f;  // caps the scaled delta after a stall
    static inline uint64_t frameCount = 0;
    static inline bool inFixedStep = false;

    // Real seconds since start, read now from the engine's clock (moves within a frame).
    static double RealtimeSinceStartup();
    static void Reset();
};

// Where real time comes from. Tests use ManualClock so that nothing depends on the wall clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;  // seconds, arbitrary epoch
    virtual void SleepUntil(double /*seconds*/) {}
};

class ManualClock : public Clock {
public:
    double Now() const override { return _now; }
    void Advance(double seconds) { _now += seconds; }
    void SleepUntil(double seconds) override { if (seconds > _now) _now = seconds; }

private:
    double _now = 0;
};

class SystemClock : public Clock {
public:
    double Now() const override;
    void SleepUntil(double seconds) override;
};

}  // namespace engine
