#include "engine/content/catalog.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

#include "engine/content/content_error.h"

namespace engine::content {

namespace {

constexpr size_t kLargeBlock = size_t{1} << 20;
constexpr size_t kPage = 4096;

// Gives the whole pages of [p, p + bytes) back to the system lazily: they stay mapped and are reused without
// a fault unless memory ran short meanwhile, in which case they come back as zeros. For scratch memory whose
// contents no longer matter.
void ReleaseLazily(const void* p, size_t bytes) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
#ifdef MADV_FREE
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
#else
    (void)begin;
    (void)end;
#endif
}

// Large blocks come in powers of two, so that a freed block fits the next request of its class exactly.
size_t LargeLength(size_t bytes) {
    return std::bit_ceil(bytes);
}

// Freed large blocks kept for the next load: a catalogue load fills tens of megabytes once, and a fresh page
// costs a fault and its zeroing, more than parsing its share of the text. Up to a budget a kept block stays
// resident; beyond it, it is released lazily, so that memory stays the system's to take back under pressure.
class BlockCache {
public:
    void* Take(size_t length) {
        std::lock_guard<std::mutex> lock(_mutex);
        for (size_t i = 0; i < _blocks.size(); ++i) {
            if (_blocks[i].length != length) continue;
            void* block = _blocks[i].block;
            _kept -= length;
            if (_blocks[i].resident) _resident -= length;
            _blocks.erase(_blocks.begin() + static_cast<std::ptrdiff_t>(i));
            return block;
        }
        return nullptr;
    }
    bool Keep(void* block, size_t length) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_blocks.size() >= kMaxBlocks || _kept + length > kMaxBytes) return false;
        // Blocks stay resident up to a budget, like the heap's freed blocks; past it they are released lazily.
        const bool resident = _resident + length <= kResidentBytes;
        if (!resident) ReleaseLazily(block, length);
        _blocks.push_back({block, length, resident});
        _kept += length;
        if (resident) _resident += length;
        return true;
    }

private:
    static constexpr size_t kMaxBlocks = 32;
    static constexpr size_t kMaxBytes = size_t{1} << 30;        // address space
    static constexpr size_t kResidentBytes = size_t{32} << 20;  // of which kept resident
    struct Block {
        void* block;
        size_t length;
        bool resident;
    };
    std::mutex _mutex;
    std::vector<Block> _blocks;
    size_t _kept = 0;
    size_t _resident = 0;
};

BlockCache& Blocks() {
    static BlockCache* cache = new BlockCache;  // never destroyed: blocks may be freed during exit
    return *cache;
}

}  // namespace

void* AllocateLarge(size_t bytes) {
    if (bytes < kLargeBlock) return ::operator new(bytes);
    const size_t length = LargeLength(bytes);
    if (void* block = Blocks().Take(length)) return block;
    void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void FreeLarge(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kLargeBlock) {
        ::operator delete(block);
        return;
    }
    const size_t length = LargeLength(bytes);
    if (!Blocks().Keep(block, length)) ::munmap(block, length);
}

namespace {

uint64_t Load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
uint64_t Load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// The 128-bit product of a and b folded to 64 bits: one multiply mixes every bit of both words.
uint64_t Fold(uint64_t a, uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

// Sixteen bytes per multiply: loading hashes every address, label, type and bundle name it reads. For tables
// in memory only (never stored), so it may change freely.
uint64_t HashText(std::string_view v) {
    constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
    const char* p = v.data();
    size_t n = v.size();
    uint64_t h = k0 ^ n;
    for (; n > 16; p += 16, n -= 16) h = Fold(Load64(p) ^ k1, Load64(p + 8) ^ h);
    // The last 0 to 16 bytes, read as two (possibly overlapping) words.
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        a = Load64(p);
        b = Load64(p + n - 8);
    } else if (n >= 4) {
        a = Load32(p);
        b = Load32(p + n - 4);
    } else if (n > 0) {
        a = (uint64_t{static_cast<unsigned char>(p[0])} << 16) | (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
            static_cast<unsigned char>(p[n - 1]);
    }
    return Fold(Fold(a ^ k1, b ^ h) ^ k2, h ^ k1);
}

// A text of up to 16 bytes as two words (loads that may overlap): with its length, they name it exactly.
struct ShortKey {
    uint64_t a = 0, b = 0;
};
ShortKey KeyOf(const char* p, size_t n) {
    if (n >= 8) return {Load64(p), Load64(p + n - 8)};
    if (n >= 4) return {Load32(p) | (Load32(p + n - 4) << 32), 0};
    uint64_t a = 0;
    for (size_t i = 0; i < n; ++i) a |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return {a, 0};
}

// A member name against a literal, compared with its length known (no call).
template <size_t N>
bool Is(std::string_view k, const char (&literal)[N]) {
    return k.size() == N - 1 && std::memcmp(k.data(), literal, N - 1) == 0;
}

bool SameText(const char* a, const char* b, size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    const ShortKey x = KeyOf(a, n), y = KeyOf(b, n);
    return x.a == y.a && x.b == y.b;
}

// Entries by address during loading, for resolving dependencies in O(1) each. Built and searched in batches
// with the slots fetched ahead: the table is as large as the catalogue, and a probe would otherwise wait on
// memory every time. A slot holds the entry + 1 and the upper half of its hash, so most probes settle
// without reading an address.
class AddressTable {
public:
    static constexpr uint32_t kMissing = std::numeric_limits<uint32_t>::max();

    template <class AddressOf>
    void Build(uint32_t count, AddressOf&& addressOf) {
        size_t size = 16;
        while (size < size_t{count} * 2) size *= 2;
        _mask = size - 1;
        _slots.assign(size, 0);
        std::vector<uint64_t> hashes(count);
        for (uint32_t i = 0; i < count; ++i) hashes[i] = HashText(addressOf(i));
        for (uint32_t i = 0; i < count; ++i) {
            if (i + kAhead < count) __builtin_prefetch(&_slots[hashes[i + kAhead] & _mask], 1);
            size_t at = hashes[i] & _mask;
            while (_slots[at]) at = (at + 1) & _mask;
            _slots[at] = (hashes[i] & kTagMask) | (i + 1);
        }
    }
    // found[k]: the entry whose address is names[k], kMissing when there is none.
    template <class AddressOf>
    void FindAll(std::span<const std::string_view> names, AddressOf&& addressOf, std::vector<uint32_t>& found) const {
        std::vector<uint64_t> hashes(names.size());
        for (size_t k = 0; k < names.size(); ++k) hashes[k] = HashText(names[k]);
        found.assign(names.size(), kMissing);
        for (size_t k = 0; k < names.size(); ++k) {
            if (k + kAhead < names.size()) __builtin_prefetch(&_slots[hashes[k + kAhead] & _mask]);
            const uint64_t tag = hashes[k] & kTagMask;
            for (size_t at = hashes[k] & _mask; _slots[at]; at = (at + 1) & _mask) {
                const uint64_t slot = _slots[at];
                if ((slot & kTagMask) != tag) continue;
                const uint32_t entry = static_cast<uint32_t>(slot) - 1;
                const std::string_view address = addressOf(entry);
                if (address.size() == names[k].size() && SameText(address.data(), names[k].data(), address.size())) {
                    found[k] = entry;
                    break;
                }
            }
        }
    }

private:
    static constexpr size_t kAhead = 16;
    static constexpr uint64_t kTagMask = ~uint64_t{0} << 32;
    std::vector<uint64_t> _slots;  // 0 is free
    size_t _mask = 0;
};

// Open addressing over ids into a name list: labels, types and bundle names repeat on every entry, so this
// lookup is on the hot path of loading a catalogue. A short name is compared by its two words held in the
// slot (no text read); a longer one by its hash, then its text.
class InternTable {
public:
    // The id of `v` among `names` (whose text lives in `arena`), adding it when new.
    template <class Names, class AddName>
    uint32_t Intern(std::string_view v, Names& names, std::string_view arena, AddName&& add) {
        if (_slots.empty()) _slots.assign(64, Slot{});
        const bool isShort = v.size() <= 16;
        ShortKey key;
        uint64_t h;
        if (isShort) {
            key = KeyOf(v.data(), v.size());
            h = Fold(key.a ^ 0xe7037ed1a0b428dbull, key.b ^ 0x8ebc6af09c88c6e3ull ^ v.size());
        } else {
            h = HashText(v);
            key = {h, 0};
        }
        const size_t mask = _slots.size() - 1;
        size_t i = h & mask;
        while (_slots[i].idPlusOne != 0) {
            const Slot& slot = _slots[i];
            if (slot.length == v.size() && slot.a == key.a && slot.b == key.b) {
                if (isShort) return slot.idPlusOne - 1;
                const Catalog::Str s = names[slot.idPlusOne - 1];
                if (std::memcmp(arena.data() + s.offset, v.data(), v.size()) == 0) return slot.idPlusOne - 1;
            }
            i = (i + 1) & mask;
        }
        const uint32_t id = static_cast<uint32_t>(names.size());
        names.push_back(add(v));
        _slots[i] = {key.a, key.b, h, static_cast<uint32_t>(v.size()), id + 1};
        if (++_count * 2 > _slots.size()) Grow();
        return id;
    }

private:
    struct Slot {
        uint64_t a = 0, b = 0;
        uint64_t hash = 0;
        uint32_t length = 0;
        uint32_t idPlusOne = 0;
    };
    void Grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(old.size() * 2, Slot{});
        for (const Slot& s : old) {
            if (!s.idPlusOne) continue;
            size_t i = s.hash & (_slots.size() - 1);
            while (_slots[i].idPlusOne) i = (i + 1) & (_slots.size() - 1);
            _slots[i] = s;
        }
    }
    std::vector<Slot> _slots;
    size_t _count = 0;
};

constexpr char kSnapshotMagic[8] = {'G', 'H', 'C', 'A', 'T', 'S', 'N', '1'};
// Raised whenever the in-memory layout changes, so older snapshots are ignored rather than misread.
constexpr uint32_t kSnapshotLayout = 2;

// The snapshot's checksum: a 64-bit hash over every byte before it, in four independent lanes so that it
// runs at memory speed, fed piece by piece. Not a defence against tampering (the cache is ours), but any
// damage to the contents, not only to the lengths, makes the snapshot be ignored.
class SnapshotChecksum {
public:
    void Add(std::string_view bytes) {
        if (bytes.empty()) return;  // an empty piece may have no storage at all: nothing to copy from
        _length += bytes.size();
        const char* p = bytes.data();
        size_t n = bytes.size();
        if (_held) {
            const size_t take = std::min(n, sizeof _tail - _held);
            std::memcpy(_tail + _held, p, take);
            _held += take;
            p += take;
            n -= take;
            if (_held < sizeof _tail) return;
            Block(_tail);
            _held = 0;
        }
        for (; n >= sizeof _tail; p += sizeof _tail, n -= sizeof _tail) Block(p);
        std::memcpy(_tail, p, n);
        _held = n;
    }
    uint64_t Value() const {
        uint64_t h = _length;
        for (uint64_t lane : _lanes) h = (h ^ Round(0, lane)) * kPrime1 + kPrime2;
        for (size_t i = 0; i < _held; ++i) h = (h ^ (static_cast<unsigned char>(_tail[i]) * kPrime1)) * kPrime2;
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        return h;
    }

private:
    static constexpr uint64_t kPrime1 = 0x9e3779b185ebca87ull, kPrime2 = 0xc2b2ae3d27d4eb4full;
    static uint64_t Round(uint64_t lane, uint64_t word) {
        lane += word * kPrime2;
        lane = (lane << 31) | (lane >> 33);
        return lane * kPrime1;
    }
    void Block(const char* p) {
        uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        for (int i = 0; i < 4; ++i) _lanes[i] = Round(_lanes[i], w[i]);
    }
    uint64_t _lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    char _tail[32];
    size_t _held = 0;
    uint64_t _length = 0;
};

}  // namespace

// Streams the JSON straight into the catalogue's layout: no document tree, one allocation per array rather
// than per value.
class CatalogBuilder {
public:
    // `tell` gives the reader's offset in the text, for the lines of messages.
    using Tell = size_t (*)(const void* reader);
    CatalogBuilder(Catalog& c, Tell tell, const void* reader) : _c(c), _tell(tell), _reader(reader) {}

    bool Null() { return Scalar("null"); }
    bool Bool(bool) { return Scalar("a boolean"); }
    bool Int(int i) { return Integer(i); }
    bool Uint(unsigned u) { return Integer(u); }
    bool Int64(int64_t i) { return Integer(i); }
    bool Uint64(uint64_t u) {
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Fail("number out of range");
        return Integer(static_cast<int64_t>(u));
    }
    bool Double(double) { return Scalar("a fractional number"); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }

    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (_skip) return true;
        const std::string_view v(s, n);
        switch (_level) {
            case Level::Top:
                if (_key == Field::BuildTarget) {
                    _c._buildTarget = Add(v);
                    return true;
                }
                return Unknown("a string");
            case Level::Bundle:
                switch (_key) {
                    case Field::Name:
                        if (!IsValidBundleName(v))
                            return Fail("bundle name '" + std::string(v) + "' is not a valid file name");
                        _bundle.name = Add(v);
                        _have |= kHaveName;
                        return true;
                    case Field::Sha256: {
                        auto d = DigestFromHex(v);
                        if (!d) return Fail("sha256 of a bundle must be 64 hex digits");
                        _bundle.sha = *d;
                        _have |= kHaveSha;
                        return true;
                    }
                    default:
                        return Unknown("a string");
                }
            case Level::BundleDeps:
                _pendingNames.push_back(v);
                return true;
            case Level::Entry:
                switch (_key) {
                    case Field::Address:
                        if (v.empty()) return Fail("an entry has an empty address");
                        _entry.address = Add(v);
                        _have |= kHaveAddress;
                        return true;
                    case Field::Type:
                        if (v.empty()) return Fail("an entry has an empty type");
                        _entry.type = Intern(_types, _c._types, v);
                        _have |= kHaveType;
                        return true;
                    case Field::Bundle:
                        _entryBundle = _bundleNames.Intern(v, _entryBundleNames, _c._arena,
                                                           [&](std::string_view n) { return Add(n); });
                        _have |= kHaveBundle;
                        return true;
                    case Field::Path:
                        if (v.empty()) return Fail("an entry has an empty path");
                        _entry.path = Add(v);
                        _have |= kHavePath;
                        return true;
                    default:
                        return Unknown("a string");
                }
            case Level::EntryLabels:
                _c._refs.push_back(Intern(_labels, _c._labels, v));
                ++_entry.labelCount;
                return true;
            case Level::EntryDeps:
                _pendingNames.push_back(v);
                ++_entry.depCount;
                return true;
            default:
                return Unknown("a string");
        }
    }

    bool StartObject() {
        if (_skip) return ++_skip, true;
        switch (_level) {
            case Level::None:
                _level = Level::Top;
                _seen = 0;
                return true;
            case Level::Bundles:
                _level = Level::Bundle;
                _bundle = {};
                _bundle.depBegin = static_cast<uint32_t>(_pendingNames.size());
                _have = 0;
                _seen = 0;
                return true;
            case Level::Entries:
                _level = Level::Entry;
                _entry = {};
                _entry.labelBegin = static_cast<uint32_t>(_c._refs.size());
                _entry.depBegin = static_cast<uint32_t>(_pendingNames.size());
                _have = 0;
                _seen = 0;
                return true;
            default:
                return Unknown("an object");
        }
    }

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (_skip) return true;
        const std::string_view k(s, n);
        _key = Field::Other;
        switch (_level) {
            case Level::Top:
                if (Is(k, "formatVersion"))
                    _key = Field::FormatVersion;
                else if (Is(k, "buildTarget"))
                    _key = Field::BuildTarget;
                else if (Is(k, "bundles"))
                    _key = Field::Bundles;
                else if (Is(k, "entries"))
                    _key = Field::Entries;
                break;
            case Level::Bundle:
                if (Is(k, "name"))
                    _key = Field::Name;
                else if (Is(k, "size"))
                    _key = Field::Size;
                else if (Is(k, "sha256"))
                    _key = Field::Sha256;
                else if (Is(k, "dependencies"))
                    _key = Field::Dependencies;
                break;
            case Level::Entry:
                if (Is(k, "address"))
                    _key = Field::Address;
                else if (Is(k, "type"))
                    _key = Field::Type;
                else if (Is(k, "labels"))
                    _key = Field::Labels;
                else if (Is(k, "bundle"))
                    _key = Field::Bundle;
                else if (Is(k, "path"))
                    _key = Field::Path;
                else if (Is(k, "dependencies"))
                    _key = Field::Dependencies;
                break;
            default:
                break;
        }
        // A member given twice would double a list or let the last value win unseen: the file is damaged.
        if (_key != Field::Other && (_level == Level::Top || _level == Level::Bundle || _level == Level::Entry)) {
            const uint32_t bit = 1u << static_cast<unsigned>(_key);
            if (_seen & bit) return Fail("repeated member \"" + std::string(k) + "\"");
            _seen |= bit;
        }
        return true;
    }

    bool EndObject(rapidjson::SizeType) {
        if (_skip) return --_skip, true;
        switch (_level) {
            case Level::Top:
                _level = Level::Done;
                if (!_sawFormat) return Fail("the catalogue has no formatVersion");
                return true;
            case Level::Bundle:
                if ((_have & (kHaveName | kHaveSha | kHaveSize)) != (kHaveName | kHaveSha | kHaveSize))
                    return Fail("a bundle needs a name, a size and a sha256");
                _bundle.depCount = static_cast<uint32_t>(_pendingNames.size()) - _bundle.depBegin;
                _c._bundles.push_back(_bundle);
                _level = Level::Bundles;
                return true;
            case Level::Entry:
                if ((_have & (kHaveAddress | kHaveType | kHaveBundle | kHavePath)) !=
                    (kHaveAddress | kHaveType | kHaveBundle | kHavePath))
                    return Fail("an entry needs an address, a type, a bundle and a path");
                _entry.bundle = _entryBundle;
                _entryLines.push_back(static_cast<uint32_t>(_tell(_reader)));
                _c._entries.push_back(_entry);
                _level = Level::Entries;
                return true;
            default:
                return Fail("unexpected end of object");
        }
    }

    bool StartArray() {
        if (_skip) return ++_skip, true;
        if (_level == Level::Top && _key == Field::Bundles) return _level = Level::Bundles, true;
        if (_level == Level::Top && _key == Field::Entries) return _level = Level::Entries, true;
        if (_level == Level::Bundle && _key == Field::Dependencies) return _level = Level::BundleDeps, true;
        if (_level == Level::Entry && _key == Field::Labels) return _level = Level::EntryLabels, true;
        if (_level == Level::Entry && _key == Field::Dependencies) return _level = Level::EntryDeps, true;
        return Unknown("an array");
    }

    bool EndArray(rapidjson::SizeType) {
        if (_skip) return --_skip, true;
        switch (_level) {
            case Level::Bundles:
            case Level::Entries:
                _level = Level::Top;
                return true;
            case Level::BundleDeps:
                _level = Level::Bundle;
                return true;
            case Level::EntryLabels:
            case Level::EntryDeps:
                _level = Level::Entry;
                return true;
            default:
                return Fail("unexpected end of array");
        }
    }

    // After the last event: order the entries, resolve names to indices, build the label lists.
    void Finish(std::string_view text, std::string_view sourceName) {
        Catalog& c = _c;
        c._text = c._arena;  // complete now: nothing is added from here on
        auto fail = [&](size_t offset, const std::string& why) {
            throw ContentError(std::string(sourceName) + ":" + std::to_string(LineOfOffset(text, offset)) + ": " + why);
        };
        if (_level != Level::Done) fail(text.size(), "not a catalogue object");

        // Bundles by name.
        c._bundlesByName.resize(c._bundles.size());
        for (uint32_t i = 0; i < c._bundlesByName.size(); ++i) c._bundlesByName[i] = i;
        std::sort(c._bundlesByName.begin(), c._bundlesByName.end(),
                  [&](uint32_t a, uint32_t b) { return c.BundleName(a) < c.BundleName(b); });
        for (size_t i = 1; i < c._bundlesByName.size(); ++i)
            if (c.BundleName(c._bundlesByName[i]) == c.BundleName(c._bundlesByName[i - 1]))
                fail(0, "bundle '" + std::string(c.BundleName(c._bundlesByName[i])) + "' is listed twice");

        // Entries by address (contentc writes them sorted; anything else is sorted here).
        std::vector<uint32_t> lineOf = std::move(_entryLines);
        bool sorted = true;
        for (size_t i = 1; i < c._entries.size() && sorted; ++i)
            sorted = c.View(c._entries[i - 1].address) < c.View(c._entries[i].address);
        if (!sorted) {
            std::vector<uint32_t> order(c._entries.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return c.View(c._entries[a].address) < c.View(c._entries[b].address);
            });
            Catalog::Array<Catalog::EntryRec> entries(order.size());
            std::vector<uint32_t> lines(order.size());
            for (size_t i = 0; i < order.size(); ++i) {
                entries[i] = c._entries[order[i]];
                lines[i] = lineOf[order[i]];
            }
            c._entries = std::move(entries);
            lineOf = std::move(lines);
            for (size_t i = 1; i < c._entries.size(); ++i)
                if (c.View(c._entries[i].address) == c.View(c._entries[i - 1].address))
                    fail(lineOf[i],
                         "address '" + std::string(c.Address(static_cast<uint32_t>(i))) + "' is listed twice");
        }

        // Names to indices.
        auto addressOf = [&](uint32_t i) { return c.View(c._entries[i].address); };
        std::vector<uint32_t> resolved;  // every pending name as an address (bundle dependencies go unused)
        if (!_pendingNames.empty()) {
            AddressTable addresses;
            addresses.Build(static_cast<uint32_t>(c._entries.size()), addressOf);
            addresses.FindAll(_pendingNames, addressOf, resolved);
        }
        c._refs.reserve(c._refs.size() + _pendingNames.size());
        std::vector<std::optional<Catalog::Index>> bundleOfName(_entryBundleNames.size());
        for (size_t n = 0; n < _entryBundleNames.size(); ++n)
            bundleOfName[n] = c.FindBundle(c.View(_entryBundleNames[n]));
        for (size_t i = 0; i < c._entries.size(); ++i) {
            Catalog::EntryRec& e = c._entries[i];
            auto b = bundleOfName[e.bundle];
            if (!b)
                fail(lineOf[i], "entry '" + std::string(c.View(e.address)) + "' names unknown bundle '" +
                                    std::string(c.View(_entryBundleNames[e.bundle])) + "'");
            e.bundle = *b;
            const uint32_t begin = static_cast<uint32_t>(c._refs.size());
            for (uint32_t d = 0; d < e.depCount; ++d) {
                const uint32_t target = resolved[e.depBegin + d];
                if (target == AddressTable::kMissing)
                    fail(lineOf[i], "entry '" + std::string(c.View(e.address)) + "' depends on unknown address '" +
                                        std::string(_pendingNames[e.depBegin + d]) + "'");
                c._refs.push_back(target);
            }
            e.depBegin = begin;
        }
        for (Catalog::BundleRec& b : c._bundles) {
            const uint32_t begin = static_cast<uint32_t>(c._refs.size());
            for (uint32_t d = 0; d < b.depCount; ++d) {
                const std::string_view dep = _pendingNames[b.depBegin + d];
                auto target = c.FindBundle(dep);
                if (!target)
                    fail(0, "bundle '" + std::string(c.View(b.name)) + "' depends on unknown bundle '" +
                                std::string(dep) + "'");
                c._refs.push_back(*target);
            }
            b.depBegin = begin;
        }

        // One sorted entry list per label.
        c._postingOffsets.assign(c._labels.size() + 1, 0);
        for (const Catalog::EntryRec& e : c._entries)
            for (uint32_t l = 0; l < e.labelCount; ++l) ++c._postingOffsets[c._refs[e.labelBegin + l] + 1];
        for (size_t l = 1; l < c._postingOffsets.size(); ++l) c._postingOffsets[l] += c._postingOffsets[l - 1];
        c._postings.assign(c._postingOffsets.back(), 0);
        std::vector<uint32_t> fill(c._postingOffsets.begin(), c._postingOffsets.end() - 1);
        for (uint32_t i = 0; i < c._entries.size(); ++i) {
            const Catalog::EntryRec& e = c._entries[i];
            for (uint32_t l = 0; l < e.labelCount; ++l) {
                const uint32_t label = c._refs[e.labelBegin + l];
                // A label repeated on one entry is listed once.
                if (fill[label] > c._postingOffsets[label] && c._postings[fill[label] - 1] == i) continue;
                c._postings[fill[label]++] = i;
            }
        }
        // Repeated labels leave holes at the end of a list: close them up.
        if (!std::equal(fill.begin(), fill.end(), c._postingOffsets.begin() + 1)) {
            Catalog::Array<Catalog::Index> compact;
            Catalog::Array<Catalog::Index> offsets(c._labels.size() + 1, 0);
            for (size_t l = 0; l < c._labels.size(); ++l) {
                compact.insert(compact.end(), c._postings.begin() + c._postingOffsets[l],
                               c._postings.begin() + fill[l]);
                offsets[l + 1] = static_cast<Catalog::Index>(compact.size());
            }
            c._postings = std::move(compact);
            c._postingOffsets = std::move(offsets);
        }
        c._labelsByName.resize(c._labels.size());
        for (uint32_t i = 0; i < c._labelsByName.size(); ++i) c._labelsByName[i] = i;
        std::sort(c._labelsByName.begin(), c._labelsByName.end(),
                  [&](uint32_t a, uint32_t b) { return c.LabelName(a) < c.LabelName(b); });
    }

    const std::string& Error() const { return _error; }
    // After Key: true when the value under it will be skipped whatever it is (a key this version does not
    // know, or anything inside a skipped value).
    bool SkipsNextValue() const {
        return _skip > 0 ||
               ((_level == Level::Top || _level == Level::Bundle || _level == Level::Entry) && _key == Field::Other);
    }

private:
    enum class Level : uint8_t { None, Top, Bundles, Bundle, BundleDeps, Entries, Entry, EntryLabels, EntryDeps, Done };
    enum class Field : uint8_t {
        Other,
        FormatVersion,
        BuildTarget,
        Bundles,
        Entries,
        Name,
        Size,
        Sha256,
        Dependencies,
        Address,
        Type,
        Labels,
        Bundle,
        Path
    };
    static constexpr uint32_t kHaveName = 1, kHaveSha = 2, kHaveSize = 4, kHaveAddress = 8, kHaveType = 16,
                              kHaveBundle = 32, kHavePath = 64;

    Catalog::Str Add(std::string_view v) {
        if (_c._arena.size() + v.size() > std::numeric_limits<uint32_t>::max())
            throw ContentError("catalogue too large");
        Catalog::Str s{static_cast<uint32_t>(_c._arena.size()), static_cast<uint32_t>(v.size())};
        _c._arena.append(v);
        return s;
    }
    template <class Names>
    uint32_t Intern(InternTable& table, Names& names, std::string_view v) {
        return table.Intern(v, names, _c._arena, [&](std::string_view n) { return Add(n); });
    }
    bool Integer(int64_t i) {
        if (_skip) return true;
        if (_level == Level::Top && _key == Field::FormatVersion) {
            if (i < 1 || i > kCatalogFormatVersion)
                return Fail("catalogue format version " + std::to_string(i) + " is not supported (this build reads " +
                            std::to_string(kCatalogFormatVersion) + ")");
            _c._formatVersion = static_cast<int>(i);
            _sawFormat = true;
            return true;
        }
        if (_level == Level::Bundle && _key == Field::Size) {
            if (i < 0) return Fail("a bundle size cannot be negative");
            _bundle.size = static_cast<uint64_t>(i);
            _have |= kHaveSize;
            return true;
        }
        return Unknown("a number");
    }
    bool Scalar(const char* what) {
        if (_skip) return true;
        return Unknown(what);
    }
    // A value under a key this version does not know is skipped (newer writers may add fields); a value of
    // the wrong kind under a known key is an error.
    bool Unknown(const char* what) {
        const bool containerKnown = _level == Level::Top || _level == Level::Bundle || _level == Level::Entry;
        if (containerKnown && _key == Field::Other) {
            if (std::strcmp(what, "an object") == 0 || std::strcmp(what, "an array") == 0) _skip = 1;
            return true;
        }
        if (_level == Level::None) return Fail("a catalogue must be a JSON object");
        return Fail(std::string("unexpected value here: ") + what);
    }
    bool Fail(std::string why) {
        _error = std::move(why);
        return false;
    }

    Catalog& _c;
    Tell _tell;
    const void* _reader;
    Level _level = Level::None;
    Field _key = Field::Other;
    int _skip = 0;
    bool _sawFormat = false;
    uint32_t _have = 0;
    uint32_t _seen = 0;  // members met in the current object, one bit per Field
    Catalog::BundleRec _bundle;
    Catalog::EntryRec _entry;
    uint32_t _entryBundle = 0;
    // Dependency names, resolved once everything is read: views of the reader's strings, which outlive Finish.
    std::vector<std::string_view> _pendingNames;
    std::vector<Catalog::Str> _entryBundleNames;  // distinct bundle names used by entries
    InternTable _bundleNames;
    std::vector<uint32_t> _entryLines;  // stream offset of each entry's end, for messages
    InternTable _labels;
    InternTable _types;
    std::string _error;
};

namespace {

// Walks a parsed document, handing the builder the events the streaming reader would. False at the first
// event the builder refuses.
bool Replay(const simdjson::dom::element& value, CatalogBuilder& builder) {
    using simdjson::dom::element_type;
    switch (value.type()) {
        case element_type::OBJECT: {
            if (!builder.StartObject()) return false;
            rapidjson::SizeType members = 0;
            for (simdjson::dom::key_value_pair field : simdjson::dom::object(value)) {
                if (!builder.Key(field.key.data(), static_cast<rapidjson::SizeType>(field.key.size()), false))
                    return false;
                // A value under a key this version does not know is skipped unread (the document is valid).
                if (!builder.SkipsNextValue() && !Replay(field.value, builder)) return false;
                ++members;
            }
            return builder.EndObject(members);
        }
        case element_type::ARRAY: {
            if (!builder.StartArray()) return false;
            rapidjson::SizeType items = 0;
            for (simdjson::dom::element item : simdjson::dom::array(value)) {
                if (!Replay(item, builder)) return false;
                ++items;
            }
            return builder.EndArray(items);
        }
        case element_type::STRING: {
            const std::string_view v = value.get_string().value_unsafe();
            return builder.String(v.data(), static_cast<rapidjson::SizeType>(v.size()), false);
        }
        case element_type::INT64:
            return builder.Int64(value.get_int64().value_unsafe());
        case element_type::UINT64:
            return builder.Uint64(value.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return builder.Double(value.get_double().value_unsafe());
        case element_type::BOOL:
            return builder.Bool(value.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            return builder.Null();
    }
    return false;
}

size_t NoOffset(const void*) {
    return 0;
}
size_t StreamOffset(const void* stream) {
    return const_cast<rapidjson::InsituStringStream*>(static_cast<const rapidjson::InsituStringStream*>(stream))
        ->Tell();
}

}  // namespace

void Catalog::Reserve(size_t textSize) {
    // Rough shares of the text (strings, entries, label references): large blocks are only address space
    // until written, so generous is cheap.
    _arena.reserve(textSize / 2);
    _entries.reserve(textSize / 256);
    _refs.reserve(textSize / 32);
}

// The fast reader; null when the text is anything but a valid catalogue, whose reasons the careful reader
// then gives.

namespace {

// Parsers kept for the process: the loads of a start (built-in, cached and last good catalogues) and of
// every update reuse their buffers instead of faulting in fresh ones, each about as large as the text.
// Texts of up to kResidentText share a parser whose buffers stay resident between loads (as the heap keeps
// freed blocks of that size); larger ones share another whose buffers are released lazily after each load
// (see ReleaseLazily), so that an idle parser holds no large memory the system wants back. A small text,
// or a load while its parser is busy on another thread, uses a parser of its own.
constexpr size_t kResidentText = size_t{16} << 20;

class ParserLease {
public:
    explicit ParserLease(size_t textSize) {
        struct Shared {
            std::mutex mutex;
            simdjson::dom::parser parser;
        };
        static Shared* medium = new Shared;
        static Shared* large = new Shared;
        if (textSize >= kLargeBlock) {
            Shared& shared = textSize <= kResidentText ? *medium : *large;
            _lock = std::unique_lock<std::mutex>(shared.mutex, std::try_to_lock);
            if (_lock.owns_lock()) _parser = &shared.parser;
        }
        if (!_parser) {
            _own = std::make_unique<simdjson::dom::parser>();
            _parser = _own.get();
        }
    }
    ~ParserLease() {
        if (_own) return;
        // The sizes are the parser's own lower bounds for its tape, string copies and structural positions,
        // each from the capacity it was allocated for.
        simdjson::dom::parser& p = *_parser;
        if (const size_t text = p.doc.capacity(); text > kResidentText) {
            ReleaseLazily(p.doc.tape.get(), text * sizeof(uint64_t));
            ReleaseLazily(p.doc.string_buf.get(), text / 3 * 5);
        }
        if (p.implementation && p.implementation->capacity() > kResidentText)
            ReleaseLazily(p.implementation->structural_indexes.get(), p.implementation->capacity() * sizeof(uint32_t));
    }
    simdjson::dom::parser& operator*() const { return *_parser; }

private:
    std::unique_lock<std::mutex> _lock;
    std::unique_ptr<simdjson::dom::parser> _own;
    simdjson::dom::parser* _parser = nullptr;
};

}  // namespace

std::shared_ptr<const Catalog> Catalog::ParseFast(std::string_view json, size_t capacity) {
    ParserLease lease(json.size());
    simdjson::dom::parser& parser = *lease;
    simdjson::dom::element root;
    const bool inPlace = capacity >= json.size() + simdjson::SIMDJSON_PADDING;
    if (parser.parse(json.data(), json.size(), !inPlace).get(root) != simdjson::SUCCESS) return nullptr;
    auto c = std::make_shared<Catalog>();
    c->Reserve(json.size());
    CatalogBuilder builder(*c, &NoOffset, nullptr);
    if (!Replay(root, builder)) return nullptr;
    try {
        builder.Finish(json, "");
    } catch (const ContentError&) {
        return nullptr;
    }
    return c;
}

std::shared_ptr<const Catalog> Catalog::Parse(std::string_view json, std::string_view sourceName, size_t capacity) {
    if (auto c = ParseFast(json, capacity)) return c;
    // Anything the fast reader refused is read again by the streaming reader, for the same catalogue it would
    // have made (it accepts text that is not valid UTF-8) or the line and reason of the fault.
    auto c = std::make_shared<Catalog>();
    c->Reserve(json.size());
    // Parsed in place in a private copy: strings are decoded where they lie instead of being copied aside.
    std::string buffer(json);
    rapidjson::InsituStringStream stream(buffer.data());
    CatalogBuilder builder(*c, &StreamOffset, &stream);
    rapidjson::Reader reader;
    // Iterative: a value nested a million deep (under a key this version skips) must not overflow the stack.
    if (!reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(stream, builder)) {
        const size_t line = LineOfOffset(json, reader.GetErrorOffset());
        std::string why = builder.Error().empty() ? std::string("not valid JSON (") +
                                                        rapidjson::GetParseError_En(reader.GetParseErrorCode()) + ")"
                                                  : builder.Error();
        throw ContentError(std::string(sourceName) + ":" + std::to_string(line) + ": " + why);
    }
    builder.Finish(json, sourceName);
    return c;
}

std::optional<Catalog::Index> Catalog::FindEntry(std::string_view address) const {
    auto it = std::lower_bound(_entries.begin(), _entries.end(), address,
                               [&](const EntryRec& e, std::string_view a) { return View(e.address) < a; });
    if (it == _entries.end() || View(it->address) != address) return std::nullopt;
    return static_cast<Index>(it - _entries.begin());
}

std::optional<Catalog::Index> Catalog::FindBundle(std::string_view name) const {
    auto it = std::lower_bound(_bundlesByName.begin(), _bundlesByName.end(), name,
                               [&](Index b, std::string_view n) { return BundleName(b) < n; });
    if (it == _bundlesByName.end() || BundleName(*it) != name) return std::nullopt;
    return *it;
}

std::optional<Catalog::Index> Catalog::FindLabel(std::string_view label) const {
    auto it = std::lower_bound(_labelsByName.begin(), _labelsByName.end(), label,
                               [&](Index l, std::string_view n) { return LabelName(l) < n; });
    if (it == _labelsByName.end() || LabelName(*it) != label) return std::nullopt;
    return *it;
}

std::span<const Catalog::Index> Catalog::EntriesWithLabel(Index label) const {
    return {_postings.data() + _postingOffsets[label], _postingOffsets[label + 1] - _postingOffsets[label]};
}

std::vector<Catalog::Index> Catalog::EntriesWithAllLabels(std::span<const std::string> labels,
                                                          std::string_view type) const {
    std::vector<Index> out;
    if (labels.empty()) return out;
    std::vector<std::span<const Index>> lists;
    for (const std::string& l : labels) {
        auto id = FindLabel(l);
        if (!id) return out;
        lists.push_back(EntriesWithLabel(*id));
    }
    // Shortest list first: every further list only filters it.
    std::sort(lists.begin(), lists.end(), [](auto& a, auto& b) { return a.size() < b.size(); });
    std::optional<Index> typeId;
    if (!type.empty()) {
        for (Index t = 0; t < _types.size(); ++t)
            if (View(_types[t]) == type) typeId = t;
        if (!typeId) return out;
    }
    std::vector<size_t> pos(lists.size(), 0);
    for (Index candidate : lists[0]) {
        bool inAll = true;
        for (size_t k = 1; k < lists.size() && inAll; ++k) {
            auto& list = lists[k];
            // Galloping would help very uneven lists; a forward lower_bound keeps it linear-or-better.
            auto it = std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(pos[k]), list.end(), candidate);
            pos[k] = static_cast<size_t>(it - list.begin());
            inAll = it != list.end() && *it == candidate;
        }
        if (inAll && (!typeId || _entries[candidate].type == *typeId)) out.push_back(candidate);
    }
    return out;
}

CatalogEntry Catalog::EntryRecord(Index e) const {
    CatalogEntry r;
    r.address = Address(e);
    r.type = Type(e);
    for (Index l : LabelsOf(e)) r.labels.emplace_back(LabelName(l));
    r.bundle = BundleName(BundleOf(e));
    r.path = Path(e);
    for (Index d : DependenciesOf(e)) r.dependencies.emplace_back(Address(d));
    return r;
}

CatalogData Catalog::ToData() const {
    CatalogData d;
    d.formatVersion = _formatVersion;
    d.buildTarget = BuildTarget();
    for (Index b = 0; b < _bundles.size(); ++b) {
        CatalogBundle r;
        r.name = BundleName(b);
        r.size = BundleSize(b);
        r.sha256 = ToHex(BundleDigest(b));
        for (Index dep : BundleDependencies(b)) r.dependencies.emplace_back(BundleName(dep));
        d.bundles.push_back(std::move(r));
    }
    for (Index e = 0; e < _entries.size(); ++e) d.entries.push_back(EntryRecord(e));
    return d;
}

// Snapshot: magic, layout, the catalogue's hash, then every array as count + raw bytes, then the checksum of
// everything before it.
namespace {

template <class T>
void PutPod(std::string& out, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

class SnapshotReader {
public:
    explicit SnapshotReader(std::string_view bytes) : _p(bytes.data()), _end(bytes.data() + bytes.size()) {}
    template <class T>
    bool Pod(T& v) {
        if (static_cast<size_t>(_end - _p) < sizeof v) return false;
        std::memcpy(&v, _p, sizeof v);
        _p += sizeof v;
        return true;
    }
    template <class T, class A>
    bool Array(std::vector<T, A>& v) {
        uint64_t n = 0;
        if (!Pod(n) || n > static_cast<size_t>(_end - _p) / sizeof(T)) return false;
        v.resize(n);
        if (n != 0) std::memcpy(v.data(), _p, n * sizeof(T));  // an empty vector's data() may be null
        _p += n * sizeof(T);
        return true;
    }
    template <class S>
    bool String(S& s) {
        uint64_t n = 0;
        if (!Pod(n) || n > static_cast<size_t>(_end - _p)) return false;
        s.assign(_p, n);
        _p += n;
        return true;
    }
    bool View(std::string_view& s) {
        uint64_t n = 0;
        if (!Pod(n) || n > static_cast<size_t>(_end - _p)) return false;
        s = std::string_view(_p, n);
        _p += n;
        return true;
    }
    bool AtEnd() const { return _p == _end; }

private:
    const char* _p;
    const char* _end;
};

}  // namespace

void Catalog::SnapshotPieces(std::string_view hash, SnapshotParts& parts) const {
    // The small fields go to `parts.header`, reserved up front so that the views into it stay valid.
    std::string& small = parts.header;
    small.clear();
    small.reserve(256 + hash.size());
    auto& pieces = parts.pieces;
    pieces.clear();
    auto flush = [&](size_t from) { pieces.emplace_back(small.data() + from, small.size() - from); };
    size_t from = small.size();
    small.append(kSnapshotMagic, sizeof kSnapshotMagic);
    PutPod(small, kSnapshotLayout);
    PutPod(small, static_cast<uint64_t>(hash.size()));
    small.append(hash);
    PutPod(small, static_cast<int32_t>(_formatVersion));
    PutPod(small, _buildTarget);
    PutPod(small, static_cast<uint64_t>(_text.size()));
    flush(from);
    pieces.emplace_back(_text);
    auto array = [&](const auto& v) {
        const size_t at = small.size();
        PutPod(small, static_cast<uint64_t>(v.size()));
        flush(at);
        pieces.emplace_back(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
    };
    array(_entries);
    array(_bundles);
    array(_refs);
    array(_types);
    array(_labels);
    array(_postingOffsets);
    array(_postings);
    array(_bundlesByName);
    array(_labelsByName);
    SnapshotChecksum sum;
    for (std::string_view piece : pieces) sum.Add(piece);
    const size_t at = small.size();
    PutPod(small, sum.Value());
    flush(at);
}

std::string Catalog::Snapshot(std::string_view hash) const {
    SnapshotParts parts;
    SnapshotPieces(hash, parts);
    size_t size = 0;
    for (std::string_view piece : parts.pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::string_view piece : parts.pieces) out.append(piece);
    return out;
}

std::shared_ptr<const Catalog> Catalog::FromSnapshot(std::string_view bytes, std::string_view hash,
                                                     std::shared_ptr<const void> owner) {
    if (bytes.size() < sizeof kSnapshotMagic + sizeof(uint64_t) ||
        std::memcmp(bytes.data(), kSnapshotMagic, sizeof kSnapshotMagic) != 0)
        return nullptr;
    uint64_t checksum = 0;
    std::memcpy(&checksum, bytes.data() + bytes.size() - sizeof checksum, sizeof checksum);
    bytes.remove_suffix(sizeof checksum);
    SnapshotChecksum sum;
    sum.Add(bytes);
    if (sum.Value() != checksum) return nullptr;
    SnapshotReader r(bytes.substr(sizeof kSnapshotMagic));
    uint32_t layout = 0;
    std::string storedHash;
    auto c = std::make_shared<Catalog>();
    int32_t format = 0;
    if (!r.Pod(layout) || layout != kSnapshotLayout || !r.String(storedHash) || storedHash != hash || !r.Pod(format) ||
        !r.Pod(c->_buildTarget) || !(owner ? r.View(c->_text) : r.String(c->_arena)) || !r.Array(c->_entries) ||
        !r.Array(c->_bundles) || !r.Array(c->_refs) || !r.Array(c->_types) || !r.Array(c->_labels) ||
        !r.Array(c->_postingOffsets) || !r.Array(c->_postings) || !r.Array(c->_bundlesByName) ||
        !r.Array(c->_labelsByName) || !r.AtEnd())
        return nullptr;
    c->_formatVersion = format;
    if (owner)
        c->_owner = std::move(owner);
    else
        c->_text = c->_arena;
    if (!c->Validate()) return nullptr;
    return c;
}

// Every index and range in bounds, so that a damaged snapshot is refused rather than read out of bounds.
bool Catalog::Validate() const {
    auto strOk = [&](Str s) { return s.offset <= _text.size() && s.length <= _text.size() - s.offset; };
    auto rangeOk = [&](uint32_t begin, uint32_t count) {
        return begin <= _refs.size() && count <= _refs.size() - begin;
    };
    if (!strOk(_buildTarget)) return false;
    for (Str s : _types)
        if (!strOk(s)) return false;
    for (Str s : _labels)
        if (!strOk(s)) return false;
    for (const EntryRec& e : _entries) {
        if (!strOk(e.address) || !strOk(e.path) || e.type >= _types.size() || e.bundle >= _bundles.size() ||
            !rangeOk(e.labelBegin, e.labelCount) || !rangeOk(e.depBegin, e.depCount))
            return false;
        for (uint32_t i = 0; i < e.labelCount; ++i)
            if (_refs[e.labelBegin + i] >= _labels.size()) return false;
        for (uint32_t i = 0; i < e.depCount; ++i)
            if (_refs[e.depBegin + i] >= _entries.size()) return false;
    }
    for (const BundleRec& b : _bundles) {
        if (!strOk(b.name) || !rangeOk(b.depBegin, b.depCount)) return false;
        for (uint32_t i = 0; i < b.depCount; ++i)
            if (_refs[b.depBegin + i] >= _bundles.size()) return false;
    }
    if (_postingOffsets.size() != _labels.size() + 1 || _postingOffsets.front() != 0 ||
        _postingOffsets.back() != _postings.size())
        return false;
    for (size_t i = 1; i < _postingOffsets.size(); ++i)
        if (_postingOffsets[i] < _postingOffsets[i - 1]) return false;
    for (Index p : _postings)
        if (p >= _entries.size()) return false;
    if (_bundlesByName.size() != _bundles.size() || _labelsByName.size() != _labels.size()) return false;
    for (Index b : _bundlesByName)
        if (b >= _bundles.size()) return false;
    for (Index l : _labelsByName)
        if (l >= _labels.size()) return false;
    return true;
}

}  // namespace engine::content
