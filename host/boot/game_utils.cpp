/*
 * Implements the shared helpers behind one process-wide GameUtils object. Both signing paths end
 * in the same AddSign: scripts' dictionaries are first copied into a form, signed there, and only
 * the finished signature is written back. AddSign in turn relies on MD5Hash, which reuses the one
 * context held by the object. The language methods share a single preference key.
 */
#include "host/boot/game_utils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/net/form.h"
#include "engine/prefs/preference_store.h"
#include "engine/script/host_dictionary.h"
#include "host/boot/log_util.h"
#include "host/boot/settings.h"

namespace Common {

GameUtils& GameUtils::Instance() {
    // The instance is built on the first call. If the constructor throws, the static stays unbuilt
    // and the next call tries again.
    static GameUtils instance;
    return instance;
}

GameUtils::GameUtils() : _md5(EVP_MD_CTX_new()) {
    if (_md5 == nullptr) throw std::bad_alloc();
}

GameUtils::~GameUtils() {
    EVP_MD_CTX_free(_md5);
}

std::string GameUtils::MD5Hash(std::string_view input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The init call resets the shared context, so nothing from an earlier digest, even one that
    // failed halfway, gets into this one.
    if (EVP_DigestInit_ex(_md5, EVP_md5(), nullptr) != 1 || EVP_DigestUpdate(_md5, input.data(), input.size()) != 1 ||
        EVP_DigestFinal_ex(_md5, digest, &length) != 1) {
        throw std::runtime_error("MD5 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(static_cast<size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3f", and the 16 bytes of an MD5 digest become 32
        // characters.
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    return out;
}

void GameUtils::AddSign(engine::net::Form* data, std::string_view verfiyKey) {
    if (data == nullptr || data->Empty()) return;
    // Pointers are sorted instead of the fields, so the form keeps its own order. They stay valid
    // because the form is not changed until the text is complete.
    std::vector<const std::pair<std::string, std::string>*> fields;
    fields.reserve(data->Size());
    for (const auto& field : data->Fields()) fields.push_back(&field);
    // std::string compares bytes as unsigned char: ordinal order, independent of the locale.
    std::sort(fields.begin(), fields.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    std::string text;
    for (const auto* field : fields) {
        // Every field adds at least its '=', so the text is empty only before the first one.
        if (!text.empty()) text += '&';
        text += field->first;
        text += '=';
        text += field->second;
    }
    // The key follows the last value with no separator: fields b=2 and a=1 with the key "K" give
    // "a=1&b=2K".
    text += verfiyKey;
    std::string sign = MD5Hash(text);
    data->Add("sign", std::move(sign));
}

void GameUtils::AddSignToDictionary(std::shared_ptr<engine::script::HostDictionary> data, std::string_view verfiyKey) {
    if (!data || data->Count() == 0) return;
    engine::net::Form form;
    for (const auto& [key, value] : data->Entries()) {
        // Fields are checked while being copied to the temporary form, so a failure here leaves
        // the dictionary as it was.
        if (value.GetType() != engine::script::ScriptValue::Type::String)
            throw engine::ArgumentError(0, "dictionary of text fields",
                                        "the field '" + key + "' holding a " +
                                            std::string(engine::script::ScriptValue::TypeName(value.GetType())));
        form.Add(key, value.AsString());
    }
    AddSign(form, verfiyKey);
    // The count check at the top means the form is not empty, so AddSign has not returned early
    // and the lookup finds "sign".
    data->Add("sign", engine::script::ScriptValue(*form.Find("sign")));
}

double GameUtils::ConvertBytesToMegabytes(int64_t bytes) const {
    float megabytes = static_cast<float>(bytes);
    // The factor is 1/1024, applied twice: 1572864 bytes become 1536, then 1.5. Powers of two
    // scale exactly, so only the conversion to float rounds, from 16777217 bytes upwards.
    megabytes *= 0.0009765625f;
    megabytes *= 0.0009765625f;
    return static_cast<double>(megabytes);
}

int64_t GameUtils::ConvertMegabytesToBytes(int64_t megabytes) const {
    // Multiplication rather than a shift keeps negative sizes defined; the value is the same.
    return megabytes * (int64_t{1} << 20);
}

engine::platform::SystemLanguage GameUtils::GetSystemOrPreferredLanguage() const {
    auto& store = engine::prefs::PreferenceStore::Default();
    // Asking for the key first tells a stored 0 apart from no stored choice.
    if (store.HasKey(Settings::LanguageKey)) {
        return static_cast<engine::platform::SystemLanguage>(store.GetInt(Settings::LanguageKey));
    }
    return engine::platform::Device::Facts().systemLanguage;
}

void GameUtils::SetPreferredLanguage(engine::platform::SystemLanguage lang) {
    // The enumerator's number is what is stored, so renumbering SystemLanguage would change the
    // meaning of choices already saved.
    engine::prefs::PreferenceStore::Default().SetInt(Settings::LanguageKey, static_cast<int32_t>(lang));
}

void GameUtils::ShowSystemInfo() const {
    // Debug filters too, but leaving here avoids building the strings for a silenced log.
    if (!LogUtil::IsEnabled(LogUtil::LogLevel::Debug)) return;
    const auto& facts = engine::platform::Device::Facts();
    LogUtil::Debug("## System memory: " + std::to_string(facts.systemMemoryMegabytes) + " MB");
    LogUtil::Debug("## Graphics API: " + facts.graphicsVersion);
}

}  // namespace Common
