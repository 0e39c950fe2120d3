#pragma once
// Credentials the simulated identity providers hand out when nothing else is configured: derived from the
// device identifier, so one device signs in as the same player every run and two devices never collide.
// They are opaque like real ones, and like real ones are never logged.
#include <string>
#include <string_view>

namespace engine::services {

// 16 lower-case hexadecimal digits, a stable digest of the parts (FNV-1a, 64 bits).
std::string StableDigest(std::string_view a, std::string_view b = {});

// "sim-<kind>-" and 32 hexadecimal digits, e.g. SimulatedCredential(device, "google-id-token").
std::string SimulatedCredential(std::string_view deviceId, std::string_view kind);

}  // namespace engine::services
