/*
 * Keeps entries in a vector for order and a hash map from key to vector position for lookup. Every
 * change must update both, so that each index value names its key's place.
 */
#include "engine/script/host_dictionary.h"

namespace engine::script {

const ScriptValue* HostDictionary::Find(std::string_view key) const {
    auto it = _index.find(std::string(key));
    return it == _index.end() ? nullptr : &_entries[it->second].second;
}

size_t HostDictionary::IndexOf(std::string_view key) const {
    auto it = _index.find(std::string(key));
    return it == _index.end() ? npos : it->second;
}

void HostDictionary::Set(std::string key, ScriptValue value) {
    if (auto it = _index.find(key); it != _index.end()) {
        // Replacing a value keeps the key's original position.
        _entries[it->second].second = std::move(value);
        return;
    }
    // The index goes first, while size() is still the new entry's position and the key has not
    // been moved from.
    _index.emplace(key, _entries.size());
    _entries.emplace_back(std::move(key), std::move(value));
}

bool HostDictionary::Add(std::string key, ScriptValue value) {
    if (_index.contains(key)) return false;
    _index.emplace(key, _entries.size());
    _entries.emplace_back(std::move(key), std::move(value));
    return true;
}

bool HostDictionary::Remove(std::string_view key) {
    auto it = _index.find(std::string(key));
    if (it == _index.end()) return false;
    const size_t at = it->second;
    _index.erase(it);
    _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(at));
    // Later entries have shifted down by one: removing position 1 of 4 turns positions 2 and 3
    // into 1 and 2. Removal therefore takes time proportional to the count.
    for (auto& [k, i] : _index)
        if (i > at) --i;
    return true;
}

void HostDictionary::Clear() {
    _entries.clear();
    _index.clear();
}

}  // namespace engine::script
