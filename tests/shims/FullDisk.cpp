// A full disk for program runs, preloaded into the program (LD_PRELOAD): while the file named by
// KALMORA_FULL_DISK_SWITCH exists, the folders listed in KALMORA_FULL_DISK_FOLDERS (separated by
// ':') lie on a file system without a free block. A write there fills the blocks its file has
// already and fails with ENOSPC past them, as on a full tmpfs or ext4: a record appended into the
// last block of a period file is written, a new file (a temporary of a replacement) gets nothing.
// The switch is a file, so that the test fills and empties the disk while the program runs.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The folder of the file `fd` is one of the full ones, and the disk is full now.
bool onTheFullDisk(int fd) {
    const char* folders = std::getenv("KALMORA_FULL_DISK_FOLDERS");
    const char* flag = std::getenv("KALMORA_FULL_DISK_SWITCH");
    if (!folders || !flag) return false;
    struct stat st {};
    if (::stat(flag, &st) != 0) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const std::string file(path);
    const std::string::size_type slash = file.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string folder = file.substr(0, slash);
    for (const char* from = folders; *from;) {
        const char* to = std::strchr(from, ':');
        const std::size_t length = to ? static_cast<std::size_t>(to - from) : std::strlen(from);
        if (folder.size() == length && folder.compare(0, length, from, length) == 0) return true;
        if (!to) break;
        from = to + 1;
    }
    return false;
}

// How many of `n` bytes written at `offset` fit into the blocks the file has; -1 with errno
// ENOSPC when none does. `n` itself when the disk is not full.
ssize_t room(int fd, std::size_t n, off_t offset) {
    const int saved = errno;
    if (!onTheFullDisk(fd)) {
        errno = saved;
        return static_cast<ssize_t>(n);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return static_cast<ssize_t>(n);
    const off_t blocks = static_cast<off_t>(st.st_blocks) * 512;
    if (n == 0) return 0;
    if (offset >= blocks) {
        errno = ENOSPC;
        return -1;
    }
    errno = saved;
    return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(n), blocks - offset));
}

off_t writePosition(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND)) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : 0;
    }
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? 0 : at;
}

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t fits = room(fd, n, writePosition(fd));
    if (fits < 0) return -1;
    return next(fd, buf, static_cast<size_t>(fits));
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t fits = room(fd, n, offset);
    if (fits < 0) return -1;
    return next(fd, buf, static_cast<size_t>(fits), offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    const ssize_t fits = room(fd, n, offset);
    if (fits < 0) return -1;
    return next(fd, buf, static_cast<size_t>(fits), offset);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    std::size_t n = 0;
    for (int i = 0; i < count; ++i) n += iov[i].iov_len;
    const ssize_t fits = room(fd, n, writePosition(fd));
    if (fits < 0) return -1;
    if (static_cast<std::size_t>(fits) == n) return next(fd, iov, count);
    // Only the first bytes fit: written as one plain write.
    std::string bytes;
    for (int i = 0; i < count && bytes.size() < static_cast<std::size_t>(fits); ++i)
        bytes.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
    static const auto plain = real<ssize_t (*)(int, const void*, size_t)>("write");
    return plain(fd, bytes.data(), static_cast<size_t>(fits));
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    if (length > 0 && room(fd, static_cast<std::size_t>(length), offset) < length) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, mode, offset, length);
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
    static const auto next = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    if (length > 0 && room(fd, static_cast<std::size_t>(length), offset) < length) return ENOSPC;
    return next(fd, offset, length);
}
