/*
 * Turns a listener written as text into a call on a component, and back into text for templates.
 * From parses the text and attaches the target; Invoke later looks the operation up by name in the
 * target's class, so a wrong name surfaces at the call and not at loading.
 */
#include "engine/ui/persistent_call.h"

#include "engine/core/scene_object.h"

namespace engine::ui {

PersistentCall PersistentCall::Parse(std::string_view binding) {
    PersistentCall call;
    const size_t open = binding.find('(');
    if (open == std::string_view::npos) {
        call.method = std::string(binding);
    } else {
        // The first '(' and the final ')' delimit the text, so "Say(a(b))" passes "a(b)".
        if (binding.back() != ')')
            throw ValueError("listener binding '" + std::string(binding) + "' opens a bracket it does not close");
        call.method = std::string(binding.substr(0, open));
        // Less 2 for the two brackets: "Name(text)" has size 10 and open 4, leaving 4 characters.
        // "Name()" gives an empty argument but still sets hasArgument, so Invoke passes an empty
        // text, not the event's arguments.
        call.argument = std::string(binding.substr(open + 1, binding.size() - open - 2));
        call.hasArgument = true;
    }
    if (call.method.empty()) throw ValueError("listener binding '" + std::string(binding) + "' names no operation");
    return call;
}

std::string PersistentCall::Binding() const {
    return hasArgument ? method + "(" + argument + ")" : method;
}

void PersistentCall::Invoke(std::span<const Value> eventArgs) const {
    if (!enabled) return;
    Component* component = target.Get();
    if (!component || component->IsBeingDestroyed()) return;
    const ClassDescription& cls = component->Class();
    const MethodInfo* method = cls.FindMethod(this->method);
    if (!method || method->isStatic)
        throw ValueError("listener bound in the layout calls " + cls.FullName() + "." + this->method +
                         ", which is not an operation of that class");
    // Declared outside the branch because args may point at it until the invoke below.
    Value text = argument;
    std::span<const Value> args;
    if (hasArgument)
        args = std::span<const Value>(&text, 1);
    else if (method->minArity <= eventArgs.size() && eventArgs.size() <= method->arity)
        args = eventArgs;
    // Only ValueError is rethrown with the operation and object named; other exceptions pass
    // through unchanged.
    try {
        method->invoke(component, args);
    } catch (const ValueError& e) {
        throw ValueError("listener bound in the layout, " + cls.FullName() + "." + this->method + " on '" +
                         component->Owner().Name() + "': " + e.what());
    }
}

}  // namespace engine::ui

namespace engine {

NamedValue RecordTraits<ui::PersistentCall>::To(const ui::PersistentCall& call) {
    return NamedValue{call.Binding(), Value(static_cast<Object*>(call.target.Get())), {}};
}

ui::PersistentCall RecordTraits<ui::PersistentCall>::From(const NamedValue& in) {
    ui::PersistentCall call = ui::PersistentCall::Parse(in.name);
    Object* object = ValueToObject(in.value);
    // A null object casts to null, so a listener without a target is accepted here, and Invoke
    // then does nothing.
    auto* component = dynamic_cast<Component*>(object);
    if (object && !component) throw ValueError("listener '" + in.name + "' must target a component");
    call.target = component;
    return call;
}

bool RecordTraits<ui::PersistentCall>::Accepts(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    auto* object = std::get_if<Object*>(&v);
    return object && dynamic_cast<Component*>(*object);
}

}  // namespace engine
