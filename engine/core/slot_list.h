#pragma once
// An ordered list of pointers whose items remember their own place in it, so that appending and removing
// an item are O(1) and the order of the others is kept. A removal leaves a hole; the holes are squeezed
// out (one pass that renumbers the places) the next time the list is read whole or by position, so a run
// of removals, such as tearing down every root of a scene, costs one pass in all.
//
// `Place` says where an item keeps its place: static int32_t& Of(T& item), -1 when in no list.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine {

template <class T, class Place>
class SlotList {
public:
    // The items in order, without holes. The reference is valid until the list next changes.
    const std::vector<T*>& Items() const {
        Squeeze();
        return _items;
    }
    size_t Size() const { return _items.size() - _holes; }
    bool Empty() const { return Size() == 0; }
    T* At(size_t index) const { return Items()[index]; }

    void PushBack(T* item) {
        Place::Of(*item) = static_cast<int32_t>(_items.size());
        _items.push_back(item);
    }
    // False when the item is not in this list.
    bool Remove(T* item) {
        const int32_t place = Place::Of(*item);
        if (place < 0 || static_cast<size_t>(place) >= _items.size() || _items[static_cast<size_t>(place)] != item)
            return false;
        _items[static_cast<size_t>(place)] = nullptr;
        Place::Of(*item) = -1;
        ++_holes;
        return true;
    }
    // The item's position among the others, or -1 when it is not in this list.
    int IndexOf(const T* item) const {
        Squeeze();
        const int32_t place = Place::Of(const_cast<T&>(*item));
        return place >= 0 && static_cast<size_t>(place) < _items.size() && _items[static_cast<size_t>(place)] == item
                   ? place
                   : -1;
    }
    // Moves an item of this list to `index` (clamped to the list); O(distance moved).
    void Move(T* item, int index) {
        const int from = IndexOf(item);
        if (from < 0) return;
        const int to = std::clamp(index, 0, static_cast<int>(_items.size()) - 1);
        if (from < to)
            std::rotate(_items.begin() + from, _items.begin() + from + 1, _items.begin() + to + 1);
        else if (to < from)
            std::rotate(_items.begin() + to, _items.begin() + from, _items.begin() + from + 1);
        for (int i = std::min(from, to); i <= std::max(from, to); ++i) Place::Of(*_items[static_cast<size_t>(i)]) = i;
    }
    void Clear() {
        for (T* item : _items)
            if (item) Place::Of(*item) = -1;
        _items.clear();
        _holes = 0;
    }

private:
    void Squeeze() const {
        if (_holes == 0) return;
        size_t out = 0;
        for (T* item : _items) {
            if (!item) continue;
            Place::Of(*item) = static_cast<int32_t>(out);
            _items[out++] = item;
        }
        _items.resize(out);
        _holes = 0;
    }

    mutable std::vector<T*> _items;
    mutable size_t _holes = 0;
};

}  // namespace engine
