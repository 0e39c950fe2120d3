#pragma once
// The boot subsystem's classes as scripts and templates see them: makes each class's description known.
namespace host {
void RegisterBootClasses();
}
