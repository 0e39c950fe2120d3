/*
 * Builds a template of scene objects from hand-written JSON. The work has two passes: BuildObject
 * creates the objects and components recursively and only queues their fields, then ApplyFields
 * converts the queued JSON values and calls the setters. A field can therefore refer to an object
 * that appears later in the file. Problems found in the JSON go through Fail, which adds the
 * source name and line, and BuildObjectTemplate destroys the half-built objects before passing an
 * error on. LoadObjectTemplate connects this to the content catalogue by resolving asset addresses
 * among the entry's dependencies.
 */
#include "engine/content/template_loader.h"

#include <stdexcept>
#include <typeindex>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/json_tree.h"
#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace engine::content {
namespace {

using engine::ClassDescription;
using engine::ClassRegistry;
using engine::Component;
using engine::SceneObject;
using engine::Transform;
using engine::Value;
using engine::ValueKind;

// One field or property waiting for the second pass. It points into the JSON tree, at the
// component and at the class description, so these have to outlive the queue; the accessors are
// held by value.
struct PendingField {
    Component* component;
    const ClassDescription* cls;
    std::string name;
    ValueKind kind;
    std::type_index enumType{typeid(void)};
    std::function<void(engine::Object&, const Value&)> set;
    std::function<Value(const engine::Object&)> get;
    const JsonNode* value;
    const engine::RecordListInfo* records = nullptr;  // set for a list-of-records field
};

class Builder {
public:
    Builder(std::string_view sourceName, const std::function<std::shared_ptr<engine::Asset>(std::string_view)>& resolve)
        : _source(sourceName), _resolve(resolve) {}

    // Being noreturn, it can end a branch of a function that returns a value. The message has the
    // form "<source>:12: <reason>", with the line of the node at fault.
    [[noreturn]] void Fail(const JsonNode& at, const std::string& why) const {
        throw ContentError(std::string(_source) + ":" + std::to_string(at.line) + ": " + why);
    }

    // Creates the object for one node, then its components, then its children by recursion. The
    // parser's limit of 512 levels bounds the recursion: each generation costs two levels, the
    // "children" array and the child's object, so templates are at most 256 objects deep.
    SceneObject* BuildObject(const JsonNode& node, Transform* parent) {
        if (node.kind != JsonNode::Kind::Object) Fail(node, "an object template node must be a JSON object");
        std::string name = "Object";
        if (const JsonNode* n = node.Find("name")) name = String(*n, "name");
        const JsonNode* transformNode = node.Find("transform");
        if (transformNode && transformNode->kind != JsonNode::Kind::Object)
            Fail(*transformNode, "\"transform\" must be an object");
        SceneObject* object = nullptr;
        // The transform's class has to be known before the object exists, because the transform is
        // handed over at creation. That is why "type" is looked up ahead of the other transform
        // keys, wherever it stands in the file.
        if (const JsonNode* type = transformNode ? transformNode->Find("type") : nullptr) {
            const ClassDescription* cls = FindClass(*type);
            std::unique_ptr<Component> made = cls->createComponent ? cls->createComponent() : nullptr;
            auto* t = dynamic_cast<Transform*>(made.get());
            if (!t) Fail(*type, "class " + cls->FullName() + " is not a transform");
            // t points to the component that made owns. Ownership passes to the new unique_ptr on
            // the next line; until here a failure still frees the component through made.
            made.release();
            object = SceneObject::CreateDetached(name, std::unique_ptr<Transform>(t));
        } else {
            object = SceneObject::CreateDetached(name);
        }
        _made.push_back(object);
        // The first object made is the root. It is recorded before the remaining keys are checked,
        // so that DestroyAll can reach it if one of them fails.
        if (!_root) _root = object;
        // Attached before anything further is read, since the clean-up starts from the root alone.
        if (parent) object->GetTransform().SetParent(parent, false);
        for (auto& [key, value] : node.members) {
            // These four are handled outside this loop; any key not named here or below is an
            // error, so a misspelt one is reported with its line.
            if (key == "name" || key == "transform" || key == "components" || key == "children") continue;
            if (key == "tag") {
                object->SetTag(String(value, "tag"));
            } else if (key == "layer") {
                if (value.kind != JsonNode::Kind::Int) Fail(value, "\"layer\" must be an integer");
                object->SetLayer(static_cast<int32_t>(value.integer));
            } else if (key == "active") {
                if (value.kind != JsonNode::Kind::Bool) Fail(value, "\"active\" must be true or false");
                object->SetActive(value.boolean);
            } else {
                Fail(value, "unknown key \"" + key + "\" in an object template node");
            }
        }
        if (transformNode) {
            Transform& t = object->GetTransform();
            // Uses the transform's actual class, so fields that a special transform type adds are
            // found too. "type" has already been used above and is not a field.
            for (auto& [key, value] : transformNode->members)
                if (key != "type") QueueField(t, t.Class(), key, value);
        }
        if (const JsonNode* components = node.Find("components")) {
            if (components->kind != JsonNode::Kind::Array) Fail(*components, "\"components\" must be an array");
            for (const JsonNode& c : components->items) AddComponent(*object, c);
        }
        if (const JsonNode* children = node.Find("children")) {
            if (children->kind != JsonNode::Kind::Array) Fail(*children, "\"children\" must be an array");
            // Children come after the object's own transform and components, so the setters in the
            // second pass run for a parent before its descendants.
            for (const JsonNode& child : children->items) BuildObject(child, &object->GetTransform());
        }
        return object;
    }

    // Must run once the whole hierarchy exists, because object paths are looked up from the root.
    // Fields are set in queue order, so of a field given twice the later value is set last.
    void ApplyFields() {
        for (PendingField& f : _fields) Apply(f);
    }

    // Does nothing when the failure came before the first object was made. Clearing the root makes
    // a second call harmless.
    void DestroyAll() {
        if (_root) SceneObject::DestroyImmediate(_root);
        _root = nullptr;
    }

private:
    std::string String(const JsonNode& n, const char* what) const {
        if (n.kind != JsonNode::Kind::String) Fail(n, std::string("\"") + what + "\" must be a string");
        return n.text;
    }

    const ClassDescription* FindClass(const JsonNode& type) const {
        const std::string name = String(type, "type");
        const ClassDescription* cls = ClassRegistry::Instance().Find(name);
        if (!cls) Fail(type, "unknown class '" + name + "'");
        return cls;
    }

    void AddComponent(SceneObject& object, const JsonNode& node) {
        if (node.kind != JsonNode::Kind::Object) Fail(node, "a component must be a JSON object");
        // Looked up first, so "type" may stand anywhere among the component's keys.
        const JsonNode* type = node.Find("type");
        if (!type) Fail(node, "a component needs a \"type\"");
        const ClassDescription* cls = FindClass(*type);
        // A class can be registered without a factory; such a class is refused here, before
        // AddComponent is asked for it.
        if (!cls->createComponent) Fail(*type, "class " + cls->FullName() + " cannot be added as a component");
        Component* c = object.AddComponent(*cls);
        for (auto& [key, value] : node.members) {
            if (key == "type") continue;
            if (key == "enabled") {
                if (value.kind != JsonNode::Kind::Bool) Fail(value, "\"enabled\" must be true or false");
                // Takes effect at once, whereas the entries of "fields" wait for the second pass:
                // a component is enabled or disabled before its fields are set.
                c->SetEnabled(value.boolean);
            } else if (key == "fields") {
                if (value.kind != JsonNode::Kind::Object) Fail(value, "\"fields\" must be an object");
                for (auto& [field, v] : value.members) QueueField(*c, *cls, field, v);
            } else {
                Fail(value, "unknown key \"" + key + "\" in a component");
            }
        }
    }

    // Looks for a field first and then for a property with a setter, so a field hides a property
    // of the same name. An unknown name or a read-only property fails during the first pass,
    // before any setter has run.
    void QueueField(Component& c, const ClassDescription& cls, const std::string& name, const JsonNode& value) {
        if (const engine::FieldInfo* f = cls.FindField(name)) {
            _fields.push_back({&c, &cls, name, f->kind, f->enumType, f->set, f->get, &value, f->records.get()});
            return;
        }
        if (const engine::PropertyInfo* p = cls.FindProperty(name); p && p->set) {
            // The records member keeps its null default, so properties are applied by their kind
            // and not as lists of records.
            _fields.push_back({&c, &cls, name, p->kind, p->enumType, p->set, p->get, &value});
            return;
        }
        Fail(value, "class " + cls.FullName() + " has no field '" + name + "'");
    }

    // Reads numbers from an array or from an object with the given keys, and leaves the count to
    // the caller. An array yields all its items. An object is read in the order of keys up to the
    // first one missing: {"x": 1, "z": 3} yields only 1 for x, y, z, and the caller's count check
    // then refuses it.
    std::vector<float> Floats(const JsonNode& v, std::initializer_list<const char*> keys, const PendingField& f) const {
        std::vector<float> out;
        if (v.kind == JsonNode::Kind::Array) {
            for (const JsonNode& item : v.items) {
                if (!item.IsNumber()) Fail(item, "field '" + f.name + "' expects numbers");
                out.push_back(static_cast<float>(item.AsDouble()));
            }
        } else if (v.kind == JsonNode::Kind::Object) {
            for (const char* k : keys) {
                const JsonNode* item = v.Find(k);
                if (!item) break;
                if (!item->IsNumber()) Fail(*item, "field '" + f.name + "' expects numbers");
                out.push_back(static_cast<float>(item->AsDouble()));
            }
        } else {
            Fail(v, "field '" + f.name + "' expects an array of numbers");
        }
        return out;
    }

    // The enumeration a field's type is offered as: declared on the field's class, a base, or any other class
    // (a tween's ease on a transition, say).
    static const engine::EnumInfo* EnumOf(const PendingField& f) {
        auto declared = [&](const ClassDescription& cls) -> const engine::EnumInfo* {
            for (const engine::EnumInfo& e : cls.enums)
                if (e.type == f.enumType) return &e;
            return nullptr;
        };
        // The field's own class and its bases come first, so their declaration wins over one for
        // the same type elsewhere in the registry.
        for (const ClassDescription* cls = f.cls; cls; cls = cls->base)
            if (const engine::EnumInfo* e = declared(*cls)) return e;
        for (const ClassDescription* cls : ClassRegistry::Instance().All())
            if (const engine::EnumInfo* e = declared(*cls)) return e;
        return nullptr;
    }

    // Accepts a member's exact name or a plain integer. The integer passes through as given, which
    // is how an enumeration that no class describes can still be set.
    int64_t EnumValue(const PendingField& f, const JsonNode& v) const {
        if (v.kind == JsonNode::Kind::Int) return v.integer;
        const std::string where = "field '" + f.name + "' of class " + f.cls->FullName();
        if (v.kind != JsonNode::Kind::String) Fail(v, where + " expects the name of an enumeration member");
        const engine::EnumInfo* e = EnumOf(f);
        if (!e)
            Fail(v, where + " takes an enumeration no class describes: give its number instead of '" + v.text + "'");
        // The list of names grows while the search runs and is used only when no member matched,
        // for the error text.
        std::string allowed;
        for (auto& [member, number] : e->members) {
            if (member == v.text) return number;
            allowed += (allowed.empty() ? "" : ", ") + member;
        }
        Fail(v, where + ": '" + v.text + "' is not a member of " + e->name + " (allowed: " + allowed + ")");
    }

    // Resolves "#/panel/icon:Image" by dropping '#', storing "Image" in className and searching
    // below the root for "panel/icon". "#" and "#/" name the root itself. Without a colon
    // className stays as the caller left it. The text must begin with '#', which both callers
    // check first.
    engine::Object* ObjectAt(const PendingField& f, const JsonNode& v, std::string* className) const {
        std::string_view path = v.text;
        path.remove_prefix(1);  // '#'
        if (auto colon = path.find(':'); colon != std::string_view::npos) {
            *className = std::string(path.substr(colon + 1));
            path = path.substr(0, colon);
        }
        if (!path.empty() && path.front() == '/') path.remove_prefix(1);
        Transform* t = path.empty() ? &_root->GetTransform() : _root->GetTransform().Find(path);
        if (!t) Fail(v, "field '" + f.name + "': no object at '" + v.text + "' in this template");
        return &t->Owner();
    }

    // "#/path" (optionally "#/path:Class") names an object of this template or one of its components: the
    // first the list keeps; "@address" names a loaded dependency.
    Value RecordReference(const PendingField& f, const JsonNode& v) const {
        // The accepts test judges a value without touching the component. Apply has no such test
        // for single references and has to set the field and read it back.
        const engine::RecordListInfo& info = *f.records;
        if (v.kind == JsonNode::Kind::Null) return Value{};
        if (v.kind == JsonNode::Kind::String && v.text.size() > 1 && v.text.front() == '@') {
            const std::string_view address = std::string_view(v.text).substr(1);
            std::shared_ptr<engine::Asset> asset = _resolve ? _resolve(address) : nullptr;
            if (!asset) Fail(v, "field '" + f.name + "': '" + v.text + "' is not a loaded dependency of this template");
            Value value(asset);
            if (!info.accepts(value)) Fail(v, "field '" + f.name + "' does not accept the asset '" + v.text + "'");
            return value;
        }
        if (v.kind != JsonNode::Kind::String || v.text.empty() || v.text.front() != '#')
            Fail(v, "field '" + f.name +
                        "' expects an object path such as \"#/child\" or an asset address such as \"@icons/star\"");
        std::string className;
        auto* object = static_cast<SceneObject*>(ObjectAt(f, v, &className));
        const ClassDescription* cls = nullptr;
        if (!className.empty()) {
            cls = ClassRegistry::Instance().Find(className);
            if (!cls) Fail(v, "unknown class '" + className + "'");
        } else if (info.accepts(Value(static_cast<engine::Object*>(object)))) {
            return Value(static_cast<engine::Object*>(object));
        }
        for (size_t i = 0; i < object->ComponentCount(); ++i) {
            engine::Object* candidate = object->ComponentAt(i);
            // With a class name only components of that class or one derived from it are
            // considered, in component order.
            if (cls && !object->ComponentAt(i)->Class().IsA(*cls)) continue;
            if (info.accepts(Value(candidate))) return Value(candidate);
        }
        Fail(v, "field '" + f.name + "' does not accept the object at '" + v.text + "'");
    }

    // Converts one value by the list's value kind. The checks are strict about integers: 3.0 is
    // read as a Double and refused for an Int list, while a Float list takes both 3 and 3.0.
    Value RecordValue(const PendingField& f, const JsonNode& v) const {
        switch (f.records->valueKind) {
            case ValueKind::Bool:
                if (v.kind != JsonNode::Kind::Bool) Fail(v, "field '" + f.name + "' expects true or false values");
                return v.boolean;
            case ValueKind::Int:
                if (v.kind != JsonNode::Kind::Int) Fail(v, "field '" + f.name + "' expects integer values");
                return v.integer;
            case ValueKind::Float:
                if (!v.IsNumber()) Fail(v, "field '" + f.name + "' expects number values");
                return v.AsDouble();
            case ValueKind::String:
                if (v.kind != JsonNode::Kind::String) Fail(v, "field '" + f.name + "' expects string values");
                return v.text;
            case ValueKind::Color: {
                auto a = Floats(v, {"r", "g", "b", "a"}, f);
                // Three numbers mean an opaque colour: [1, 0, 0] becomes (1, 0, 0, 1).
                if (a.size() == 3) a.push_back(1.0f);
                if (a.size() != 4) Fail(v, "field '" + f.name + "' expects colours of 3 or 4 numbers");
                return engine::Color(a[0], a[1], a[2], a[3]);
            }
            case ValueKind::ObjectReference:
            case ValueKind::AssetReference:
                return RecordReference(f, v);
            default:
                // Vectors, enumerations and the other kinds not listed above end here.
                Fail(v, "field '" + f.name + "' holds values a template cannot give");
        }
    }

    // [{"name": "hp", "value": 3}, ...]; a list of arrays takes "value": [...].
    void ApplyRecords(const PendingField& f) {
        // The whole list is converted before the setter is called, so a bad record leaves the
        // field as it was. A null value has no items and therefore sets an empty list.
        const JsonNode& v = *f.value;
        std::vector<engine::NamedValue> list;
        if (v.kind != JsonNode::Kind::Array && v.kind != JsonNode::Kind::Null)
            Fail(v, "field '" + f.name + "' expects a list of {\"name\", \"value\"} records");
        for (const JsonNode& item : v.items) {
            if (item.kind != JsonNode::Kind::Object) Fail(item, "a record of field '" + f.name + "' must be an object");
            engine::NamedValue record;
            for (auto& [key, member] : item.members)
                if (key != "name" && key != "value")
                    Fail(member, "unknown key \"" + key + "\" in a record of field '" + f.name + "'");
            // The name is optional, the value is not; without a name the record keeps its default
            // one.
            if (const JsonNode* name = item.Find("name")) record.name = String(*name, "name");
            const JsonNode* value = item.Find("value");
            if (!value) Fail(item, "a record of field '" + f.name + "' needs a \"value\"");
            // A list of arrays fills the record's items and leaves its single value unset;
            // otherwise it is the other way round.
            if (f.records->arrayValues) {
                if (value->kind != JsonNode::Kind::Array)
                    Fail(*value, "field '" + f.name + "' expects each value to be a list");
                for (const JsonNode& element : value->items) record.items.push_back(RecordValue(f, element));
            } else {
                record.value = RecordValue(f, *value);
            }
            list.push_back(std::move(record));
        }
        // Setters may throw for reasons of their own. Catching that here adds the field, the class
        // and the line of the list to the message.
        try {
            f.records->set(*f.component, list);
        } catch (const std::exception& e) {
            Fail(v, "field '" + f.name + "' of class " + f.cls->FullName() + ": " + e.what());
        }
    }

    // Converts one queued value by the field's kind and sets it. Lists of records branch off
    // first, whatever kind the field reports.
    void Apply(PendingField& f) {
        if (f.records) return ApplyRecords(f);
        const JsonNode& v = *f.value;
        // Only the setter runs inside the try, so an exception caught here comes from it and gets
        // the position of the value; the Fail calls in the conversions are not wrapped a second
        // time.
        auto set = [&](const Value& value) {
            try {
                f.set(*f.component, value);
            } catch (const std::exception& e) {
                Fail(v, "field '" + f.name + "' of class " + f.cls->FullName() + ": " + e.what());
            }
        };
        // Demands the exact count: a Vector2 given as [1, 2, 3] fails with "expects 2 numbers".
        auto floats = [&](size_t n, std::initializer_list<const char*> keys) {
            auto values = Floats(v, keys, f);
            if (values.size() != n) Fail(v, "field '" + f.name + "' expects " + std::to_string(n) + " numbers");
            return values;
        };
        switch (f.kind) {
            case ValueKind::Bool:
                if (v.kind != JsonNode::Kind::Bool) Fail(v, "field '" + f.name + "' expects true or false");
                return set(v.boolean);
            case ValueKind::Int:
                if (v.kind != JsonNode::Kind::Int) Fail(v, "field '" + f.name + "' expects an integer");
                return set(v.integer);
            case ValueKind::Float:
                if (!v.IsNumber()) Fail(v, "field '" + f.name + "' expects a number");
                return set(v.AsDouble());
            case ValueKind::String:
                if (v.kind != JsonNode::Kind::String) Fail(v, "field '" + f.name + "' expects a string");
                return set(v.text);
            case ValueKind::Enum:
                return set(EnumValue(f, v));
            case ValueKind::Vector2: {
                auto a = floats(2, {"x", "y"});
                return set(engine::Vector2(a[0], a[1]));
            }
            case ValueKind::Vector3: {
                auto a = floats(3, {"x", "y", "z"});
                return set(engine::Vector3(a[0], a[1], a[2]));
            }
            case ValueKind::Quaternion: {
                auto a = floats(4, {"x", "y", "z", "w"});
                return set(engine::Quaternion(a[0], a[1], a[2], a[3]));
            }
            case ValueKind::Color: {
                auto a = Floats(v, {"r", "g", "b", "a"}, f);
                if (a.size() == 3) a.push_back(1.0f);
                if (a.size() != 4) Fail(v, "field '" + f.name + "' expects 3 or 4 numbers");
                return set(engine::Color(a[0], a[1], a[2], a[3]));
            }
            case ValueKind::ObjectReference: {
                if (v.kind == JsonNode::Kind::Null) return set(Value{});
                if (v.kind != JsonNode::Kind::String || v.text.empty() || v.text.front() != '#')
                    Fail(v, "field '" + f.name + "' expects an object path such as \"#/child\"");
                std::string className;
                engine::Object* target = ObjectAt(f, v, &className);
                auto* object = static_cast<SceneObject*>(target);
                // Whether the field takes a candidate is found out by setting it and reading it
                // back: it was accepted if the getter returns the same object. The setter can thus
                // run several times for one reference, once for each candidate tried.
                auto accepted = [&](engine::Object* candidate) {
                    set(Value(candidate));
                    return engine::ValueToObject(f.get(*f.component)) == candidate;
                };
                if (!className.empty()) {
                    const ClassDescription* cls = ClassRegistry::Instance().Find(className);
                    if (!cls) Fail(v, "unknown class '" + className + "'");
                    // With "#/path:Class" the object itself is not tried, only its components of
                    // that class or a derived one; the first that the field keeps ends the search.
                    for (size_t i = 0; i < object->ComponentCount(); ++i)
                        if (object->ComponentAt(i)->Class().IsA(*cls) && accepted(object->ComponentAt(i))) return;
                    Fail(v, "field '" + f.name + "': the object at '" + v.text + "' has no " + className +
                                " the field accepts");
                }
                // Without a class name the object goes first and then its components in order, so
                // "#/icon" can fill a field that holds a component as well as one that holds the
                // object.
                if (accepted(object)) return;
                for (size_t i = 0; i < object->ComponentCount(); ++i)
                    if (accepted(object->ComponentAt(i))) return;
                Fail(v, "field '" + f.name + "' does not accept the object at '" + v.text + "'");
            }
            case ValueKind::AssetReference: {
                if (v.kind == JsonNode::Kind::Null) return set(Value{});
                if (v.kind != JsonNode::Kind::String || v.text.size() < 2 || v.text.front() != '@')
                    Fail(v, "field '" + f.name + "' expects an asset address such as \"@icons/star\"");
                // "@icons/star" is looked up as "icons/star". The length check above rules out a
                // bare "@". Without a resolver no address can be found, and the reference fails.
                const std::string_view address = std::string_view(v.text).substr(1);
                std::shared_ptr<engine::Asset> asset = _resolve ? _resolve(address) : nullptr;
                if (!asset)
                    Fail(v, "field '" + f.name + "': '" + v.text + "' is not a loaded dependency of this template");
                set(Value(asset));
                // Reads the field back after setting it: a getter that returns no asset, or a null
                // one, means that the field did not take the value.
                if (!std::holds_alternative<std::shared_ptr<engine::Asset>>(f.get(*f.component)) ||
                    !std::get<std::shared_ptr<engine::Asset>>(f.get(*f.component)))
                    Fail(v, "field '" + f.name + "' does not accept the asset '" + v.text + "'");
                return;
            }
            case ValueKind::None:
            case ValueKind::Ray:
            case ValueKind::Ray2D:
            case ValueKind::Bounds:
                Fail(v, "field '" + f.name + "' cannot be set from a template");
        }
    }

    std::string_view _source;
    // Held by reference, as the source name is held as a view: both belong to the caller and must
    // outlive the builder.
    const std::function<std::shared_ptr<engine::Asset>(std::string_view)>& _resolve;
    // The starting point of object paths and of the clean-up.
    SceneObject* _root = nullptr;
    std::vector<SceneObject*> _made;
    std::vector<PendingField> _fields;
};

}  // namespace

std::shared_ptr<engine::ObjectTemplate> BuildObjectTemplate(
    std::string_view json, std::string_view sourceName,
    const std::function<std::shared_ptr<engine::Asset>(std::string_view)>& resolveAsset) {
    // Parsed outside the try, since no object exists yet that would need destroying. The tree must
    // live until ApplyFields has finished, because the queued fields point into it.
    const JsonNode tree = ParseJsonTree(json, sourceName);
    Builder builder(sourceName, resolveAsset);
    try {
        SceneObject* root = builder.BuildObject(tree, nullptr);
        builder.ApplyFields();
        // From here on the template holds the finished hierarchy; the builder is not used again on
        // this path.
        return engine::ObjectTemplate::Adopt(root);
    } catch (...) {
        // Catches whatever was thrown, including exceptions from component factories, and destroys
        // the objects before the original exception travels on unchanged.
        builder.DestroyAll();
        throw;
    }
}

std::shared_ptr<engine::Asset> LoadObjectTemplate(std::span<const std::byte> bytes, const CatalogEntry& entry,
                                                  LoadContext& context) {
    // Views the bytes in place without a copy; the parser needs no closing NUL.
    const std::string_view json(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The joined source name and the function made from the lambda are temporaries that live until
    // this statement ends, which covers the whole build. An error then reads "template '<address>'
    // (<path>):<line>: <reason>". Dependency gives null for an address the entry does not depend
    // on, so such a reference fails even if that asset is loaded for another entry.
    auto made = BuildObjectTemplate(json, "template '" + entry.address + "' (" + entry.path + ")",
                                    [&](std::string_view address) { return context.Dependency(address); });
    made->SetName(entry.address);
    return made;
}

}  // namespace engine::content
