#include "platform/SharedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kalmora::paths {

namespace {

constexpr std::chrono::milliseconds kLockStep{5};

struct Waiter {
    std::mutex mutex;
    LockWaiter wait;
};

Waiter& waiter() {
    static Waiter w;
    return w;
}

LockWaiter currentWaiter() {
    Waiter& w = waiter();
    std::lock_guard lock(w.mutex);
    return w.wait;
}

// Takes the lock of `fd` once another program has let it go: through the program's waiter while
// its thread goes on, else here, never past `deadline`, which moves on by the time the waiter
// stood aside for windows opened inside its wait (they are answered with the lock free, and the
// bound does not run meanwhile). A waiter that has waited has the last word: what is not had when
// it returns is given up (the end of the program bounds its last step). 0, or the errno (EAGAIN:
// the deadline passed).
int takeLock(int fd, std::chrono::steady_clock::time_point& deadline) {
    int failure = EWOULDBLOCK;
    bool settled = false;
    std::chrono::steady_clock::duration away{0};
    const std::function<bool(std::chrono::steady_clock::duration)> tryNow = [&](std::chrono::steady_clock::duration
                                                                                    awayNow) {
        away = std::max(away, awayNow);
        while (!settled) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                failure = 0;
                settled = true;
            } else if (errno != EINTR) {
                failure = errno;
                settled = failure != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline + away;
                break;
            }
        }
        return settled;
    };
    const auto given = [&] {
        deadline += away; // a file replaced meanwhile is waited for within what is left
        return failure == EWOULDBLOCK ? EAGAIN : failure;
    };
    if (tryNow(away)) return given();
    if (const LockWaiter wait = currentWaiter(); wait && wait(tryNow)) return given();
    while (!tryNow(away)) std::this_thread::sleep_for(kLockStep);
    return given();
}

// The descriptor of the file standing under `target` now, locked; -errno when there is none or
// the lock was not had within the deadline. A file replaced while we waited is locked anew.
int lockCurrentFile(const std::filesystem::path& target, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Read and write where the rights allow: a lock that travels over a network file system
        // as a record lock needs a descriptor open for writing.
        int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT && errno != ELOOP)
            fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -errno;
        if (const int failure = takeLock(fd, deadline)) {
            ::close(fd);
            return -failure;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(target.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd); // replaced by another program while we waited: its successor is the file
    }
}

std::optional<std::string> readAll(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// This program's changes of a file still to be finished: the locks they hold (the file's, each
// replacement's), what the last of them holds, and how many are still to be finished.
struct Chain {
    std::vector<int> locks;
    std::optional<std::string> contents;
    int pending = 0;
};

struct Chains {
    std::mutex mutex;
    std::map<std::string, Chain> byTarget;
};

Chains& chains() {
    static Chains c;
    return c;
}

// One change of the chain of `key` is through (finished or given up): the last lets the locks go.
void leaveChain(const std::string& key) {
    Chains& c = chains();
    std::lock_guard lock(c.mutex);
    const auto at = c.byTarget.find(key);
    if (at == c.byTarget.end() || --at->second.pending > 0) return;
    for (const int fd : at->second.locks) ::close(fd);
    c.byTarget.erase(at);
}

} // namespace

void setLockWaiter(LockWaiter wait) {
    Waiter& w = waiter();
    std::lock_guard lock(w.mutex);
    w.wait = std::move(wait);
}

std::optional<StagedSharedChange> stageSharedChange(const std::filesystem::path& file, const FileChange& change,
                                                    const FileFill& fill, std::chrono::milliseconds bound) {
    std::string why;
    const std::optional<std::filesystem::path> target = writeTarget(file, &why);
    if (!target) {
        errno = ELOOP;
        return std::nullopt;
    }
    const std::string key = target->string();
    std::optional<std::string> now;
    bool chained = false;
    {
        Chains& c = chains();
        std::lock_guard lock(c.mutex);
        if (const auto at = c.byTarget.find(key); at != c.byTarget.end()) {
            // A change of ours still to be finished holds the lock: this one follows it.
            ++at->second.pending;
            now = at->second.contents;
            chained = true;
        }
    }
    int fileLock = -1;
    if (!chained) {
        std::error_code ec;
        const bool existed = std::filesystem::exists(*target, ec);
        if (!existed) {
            // Made empty to be locked: a program that meets it reads no entries, as from a missing file.
            const int made = openOwnFile(*target, O_WRONLY | O_CREAT);
            if (made < 0) {
                errno = -made;
                return std::nullopt;
            }
            ::close(made);
        }
        fileLock = lockCurrentFile(*target, std::chrono::steady_clock::now() + bound);
        if (fileLock < 0) {
            errno = -fileLock;
            return std::nullopt;
        }
        now = readAll(fileLock);
        if (!now) {
            const int err = errno;
            ::close(fileLock);
            errno = err;
            return std::nullopt;
        }
        // A file we made just now held nothing before.
        if (!existed && now->empty()) now.reset();
    }
    const auto giveUp = [&](int err) {
        if (chained)
            leaveChain(key);
        else
            ::close(fileLock);
        errno = err;
        return std::nullopt;
    };
    errno = 0;
    std::optional<std::string> next = change(now);
    if (!next) return giveUp(errno != 0 ? errno : EINVAL);
    // The replacement is locked before it takes the file's name: a program that opens it then
    // waits until this program's last change of the file is in place.
    int replacementLock = -1;
    const std::optional<StagedReplacement> staged = stageReplacement(*target, *next, [&](int fd) {
        // A duplicate of its own, close-on-exec like every descriptor of the program's: a program
        // started meanwhile must not carry the lock away (::dup would drop the flag).
        replacementLock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (replacementLock >= 0 && ::flock(replacementLock, LOCK_EX | LOCK_NB) != 0) {
            ::close(replacementLock);
            replacementLock = -1;
        }
        return fill ? fill(fd, *next) : writeAll(fd, *next);
    });
    if (!staged) {
        const int err = errno;
        if (replacementLock >= 0) ::close(replacementLock);
        return giveUp(err);
    }
    {
        Chains& c = chains();
        std::lock_guard lock(c.mutex);
        Chain& chain = c.byTarget[key];
        if (!chained) ++chain.pending;
        if (fileLock >= 0) chain.locks.push_back(fileLock);
        if (replacementLock >= 0) chain.locks.push_back(replacementLock);
        chain.contents = std::move(next);
    }
    return StagedSharedChange{*staged, key};
}

bool finishSharedChange(const StagedSharedChange& staged, const std::function<void()>& inPlace) {
    const bool done = finishReplacement(staged.replacement, inPlace);
    const int err = errno;
    leaveChain(staged.key);
    errno = err;
    return done;
}

bool changeSharedFile(const std::filesystem::path& file, const FileChange& change, const FileFill& fill,
                      std::chrono::milliseconds bound) {
    const std::optional<StagedSharedChange> staged = stageSharedChange(file, change, fill, bound);
    return staged && finishSharedChange(*staged);
}

} // namespace kalmora::paths
