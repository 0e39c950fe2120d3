#pragma once
// The "template" content type: an object template written as a JSON scene-object tree
//   {"name":"Button","tag":"Untagged","layer":5,"active":true,
//    "transform":{"type":"Engine.Transform","localPosition":[0,1,0],"localScale":[1,1,1]},
//    "components":[{"type":"Game.Spinner","enabled":true,
//                   "fields":{"speed":2.5,"target":"#/Label","icon":"@icons/star"}}],
//    "children":[{"name":"Label"}]}
// Fields and settable properties are applied through each class's reflection description. Values follow the
// field's kind: booleans, integers, numbers, strings; [x,y], [x,y,z], [x,y,z,w] (or {"x":..}) for vectors,
// quaternions and colours ({"r":..} too); enumerations by member name or number. Object references are paths
// inside the template: "#" (the root), "#/child/grandchild", or "#/child:ClassName" for a component of that
// object (without a class, the object itself or its first component the field accepts). Asset references are
// "@address" and must be dependencies of the entry (contentc records them). null clears a reference.
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "engine/content/load_context.h"
#include "engine/core/object_template.h"

namespace engine::content {

// Throws ContentError "<sourceName>:<line>: <reason>".
std::shared_ptr<engine::ObjectTemplate> BuildObjectTemplate(
    std::string_view json, std::string_view sourceName,
    const std::function<std::shared_ptr<engine::Asset>(std::string_view address)>& resolveAsset);

std::shared_ptr<engine::Asset> LoadObjectTemplate(std::span<const std::byte> bytes, const CatalogEntry& entry,
                                                  LoadContext& context);

}  // namespace engine::content
