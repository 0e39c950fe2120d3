#pragma once
// What scripts learn about the running application, and the few things they may ask of it. The app fills
// the facts in at start-up; the engine itself knows none of them.
#include <string>

namespace engine {

template <class T>
class ClassBuilder;

struct Application {
    static inline std::string version;             // the application's version string ("1.0.0")
    static inline std::string platform = "Linux";  // the platform the host runs on
    static inline std::string persistentDataPath;  // the folder where the application keeps its data
    static inline bool isBatchMode = false;        // nobody at the controls: nobody presses buttons

    static void Describe(ClassBuilder<Application>& c);

    // Through the running engine: -1 (as fast as possible) and no effect when none runs.
    static int TargetFrameRate();
    static void SetTargetFrameRate(int fps);
    static void Quit();  // at the end of this frame; nothing when no engine runs
};

}  // namespace engine
