#pragma once
// The host's helper for requests to its own servers: a form POST and a GET, each a routine that runs one
// request with a 5-second timeout and reports to exactly one of two callbacks, on the main thread. A failed
// request is logged at warning level with its method, address without query, status or transport error and,
// for a 4xx/5xx answer, the server's error text; never the form, nor the body of a successful answer.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "engine/net/form.h"
#include "host/boot/singleton.h"

namespace Network {

class NetworkHandler : public SingletonBase<NetworkHandler> {
public:
    using Callback = std::function<void(std::string_view)>;
    static constexpr double kTimeoutSeconds = 5.0;
    // The servers' answers are small records: a larger one fails ("Answer too large") rather than fill memory.
    static constexpr size_t kMaxAnswerBytes = 1u << 20;

    // `data` may be empty (nullopt): an empty form is posted. The form is copied at the call. Fields go in the form's order ("sign" last when signed).
    // Whether a failure is logged: the log shipping's own posts must not, or each failure would ship again.
    enum class FailureLog { Warning, None };

    engine::Routine PostWebRequest(std::string url, std::optional<engine::net::Form> data, Callback success, Callback error,
                                   FailureLog failureLog = FailureLog::Warning);
    engine::Routine GetWebRequest(std::string url, Callback success, Callback error);

private:
    friend class SingletonBase<NetworkHandler>;
    NetworkHandler() = default;
};

// The warning line of a failed request (see above).
std::string AddressWithoutQuery(std::string_view url);
std::string DescribeFailedRequest(std::string_view method, std::string_view url, long status, std::string_view error,
                                  std::string_view body);

}  // namespace Network
