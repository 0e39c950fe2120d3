// The "pb" module's encode and decode (Lua table <-> bytes) against libprotobuf's generated C++ serialize and
// parse of the same message, in the same run: a record of 50 fields with nested and repeated fields, and a
// batch of such records about 1 MB long. Repetitions are interleaved; the ratios (ours / generated) are
// taken per repetition and printed as median, min and max against the 3x target. For reference beside them:
// the bare Lua API walk of the encode cases' tables (a floor for reading them), and an empty message's encode.
#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdlib>
#include <lua.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_table.h"
#include "engine/script/lua_heap.h"
#include "engine/script/modules/modules.h"
#include "pb_bench.pb.h"

namespace {

void Fill(bench::Stat& stat, int seed) {
    stat.set_id(seed);
    stat.set_value(int64_t{seed} * 1000003);
    stat.set_label("stat-" + std::to_string(seed));
    stat.set_scale(static_cast<float>(seed) * 0.5f);
}

void Fill(bench::Record& r, int seed) {
    r.set_f1(seed);
    r.set_f2(int64_t{seed} << 33);
    r.set_f3(static_cast<uint32_t>(seed) * 7u);
    r.set_f4(uint64_t{0xFEDCBA9876543210u} + static_cast<uint64_t>(seed));
    r.set_f5(-seed);
    r.set_f6(-(int64_t{seed} << 20));
    r.set_f7(static_cast<uint32_t>(seed) | 0x80000000u);
    r.set_f8(static_cast<uint64_t>(seed) << 40);
    r.set_f9(-seed * 3);
    r.set_f10(-(int64_t{seed} << 35));
    r.set_f11(1.25f * static_cast<float>(seed));
    r.set_f12(3.5 * seed);
    r.set_f13(true);
    r.set_f14("name of record " + std::to_string(seed));
    r.set_f15(std::string(24, static_cast<char>(seed & 0x7F)));
    r.set_f16(bench::TIER_GOLD);
    r.set_f17(seed + 17);
    r.set_f18(int64_t{seed} * 99991);
    r.set_f19(static_cast<uint32_t>(seed) + 19u);
    r.set_f20(0.1 * seed);
    r.set_f21("twenty-one");
    r.set_f22("a somewhat longer text field to carry some bytes along");
    r.set_f23("x");
    r.set_f24(24);
    r.set_f25(-25);
    r.set_f26(int64_t{1} << 50);
    r.set_f27(27.5f);
    r.set_f28(true);
    r.set_f29(bench::TIER_SILVER);
    r.set_f30(30);
    Fill(*r.mutable_f31(), seed + 31);
    Fill(*r.mutable_f32(), seed + 32);
    Fill(*r.mutable_f33(), seed + 33);
    for (int i = 0; i < 8; ++i) {
        r.add_f34(i * seed);
        r.add_f35(int64_t{i} << 40);
        r.add_f36(i * 0.25);
        r.add_f37("item " + std::to_string(i));
        Fill(*r.add_f38(), seed + i);
        r.add_f39(i % 2 ? bench::TIER_GOLD : bench::TIER_SILVER);
        r.add_f49(static_cast<uint32_t>(i) * 1000u);
    }
    for (int i = 0; i < 4; ++i) {
        (*r.mutable_f40())["key" + std::to_string(i)] = i;
        Fill((*r.mutable_f41())[i], seed + 100 + i);
    }
    r.set_f42("forty-two");
    r.set_f43(43);
    r.set_f44(-44);
    r.set_f45(45);
    r.set_f46(46.75);
    r.set_f47(true);
    r.set_f48(-48);
    Fill(*r.mutable_f50(), seed + 50);
}

// One Lua state per case, holding nothing but the schema and (to encode) the table: the collector of a
// decode case then walks only what that case made, as a parse into a fresh C++ message frees only its own.
// Its memory comes from the allocator the product's script runtime gives its state (engine::script::LuaHeap).
class LuaCase {
public:
    explicit LuaCase(const std::string& schema) : L(_heap.NewState()) {
        luaL_openlibs(L);
        luaL_requiref(L, "pb", luaopen_pb, 1);
        lua_pop(L, 1);
        lua_getglobal(L, "pb");
        lua_getfield(L, -1, "load");
        lua_pushlstring(L, schema.data(), schema.size());
        lua_call(L, 1, 1);
        if (!lua_toboolean(L, -1)) std::abort();
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT);
    }
    ~LuaCase() { lua_close(L); }
    LuaCase(const LuaCase&) = delete;
    LuaCase& operator=(const LuaCase&) = delete;

    // pb.decode(type, bytes), as a script calls it; pushes the table.
    void Decode(const char* type, const std::string& bytes) {
        lua_getglobal(L, "pb");
        lua_getfield(L, -1, "decode");
        lua_remove(L, -2);
        lua_pushstring(L, type);
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_call(L, 2, 1);
    }
    // The table the encode cases write: decoded once from the same bytes and kept as a global.
    void Keep(const char* type, const std::string& bytes) {
        Decode(type, bytes);
        lua_setglobal(L, "message");
        lua_gc(L, LUA_GCCOLLECT);
    }
    // pb.encode(type, message); returns the size of the bytes.
    std::size_t Encode(const char* type) {
        lua_getglobal(L, "pb");
        lua_getfield(L, -1, "encode");
        lua_remove(L, -2);
        lua_pushstring(L, type);
        lua_getglobal(L, "message");
        lua_call(L, 2, 1);
        std::size_t size = 0;
        lua_tolstring(L, -1, &size);
        lua_pop(L, 1);
        return size;
    }

private:
    engine::script::LuaHeap _heap;  // declared before L: made first, destroyed after lua_close

public:
    lua_State* const L;
};

std::string Schema() {
    google::protobuf::FileDescriptorSet set;
    bench::Record::descriptor()->file()->CopyTo(set.add_file());
    return set.SerializeAsString();
}

struct Fixture {
    bench::Record record;
    bench::Batch batch;
    std::string recordBytes;
    std::string batchBytes;
    std::string schema = Schema();
    LuaCase encodeRecord{schema}, decodeRecord{schema}, encodeBatch{schema}, decodeBatch{schema}, encodeEmpty{schema};

    Fixture() {
        Fill(record, 7);
        recordBytes = record.SerializeAsString();
        for (std::size_t size = 0; size < (1u << 20);) {
            bench::Record* added = batch.add_records();
            Fill(*added, batch.records_size());
            size += added->ByteSizeLong() + 3;
        }
        batchBytes = batch.SerializeAsString();
        encodeRecord.Keep("bench.Record", recordBytes);
        encodeBatch.Keep("bench.Batch", batchBytes);
        encodeEmpty.Keep("bench.Stat", "");
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void GeneratedSerialize(benchmark::State& state, bool big) {
    Fixture& f = Shared();
    const google::protobuf::Message& message = big ? static_cast<const google::protobuf::Message&>(f.batch) : f.record;
    std::string out;
    for (auto _ : state) {
        out.clear();
        message.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void GeneratedParse(benchmark::State& state, bool big) {
    Fixture& f = Shared();
    const std::string& bytes = big ? f.batchBytes : f.recordBytes;
    for (auto _ : state) {
        // A fresh message each time, as a decode into a new table.
        if (big) {
            bench::Batch message;
            benchmark::DoNotOptimize(message.ParseFromString(bytes));
        } else {
            bench::Record message;
            benchmark::DoNotOptimize(message.ParseFromString(bytes));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void PbEncode(benchmark::State& state, bool big) {
    Fixture& f = Shared();
    LuaCase& lua = big ? f.encodeBatch : f.encodeRecord;
    std::size_t size = 0;
    for (auto _ : state) size = lua.Encode(big ? "bench.Batch" : "bench.Record");
    // Zero keys and values inside map entries are left out, which generated code writes: a few bytes less.
    const std::size_t expected = big ? f.batchBytes.size() : f.recordBytes.size();
    if (size > expected || size + expected / 50 < expected) state.SkipWithError("encoded size differs");
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void PbDecode(benchmark::State& state, bool big) {
    Fixture& f = Shared();
    LuaCase& lua = big ? f.decodeBatch : f.decodeRecord;
    const std::string& bytes = big ? f.batchBytes : f.recordBytes;
    for (auto _ : state) {
        lua.Decode(big ? "bench.Batch" : "bench.Record", bytes);
        lua_pop(lua.L, 1);
    }
    lua_gc(lua.L, LUA_GCCOLLECT);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The Lua side of an encode alone: the public API calls that reading the record's table takes (each field's
// name pushed from a stack slot filled beforehand, looked up raw and its value read; list elements by index,
// map entries by lua_next), with no encoding. Its ratio to generated serialize is a floor for any encoder
// that reads tables through that API.
class TableWalk {
public:
    explicit TableWalk(lua_State* L) : _L(L) {}
    // Pushes the field names of `type` and of the message types below it, and plans their reads.
    int Prepare(const google::protobuf::Descriptor* type) {
        using FD = google::protobuf::FieldDescriptor;
        for (std::size_t i = 0; i < _types.size(); ++i) {
            if (_types[i].descriptor == type) return static_cast<int>(i);
        }
        const int at = static_cast<int>(_types.size());
        _types.push_back({type, lua_gettop(_L) + 1, {}});
        lua_checkstack(_L, type->field_count() + 8);
        for (int i = 0; i < type->field_count(); ++i) lua_pushstring(_L, type->field(i)->name().c_str());
        std::vector<Step> steps;
        for (int i = 0; i < type->field_count(); ++i) {
            const FD* field = type->field(i);
            Step step;
            if (field->is_map()) {
                step.shape = Shape::Map;
                step.read = ReadOf(field->message_type()->map_key());
                step.value = ReadOf(field->message_type()->map_value());
                if (step.value == Read::Message)
                    step.type = Prepare(field->message_type()->map_value()->message_type());
            } else {
                step.shape = field->is_repeated() ? Shape::List : Shape::Single;
                step.read = step.value = ReadOf(field);
                if (step.read == Read::Message) step.type = Prepare(field->message_type());
            }
            steps.push_back(step);
        }
        _types[static_cast<std::size_t>(at)].steps = std::move(steps);
        return at;
    }
    uint64_t Message(int type, int index) {
        const Type& plan = _types[static_cast<std::size_t>(type)];
        uint64_t sum = 0;
        lua_checkstack(_L, 24);
        const int top = lua_gettop(_L);
        int slot = plan.base;
        int value = top;  // values stay on the stack, dropped 16 at a time
        for (const Step& step : plan.steps) {
            if (value == top + 16) {
                lua_settop(_L, top);
                value = top;
            }
            lua_pushvalue(_L, slot++);
            const int kind = lua_rawget(_L, index);
            ++value;
            if (kind == LUA_TNIL) continue;
            if (step.shape == Shape::Single) {
                sum += Value(step.read, step.type, value, kind);
            } else if (step.shape == Shape::List) {
                int element = value;
                for (lua_Integer n = 1;; ++n) {
                    if (element == value + 16) {
                        lua_settop(_L, value);
                        element = value;
                    }
                    const int elementKind = lua_rawgeti(_L, value, n);
                    ++element;
                    if (elementKind == LUA_TNIL) break;
                    sum += Value(step.read, step.type, element, elementKind);
                }
                lua_settop(_L, value);
            } else {
                lua_pushnil(_L);
                while (lua_next(_L, value) != 0) {
                    sum += Value(step.read, -1, value + 1, LUA_TNUMBER);
                    sum += Value(step.value, step.type, value + 2, LUA_TTABLE);
                    lua_settop(_L, value + 1);
                }
            }
        }
        lua_settop(_L, top);
        return sum;
    }

private:
    enum class Read { Integer, Number, Bool, String, Message };
    enum class Shape { Single, List, Map };
    struct Step {
        Shape shape = Shape::Single;
        Read read = Read::Integer;
        Read value = Read::Integer;
        int type = -1;
    };
    struct Type {
        const google::protobuf::Descriptor* descriptor;
        int base;
        std::vector<Step> steps;
    };
    static Read ReadOf(const google::protobuf::FieldDescriptor* field) {
        using FD = google::protobuf::FieldDescriptor;
        switch (field->cpp_type()) {
            case FD::CPPTYPE_MESSAGE:
                return Read::Message;
            case FD::CPPTYPE_STRING:
            case FD::CPPTYPE_ENUM:
                return Read::String;
            case FD::CPPTYPE_FLOAT:
            case FD::CPPTYPE_DOUBLE:
                return Read::Number;
            case FD::CPPTYPE_BOOL:
                return Read::Bool;
            default:
                return Read::Integer;
        }
    }
    uint64_t Value(Read read, int type, int index, int kind) {
        std::size_t length = 0;
        switch (read) {
            case Read::Message:
                return kind == LUA_TTABLE ? Message(type, index) : 0;
            case Read::String:
                return reinterpret_cast<uintptr_t>(lua_tolstring(_L, index, &length)) + length;
            case Read::Number:
                return static_cast<uint64_t>(lua_tonumberx(_L, index, nullptr));
            case Read::Bool:
                return static_cast<uint64_t>(lua_toboolean(_L, index));
            default:
                return static_cast<uint64_t>(lua_tointegerx(_L, index, nullptr));
        }
    }

    lua_State* _L;
    std::vector<Type> _types;
};

void LuaTableWalk(benchmark::State& state, bool big) {
    Fixture& f = Shared();
    lua_State* L = (big ? f.encodeBatch : f.encodeRecord).L;
    const int top = lua_gettop(L);
    TableWalk walk(L);
    const int type = walk.Prepare(big ? bench::Batch::descriptor() : bench::Record::descriptor());
    lua_getglobal(L, "message");
    const int message = lua_gettop(L);
    for (auto _ : state) benchmark::DoNotOptimize(walk.Message(type, message));
    lua_settop(L, top);
}

// pb.encode of an empty message: what a call costs before any field.
void PbEncodeEmpty(benchmark::State& state) {
    LuaCase& lua = Shared().encodeEmpty;
    for (auto _ : state) lua.Encode("bench.Stat");
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, void (*)(benchmark::State&, bool)> kinds[] = {
        {"serialize/generated", GeneratedSerialize},
        {"serialize/pb_encode", PbEncode},
        {"parse/generated", GeneratedParse},
        {"parse/pb_decode", PbDecode},
    };
    for (const bool big : {false, true}) {
        for (const auto& [name, fn] : kinds) {
            const std::string full = std::string(big ? "1mb_" : "record50_") + name;
            benchmark::RegisterBenchmark(full.c_str(), fn, big)->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("record50_serialize/lua_table_walk", LuaTableWalk, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("1mb_serialize/lua_table_walk", LuaTableWalk, true)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("empty_serialize/pb_encode", PbEncodeEmpty)->Unit(benchmark::kNanosecond);
    bench::Table table;
    for (const char* size : {"record50_", "1mb_"}) {
        for (const auto& [ours, theirs] : {std::pair{"serialize/pb_encode", "serialize/generated"},
                                           std::pair{"parse/pb_decode", "parse/generated"}}) {
            table.Ratio(std::string(size) + ours + " / generated", std::string(size) + ours, std::string(size) + theirs,
                        bench::AtMost(3.0));
        }
    }
    for (const char* size : {"record50", "1mb"}) {
        table.Ratio(std::string(size) + " lua_table_walk / generated", std::string(size) + "_serialize/lua_table_walk",
                    std::string(size) + "_serialize/generated", bench::Info());
    }
    table.Figure("empty message pb_encode (ns)", "empty_serialize/pb_encode", bench::Info(),
                 [](const benchmark::BenchmarkReporter::Run& r) { return bench::Seconds(r) * 1e9; });
    return bench::Main(argc, argv, table);
}
