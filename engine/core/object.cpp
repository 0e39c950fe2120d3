#include "engine/core/object.h"

namespace engine {
namespace {
uint64_t NextInstanceId() {
    static uint64_t next = 1;  // main thread only
    return next++;
}
}  // namespace

Object::Object() : _instanceId(NextInstanceId()), _alive(std::make_shared<bool>(true)) {}
Object::~Object() { *_alive = false; }

}  // namespace engine
