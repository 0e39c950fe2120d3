/*
 * Stands in for the clipboard, vibration and link opening by keeping what callers passed in
 * process-wide memory. Each service has its own store, created on first use and kept until its
 * Reset, and nothing reaches a real device.
 */
#include "engine/platform/system_services.h"

namespace engine::platform {
namespace {

std::string& ClipboardText() {
    static std::string text;
    return text;
}

std::vector<int32_t>& Vibrations() {
    static std::vector<int32_t> calls;
    return calls;
}

std::vector<std::string>& OpenedUrls() {
    static std::vector<std::string> urls;
    return urls;
}

}  // namespace

void Clipboard::SetText(std::string_view text) {
    ClipboardText() = text;
}
std::string Clipboard::GetText() {
    return ClipboardText();
}
void Clipboard::Reset() {
    ClipboardText().clear();
}

void Vibration::Vibrate(int32_t milliseconds) {
    // Zero and negative durations leave no entry: 50, 0, -5 records only 50.
    if (milliseconds > 0) Vibrations().push_back(milliseconds);
}
// A live reference: later vibrations appear in it and Reset empties it.
const std::vector<int32_t>& Vibration::Calls() {
    return Vibrations();
}
void Vibration::Reset() {
    Vibrations().clear();
}

void UrlOpener::Open(std::string_view url) {
    OpenedUrls().emplace_back(url);
}
const std::vector<std::string>& UrlOpener::Opened() {
    return OpenedUrls();
}
void UrlOpener::Reset() {
    OpenedUrls().clear();
}

}  // namespace engine::platform
