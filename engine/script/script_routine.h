#pragma once
// Script coroutines as engine routines, and the values scripts hand back to wait on.
//
// What a script yields (or a function returns) to wait on:
//   nil                          the next frame (as does any value that is not a wait)
//   Engine.WaitSeconds(s)        scaled seconds;   Engine.WaitRealSeconds(s)  unscaled seconds
//   Engine.WaitEndOfFrame()      the end of this frame;  Engine.WaitFixedStep()  the next fixed step
//   a routine handle             until that routine has ended (component:StartRoutine returns one)
//   a routine from the host      runs it as a child and waits for it
//   an asynchronous operation    until it is done
//   a coroutine or a function    runs it as a child coroutine and waits for it
#include <vector>

#include "engine/core/routine.h"
#include "engine/script/script_ref.h"
#include "engine/script/script_value.h"

namespace engine::script {

// Runs `function` (or resumes a coroutine given as a thread) as a coroutine: each value it yields is
// waited on as above, then it is resumed. A script error ends the routine with ScriptError.
Routine RunCoroutine(ScriptValue functionOrThread, std::vector<ScriptValue> args = {});

// Waits on one value as above.
Routine WaitOn(ScriptValue value);

}  // namespace engine::script
