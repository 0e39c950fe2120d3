#pragma once
// Ships every error and exception of the engine log to the remote log service: one form post each, with
// the message, its stack trace and the device model. Posts run in parallel; their outcome is ignored.
#include <string>

#include "engine/core/component.h"
#include "engine/core/log.h"

class LogOutputHandler : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<LogOutputHandler>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<LogOutputHandler>(); }

    // Build settings (from the settings file); the token is never logged.
    static inline std::string customerToken;
    static inline std::string intakeAddress;  // "" ships nothing
    static inline std::string tag = "gamehost";

    std::string level;  // severity name of the last message shipped

    // "{intake}/inputs/{token}/tag/{tag}"
    static std::string IntakeUrl();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnLogMessage(const engine::LogMessage& message);
    engine::Log::SubscriptionId _subscription = 0;
    bool _shipping = false;
};
