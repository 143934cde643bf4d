#pragma once
// The disk's slow work off the window's thread: one worker thread does what it is handed (safe
// replacements with their flushes, flushes of files written in place, removals) in the order it
// was handed, so that nothing done later on the disk lands before something done earlier.
//
// A piece of work captures what it needs by value: the worker may outlive the queue's owner at
// the end of the program (see the destructor).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalmora {

class DiskQueue {
public:
    // `endBound`: how long the end of the owner waits for the work under way.
    explicit DiskQueue(std::chrono::milliseconds endBound = std::chrono::seconds(3));
    // Waits for the work handed so far, but no longer than the end bound: the rest is left to
    // the worker, which the end of the process stops wherever it is (a replacement cut short
    // leaves the old file and a temporary that the next start sweeps away).
    ~DiskQueue();
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;

    // Hands over a piece of work. `kind` other than 0 names work that a later piece of the same
    // kind, handed right after it with nothing between, makes needless: it is skipped then.
    void Post(std::function<void()> work, int kind = 0);
    // Waits until everything handed so far is done, at most `bound`; true when it is.
    bool WaitIdle(std::chrono::milliseconds bound);
    // Nothing handed is left to do.
    bool Idle() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::chrono::milliseconds endBound_;
};

// Flushes files written in place (and the folders that hold them, for a file made new) to disk;
// errors are ignored: what could not be flushed is written as far as the system goes.
void flushFiles(const std::vector<std::string>& files);

} // namespace kalmora
