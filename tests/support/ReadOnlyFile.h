#pragma once
// A file that cannot be written for as long as the object lives: for tests of writes that fail.
// Header-only.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace kalmora::test {

// A file made read-only: its mode stops a user; root, whom no mode stops, is stopped by the
// immutable flag. That flag outlives the process that set it, and a file that keeps it can
// neither be written nor deleted, so it is never left to the test alone: a keeper process
// (a session of its own, out of reach of whatever ends the test's process group) holds the
// reading end of a pipe whose writing end only the test holds, and clears the flag once that
// end closes - when the object goes, and as well when a sanitizer, a timeout or a crash ends
// the test.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0400);
        file_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (file_ < 0 || ::ioctl(file_, FS_IOC_GETFLAGS, &flags) != 0 || !startKeeper()) return;
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ::ioctl(file_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ReadOnlyFile() {
        if (immutable_) clearImmutable(file_);
        if (keeper_ > 0) {
            ::close(pipe_);
            ::waitpid(keeper_, nullptr, 0);
        }
        if (file_ >= 0) ::close(file_);
        ::chmod(path_.c_str(), 0600);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Whether the immutable flag is set (root on a file system that has it); else only the mode
    // stops writes, which does not stop root nor keep the file from being deleted.
    bool immutable() const { return immutable_; }
    // Whether a write would fail (an attempt to open it for writing, which changes nothing).
    bool holds() const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    }

private:
    static void clearImmutable(int fd) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
    }
    // Forks the keeper; false when it could not be started (then no flag is set).
    bool startKeeper() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls here: the test process may have had other threads. The keeper
            // keeps the pipe's reading end and the file, and no other descriptor (a copy of a
            // pipe another process waits on would hold that one up).
            ::setsid();
            ::dup2(ends[0], 0);
            ::dup2(file_, 1);
            ::close_range(2, ~0u, 0);
            char byte;
            while (::read(0, &byte, 1) < 0 && errno == EINTR) {
            }
            clearImmutable(1);
            ::_exit(0);
        }
        ::close(ends[0]);
        if (pid < 0) {
            ::close(ends[1]);
            return false;
        }
        keeper_ = pid;
        pipe_ = ends[1];
        return true;
    }

    std::filesystem::path path_;
    int file_ = -1;
    pid_t keeper_ = -1;
    int pipe_ = -1;
    bool immutable_ = false;
};

} // namespace kalmora::test
