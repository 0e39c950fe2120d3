/*
 * Exposes the default preference store to scripts as static methods of one class. Describe binds
 * each script name to a free function that forwards to the store.
 */
#include "engine/prefs/prefs_class.h"

#include "engine/core/reflection.h"
#include "engine/prefs/preference_store.h"

namespace engine::prefs {

namespace {

// Looked up anew on each call, so a store replaced through SetDefault is used from the next call
// on. Before one is set, the std::logic_error from Default passes through every function below.
PreferenceStore& Store() {
    return PreferenceStore::Default();
}

int32_t GetInt(std::string key, int32_t defaultValue) {
    return Store().GetInt(key, defaultValue);
}
float GetFloat(std::string key, float defaultValue) {
    return Store().GetFloat(key, defaultValue);
}
std::string GetString(std::string key, std::string defaultValue) {
    return Store().GetString(key, defaultValue);
}
void SetInt(std::string key, int32_t value) {
    Store().SetInt(key, value);
}
void SetFloat(std::string key, float value) {
    Store().SetFloat(key, value);
}
void SetString(std::string key, std::string value) {
    Store().SetString(key, value);
}
bool HasKey(std::string key) {
    return Store().HasKey(key);
}
void DeleteKey(std::string key) {
    Store().DeleteKey(key);
}
void DeleteAll() {
    Store().DeleteAll();
}
void Save() {
    Store().Save();
}

}  // namespace

// The numeric defaults repeat those declared in PreferenceStore, 0 and 0.0f, so change both places
// together.
void Prefs::Describe(ClassBuilder<Prefs>& c) {
    c.Name("Prefs")
        .Namespace("Engine")
        .StaticMethod("GetInt", &GetInt, Defaults(int32_t{0}))
        .StaticMethod("GetFloat", &GetFloat, Defaults(0.0f))
        .StaticMethod("GetString", &GetString, Defaults(std::string()))
        .StaticMethod("SetInt", &SetInt)
        .StaticMethod("SetFloat", &SetFloat)
        .StaticMethod("SetString", &SetString)
        .StaticMethod("HasKey", &HasKey)
        .StaticMethod("DeleteKey", &DeleteKey)
        .StaticMethod("DeleteAll", &DeleteAll)
        .StaticMethod("Save", &Save);
}

void RegisterPrefsClasses() {
    ClassOf<Prefs>();
}

}  // namespace engine::prefs
