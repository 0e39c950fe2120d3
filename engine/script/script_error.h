#pragma once
// A script error that reached host code: the error message (with the chunk and line where Lua knows them)
// and the script stack at the moment it was raised.
#include <stdexcept>
#include <string>

#include "engine/core/log.h"

namespace engine::script {

//
// The one script error type of the bridge and the native modules. A native entry point that fails throws it
// too: with an argument index above 0 the script sees "bad argument #n to '...' (message)".
class ScriptError : public std::runtime_error, public CarriesOwnTrace {
public:
    ScriptError(std::string message, std::string traceback)
        : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
          _message(std::move(message)),
          _traceback(std::move(traceback)) {}
    explicit ScriptError(std::string message, int argument = 0)
        : std::runtime_error(message), _message(std::move(message)), _argument(argument) {}

    const std::string& Message() const { return _message; }
    const std::string& Traceback() const { return _traceback; }
    int Argument() const { return _argument; }  // 0: not about one argument

private:
    std::string _message;
    std::string _traceback;
    int _argument = 0;
};

}  // namespace engine::script
