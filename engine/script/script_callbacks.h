#pragma once
// Script functions the host calls together with one number, such as every frame's callbacks with the frame
// delta. The functions sit in one script table, the entries in one dense array, and the whole batch shares
// one message handler, so a batch of thousands costs what the bare calls cost.
//
//   ScriptCallbackList updates;
//   updates.Add(function, component);
//   updates.Call(Time::deltaTime, [](const void* owner, const ScriptError& e) { Report(owner, e); });
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/script/script_error.h"
#include "engine/script/script_ref.h"

namespace engine::script {

class ScriptCallbackList {
public:
    ScriptCallbackList() = default;
    ~ScriptCallbackList();
    ScriptCallbackList(const ScriptCallbackList&) = delete;
    ScriptCallbackList& operator=(const ScriptCallbackList&) = delete;

    // Appends `function`; the same function may be added more than once. `owner` is what errors and
    // RemoveOwner know the entry by. Throws ScriptError for an invalid function, or one of another runtime
    // than the entries before it.
    void Add(const ScriptFunction& function, const void* owner = nullptr);
    // Removes the most recent entry of `function` (the same script value); false when there is none.
    bool Remove(const ScriptFunction& function);
    // Removes every entry of `owner`; returns how many.
    size_t RemoveOwner(const void* owner);
    void Clear();
    size_t Size() const { return _entries.size() - _removed; }
    bool Empty() const { return Size() == 0; }

    // Calls every entry in order with `value`. Entries added during the batch are called in it; removed ones
    // are not. A script error ends only its own call: it goes to onError(owner, error) and the batch goes
    // on, unless onError throws, which ends the batch with the runtime's stack restored. Nothing happens once
    // the runtime is disposed. The list must not be destroyed by one of its own calls.
    template <class OnError>
    void Call(double value, OnError&& onError) {
        auto sink = [](void* context, const void* owner, const ScriptError& error) {
            (*static_cast<std::remove_reference_t<OnError>*>(context))(owner, error);
        };
        CallAll(value, sink, &onError);
    }

private:
    using ErrorSink = void (*)(void* context, const void* owner, const ScriptError& error);
    struct Entry {
        int slot;  // in the table; 0 once removed
        const void* owner;
    };

    void CallAll(double value, ErrorSink sink, void* context);
    void RemoveAt(size_t i);
    void Compact();

    std::shared_ptr<detail::RefHolder> _table;  // slot -> function
    std::vector<Entry> _entries;
    std::vector<int> _freeSlots;
    int _nextSlot = 1;
    size_t _removed = 0;  // entries with slot 0, dropped when no batch runs
    int _running = 0;     // batches in progress (a callback may start another)
};

}  // namespace engine::script
