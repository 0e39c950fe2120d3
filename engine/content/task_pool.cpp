/*
 * Runs posted functions on worker threads and carries completions back to the thread that drains
 * them. Workers take tasks in posting order and sleep while there are none.
 */
#include "engine/content/task_pool.h"

namespace engine::content {

TaskPool::TaskPool(unsigned threads) {
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) _threads.emplace_back([this] { Run(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex, so that a worker between its check and its sleep cannot miss the
        // wake-up.
        _stopping = true;
    }
    _wake.notify_all();
    for (auto& t : _threads) t.join();
}

void TaskPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
}

void TaskPool::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [&] { return _stopping || !_tasks.empty(); });
            // Reached with an empty queue only when stopping, so tasks already queued still run
            // before the worker leaves.
            if (_tasks.empty()) return;
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        // Tasks report their own failures; one that still throws must not take the worker down.
        try {
            task();
        } catch (...) {
        }
    }
}

void CompletionQueue::Post(std::function<void()> completion) {
    std::lock_guard lock(_mutex);
    _items.push_back(std::move(completion));
}

size_t CompletionQueue::Drain() {
    std::vector<std::function<void()>> items;
    {
        std::lock_guard lock(_mutex);
        // Running the items outside the lock lets a completion call Post without deadlock.
        items.swap(_items);
    }
    for (auto& f : items) f();
    return items.size();
}

bool CompletionQueue::Empty() const {
    std::lock_guard lock(_mutex);
    return _items.empty();
}

}  // namespace engine::content
