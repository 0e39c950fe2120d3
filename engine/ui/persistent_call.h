#pragma once
// A listener bound in a layout (an object template) rather than added at run time: an operation of a
// component, named in the template as "Operation" or "Operation(text)". It calls the operation through the
// component's class description, with the text when one is given, else with the event's own arguments when
// the operation takes that many, else with none. A call can be switched off; its target may die first.
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"

namespace engine::ui {

struct PersistentCall {
    ObjectRef<Component> target;
    std::string method;
    std::string argument;
    bool hasArgument = false;
    bool enabled = true;

    // "Name" or "Name(text)"; throws ValueError for an empty name or an unclosed bracket.
    static PersistentCall Parse(std::string_view binding);
    std::string Binding() const;  // back to the template form

    // Does nothing when switched off or when the target is gone. Throws ValueError naming the target's
    // class and the operation when the class has no such operation or the arguments do not fit.
    void Invoke(std::span<const Value> eventArgs) const;
};

}  // namespace engine::ui

// Templates write a call as {"name": "Operation(text)", "value": "#/path:Class"}.
template <>
struct engine::RecordTraits<engine::ui::PersistentCall> {
    static constexpr ValueKind kind = ValueKind::ObjectReference;
    static constexpr bool array = false;
    static NamedValue To(const ui::PersistentCall& call);
    static ui::PersistentCall From(const NamedValue& in);
    static bool Accepts(const Value& v);
};
