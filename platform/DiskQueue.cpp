#include "platform/DiskQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/Paths.h"

namespace kalmora {

struct DiskQueue::Shared {
    struct Item {
        std::function<void()> work;
        DiskWork kind = DiskWork::Any;
    };
    mutable std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<Item> items;
    bool busy = false, stop = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || !items.empty(); });
            if (items.empty()) return; // stopped with nothing left
            Item item = std::move(items.front());
            items.pop_front();
            // Made needless by the next piece of its kind.
            if (item.kind != DiskWork::Any && !items.empty() && items.front().kind == item.kind) continue;
            busy = true;
            lock.unlock();
            try {
                item.work();
            } catch (...) {
                // a piece of work reports its own failure
            }
            lock.lock();
            busy = false;
            if (items.empty()) done.notify_all();
        }
    }
};

DiskQueue::DiskQueue(std::chrono::milliseconds endBound)
    : shared_(std::make_shared<Shared>()), endBound_(endBound) {
    worker_ = std::thread([shared = shared_] { shared->run(); });
}

DiskQueue::~DiskQueue() {
    // What is left of the end's bound, or the queue's own bound.
    const auto bound = [this] {
        if (!endBy_) return endBound_;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*endBy_ - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    };
    const bool finished = WaitIdle(bound());
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        // Past the bound: what has not begun stays undone (each piece leaves what protects its
        // change for the next start), the piece under way ends by itself.
        if (!finished) shared_->items.clear();
    }
    shared_->wake.notify_all();
    // The piece under way, within the bound again: the thread is joined once it has returned.
    // Only a disk that does not answer at all (a system call that never returns) leaves it
    // behind; it holds nothing of the owner's then (its work and state are its own).
    if (finished || WaitIdle(bound()))
        worker_.join();
    else
        worker_.detach();
}

void DiskQueue::Post(std::function<void()> work, DiskWork kind) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->items.push_back({std::move(work), kind});
    }
    shared_->wake.notify_one();
}

bool DiskQueue::WaitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(shared_->mutex);
    return shared_->done.wait_for(lock, bound, [&] { return shared_->items.empty() && !shared_->busy; });
}

bool DiskQueue::Idle() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->items.empty() && !shared_->busy;
}

void flushFiles(const std::vector<std::string>& files) {
    std::vector<std::filesystem::path> folders;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue; // gone meanwhile (a file left empty is removed)
        (void)::fsync(fd);
        ::close(fd);
        const auto folder = std::filesystem::path(file).parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // A file made new is on disk with its name only once its folder is.
    for (const auto& folder : folders) paths::syncFolder(folder);
}

} // namespace kalmora
