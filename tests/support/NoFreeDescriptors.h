#pragma once
// A process at its limit of open files, for the life of the object: every open(2), socket or pipe
// fails with EMFILE (the superuser's tests cannot make an open fail by the file's permissions).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kalmora::test {

class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        if (::getrlimit(RLIMIT_NOFILE, &old_) != 0) return;
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (next < 0) return;
        ::close(next);
        const rlimit none{static_cast<rlim_t>(next), old_.rlim_max};
        active_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~NoFreeDescriptors() {
        if (active_) ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
    bool Active() const { return active_; }

private:
    rlimit old_{};
    bool active_ = false;
};

} // namespace kalmora::test
