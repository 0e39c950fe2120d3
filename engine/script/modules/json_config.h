#pragma once
// Include this instead of RapidJSON headers. The module's copy of RapidJSON lives in its own namespace so
// that its checks can throw (a failed check must become a Lua error, never an abort) without clashing with
// other users of RapidJSON in the same program, who keep the default checks.

#include <stdexcept>

#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(GH_MODULE_RAPIDJSON)
#error "json_config.h must come before any other RapidJSON include in this translation unit"
#endif

#define GH_MODULE_RAPIDJSON 1
#define RAPIDJSON_NAMESPACE gh_module_rapidjson
#define RAPIDJSON_NAMESPACE_BEGIN namespace gh_module_rapidjson {
#define RAPIDJSON_NAMESPACE_END }
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : throw std::logic_error("json check failed: " #x))

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace engine::script::modules {
namespace rj = ::gh_module_rapidjson;
}  // namespace engine::script::modules
