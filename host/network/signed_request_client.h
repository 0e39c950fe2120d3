#pragma once
// The one way the host posts forms to its own servers. A form is posted through NetworkHandler (5-second
// timeout, exactly one callback); a signed one gets the request signature last, made with the build's
// signing key (Settings::VerifyKey). Requests to the login server go to the login server of the loaded
// build configuration. The version check and the login manager sign their forms here; the remote log
// shipping posts unsigned through the same client.
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "engine/net/form.h"
#include "host/boot/singleton.h"
#include "host/network/network_handler.h"

namespace host {

class SignedRequestClient : public SingletonBase<SignedRequestClient> {
public:
    using Callback = Network::NetworkHandler::Callback;
    enum class Signing { None, WithVerifyKey };

    // "version" (the application version) and "opId" (the operator id of the loaded build configuration,
    // empty before it is loaded): the first fields of the version check's and the login's forms.
    engine::net::Form VersionedForm() const;

    // Posts `form` to `url`, signed first when asked; a failure is logged unless `failureLog` says not.
    engine::Routine Post(std::string url, engine::net::Form form, Signing signing, Callback success,
                         Callback error,
                         Network::NetworkHandler::FailureLog failureLog = Network::NetworkHandler::FailureLog::Warning);

    // Signs `form` and posts it to the login server of the loaded build configuration plus `path`. Without a
    // build configuration, or without a server for its type, `error` gets "The login server is unknown: ..."
    // and nothing is sent. Both callbacks must be given (std::invalid_argument otherwise).
    engine::Routine PostToLoginServer(std::string path, engine::net::Form form, Callback success, Callback error);

private:
    friend class SingletonBase<SignedRequestClient>;
    SignedRequestClient() = default;
};

}  // namespace host
