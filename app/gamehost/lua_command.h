#pragma once
// `gamehost lua FILE [ARGS]`: runs one Lua file in a script runtime with the host API and the native
// modules, without booting a game. `arg` is set as the stand-alone interpreter sets it (the script at 0, its
// arguments from 1, what came before it at negative indices) and the arguments are also the chunk's `...`.
// Returns the exit status: 0 when the file ran, 1 (with the message and traceback on standard error) when
// it failed; a script's os.exit ends the process with its own status.
namespace engine::script {
class ScriptRuntime;
}

namespace gamehost {

// Registers every class scripts see, as the game's runtime has them, and the extension methods.
void RegisterScriptApi(engine::script::ScriptRuntime& runtime);

int RunLuaCommand(int argc, char** argv, int scriptIndex);

}  // namespace gamehost
