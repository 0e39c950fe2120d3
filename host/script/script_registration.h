#pragma once
// The script host as the composition root wires it in: its class descriptions, the "lua" content type, and
// its start and cleanup steps.
namespace engine::content {
class ContentCatalog;
}

namespace host {

struct BootSteps;

void RegisterScriptClasses();
// The "lua" content type: the entry's bytes as a text asset named after the last part of its address, with
// a ".lua" or ".bytes" ending dropped ("Lua/ui.Login.lua" is the module "ui.Login").
void RegisterScriptLoaders(engine::content::ContentCatalog& catalog);
// luaInit, luaPreload, luaCleanup, scriptCollect and openWindow. They need a LuaManager on the persistent
// manager object.
void ProvideScriptSteps(BootSteps& steps);

}  // namespace host
