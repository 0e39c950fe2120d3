/*
 * Turns the JSON text of a content manifest into a Manifest, or throws a ContentError at the first
 * fault found. ReadManifest loads the file and hands its text to ParseManifest, which walks the
 * JSON tree from the root through groups to entries. Reader does the checked access and ties each
 * error to the line of a node. Values are checked before a group is added to the result, so a
 * returned Manifest has unique group names, known types and relative patterns. Patterns are not
 * matched against files here, and dependency names are not looked up.
 */
#include "tools/contentc/manifest.h"

#include <algorithm>

#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"
#include "engine/content/json_tree.h"

namespace contentc {

using engine::content::ContentError;
using engine::content::JsonNode;

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. ParseManifest prints it in this order in its "unknown type" error.
const std::vector<std::string>& KnownTypes() {
    // "lua" is text the game's script host loads as a module named after the address's last part.
    static const std::vector<std::string> types = {"text",     "lua",          "sprite",          "atlas", "template",
                                                   "audio",    "font",         "material",        "localization",
                                                   "language-setting", "animation"};
    return types;
}

namespace {

// Checked access to JSON nodes. A failed check throws through Fail, so ParseManifest can use each
// result without testing it.
class Reader {
public:
    explicit Reader(std::string fileName) : _file(std::move(fileName)) {}

    // The node passed as "at" decides the reported line, so pass the one closest to the fault. For
    // a missing key that is the enclosing object, as the key has no node of its own.
    [[noreturn]] void Fail(const JsonNode& at, const std::string& why) const {
        throw ContentError(_file + ":" + std::to_string(at.line) + ": " + why);
    }

    const JsonNode& Member(const JsonNode& object, const char* key) const {
        const JsonNode* n = object.Find(key);
        if (!n) Fail(object, std::string("missing \"") + key + "\"");
        return *n;
    }

    // An empty string passes; callers that need text must check for it themselves, as is done for
    // buildTarget, path and address.
    std::string String(const JsonNode& n, const char* what) const {
        if (n.kind != JsonNode::Kind::String) Fail(n, std::string("\"") + what + "\" must be a string");
        return n.text;
    }

    // An empty array is accepted and gives an empty vector, but an empty string inside it is
    // refused. Order and duplicates are kept.
    std::vector<std::string> Strings(const JsonNode& n, const char* what) const {
        if (n.kind != JsonNode::Kind::Array) Fail(n, std::string("\"") + what + "\" must be an array of strings");
        std::vector<std::string> out;
        for (const JsonNode& item : n.items) {
            if (item.kind != JsonNode::Kind::String || item.text.empty())
                Fail(item, std::string("\"") + what + "\" must hold non-empty strings");
            out.push_back(item.text);
        }
        return out;
    }

    // Catches misspelt keys. Without it "label" instead of "labels" would be silently ignored,
    // because optional keys are only looked up by their exact name. A new manifest key must also
    // be added to the matching OnlyKeys call.
    void OnlyKeys(const JsonNode& object, std::initializer_list<const char*> keys) const {
        for (const auto& member : object.members) {
            const std::string& key = member.first;  // a named variable: lambdas may not capture bindings everywhere
            if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
                Fail(member.second, "unknown key \"" + key + "\"");
        }
    }

private:
    std::string _file;
};

// Accepts 1 to 100 characters. The name becomes part of a bundle's file name, so separators and
// dots are kept out. Explicit ASCII ranges make the result independent of the locale.
bool ValidGroupName(const std::string& name) {
    if (name.empty() || name.size() > 100) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace

Manifest ParseManifest(std::string_view text, const std::string& fileName) {
    const JsonNode root = engine::content::ParseJsonTree(text, fileName);
    Reader r(fileName);
    if (root.kind != JsonNode::Kind::Object) r.Fail(root, "the manifest must be a JSON object");
    r.OnlyKeys(root, {"buildTarget", "groups"});
    Manifest m;
    m.buildTarget = r.String(r.Member(root, "buildTarget"), "buildTarget");
    if (m.buildTarget.empty()) r.Fail(r.Member(root, "buildTarget"), "\"buildTarget\" must not be empty");
    const JsonNode& groups = r.Member(root, "groups");
    if (groups.kind != JsonNode::Kind::Array) r.Fail(groups, "\"groups\" must be an array");
    for (const JsonNode& g : groups.items) {
        if (g.kind != JsonNode::Kind::Object) r.Fail(g, "a group must be an object");
        r.OnlyKeys(g, {"name", "entries"});
        Group group;
        group.line = g.line;
        group.name = r.String(r.Member(g, "name"), "name");
        if (!ValidGroupName(group.name))
            r.Fail(r.Member(g, "name"), "group name '" + group.name + "' may use only letters, digits, '_' and '-'");
        // The comparison is exact, so "ui" and "UI" count as two groups. The current group joins
        // m.groups only after its entries are read, so it is never compared with itself.
        for (const Group& other : m.groups)
            if (other.name == group.name)
                r.Fail(r.Member(g, "name"), "group '" + group.name + "' is defined twice (first at line " +
                                                std::to_string(other.line) + ")");
        const JsonNode& entries = r.Member(g, "entries");
        if (entries.kind != JsonNode::Kind::Array || entries.items.empty())
            r.Fail(entries, "group '" + group.name + "' needs a non-empty \"entries\" array");
        for (const JsonNode& e : entries.items) {
            if (e.kind != JsonNode::Kind::Object) r.Fail(e, "an entry must be an object");
            r.OnlyKeys(e, {"path", "type", "labels", "address", "dependencies"});
            EntryRule rule;
            rule.line = e.line;
            const JsonNode& path = r.Member(e, "path");
            rule.pattern = r.String(path, "path");
            // ".." is searched for as plain text, not as a whole folder name, so "a..b.png" is
            // refused as well as "../b.png".
            if (rule.pattern.empty() || rule.pattern.front() == '/' || rule.pattern.find("..") != std::string::npos ||
                rule.pattern.find('\\') != std::string::npos)
                r.Fail(path, "path pattern '" + rule.pattern + "' must be relative, with '/' and without '..'");
            const JsonNode& type = r.Member(e, "type");
            rule.type = r.String(type, "type");
            const auto& known = KnownTypes();
            if (std::find(known.begin(), known.end(), rule.type) == known.end()) {
                std::string list;
                for (const std::string& t : known) list += (list.empty() ? "" : ", ") + t;
                r.Fail(type, "unknown type '" + rule.type + "' (known types: " + list + ")");
            }
            // labels, address and dependencies are optional. When one is absent, the default in
            // EntryRule stays, which for the address is "{path}".
            if (const JsonNode* labels = e.Find("labels")) rule.labels = r.Strings(*labels, "labels");
            if (const JsonNode* address = e.Find("address")) {
                rule.address = r.String(*address, "address");
                std::string rest = rule.address;
                // Checks each '{' up to the next '}'. For "ui/{stem}_{ext}" the first round
                // accepts "{stem}" and the second fails on "{ext}". With no closing brace the rest
                // of the string is taken as the name, so "{stem" is refused too. Nothing is
                // replaced here; the template is stored as written.
                for (size_t open = rest.find('{'); open != std::string::npos; open = rest.find('{', open + 1)) {
                    const size_t close = rest.find('}', open);
                    const std::string name =
                        close == std::string::npos ? rest.substr(open) : rest.substr(open, close - open + 1);
                    if (name != "{stem}" && name != "{name}" && name != "{path}")
                        r.Fail(*address,
                               "unknown placeholder '" + name + "' in address (use {stem}, {name} or {path})");
                }
                if (rule.address.empty()) r.Fail(*address, "\"address\" must not be empty");
            }
            if (const JsonNode* deps = e.Find("dependencies")) rule.dependencies = r.Strings(*deps, "dependencies");
            group.entries.push_back(std::move(rule));
        }
        m.groups.push_back(std::move(group));
    }
    // An empty groups array passes through the loop without an error, so it is caught here.
    if (m.groups.empty()) r.Fail(groups, "the manifest has no groups");
    return m;
}

Manifest ReadManifest(const std::filesystem::path& file) {
    // No result means there is no file, which is reported without a line number. An existing but
    // empty file goes on to the JSON parser instead.
    auto text = engine::content::ReadFileIfExists(file);
    if (!text) throw ContentError("missing manifest " + file.string());
    return ParseManifest(*text, file.string());
}

}  // namespace contentc
