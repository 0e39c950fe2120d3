#pragma once
// The preference store as scripts reach it ("Engine.Prefs"): static operations on the process-wide store.
#include <cstdint>
#include <string>

namespace engine {
template <class T>
class ClassBuilder;
}

namespace engine::prefs {

struct Prefs {
    static void Describe(ClassBuilder<Prefs>& c);
};

// Registers the descriptions of this folder's script classes.
void RegisterPrefsClasses();

}  // namespace engine::prefs
