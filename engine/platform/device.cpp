/*
 * Gathers the facts about the host into one process-wide record. Initialize builds a fresh copy in
 * layers: the stored identifier, made on the first run, then what the kernel reports, then the
 * overrides of the "device" section, which win over both. Only a copy that got through all three
 * replaces the shared record that Facts and MutableFacts hand out. Until then both return the
 * default values.
 */
#include "engine/platform/device.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "engine/core/log.h"
#include "engine/platform/platform_json.h"

namespace engine::platform {
namespace {

namespace fs = std::filesystem;

// Made on first use, so the facts can be read before Initialize. No lock guards later reads and
// writes of the record.
DeviceFacts& Storage() {
    static DeviceFacts facts;
    return facts;
}

// Accepts exactly the form MakeIdentifier writes: 32 hexadecimal digits in lower case. An
// upper-case digit makes the text malformed.
bool IsIdentifier(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string MakeIdentifier() {
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may give fewer bytes than asked for, or be interrupted by a signal, so the
        // loop carries on after the bytes already filled.
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "no random bytes for the device identifier");
        }
        filled += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        // High half first: 0x3f gives '3' and then 'f', so 16 bytes become 32 digits.
        id += kHex[b >> 4];
        id += kHex[b & 0xf];
    }
    return id;
}

// The error number is a parameter because clean-up calls may change errno before the message is
// built.
[[noreturn]] void ThrowFileError(const fs::path& file, std::string_view what, int error) {
    throw std::runtime_error("device identifier " + file.string() + ": " + std::string(what) + ": " +
                             std::strerror(error));
}

// Through a temporary file and a rename, so a crash leaves either no identifier or a whole one; a torn
// identifier would silently turn the player into a new device.
void WriteIdentifier(const fs::path& file, const std::string& id) {
    // Beside the target, as rename replaces a file in one step only within a file system. The
    // process id keeps two processes from writing the same temporary file.
    const fs::path temp = file.string() + ".tmp" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) ThrowFileError(temp, "cannot create", errno);
    // The data is flushed before the rename, so the final name cannot reach the disk ahead of its
    // contents.
    bool ok = write(fd, id.data(), id.size()) == static_cast<ssize_t>(id.size()) && fsync(fd) == 0;
    int error = errno;
    close(fd);
    if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
        // When the write went well it was the rename that failed, so its errno is taken here,
        // before unlink can change it.
        if (ok) error = errno;
        unlink(temp.c_str());
        ThrowFileError(file, "cannot write", error);
    }
    // The rename lives in the directory, so that is flushed too. This is best effort: the
    // identifier is already in place and a failure is not reported.
    int dir = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

std::string ReadOrCreateIdentifier(const fs::path& dataDir) {
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) throw std::runtime_error("data directory " + dataDir.string() + ": " + ec.message());
    const fs::path file = dataDir / "device_id";
    if (fs::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A file that cannot be read throws instead of being replaced, since a new identifier
        // would make this a different device.
        if (!in) ThrowFileError(file, "cannot read", errno);
        std::string id = text.str();
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
        if (IsIdentifier(id)) return id;
        Log::Warning("device identifier " + file.string() + " is malformed; a new one is made");
    }
    std::string id = MakeIdentifier();
    WriteIdentifier(file, id);
    return id;
}

void ReadMachine(DeviceFacts& facts) {
    utsname names{};
    const bool named = uname(&names) == 0;
    facts.model = named ? std::string("Desktop ") + names.machine : "Desktop";
    facts.operatingSystem = named ? std::string(names.sysname) + " " + names.release : "Linux";
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        // The total is counted in units of mem_unit bytes: 17179869184 units of 1 byte give 16384
        // megabytes. The product is formed in 64 bits before it is narrowed.
        facts.systemMemoryMegabytes =
            static_cast<int32_t>(static_cast<uint64_t>(info.totalram) * info.mem_unit / (1024 * 1024));
    }
    // Fixed rather than read from the environment: the content chooses its language from this, and a
    // developer's locale must not change what a test or a headless run sees.
    facts.systemLanguage = SystemLanguage::English;
    facts.graphicsVersion = "Headless";
    facts.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
}

int64_t IntegerMember(const rapidjson::Value& value, const fs::path& file, const char* member, int64_t min,
                      int64_t max) {
    // Both bounds are allowed; strings and numbers with a fraction are refused. Callers pick
    // bounds that fit the type they cast the result to.
    if (!value.IsInt64() || value.GetInt64() < min || value.GetInt64() > max) {
        ThrowPlatformJsonError(file, member,
                               "must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return value.GetInt64();
}

std::string StringMember(const rapidjson::Value& value, const fs::path& file, const char* member) {
    if (!value.IsString() || value.GetStringLength() == 0)
        ThrowPlatformJsonError(file, member, "must be a non-empty string");
    return std::string(value.GetString(), value.GetStringLength());
}

NetworkReachability ReachabilityMember(const rapidjson::Value& value, const fs::path& file) {
    constexpr const char* kMember = "device.reachability";
    if (value.IsString()) {
        std::string_view name(value.GetString(), value.GetStringLength());
        if (name == "none") return NetworkReachability::NotReachable;
        if (name == "carrier") return NetworkReachability::ReachableViaCarrierDataNetwork;
        if (name == "local") return NetworkReachability::ReachableViaLocalAreaNetwork;
    } else if (value.IsInt() && value.GetInt() >= 0 && value.GetInt() <= 2) {
        // The range check above matches the enum's values 0 to 2, so the cast yields a named
        // value.
        return static_cast<NetworkReachability>(value.GetInt());
    }
    // An unknown name ends up here as well as a wrong type or a number out of range.
    ThrowPlatformJsonError(file, kMember, "must be 0, 1, 2, \"none\", \"carrier\" or \"local\"");
}

void ApplyPlatformJson(DeviceFacts& facts, const fs::path& file) {
    auto document = LoadPlatformJson(file);
    if (!document) return;
    const rapidjson::Value* device = PlatformSection(*document, file, "device");
    if (device == nullptr) return;
    WarnUnknownMembers(
        *device, file, "device",
        {"model", "systemLanguage", "systemMemory", "graphicsVersion", "reachability", "uniqueIdentifier"});
    // Only members that are present write a fact; the others keep the machine's values. A throw
    // midway leaves `facts` half changed, which is why Initialize passes a local copy.
    for (const auto& [name, value] : device->GetObject()) {
        std::string_view key(name.GetString(), name.GetStringLength());
        if (key == "model") {
            facts.model = StringMember(value, file, "device.model");
        } else if (key == "systemLanguage") {
            facts.systemLanguage = static_cast<SystemLanguage>(
                IntegerMember(value, file, "device.systemLanguage", 0, static_cast<int64_t>(SystemLanguage::Unknown)));
        } else if (key == "systemMemory") {
            facts.systemMemoryMegabytes =
                static_cast<int32_t>(IntegerMember(value, file, "device.systemMemory", 0, INT32_MAX));
        } else if (key == "graphicsVersion") {
            facts.graphicsVersion = StringMember(value, file, "device.graphicsVersion");
        } else if (key == "reachability") {
            facts.reachability = ReachabilityMember(value, file);
        } else if (key == "uniqueIdentifier") {
            facts.uniqueIdentifier = StringMember(value, file, "device.uniqueIdentifier");
        }
    }
}

}  // namespace

void Device::Initialize(const fs::path& dataDir, const fs::path& platformJson) {
    DeviceFacts facts;
    // Runs before the overrides are read, so the stored identifier is made even when platform.json
    // supplies another one.
    facts.uniqueIdentifier = ReadOrCreateIdentifier(dataDir);
    ReadMachine(facts);
    ApplyPlatformJson(facts, platformJson);
    Storage() = std::move(facts);  // all or nothing: a bad file leaves the previous facts
}

const DeviceFacts& Device::Facts() {
    return Storage();
}

DeviceFacts& Device::MutableFacts() {
    return Storage();
}

}  // namespace engine::platform
