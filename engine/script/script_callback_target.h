#pragma once
// Telling script callbacks apart. A host callback (a std::function) that the bridge made from a script
// function carries that function; the host asks for it here instead of inspecting std::function targets.
//
//   if (const auto* target = engine::script::ScriptTargetOf(action)) { ... call *target without a copy ... }
//   if (engine::script::IsScriptCallback(action)) ...
#include <functional>
#include <memory>

#include "engine/core/reflection.h"

namespace engine::script {

// The script function behind `callback`, or null when the host made the callback itself.
template <class R, class... A>
const std::shared_ptr<ForeignFunction>* ScriptTargetOf(const std::function<R(A...)>& callback) {
    const auto* call = callback.template target<ForeignCall<R, A...>>();
    return call ? &call->target : nullptr;
}

template <class R, class... A>
bool IsScriptCallback(const std::function<R(A...)>& callback) {
    return ScriptTargetOf(callback) != nullptr;
}

}  // namespace engine::script
