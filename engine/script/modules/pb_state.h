#pragma once
// Per Lua state data of the "pb" module: the schema, option flags, and (in the state userdata's user values)
// the defaults cache, the hooks and the metatables of decoded arrays and maps.

#include <lua.hpp>
#include <memory>
#include <set>
#include <string>

#include "engine/script/modules/pb_schema.h"

namespace engine::script::modules::pb {

enum class Int64Mode { Number, String, HexString };
enum class DefaultMode { Auto, Use, Metatable, None };

struct PbOptions {
    bool enumAsValue = false;
    Int64Mode int64Mode = Int64Mode::Number;
    DefaultMode defaultMode = DefaultMode::Auto;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeDefaultValues = false;
    bool encodeOrder = false;
    bool decodeHooks = false;
    bool encodeHooks = false;
};

// User value slots of the state userdata.
enum StateSlot : int {
    kDefaultsCache = 1,  // lightuserdata(PbType*) -> defaults table, for the current schema and options
    kUserDefaults,       // type name -> table set by pb.defaults(type, t)
    kDecodeHooks,        // type name -> function
    kEncodeHooks,        // type name -> function
    kArrayMetatable,     // nil while off
    kMapMetatable,
    kNames,  // [0] = the schema's Id(), [serial] = the schema's names as Lua strings
    kStateSlots = kNames,
};

struct PbState {
    std::shared_ptr<const PbSchema> schema = PbSchema::Initial();
    PbOptions options;
    std::set<std::string, std::less<>> decodeHookTypes;
    std::set<std::string, std::less<>> encodeHookTypes;
    std::set<std::string, std::less<>> userDefaultTypes;  // types whose defaults pb.defaults(type, t) replaced
    // The type pb.encode was given last, by name, and the schema it was found in: encoding one type over
    // and over then skips the name lookup.
    struct NamedType {
        uint64_t schemaId = 0;
        std::string name;
        const PbType* type = nullptr;
    };
    NamedType lastEncoded;
};

inline constexpr const char* kStateMeta = "pb.State";

// Pushes the current state userdata (creating one when there is none) and returns its state; callers keep
// the shared_ptr so that a hook replacing or collecting the state cannot pull it away mid-operation.
std::shared_ptr<PbState> PushCurrentState(lua_State* L);
// Pushes a fresh state userdata.
std::shared_ptr<PbState> PushNewState(lua_State* L);
// Installs the state userdata at `index` (nil: none until the next use).
void InstallState(lua_State* L, int index);
// Pushes user value `slot` of the state userdata at `stateIndex`.
void PushStateSlot(lua_State* L, int stateIndex, StateSlot slot);
// Replaces the defaults cache: needed whenever the schema or the options change.
void ResetDefaultsCache(lua_State* L, int stateIndex);
void RegisterStateType(lua_State* L);
// Pushes the names table of `schema` (see kNames), making it when the state's one is for another schema.
void PushNames(lua_State* L, int stateIndex, const PbSchema& schema);

}  // namespace engine::script::modules::pb
