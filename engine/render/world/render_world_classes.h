#pragma once
// Registers the descriptions of cameras and renderers before scripts or templates name them.
namespace engine::render {

void RegisterRenderWorldClasses();

}  // namespace engine::render
