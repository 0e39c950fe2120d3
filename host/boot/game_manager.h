#pragma once
// Owns the life of the game: the start routine (splash, content update, every service's start-up in a
// fixed order, hand-over to the scripts), restart with cleanup, relaunch through the operating system, quit,
// and small system operations offered to the scripts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "host/boot/boot_steps.h"
#include "host/boot/singleton.h"

namespace Managers {

enum class GAME_STATE : uint8_t { Splash = 0, Game = 1 };

class GameManager : public ComponentSingletonBase<GameManager> {
public:
    static void Describe(engine::ClassBuilder<GameManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<GameManager>(); }

    GAME_STATE gameState = GAME_STATE::Splash;
    float lastRecordedTime = 0;

    // One start or restart at a time: a call while one runs is refused with a warning.
    void StartGame();
    void RestartGame(bool clearCache = false);
    bool IsStarting() const { return _starting; }
    // The last start ended in a failure notice (set by the start routine and by the content update) and no
    // start has reached the game state since.
    bool StartFailed() const { return _startFailed; }
    void NoteStartFailure(std::string_view reason);
    void RelaunchGame();
    void QuitGame();
    void RecordTimeDuration(std::string_view content);
    void ClearCache();
    void OpenURL(std::string_view url);
    void OpenPatchURL() { OpenAppstore(); }
    void OpenGameStoreReview() { OpenAppstore(); }
    void OpenAppstore();
    void OpenPackage(std::string_view pkgName);
    bool CheckPackageAppIsPresent(std::string_view package);
    void CopyToClipBoard(std::string_view str);
    std::string GetClipBoardText();
    void SendEmail(std::string_view email, std::string_view subject, std::string_view body);
    static std::string MyEscapeURL(std::string_view url);
    void VibratePop(int64_t milliseconds);
    static bool IsAndroid() { return true; }
    static bool IsIOS() { return false; }
    static bool IsEditor() { return false; }

    // The steps the routines run, from the composition root; before any are given, every step is empty.
    // Says once, at information level, which steps the build does not provide, and hands the texts to the
    // splash screen.
    void UseBootSteps(std::shared_ptr<const host::BootSteps> steps);
    const host::BootSteps& Steps() const;

protected:
    void OnCreate() override;

private:
    engine::Routine InternalStartGame();
    engine::Routine InternalRestartGame();
    engine::Routine InternalCleanupGame();
    engine::Routine OneAtATime(engine::Routine work);
    engine::Routine RunStartSteps(const host::BootSteps& s);
    bool Refused(std::string_view what) const;

    std::shared_ptr<const host::BootSteps> _steps;
    bool _starting = false;
    bool _startFailed = false;
    bool _rolledBack = false;  // at most once per run: the restored content is not rolled back again
};

}  // namespace Managers
