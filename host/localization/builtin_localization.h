#pragma once
// The start-up texts that ship beside the executable (in resources/), offered as built-in resources before
// the content catalogue is up:
//   <dir>/LanguageSetting.json             -> "LanguageSetting"               (a LanguageSetting)
//   <dir>/<code>/data/splash_common.json   -> "<code>/data/splash_common"     (a LocalizationContainer)
// and likewise every other .json file below <dir>: its path without ".json" names a LocalizationContainer.
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Reads every file at once, so a broken file stops the start rather than a later lookup. Returns the
// resource paths registered, sorted; a missing folder registers nothing. Throws engine::content::ContentError
// naming the file and line of a file that does not parse.
std::vector<std::string> RegisterBuiltinLocalization(const std::filesystem::path& dir);

// <directory of the executable>/resources
std::filesystem::path DefaultBuiltinLocalizationDir();

}  // namespace host
