/*
 * Listens to the engine log while the component is enabled and posts errors and exceptions as
 * forms. OnLogMessage filters by severity and settings, fills the form and starts Post as a
 * routine of its own. The _shipping flag keeps messages logged during that start from being
 * shipped in turn.
 */
#include "host/network/log_output_handler.h"

#include "engine/core/routine.h"
#include "engine/net/form.h"
#include "engine/platform/device.h"
#include "host/network/signed_request_client.h"

namespace {

// Takes url and form by value because the routine may go on after OnLogMessage has returned. The
// callbacks do nothing but must exist, since NetworkHandler rejects empty ones.
engine::Routine Post(std::string url, engine::net::Form form) {
    // The outcome is ignored: no retry, no log of its own.
    auto ignore = [](std::string_view) {};
    co_await host::SignedRequestClient::Instance().Post(
        std::move(url), std::move(form), host::SignedRequestClient::Signing::None, ignore, ignore,
        Network::NetworkHandler::FailureLog::None);
}

}  // namespace

void LogOutputHandler::Describe(engine::ClassBuilder<LogOutputHandler>& c) {
    c.Name("LogOutputHandler").Base<engine::Component>().Field("level", &LogOutputHandler::level);
}

std::string LogOutputHandler::IntakeUrl() { return intakeAddress + "/inputs/" + customerToken + "/tag/" + tag; }

void LogOutputHandler::OnEnable() {
    // The closure holds this, so OnDisable has to end the subscription before the component goes
    // away.
    _subscription = engine::Log::Subscribe([this](const engine::LogMessage& m) { OnLogMessage(m); });
}

void LogOutputHandler::OnDisable() {
    engine::Log::Unsubscribe(_subscription);
    _subscription = 0;
}

void LogOutputHandler::OnLogMessage(const engine::LogMessage& message) {
    if (message.severity != engine::LogSeverity::Error && message.severity != engine::LogSeverity::Exception) return;
    if (intakeAddress.empty() || customerToken.empty() || _shipping) return;
    _shipping = true;  // anything logged while we start the post is not shipped again
    level = std::string(engine::SeverityName(message.severity));
    engine::net::Form form;
    form.Add("LEVEL", level);
    form.Add("Message", std::string(message.text));
    form.Add("Stack_Trace", std::string(message.stackTrace));
    form.Add("Device_Model", engine::platform::Device::Facts().model);
    StartRoutine(Post(IntakeUrl(), std::move(form)));
    // Cleared once the routine is started, not when the post ends, so further errors ship while
    // earlier posts still run.
    _shipping = false;
}
