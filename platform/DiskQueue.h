#pragma once
// The disk's slow work off the window's thread: one worker thread does what it is handed (safe
// replacements with their flushes, flushes of files written in place, removals) in the order it
// was handed, so that nothing done later on the disk lands before something done earlier.
//
// A piece of work captures what it needs by value and tells what it did through the DiskMark it
// was handed (see below).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kalmora {

// What the disk has made of a file handed to it. Three states, each the answer to its own
// question:
//   Staged   the bytes are written, to a temporary or in place, but nothing on the disk says so
//            yet: a kill now may leave the old file (a staged replacement is swept at the next
//            start). Nothing counts on a staged file.
//   InPlace  the file stands under its name with these bytes: a kill of the program from here on
//            finds it. What protects a change (a store's journal, a change's note, a copy made
//            before the change) must be in place before the change writes its first record.
//   Flushed  the file and its folder are on the disk: a power cut finds it. The records and
//            bookings of a change must be flushed before what protects them goes.
// A piece of work that cannot reach its state fails with its cause instead; it never reaches
// a later one.
enum class DiskState { Staged = 0, InPlace = 1, Flushed = 2 };

class DiskMark {
public:
    explicit DiskMark(DiskState state = DiskState::Staged) : state_(static_cast<int>(state)) {}
    // A mark for work done at once (without a disk queue).
    static std::shared_ptr<DiskMark> Reached(DiskState state) { return std::make_shared<DiskMark>(state); }
    static std::shared_ptr<DiskMark> Failed(int cause) {
        auto mark = std::make_shared<DiskMark>();
        mark->Fail(cause);
        return mark;
    }

    // True once the work has reached `wanted` (or a later state).
    bool Has(DiskState wanted) const { return failure_.load() == 0 && state_.load() >= static_cast<int>(wanted); }
    // True once the work had got as far as `wanted`, whatever failed after it (a file in place
    // whose folder's flush failed is in place all the same).
    bool Passed(DiskState wanted) const { return state_.load() >= static_cast<int>(wanted); }
    // The errno of a failure (0 while none): the work never gets further.
    int Failure() const { return failure_.load(); }
    // Waiting longer for `wanted` changes nothing: reached, or failed.
    bool Settled(DiskState wanted) const { return Has(wanted) || Failure() != 0; }

    void Set(DiskState state) {
        state_.store(static_cast<int>(state));
        wakeWatches();
    }
    void Fail(int cause) {
        failure_.store(cause != 0 ? cause : EIO);
        wakeWatches();
    }
    // A caller waits for the work to reach `wanted` and tells what came of it (its failure with
    // the cause, or that it gave up waiting): a failure before that state is then the waiter's to
    // tell, and nobody else tells it. A failure after it (the waiter went on with the state
    // reached) is nobody's but the disk's to tell.
    void Awaited(DiskState wanted = DiskState::Flushed) const { awaited_.store(static_cast<int>(wanted) + 1); }
    bool WasAwaited() const { return awaited_.load() != 0; }
    // Its failure is the waiter's to tell: one waited for it and saw it (or gave up waiting).
    bool FailureToldByWaiter() const {
        const int awaited = awaited_.load();
        return awaited != 0 && !Passed(static_cast<DiskState>(awaited - 1));
    }

    // While a watch lives, `wake` is called after every change of the mark, on the thread that
    // changes it (the disk's): a waiter learns from it that it may look again, instead of looking
    // over and over. It must be quick and must not touch the mark's watches; once the watch has
    // ended, no call of it is under way.
    class Watch {
    public:
        Watch(const DiskMark& mark, std::function<void()> wake) : mark_(mark), wake_(std::move(wake)) {
            std::lock_guard lock(mark_.watchMutex_);
            mark_.watches_.push_back(&wake_);
        }
        ~Watch() {
            std::lock_guard lock(mark_.watchMutex_);
            std::erase(mark_.watches_, &wake_);
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        const DiskMark& mark_;
        const std::function<void()> wake_;
    };

private:
    void wakeWatches() const {
        std::lock_guard lock(watchMutex_);
        for (const std::function<void()>* wake : watches_) (*wake)();
    }

    std::atomic<int> state_;
    std::atomic<int> failure_{0};
    mutable std::atomic<int> awaited_{0}; // the state awaited + 1; 0 while nobody waits
    mutable std::mutex watchMutex_;
    mutable std::vector<const std::function<void()>*> watches_;
};
using DiskMarkRef = std::shared_ptr<const DiskMark>;

// The kinds of work on the disk's thread. A piece of a kind other than `Any`, followed right away
// by a piece of the same kind, is made needless by it and skipped.
enum class DiskWork { Any = 0, CrashFileSave = 1 };

class DiskQueue {
public:
    // `endBound`: how long the end of the owner waits for the work handed so far (within the
    // time the system's delay lock grants the end of the program).
    explicit DiskQueue(std::chrono::milliseconds endBound = std::chrono::seconds(3));
    // Waits for the work handed so far, but no longer than the end bound; what has not begun by
    // then is dropped (a replacement not finished leaves the old file and a temporary that the
    // next start sweeps away, a removal not done leaves the journal or note for the next start
    // to complete), and the thread is joined once the piece under way has returned (within the
    // bound again): nothing of the disk's work runs after its owner has gone, unless a system
    // call of it never returns.
    ~DiskQueue();
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;

    // Hands over a piece of work. A `kind` other than Any names work that a later piece of the
    // same kind, handed right after it with nothing between, makes needless: it is skipped then.
    void Post(std::function<void()> work, DiskWork kind = DiskWork::Any);
    // Waits until everything handed so far is done, at most `bound`; true when it is.
    bool WaitIdle(std::chrono::milliseconds bound);
    // Nothing handed is left to do.
    bool Idle() const;
    // The end of the owner shares one bound with the other waits of the program's end: the
    // destructor waits until `deadline` at the latest (instead of its end bound, twice).
    void EndBy(std::chrono::steady_clock::time_point deadline) { endBy_ = deadline; }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::chrono::milliseconds endBound_;
    std::optional<std::chrono::steady_clock::time_point> endBy_;
};

// Flushes files written in place (and the folders that hold them, for a file made new) to disk;
// errors are ignored: what could not be flushed is written as far as the system goes.
void flushFiles(const std::vector<std::string>& files);

} // namespace kalmora
