#pragma once
// Registers the descriptions of every interface class and asset type, so that templates, content and
// scripts can find them by name before any of them has been used from C++.
namespace engine::ui {

void RegisterUiClasses();

}  // namespace engine::ui
