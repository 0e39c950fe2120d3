/*
 * Exercises the key-value store on real SQLite files: typed reads, reopening, deletes, recovery
 * from damage and survival of SIGKILL. The fixture gives each test its own directory. Most tests
 * write through one store, let Save or the destructor commit, then open another store on the same
 * path to see what reached the disk. The kill test forks a child that saves numbered rounds and
 * reports them on a pipe, and the parent treats those reports as the least the file must hold.
 */
#include "engine/prefs/preference_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace engine::prefs {
namespace {

namespace fs = std::filesystem;

class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test name keeps tests of one run apart.
        _dir = fs::temp_directory_path() / ("prefs_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a directory left by an earlier run could otherwise feed old
        // values into this test.
        fs::remove_all(_dir);
        fs::create_directories(_dir);
    }
    void TearDown() override { fs::remove_all(_dir); }
    fs::path File() const { return _dir / "prefs.db"; }

    fs::path _dir;
};

// Gives "ok" for a sound database, otherwise the first problem reported or SQLite's error text.
// Without the create flag a missing file gives "cannot open" instead of a new empty database, and
// write access lets SQLite recover a log left by a killed process.
std::string IntegrityCheck(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        // The column text belongs to the statement, so it has to be copied into the string before
        // finalize.
        result = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                                  : sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    // Outside the if because SQLite usually hands back a handle even when opening fails, and
    // closing null does nothing.
    sqlite3_close(db);
    return result;
}

TEST_F(PreferenceStoreTest, ValuesKeepTheirTypeAndAWrongTypeReadGivesTheDefault) {
    PreferenceStore store(File());
    store.SetInt("i", 42);
    store.SetFloat("f", 0.3f);
    store.SetString("s", "7");

    EXPECT_EQ(store.GetInt("i"), 42);
    EXPECT_EQ(store.GetFloat("f"), 0.3f);
    EXPECT_EQ(store.GetString("s"), "7");

    // Numbers are not converted either: the stored integer 42 read as a float gives the default
    // 1.5, not 42.0.
    EXPECT_EQ(store.GetFloat("i", 1.5f), 1.5f);
    EXPECT_EQ(store.GetString("i", "d"), "d");
    EXPECT_EQ(store.GetInt("f", 99), 99);
    EXPECT_EQ(store.GetInt("s", 99), 99);  // no parsing of "7"
    EXPECT_EQ(store.GetInt("missing", -1), -1);
    EXPECT_TRUE(store.HasKey("s"));
    EXPECT_FALSE(store.HasKey("missing"));

    store.SetString("i", "now text");  // a set replaces the type as well
    EXPECT_EQ(store.GetInt("i", -1), -1);
    EXPECT_EQ(store.GetString("i"), "now text");
}

TEST_F(PreferenceStoreTest, SavedValuesSurviveReopenExactly) {
    // The explicit length keeps the bytes after the embedded nul; the last two are not valid
    // UTF-8.
    const std::string binary("a\0b\xff\xfe", 5);
    const float floats[] = {0.3f, -0.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()};
    {
        PreferenceStore store(File());
        store.SetInt("min", std::numeric_limits<int32_t>::min());
        store.SetInt("max", std::numeric_limits<int32_t>::max());
        for (size_t i = 0; i < std::size(floats); ++i) store.SetFloat("f" + std::to_string(i), floats[i]);
        store.SetString("binary", binary);
        store.SetString("empty", "");
        store.SetString(std::string("key\0with nul", 12), "v");
        store.Save();
    }
    PreferenceStore store(File());
    EXPECT_EQ(store.GetInt("min"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(store.GetInt("max"), std::numeric_limits<int32_t>::max());
    for (size_t i = 0; i < std::size(floats); ++i) {
        // The default 12 equals none of the stored floats, so a lost key cannot pass as a match.
        float read = store.GetFloat("f" + std::to_string(i), 12.0f);
        if (std::isnan(floats[i])) {
            EXPECT_TRUE(std::isnan(read)) << i;
        } else {
            EXPECT_EQ(read, floats[i]) << i;
            // Needed because -0.0f == 0.0f holds, so the comparison above would miss a lost sign.
            EXPECT_EQ(std::signbit(read), std::signbit(floats[i])) << i;
        }
    }
    EXPECT_EQ(store.GetString("binary"), binary);
    EXPECT_TRUE(store.HasKey("empty"));
    EXPECT_EQ(store.GetString("empty", "default"), "");
    EXPECT_EQ(store.GetString(std::string("key\0with nul", 12)), "v");
    // Would be true if the 12-byte key had been cut at its nul.
    EXPECT_FALSE(store.HasKey("key"));
}

TEST_F(PreferenceStoreTest, ChangesAreInvisibleToTheFileUntilSaveAndTheDestructorSaves) {
    PreferenceStore writer(File());
    writer.SetInt("a", 1);
    EXPECT_EQ(writer.GetInt("a"), 1);
    EXPECT_FALSE(PreferenceStore(File()).HasKey("a"));

    writer.Save();
    EXPECT_EQ(PreferenceStore(File()).GetInt("a"), 1);

    {
        PreferenceStore scoped(File());
        scoped.SetInt("b", 2);
    }
    EXPECT_EQ(PreferenceStore(File()).GetInt("b"), 2);
}

TEST_F(PreferenceStoreTest, DeletesAreSavedLikeSets) {
    {
        PreferenceStore store(File());
        store.SetInt("keep", 1);
        store.SetInt("drop", 2);
        store.SetString("gone", "x");
        store.Save();
        // Deleted after the Save, so this removal reaches the file through the destructor at the
        // end of the block.
        store.DeleteKey("drop");
        store.DeleteKey("never there");
        EXPECT_FALSE(store.HasKey("drop"));
        EXPECT_EQ(store.GetInt("drop", -1), -1);
    }
    {
        PreferenceStore store(File());
        EXPECT_TRUE(store.HasKey("keep"));
        EXPECT_FALSE(store.HasKey("drop"));

        // Has to cover keys that this store loaded from the file and never set itself.
        store.DeleteAll();
        EXPECT_FALSE(store.HasKey("keep"));
        store.SetInt("after", 3);  // a set after DeleteAll in the same save survives it
        store.Save();
    }
    PreferenceStore store(File());
    EXPECT_FALSE(store.HasKey("keep"));
    EXPECT_FALSE(store.HasKey("gone"));
    EXPECT_EQ(store.GetInt("after"), 3);
}

TEST_F(PreferenceStoreTest, UsesWalJournaling) {
    { PreferenceStore store(File()); }
    // WAL mode is recorded in the database file, so a plain connection that sets nothing still
    // reports it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(PreferenceStoreTest, AFileThatCannotBeOpenedThrowsNamingIt) {
    fs::create_directories(_dir / "a directory");
    std::ofstream(_dir / "garbage.db") << std::string(8192, 'x');
    // In turn: a parent directory that does not exist, a directory in place of a file, and 8192
    // bytes without an SQLite header. Any exception not derived from std::runtime_error would
    // escape the handler and fail the test.
    const fs::path cases[] = {_dir / "missing" / "prefs.db", _dir / "a directory", _dir / "garbage.db"};
    for (const auto& path : cases) {
        try {
            PreferenceStore store(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(path.string()));
        }
    }
}

TEST_F(PreferenceStoreTest, ADamagedFileIsMovedAsideAndAFreshStoreOpens) {
    {
        PreferenceStore store(File());
        // The values alone take 200 * 100 = 20,000 bytes, so the file reaches past the 12,288
        // bytes touched below. Closing the store first matters: the last connection to close moves
        // the log into the main file.
        for (int i = 0; i < 200; ++i) store.SetString("key" + std::to_string(i), std::string(100, 'v'));
        store.Save();
    }
    // Overwrite a page in the middle of the table, as a bad sector or a stray write would.
    {
        std::fstream f(File(), std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites bytes 8192 to 12287, the third page if pages are 4096 bytes. Opening with
        // both in and out keeps the rest of the file.
        f.seekp(4096 * 2);
        f << std::string(4096, '\x5a');
    }
    std::ofstream(_dir / "garbage.db") << std::string(8192, 'x');
    for (const fs::path& path : {File(), _dir / "garbage.db"}) {
        // The plain constructor must also leave the damaged file in place, since OpenRecovering
        // has to find it next.
        EXPECT_THROW(PreferenceStore{path}, CorruptStore) << path;
        fs::path aside;
        auto store = PreferenceStore::OpenRecovering(path, &aside);
        ASSERT_TRUE(store) << path;
        EXPECT_FALSE(store->HasKey("key1"));
        store->SetInt("fresh", 7);
        store->Save();
        EXPECT_TRUE(fs::exists(aside)) << aside;
        EXPECT_THAT(aside.filename().string(), ::testing::StartsWith(path.filename().string() + ".corrupt-"));
        EXPECT_EQ(PreferenceStore(path).GetInt("fresh"), 7);
    }
    // A path that cannot be opened at all is not "damaged": nothing is moved, the error stands.
    fs::create_directories(_dir / "a directory");
    EXPECT_THROW(PreferenceStore::OpenRecovering(_dir / "a directory"), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(_dir / "a directory"));
}

TEST_F(PreferenceStoreTest, DefaultStoreIsSetOnce) {
    PreferenceStore::SetDefault(nullptr);
    EXPECT_THROW(PreferenceStore::Default(), std::logic_error);
    auto store = std::make_shared<PreferenceStore>(File());
    PreferenceStore::SetDefault(store);
    EXPECT_EQ(&PreferenceStore::Default(), store.get());
    // Clears the process-wide default so that later tests do not start with this store.
    PreferenceStore::SetDefault(nullptr);
}

// Each round writes every key with the round number and moves a deleted key along, all in one Save, then
// reports the round on the pipe. A round seen by the parent was saved and must survive; a round after it
// must be there completely or not at all.
constexpr int kKeysPerRound = 8;

[[noreturn]] void SaveRoundsUntilKilled(const fs::path& file, int reportFd) {
    try {
        PreferenceStore store(file);
        // Resumes from the round the previous trial left in the file, so numbers keep rising
        // across trials and stay comparable.
        int32_t round = store.GetInt("round");
        for (;;) {
            ++round;
            store.SetInt("round", round);
            for (int k = 0; k < kKeysPerRound; ++k) store.SetInt("k" + std::to_string(k), round);
            store.SetFloat("half", static_cast<float>(round) / 2);
            // The length varies from 500 to 3499 so that saves differ in size; round 27 writes 527
            // letters 'b'.
            store.SetString("text", std::string(500 + round % 3000, static_cast<char>('a' + round % 26)));
            // Round 5 removes d4 and adds d5, so a half-applied save would show as both keys or
            // neither.
            store.DeleteKey("d" + std::to_string(round - 1));
            store.SetInt("d" + std::to_string(round), round);
            store.Save();
            // Reported after Save returns, so a number on the pipe implies a finished save. Four
            // bytes are below the pipe's atomic limit, so the parent cannot read part of a number.
            if (write(reportFd, &round, sizeof round) != sizeof round) _exit(4);
        }
    } catch (...) {
        // Leaves by _exit because unwinding further would run the test framework a second time in
        // the forked copy. The parent sees the exit code as a child that was not killed.
        _exit(3);
    }
}

// Rebuilds each value from the round number, so the formulas must match those in
// SaveRoundsUntilKilled.
void ExpectWholeRound(const PreferenceStore& store, int32_t round) {
    for (int k = 0; k < kKeysPerRound; ++k) EXPECT_EQ(store.GetInt("k" + std::to_string(k)), round) << k;
    EXPECT_EQ(store.GetFloat("half"), static_cast<float>(round) / 2);
    EXPECT_EQ(store.GetString("text"), std::string(500 + round % 3000, static_cast<char>('a' + round % 26)));
    EXPECT_EQ(store.GetInt("d" + std::to_string(round)), round);
    EXPECT_FALSE(store.HasKey("d" + std::to_string(round - 1)));
}

TEST_F(PreferenceStoreTest, KillDuringSavesNeverLosesASavedValueNorCorruptsTheFile) {
    int32_t lastSaved = 0;
    for (int trial = 0; trial < 30; ++trial) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            SaveRoundsUntilKilled(File(), fds[1]);
        }
        // While the parent held its own write end, the draining loop below would never see end of
        // file and would hang.
        close(fds[1]);
        // Zero waits kills the child while it opens (and recovers) the file.
        const int reportsBeforeKill = trial % 6;
        int32_t round = 0;
        // Trial 8 waits for two reports; over 30 trials each count from 0 to 5 comes up five
        // times.
        for (int seen = 0; seen < reportsBeforeKill; ++seen) {
            ASSERT_EQ(read(fds[0], &round, sizeof round), static_cast<ssize_t>(sizeof round));
            lastSaved = round;
        }
        // Reports sent before the signal landed remain in the pipe, so the loop below reads until
        // end of file to raise lastSaved to the newest one.
        kill(child, SIGKILL);
        while (read(fds[0], &round, sizeof round) == static_cast<ssize_t>(sizeof round)) lastSaved = round;
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "saver ended by itself: " << status;

        // An early kill may come before the file exists.
        if (fs::exists(File())) {
            ASSERT_EQ(IntegrityCheck(File()), "ok") << "trial " << trial;
        }
        PreferenceStore store(File());
        const int32_t found = store.GetInt("round");
        // May be greater: a child killed between Save and write leaves round 13 in the file with
        // 12 as its last report.
        ASSERT_GE(found, lastSaved) << "trial " << trial;
        if (found > 0) ExpectWholeRound(store, found);
        // Failures inside ExpectWholeRound do not end this function by themselves.
        if (HasFailure()) return;
        lastSaved = found;
    }
    // Guards against passing without a single round having been saved.
    EXPECT_GT(lastSaved, 0);
}

}  // namespace
}  // namespace engine::prefs
