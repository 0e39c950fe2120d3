#pragma once
// `gamehost api [--format md|json]`: the host API reference, printed from the classes' own descriptions
// and the globals the script runtime offers. docs/host-api.md is its Markdown output.
#include <string>
#include <vector>

namespace gamehost {

int RunApiCommand(const std::vector<std::string>& args);  // the arguments after "api"; returns the exit status

}  // namespace gamehost
