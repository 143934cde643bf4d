// A slow disk for program runs, preloaded into the program (LD_PRELOAD): every fsync and
// fdatasync of the process takes KALMORA_SLOW_FSYNC_MS milliseconds longer (default 500), as on a
// USB stick or a network home. With KALMORA_SLOW_FSYNC_LOG each one appends a line to that file:
// "window" when the process's first thread (the window's) made it, "other" for any other thread.
// With KALMORA_SLOW_FSYNC_SWITCH the disk is slow only while the file it names exists. With
// KALMORA_SLOW_FSYNC_STAND a flush by any thread but the window's stands still while the file it
// names exists, between a line "stands" and a line "goes" in the log: a disk that does not answer
// for as long as the test wants; with KALMORA_SLOW_FSYNC_STAND_ON only a flush of a file whose path
// holds that text stands. With KALMORA_SLOW_FSYNC_FAIL_FOLDER an fsync of that folder
// (a descriptor of the folder itself, as a flush after a rename into it takes) fails with EIO
// after a line "fails" and the folder in the log, while the file KALMORA_SLOW_FSYNC_FAIL_SWITCH
// names exists (always, without one): a folder whose entries the disk could not write.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long delayMs() {
    const char* text = std::getenv("KALMORA_SLOW_FSYNC_MS");
    return text ? std::strtol(text, nullptr, 10) : 500;
}

bool exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

void appendToLog(const char* text) {
    if (const char* log = std::getenv("KALMORA_SLOW_FSYNC_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, text, std::strlen(text));
            ::close(fd);
        }
    }
}

void slowDown(int flushed) {
    const int saved = errno;
    if (const char* flag = std::getenv("KALMORA_SLOW_FSYNC_SWITCH"); flag && !exists(flag)) {
        errno = saved;
        return;
    }
    const bool window = ::syscall(SYS_gettid) == ::getpid();
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", flushed);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    char line[4200];
    const char* on = std::getenv("KALMORA_SLOW_FSYNC_STAND_ON");
    if (const char* stand = std::getenv("KALMORA_SLOW_FSYNC_STAND");
        stand && !window && (!on || !*on || std::strstr(path, on)) && exists(stand)) {
        std::snprintf(line, sizeof line, "stands %s\n", path);
        appendToLog(line);
        timespec pause{0, 2000000L};
        while (exists(stand)) ::nanosleep(&pause, nullptr);
        std::snprintf(line, sizeof line, "goes %s\n", path);
        appendToLog(line);
    }
    std::snprintf(line, sizeof line, "%s %s\n", window ? "window" : "other", path);
    appendToLog(line);
    const long ms = delayMs();
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

// The fsync of `fd` is to fail: it is the folder KALMORA_SLOW_FSYNC_FAIL_FOLDER names.
bool failsFolder(int fd) {
    const char* folder = std::getenv("KALMORA_SLOW_FSYNC_FAIL_FOLDER");
    if (!folder || !*folder) return false;
    if (const char* flag = std::getenv("KALMORA_SLOW_FSYNC_FAIL_SWITCH"); flag && *flag && !exists(flag)) return false;
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || !S_ISDIR(held.st_mode) || ::stat(folder, &named) != 0) return false;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
    char line[4200];
    std::snprintf(line, sizeof line, "fails %s\n", folder);
    appendToLog(line);
    return true;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    slowDown(fd);
    if (failsFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    slowDown(fd);
    return next(fd);
}
