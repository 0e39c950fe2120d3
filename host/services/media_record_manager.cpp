/*
 * Turns script calls into work for two platform services, a GIF recorder and the share sheet.
 * Recording needs StartRecording, StopRecording and ShareGif in that order: stopping saves the
 * file and leaves its path in lastRecordedGifPath, which ShareGif reads. ShareLink turns a script
 * table into strings for ShareText, which localizes and formats the message; texts and files then
 * both leave through Share. Failures are logged and the call returns, so callers get no result to
 * check.
 */
#include "host/services/media_record_manager.h"

#include <chrono>
#include <filesystem>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/script/script_value.h"
#include "engine/services/platform_services.h"
#include "host/boot/text_format.h"
#include "host/localization/localization_manager.h"

namespace Managers {

namespace {

// Held in a function-local static, built at first use, so a caller running during static
// initialisation still finds it constructed.
std::shared_ptr<engine::services::FrameSource>& Source() {
    static std::shared_ptr<engine::services::FrameSource> source;
    return source;
}

}  // namespace

void MediaRecordManager::Describe(engine::ClassBuilder<MediaRecordManager>& c) {
    c.Name("MediaRecordManager")
        .Namespace("Managers")
        .StaticProperty("Instance", [] { return &MediaRecordManager::Instance(); })
        .Field("frameDuration", &MediaRecordManager::frameDuration)
        .Field("imageWidth", &MediaRecordManager::imageWidth)
        .Field("imageHeight", &MediaRecordManager::imageHeight)
        .Field("lastRecordedGifPath", &MediaRecordManager::lastRecordedGifPath)
        .Property("IsRecording", &MediaRecordManager::IsRecording)
        .Method("StartRecording", &MediaRecordManager::StartRecording)
        .Method("StopRecording", &MediaRecordManager::StopRecording)
        .Method("ShareGif", &MediaRecordManager::ShareGif)
        .Method("ShareLink", &MediaRecordManager::ShareLink);
}

void MediaRecordManager::SetFrameSource(std::shared_ptr<engine::services::FrameSource> source) {
    Source() = std::move(source);
}

bool MediaRecordManager::IsRecording() const {
    return engine::services::CurrentRecorder().Recording();
}

void MediaRecordManager::StartRecording() {
    if (!Source()) {
        engine::Log::Error("StartRecording: this build has no frame source to record from");
        return;
    }
    // The settings are copied from the fields here, so a script that changes imageWidth during a
    // recording affects only the next StartRecording.
    engine::services::RecorderSettings settings;
    settings.width = imageWidth;
    settings.height = imageHeight;
    settings.frameDuration = frameDuration;
    // Describe does not register skipFrames, so unlike the three settings above it can be changed
    // from host code only.
    settings.skipFrames = skipFrames;
    engine::services::CurrentRecorder().Start(Source(), settings);
}

void MediaRecordManager::StopRecording() {
    engine::services::GifRecorder& recorder = engine::services::CurrentRecorder();
    // Without a running recording nothing is written, and lastRecordedGifPath keeps the earlier
    // file for ShareGif.
    if (!recorder.Recording()) return;
    recorder.Stop();
    const std::filesystem::path dir = std::filesystem::path(engine::Application::persistentDataPath) / "recordings";
    // The error_code overload does not throw when the directory cannot be made; reporting is left
    // to Save below.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Milliseconds since the epoch give each recording its own name, such as
    // recording-1700000000123.gif, so an earlier file is not overwritten.
    const auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::filesystem::path file = dir / ("recording-" + std::to_string(stamp) + ".gif");
    std::string error;
    // A failed save returns before Clear and before the path changes, so ShareGif still refers to
    // the last file that was written.
    if (!recorder.Save(file, &error)) {
        engine::Log::Error("StopRecording: " + error);
        return;
    }
    recorder.Clear();
    lastRecordedGifPath = file.string();
}

void MediaRecordManager::ShareGif() {
    if (lastRecordedGifPath.empty()) {
        engine::Log::Error("ShareGif: nothing has been recorded yet");
        return;
    }
    ShareVideo(lastRecordedGifPath);
}

void MediaRecordManager::ShareLink(std::string text, engine::script::ScriptTable param) {
    // The parameters are the table's strings 1..n; other values count as empty texts.
    std::vector<std::string> strings;
    // Script tables count from 1, and a null table skips the loop. A value that is not a string
    // keeps its place as an empty text, so later parameters keep their numbers: "a", 5, "c"
    // becomes "a", "", "c".
    for (int64_t i = 1; param && i <= static_cast<int64_t>(param.Length()); ++i) {
        const engine::script::ScriptValue v = param.Get(i);
        strings.push_back(v.GetType() == engine::script::ScriptValue::Type::String ? v.AsString() : std::string());
    }
    // A null table means no formatting at all, so the text goes out as it stands; an empty table
    // still runs the formatter, with zero arguments.
    ShareText(std::move(text), param ? std::optional(strings) : std::nullopt);
}

void MediaRecordManager::ShareText(std::string text, const std::optional<std::vector<std::string>>& param) {
    std::string message = textLookup ? textLookup(text) : LocalizationManager::Instance().GetLocalizedText(text);
    if (param) {
        std::vector<host::FormatArg> args(param->begin(), param->end());
        // A text that asks for more than its parameters supply makes FormatText throw; the error
        // is logged and nothing is shared, rather than a half-filled message.
        try {
            message = host::FormatText(message, args);
        } catch (const std::invalid_argument& e) {
            engine::Log::Error("ShareLink: the text of \"" + text + "\" does not fit its " +
                               std::to_string(param->size()) + " parameter(s): " + e.what());
            return;
        }
    }
    Share({{message}, {}});
}

void MediaRecordManager::ShareVideo(std::string videoPath) {
    Share({{}, {std::move(videoPath)}});
}

void MediaRecordManager::Share(engine::services::SharePayload payload) {
    // The callback captures nothing, so a share that finishes late depends on no state of this
    // object.
    engine::services::CurrentShareSheet().Share(
        std::move(payload), [](engine::services::ShareResult result, const std::string& error) {
            if (result == engine::services::ShareResult::Failed) engine::Log::Error("Share failed: " + error);
            engine::Log::Info(std::string("Successfully shared items: ") +
                              (result == engine::services::ShareResult::Shared ? "True" : "False"));
        });
}

void ScreenshotManager::Describe(engine::ClassBuilder<ScreenshotManager>& c) {
    c.Name("ScreenshotManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .Field("ifOnCanvas", &ScreenshotManager::ifOnCanvas)
        .Field("Size", &ScreenshotManager::Size);
}

void AppTrackingTransparencyManager::Describe(engine::ClassBuilder<AppTrackingTransparencyManager>& c) {
    c.Name("AppTrackingTransparencyManager")
        .Namespace("Managers")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return AppTrackingTransparencyManager::Instance(); })
        .Field("requestDone", &AppTrackingTransparencyManager::requestDone);
}

}  // namespace Managers
