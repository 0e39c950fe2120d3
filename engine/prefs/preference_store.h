#pragma once
// Key/value preferences kept in an SQLite file in the data directory.
// Values set are visible at once; Save() makes them durable in one transaction. The file is written with
// WAL journaling and full syncs, so a kill at any moment leaves every saved value intact.
// A read of a key that holds another type (or no value) returns the default.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine::prefs {

// Thrown when the file exists but is not a sound store (damaged pages, not a database).
class CorruptStore : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreferenceStore {
public:
    // Opens (creating if needed) the store at `file`. Throws std::runtime_error naming the file on failure,
    // CorruptStore when the file is damaged.
    explicit PreferenceStore(std::filesystem::path file);
    // As the constructor, but a damaged file is renamed to "<file>.corrupt-<unix seconds>" (its journal
    // files with it) with one warning on the log, and a fresh store is opened in its place.
    static std::shared_ptr<PreferenceStore> OpenRecovering(const std::filesystem::path& file,
                                                           std::filesystem::path* movedAside = nullptr);
    ~PreferenceStore();  // saves pending changes
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    int32_t GetInt(std::string_view key, int32_t defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int32_t value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();
    void Save();

    const std::filesystem::path& File() const;

    // The process-wide store the host uses; set once by the app (or a test) before first use.
    static void SetDefault(std::shared_ptr<PreferenceStore> store);
    static PreferenceStore& Default();  // throws std::logic_error when none is set

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace engine::prefs
