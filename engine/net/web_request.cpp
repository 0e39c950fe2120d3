/*
 * Gives scripts forms and web requests on top of the HTTP client. The factories check the address
 * and fill an HttpRequest, which can be changed until SendWebRequest hands a copy to the default
 * client and keeps the returned operation. From then on that operation supplies progress, result
 * and error, and its presence marks the request as sent. Wrong use throws at the call, while
 * network failures show up in the operation.
 */
#include "engine/net/web_request.h"

#include <stdexcept>

#include "engine/core/reflection.h"

namespace engine::net {

void WebForm::Describe(ClassBuilder<WebForm>& c) {
    c.Name("WebForm")
        .Namespace("Engine")
        .StaticMethod("New", &WebForm::New)
        .Method("AddField", &WebForm::AddField)
        .Method("AddField", &WebForm::AddIntegerField)
        .Property("fieldCount", [](const WebForm& f) { return static_cast<int64_t>(f.GetForm().Size()); });
}

// Both Post overloads end in PostBody: one takes a form, the other raw text with an optional
// content type. Timeout is registered with a setter; the other properties have a getter alone.
void WebRequest::Describe(ClassBuilder<WebRequest>& c) {
    c.Name("WebRequest")
        .Namespace("Engine")
        .StaticMethod("Get", &WebRequest::Get)
        .StaticMethod("Post", &WebRequest::PostForm)
        .StaticMethod("Post", &WebRequest::PostBody, Defaults(std::string("application/x-www-form-urlencoded")))
        .Method("SetRequestHeader", &WebRequest::SetRequestHeader)
        .Method("SendWebRequest", &WebRequest::SendWebRequest)
        .Method("Abort", &WebRequest::Abort)
        .Property("url", &WebRequest::Url)
        .Property("method", &WebRequest::Method)
        .Property("timeout", &WebRequest::Timeout, &WebRequest::SetTimeout)
        .Property("isDone", &WebRequest::IsDone)
        .Property("progress", &WebRequest::Progress)
        .Property("succeeded", &WebRequest::Succeeded)
        .Property("responseCode", &WebRequest::ResponseCode)
        .Property("text", &WebRequest::Text)
        .Property("error", &WebRequest::Error);
}

namespace {
// The comparison is case-sensitive and looks at the scheme alone; the rest of the address is left
// to the client.
std::shared_ptr<WebRequest> Checked(std::string url) {
    // The client refuses other schemes too; saying so here gives the script its error at the call.
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        throw std::invalid_argument("a web request needs an http:// or https:// address");
    return std::make_shared<WebRequest>();
}
}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    auto r = Checked(url);
    r->_request.url = std::move(url);
    return r;
}

// Encodes the form at once, so fields added later are not sent. A null form gives an empty body.
std::shared_ptr<WebRequest> WebRequest::PostForm(std::string url, std::shared_ptr<WebForm> form) {
    return PostBody(std::move(url), form ? form->GetForm().Encode() : std::string(),
                    "application/x-www-form-urlencoded");
}

std::shared_ptr<WebRequest> WebRequest::PostBody(std::string url, std::string body, std::string contentType) {
    auto r = Checked(url);
    r->_request.method = HttpMethod::Post;
    r->_request.url = std::move(url);
    r->_request.body = std::move(body);
    r->_request.contentType = std::move(contentType);
    return r;
}

// The client works on its own copy after sending, so a later change would have no effect; throwing
// makes that visible.
void WebRequest::RequireUnsent(const char* what) const {
    if (_operation) throw std::logic_error(std::string(what) + " after the request was sent");
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
    RequireUnsent("SetRequestHeader");
    // A line break would let a value smuggle further headers into the request.
    for (const std::string* part : {&name, &value})
        if (part->find_first_of("\r\n") != std::string::npos)
            throw std::invalid_argument("a header name or value cannot hold a line break");
    if (name.empty() || name.find(':') != std::string::npos)
        throw std::invalid_argument("a header needs a name without ':'");
    // Appends without looking for the name, so setting a header twice sends both.
    _request.headers.emplace_back(std::move(name), std::move(value));
}

void WebRequest::SetTimeout(double seconds) {
    RequireUnsent("timeout set");
    _request.timeoutSeconds = seconds;
}

std::shared_ptr<WebRequest> WebRequest::SendWebRequest() {
    RequireUnsent("SendWebRequest");
    // Passes a copy, which keeps Url, Method and Timeout readable afterwards. Send returns an
    // operation even when the start fails, so a failed request counts as sent too and cannot be
    // sent again.
    _operation = HttpClient::Default().Send(_request);
    return std::static_pointer_cast<WebRequest>(shared_from_this());
}

void WebRequest::Abort() {
    // Before sending this does nothing, and the request can still be sent later.
    if (_operation) _operation->Abort();
}

void RegisterNetClasses() {
    ClassOf<WebForm>();
    ClassOf<WebRequest>();
}

}  // namespace engine::net
