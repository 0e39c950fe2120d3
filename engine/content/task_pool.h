#pragma once
// Worker threads for the content layer's disk work (parsing, hashing, syncing, reading bundles), and the
// queue through which their results come back to the frame thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::content {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();  // runs what is queued, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void Post(std::function<void()> task);
    unsigned ThreadCount() const { return static_cast<unsigned>(_threads.size()); }

private:
    void Run();
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

// Functions posted from any thread and run on the frame thread by Drain().
class CompletionQueue {
public:
    void Post(std::function<void()> completion);
    // Runs everything posted so far (completions posted while draining wait for the next call).
    size_t Drain();
    bool Empty() const;

private:
    mutable std::mutex _mutex;
    std::vector<std::function<void()>> _items;
};

}  // namespace engine::content
