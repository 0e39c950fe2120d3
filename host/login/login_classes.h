#pragma once
// The login subsystem's classes and its part of the game cleanup.
struct BootServices;

namespace host {

void RegisterLoginClasses();
void BindLoginServices(BootServices& services);  // loginCleanup

}  // namespace host
