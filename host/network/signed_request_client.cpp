/*
 * Prepares forms for the servers and passes them to NetworkHandler, which sends them and calls
 * back. PostToLoginServer takes the address from the loaded build configuration and goes through
 * Post with signing on; Post adds the signature when asked.
 */
#include "host/network/signed_request_client.h"

#include <stdexcept>

#include "host/boot/build_configuration.h"
#include "host/boot/game_utils.h"
#include "host/boot/settings.h"
#include "host/boot/version.h"

namespace host {

engine::net::Form SignedRequestClient::VersionedForm() const {
    // A missing configuration leaves opId as an empty field rather than dropping it, so the form
    // has the same fields either way.
    const std::shared_ptr<APKSetting>& apk = BuildConfiguration::Instance().apkSetting;
    return engine::net::Form{{"version", std::string(ApplicationVersion())},
                             {"opId", apk ? std::to_string(static_cast<int>(apk->opid)) : std::string()}};
}

engine::Routine SignedRequestClient::Post(std::string url, engine::net::Form form, Signing signing,
                                          Callback success, Callback error,
                                          Network::NetworkHandler::FailureLog failureLog) {
    // Signs the routine's own copy of the form as it stands, so the caller must have added its
    // fields before calling.
    if (signing == Signing::WithVerifyKey) Common::GameUtils::Instance().AddSign(form, Settings::VerifyKey);
    co_await Network::NetworkHandler::Instance().PostWebRequest(std::move(url), std::move(form), std::move(success),
                                                                std::move(error), failureLog);
}

engine::Routine SignedRequestClient::PostToLoginServer(std::string path, engine::net::Form form, Callback success,
                                                       Callback error) {
    // Checked first, since the catch branch below calls error itself.
    if (!success || !error)
        throw std::invalid_argument("The request to " + path + " needs a success and an error callback");
    std::string address;
    const std::shared_ptr<APKSetting>& apk = BuildConfiguration::Instance().apkSetting;
    try {
        // Thrown to reach the handler below, so a missing configuration and a failing address
        // lookup are reported the same way.
        if (!apk) throw std::logic_error("no build configuration is loaded");
        address = apk->GetLoginServerAddress();
    } catch (const std::exception& e) {
        error(std::string("The login server is unknown: ") + e.what());
        co_return;
    }
    // The two are joined without a separator, so address or path must bring the slash between
    // them.
    co_await Post(address + path, std::move(form), Signing::WithVerifyKey, std::move(success), std::move(error));
}

}  // namespace host
