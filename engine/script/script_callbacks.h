#pragma once
// Script functions the host calls together with one number, such as every frame's callbacks with the frame
// delta. The functions sit in one script table, the entries in one dense array, and the whole batch shares
// one message handler, so a batch of thousands costs what the bare calls cost.
//
//   ScriptCallbackList updates;
//   ScriptCallbackList::Handle h = updates.Add(function, component);
//   updates.SetPaused(h, true);   // keeps its place in the order, skipped until resumed
//   updates.Call(Time::deltaTime, [](const void* owner, const ScriptError& e) { Report(owner, e); });
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/script/script_error.h"
#include "engine/script/script_ref.h"

namespace engine {
class ForeignFunction;
}

namespace engine::script {

// The script function behind a host callback that was converted from one (a std::function a script passed
// to a host operation), or null when the callback is the host's own or belongs to no live runtime.
ScriptFunction ScriptFunctionOf(const ForeignFunction& callback);

class ScriptCallbackList {
public:
    // One entry, for the operations by entry. A handle outlives nothing: once its entry is removed (or the
    // runtime of the list is gone) it refers to no entry, and operations on it do nothing.
    struct Handle {
        int slot = 0;
        uint32_t serial = 0;
        explicit operator bool() const { return slot != 0; }
    };

    ScriptCallbackList() = default;
    ~ScriptCallbackList();
    ScriptCallbackList(const ScriptCallbackList&) = delete;
    ScriptCallbackList& operator=(const ScriptCallbackList&) = delete;

    // Appends `function`; the same function may be added more than once. `owner` is what errors and
    // RemoveOwner know the entry by. Throws ScriptError for an invalid function, or one of another runtime
    // than the entries before it.
    Handle Add(const ScriptFunction& function, const void* owner = nullptr);
    // True when Add would take `function`: valid, and of the runtime of the entries (if theirs is alive).
    bool Accepts(const ScriptFunction& function) const;
    // Removes the most recent entry of `function` (the same script value); false when there is none.
    bool Remove(const ScriptFunction& function);
    // By entry. Replace keeps the entry's place and pause; it throws like Add.
    bool Contains(Handle entry) const { return Find(entry) != nullptr; }
    void Remove(Handle entry);
    void Replace(Handle entry, const ScriptFunction& function);
    void SetPaused(Handle entry, bool paused);
    // Removes every entry of `owner`; returns how many.
    size_t RemoveOwner(const void* owner);
    void Clear();
    // Entries of a live runtime, paused ones included.
    size_t Size() const;
    bool Empty() const { return Size() == 0; }

    // Calls every entry that is not paused, in order, with `value`. Entries added during the batch are called
    // in it; entries removed or paused during it are not called afterwards. A script error ends only its own
    // call: it goes to onError(owner, error) and the batch goes on, unless onError throws, which ends the
    // batch with the runtime's stack restored. The owner is null when the failed call removed its own entry
    // (it may be gone). Nothing happens once the runtime is disposed. The list must not be destroyed by one
    // of its own calls.
    template <class OnError>
    void Call(double value, OnError&& onError) {
        CallAll(&value, Sink<OnError>, &onError);
    }
    // The same with no argument at all.
    template <class OnError>
    void CallWithoutArgument(OnError&& onError) {
        CallAll(nullptr, Sink<OnError>, &onError);
    }

private:
    using ErrorSink = void (*)(void* context, const void* owner, const ScriptError& error);
    template <class OnError>
    static void Sink(void* context, const void* owner, const ScriptError& error) {
        (*static_cast<std::remove_reference_t<OnError>*>(context))(owner, error);
    }
    struct BatchRun;
    struct Entry {
        int slot;  // in the table; 0 once removed
        uint32_t serial;
        const void* owner;
        bool paused;
        const void* function;  // the script function's memory, only to fetch it ahead of its call
    };

    void CallAll(const double* value, ErrorSink sink, void* context);  // no argument when value is null
    void RemoveAt(size_t i);
    void Compact();
    Entry* Find(Handle entry);
    const Entry* Find(Handle entry) const;
    void Store(int slot, const ScriptFunction& function);

    std::shared_ptr<detail::RefHolder> _table;  // slot -> function
    std::vector<Entry> _entries;
    std::vector<int> _freeSlots;
    std::vector<uint32_t> _entryOfSlot;  // slot -> index in _entries, for the operations by entry
    uint32_t _nextSerial = 1;            // never reused, so a stale handle matches no later entry
    int _nextSlot = 1;
    size_t _removed = 0;  // entries with slot 0, dropped when no batch runs
    int _running = 0;     // batches in progress (a callback may start another)
};

}  // namespace engine::script
