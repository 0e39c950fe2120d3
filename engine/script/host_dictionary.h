#pragma once
// The host dictionary: string keys to values that keep their script type (64-bit integers, doubles,
// strings, booleans, objects, tables...). Scripts create one with Engine.Dictionary() or receive one from
// the host; both sides see the same object. It is owned like content (shared), so either side may keep it.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/script/script_value.h"

namespace engine::script {

class HostDictionary : public Asset {
public:
    HostDictionary() : Asset("Dictionary") {}

    size_t Count() const { return _entries.size(); }
    bool ContainsKey(std::string_view key) const { return _index.contains(std::string(key)); }
    // Null when the key is missing.
    const ScriptValue* Find(std::string_view key) const;
    // Adds or replaces.
    void Set(std::string key, ScriptValue value);
    // Adds; false (and no change) when the key exists.
    bool Add(std::string key, ScriptValue value);
    bool Remove(std::string_view key);
    void Clear();
    // The position of a key in Entries(), or npos.
    size_t IndexOf(std::string_view key) const;
    static constexpr size_t npos = static_cast<size_t>(-1);
    // In insertion order.
    const std::vector<std::pair<std::string, ScriptValue>>& Entries() const { return _entries; }

private:
    std::vector<std::pair<std::string, ScriptValue>> _entries;
    std::unordered_map<std::string, size_t> _index;
};

}  // namespace engine::script

// Operations that take or give one are described with the name scripts make it by.
template <>
inline std::string engine::TypeLabel<engine::script::HostDictionary>() {
    return "Engine.Dictionary";
}
