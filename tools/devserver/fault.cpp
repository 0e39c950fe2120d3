/*
 * Turns a JSON description of a fault into a Fault and corrupts body bytes for the wrong-bytes
 * kind. One table of kinds and names serves both directions, so the text ParseFault accepts as a
 * kind is what FaultKindName gives back for it. ParseFault checks each member as it meets it and
 * the required ones at the end. FlipBytes keeps no state and works from the offset it is given.
 */
#include "tools/devserver/fault.h"

#include <rapidjson/document.h>

#include <stdexcept>

namespace devserver {
namespace {

constexpr size_t kFlipStride = 1024;

constexpr std::pair<FaultKind, std::string_view> kNames[] = {
    {FaultKind::Slow, "slow"},           {FaultKind::Reset, "reset"},        {FaultKind::WrongBytes, "wrong-bytes"},
    {FaultKind::Status500, "status500"}, {FaultKind::NoAnswer, "no-answer"},
};

}  // namespace

std::string_view FaultKindName(FaultKind kind) {
    for (const auto& [k, name] : kNames) {
        if (k == kind) return name;
    }
    return "unknown";
}

Fault ParseFault(std::string_view json) {
    rapidjson::Document doc;
    // The iterative parser keeps its stack on the heap, so deeply nested input cannot exhaust the
    // call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) throw std::invalid_argument("fault: expected a JSON object");
    Fault fault;
    bool hasPath = false;
    bool hasKind = false;
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
        const std::string_view name(m->name.GetString(), m->name.GetStringLength());
        const auto& value = m->value;
        if (name == "path") {
            if (!value.IsString()) throw std::invalid_argument("fault: \"path\" must be a string");
            fault.path.assign(value.GetString(), value.GetStringLength());
            if (fault.path.empty() || fault.path.front() != '/') {
                throw std::invalid_argument("fault: \"path\" must start with \"/\"");
            }
            hasPath = true;
        } else if (name == "kind") {
            if (!value.IsString()) throw std::invalid_argument("fault: \"kind\" must be a string");
            const std::string_view kind(value.GetString(), value.GetStringLength());
            for (const auto& [k, kindName] : kNames) {
                if (kindName == kind) {
                    fault.kind = k;
                    hasKind = true;
                }
            }
            if (!hasKind) throw std::invalid_argument("fault: unknown \"kind\"");
        } else if (name == "delayMs") {
            // IsInt refuses fractions and numbers beyond 32 bits; when the member is absent,
            // delayMs keeps its initial 0.
            if (!value.IsInt() || value.GetInt() < 0) {
                throw std::invalid_argument("fault: \"delayMs\" must be a non-negative integer");
            }
            fault.delayMs = value.GetInt();
        } else {
            throw std::invalid_argument("fault: unknown member \"" + std::string(name) + "\"");
        }
    }
    if (!hasPath || !hasKind) throw std::invalid_argument("fault: \"path\" and \"kind\" are required");
    return fault;
}

void FlipBytes(char* data, size_t size, size_t offset) {
    // Distance from the start of this chunk to the next multiple of 1024: offset 1000 gives 24.
    // The outer modulo turns 1024 into 0 for offsets such as 2048, where the chunk's first byte
    // itself must be inverted.
    size_t first = (kFlipStride - offset % kFlipStride) % kFlipStride;
    for (size_t i = first; i < size; i += kFlipStride) data[i] = static_cast<char>(~data[i]);
}

}  // namespace devserver
