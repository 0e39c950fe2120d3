// The catalogue file format and its parsed form: round trips, snapshots, errors with lines, label queries.
#include "engine/content/catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/catalog_data.h"
#include "engine/content/content_error.h"
#include "engine/content/durable_file.h"
#include "engine/content/json_tree.h"
#include "engine/content/sha256.h"

using namespace engine::content;

namespace {

// Sixty-four digits is the length the parser demands of a sha256 field. The value is never matched
// against a real bundle here, so one repeated digit will do.
std::string Hex(char c) {
    return std::string(64, c);
}

// The links cover both kinds of dependency: the ui bundle needs the core bundle, and the entry
// Window needs Icon, which lives in that other bundle. Tests below rely on these names, labels and
// sizes, so a change here means checking their expected lists.
CatalogData Sample() {
    CatalogData d;
    d.buildTarget = "Android";
    d.bundles = {{"ui_00000000000000aa.bundle", 1200, Hex('a'), {"core_00000000000000bb.bundle"}},
                 {"core_00000000000000bb.bundle", 300, Hex('b'), {}}};
    // Deliberately unsorted, with a repeated label: the writer normalises both.
    d.entries = {
        {"Window", "template", {"prefab", "ui", "prefab"}, "ui_00000000000000aa.bundle", "ui/Window.json", {"Icon"}},
        {"Icon", "sprite", {"ui", "sprite"}, "core_00000000000000bb.bundle", "icons/icon.png", {}},
        {"Main", "text", {"lua", "built-in"}, "core_00000000000000bb.bundle", "lua/Main.lua", {}},
        {"en", "localization", {"localization", "en"}, "core_00000000000000bb.bundle", "loc/en.json", {}},
        {"cn", "localization", {"localization", "cn"}, "core_00000000000000bb.bundle", "loc/cn.json", {}}};
    return d;
}

}  // namespace

TEST(CatalogFormat, RoundTripsThroughJsonAndSnapshot) {
    // The text compared is already sorted and free of repeats, since the writer has been over it
    // once. Comparing the parsed data with Sample() directly would fail on order and on the
    // doubled label.
    const std::string json = WriteCatalogJson(Sample());
    auto parsed = Catalog::Parse(json, "catalog.json");
    // Parsing and writing again gives the same bytes: the format is its own fixed point.
    EXPECT_EQ(WriteCatalogJson(parsed->ToData()), json);

    // Addresses sort by byte, so capitals come before small letters: Icon, Main, Window, cn, en.
    // That is why en is last, at index 4.
    const CatalogData data = parsed->ToData();
    ASSERT_EQ(data.entries.size(), 5u);
    EXPECT_EQ(data.entries[0].address, "Icon");  // address order
    EXPECT_EQ(data.entries[4].address, "en");
    const CatalogEntry window = parsed->EntryRecord(*parsed->FindEntry("Window"));
    EXPECT_EQ(window.labels, (std::vector<std::string>{"prefab", "ui"}));
    EXPECT_EQ(window.dependencies, (std::vector<std::string>{"Icon"}));
    auto ui = parsed->FindBundle("ui_00000000000000aa.bundle");
    ASSERT_TRUE(ui);
    EXPECT_EQ(parsed->BundleSize(*ui), 1200u);
    // Bundle dependencies come back as indices, not names, and BundleName turns them into text.
    ASSERT_EQ(parsed->BundleDependencies(*ui).size(), 1u);
    EXPECT_EQ(parsed->BundleName(parsed->BundleDependencies(*ui)[0]), "core_00000000000000bb.bundle");

    // The snapshot is tied to the hash of the JSON it came from, so one made from older text is
    // turned down when the catalogue changes.
    const std::string hash = ToHex(Sha256Of(json));
    const std::string snapshot = parsed->Snapshot(hash);
    auto restored = Catalog::FromSnapshot(snapshot, hash);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->ToData(), data);
    EXPECT_EQ(Catalog::FromSnapshot(snapshot, Hex('0')), nullptr) << "a snapshot of another catalogue is not used";
    // Read in place: the strings stay in the bytes the owner keeps, and a snapshot of it is the same again.
    auto kept = std::make_shared<const std::string>(snapshot);
    // The view is taken before the pointer is moved. Moving a shared_ptr hands over ownership
    // without touching the string it points to, so the view stays good. Reading *kept within the
    // call itself would depend on the order in which the arguments are evaluated.
    const std::string_view keptBytes = *kept;
    auto inPlace = Catalog::FromSnapshot(keptBytes, hash, std::move(kept));
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(inPlace->ToData(), data);
    EXPECT_EQ(inPlace->Snapshot(hash), snapshot);
}

TEST(CatalogFormat, DamagedSnapshotsAreRefusedNotRead) {
    const std::string json = WriteCatalogJson(Sample());
    const std::string hash = ToHex(Sha256Of(json));
    const std::string snapshot = Catalog::Parse(json, "c")->Snapshot(hash);
    // Cutting at 0 tries empty input, and the loop stops short of the full size, so the whole
    // snapshot is never among the cuts. A step of 7 spreads the cuts over differing alignments.
    for (size_t cut = 0; cut < snapshot.size(); cut += 7)
        EXPECT_EQ(Catalog::FromSnapshot(snapshot.substr(0, cut), hash), nullptr) << "cut at " << cut;
    // The contents are checksummed: a flipped byte anywhere, text included, is refused.
    for (size_t i = 0; i < snapshot.size(); ++i) {
        // A fresh copy each round leaves exactly one changed bit, so no refusal can be owed to an
        // earlier flip.
        std::string damaged = snapshot;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_EQ(Catalog::FromSnapshot(damaged, hash), nullptr) << "flipped byte " << i;
    }
}

TEST(CatalogFormat, ErrorsNameTheFileAndLine) {
    // A well-formed bundle lets the cases that use it get past the bundle list, so the error they
    // raise comes from the entries.
    const std::string bundle = R"({"name":"b_1.bundle","size":1,"sha256":")" + Hex('c') + R"(","dependencies":[]})";
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"{\"formatVersion\":1,\n\"bundles\":[\n}", "catalog.json:3: not valid JSON"},
        {"[1,2]", "catalog.json:1: a catalogue must be a JSON object"},
        {"{\"formatVersion\":\"1\"}", "catalog.json:1: unexpected value here: a string"},
        {"{\"formatVersion\":2,\"bundles\":[],\"entries\":[]}", "format version 2 is not supported"},
        {"{\"bundles\":[],\"entries\":[]}", "has no formatVersion"},
        {"{\"formatVersion\":1,\"bundles\":[{\"name\":\"../evil\",\"size\":1,\"sha256\":\"" + Hex('c') + "\"}]}",
         "not a valid file name"},
        {"{\"formatVersion\":1,\"bundles\":[{\"name\":\"b.bundle\",\"size\":1,\"sha256\":\"xyz\"}]}", "64 hex digits"},
        {"{\"formatVersion\":1,\"bundles\":[" + bundle + "],\n\"entries\":[\n{\"address\":\"a\",\"type\":\"text\"}]}",
         "catalog.json:3: an entry needs an address, a type, a bundle and a path"},
        {"{\"formatVersion\":1,\"bundles\":[" + bundle +
             "],\"entries\":[\n{\"address\":\"a\",\"type\":\"text\",\"bundle\":\"other.bundle\",\"path\":\"p\"}]}",
         "catalog.json:2: entry 'a' names unknown bundle 'other.bundle'"},
        {"{\"formatVersion\":1,\"bundles\":[" + bundle +
             "],\"entries\":[{\"address\":\"a\",\"type\":\"text\",\"bundle\":\"b_1.bundle\",\"path\":\"p\","
             "\"dependencies\":[\"nope\"]}]}",
         "depends on unknown address 'nope'"},
        {"{\"formatVersion\":1,\"bundles\":[" + bundle +
             "],\"entries\":[{\"address\":\"b\",\"type\":\"text\",\"bundle\":\"b_1.bundle\",\"path\":\"p\"},\n"
             "{\"address\":\"a\",\"type\":\"text\",\"bundle\":\"b_1.bundle\",\"path\":\"p\"},\n"
             "{\"address\":\"a\",\"type\":\"text\",\"bundle\":\"b_1.bundle\",\"path\":\"q\"}]}",
         "address 'a' is listed twice"},
        // A member given twice: the labels would be doubled and the last bundle win unchecked.
        {"{\"formatVersion\":1,\"bundles\":[" + bundle +
             "],\"entries\":[\n{\"address\":\"a\",\"type\":\"text\",\"labels\":[\"x\"],\"labels\":[\"x\"],"
             "\"bundle\":\"b_1.bundle\",\"path\":\"p\"}]}",
         "catalog.json:2: repeated member \"labels\""},
        {"{\"formatVersion\":1,\"bundles\":[" + bundle +
             "],\"entries\":[{\"address\":\"a\",\"type\":\"text\",\"bundle\":\"b_1.bundle\",\"bundle\":\"c.bundle\","
             "\"path\":\"p\"}]}",
         "repeated member \"bundle\""},
        {"{\"formatVersion\":1,\"formatVersion\":1,\"bundles\":[],\"entries\":[]}",
         "repeated member \"formatVersion\""},
    };
    for (const Case& c : cases) {
        try {
            Catalog::Parse(c.text, "catalog.json");
            // Reached when Parse returns without throwing. ADD_FAILURE records the failure and
            // carries on, so one wrongly accepted text does not hide the results of the cases
            // after it.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ContentError& e) {
            // The expected text may sit anywhere in the message, so wording around it can change
            // without touching the table.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(CatalogFormat, UnknownKeysAreSkippedForNewerWriters) {
    // Unknown keys stand at all three levels: future at the top with nested values, extra inside a
    // bundle and note inside an entry. The format version stays 1, because a newer version number
    // is refused outright, whatever the keys.
    const std::string json = R"({"formatVersion":1,"future":{"a":[1,{"b":2}]},"buildTarget":"Android","bundles":[
        {"name":"b.bundle","size":5,"sha256":")" +
                             Hex('d') + R"(","extra":[true]}],
        "entries":[{"address":"x","type":"text","bundle":"b.bundle","path":"x.txt","note":"hi"}]})";
    auto c = Catalog::Parse(json, "c");
    EXPECT_EQ(c->BuildTarget(), "Android");
    ASSERT_TRUE(c->FindEntry("x"));
    EXPECT_EQ(c->Path(*c->FindEntry("x")), "x.txt");
}

// Text the fast reader refuses but the streaming reader takes (strings that are not valid UTF-8) still
// loads, the same as before; the fast reader skips unknown values unread yet they must still be JSON.
TEST(CatalogFormat, TextOnlyTheStreamingReaderTakesStillLoads) {
    CatalogData d = Sample();
    // The @ marks a place to patch. It is swapped for the bad byte after writing, so the writer
    // handles plain ASCII and the text keeps its length.
    d.entries[2].path = "lua/Ma@in.lua";
    std::string json = WriteCatalogJson(d);
    const size_t at = json.find("Ma@in");
    ASSERT_NE(at, std::string::npos);
    // The byte 0xff occurs nowhere in valid UTF-8. Offset 2 skips the M and the a.
    json[at + 2] = '\xff';  // a byte that is no UTF-8
    auto c = Catalog::Parse(json, "c");
    ASSERT_TRUE(c->FindEntry("Main"));
    // The byte must come back unchanged, not replaced or dropped. In the literal the hex escape
    // ends at the i, which is no hex digit; a letter from a to f there would be swallowed into it.
    EXPECT_EQ(c->Path(*c->FindEntry("Main")), "lua/Ma\xffin.lua");
    // The broken word tru sits under an unknown key, so skipping a value must still check that it
    // is JSON.
    EXPECT_THROW(Catalog::Parse(R"({"formatVersion":1,"future":[tru],"bundles":[],"entries":[]})", "c"), ContentError);
}

TEST(CatalogFiles, MappedFilesHaveZeroSlackPastTheirBytes) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("mapped-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The page size is asked for at run time because it differs between devices, and the sizes
    // below are worked out from it.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Small files are read, large ones mapped: both ends of a page at each.
    const size_t mapped = size_t(1) << 20;
    // With page - kReadSlack bytes, the contents and the slack fill a page exactly. One byte more
    // pushes the end of the slack onto the next page, which holds nothing of the file; touching
    // such a page through a plain file mapping raises SIGBUS. The last two sizes repeat this pair
    // above 1 MB.
    for (size_t size : {size_t(0), size_t(1), page - kReadSlack, page - kReadSlack + 1, 3 * page + 5, mapped,
                        mapped + page - kReadSlack, mapped + page - kReadSlack + 1}) {
        const std::string bytes(size, 'x');
        WriteFileAtomically(dir / "f", bytes, false);
        auto file = MappedFile::OpenIfExists(dir / "f");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Bytes(), bytes) << size;
        EXPECT_EQ(file->Readable(), size + kReadSlack);
        // This reads beyond the end of the view on purpose. Readable() is the limit that allows
        // it, and a parser running a little past the text must find zeros there. ASSERT stops at
        // the first wrong byte instead of reporting each one.
        for (size_t i = size; i < file->Readable(); ++i) ASSERT_EQ(file->Bytes().data()[i], 0) << size << " at " << i;
        auto read = ReadFileIfExists(dir / "f");
        EXPECT_EQ(*read, bytes);
        // A file read into a string keeps its slack as spare capacity, not as length, so the
        // comparison above still sees just the file's bytes.
        EXPECT_GE(read->capacity(), size + kReadSlack);
    }
    // A missing file gives an empty result, not an exception.
    EXPECT_FALSE(MappedFile::OpenIfExists(dir / "none"));
    std::filesystem::remove_all(dir);
}

TEST(CatalogQueries, LabelsIntersectAndFilterByType) {
    auto c = Catalog::Parse(WriteCatalogJson(Sample()), "c");
    // An empty type means no filter by type. The addresses are copied into strings and keep the
    // order the query gives, so the expected lists check that order as well: Icon before Window.
    auto addresses = [&](std::vector<std::string> labels, std::string type = {}) {
        std::vector<std::string> out;
        for (auto e : c->EntriesWithAllLabels(labels, type)) out.emplace_back(c->Address(e));
        return out;
    };
    EXPECT_EQ(addresses({"ui"}), (std::vector<std::string>{"Icon", "Window"}));
    EXPECT_EQ(addresses({"ui", "prefab"}), (std::vector<std::string>{"Window"}));
    EXPECT_EQ(addresses({"localization", "en"}), (std::vector<std::string>{"en"}));
    EXPECT_EQ(addresses({"ui"}, "sprite"), (std::vector<std::string>{"Icon"}));
    // Both labels exist but no entry carries the two together. The next query has a label unknown
    // to the catalogue, which must also give nothing instead of being ignored.
    EXPECT_TRUE(addresses({"ui", "lua"}).empty());
    EXPECT_TRUE(addresses({"ui", "no-such-label"}).empty());
    EXPECT_TRUE(addresses({"ui"}, "audio").empty());
    // No labels at all match nothing, not everything, so a caller with an empty list does not get
    // the whole catalogue.
    EXPECT_TRUE(addresses({}).empty());
}

// Names are told apart by every byte and their length, whatever their size: labels and types that share
// prefixes, differ only past the eighth or sixteenth byte, or only in a zero byte or their length.
TEST(CatalogFormat, NamesThatDifferOnlySlightlyStayApart) {
    // The name with a zero byte needs its length spelled out, as a string built from a bare
    // literal would stop at the zero and equal "ab". Around 8 and 16 bytes there are names that
    // differ in the first byte, in the last byte or by one extra byte. The 36-byte pair differs in
    // its last byte alone.
    const std::vector<std::string> names = {"a",
                                            "b",
                                            "ab",
                                            std::string("ab\0", 3),
                                            "abc",
                                            "abcd",
                                            "abce",
                                            "abcdefg",
                                            "abcdefgh",
                                            "abcdefgi",
                                            "bbcdefgh",
                                            "abcdefghijklmnop",
                                            "abcdefghijklmnoq",
                                            "bbcdefghijklmnop",
                                            "abcdefghijklmnopq",
                                            "abcdefghijklmnopr",
                                            "abcdefghijklmnopqrstuvwxyz0123456789",
                                            "abcdefghijklmnopqrstuvwxyz0123456788"};
    CatalogData d;
    d.bundles = {{"b.bundle", 1, Hex('c'), {}}};
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string address = "e" + std::to_string(100 + i);
        // Each name serves as the type and a label of its own entry and as a label of the entry
        // before it, wrapping round at the end. Every label therefore belongs to exactly two
        // entries.
        d.entries.push_back({address, names[i], {names[i], names[(i + 1) % names.size()]}, "b.bundle", address, {}});
    }
    auto c = Catalog::Parse(WriteCatalogJson(d), "c");
    // Two names taken for one would lower this count.
    EXPECT_EQ(c->LabelCount(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const CatalogEntry e = c->EntryRecord(*c->FindEntry("e" + std::to_string(100 + i)));
        EXPECT_EQ(e.type, names[i]);
        std::vector<std::string> labels = {names[i], names[(i + 1) % names.size()]};
        // Labels come back sorted by byte, with a shorter name before a longer one that begins
        // with it, and std::sort on strings gives the same order.
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(e.labels, labels) << i;
        ASSERT_TRUE(c->FindLabel(names[i]));
        ASSERT_EQ(c->EntriesWithLabel(*c->FindLabel(names[i])).size(), 2u) << i;
    }
}

// A load reuses what the previous loads left (parser buffers, large blocks): large and small catalogues in
// turn, and loads on several threads at once, each come out whole with their dependencies resolved.
TEST(CatalogFormat, RepeatedAndConcurrentLoadsAreEachComplete) {
    // Entries form a chain, each depending on the one before. Counting from 1000000 keeps every
    // number at seven digits, so address order is number order and entry e gets index e; check
    // relies on that.
    auto make = [](int entries, const std::string& tag) {
        CatalogData d;
        d.bundles = {{"b.bundle", 1, Hex('c'), {}}};
        for (int e = 0; e < entries; ++e) {
            const std::string address = tag + "/entry_" + std::to_string(1000000 + e) + "_with_a_longer_name";
            CatalogEntry entry{address, "text", {"l" + std::to_string(e % 7), tag}, "b.bundle", address + ".txt", {}};
            if (e > 0)
                entry.dependencies.push_back(tag + "/entry_" + std::to_string(1000000 + e - 1) + "_with_a_longer_name");
            d.entries.push_back(std::move(entry));
        }
        return WriteCatalogJson(std::move(d));
    };
    const std::string large = make(12000, "large");  // past a megabyte: the parser's buffers are released lazily
    const std::string small = make(10, "small");
    // Guards the premise of the test: shorter names or fewer entries could leave the text below
    // the size it is meant to exercise.
    ASSERT_GT(large.size(), size_t(1) << 20);
    // The result is a plain bool so that worker threads can run the same check and merely count
    // successes.
    auto check = [](const std::string& json, size_t entries) {
        auto c = Catalog::Parse(json, "c");
        if (c->EntryCount() != entries) return false;
        // Starts at 1 because the first entry in the chain has no dependency.
        for (Catalog::Index e = 1; e < c->EntryCount(); ++e)
            if (c->DependenciesOf(e).size() != 1 || c->DependenciesOf(e)[0] != e - 1) return false;
        // The hash argument need not be a real hash here, as long as writing and reading get the
        // same one. The temporary snapshot lives to the end of the whole expression, so its bytes
        // are still there while ToData reads them.
        return Catalog::FromSnapshot(c->Snapshot("h"), "h")->ToData().entries == c->ToData().entries;
    };
    // The second round loads the large text right after the small one, so buffers last used for
    // little have to serve a lot again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(check(large, 12000));
        EXPECT_TRUE(check(small, 10));
    }
    std::vector<std::thread> threads;
    // Four threads add to this count at once, hence the atomic.
    std::atomic<int> complete{0};
    // Odd threads load the large text and even ones the small, two of each. The number t is
    // captured by value because the loop changes it; the rest is captured by reference, which
    // holds because the threads are joined before those locals end.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { complete += check(t % 2 ? large : small, t % 2 ? 12000 : 10) ? 1 : 0; });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(complete.load(), 4);
}

// Past 16 MB of text the shared parser's buffers and the freed blocks are released lazily between loads:
// whatever the system took back meanwhile, the next load of the same text comes out the same.
TEST(CatalogFormat, LoadsAfterALazyReleaseAreTheSame) {
    std::string json =
        R"({"formatVersion":1,"bundles":[{"name":"b.bundle","size":1,"sha256":")" + Hex('e') + R"("}],"entries":[)";
    // Passing 16 MB takes about 262 bytes per entry. An address is 49 characters long and is
    // written about three times: as itself, within the path and as the next entry's dependency.
    // The size check below fails if shorter names undo this.
    const int entries = 64000;
    for (int e = 0; e < entries; ++e) {
        const std::string address = "area/section/item_" + std::to_string(1000000 + e) + "_with_a_long_enough_name";
        // The first entry gets no leading comma and an empty dependency list; each later one names
        // its predecessor.
        json += (e ? "," : "") + std::string(R"({"address":")") + address + R"(","type":"text","labels":["l)" +
                std::to_string(e % 13) + R"(","common"],"bundle":"b.bundle","path":"assets/)" + address +
                R"(.asset","dependencies":[)" +
                (e ? "\"area/section/item_" + std::to_string(1000000 + e - 1) + "_with_a_long_enough_name\"" : "") +
                "]}";
    }
    json += "]}";
    ASSERT_GT(json.size(), size_t(16) << 20);
    auto first = Catalog::Parse(json, "c");
    // The snapshot is a string of its own, so it outlives the catalogue dropped on the next line
    // and serves as the reference for later loads.
    const std::string snapshot = first->Snapshot("h");
    first.reset();  // its blocks go back to be reused
    // The first round loads after the original catalogue was freed, the second after the first
    // round's own was.
    for (int round = 0; round < 2; ++round) {
        auto again = Catalog::Parse(json, "c");
        ASSERT_EQ(again->EntryCount(), size_t(entries));
        // Comparing snapshots byte for byte covers the whole catalogue, not just its counts.
        EXPECT_EQ(again->Snapshot("h"), snapshot) << round;
        EXPECT_EQ(again->EntriesWithLabel(*again->FindLabel("common")).size(), size_t(entries));
    }
}

// A value nested a million deep crashed the streaming reader (it recursed). Under a key the catalogue does not
// know it is skipped like any other; in a hand-written file it is an error naming the line.
TEST(CatalogFormat, DeepNestingIsReadWithoutRecursion) {
    // The brackets are balanced, so this is valid JSON and depth is the one unusual thing about
    // it.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string bundle = R"({"name":"b.bundle","size":1,"sha256":")" + Hex('c') + R"("})";
    auto c = Catalog::Parse(R"({"formatVersion":1,"future":)" + deep + R"(,"bundles":[)" + bundle +
                                R"(],"entries":[{"address":"x","type":"text","bundle":"b.bundle","path":"x.txt"}]})",
                            "c");
    EXPECT_TRUE(c->FindEntry("x"));

    // An empty expected text means the input must be accepted. The second case is never closed,
    // yet the depth limit is met long before the end of the text. The third has 1 + 511 = 512
    // opening brackets, exactly the limit, so one level more would be refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"a\":\n" + deep + "}", "t.json:2: values nested deeper than 512 levels"},
        {"{\"a\":\n" + std::string(1000000, '['), "t.json:2: values nested deeper than 512 levels"},
        {"[" + std::string(511, '[') + std::string(512, ']'), ""},
    };
    for (const auto& [text, expected] : cases) {
        try {
            const JsonNode tree = ParseJsonTree(text, "t.json");
            // Reached when parsing succeeds, which is right just for the case that expects no
            // error.
            EXPECT_EQ(expected, "") << "accepted";
        } catch (const ContentError& e) {
            // The whole message is compared here, not a part of it. Were the 512-level case
            // refused, its message would be held against the empty text and fail.
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}
