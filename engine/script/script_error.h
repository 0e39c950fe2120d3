#pragma once
// A script error that reached host code: the error message (with the chunk and line where Lua knows them)
// and the script stack at the moment it was raised.
#include <stdexcept>
#include <string>

namespace engine::script {

class ScriptError : public std::runtime_error {
public:
    ScriptError(std::string message, std::string traceback)
        : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
          _message(std::move(message)),
          _traceback(std::move(traceback)) {}

    const std::string& Message() const { return _message; }
    const std::string& Traceback() const { return _traceback; }

private:
    std::string _message;
    std::string _traceback;
};

}  // namespace engine::script
