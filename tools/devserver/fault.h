#pragma once
// Faults injected into answers so that clients can be tested against a misbehaving server.
#include <string>
#include <string_view>

namespace devserver {

enum class FaultKind {
    Slow,        // wait delayMs (default 1000) before answering
    Reset,       // send the headers and about half of the body, then close the connection
    WrongBytes,  // invert one byte in every 1024 of the body (from its first byte); length unchanged
    Status500,   // answer 500 with a JSON error instead of the real answer
    NoAnswer,    // hold the request for delayMs (default and at most 30 s) or until the server stops
};

struct Fault {
    std::string path;  // applies to every request path that starts with this prefix
    FaultKind kind = FaultKind::Slow;
    int delayMs = 0;

    bool AppliesTo(std::string_view requestPath) const { return requestPath.substr(0, path.size()) == path; }
};

inline constexpr int kDefaultSlowMs = 1000;
inline constexpr int kMaxHoldMs = 30000;

std::string_view FaultKindName(FaultKind kind);  // "slow", "reset", "wrong-bytes", "status500", "no-answer"

// {"path":"/x","kind":"slow"|"reset"|"wrong-bytes"|"status500"|"no-answer","delayMs":N}; "path" and "kind"
// are required. Throws std::invalid_argument with a readable reason.
Fault ParseFault(std::string_view json);

// Inverts bytes of `data`, which starts at `offset` within the whole body, at body offsets that are
// multiples of 1024, so that a resumed range is corrupted the same way as a full download.
void FlipBytes(char* data, size_t size, size_t offset);

}  // namespace devserver
