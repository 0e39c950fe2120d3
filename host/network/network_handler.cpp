#include "host/network/network_handler.h"

#include <stdexcept>

#include "engine/net/http_client.h"

namespace Network {

namespace {

engine::Routine Finish(std::shared_ptr<engine::net::HttpOperation> request, NetworkHandler::Callback success,
                       NetworkHandler::Callback error) {
    co_await request;
    if (request->Succeeded()) success(request->Body());
    else error(request->Error());
}

void Require(const NetworkHandler::Callback& success, const NetworkHandler::Callback& error) {
    if (!success || !error) throw std::invalid_argument("NetworkHandler needs both a success and an error callback");
}

}  // namespace

engine::Routine NetworkHandler::PostWebRequest(std::string url, std::optional<engine::net::Form> data, Callback success,
                                               Callback error) {
    Require(success, error);
    engine::net::Form form = data ? std::move(*data) : engine::net::Form{};
    co_await Finish(engine::net::HttpClient::Default().Post(std::move(url), form, kTimeoutSeconds), std::move(success),
                    std::move(error));
}

engine::Routine NetworkHandler::GetWebRequest(std::string url, Callback success, Callback error) {
    Require(success, error);
    co_await Finish(engine::net::HttpClient::Default().Get(std::move(url), kTimeoutSeconds), std::move(success),
                    std::move(error));
}

}  // namespace Network
