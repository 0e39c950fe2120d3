#pragma once
// A small world for the localization tests: an engine on the manual clock with the routine host, a preference
// store and device language of its own, built-in resources made by the test, and a real content catalogue
// over a built-in content folder that contentc builds from the files a test lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/content_catalog.h"
#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/platform/device.h"
#include "host/localization/localization_container.h"
#include "tests/host/lifecycle_support/log_capture.h"

namespace localization_test {

struct ContentFile {
    std::string path;  // also the address
    std::string type;
    std::vector<std::string> labels;
    std::string bytes;
};

// {"data":[{"key":k,"value":v}...]}
std::string TableJson(const std::vector<std::pair<std::string, std::string>>& pairs);
// A language setting with "en" for English and "cn" for Simplified Chinese (and, optionally, more).
std::string SettingJson(const std::string& defaultCode = "en", int defaultLanguage = 10,
                        const std::vector<std::pair<std::string, int>>& extra = {});

class LocalizationFixture : public ::testing::Test {
protected:
    using SystemLanguage = engine::platform::SystemLanguage;

    void SetUp() override;
    void TearDown() override;

    // Built-in resources as the app registers them from resources/.
    void RegisterBuiltinSetting(const std::string& json);
    void RegisterBuiltinTable(const std::string& code, const std::vector<std::pair<std::string, std::string>>& pairs);

    // Builds the files into the built-in content folder and brings a catalogue up over it.
    void UseContent(const std::vector<ContentFile>& files);
    engine::content::ContentCatalog& Catalog() { return *_catalog; }

    // Frames until `done`; the catalogue's workers answer in real time, so frames are a moment apart.
    bool Pump(const std::function<bool()>& done);
    // Starts the routine on the routine host and runs frames until it has ended.
    bool RunToEnd(engine::Routine routine);
    // A few frames, for what should not happen.
    void Frames(int count);

    void SetDeviceLanguage(SystemLanguage language);
    void SetPreference(SystemLanguage language);
    bool HasPreference() const;
    int StoredPreference() const;

    std::vector<std::string> Exceptions() const { return log.TextsOf(engine::LogSeverity::Exception); }

    lifecycle_support::LogCapture log;  // outlives the engine, whose teardown logs too
    engine::Engine engine;

private:
    std::filesystem::path _dir;
    std::unique_ptr<engine::content::ContentCatalog> _catalog;
};

}  // namespace localization_test
