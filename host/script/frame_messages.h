#pragma once
// The frame messages "Update", "LateUpdate" and "FixedUpdate" that LuaBehaviours register, each called as
// one batch per frame phase: every registered script callback sits in one dense list, called (with no
// argument, as every message) under one message handler, instead of one listener tick per scene object with
// a name lookup and a callback copy per behaviour.
//
// A behaviour's entry is paused unless the listener rule "started" holds: its listener is active, enabled
// and started, and the behaviour is enabled, has had its start step and is not being destroyed. The
// behaviour and its listener refresh that on each of their steps, so the batch itself tests nothing. Entries
// keep the order in which behaviours first registered the message; re-registering replaces the callback in
// place. A host callback (not a script function) is called through the behaviour after the script entries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/object.h"
#include "engine/script/script_callbacks.h"

class LuaBehaviour;
class LuaBehaviourMessageListener;

namespace host {

enum class FrameMessage : uint8_t { Update, LateUpdate, FixedUpdate };
inline constexpr size_t kFrameMessageCount = 3;

std::optional<FrameMessage> FindFrameMessage(std::string_view name);
const char* FrameMessageName(FrameMessage message);

// One behaviour's callback under one frame message: its place in that message's batch.
class FrameSubscription {
public:
    FrameSubscription() = default;
    ~FrameSubscription() { Leave(); }
    FrameSubscription(const FrameSubscription&) = delete;
    FrameSubscription& operator=(const FrameSubscription&) = delete;

    // The callback now stored under `message`: a script function joins the batch (or replaces the one there,
    // in place); a host callback is called through the behaviour; nothing (another form) leaves.
    void Set(LuaBehaviour& owner, FrameMessage message, const engine::script::ScriptFunction& script,
             bool hostCallback);
    void SetListener(LuaBehaviourMessageListener* listener);
    // Pauses or resumes from the current state of the behaviour and its listener.
    void Refresh(const LuaBehaviour& owner);
    void Leave();

    bool Live() const { return _live; }
    bool Joined() const { return static_cast<bool>(_entry) || _host != nullptr; }

private:
    engine::script::ScriptCallbackList::Handle _entry;
    const LuaBehaviour* _host = nullptr;  // set while in the batch's host entries
    FrameMessage _message = FrameMessage::Update;
    bool _live = false;
    engine::ObjectRef<LuaBehaviourMessageListener> _listener;
};

// Entries of a message's batch, for diagnostics and tests: script entries and host entries.
size_t FrameBatchSize(FrameMessage message);

}  // namespace host
