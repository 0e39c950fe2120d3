// devserver: see HelpText() in command_line.cpp.
#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "tools/devserver/command_line.h"
#include "tools/devserver/dev_server.h"

int main(int argc, char** argv) {
    using namespace devserver;
    CommandLine line;
    try {
        line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "devserver: " << e.what() << "\nTry 'devserver --help'.\n";
        return 2;
    }
    if (line.help) {
        std::cout << HelpText();
        return 0;
    }

    // The signals are taken synchronously by sigwait below; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    DevServer server;
    try {
        LoadSecrets(line.options, line.settingsFile, [](const char* name) { return std::getenv(name); });
        const int port = server.Start(line.options);
        for (const Fault& fault : line.faults) server.AddFault(fault);
        std::cout << "devserver listening on http://127.0.0.1:" << port << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "devserver: " << e.what() << "\n";
        return 1;
    }
    int received = 0;
    if (!line.faults.empty() && line.faultsForSeconds > 0) {
        // The server "comes back" after the given time: the faults go, the stop signals still stop it.
        timespec wait{line.faultsForSeconds, 0};
        received = sigtimedwait(&stopSignals, nullptr, &wait);
        if (received < 0) {
            server.ClearFaults();
            std::cout << "devserver: injected faults cleared" << std::endl;
            sigwait(&stopSignals, &received);
        }
    } else {
        sigwait(&stopSignals, &received);
    }
    server.Stop();
    return 0;
}
