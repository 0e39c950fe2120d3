/*
 * Gives Lua scripts JSON documents, compiled schemas and validators as userdata, built on
 * RapidJSON. Arguments become a RapidJSON document by copying another document, parsing text or
 * encoding a table, and the methods then read, change, write or validate that tree. A validator
 * shares ownership of its schema, which in turn owns the source it was compiled from, so scripts
 * may drop these objects in any order. Parse and validation failures come back as return values,
 * while wrong arguments and failed saves are thrown as errors.
 */
#include "engine/script/modules/json_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/script/modules/json_lua.h"
#include "engine/script/modules/lua_guard.h"
#include "engine/script/modules/lua_userdata.h"

namespace engine::script::modules {

namespace {

// These names tie a userdata to its C++ type: registration, type checks and collection must use
// the same one for a given struct.
constexpr const char* kDocumentMeta = "rapidjson.Document";
constexpr const char* kSchemaMeta = "rapidjson.SchemaDocument";
constexpr const char* kValidatorMeta = "rapidjson.SchemaValidator";

// A pointer may create array elements up to this index: beyond it a typo would allocate without bound.
constexpr rj::SizeType kMaxCreatedIndex = 1u << 20;

struct JsonDocument {
    rj::Document document;
};

// Members are destroyed in reverse order, so the compiled schema goes before the source it refers
// to. Keep source declared first.
struct JsonSchema {
    rj::Document source;  // the schema's own copy; the compiled schema points into it
    std::unique_ptr<rj::SchemaDocument> schema;
};

// The shared pointer keeps the schema alive even after Lua has collected its userdata. It is
// declared first so that it is released last, after the validator.
struct JsonValidator {
    std::shared_ptr<JsonSchema> schema;  // the validator points into it
    std::unique_ptr<rj::SchemaValidator> validator;
};

int CollectDocument(lua_State* L) {
    return CollectBoxed<JsonDocument>(L, kDocumentMeta);
}
int CollectSchema(lua_State* L) {
    return CollectBoxed<JsonSchema>(L, kSchemaMeta);
}
int CollectValidator(lua_State* L) {
    return CollectBoxed<JsonValidator>(L, kValidatorMeta);
}

// Returns null for anything that is not a Document, which lets callers go on to try other argument
// types.
JsonDocument* TestDocument(lua_State* L, int arg) {
    auto* box = TestBoxed<JsonDocument>(L, arg, kDocumentMeta);
    return box ? box->get() : nullptr;
}

// Fills `document` from a Lua argument: a Document, a table (or other encodable value) or JSON text.
void DocumentFromArgument(lua_State* L, int arg, rj::Document& document) {
    if (JsonDocument* other = TestDocument(L, arg)) {
        // The copy is built with the target's own allocator, so later edits to either tree do not
        // show up in the other.
        document.CopyFrom(other->document, document.GetAllocator());
        return;
    }
    if (lua_type(L, arg) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, arg, &length);
        // The parse message and result are dropped here, so bad text raises no error at this
        // point. Scripts that need the reason use parse, which returns it.
        std::string ignored;
        ParseJsonDocument(document, std::string_view(text, length), ignored);
        return;
    }
    if (lua_type(L, arg) == LUA_TTABLE) {
        LuaToJsonDocument(L, arg, document, JsonEncodeOptions{});
        return;
    }
    ThrowArgError(L, arg, "table or string");
}

int DocumentNew(lua_State* L) {
    // Counts arguments instead of testing for nil, so an explicit nil is rejected by the check
    // below while no argument at all gives an empty document.
    const bool hasArgument = lua_gettop(L) >= 1;
    if (hasArgument && lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TTABLE) {
        ThrowArgError(L, 1, "table or string");
    }
    // The box goes onto the stack before it is filled, so Lua already owns the document if reading
    // the argument fails.
    JsonDocument* doc = PushBoxed(L, kDocumentMeta, std::make_shared<JsonDocument>());
    if (hasArgument) DocumentFromArgument(L, 1, doc->document);
    return 1;
}

// Success gives true; failure gives nil and a message, the pair that Lua's assert expects.
int PushParseOutcome(lua_State* L, bool ok, const std::string& error) {
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

int DocumentParse(lua_State* L) {
    auto* doc = CheckBoxed<JsonDocument>(L, 1, kDocumentMeta);
    const std::string_view text = CheckStringArg(L, 2);
    std::string error;
    const bool ok = ParseJsonDocument(doc->document, text, error);
    return PushParseOutcome(L, ok, error);
}

int DocumentParseFile(lua_State* L) {
    auto* doc = CheckBoxed<JsonDocument>(L, 1, kDocumentMeta);
    const std::string path(CheckStringArg(L, 2));
    std::string contents;
    int errorNumber = 0;
    if (!ReadWholeFile(path, contents, errorNumber)) {
        return PushParseOutcome(L, false, "cannot open " + path + ": " + std::strerror(errorNumber));
    }
    std::string_view text(contents);
    // Skips a UTF-8 byte order mark, which is not part of the JSON text. substr shortens its count
    // for files under three bytes, so those need no separate check.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string error;
    const bool ok = ParseJsonDocument(doc->document, text, error);
    return PushParseOutcome(L, ok, error);
}

rj::Pointer CheckPointer(lua_State* L, int arg) {
    const std::string_view text = CheckStringArg(L, arg);
    rj::Pointer pointer(text.data(), text.size());
    // A pointer such as "a/b" is invalid because it lacks the leading slash. An empty string is
    // valid and means the whole document.
    if (!pointer.IsValid()) throw ScriptError("invalid JSON pointer", arg);
    return pointer;
}

int DocumentGet(lua_State* L) {
    auto* doc = CheckBoxed<JsonDocument>(L, 1, kDocumentMeta);
    const rj::Pointer pointer = CheckPointer(L, 2);
    // The default in argument 3 is used only when the path does not exist. A JSON null that is
    // present counts as found and is converted like any other value.
    if (const rj::Value* value = pointer.Get(doc->document)) {
        PushJsonValue(L, *value);
    } else if (lua_gettop(L) >= 3) {
        lua_pushvalue(L, 3);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// Counts container levels: a scalar is 0, [] is 1 and {"a": [1]} is 2.
int Depth(const rj::Value& value) {
    int deepest = 0;
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) deepest = std::max(deepest, Depth(member.value));
        return deepest + 1;
    }
    if (value.IsArray()) {
        for (const auto& element : value.GetArray()) deepest = std::max(deepest, Depth(element));
        return deepest + 1;
    }
    return 0;
}

// Walks the pointer like Pointer::Create would, refusing paths that would build huge arrays.
void CheckCreatable(const rj::Pointer& pointer, const rj::Value& root) {
    // Follows the part of the path that already exists; cursor becomes null once the path leaves
    // the document, and the remaining tokens are checked only for their size.
    const rj::Value* cursor = &root;
    for (std::size_t i = 0; i < pointer.GetTokenCount(); ++i) {
        const rj::Pointer::Token& token = pointer.GetTokens()[i];
        // Tokens that do not read as an array index carry the invalid marker, including "-", which
        // in a JSON pointer means the position after the last element.
        const bool isIndex = token.index != rj::kPointerInvalidIndex;
        if (cursor != nullptr && cursor->IsObject() && !isIndex) {
            auto member = cursor->FindMember(rj::Value(rj::StringRef(token.name, token.length)));
            cursor = member == cursor->MemberEnd() ? nullptr : &member->value;
        } else if (cursor != nullptr && cursor->IsArray() && isIndex) {
            // An existing array may grow by a bounded amount: with 10 elements, the highest index
            // allowed is 10 + 1048576 = 1048586.
            if (token.index > cursor->Size() + kMaxCreatedIndex) throw ScriptError("array index too large", 2);
            cursor = token.index < cursor->Size() ? &(*cursor)[token.index] : nullptr;
        } else {
            if (isIndex && token.index > kMaxCreatedIndex) throw ScriptError("array index too large", 2);
            // On an object a numeric token is a member name, so "/5" looks for the member "5".
            if (cursor != nullptr && cursor->IsObject() && isIndex) {
                auto member = cursor->FindMember(rj::Value(rj::StringRef(token.name, token.length)));
                cursor = member == cursor->MemberEnd() ? nullptr : &member->value;
            } else {
                cursor = nullptr;
            }
        }
    }
}

int DocumentSet(lua_State* L) {
    auto* doc = CheckBoxed<JsonDocument>(L, 1, kDocumentMeta);
    const rj::Pointer pointer = CheckPointer(L, 2);
    // The new value is built apart from the target, and both checks run before the target is
    // touched, so a refused call leaves it unchanged. The separate copy also allows a document to
    // be set inside itself.
    rj::Document value;
    if (JsonDocument* other = TestDocument(L, 3)) {
        value.CopyFrom(other->document, value.GetAllocator());
    } else {
        LuaToJsonDocument(L, 3, value, JsonEncodeOptions{});
    }
    // The path adds one level per token: "/a/b" with the value [1] counts as 2 + 1 = 3.
    if (static_cast<int>(pointer.GetTokenCount()) + Depth(value) > kJsonMaxNesting) {
        throw ScriptError("JSON value nested too deep");
    }
    CheckCreatable(pointer, doc->document);
    rj::Document::AllocatorType& allocator = doc->document.GetAllocator();
    // Copies once more, into the document's allocator, because the temporary and its memory end
    // with this function.
    pointer.Set(doc->document, rj::Value(value, allocator), allocator);
    return 0;
}

JsonEncodeOptions ReadPrettyOption(lua_State* L, int arg) {
    JsonEncodeOptions options;
    if (lua_isnoneornil(L, arg)) return options;
    CheckTableArg(L, arg);
    lua_pushliteral(L, "pretty");
    // A raw read, so no metamethod runs. The result follows Lua truth rules: 0 counts as true and
    // a missing field as false.
    lua_rawget(L, arg);
    options.pretty = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return options;
}

std::string Stringify(const rj::Document& document, const JsonEncodeOptions& options) {
    rj::StringBuffer buffer;
    bool ok = false;
    if (options.pretty) {
        rj::PrettyWriter<rj::StringBuffer> writer(buffer);
        ok = document.Accept(writer);
    } else {
        rj::Writer<rj::StringBuffer> writer(buffer);
        ok = document.Accept(writer);
    }
    // The writer reports failure for numbers without a JSON form, such as NaN and infinity; the
    // partial text is then discarded.
    if (!ok) throw ScriptError("document holds a value JSON cannot represent");
    return std::string(buffer.GetString(), buffer.GetSize());
}

int DocumentStringify(lua_State* L) {
    auto* doc = CheckBoxed<JsonDocument>(L, 1, kDocumentMeta);
    const std::string text = Stringify(doc->document, ReadPrettyOption(L, 2));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int DocumentSave(lua_State* L) {
    auto* doc = CheckBoxed<JsonDocument>(L, 1, kDocumentMeta);
    const std::string path(CheckStringArg(L, 2));
    // The text must be complete before the file is opened, because "wb" empties an existing file.
    // A document that cannot be written as JSON thus leaves the old file intact.
    const std::string text = Stringify(doc->document, ReadPrettyOption(L, 3));
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw ScriptError("cannot open " + path + ": " + std::strerror(errno));
    // fwrite may only fill a buffer, so a full disk can first show up in the flush. The unique_ptr
    // closes the file on the error path as well.
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
        throw ScriptError("cannot write " + path + ": " + std::strerror(errno));
    }
    return 0;
}

int SchemaNew(lua_State* L) {
    auto schema = std::make_shared<JsonSchema>();
    // Only a missing argument gives the empty schema, which accepts every document. An explicit
    // nil goes on to the argument check and is refused.
    if (lua_isnone(L, 1)) {
        schema->source.SetObject();
    } else {
        DocumentFromArgument(L, 1, schema->source);
    }
    // Compiled only after source is filled, as it refers to that tree. Moving the shared pointer
    // afterwards does not move the struct, so the reference stays valid.
    schema->schema = std::make_unique<rj::SchemaDocument>(schema->source);
    PushBoxed(L, kSchemaMeta, std::move(schema));
    return 1;
}

int ValidatorNew(lua_State* L) {
    // Checks the argument and raises the error if it is wrong. The second lookup then fetches the
    // shared pointer itself, so that the validator can share ownership.
    CheckBoxed<JsonSchema>(L, 1, kSchemaMeta);
    auto validator = std::make_shared<JsonValidator>();
    validator->schema = *TestBoxed<JsonSchema>(L, 1, kSchemaMeta);
    validator->validator = std::make_unique<rj::SchemaValidator>(*validator->schema->schema);
    PushBoxed(L, kValidatorMeta, std::move(validator));
    return 1;
}

int ValidatorValidate(lua_State* L) {
    rj::SchemaValidator& validator = *CheckBoxed<JsonValidator>(L, 1, kValidatorMeta)->validator;
    // A validator keeps its state between runs, so an earlier result must be cleared before it is
    // used again.
    validator.Reset();
    bool valid = false;
    if (JsonDocument* doc = TestDocument(L, 2)) {
        // Accept feeds the document to the validator as a stream of events, which ends early when
        // the validator rejects one.
        valid = doc->document.Accept(validator);
    } else {
        rj::Document temporary;
        DocumentFromArgument(L, 2, temporary);
        valid = temporary.Accept(validator);
    }
    if (valid && validator.IsValid()) {
        lua_pushboolean(L, 1);
        return 1;
    }
    rj::StringBuffer where;
    // The failure details must be read before the Reset below clears them. If a schema wants an
    // integer for age and the document holds a string, the message is: invalid "type" in document
    // at pointer "#/age".
    validator.GetInvalidDocumentPointer().StringifyUriFragment(where);
    std::string message = "invalid \"";
    message += validator.GetInvalidSchemaKeyword();
    message += "\" in document at pointer \"";
    message.append(where.GetString(), where.GetSize());
    message += "\"";
    validator.Reset();
    lua_pushboolean(L, 0);
    lua_pushlstring(L, message.data(), message.size());
    return 2;
}

}  // namespace
// moduleIndex must be an absolute stack index: each constructor is pushed before lua_setfield uses
// it, which would shift a relative one. Schemas get no methods, so scripts can only pass them to a
// validator.
void RegisterJsonDocumentTypes(lua_State* L, int moduleIndex) {
    static const luaL_Reg documentMethods[] = {
        {"parse", Guarded<DocumentParse>},
        {"parseFile", Guarded<DocumentParseFile>},
        {"get", Guarded<DocumentGet>},
        {"set", Guarded<DocumentSet>},
        {"stringify", Guarded<DocumentStringify>},
        {"save", Guarded<DocumentSave>},
        {nullptr, nullptr},
    };
    static const luaL_Reg validatorMethods[] = {
        {"validate", Guarded<ValidatorValidate>},
        {nullptr, nullptr},
    };
    NewClassMetatable(L, kDocumentMeta, documentMethods, CollectDocument);
    NewClassMetatable(L, kSchemaMeta, nullptr, CollectSchema);
    NewClassMetatable(L, kValidatorMeta, validatorMethods, CollectValidator);
    lua_pushcfunction(L, Guarded<DocumentNew>);
    lua_setfield(L, moduleIndex, "Document");
    lua_pushcfunction(L, Guarded<SchemaNew>);
    lua_setfield(L, moduleIndex, "SchemaDocument");
    lua_pushcfunction(L, Guarded<ValidatorNew>);
    lua_setfield(L, moduleIndex, "SchemaValidator");
}

}  // namespace engine::script::modules
