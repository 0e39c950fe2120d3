#pragma once
// HTTP requests and HTML forms as scripts use them ("Engine.WebRequest", "Engine.WebForm"):
//
//   local form = Engine.WebForm.New()
//   form:AddField("id", "42")
//   local request = Engine.WebRequest.Post(url, form)
//   coroutine.yield(request:SendWebRequest())   -- resumes in the first frame after the answer
//   if request.succeeded then use(request.text) else warn(request.error) end
//
// Both are held by scripts like loaded content (the script's reference keeps them alive), which is why they
// are assets. A request goes out on the default HTTP client; scripts cannot turn TLS verification off.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/core/object.h"
#include "engine/net/form.h"
#include "engine/net/http_client.h"

namespace engine {
template <class T>
class ClassBuilder;
}

namespace engine::net {

class WebForm : public Asset {
public:
    static void Describe(ClassBuilder<WebForm>& c);
    static std::shared_ptr<WebForm> New() { return std::make_shared<WebForm>(); }

    void AddField(std::string name, std::string value) { _form.Add(std::move(name), std::move(value)); }
    void AddIntegerField(std::string name, int64_t value) { AddField(std::move(name), std::to_string(value)); }
    const Form& GetForm() const { return _form; }

private:
    Form _form;
};

class WebRequest : public Asset, public AsyncOperation {
public:
    static void Describe(ClassBuilder<WebRequest>& c);

    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> PostForm(std::string url, std::shared_ptr<WebForm> form);
    static std::shared_ptr<WebRequest> PostBody(std::string url, std::string body, std::string contentType);

    void SetRequestHeader(std::string name, std::string value);
    // Starts the request (once: a second call is an error) and returns it, to be waited on.
    std::shared_ptr<WebRequest> SendWebRequest();
    void Abort();

    bool IsDone() const override { return _operation && _operation->IsDone(); }
    float Progress() const override { return _operation ? _operation->Progress() : 0.0f; }

    const std::string& Url() const { return _request.url; }
    std::string Method() const { return _request.method == HttpMethod::Post ? "POST" : "GET"; }
    double Timeout() const { return _request.timeoutSeconds; }
    void SetTimeout(double seconds);
    bool Sent() const { return _operation != nullptr; }
    bool Succeeded() const { return _operation && _operation->Succeeded(); }
    int64_t ResponseCode() const { return _operation ? _operation->Status() : 0; }
    std::string Text() const { return _operation ? _operation->Body() : std::string(); }
    std::string Error() const { return _operation ? _operation->Error() : std::string(); }

private:
    void RequireUnsent(const char* what) const;

    HttpRequest _request;
    std::shared_ptr<HttpOperation> _operation;
};

// Registers the descriptions of this folder's script classes.
void RegisterNetClasses();

}  // namespace engine::net
