// libFuzzer harness: the login server's answer records on arbitrary bodies.
#include <string>
#include <string_view>

#include "host/network/response_records.h"

using namespace Network;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view ends at size with no terminator promised, so a parser that reads past its length
    // leaves the fuzzer's buffer.
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // Shared, so a parser may start with an earlier one's text in it.
    std::string error;
    (void)JsonResponseVersion::FromJson(body, &error);
    (void)JsonResponseLogin::FromJson(body, &error);
    (void)JsonResponseBindAccount::FromJson(body, &error);
    (void)JsonResponseMaintenance::FromJson(body, &error);
    return 0;
}
