#pragma once
// The one guard of every C function the host hands to Lua: the bridge's bindings and the native modules'
// functions alike. Debian's Lua is built as C, so a Lua error long-jumps, and it must never jump over a live
// C++ frame. An entry point therefore runs its C++ body through GuardedEntry: an exception is caught and
// recorded (inside the catch block, without calling Lua, which could raise), and only once the catch block
// is over is the error pushed and raised. The bridge records into its runtime's core, a module into a plain
// buffer on the stack (see modules/lua_guard.h).
//
//   int Entry(lua_State* L) {
//       return GuardedEntry([&] { return Body(L); }, [&] { Record(L); }, [&] { return Raise(L); });
//   }
namespace engine::script {

// `body` returns its result count; `record` runs inside the catch block with the exception current (it may
// rethrow it with `throw;` to inspect it, and must not let anything escape); `raise` pushes the recorded
// error and raises it, and does not return.
template <class Body, class Record, class Raise>
inline int GuardedEntry(Body&& body, Record&& record, Raise&& raise) {
    int results;
    try {
        results = body();
    } catch (...) {
        record();
        results = -1;
    }
    if (results >= 0) return results;
    return raise();
}

}  // namespace engine::script
