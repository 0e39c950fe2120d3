/*
 * Delivers Update, LateUpdate and FixedUpdate to Lua behaviours in batches, one per message, each
 * registered with the world for its tick kind. A behaviour's FrameSubscription puts it in one of
 * two lists: `scripts`, which calls Lua functions directly, or `hosts`, which goes through the
 * behaviour. In a tick the scripts run first, then the hosts. Refresh decides whether a
 * subscription is live; it must be called again whenever one of the states it reads changes, since
 * the tick uses the stored result.
 */
#include "host/script/frame_messages.h"

#include <exception>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/tick_batch.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_listeners.h"

namespace host {
namespace {

struct MessageInfo {
    const char* name;
    const char* report;  // where an error is reported, as the listener's tick would have been
    engine::TickKind kind;
};
// Indexed by the FrameMessage value, so the rows must keep the order of that enum.
constexpr MessageInfo kMessages[kFrameMessageCount] = {
    {"Update", "LuaManager.UpdateListener.Tick", engine::kFrameTick},
    {"LateUpdate", "LuaManager.LateUpdateListener.LateTick", engine::kLateTick},
    {"FixedUpdate", "LuaManager.FixedUpdateListener.FixedTick", engine::kFixedTick},
};

class FrameMessageBatch final : public engine::TickBatch {
public:
    explicit FrameMessageBatch(FrameMessage message) : _message(message) {
        engine::World::Instance().AddTickBatch(Info().kind, this);
    }

    const MessageInfo& Info() const { return kMessages[static_cast<size_t>(_message)]; }
    const char* BatchName() const override { return Info().report; }

    void RunTicks() override {
        auto report = [this](const void* owner, const engine::script::ScriptError& error) {
            Report(static_cast<const LuaBehaviour*>(owner), error.what());
        };
        // As every other message: the callbacks take no argument (scripts read Time.deltaTime).
        scripts.CallWithoutArgument(report);
        // Tested after the script callbacks have run, so a host entry added by one of them is
        // still reached in this tick.
        if (hosts.empty()) return;
        // By index with the length read at every step: a callback may register another behaviour.
        ++_running;
        for (size_t i = 0; i < hosts.size(); ++i) {
            LuaBehaviour* b = hosts[i].Get();
            // Covers entries emptied by RemoveHost during this loop and behaviours that are
            // registered but not live.
            if (!b || !b->FrameSubscriptionOf(_message).Live()) continue;
            try {
                b->CallMonoBindLuaFunction(Info().name);
            } catch (const std::exception& e) {
                // An error is reported for its own behaviour and the loop goes on, so one failing
                // script does not cost the others their tick.
                Report(b, e.what());
            }
        }
        --_running;
        CompactHosts();
    }

    // Empties the entry first and erases it when no loop is running. Erasing in mid-loop would
    // shift the later entries: with index 2 running, removing index 1 would move entry 3 to 2 and
    // the loop would skip it.
    void RemoveHost(const LuaBehaviour* b) {
        for (auto& ref : hosts)
            if (ref.Raw() == b) ref.Reset();
        CompactHosts();
    }

    engine::script::ScriptCallbackList scripts;
    std::vector<engine::ObjectRef<LuaBehaviour>> hosts;

private:
    // `_running` is a count and not a flag, so a nested run that ends does not compact the list
    // under the outer one.
    void CompactHosts() {
        if (_running == 0) std::erase_if(hosts, [](const auto& ref) { return ref.Raw() == nullptr; });
    }
    void Report(const LuaBehaviour* b, const char* what) const {
        std::string where = Info().report;
        if (b) where += " (object '" + b->Owner().Name() + "')";
        engine::Log::Exception(what, where);
    }

    FrameMessage _message;
    int _running = 0;
};

// Process-wide and never destroyed: behaviours torn down at exit may still leave their batch.
FrameMessageBatch& Batch(FrameMessage message) {
    static FrameMessageBatch* const batches[kFrameMessageCount] = {
        new FrameMessageBatch(FrameMessage::Update),
        new FrameMessageBatch(FrameMessage::LateUpdate),
        new FrameMessageBatch(FrameMessage::FixedUpdate),
    };
    return *batches[static_cast<size_t>(message)];
}

}  // namespace

std::optional<FrameMessage> FindFrameMessage(std::string_view name) {
    for (size_t i = 0; i < kFrameMessageCount; ++i)
        if (name == kMessages[i].name) return static_cast<FrameMessage>(i);
    return std::nullopt;
}

const char* FrameMessageName(FrameMessage message) {
    return kMessages[static_cast<size_t>(message)].name;
}

size_t FrameBatchSize(FrameMessage message) {
    FrameMessageBatch& batch = Batch(message);
    return batch.scripts.Size() + batch.hosts.size();
}

// Moves the subscription to the list that fits the callback. An accepted script function replaces
// the present entry or takes a new one; otherwise the script entry is dropped and the behaviour
// joins or leaves `hosts`. Calling it again with the same host callback adds no second entry.
void FrameSubscription::Set(LuaBehaviour& owner, FrameMessage message, const engine::script::ScriptFunction& script,
                            bool hostCallback) {
    FrameMessageBatch& batch = Batch(message);
    // Must come before `_message` changes, because Leave finds the batch to clean up by the old
    // value.
    if (_message != message) Leave();
    _message = message;
    const bool scripted = script.Valid() && batch.scripts.Accepts(script);
    if (scripted && batch.scripts.Contains(_entry)) {
        batch.scripts.Replace(_entry, script);
    } else if (scripted) {
        // Gives up a host entry before the script entry is added, so the behaviour is not called
        // twice in a tick.
        Leave();
        _entry = batch.scripts.Add(script, &owner);
    } else {
        // A function of another runtime than the batch's goes the host way too.
        const bool host = hostCallback || script.Valid();
        if (_entry) {
            batch.scripts.Remove(_entry);
            _entry = {};
        }
        if (host && !_host) {
            _host = &owner;
            batch.hosts.emplace_back(&owner);
        } else if (!host && _host) {
            batch.RemoveHost(_host);
            _host = nullptr;
        }
    }
    // Needed after every change: Leave has cleared the live flag, and a new script entry has yet
    // to get its paused state.
    Refresh(owner);
}

void FrameSubscription::SetListener(LuaBehaviourMessageListener* listener) {
    _listener = engine::ObjectRef<LuaBehaviourMessageListener>(listener);
}

// Live requires both the listener and the owner to be enabled, started and not being destroyed.
// Script entries are paused accordingly; host entries are skipped in RunTicks by the same flag.
void FrameSubscription::Refresh(const LuaBehaviour& owner) {
    const LuaBehaviourMessageListener* listener = _listener.Get();
    _live = listener && listener->IsActiveAndEnabled() && listener->Started() && !listener->IsBeingDestroyed() &&
            owner.Enabled() && owner.hasStarted && !owner.IsBeingDestroyed();
    if (_entry) Batch(_message).scripts.SetPaused(_entry, !_live);
}

// May be called repeatedly: with neither entry held it returns without touching a batch.
void FrameSubscription::Leave() {
    if (!_entry && !_host) return;
    FrameMessageBatch& batch = Batch(_message);
    if (_entry) batch.scripts.Remove(_entry);
    if (_host) batch.RemoveHost(_host);
    _entry = {};
    _host = nullptr;
    _live = false;
}

}  // namespace host
