/*
 * Makes LogOutputHandler known to the engine by asking for its class description.
 */
#include "host/network/network_registration.h"

#include "host/network/log_output_handler.h"

namespace host {

void RegisterNetworkClasses() { engine::ClassOf<LogOutputHandler>(); }

}  // namespace host
