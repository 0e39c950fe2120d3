#pragma once
namespace engine::tween {
// Registers the tween library's class descriptions (for scripts and diagnostics).
void RegisterTweenClasses();
}  // namespace engine::tween
