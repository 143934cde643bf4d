// A file that cannot be opened for writing, for program runs, preloaded into the program
// (LD_PRELOAD): every open of the path KALMORA_DENY_WRITE for writing fails with EPERM, as for a
// file made immutable (chattr +i), which stops the superuser too; opens for reading go through.
// KALMORA_DENY_WRITE_ERRNO names another error number.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool denied(const char* path, int flags) {
    if ((flags & O_ACCMODE) == O_RDONLY || !path) return false;
    const char* named = std::getenv("KALMORA_DENY_WRITE");
    return named && *named && std::strcmp(path, named) == 0;
}

int denial() {
    const char* text = std::getenv("KALMORA_DENY_WRITE_ERRNO");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? static_cast<int>(n) : EPERM;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto next = real<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (denied(path, flags)) {
        errno = denial();
        return -1;
    }
    return next(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static const auto next = real<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (denied(path, flags)) {
        errno = denial();
        return -1;
    }
    return next(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (denied(path, flags)) {
        errno = denial();
        return -1;
    }
    return next(dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (denied(path, flags)) {
        errno = denial();
        return -1;
    }
    return next(dir, path, flags, mode);
}
