#pragma once
// Sharing and recording for the scripts: a localized text or link through the system share sheet, and an
// animated GIF (640 x 480, 0.1 s a frame) recorded from the frame source the presenter installs and shared
// as a media file. Shares finish later on the main thread; their outcome and any error reach the log.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/script/script_ref.h"
#include "engine/services/recorder.h"
#include "engine/services/share.h"
#include "host/boot/singleton.h"

namespace Managers {

class MediaRecordManager : public engine::Object, public SingletonBase<MediaRecordManager> {
public:
    static void Describe(engine::ClassBuilder<MediaRecordManager>& c);

    float frameDuration = 0.1f;
    int imageWidth = 640;
    int imageHeight = 480;
    int skipFrames = 5;
    std::string lastRecordedGifPath;

    // Where recordings come from: the presenter's frames (offscreen when headless). Until one is set,
    // StartRecording reports that there is nothing to record.
    static void SetFrameSource(std::shared_ptr<engine::services::FrameSource> source);
    // Turns a text key into the text to share; LocalizationManager.GetLocalizedText when unset.
    static inline std::function<std::string(std::string_view)> textLookup;

    void StartRecording();
    void StopRecording();  // writes the GIF into the data directory and remembers its path
    void ShareGif();
    void ShareLink(std::string text, engine::script::ScriptTable param);
    void ShareText(std::string text, const std::optional<std::vector<std::string>>& param);
    void ShareVideo(std::string videoPath);
    bool IsRecording() const;

private:
    void Share(engine::services::SharePayload payload);
};

// Platform features without behaviour on this platform.
class ScreenshotManager : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<ScreenshotManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<ScreenshotManager>(); }
    bool ifOnCanvas = false;
    int32_t Size = 1;
};

class AppTrackingTransparencyManager : public ComponentSingletonBase<AppTrackingTransparencyManager> {
public:
    static void Describe(engine::ClassBuilder<AppTrackingTransparencyManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AppTrackingTransparencyManager>(); }
    bool requestDone = true;  // no tracking prompt exists on this platform
};

}  // namespace Managers
