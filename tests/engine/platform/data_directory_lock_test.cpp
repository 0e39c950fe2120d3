/*
 * Checks that a data directory has one holder at a time, first within one process and then across
 * a fork. A pipe tells the parent when the child has tried for the lock, and killing the child
 * must free it.
 */
#include "engine/platform/data_directory_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using engine::platform::DataDirectoryLock;

namespace {

// The process id keeps parallel runs apart.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("datadir_lock_" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(DataDirectoryLock, OneHolderAtATimeAndReleasedWhenTheHolderGoes) {
    TempDir dir;
    {
        auto first = DataDirectoryLock::TryAcquire(dir.path);
        ASSERT_TRUE(first);
        EXPECT_FALSE(DataDirectoryLock::TryAcquire(dir.path));
        DataDirectoryLock moved = std::move(*first);
        first.reset();  // the moved-from lock must not release the moved-to one
        EXPECT_FALSE(DataDirectoryLock::TryAcquire(dir.path));
    }
    EXPECT_TRUE(DataDirectoryLock::TryAcquire(dir.path));

    // Another process holding it, then killed: the kernel releases the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        auto held = DataDirectoryLock::TryAcquire(dir.path);
        char c = held ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried; otherwise the parent might take the lock first.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(DataDirectoryLock::TryAcquire(dir.path));
    kill(child, SIGKILL);
    // The next attempt must wait until the child is really gone.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(DataDirectoryLock::TryAcquire(dir.path));
    close(ready[0]);
    close(ready[1]);

    // A missing directory is an error, unlike a held lock, which gives an empty result.
    EXPECT_THROW(DataDirectoryLock::TryAcquire(dir.path / "missing"), std::runtime_error);
}
