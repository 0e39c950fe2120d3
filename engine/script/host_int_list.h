#pragma once
// The host's list of 64-bit integers. Scripts create one with Engine.IntList() or receive one from the host;
// both sides see the same list. Positions are 0-based, as in every host list. It is owned like content
// (shared), so either side may keep it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace engine::script {

class HostIntList : public Asset {
public:
    HostIntList() : Asset("IntList") {}
    explicit HostIntList(std::vector<int64_t> items) : Asset("IntList"), _items(std::move(items)) {}

    size_t Count() const { return _items.size(); }
    const std::vector<int64_t>& Items() const { return _items; }

    // Positions outside the list throw std::out_of_range (Insert also takes Count(), the end).
    int64_t At(int64_t index) const { return _items[Checked(index)]; }
    void Set(int64_t index, int64_t value) { _items[Checked(index)] = value; }
    void Insert(int64_t index, int64_t value) {
        _items.insert(_items.begin() + static_cast<std::ptrdiff_t>(Checked(index, true)), value);
    }
    void RemoveAt(int64_t index) { _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(Checked(index))); }

    void Add(int64_t value) { _items.push_back(value); }
    // Removes the first equal item; false when there is none.
    bool Remove(int64_t value) {
        auto it = std::find(_items.begin(), _items.end(), value);
        if (it == _items.end()) return false;
        _items.erase(it);
        return true;
    }
    bool Contains(int64_t value) const { return IndexOf(value) >= 0; }
    // The position of the first equal item, or -1.
    int64_t IndexOf(int64_t value) const {
        auto it = std::find(_items.begin(), _items.end(), value);
        return it == _items.end() ? -1 : static_cast<int64_t>(it - _items.begin());
    }
    void Clear() { _items.clear(); }

private:
    // index as a position, checked against the count (or against one past it, where Insert may add).
    size_t Checked(int64_t index, bool orEnd = false) const {
        const size_t limit = _items.size() + (orEnd ? 1 : 0);
        if (index < 0 || static_cast<uint64_t>(index) >= limit)
            throw std::out_of_range("index " + std::to_string(index) + " is out of range (the list holds " +
                                    std::to_string(_items.size()) + ")");
        return static_cast<size_t>(index);
    }

    std::vector<int64_t> _items;
};

}  // namespace engine::script
