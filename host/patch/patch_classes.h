#pragma once
// The content update's classes as scripts see them.
namespace host {
void RegisterPatchClasses();
}
