#pragma once
// The sample game's back end on loopback for tests of the gamehost executable: its content built by contentc
// and served as bundle number 1, the dev server as login server, content host and log intake, and a
// settings file pointing the game at it (with a fresh random request-signing key).
#include <filesystem>
#include <string>

#include "tools/devserver/dev_server.h"

class DevBackend {
public:
    explicit DevBackend(const std::string& name);  // a scratch folder of that name under the temp dir
    ~DevBackend();

    // The settings file, with `extra` appended inside its JSON object (", \"member\": ...").
    std::filesystem::path WriteSettings(const std::string& extra = "") const;

    std::filesystem::path dir;
    std::string key;
    std::string token = "0f0e0d0c-0b0a-4988-8776-655443322110";
    std::string receiptKey;  // the store's receipt key the dev server checks receipts with (random)
    devserver::DevServer server;
    int port = 0;
};
