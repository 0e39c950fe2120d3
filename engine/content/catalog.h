#pragma once
// A parsed catalogue, laid out for fast loading and queries: every string sits in one arena, entries are
// kept in address order (binary search, no per-entry allocation), labels are small integers with one sorted
// list of entries each (an intersection is a merge). The same layout is written as a binary snapshot, so an
// unchanged catalogue loads at the next start without parsing JSON.
// Immutable once built; shared between the frame thread and workers as shared_ptr<const Catalog>.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/content/catalog_data.h"
#include "engine/content/sha256.h"

namespace engine::content {

// Storage for the catalogue's large arrays. A block of a megabyte or more gets a mapping of its own (a power
// of two long, on huge pages where the system allows) and, once freed, is kept for the next load of a
// catalogue, released lazily to the system meanwhile: a load fills tens of megabytes once, and a fresh page
// costs a fault and its zeroing. Smaller blocks come from the heap. Thread-safe.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block, size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    // resize(n) leaves plain values unset rather than zeroing them: every caller fills what it sizes (a
    // snapshot's arrays are copied straight in).
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

class Catalog {
public:
    using Index = uint32_t;

    Catalog() = default;
    Catalog(const Catalog&) = delete;  // views its own storage
    Catalog& operator=(const Catalog&) = delete;

    // Throws ContentError "<sourceName>:<line>: <reason>" for text that is not a valid catalogue.
    // `capacity`: the bytes readable from json.data() (as a std::string's capacity); when it leaves 64 bytes
    // past the text, a text whose layout is not read in pieces is parsed where it lies instead of being
    // copied first.
    static std::shared_ptr<const Catalog> Parse(std::string_view json, std::string_view sourceName,
                                                size_t capacity = 0);
    // The catalogue of a snapshot made for the catalogue whose catalog.hash is `hash`; null when the bytes are
    // not such a snapshot (another catalogue, another layout version, damaged). With an `owner` keeping the
    // bytes alive (a mapped file), the catalogue's strings are read where they lie instead of being copied.
    static std::shared_ptr<const Catalog> FromSnapshot(std::string_view bytes, std::string_view hash,
                                                       std::shared_ptr<const void> owner = nullptr);
    std::string Snapshot(std::string_view hash) const;
    // The same bytes as pieces to write one after the other: most are views of the catalogue's own arrays,
    // the rest sit in `header`. Valid while the catalogue and `parts` are.
    struct SnapshotParts {
        std::string header;
        std::vector<std::string_view> pieces;
    };
    void SnapshotPieces(std::string_view hash, SnapshotParts& parts) const;

    int FormatVersion() const { return _formatVersion; }
    std::string_view BuildTarget() const { return View(_buildTarget); }

    size_t EntryCount() const { return _entries.size(); }
    std::string_view Address(Index e) const { return View(_entries[e].address); }
    std::string_view Type(Index e) const { return View(_types[_entries[e].type]); }
    std::string_view Path(Index e) const { return View(_entries[e].path); }
    Index BundleOf(Index e) const { return _entries[e].bundle; }
    std::span<const Index> LabelsOf(Index e) const { return Refs(_entries[e].labelBegin, _entries[e].labelCount); }
    std::span<const Index> DependenciesOf(Index e) const { return Refs(_entries[e].depBegin, _entries[e].depCount); }

    size_t BundleCount() const { return _bundles.size(); }
    std::string_view BundleName(Index b) const { return View(_bundles[b].name); }
    uint64_t BundleSize(Index b) const { return _bundles[b].size; }
    const Digest& BundleDigest(Index b) const { return _bundles[b].sha; }
    std::span<const Index> BundleDependencies(Index b) const {
        return Refs(_bundles[b].depBegin, _bundles[b].depCount);
    }

    size_t LabelCount() const { return _labels.size(); }
    std::string_view LabelName(Index label) const { return View(_labels[label]); }

    std::optional<Index> FindEntry(std::string_view address) const;
    std::optional<Index> FindBundle(std::string_view name) const;
    std::optional<Index> FindLabel(std::string_view label) const;
    // In address order.
    std::span<const Index> EntriesWithLabel(Index label) const;
    // Entries carrying every label (empty list: none), of the given type when `type` is not empty.
    std::vector<Index> EntriesWithAllLabels(std::span<const std::string> labels, std::string_view type = {}) const;

    CatalogEntry EntryRecord(Index e) const;
    CatalogData ToData() const;

    struct Str {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    struct EntryRec {
        Str address;
        Str path;
        uint32_t type = 0;
        uint32_t bundle = 0;
        uint32_t labelBegin = 0, labelCount = 0;
        uint32_t depBegin = 0, depCount = 0;
    };
    struct BundleRec {
        Str name;
        uint64_t size = 0;
        Digest sha{};
        uint32_t depBegin = 0, depCount = 0;
    };

private:
    friend class CatalogBuilder;
    static std::shared_ptr<const Catalog> ParseFast(std::string_view json, size_t capacity);
    void Reserve(size_t textSize);
    std::string_view View(Str s) const { return std::string_view(_text.data() + s.offset, s.length); }
    std::span<const Index> Refs(uint32_t begin, uint32_t count) const { return {_refs.data() + begin, count}; }
    bool Validate() const;

    int _formatVersion = kCatalogFormatVersion;
    Str _buildTarget;
    template <class T>
    using Array = std::vector<T, LargeAllocator<T>>;
    using Arena = std::basic_string<char, std::char_traits<char>, LargeAllocator<char>>;

    Arena _arena;            // every string, when built here
    std::string_view _text;  // every string: _arena, or the part of a snapshot that `_owner` keeps alive
    std::shared_ptr<const void> _owner;
    Array<EntryRec> _entries;  // in address order
    Array<BundleRec> _bundles;
    Array<Index> _refs;  // label ids, entry dependencies and bundle dependencies, by range
    Array<Str> _types;
    Array<Str> _labels;
    Array<Index> _postingOffsets;  // label l's entries: _postings[_postingOffsets[l] .. _postingOffsets[l+1])
    Array<Index> _postings;
    Array<Index> _bundlesByName;
    Array<Index> _labelsByName;
};

}  // namespace engine::content
