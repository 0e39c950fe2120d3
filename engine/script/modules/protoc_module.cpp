// The "protoc" module: .proto text compiled at run time into descriptor sets for "pb", on libprotobuf's own
// parser and descriptor pool. A compiler object holds the search paths and the handling of imports and types
// that cannot be found:
//
//   local p = protoc.new()
//   p.paths[#p.paths + 1] = "protos"
//   p:load('syntax = "proto3"; message Hello { string name = 1; }')
//   local bytes = p:compile(text, "hello.proto")      -- a serialized FileDescriptorSet
//
// Every function also works on the module table itself (`protoc:load(text)`).

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/modules/json_lua.h"
#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/modules.h"
#include "engine/script/modules/pb_values.h"

namespace engine::script::modules::protoc {

namespace {

namespace gp = google::protobuf;

// Compared with the depth of the importing file: the main file has depth 0 and its imports depth
// 1, so a chain may reach depth 64, and a file there may only name imports already loaded.
constexpr int kMaxImportDepth = 64;
constexpr const char* kDefaultName = "<input>";

// Pushes obj[key] for the table at `index`, following __index tables; an __index function runs protected,
// so that an error in it comes back as an exception rather than jumping over this module's frames.
void GetField(lua_State* L, int index, const char* key) {
    // `index` has to be absolute, since it is read again below once other values lie on the stack.
    EnsureStack(L, 6);
    lua_pushvalue(L, index);
    // Each round looks in one table and moves on to its __index. The bound ends a cyclic chain,
    // which then reads as nil.
    for (int level = 0; level < 16; ++level) {
        if (lua_type(L, -1) != LUA_TTABLE) break;
        lua_pushstring(L, key);
        // A value that is found and a nil in a table without a metatable end the same way:
        // lua_getmetatable pushes nothing when it fails, so the result lies right above the table
        // in both cases.
        if (lua_rawget(L, -2) != LUA_TNIL || !lua_getmetatable(L, -2)) {
            lua_remove(L, -2);
            return;
        }
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);  // object, nil, metatable, __index
        // The __index value takes the object's place and the pop drops the nil and the metatable,
        // leaving one value, as at the start of the round.
        lua_replace(L, -4);
        lua_pop(L, 2);
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, index);
            lua_pushstring(L, key);
            ProtectedCall(L, 2, 1);
            return;
        }
    }
    lua_pop(L, 1);
    lua_pushnil(L);
}

std::string Located(const std::string& file, int line, int column, const std::string& message) {
    return file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
}

class SyntaxErrors : public gp::io::ErrorCollector {
public:
    explicit SyntaxErrors(std::string file) : _file(std::move(file)) {}
    void AddError(int line, gp::io::ColumnNumber column, const std::string& message) override {
        // Only the first error is kept, as later ones are often just its consequences.
        if (first.empty()) first = Located(_file, line, column, message);
    }
    void AddWarning(int, gp::io::ColumnNumber, const std::string&) override {}
    std::string first;

private:
    std::string _file;
};

// The location table is keyed by the addresses of messages inside `proto`, so a ParsedFile must
// stay where it was parsed. It is therefore held by unique_ptr, whose moves leave the object in
// place.
struct ParsedFile {
    gp::FileDescriptorProto proto;
    gp::compiler::SourceLocationTable locations;
    bool hasLocations = false;
};

// Reads one option of the compiler object at `self`: nil/false, true, or a function.
enum class Policy { Refuse, Accept, Ask };

// Serves one compilation: sources are parsed and their imports followed first, then all files are
// built in one pool and written out. The options are read once, in the constructor, so a callback
// that changes them has no effect on the compilation under way. It keeps the Lua state and a stack
// index, so it must not outlive the native call that made it.
class Compiler {
public:
    Compiler(lua_State* L, int self) : _L(L), _self(self) {
        _includeImports = Flag("include_imports");
        _unknownImport = ReadPolicy("unknown_import");
        _unknownType = ReadPolicy("unknown_type");
        ReadPaths();
        // Has to be set before the first file is built. The pool then puts a placeholder where a
        // type is missing, for Accept and Ask alike; under Refuse a missing type fails the build,
        // even when its import was left out by unknown_import.
        if (_unknownType != Policy::Refuse) _pool.AllowUnknownDependencies();
    }

    // Compiles `text` as file `name` with what it imports; returns the serialized FileDescriptorSet.
    std::string Compile(const std::string& text, const std::string& name, bool withImports) {
        AddSource(name, text, 0);
        return Build(name, withImports);
    }

    // Finds `name` on the paths; false when it is not there.
    bool ReadSource(const std::string& name, std::string& text, std::string& tried) const {
        if (name.empty()) return false;
        std::vector<std::string> candidates;
        // A relative name is tried as it stands only when there are no paths. With paths
        // {"protos", ""}, "a/b.proto" is tried as "protos/a/b.proto", then as "a/b.proto";
        // "/x/b.proto" ignores the paths.
        if (_paths.empty() || name.front() == '/') candidates.push_back(name);
        if (name.front() != '/') {
            for (const std::string& path : _paths) candidates.push_back(path.empty() ? name : path + "/" + name);
        }
        for (const std::string& candidate : candidates) {
            int errorNumber = 0;
            // The reason for a failed read is not looked at: the next candidate is tried whatever
            // it was.
            if (ReadWholeFile(candidate, text, errorNumber)) return true;
            if (!tried.empty()) tried += ", ";
            tried += candidate;
        }
        return false;
    }

private:
    bool Flag(const char* field) {
        GetField(_L, _self, field);
        // Lua truth applies: 0 and "" count as on, only nil and false as off.
        const bool on = lua_toboolean(_L, -1);
        lua_pop(_L, 1);
        return on;
    }

    Policy ReadPolicy(const char* field) {
        GetField(_L, _self, field);
        // The function test comes first, because a function is also true and would otherwise read
        // as Accept.
        const Policy policy = lua_isfunction(_L, -1)  ? Policy::Ask
                              : lua_toboolean(_L, -1) ? Policy::Accept
                                                      : Policy::Refuse;
        lua_pop(_L, 1);
        return policy;
    }

    void ReadPaths() {
        GetField(_L, _self, "paths");
        if (lua_istable(_L, -1)) {
            for (lua_Integer i = 1;; ++i) {
                // The first entry that is not a string ends the list, numbers included: {"a", 5,
                // "b"} yields only "a".
                if (lua_rawgeti(_L, -1, i) != LUA_TSTRING) {
                    lua_pop(_L, 1);
                    break;
                }
                _paths.emplace_back(lua_tostring(_L, -1));
                lua_pop(_L, 1);
            }
        }
        lua_pop(_L, 1);
    }

    // Calls self[field](self, argument) and leaves its one result on the stack.
    void Ask(const char* field, const std::string& argument) {
        EnsureStack(_L, 4);
        GetField(_L, _self, field);
        lua_pushvalue(_L, _self);
        lua_pushlstring(_L, argument.data(), argument.size());
        ProtectedCall(_L, 2, 1);
    }

    void AddSource(const std::string& name, const std::string& text, int depth) {
        // Parses one source, registers it, then brings in its imports recursively. `name` must not
        // be in _files yet: emplace would keep the old entry and `added` would refer to a
        // destroyed file. Compile starts with an empty map and Import is reached only for names
        // not yet present.
        auto file = std::make_unique<ParsedFile>();
        gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
        SyntaxErrors errors(name);
        gp::io::Tokenizer tokenizer(&input, &errors);
        gp::compiler::Parser parser;
        parser.RecordErrorsTo(&errors);
        parser.RecordSourceLocationsTo(&file->locations);
        file->hasLocations = true;
        // The collector is checked as well as the result, so that an error reported by the
        // tokenizer also stops the file.
        if (!parser.Parse(&tokenizer, &file->proto) || !errors.first.empty()) {
            throw ScriptError(errors.first.empty() ? name + ": syntax error" : errors.first);
        }
        // The parser leaves the name unset. The pool matches imports by it, so it has to equal the
        // string the import statements use.
        file->proto.set_name(name);
        ParsedFile& added = *file;
        // Registered before its imports are followed: a file that is imported again further down
        // is then found in _files, which ends the recursion on an import cycle.
        _files.emplace(name, std::move(file));
        AddImports(added, depth);
        // Appended after the imports, so when main imports a and a imports b, the order is b, a,
        // main, as Build needs it.
        _order.push_back(name);
    }

    void AddImports(ParsedFile& file, int depth) {
        gp::FileDescriptorProto& proto = file.proto;
        std::vector<std::string> kept;
        for (const std::string& dependency : proto.dependency()) {
            // A file already loaded is kept without another lookup, so one shared by several
            // importers is parsed once.
            if (_files.count(dependency) != 0 || Import(file, dependency, depth)) kept.push_back(dependency);
        }
        if (kept.size() != static_cast<std::size_t>(proto.dependency_size())) {
            // Imports left out go from the file, with the public and weak lists that index them.
            proto.clear_dependency();
            // These lists hold positions in the dependency list. With imports {a, b, c} and public
            // {2}, dropping a moves c to position 1, and the old index would point past the end.
            proto.clear_public_dependency();
            proto.clear_weak_dependency();
            for (const std::string& dependency : kept) proto.add_dependency(dependency);
        }
    }

    // Brings in one import; false when it is to be left out.
    bool Import(const ParsedFile& importer, const std::string& name, int depth) {
        if (depth >= kMaxImportDepth) throw ScriptError(importer.proto.name() + ": imports nested too deep");
        std::string text;
        std::string tried;
        // The search paths come before the files compiled into the program, so a copy of a
        // well-known .proto on the paths is used instead of the built-in one.
        if (ReadSource(name, text, tried)) {
            AddSource(name, text, depth + 1);
            return true;
        }
        if (const gp::FileDescriptor* known = gp::DescriptorPool::generated_pool()->FindFileByName(name)) {
            AddKnown(known);
            return true;
        }
        switch (_unknownImport) {
            case Policy::Accept:
                return false;
            case Policy::Ask: {
                Ask("unknown_import", name);
                // A string is the source of the import, any other true value leaves the import
                // out, and nil or false leads to the same error as Refuse. Checking the type keeps
                // a number from being taken for source.
                const int type = lua_type(_L, -1);
                if (type == LUA_TSTRING) {
                    std::size_t length = 0;
                    const char* source = lua_tolstring(_L, -1, &length);
                    // Copied before the pop, after which Lua may collect the string.
                    text.assign(source, length);
                    lua_pop(_L, 1);
                    AddSource(name, text, depth + 1);
                    return true;
                }
                const bool skip = lua_toboolean(_L, -1);
                lua_pop(_L, 1);
                if (skip) return false;
                break;
            }
            case Policy::Refuse:
                break;
        }
        int line = 0, column = 0;
        std::string message = "module \"" + name + "\" not found" + (tried.empty() ? "" : " (tried " + tried + ")");
        // Points at the import statement itself when the parser recorded its position.
        if (importer.locations.FindImport(&importer.proto, name, &line, &column)) {
            throw ScriptError(Located(importer.proto.name(), line, column, message));
        }
        throw ScriptError(importer.proto.name() + ": " + message);
    }

    // A file the library itself carries (the well-known types).
    void AddKnown(const gp::FileDescriptor* known) {
        // Needed for the recursion below: built-in files may share a dependency, and one already
        // read from the paths under that name stays in place.
        if (_files.count(known->name()) != 0) return;
        for (int i = 0; i < known->dependency_count(); ++i) AddKnown(known->dependency(i));
        auto file = std::make_unique<ParsedFile>();
        // There is no source text here, so hasLocations stays false and errors in this file show
        // only its name.
        known->CopyTo(&file->proto);
        _files.emplace(known->name(), std::move(file));
        _order.push_back(known->name());
    }

    // Turns the pool's errors into source positions. The pool reports elements by their address
    // inside the proto it was given, so the file's own proto has to be built, not a copy.
    class PoolErrors : public gp::DescriptorPool::ErrorCollector {
    public:
        explicit PoolErrors(const ParsedFile& file) : _file(file) {}
        void AddError(const std::string& filename, const std::string& element, const gp::Message* descriptor,
                      ErrorLocation location, const std::string& message) override {
            if (!first.empty()) return;
            int line = 0, column = 0;
            // Imports are plain strings without a message of their own, so they are looked up by
            // name instead of by descriptor.
            const bool found = location == IMPORT ? _file.locations.FindImport(descriptor, element, &line, &column)
                                                  : _file.locations.Find(descriptor, location, &line, &column);
            first = found && _file.hasLocations ? Located(filename, line, column, message) : filename + ": " + message;
        }
        std::string first;

    private:
        const ParsedFile& _file;
    };

    std::string Build(const std::string& mainName, bool withImports) {
        std::vector<const gp::FileDescriptor*> built;
        // Every file's imports must be in the pool before the file itself, which is why _order is
        // followed and not the name order of the map. Built-in files are built here too, as this
        // pool does not look into the generated one.
        for (const std::string& name : _order) {
            ParsedFile& file = *_files.at(name);
            PoolErrors errors(file);
            const gp::FileDescriptor* descriptor = _pool.BuildFileCollectingErrors(file.proto, &errors);
            if (descriptor == nullptr)
                throw ScriptError(errors.first.empty() ? name + ": invalid schema" : errors.first);
            built.push_back(descriptor);
        }
        gp::FileDescriptorSet set;
        for (const gp::FileDescriptor* descriptor : built) {
            // Imports are always built, since the main file is checked against them; this only
            // decides whether they are written out.
            if (!withImports && descriptor->name() != mainName) continue;
            gp::FileDescriptorProto* out = set.add_file();
            // Copying from the built descriptor, not the parsed proto, gives resolved names: a
            // field written as Foo in package a comes out as ".a.Foo". CopyTo leaves out JSON
            // names, so the second call adds them and has to come after it.
            descriptor->CopyTo(out);
            descriptor->CopyJsonNameTo(out);
            if (_unknownType == Policy::Ask) RenameUnknownTypes(*out);
        }
        return set.SerializeAsString();
    }

    // Types the pool could not find carry the name as written; the unknown_type function may name them.
    void RenameUnknownTypes(gp::FileDescriptorProto& file) {
        auto fix = [&](gp::FieldDescriptorProto& field) {
            // Scalar fields have no type name. The check also keeps the empty string from IsKnown,
            // which reads the first character.
            if (field.type_name().empty() || IsKnown(field.type_name())) return;
            Ask("unknown_type", field.type_name());
            if (lua_type(_L, -1) == LUA_TSTRING) {
                std::string name = lua_tostring(_L, -1);
                // A leading dot marks a name as fully qualified: the answer "a.Foo" is stored as
                // ".a.Foo". An answer that is not a string leaves the name unchanged.
                if (!name.empty() && name.front() != '.') name.insert(name.begin(), '.');
                field.set_type_name(name);
            }
            lua_pop(_L, 1);
        };
        // A std::function, because the lambda calls itself for nested messages. Those include the
        // entry messages of map fields, where a map's value type is named.
        std::function<void(gp::DescriptorProto&)> walk = [&](gp::DescriptorProto& message) {
            for (auto& field : *message.mutable_field()) fix(field);
            for (auto& field : *message.mutable_extension()) fix(field);
            for (auto& nested : *message.mutable_nested_type()) walk(nested);
        };
        for (auto& message : *file.mutable_message_type()) walk(message);
        for (auto& field : *file.mutable_extension()) fix(field);
    }

    bool IsKnown(const std::string& typeName) const {
        // The pool looks names up without the leading dot that type names in a descriptor carry.
        const std::string name = typeName.substr(typeName.front() == '.' ? 1 : 0);
        const gp::Descriptor* message = _pool.FindMessageTypeByName(name);
        // A placeholder only stands in for a type that was not found, so it counts as unknown.
        if (message != nullptr) return !message->is_placeholder();
        const gp::EnumDescriptor* enumType = _pool.FindEnumTypeByName(name);
        return enumType != nullptr && !enumType->is_placeholder();
    }

    lua_State* _L;
    int _self;
    bool _includeImports = false;
    Policy _unknownImport = Policy::Refuse;
    Policy _unknownType = Policy::Refuse;
    std::vector<std::string> _paths;
    gp::DescriptorPool _pool;
    std::map<std::string, std::unique_ptr<ParsedFile>> _files;
    std::vector<std::string> _order;  // dependencies before the files that import them

public:
    bool IncludeImports() const { return _includeImports; }
};

void CheckSelf(lua_State* L) {
    // Catches a call with a dot instead of a colon: protoc.load(text) would have the text as its
    // first argument.
    if (lua_type(L, 1) != LUA_TTABLE) ThrowArgError(L, 1, "table");
}

std::string NameArg(lua_State* L, int arg) {
    // The default name then stands in error messages and as the file's name in the compiled set.
    return lua_isnoneornil(L, arg) ? std::string(kDefaultName) : std::string(CheckStringArg(L, arg));
}

void PushBytes(lua_State* L, const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
}

// The compiled set goes to "pb" with every import, so the imported types are there too.
int LoadCompiled(lua_State* L, const std::string& bytes) {
    // The view only borrows `bytes`, which must live until the load returns; in Load and LoadFile
    // the temporary string lasts to the end of the return statement.
    return pb::LoadIntoCurrentState(L, pb::BytesView{bytes.data(), bytes.size()});
}

int Compile(lua_State* L) {
    CheckSelf(L);
    const std::string text(CheckStringArg(L, 2));
    const std::string name = NameArg(L, 3);
    Compiler compiler(L, 1);
    PushBytes(L, compiler.Compile(text, name, compiler.IncludeImports()));
    return 1;
}

int Load(lua_State* L) {
    CheckSelf(L);
    const std::string text(CheckStringArg(L, 2));
    const std::string name = NameArg(L, 3);
    Compiler compiler(L, 1);
    return LoadCompiled(L, compiler.Compile(text, name, true));
}

std::string ReadNamed(lua_State* L, const Compiler& compiler, const std::string& name) {
    std::string text;
    std::string tried;
    // Looks only on the paths: neither built-in files nor unknown_import are asked for the main
    // file.
    if (!compiler.ReadSource(name, text, tried)) {
        throw ScriptError("module \"" + name + "\" not found (tried " + tried + ")", 2);
    }
    (void)L;
    return text;
}

int CompileFile(lua_State* L) {
    CheckSelf(L);
    const std::string name(CheckStringArg(L, 2));
    Compiler compiler(L, 1);
    const std::string text = ReadNamed(L, compiler, name);
    // The file is compiled under the name asked for, not the path where it was found, so an import
    // of "hello.proto" matches a main file read from "protos/hello.proto".
    PushBytes(L, compiler.Compile(text, name, compiler.IncludeImports()));
    return 1;
}

int LoadFile(lua_State* L) {
    CheckSelf(L);
    const std::string name(CheckStringArg(L, 2));
    Compiler compiler(L, 1);
    const std::string text = ReadNamed(L, compiler, name);
    return LoadCompiled(L, compiler.Compile(text, name, true));
}

// protoc.new(): a compiler object with its own paths and options; methods come from the module.
int New(lua_State* L) {
    // Its own `paths` table hides the module's, while options not set on the object, such as
    // include_imports, are still found on the module through __index.
    lua_createtable(L, 0, 4);
    lua_newtable(L);
    lua_setfield(L, -2, "paths");
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    return 1;
}

// Puts the types of the descriptor format back into the current "pb" state (after pb.clear(), say).
int Reload(lua_State* L) {
    gp::FileDescriptorSet set;
    // The file that declares FileDescriptorSet is the descriptor format's own schema, so any of
    // its messages leads to it.
    gp::FileDescriptorSet::descriptor()->file()->CopyTo(set.add_file());
    const std::string bytes = set.SerializeAsString();
    LoadCompiled(L, bytes);
    lua_settop(L, 0);
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

int Open(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"compile", Guarded<Compile>},   {"load", Guarded<Load>},     {"compilefile", Guarded<CompileFile>},
        {"loadfile", Guarded<LoadFile>}, {"reload", Guarded<Reload>}, {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    lua_newtable(L);
    lua_setfield(L, -2, "paths");
    lua_pushvalue(L, -1);
    // `new` is a closure because it needs the module table as an upvalue to use as __index;
    // luaL_newlib registers its functions without upvalues.
    lua_pushcclosure(L, Guarded<New>, 1);
    lua_setfield(L, -2, "new");
    return 1;
}

// require "protoc": a protoc module found by any other searcher (a protoc.lua on the Lua path, say) wins
// over this one, which is searched last.
int Require(lua_State* L) {
    // `require` passes the module name first. Without one there is nothing to ask the searchers
    // for.
    if (lua_type(L, 1) != LUA_TSTRING) return Open(L);
    const int top = lua_gettop(L);
    EnsureStack(L, 8);
    // Read raw: a strict-globals metatable must not run here.
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushliteral(L, "package");
    lua_rawget(L, -2);
    lua_pushliteral(L, "searchers");
    // When `package` is not a table the key stays on the stack; the settop after the search clears
    // whatever is left.
    if (lua_istable(L, -2) && lua_rawget(L, -2) == LUA_TTABLE) {
        const int searchers = lua_gettop(L);
        const auto count = static_cast<lua_Integer>(lua_rawlen(L, searchers));
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, searchers, i);
            lua_pushvalue(L, 1);
            // A searcher returns a loader and an extra value for it, or a message or nil when it
            // finds nothing; asking for two results gives the stack one shape in all cases.
            ProtectedCall(L, 1, 2);
            // The preload searcher answers with this opener again.
            if (lua_isfunction(L, -2) && lua_tocfunction(L, -2) != &luaopen_protoc) {
                lua_pushvalue(L, 1);
                lua_insert(L, -2);  // loader(name, extra), as require calls it
                ProtectedCall(L, 2, 1);
                return 1;
            }
            lua_pop(L, 2);
        }
    }
    lua_settop(L, top);
    return Open(L);
}

}  // namespace engine::script::modules::protoc

// Require recognises this opener by its address, so package.preload has to hold this very function
// and not a wrapper around it.
extern "C" int luaopen_protoc(lua_State* L) {
    return engine::script::modules::Guarded<engine::script::modules::protoc::Require>(L);
}
