#pragma once
// What the ads need of the music: pause while a rewarded ad plays, resume after. The sound manager binds
// itself here when it is part of the build; without one, pausing does nothing.
namespace host {

class MusicControl {
public:
    virtual ~MusicControl() = default;
    virtual void PauseMusic() = 0;
    virtual void ResumeMusic() = 0;
};

// Not owned; null unbinds.
void SetMusicControl(MusicControl* control);
MusicControl* CurrentMusicControl();

}  // namespace host
