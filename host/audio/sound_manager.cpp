/*
 * Serves play requests for music, pooled effects and one-shots. A request by name passes Ready,
 * gets its clip through WithClip from the cache or the resource service, and goes on to the
 * variant that takes a clip. An effect takes a player from soundPlayerPool and lists it in
 * SoundEffectPlayers and SoundPlayerTypesList until OnPlaybackFinished puts it back. The volumes,
 * those two lists and the music channel are class-wide, while the pool, the clips and the players
 * belong to the instance. Preload has to run first, and Cleanup stops playback before it releases
 * the clips.
 */
#include "host/audio/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/prefs/preference_store.h"
#include "host/assets/resource_manager.h"
#include "host/boot/content_access.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"

namespace Audio {

using engine::audio::AudioClip;
using engine::audio::AudioSource;

namespace {

// NaN is tested before the clamp, which would let it through. The second argument names the value
// in the message, as in "SoundManager.MusicVolume must be a number".
float CheckedVolume(float v, const char* what) {
    if (std::isnan(v)) throw std::invalid_argument(std::string("SoundManager.") + what + " must be a number");
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void SoundManager::Describe(engine::ClassBuilder<SoundManager>& c) {
    // PlaySoundMusic, PlaySoundEffect and PlaySoundOneShot are each registered twice, once taking
    // a clip name and once a clip. The defaults repeat those in the header and have to change with
    // them.
    c.Name("SoundManager")
        .Namespace("Audio")
        .Base<engine::Component>()
        .Enum<SoundType>("SoundType", {{"GENERIC", SoundType::GENERIC}, {"MAIN_MUSIC", SoundType::MAIN_MUSIC}})
        .StaticProperty("Instance", [] { return SoundManager::Instance(); })
        .StaticProperty("MusicVolume", &SoundManager::MusicVolume, &SoundManager::SetMusicVolume)
        .StaticProperty("EffectsVolume", &SoundManager::EffectsVolume, &SoundManager::SetEffectsVolume)
        .Property("initialised", [](const SoundManager& s) { return s.initialised; })
        .Method("Preload", &SoundManager::Preload)
        .Method("Cleanup", &SoundManager::Cleanup)
        .Method("PlaySoundMusic", &SoundManager::PlaySoundMusic, engine::Defaults(false))
        .Method("PlaySoundMusic", &SoundManager::PlaySoundMusicClip, engine::Defaults(false))
        .Method("PlaySoundEffect", &SoundManager::PlaySoundEffect, engine::Defaults(false, SoundType::GENERIC))
        .Method("PlaySoundEffect", &SoundManager::PlaySoundEffectClip, engine::Defaults(false, SoundType::GENERIC))
        .Method("PlaySoundOneShot", &SoundManager::PlaySoundOneShot)
        .Method("PlaySoundOneShot", &SoundManager::PlaySoundOneShotClip)
        .Method("StopSoundEffect", &SoundManager::StopSoundEffect)
        .Method("StopMusic", &SoundManager::StopMusic)
        .Method("PauseMusic", &SoundManager::PauseMusic)
        .Method("UnPauseMusic", &SoundManager::UnPauseMusic);
}

void SoundManager::ResetForTests() {
    // Resets class-wide members alone: an instance keeps its own initialised flag, pool and clips.
    initialized = false;
    masterVolume = musicVolume = effectsVolume = 0;
    musicAudioSources.Reset();
    SoundEffectPlayers.clear();
    SoundPlayerTypesList.clear();
}

void SoundManager::OnDestroy() {
    // The class-wide lists point at this instance's players, which go with it.
    if (!_players.empty()) {
        // An instance that built no players skips this, so its end leaves the lists of the working
        // instance intact.
        SoundEffectPlayers.clear();
        SoundPlayerTypesList.clear();
    }
    ComponentSingletonBase<SoundManager>::OnDestroy();
}

void SoundManager::SetMusicVolume(float v) {
    v = CheckedVolume(v, "MusicVolume");
    // Compared with the last value taken, so small steps add up: from 0.5, a change to 0.505 is
    // dropped but one to 0.515 is taken.
    if (std::fabs(v - musicVolume) <= 0.01f) return;
    musicVolume = v;
    engine::prefs::PreferenceStore::Default().SetFloat(Settings::MusicVolKey, v);
    UpdateMusicVolume();
}

void SoundManager::SetEffectsVolume(float v) {
    v = CheckedVolume(v, "EffectsVolume");
    if (std::fabs(v - effectsVolume) <= 0.01f) return;
    effectsVolume = v;
    engine::prefs::PreferenceStore::Default().SetFloat(Settings::EffectVolKey, v);
    UpdateEffects();
}

void SoundManager::UpdateMusicVolume() {
    // Music at 0.5 with master at 0.8 sets the channel to 0.4. The preference store holds the
    // unscaled 0.5. Before Preload there is no channel and nothing is set here.
    if (DoubleAudioSource* music = musicAudioSources.Get()) music->SetVolume(musicVolume * masterVolume);
}

void SoundManager::UpdateEffects() {
    // Each player's own multiplier stays; only the level it is scaled by changes, so the effects volume
    // counts once.
    for (SoundPlayer* player : SoundEffectPlayers) player->Volume(effectsVolume * masterVolume);
}

engine::Routine SoundManager::Preload() {
    // Two flags with different jobs: initialized is class-wide and makes a second start return at
    // once, keeping the existing players; initialised belongs to the instance, is set when the
    // pool and the music channel are built, and is what Ready tests.
    if (initialized) co_return;
    initialized = true;
    // The root comes first because the pool players, the one-shot player and the music object are
    // parented to it.
    engine::SceneObject* root = engine::SceneObject::Create("SoundRoot");
    soundRoot = &root->GetTransform();
    engine::World::Instance().Scenes().MarkPersistent(*root);

    masterVolume = CheckedVolume(Settings::MasterVolume, "masterVolume");
    auto& prefs = engine::prefs::PreferenceStore::Default();
    // A stored value from an older build may lie outside 0..1 or not be a number: it is brought back in range.
    const float storedMusic = prefs.GetFloat(Settings::MusicVolKey, Settings::MusicVolume);
    const float storedEffects = prefs.GetFloat(Settings::EffectVolKey, Settings::SfxVolume);
    musicVolume = std::isnan(storedMusic) ? Settings::MusicVolume : std::clamp(storedMusic, 0.0f, 1.0f);
    effectsVolume = std::isnan(storedEffects) ? Settings::SfxVolume : std::clamp(storedEffects, 0.0f, 1.0f);

    GrowPool(initialPoolSize);
    oneShotPlayer = CreateOneShotPlayer();
    engine::SceneObject* music = engine::SceneObject::Create("MusicAudioSources");
    music->GetTransform().SetParent(soundRoot.Get(), false);
    // The object has no AudioSource of its own, so DoubleAudioSource::OnCreate adds two looping
    // ones.
    musicAudioSources = music->AddComponent<DoubleAudioSource>();
    // A new channel has volume 0, and Fade aims at the channel's volume, so without this call
    // music would fade in to silence.
    UpdateMusicVolume();
    // Set before the wait below, so sounds can be played one frame before this routine ends.
    initialised = true;
    co_await engine::NextFrame{};
}

// The index counts within one call, so growing by one later makes another "SoundPlayer1": object
// names are not unique and cannot serve as keys.
void SoundManager::GrowPool(int num) {
    soundPlayerPool.reserve(static_cast<size_t>(std::max(num, initialPoolSize)));
    for (int i = 1; i <= num; ++i) soundPlayerPool.push_back(CreateSoundPlayer(i));
}

SoundPlayer* SoundManager::CreateSoundPlayer(int index) {
    engine::SceneObject* object = engine::SceneObject::Create("SoundPlayer" + std::to_string(index));
    object->GetTransform().SetParent(soundRoot.Get(), false);
    auto player = std::make_unique<SoundPlayer>(object->AddComponent<AudioSource>());
    player->PlaybackComplete.push_back([this](SoundPlayer* p) { OnPlaybackFinished(p); });
    // _players owns the player for the life of the manager; the pool and the lists hold plain
    // pointers. These stay valid when the vector grows, because the players themselves are on the
    // heap.
    _players.push_back(std::move(player));
    return _players.back().get();
}

// Gets no PlaybackComplete handler, unlike the pool players, so this player does not enter the
// pool or the lists.
std::unique_ptr<SoundPlayer> SoundManager::CreateOneShotPlayer() {
    engine::SceneObject* object = engine::SceneObject::Create("SoundPlayer_OneShotPlayer");
    object->GetTransform().SetParent(soundRoot.Get(), false);
    return std::make_unique<SoundPlayer>(object->AddComponent<AudioSource>());
}

void SoundManager::OnPlaybackFinished(SoundPlayer* player) {
    // Leaves both lists before it is idle in the pool, so UpdateEffects and StopSoundEffect no
    // longer reach it.
    std::erase(SoundEffectPlayers, player);
    std::erase_if(SoundPlayerTypesList, [player](const auto& pair) { return pair.second == player; });
    // Every playback reports once, but a player is in the pool once however it got there.
    if (std::find(soundPlayerPool.begin(), soundPlayerPool.end(), player) == soundPlayerPool.end())
        soundPlayerPool.push_back(player);
}

bool SoundManager::Ready(std::string_view what, const std::string& name) const {
    if (initialised) return true;
    LogUtil::Warning("SoundManager is not preloaded yet: " + std::string(what) + " '" + name + "' is not played");
    return false;
}

void SoundManager::WithClip(std::string_view folder, std::string_view extension, const std::string& clipName,
                            ClipUse use) {
    // The key is the bare clip name, without folder or extension, so a name has to be unique
    // across "Music/" and "Sfx/". On a hit the callback runs before this method returns; otherwise
    // it runs when the load completes.
    if (auto it = loadedClips.find(clipName); it != loadedClips.end()) {
        use(it->second);
        return;
    }
    // "Music/", "Theme" and "ogg" give "Music/Theme.ogg".
    std::string address = std::string(folder) + clipName + "." + std::string(extension);
    // The manager may be destroyed while the clip loads. The callbacks passed in capture a plain
    // this, so they may run only after this reference has proved the manager is still there.
    engine::ObjectRef<SoundManager> self(this);
    Managers::ResourceManager::Instance().LoadAudioClipAsync(
        address, [self, clipName, use = std::move(use)](std::shared_ptr<AudioClip> clip) {
            SoundManager* manager = self.Get();
            if (!manager || !clip) return;  // the resource service warned about the failed load already
            // A name being loaded is not marked, so two requests made before the first load
            // completes both load it and both arrive here. Each then plays the cached clip.
            auto [it, added] = manager->loadedClips.try_emplace(clipName, clip);
            // A second load of a name that arrived meanwhile goes back at once; the cached one is used.
            if (!added && it->second != clip && host::HasContent()) host::Content().Release(clip);
            use(it->second);
        });
}

void SoundManager::PlaySoundMusic(std::string clipName, bool persist) {
    if (!Ready("music", clipName)) return;
    WithClip("Music/", soundFormat, clipName,
             [this, persist](const std::shared_ptr<AudioClip>& clip) { PlaySoundMusicClip(clip, persist); });
}

// Does nothing without a channel or a clip. A request by name has already been reported by Ready
// or the resource service in those cases.
void SoundManager::PlaySoundMusicClip(std::shared_ptr<AudioClip> audioClip, bool persist) {
    DoubleAudioSource* music = musicAudioSources.Get();
    if (!music || !audioClip) return;
    music->toPersist = persist;
    // Runs on the music component, with a one-second fade and no delay, up to the channel's
    // present volume.
    music->StartRoutine(music->Fade(std::move(audioClip), music->Volume(), 1.0f, 0.0f));
}

void SoundManager::PlaySoundEffect(std::string clipName, float volumeMultiplier, float pitchMultiplier, bool persist,
                                   SoundType soundType) {
    if (!Ready("effect", clipName)) return;
    WithClip("Sfx/", soundFormat, clipName,
             [this, volumeMultiplier, pitchMultiplier, persist, soundType](const std::shared_ptr<AudioClip>& clip) {
                 PlaySoundEffectClip(clip, volumeMultiplier, pitchMultiplier, persist, soundType);
             });
}

// The returned player stays owned by the manager and goes back to the pool when its effect ends,
// so a pointer kept longer may refer to a player that is busy with another effect.
SoundPlayer* SoundManager::PlaySoundEffectClip(std::shared_ptr<AudioClip> audioClip, float volumeMultiplier,
                                               float pitchMultiplier, bool persist, SoundType soundType) {
    if (!Ready("effect", audioClip ? audioClip->Name() : std::string("(none)"))) return nullptr;
    if (!audioClip) return nullptr;
    // Checked before a player leaves the pool: if NaN threw after the pop, that player would be in
    // neither the pool nor the lists.
    volumeMultiplier = CheckedVolume(volumeMultiplier, "PlaySoundEffect volumeMultiplier");
    // There is no upper limit: with 20 players busy, the next effect creates a 21st, which later
    // joins the pool like the others.
    if (soundPlayerPool.empty()) GrowPool(1);
    SoundPlayer* player = soundPlayerPool.back();
    soundPlayerPool.pop_back();
    // The player is listed before it starts, so OnPlaybackFinished finds its entries however soon
    // the playback ends.
    player->toPersist = persist;
    SoundEffectPlayers.push_back(player);
    SoundPlayerTypesList.emplace_back(soundType, player);
    // The level first, so the playback starts at request × effects × master.
    player->Volume(effectsVolume * masterVolume);
    player->PlaySimple(std::move(audioClip), volumeMultiplier, pitchMultiplier, soundType);
    return player;
}

void SoundManager::PlaySoundOneShot(std::string clipName, float volumeMultiplier, float pitchMultiplier) {
    if (!Ready("one-shot", clipName)) return;
    // Shares the cache with PlaySoundEffect, so a clip loaded by one is reused by the other.
    WithClip("Sfx/", "ogg", clipName,
             [this, volumeMultiplier, pitchMultiplier](const std::shared_ptr<AudioClip>& clip) {
                 PlaySoundOneShotClip(clip, volumeMultiplier, pitchMultiplier);
             });
}

void SoundManager::PlaySoundOneShotClip(std::shared_ptr<AudioClip> audioClip, float volumeMultiplier,
                                        float pitchMultiplier) {
    // The one-shot player exists from Preload on; before that, a request with a clip is dropped
    // without a warning.
    if (!oneShotPlayer || !audioClip) return;
    volumeMultiplier = CheckedVolume(volumeMultiplier, "PlaySoundOneShot volumeMultiplier");
    // The level is fixed per request: effects 0.5, multiplier 0.8 and master 1 give 0.4.
    // UpdateEffects does not walk this player, so a later volume change applies from the next
    // one-shot.
    oneShotPlayer->PlayOneShot(std::move(audioClip), effectsVolume * volumeMultiplier * masterVolume, pitchMultiplier);
}

void SoundManager::StopSoundEffect(SoundType soundType, bool isFadeOut) {
    // Works on a copy, because a stopped player reports to OnPlaybackFinished, which erases from
    // SoundPlayerTypesList and would invalidate a loop over it.
    std::vector<SoundPlayer*> snapshot;
    for (const auto& [type, player] : SoundPlayerTypesList)
        if (type == soundType) snapshot.push_back(player);
    for (SoundPlayer* player : snapshot) {
        if (isFadeOut)
            player->StopFade();
        else
            player->StopImmediate();
    }
}

// Like PauseMusic and UnPauseMusic, does nothing while there is no music channel.
void SoundManager::StopMusic() {
    if (DoubleAudioSource* music = musicAudioSources.Get()) music->Stop();
}

void SoundManager::PauseMusic() {
    if (DoubleAudioSource* music = musicAudioSources.Get()) music->Pause();
}

void SoundManager::UnPauseMusic() {
    if (DoubleAudioSource* music = musicAudioSources.Get()) music->UnPause();
}

// The instance stays initialised, so a sound requested by name afterwards still plays and loads
// its clip afresh.
void SoundManager::Cleanup() {
    // Everything that plays a clip about to be released stops first, whatever its category.
    StopSoundEffect(SoundType::GENERIC, false);
    StopSoundEffect(SoundType::MAIN_MUSIC, false);
    StopMusic();
    if (oneShotPlayer) oneShotPlayer->StopAll();
    SoundPlayerTypesList.clear();
    SoundEffectPlayers.clear();
    // Without a catalogue there is nothing to give the clips back to; the cache is emptied either
    // way.
    if (host::HasContent())
        for (const auto& [name, clip] : loadedClips) host::Content().Release(clip);
    loadedClips.clear();
}

}  // namespace Audio
