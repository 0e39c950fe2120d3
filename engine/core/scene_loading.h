#pragma once
// Scene loading as scripts reach it ("Engine.SceneManager"): static operations on the world's scenes.
namespace engine {

template <class T>
class ClassBuilder;

struct SceneLoading {
    static void Describe(ClassBuilder<SceneLoading>& c);
};

}  // namespace engine
