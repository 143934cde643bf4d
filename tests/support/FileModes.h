#pragma once
// The permissions of files and folders as tests look at them, and the umask for a scope.

#include <sys/stat.h>

#include <filesystem>

namespace kalmora::test {

// The permission bits of what `path` names itself (a link is not followed); 01000 when nothing is there.
inline unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
}

// The process's umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

} // namespace kalmora::test
