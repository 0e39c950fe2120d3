#pragma once
// Frames for tests whose outcome arrives in real time (answers of loopback servers): the engine keeps its
// manual clock, and a short real pause between frames lets the answers come in.
#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/engine.h"
#include "engine/net/http_client.h"

namespace lifecycle_support {

// False when `guard` passed first; the guard only keeps a broken build from hanging the suite.
inline bool StepUntil(engine::Engine& engine, const std::function<bool()>& done,
                      std::chrono::milliseconds guard = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        engine.Step(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Once the host's client has nothing in flight, every request it started has been answered (or has failed),
// so what a server recorded is final.
inline bool StepUntilRequestsEnd(engine::Engine& engine) {
    return StepUntil(engine, [] { return engine::net::HttpClient::Default().InFlight() == 0; });
}

}  // namespace lifecycle_support
