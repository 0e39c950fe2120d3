#pragma once
// The small system services scripts reach directly. On desktop they stay inside the process and record
// what was asked, so tests see what the host did; a mobile back end replaces the bodies, not the calls.
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::platform {

class Clipboard {
public:
    static void SetText(std::string_view text);
    static std::string GetText();  // empty until something was set
    static void Reset();
};

class Vibration {
public:
    // A length of zero or less is ignored, as the platform refuses one-shot vibrations without a length.
    static void Vibrate(int32_t milliseconds);
    static const std::vector<int32_t>& Calls();  // lengths, oldest first
    static void Reset();
};

class UrlOpener {
public:
    static void Open(std::string_view url);
    static const std::vector<std::string>& Opened();  // oldest first
    static void Reset();
};

}  // namespace engine::platform
