// The bundle hash: known digests, and the incremental forms the downloader uses (uneven pieces, a copy taken
// mid-stream, the object reused after Final) agreeing with the one-shot hash.
#include "engine/content/sha256.h"

#include <gtest/gtest.h>

using namespace engine::content;

TEST(Sha256, KnownDigestsAndIncrementalFormsAgree) {
    const struct {
        std::string input;
        const char* hex;
    } known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& k : known) EXPECT_EQ(ToHex(Sha256Of(k.input)), k.hex) << k.input.size() << " bytes";

    std::string bytes(3u << 20, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const Digest whole = Sha256Of(bytes);
    Sha256 h;
    h.Update("stale");
    h.Final();  // ends that hash: what follows starts over
    Sha256 copy;
    size_t copiedAt = 0;
    for (size_t at = 0, piece = 1; at < bytes.size(); piece = piece * 3 + 7) {
        h.Update(std::string_view(bytes).substr(at, piece));
        at = std::min(bytes.size(), at + piece);
        if (at <= bytes.size() / 2) copy = h, copiedAt = at;
    }
    EXPECT_EQ(h.Final(), whole);
    ASSERT_GT(copiedAt, 0u);
    copy.Update(std::string_view(bytes).substr(copiedAt));
    EXPECT_EQ(copy.Final(), whole) << "a copy taken mid-stream goes on by itself";
    h.Update(bytes);
    EXPECT_EQ(h.Final(), whole) << "reused after Final";
}
