/*
 * Keeps one process-wide table from path to a factory or a ready asset; Load fills an entry on
 * first use and then shares that asset.
 */
#include "engine/core/builtin_resources.h"

#include <map>

namespace engine {
namespace {

struct Entry {
    BuiltinResources::Factory factory;
    std::shared_ptr<Asset> loaded;
};

// The transparent std::less<> lets find take a string_view without building a string.
std::map<std::string, Entry, std::less<>>& Entries() {
    static std::map<std::string, Entry, std::less<>> entries;
    return entries;
}

}  // namespace

void BuiltinResources::Register(std::string path, Factory factory) {
    Entries()[std::move(path)] = Entry{std::move(factory), nullptr};
}

void BuiltinResources::Register(std::string path, std::shared_ptr<Asset> asset) {
    Entries()[std::move(path)] = Entry{nullptr, std::move(asset)};
}

std::shared_ptr<Asset> BuiltinResources::Load(std::string_view path) {
    auto it = Entries().find(path);
    if (it == Entries().end()) return nullptr;
    Entry& e = it->second;
    // A null result is not remembered: the factory runs again on the next Load.
    if (!e.loaded && e.factory) e.loaded = e.factory();
    return e.loaded;
}

bool BuiltinResources::Contains(std::string_view path) { return Entries().find(path) != Entries().end(); }

void BuiltinResources::Clear() { Entries().clear(); }

}  // namespace engine
