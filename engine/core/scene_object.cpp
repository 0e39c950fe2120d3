/*
 * Builds, activates, searches and copies scene objects and takes their components through
 * creation, enabling and disabling. An object starts detached, owned by the world and in no scene;
 * once it is in a scene, RefreshActiveState makes it active if its own flag and its parents allow.
 * That call runs creation steps, then enable steps, then goes on to the children. Copying leans on
 * this order: the whole tree is cloned and filled while detached, so its components' steps wait
 * until the copy is placed.
 */
#include "engine/core/scene_object.h"

#include <stdexcept>
#include <unordered_map>

#include "engine/core/component_steps.h"
#include "engine/core/log.h"
#include "engine/core/object_pool.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/core/world_private.h"

namespace engine {

void ComponentSteps::Report(Component& c, const char* step, const char* what, const std::string& nativeTrace) {
    std::string trace = c.Class().FullName() + "." + step + " (object '" + c.Owner().Name() + "')\n";
    trace += nativeTrace;
    Log::Exception(what, trace);
}

SceneObject::SceneObject(std::string name) : _name(std::move(name)) {}

int32_t& RootPlace::Of(SceneObject& object) {
    return object._rootPlace;
}

void* SceneObject::operator new(std::size_t size) {
    return PoolAllocate(size);
}
void SceneObject::operator delete(void* p, std::size_t size) noexcept {
    PoolFree(p, size);
}

namespace {
// Free functions for the description: scripts see them as static operations of SceneObject.
SceneObject* NewSceneObject(std::string name) {
    return SceneObject::Create(std::move(name));
}
void DestroyObject(Object* target) {
    SceneObject::Destroy(target);
}
SceneObject* FindObjectWithTag(std::string tag) {
    return SceneObject::FindWithTag(tag);
}
SceneObject* FindObject(std::string nameOrPath) {
    return SceneObject::Find(nameOrPath);
}

// Copies for scripts: the original is required, the parent may be nil (a root of the active scene).
const SceneObject& Original(const SceneObject* original) {
    // An object on its way out is refused just like nil, before any part of the tree is cloned.
    if (!original || original->IsBeingDestroyed()) throw ArgumentError(0, "Engine.SceneObject", "nil");
    return *original;
}
SceneObject* InstantiateCopy(SceneObject* original) {
    return SceneObject::Instantiate(Original(original));
}
SceneObject* InstantiateUnder(SceneObject* original, Transform* parent, bool worldPositionStays) {
    return SceneObject::Instantiate(Original(original), parent, worldPositionStays);
}
SceneObject* InstantiateAt(SceneObject* original, Vector3 position, Quaternion rotation) {
    return SceneObject::Instantiate(Original(original), position, rotation);
}
SceneObject* InstantiateAtUnder(SceneObject* original, Vector3 position, Quaternion rotation, Transform* parent) {
    return SceneObject::Instantiate(Original(original), position, rotation, parent);
}

// The described component class a script names, or null for a name that is none.
const ClassDescription* ComponentClassNamed(std::string_view typeName) {
    const ClassDescription* d = ClassRegistry::Instance().Find(typeName);
    return d && d->IsA(ClassOf<Component>()) ? d : nullptr;
}

// IsA also accepts derived classes, so asking for a base class finds the components built on it.
// Empty slots left by RemoveComponent arrive here as null.
bool IsOfClass(const Component* c, const ClassDescription& d) {
    return c && !c->IsBeingDestroyed() && c->Class().IsA(d);
}
}  // namespace

void SceneObject::Describe(ClassBuilder<SceneObject>& c) {
    c.Name("SceneObject")
        .Namespace("Engine")
        .Property(
            "name", [](const SceneObject& o) { return o.Name(); },
            [](SceneObject& o, std::string n) { o.SetName(std::move(n)); })
        .Property(
            "tag", [](const SceneObject& o) { return o.Tag(); },
            [](SceneObject& o, std::string t) { o.SetTag(std::move(t)); })
        .Property(
            "layer", [](const SceneObject& o) { return o.Layer(); }, [](SceneObject& o, int32_t l) { o.SetLayer(l); })
        .Property("activeSelf", [](const SceneObject& o) { return o.ActiveSelf(); })
        .Property("activeInHierarchy", [](const SceneObject& o) { return o.ActiveInHierarchy(); })
        .Property("transform", [](const SceneObject& o) { return &o.GetTransform(); })
        .Method("SetActive", &SceneObject::SetActive)
        .Method("CompareTag", &SceneObject::CompareTag)
        .Method("GetComponent", &SceneObject::FindComponent)
        .Method("GetComponents", &SceneObject::FindComponents)
        .Method("GetComponentInChildren", &SceneObject::FindComponentInChildren, Defaults(false))
        .Method("AddComponent", &SceneObject::AddComponentNamed)
        .StaticMethod("Find", &FindObject)
        .StaticMethod("New", &NewSceneObject)
        .StaticMethod("Destroy", &DestroyObject)
        .StaticMethod("Instantiate", &InstantiateCopy)
        .StaticMethod("Instantiate", &InstantiateUnder, Defaults(false))
        .StaticMethod("Instantiate", &InstantiateAt)
        .StaticMethod("Instantiate", &InstantiateAtUnder)
        .StaticMethod("FindWithTag", &FindObjectWithTag);
}

SceneObject::~SceneObject() {
    // Components die with their object; anything still holding an ObjectRef sees them dead.
    for (auto& c : _components)
        if (c) ComponentSteps::Kill(*c);
}

SceneObject* SceneObject::CreateDetached(std::string name) {
    return CreateDetached(std::move(name), std::make_unique<Transform>());
}

// Adopt hands ownership to the world, so the returned pointer owns nothing. The transform goes in
// first because Attach demands it, and without a scene the object stays inactive, so no creation
// step runs.
SceneObject* SceneObject::CreateDetached(std::string name, std::unique_ptr<Transform> transform) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(std::move(name)));
    SceneObject* object = detail::WorldBookkeeping::Adopt(std::move(owned));
    object->Attach(std::move(transform));
    return object;
}

SceneObject* SceneObject::Create(std::string name, Scene* scene) {
    return Create(std::move(name), std::make_unique<Transform>(), scene);
}

SceneObject* SceneObject::Create(std::string name, std::unique_ptr<Transform> transform, Scene* scene) {
    SceneManager& scenes = World::Instance().Scenes();
    // With no active scene, one named Untitled is created and becomes the active one, so later
    // calls without a scene reuse it.
    if (!scene) scene = scenes.ActiveScene() ? scenes.ActiveScene() : &scenes.CreateScene("Untitled");
    SceneObject* object = CreateDetached(std::move(name), std::move(transform));
    object->_scene = scene;
    scene->_roots.PushBack(object);
    object->RefreshActiveState();
    return object;
}

namespace {

// Brings one component in line with the wanted state and acts only on a change, so repeated
// refreshes do not run Enable or Disable twice. A component counts as enabled only while its
// object is active, its own flag is set and its creation step has begun.
void UpdateEnableState(Component& c, bool activeInHierarchy) {
    bool desired = activeInHierarchy && c.Enabled() && ComponentSteps::Created(c) && !ComponentSteps::Destroyed(c);
    bool& state = ComponentSteps::EnableState(c);
    if (desired && !state) {
        // Set before the step runs, so a step that leads back here finds the new state and does
        // not enter the same branch again.
        state = true;
        detail::WorldBookkeeping::RegisterTicks(&c);
        ComponentSteps::Enable(c);
        // Queued only if it has neither started nor is already waiting, so turning a component off
        // and on does not queue its start twice.
        if (!ComponentSteps::Started(c) && !ComponentSteps::StartQueued(c)) detail::WorldBookkeeping::QueueStart(&c);
    } else if (!desired && state) {
        state = false;
        // The component gives up its ticks and routines before its disable step runs. Enabling it
        // again registers the ticks anew but restarts no routine.
        detail::WorldBookkeeping::UnregisterTicks(&c);
        World::Instance().StopRoutinesOf(&c);
        ComponentSteps::Disable(c);
    }
}

}  // namespace

// Takes ownership of a component. The first one has to be the transform and no second transform is
// accepted, so slot 0 is the transform, which CloneTree counts on. On an inactive object nothing
// more happens here; RefreshActiveState runs the creation step later.
void SceneObject::Attach(std::unique_ptr<Component> component) {
    Component* c = component.get();
    ComponentSteps::SetOwner(*c, this);
    if (!_transform) {
        _transform = dynamic_cast<Transform*>(c);
        if (!_transform) throw std::logic_error("a scene object's first component must be its transform");
    } else if (dynamic_cast<Transform*>(c)) {
        throw std::invalid_argument("scene object '" + _name + "' already has a transform");
    }
    // The slot index lets RemoveComponent find the component without a search; SqueezeComponents
    // has to keep it right when it moves things.
    c->_place = static_cast<int32_t>(_components.size());
    _components.push_back(std::move(component));
    if (_activeInHierarchy) {
        ObjectRef<Component> added(c);  // its creation step may destroy it
        // Marked before the step runs, so a refresh triggered from inside it does not create the
        // component again.
        ComponentSteps::Created(*c) = true;
        ComponentSteps::Create(*c);
        // Only the new component changes state: the object and its other components stay as they are.
        if (Component* live = added.Get(); live && _activeInHierarchy)
            UpdateEnableState(*live, !ComponentSteps::DestroyQueued(*live));
    }
}

// Empties the slot instead of erasing it, so the other components keep their places until a
// squeeze. A place that is out of range or holds another component means there is nothing to
// remove.
void SceneObject::RemoveComponent(Component* component) {
    const int32_t place = component->_place;
    if (place < 0 || static_cast<size_t>(place) >= _components.size() ||
        _components[static_cast<size_t>(place)].get() != component)
        return;
    _components[static_cast<size_t>(place)].reset();
    // Squeezes once more than half the slots are empty: of 4 slots, 2 holes give 4 > 4 and wait, a
    // third gives 6 > 4 and triggers it.
    if (++_componentHoles * 2 > _components.size()) SqueezeComponents();
}

// Moves the remaining components forward in their order and renumbers them: slots A, empty, B
// become A at 0 and B at 1. The order has to survive because the transform sits in slot 0. A
// component already in place is moved onto itself, which unique_ptr handles.
void SceneObject::SqueezeComponents() const {
    if (_componentHoles == 0) return;
    size_t out = 0;
    for (auto& c : _components) {
        if (!c) continue;
        c->_place = static_cast<int32_t>(out);
        _components[out++] = std::move(c);
    }
    _components.resize(out);
    _componentHoles = 0;
}

Component* SceneObject::AddComponent(const ClassDescription& description) {
    if (!description.createComponent)
        throw std::invalid_argument("class " + description.FullName() + " cannot be added as a component");
    auto component = description.createComponent();
    Component* raw = component.get();
    Attach(std::move(component));
    return raw;
}

Component* SceneObject::FindComponent(std::string_view typeName) const {
    const ClassDescription* d = ComponentClassNamed(typeName);
    if (!d) return nullptr;
    for (auto& c : _components)
        if (IsOfClass(c.get(), *d)) return c.get();
    return nullptr;
}

std::vector<Component*> SceneObject::FindComponents(std::string_view typeName) const {
    std::vector<Component*> out;
    if (const ClassDescription* d = ComponentClassNamed(typeName))
        for (auto& c : _components)
            if (IsOfClass(c.get(), *d)) out.push_back(c.get());
    return out;
}

Component* SceneObject::FindComponentInChildren(std::string_view typeName, bool includeInactive) const {
    const ClassDescription* d = ComponentClassNamed(typeName);
    if (!d) return nullptr;
    for (Component* c : GetComponentsInChildren<Component>(includeInactive))
        if (IsOfClass(c, *d)) return c;
    return nullptr;
}

Component* SceneObject::AddComponentNamed(std::string_view typeName) {
    const ClassDescription* d = ComponentClassNamed(typeName);
    if (!d) throw std::invalid_argument("no component class is named '" + std::string(typeName) + "'");
    if (d->IsA(ClassOf<Transform>()))
        throw std::invalid_argument("scene object '" + _name + "' already has a transform");
    return AddComponent(*d);
}

// Works out whether the object is active and brings its components and then its children in line.
// Being active takes a scene, the object's own flag and, for a child, an active parent. Parents
// are settled before children, since each child reads its parent's result.
void SceneObject::RefreshActiveState() {
    Transform* parent = _transform->Parent();
    bool parentActive = parent ? parent->Owner()._activeInHierarchy : (_scene != nullptr);
    bool active = _activeSelf && parentActive && _scene != nullptr;
    _activeInHierarchy = active;
    if (active) {
        // Index loop: a creation step may add components.
        for (size_t i = 0; i < _components.size(); ++i) {
            if (!_components[i]) continue;
            Component& c = *_components[i];
            if (!ComponentSteps::Created(c) && !ComponentSteps::Destroyed(c)) {
                ComponentSteps::Created(c) = true;
                ComponentSteps::Create(c);
            }
        }
    }
    // A second pass, so that the creation steps above come before the enable steps here. It reads
    // `_activeInHierarchy` again rather than `active`, because a creation step may have switched
    // the object off meanwhile.
    for (size_t i = 0; i < _components.size(); ++i) {
        if (!_components[i]) continue;
        UpdateEnableState(*_components[i], _activeInHierarchy && !ComponentSteps::DestroyQueued(*_components[i]));
    }
    auto children = _transform->Children();  // copy: steps may re-parent
    for (Transform* child : children) child->Owner().RefreshActiveState();
}

// Only the object's own flag changes; children keep theirs, so switching a parent back on leaves a
// child that was itself switched off inactive.
void SceneObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    RefreshActiveState();
}

// Changes only the scene pointers; callers also update the root lists and call RefreshActiveState.
void SceneObject::SetSceneRecursive(Scene* scene) {
    _scene = scene;
    for (Transform* child : _transform->Children()) child->Owner().SetSceneRecursive(scene);
}

void SceneObject::Destroy(Object* target) {
    if (target) detail::WorldBookkeeping::QueueDestroy(target);
}

void SceneObject::DestroyImmediate(Object* target) {
    if (target) detail::WorldBookkeeping::DestroyNow(target);
}

namespace {
// Depth first, parent before child. An inactive object or one being destroyed hides its whole
// subtree. With firstOnly the search unwinds as soon as `out` holds a match.
void CollectTagged(SceneObject& o, std::string_view tag, std::vector<SceneObject*>& out, bool firstOnly) {
    if (!o.ActiveInHierarchy() || o.IsBeingDestroyed()) return;
    if (o.CompareTag(tag)) {
        out.push_back(&o);
        if (firstOnly) return;
    }
    for (Transform* child : o.GetTransform().Children()) {
        CollectTagged(child->Owner(), tag, out, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}
}  // namespace

namespace {
bool IsLive(const SceneObject& o) {
    return o.ActiveInHierarchy() && !o.IsBeingDestroyed();
}

// The object at `rest` below `start` ("" is `start` itself), when it is active.
SceneObject* AtPath(SceneObject& start, std::string_view rest) {
    Transform* at = rest.empty() ? &start.GetTransform() : start.GetTransform().Find(rest);
    return at && IsLive(at->Owner()) ? &at->Owner() : nullptr;
}

// Depth first over active objects: the first named `first` under which `rest` leads to an active object.
SceneObject* FindBelow(SceneObject& o, std::string_view first, std::string_view rest) {
    if (!IsLive(o)) return nullptr;
    // A match by name whose rest leads nowhere does not end the search: for "A/B", an A without a
    // child B is passed over and the walk goes on below it and beyond.
    if (o.Name() == first)
        if (SceneObject* found = AtPath(o, rest)) return found;
    for (Transform* child : o.GetTransform().Children())
        if (SceneObject* found = FindBelow(child->Owner(), first, rest)) return found;
    return nullptr;
}
}  // namespace

// A leading slash limits the first name to scene roots. "/A/B/C" gives first "A" and rest "B/C";
// "A" has no further slash, so first is the whole name and rest is empty, which means the object
// itself. Scenes are searched in LoadedScenes order, and null means no active object matched.
SceneObject* SceneObject::Find(std::string_view nameOrPath) {
    const bool rootsOnly = nameOrPath.starts_with('/');
    if (rootsOnly) nameOrPath.remove_prefix(1);
    const size_t slash = nameOrPath.find('/');
    const std::string_view first = nameOrPath.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
    for (Scene* scene : World::Instance().Scenes().LoadedScenes()) {
        for (SceneObject* root : scene->Roots()) {
            SceneObject* found = nullptr;
            if (rootsOnly)
                found = root->Name() == first && IsLive(*root) ? AtPath(*root, rest) : nullptr;
            else
                found = FindBelow(*root, first, rest);
            if (found) return found;
        }
    }
    return nullptr;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    for (Scene* scene : World::Instance().Scenes().LoadedScenes())
        for (SceneObject* root : scene->Roots()) {
            CollectTagged(*root, tag, out, true);
            if (!out.empty()) return out.front();
        }
    return nullptr;
}

std::vector<SceneObject*> SceneObject::FindAllWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    for (Scene* scene : World::Instance().Scenes().LoadedScenes())
        for (SceneObject* root : scene->Roots()) CollectTagged(*root, tag, out, false);
    return out;
}

struct CloneAccess {
    static void SetActiveSelf(SceneObject& o, bool active) { o._activeSelf = active; }
};

namespace {

// Shared by one copy operation. `remap` leads from each original object or component to its copy;
// `components` keeps the component pairs in cloning order for the passes that copy values.
struct CloneContext {
    std::unordered_map<const Object*, Object*> remap;
    std::vector<std::pair<const Component*, Component*>> components;
};

std::unique_ptr<Transform> MakeTransformLike(const Transform& original) {
    const ClassDescription& cls = original.Class();
    if (!cls.createComponent) throw std::invalid_argument("transform class " + cls.FullName() + " cannot be copied");
    std::unique_ptr<Component> made = cls.createComponent();
    auto* transform = dynamic_cast<Transform*>(made.get());
    if (!transform) throw std::logic_error(cls.FullName() + " does not make a transform");
    // Ownership is given up only after the cast has succeeded; until then `made` frees the
    // component if something throws.
    made.release();
    return std::unique_ptr<Transform>(transform);
}

// Clones the structure: objects with their names, tags, layers and active flags, and freshly made
// components. Component values follow in CopyFields once the whole tree is in `remap`, because a
// reference may point to a part that is cloned later.
SceneObject* CloneTree(const SceneObject& source, CloneContext& ctx) {
    SceneObject* copy = SceneObject::CreateDetached(source.Name(), MakeTransformLike(source.GetTransform()));
    copy->SetTag(source.Tag());
    copy->SetLayer(source.Layer());
    CloneAccess::SetActiveSelf(*copy, source.ActiveSelf());  // detached: no steps run
    ctx.remap[&source] = copy;
    for (size_t i = 0; i < source.ComponentCount(); ++i) {
        const Component* original = source.ComponentAt(i);
        if (original->IsBeingDestroyed()) continue;
        Component* made = nullptr;
        // CreateDetached has already attached the transform, so slot 0 is paired with it and not
        // added again.
        if (i == 0) {
            made = &copy->GetTransform();
        } else {
            made = copy->AddComponent(original->Class());
        }
        ctx.remap[original] = made;
        ctx.components.emplace_back(original, made);
    }
    for (Transform* child : source.GetTransform().Children()) {
        SceneObject* childCopy = CloneTree(child->Owner(), ctx);
        childCopy->GetTransform().SetParent(&copy->GetTransform(), false);
    }
    return copy;
}

// A reference into the copied tree becomes the matching copy; one outside it stays as it is.
void Remap(const CloneContext& ctx, Value& v) {
    if (auto* ref = std::get_if<Object*>(&v); ref && *ref) {
        auto it = ctx.remap.find(*ref);
        if (it != ctx.remap.end()) v = it->second;
    }
}

void CopyFields(CloneContext& ctx) {
    for (auto& [original, made] : ctx.components) {
        made->SetEnabled(original->Enabled());
        for (const FieldInfo* field : original->Class().AllFields()) {
            if (const RecordListInfo* records = field->records.get()) {
                // The list is a copy, so references are replaced in each record's value and items
                // first, and then the whole list is set on the new component.
                std::vector<NamedValue> list = records->get(*original);
                for (NamedValue& r : list) {
                    Remap(ctx, r.value);
                    for (Value& item : r.items) Remap(ctx, item);
                }
                records->set(*made, list);
                continue;
            }
            Value v = field->get(*original);
            Remap(ctx, v);
            field->set(*made, v);
        }
    }
}

// Writable properties hold state of their own (a grid's cell size, a toggle's group), set through their
// setters once every field is in place. A value the copy already has is left alone, so a setter with side
// effects runs only for what differs; views of state copied otherwise (Derived) are skipped.
void CopyProperties(CloneContext& ctx) {
    const PropertyCopyScope quiet;
    for (auto& [original, made] : ctx.components)
        for (const ClassDescription* cls = &original->Class(); cls; cls = cls->base)
            for (const PropertyInfo& p : cls->properties) {
                if (p.isStatic || !p.copied || !p.get || !p.set) continue;
                Value v = p.get(*original);
                Remap(ctx, v);
                // Compared after remapping, so a reference the field pass has already pointed at
                // the copied object counts as equal and its setter is not run.
                if (p.get(*made) == v) continue;
                try {
                    p.set(*made, v);
                } catch (const std::exception& e) {
                    // One refused value leaves the rest of the copy whole.
                    Log::Warning("copy of '" + made->Owner().Name() + "': " + cls->FullName() + "." + p.name +
                                 " was not taken over: " + e.what());
                }
            }
}

}  // namespace

// Fills the copy completely before placing it. Placing is what can make it active, so creation
// steps find fields and properties already taken over.
SceneObject* SceneObject::Instantiate(const SceneObject& original, Transform* parent, bool worldPositionStays) {
    CloneContext ctx;
    SceneObject* copy = CloneTree(original, ctx);
    CopyFields(ctx);
    CopyProperties(ctx);
    if (parent) {
        copy->GetTransform().SetParent(parent, worldPositionStays);
    } else {
        SceneManager& scenes = World::Instance().Scenes();
        Scene* scene = scenes.ActiveScene() ? scenes.ActiveScene() : &scenes.CreateScene("Untitled");
        // A root has no parent, so world values can be set as local ones. For an original at local
        // x 2 under a parent at x 10, neither rotated nor scaled, the copy gets x 12. Otherwise
        // the copy keeps the local values it took over.
        if (worldPositionStays) {
            Transform& t = copy->GetTransform();
            t.SetLocalPosition(original.GetTransform().Position());
            t.SetLocalRotation(original.GetTransform().Rotation());
        }
        // The scene has to be set in the whole tree before the refresh, because RefreshActiveState
        // keeps an object without a scene inactive.
        copy->SetSceneRecursive(scene);
        scene->_roots.PushBack(copy);
        copy->RefreshActiveState();
    }
    return copy;
}

SceneObject* SceneObject::Instantiate(const SceneObject& original, const Vector3& position, const Quaternion& rotation,
                                      Transform* parent) {
    SceneObject* copy = Instantiate(original, parent, false);
    // Set after the copy hangs under its parent, so the parent's own pose is already in effect
    // when position and rotation are applied. Steps that ran while the copy was being placed came
    // before this.
    copy->GetTransform().SetPosition(position);
    copy->GetTransform().SetRotation(rotation);
    return copy;
}

}  // namespace engine
