#include "app/gamehost/api_command.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/gamehost/lua_command.h"
#include "engine/core/engine.h"
#include "engine/core/reflection.h"
#include "engine/script/script_runtime.h"
#include "host/script/script_api.h"
#include "engine/script/value_types.h"

namespace gamehost {

namespace {

using engine::ClassDescription;
using engine::ParamShape;
using engine::ValueKind;

using engine::KindLabel;
using engine::ParameterLabel;

// An enumeration a class declares, by its C++ type: "Class.Path.Name".
const std::string* EnumName(std::type_index type) {
    static const auto names = [] {
        std::unordered_map<std::type_index, std::string> byType;
        for (const ClassDescription* c : engine::ClassRegistry::Instance().All())
            for (const auto& e : c->enums) byType.try_emplace(e.type, c->FullName() + "." + e.name);
        return byType;
    }();
    const auto found = names.find(type);
    return found == names.end() ? nullptr : &found->second;
}

// "enum Managers.SoundManager.SoundType (integer)" when the enumeration is declared, the bare kind otherwise.
std::string WithEnumName(std::string label, ValueKind kind, std::type_index type) {
    if (kind != ValueKind::Enum) return label;
    const std::string* name = EnumName(type);
    return name ? "enum " + *name + " (integer)" : label;
}

std::string Label(const engine::ParameterInfo& p) {
    return WithEnumName(ParameterLabel(p), p.kind, p.enumType);
}

std::string Signature(const engine::MethodInfo& m) {
    std::string text = m.name + "(";
    for (size_t i = 0; i < m.parameters.size(); ++i) {
        if (i) text += ", ";
        if (i >= m.minArity) text += "[";
        text += Label(m.parameters[i]);
        if (i >= m.minArity) text += "]";
    }
    text += ")";
    if (m.result.shape != ParamShape::None) text += " -> " + Label(m.result);
    return text;
}

// A property reads as its getter's result: a list, a table, a script value... as parameters do.
std::string PropertyLabel(const engine::PropertyInfo& p) {
    if (p.type.shape == ParamShape::None) return WithEnumName(KindLabel(p.kind), p.kind, p.enumType);
    return Label(p.type);
}

std::string FieldLabel(const engine::FieldInfo& f) {
    if (f.records) return "list of {name, value: " + KindLabel(f.records->valueKind) + "}";
    if (f.kind == ValueKind::Enum && !f.enumName.empty()) return f.enumName;
    return WithEnumName(Label(f.type), f.kind, f.enumType);
}

// Every global the runtime offers that no class description covers (value types, waits, the host
// dictionary, layer masks...), as "path<TAB>kind" lines, found by walking the globals from Lua itself.
constexpr const char* kGlobalsWalk = R"(
local standard = {}
for _, k in ipairs{"_G", "_VERSION", "arg", "assert", "collectgarbage", "coroutine", "debug", "dofile", "error",
  "getmetatable", "io", "ipairs", "load", "loadfile", "math", "next", "os", "package", "pairs", "pcall", "print",
  "rawequal", "rawget", "rawlen", "rawset", "require", "select", "setmetatable", "string", "table", "tonumber",
  "tostring", "type", "utf8", "warn", "xpcall"} do standard[k] = true end
local out, seen = {}, {}
local function walk(t, path, depth)
  if seen[t] then return end
  seen[t] = true
  local keys = {}
  for k in pairs(t) do if type(k) == "string" and not k:match("^__") then keys[#keys + 1] = k end end
  table.sort(keys)
  for _, k in ipairs(keys) do
    if not (depth == 1 and standard[k]) then
      local v, p = rawget(t, k), path == "" and k or path .. "." .. k
      local kind = type(v)
      if kind == "table" then
        local mt = getmetatable(v)
        out[#out + 1] = p .. "\t" .. ((type(mt) == "table" and mt.__call) and "callable table" or "table")
        if depth < 4 then walk(v, p, depth + 1) end
      elseif kind == "number" then
        out[#out + 1] = p .. "\t" .. math.type(v) .. " " .. tostring(v)
      elseif kind == "boolean" or kind == "string" then
        out[#out + 1] = p .. "\t" .. kind .. " " .. string.format("%q", v):gsub("\n", "n")
      else
        out[#out + 1] = p .. "\t" .. kind
      end
    end
  end
end
walk(_G, "", 1)
return table.concat(out, "\n")
)";

struct GlobalEntry {
    std::string path, kind;
};

std::vector<GlobalEntry> OtherGlobals(engine::script::ScriptRuntime& runtime, const std::set<std::string>& classes) {
    const auto results = runtime.DoString(kGlobalsWalk, "=api");
    std::vector<GlobalEntry> entries;
    if (results.empty()) return entries;
    std::istringstream lines(results.front().AsString());
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        GlobalEntry e{line.substr(0, tab), line.substr(tab + 1)};
        // A class, a namespace table on the way to one, or anything inside one: the class section has it.
        bool covered = false;
        for (const std::string& c : classes) {
            if (e.path == c || e.path.starts_with(c + ".") || c.starts_with(e.path + ".")) {
                covered = true;
                break;
            }
        }
        if (!covered) entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<const ClassDescription*> SortedClasses() {
    auto all = engine::ClassRegistry::Instance().All();
    std::erase_if(all, [](const ClassDescription* d) { return host::KeptFromScripts(*d); });
    std::sort(all.begin(), all.end(),
              [](const ClassDescription* a, const ClassDescription* b) { return a->FullName() < b->FullName(); });
    return all;
}

std::vector<const engine::RecordDescription*> SortedRecords() {
    auto all = engine::ClassRegistry::Instance().AllRecords();
    std::sort(all.begin(), all.end(),
              [](const engine::RecordDescription* a, const engine::RecordDescription* b) { return a->name < b->name; });
    return all;
}

std::string Markdown(const std::vector<const ClassDescription*>& classes, const std::vector<GlobalEntry>& others) {
    std::ostringstream md;
    md << "# Host API\n\n"
          "What scripts can reach, generated by `gamehost api` from the classes' own descriptions; do not edit by "
          "hand (the test suite fails when this file is stale: regenerate it with "
          "`build/app/gamehost/gamehost api > docs/host-api.md`).\n\n"
          "A class is reached by its path from the globals (`Managers.GameManager.Instance`). Arguments in "
          "[brackets] may be left out. Operations are called with `:` on objects and with `.` when static. "
          "Integers and numbers (floating point) stay apart; an `enum NAME (integer)` takes a member value "
          "of the enumeration NAME, listed under the class that declares it.\n\n";
    md << "## Classes\n\n"
          "The static operations of `LuaManager.LuaExtensions` whose first argument is a scene object are also "
          "operations of `Engine.SceneObject` and `Engine.Transform` (`obj:Method(...)`).\n\n";
    for (const ClassDescription* c : classes) {
        md << "### " << c->FullName() << "\n\n";
        if (c->base) md << "Base: " << c->base->FullName() << "\n\n";
        if (!c->fields.empty()) {
            md << "Fields:\n";
            for (const auto& f : c->fields) md << "- `" << f.name << "`: " << FieldLabel(f) << "\n";
            md << "\n";
        }
        if (!c->properties.empty()) {
            md << "Properties:\n";
            for (const auto& p : c->properties) {
                md << "- `" << p.name << "`: " << PropertyLabel(p);
                std::vector<std::string> notes;
                if (p.isStatic) notes.push_back("static");
                if (!p.set && !p.write) notes.push_back("read-only");
                if (!p.get && !p.read) notes.push_back("write-only");
                for (size_t i = 0; i < notes.size(); ++i) md << (i ? ", " : " (") << notes[i];
                if (!notes.empty()) md << ")";
                md << "\n";
            }
            md << "\n";
        }
        if (!c->methods.empty()) {
            md << "Operations:\n";
            for (const auto& m : c->methods)
                md << "- `" << Signature(m) << "`" << (m.isStatic ? " (static)" : "") << "\n";
            md << "\n";
        }
        for (const auto& e : c->enums) {
            md << "Enumeration `" << c->FullName() << "." << e.name << "`: ";
            for (size_t i = 0; i < e.members.size(); ++i)
                md << (i ? ", " : "") << "`" << e.members[i].first << "` " << e.members[i].second;
            md << "\n\n";
        }
    }
    const auto records = SortedRecords();
    if (!records.empty())
        md << "## Records\n\n"
              "Value structs that cross as tables with one key per field. A table a script hands over may leave "
              "fields out (they keep their defaults); a key that names no field is an error.\n\n";
    for (const engine::RecordDescription* r : records) {
        md << "### " << r->name << "\n\nFields:\n";
        for (const auto& f : r->fields) md << "- `" << f.name << "`: " << Label(f.type) << "\n";
        md << "\n";
    }
    md << "## Value types\n\n"
          "Values scripts make and receive, each its own copy (changing `ray.origin.x` changes a copy): their "
          "fields, and their operations, called with `:`.\n\n";
    for (const auto& t : engine::script::ValueTypes()) {
        md << "### " << t.name << "\n\nFields:\n";
        for (const auto& f : t.fields)
            md << "- `" << f.name << "`: " << f.type << (f.readOnly ? " (read-only)" : "") << "\n";
        md << "\nOperations: ";
        for (size_t i = 0; i < t.operations.size(); ++i) md << (i ? ", " : "") << "`" << t.operations[i] << "`";
        md << "\n\n";
    }
    md << "## Modules\n\nLoaded with `require`: ";
    bool first = true;
    for (const auto& m : engine::script::BuiltinModules()) {
        md << (first ? "" : ", ") << "\"" << m.name << "\"";
        first = false;
    }
    md << " (see the modules' own reference), and the game's own scripts by their entry names.\n\n";
    md << "## Other globals\n\n"
          "Value types, waits, collections and modules that are not described classes.\n\n";
    for (const auto& e : others) md << "- `" << e.path << "`: " << e.kind << "\n";
    return md.str();
}

std::string Json(const std::vector<const ClassDescription*>& classes, const std::vector<GlobalEntry>& others) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    w.SetIndent(' ', 2);
    auto str = [&](const std::string& s) { w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size())); };
    w.StartObject();
    w.Key("classes");
    w.StartArray();
    for (const ClassDescription* c : classes) {
        w.StartObject();
        w.Key("name");
        str(c->FullName());
        w.Key("base");
        if (c->base)
            str(c->base->FullName());
        else
            w.Null();
        w.Key("fields");
        w.StartArray();
        for (const auto& f : c->fields) {
            w.StartObject();
            w.Key("name");
            str(f.name);
            w.Key("type");
            str(FieldLabel(f));
            w.EndObject();
        }
        w.EndArray();
        w.Key("properties");
        w.StartArray();
        for (const auto& p : c->properties) {
            w.StartObject();
            w.Key("name");
            str(p.name);
            w.Key("type");
            str(PropertyLabel(p));
            w.Key("static");
            w.Bool(p.isStatic);
            w.Key("readable");
            w.Bool(p.get || p.read);
            w.Key("writable");
            w.Bool(p.set || p.write);
            w.EndObject();
        }
        w.EndArray();
        w.Key("operations");
        w.StartArray();
        for (const auto& m : c->methods) {
            w.StartObject();
            w.Key("name");
            str(m.name);
            w.Key("static");
            w.Bool(m.isStatic);
            w.Key("parameters");
            w.StartArray();
            for (const auto& p : m.parameters) str(Label(p));
            w.EndArray();
            w.Key("required");
            w.Uint64(m.minArity);
            w.Key("result");
            if (m.result.shape == ParamShape::None)
                w.Null();
            else
                str(Label(m.result));
            w.EndObject();
        }
        w.EndArray();
        w.Key("enums");
        w.StartArray();
        for (const auto& e : c->enums) {
            w.StartObject();
            w.Key("name");
            str(e.name);
            w.Key("members");
            w.StartObject();
            for (const auto& [name, value] : e.members) {
                str(name);
                w.Int64(value);
            }
            w.EndObject();
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("records");
    w.StartArray();
    for (const engine::RecordDescription* r : SortedRecords()) {
        w.StartObject();
        w.Key("name");
        str(r->name);
        w.Key("fields");
        w.StartArray();
        for (const auto& f : r->fields) {
            w.StartObject();
            w.Key("name");
            str(f.name);
            w.Key("type");
            str(Label(f.type));
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("valueTypes");
    w.StartArray();
    for (const auto& t : engine::script::ValueTypes()) {
        w.StartObject();
        w.Key("name");
        str(std::string(t.name));
        w.Key("fields");
        w.StartArray();
        for (const auto& f : t.fields) {
            w.StartObject();
            w.Key("name");
            str(std::string(f.name));
            w.Key("type");
            str(std::string(f.type));
            w.Key("readOnly");
            w.Bool(f.readOnly);
            w.EndObject();
        }
        w.EndArray();
        w.Key("operations");
        w.StartArray();
        for (std::string_view op : t.operations) str(std::string(op));
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("globals");
    w.StartArray();
    for (const auto& e : others) {
        w.StartObject();
        w.Key("path");
        str(e.path);
        w.Key("kind");
        str(e.kind);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace

int RunApiCommand(const std::vector<std::string>& args) {
    std::string format = "md";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << "Usage: gamehost api [--format md|json]\n\n"
                         "Prints every class, field, property, operation (with argument kinds), enumeration and "
                         "other global\nthat scripts see, from the classes' own descriptions. docs/host-api.md is "
                         "this output.\n";
            return 0;
        }
        if (args[i] == "--format" && i + 1 < args.size()) {
            format = args[++i];
        } else if (args[i].starts_with("--format=")) {
            format = args[i].substr(9);
        } else {
            std::cerr << "gamehost api: unknown option '" << args[i] << "' (see gamehost api --help)\n";
            return 2;
        }
    }
    if (format != "md" && format != "json") {
        std::cerr << "gamehost api: --format is md or json, not '" << format << "'\n";
        return 2;
    }
    try {
        engine::Engine engine;
        engine::script::ScriptRuntime runtime;
        RegisterScriptApi(runtime);
        const auto classes = SortedClasses();
        std::set<std::string> names;
        for (const ClassDescription* c : classes) names.insert(c->FullName());
        const auto others = OtherGlobals(runtime, names);
        std::cout << (format == "md" ? Markdown(classes, others) : Json(classes, others));
        engine.Quit();
        engine.RunFrame();
    } catch (const std::exception& e) {
        std::cerr << "gamehost api: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace gamehost
