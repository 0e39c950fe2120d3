/*
 * Ties the script host to the engine: it brings class descriptions into being, turns catalogue
 * entries into text assets and fills the boot steps. The steps look the manager up when they run,
 * not when they are provided.
 */
#include "host/script/script_registration.h"

#include "engine/content/content_catalog.h"
#include "engine/content/text_asset.h"
#include "host/boot/boot_steps.h"
#include "host/script/lua_behaviour.h"
#include "host/script/lua_extensions.h"
#include "host/script/lua_helper.h"
#include "host/script/lua_listeners.h"
#include "host/script/lua_manager.h"

namespace host {

namespace {

std::string ModuleName(std::string_view address) {
    if (const size_t slash = address.find_last_of('/'); slash != std::string_view::npos)
        address = address.substr(slash + 1);
    // At most one ending goes: "Main.lua.bytes" becomes "Main.lua". A name that is nothing but an
    // ending, such as ".lua", is kept whole.
    for (std::string_view ending : {".lua", ".bytes"})
        if (address.size() > ending.size() && address.ends_with(ending))
            return std::string(address.substr(0, address.size() - ending.size()));
    return std::string(address);
}

std::shared_ptr<engine::Asset> LoadLua(std::span<const std::byte> bytes, const engine::content::CatalogEntry& entry,
                                       engine::content::LoadContext&) {
    // The bytes are copied, so the asset does not depend on the span after the call.
    return std::make_shared<engine::content::TextAsset>(ModuleName(entry.address),
                                                        std::vector<std::byte>(bytes.begin(), bytes.end()));
}

}  // namespace

void RegisterScriptClasses() {
    // The results are dropped: the calls matter for creating the descriptions that the class
    // registry lists.
    engine::ClassOf<Managers::LuaManager>();
    engine::ClassOf<LuaBehaviour>();
    engine::ClassOf<LuaExtensions>();
    engine::ClassOf<LuaHelper>();
    engine::ClassOf<LuaBehaviourMessageListener>();
    for (const auto& entry : LuaBehaviourMessageListener::Mapping()) entry.kind();
}

void RegisterScriptLoaders(engine::content::ContentCatalog& catalog) {
    catalog.RegisterLoader("lua", LoadLua);
}

void ProvideScriptSteps(BootSteps& s) {
    s.luaInit = [] { Managers::LuaManager::Instance()->Init(); };
    s.luaPreload = [] { return Managers::LuaManager::Instance()->Preload(); };
    s.luaCleanup = [] { return Managers::LuaManager::Instance()->Cleanup(); };
    s.scriptCollect = [] {
        // Does nothing when no manager is registered, unlike the steps above, which go straight to
        // the instance.
        if (Managers::LuaManager::IsRegistered()) Managers::LuaManager::Instance()->Collect();
    };
    s.openWindow = [](std::string_view window) { return LuaHelper::Instance().OpenWindow(std::string(window)); };
}

}  // namespace host
