#pragma once
// Facts about the device the host runs on. On desktop they are read from the machine where that makes
// sense and otherwise simulated; tests and platform.json may override each.
#include <cstdint>
#include <filesystem>
#include <string>

namespace engine::platform {

// The platform's numbered list of system languages (the order every engine of this kind uses).
// clang-format off
enum class SystemLanguage : int32_t {
    Afrikaans = 0, Arabic = 1, Basque = 2, Belarusian = 3, Bulgarian = 4, Catalan = 5, Chinese = 6, Czech = 7,
    Danish = 8, Dutch = 9, English = 10, Estonian = 11, Faroese = 12, Finnish = 13, French = 14, German = 15,
    Greek = 16, Hebrew = 17, Hungarian = 18, Icelandic = 19, Indonesian = 20, Italian = 21, Japanese = 22,
    Korean = 23, Latvian = 24, Lithuanian = 25, Norwegian = 26, Polish = 27, Portuguese = 28, Romanian = 29,
    Russian = 30, SerboCroatian = 31, Slovak = 32, Slovenian = 33, Spanish = 34, Swedish = 35, Thai = 36,
    Turkish = 37, Ukrainian = 38, Vietnamese = 39, ChineseSimplified = 40, ChineseTraditional = 41,
    Hindi = 42, Unknown = 43,
};
// clang-format on

enum class NetworkReachability : uint8_t {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

struct DeviceFacts {
    std::string uniqueIdentifier;  // made once, kept in the data directory ("device_id")
    std::string model;             // e.g. "Desktop x86_64"
    std::string operatingSystem;   // e.g. "Linux 6.1.0-18-amd64"
    SystemLanguage systemLanguage = SystemLanguage::English;
    int32_t systemMemoryMegabytes = 0;
    std::string graphicsVersion;  // "Headless" on desktop
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
};

class Device {
public:
    // Reads (or on first run creates) the identifier in `dataDir`, reads the machine's facts, then applies
    // the "device" object of `platformJson` when that file exists. Throws std::runtime_error on a bad file.
    static void Initialize(const std::filesystem::path& dataDir, const std::filesystem::path& platformJson = {});
    static const DeviceFacts& Facts();
    static DeviceFacts& MutableFacts();  // tests and the simulation change facts here
};

}  // namespace engine::platform
