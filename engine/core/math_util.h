#pragma once
// The engine's scalar maths as scripts call it ("Engine.MathUtil"): the float helpers of engine::math and
// the rounding, power-of-two and angle helpers scripts keep needing beside Lua's math library.
namespace engine {

template <class T>
class ClassBuilder;

struct MathUtil {
    static void Describe(ClassBuilder<MathUtil>& c);
};

}  // namespace engine
