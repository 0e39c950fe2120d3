#pragma once
// The server requests as the composition root wires them in: their classes made known by name.
namespace host {

void RegisterNetworkClasses();

}  // namespace host
