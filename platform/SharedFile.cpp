#include "platform/SharedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/Paths.h"

namespace kalmora::paths {

namespace {

constexpr std::chrono::milliseconds kLockStep{5};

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
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return -(err == EWOULDBLOCK ? EAGAIN : err);
            }
            std::this_thread::sleep_for(kLockStep);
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

} // namespace

bool changeSharedFile(const std::filesystem::path& file, const FileChange& change, std::chrono::milliseconds bound) {
    std::string why;
    const std::optional<std::filesystem::path> target = writeTarget(file, &why);
    if (!target) {
        errno = ELOOP;
        return false;
    }
    std::error_code ec;
    const bool existed = std::filesystem::exists(*target, ec);
    if (!existed) {
        // Made empty to be locked: a program that meets it reads no entries, as from a missing file.
        const int made = openOwnFile(*target, O_WRONLY | O_CREAT);
        if (made < 0) {
            errno = -made;
            return false;
        }
        ::close(made);
    }
    const int fd = lockCurrentFile(*target, std::chrono::steady_clock::now() + bound);
    if (fd < 0) {
        errno = -fd;
        return false;
    }
    std::optional<std::string> now = readAll(fd);
    if (!now) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    // A file we made just now held nothing before.
    if (!existed && now->empty()) now.reset();
    errno = 0;
    const std::optional<std::string> next = change(now);
    bool done = false;
    int err = errno != 0 ? errno : EINVAL;
    if (next) {
        done = writeFileAtomic(*target, *next);
        err = errno;
    }
    ::close(fd); // the lock goes with it, after the file is in place
    if (!done) errno = err;
    return done;
}

} // namespace kalmora::paths
