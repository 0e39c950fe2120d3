/*
 * Builds a complete throwaway back end for one test: a scratch folder, the sample's content built
 * into it, random keys, and a running dev server. The constructor works in that order because the
 * server serves from the folder and takes the keys, and WriteSettings needs the port and key it
 * leaves behind.
 */
#include "tests/app/dev_backend.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "tools/contentc/content_builder.h"

namespace fs = std::filesystem;

namespace {
std::string RandomKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 rng(std::random_device{}());
    std::string key;
    for (int i = 0; i < 32; ++i) key += alphabet[rng() % 62];
    return key;
}
}  // namespace

DevBackend::DevBackend(const std::string& name) {
    dir = fs::temp_directory_path() / ("gamehost-" + name + "-" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same name and process id would mix old files into
    // this one.
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    contentc::BuildContent(fs::path(GH_SOURCE_DIR) / "examples/game/content", dir / "root/Android/1");
    key = RandomKey();
    receiptKey = RandomKey();
    // Port 0 lets the system pick a free one; Start's result is the port really in use, which the
    // settings then name.
    port = server.Start({.root = dir / "root",
                         .port = 0,
                         .dbFile = "",
                         .verifyKey = key,
                         .customerToken = token,
                         .versionsFile = "",
                         .receiptKey = receiptKey});
}

DevBackend::~DevBackend() {
    // The server works out of dir, so it stops before the folder goes.
    server.Stop();
    fs::remove_all(dir);
}

fs::path DevBackend::WriteSettings(const std::string& extra) const {
    const std::string local = "127.0.0.1:" + std::to_string(port);
    std::ofstream out(dir / "settings.json");
    out << R"({"S3Address":"http://)" << local << R"(","VerifyKey":")" << key << R"(",
  "LoginServers":{"LIVE":"http://live.invalid","STAGING":"http://staging.invalid:16006",
    "DEVELOPMENT":"http://dev.invalid:16006","LOCAL":")"
        << local << R"(","DEV3":"http://dev3.invalid:16006",
    "DEV6":"http://dev6.invalid:16006"},
  "AppStoreUrls":{"Android_Global":["com.android.vending","https://store.invalid/details?id=com.example.gamehost"]},
  "serverType":"LOCAL","opid":"Android_Global","LogIntakeAddress":"http://)"
        << local << R"(",
  "customerToken":")"
        << token << "\"" << extra << "}";
    return dir / "settings.json";
}
