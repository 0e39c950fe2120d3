#pragma once
// Where a piece of content is: what the host keeps in lists and hands back to size and download requests.
#include <string>

namespace engine {
template <class T>
class RecordBuilder;
}

namespace engine::content {

struct ContentLocation {
    std::string address;
    std::string type;
    std::string bundle;     // bundle name
    std::string path;       // path inside the bundle
    std::string catalogId;  // the catalogue it came from ("builtin" or "remote")
    bool operator==(const ContentLocation&) const = default;
    // Scripts see a location as a table with these five keys (Engine.ContentLocation).
    static void DescribeRecord(RecordBuilder<ContentLocation>& r);
};

}  // namespace engine::content
