#pragma once
// Small services shared by the host and the scripts: the MD5 text digest, the login server's request
// signature, download size conversions, the preferred language and a system-information log.
// Main thread only: one MD5 context is reused by every digest.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/platform/device.h"

namespace engine::net {
class Form;
}
namespace engine::script {
class HostDictionary;
}

struct evp_md_ctx_st;

namespace Common {

class GameUtils : public engine::Object {
public:
    static GameUtils& Instance();
    static void Describe(engine::ClassBuilder<GameUtils>& c);

    GameUtils(const GameUtils&) = delete;
    GameUtils& operator=(const GameUtils&) = delete;

    // 32 lower-case hexadecimal digits of the MD5 digest of the UTF-8 bytes.
    std::string MD5Hash(std::string_view input);

    // Adds "sign" = MD5 of "k1=v1&k2=v2&...&kN=vN" + key over the form's keys in ordinal byte order, values
    // unescaped. Does nothing for a null or empty form; a form already holding "sign" makes the form throw
    // std::invalid_argument. The login server sorts the same way, so keys mixing case or punctuation sign
    // consistently too.
    void AddSign(engine::net::Form* data, std::string_view verfiyKey);
    void AddSign(engine::net::Form& data, std::string_view verfiyKey) { AddSign(&data, verfiyKey); }
    // The scripts' form: a dictionary of text fields, signed the same way. A field that is not text fails
    // with an error naming it; nothing is added then.
    void AddSignToDictionary(std::shared_ptr<engine::script::HostDictionary> data, std::string_view verfiyKey);

    // 32-bit float arithmetic on purpose: download sizes are shown with that precision.
    double ConvertBytesToMegabytes(int64_t bytes) const;
    int64_t ConvertMegabytesToBytes(int64_t megabytes) const;

    // The stored preference under Settings::LanguageKey when there is one, else the device's language.
    engine::platform::SystemLanguage GetSystemOrPreferredLanguage() const;
    void SetPreferredLanguage(engine::platform::SystemLanguage lang);

    std::string GetBuildTarget() const { return "Android"; }

    void ShowSystemInfo() const;

    // Every component of type T in every loaded scene, inactive objects included: scene by scene in load
    // order, and within a scene root by root, each root's whole hierarchy depth first.
    template <class T>
    static std::vector<T*> FindObjectsOfTypeAll() {
        std::vector<T*> found;
        for (engine::Scene* scene : engine::World::Instance().Scenes().LoadedScenes())
            for (engine::SceneObject* root : scene->Roots()) {
                std::vector<T*> part = root->GetComponentsInChildren<T>(true);
                found.insert(found.end(), part.begin(), part.end());
            }
        return found;
    }

private:
    GameUtils();
    ~GameUtils();

    evp_md_ctx_st* _md5;
};

}  // namespace Common
