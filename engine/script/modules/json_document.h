#pragma once
// Userdata types of the "rapidjson" module: Document, SchemaDocument and SchemaValidator.

#include <lua.hpp>

namespace engine::script::modules {

// Adds Document, SchemaDocument and SchemaValidator to the module table at `moduleIndex`.
void RegisterJsonDocumentTypes(lua_State* L, int moduleIndex);

}  // namespace engine::script::modules
