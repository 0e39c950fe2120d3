#pragma once
// The content manifest (SRC/content.json): groups become bundles; each entry rule picks files by path pattern
// and gives them a type, labels and an address.
//   {"buildTarget":"Android",
//    "groups":[{"name":"ui","entries":[{"path":"ui/*.json","type":"template","labels":["prefab"],
//                                        "address":"{stem}","dependencies":["icons"]}]}]}
// Patterns are relative to SRC with '/' between folders: '*' matches within one folder or file name, '**' any
// number of folders. Address templates use {stem} (file name without its last extension), {name} (file name)
// and {path} (path relative to SRC); the default is {path}.
#include <filesystem>
#include <string>
#include <vector>

namespace contentc {

struct EntryRule {
    std::string pattern;
    std::string type;
    std::vector<std::string> labels;
    std::string address = "{path}";
    std::vector<std::string> dependencies;
    size_t line = 0;
};

struct Group {
    std::string name;
    std::vector<EntryRule> entries;
    size_t line = 0;
};

struct Manifest {
    std::string buildTarget;
    std::vector<Group> groups;
};

// The content types the engine knows.
const std::vector<std::string>& KnownTypes();

// Throws engine::content::ContentError "<file>:<line>: <reason>".
Manifest ParseManifest(std::string_view text, const std::string& fileName);
Manifest ReadManifest(const std::filesystem::path& file);

}  // namespace contentc
