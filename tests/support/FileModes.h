#pragma once
// The permissions of files and folders as tests look at them, and the umask for a scope.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kalmora::test {

// The permission bits of what `path` names itself (a link is not followed); 01000 when nothing is there.
inline unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
}

// Another user (nobody) for files a test gives away. Only the superuser can give a file away (the
// tests run as root in CI); a row that needs it is skipped with a message elsewhere.
inline constexpr uid_t kOtherUser = 65534;
inline bool CanGiveAway() { return ::geteuid() == 0; }
// Gives what `path` names itself (a link too) to kOtherUser; false when this process may not.
inline bool GiveAway(const std::filesystem::path& path) {
    return CanGiveAway() && ::lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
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
