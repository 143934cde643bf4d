#pragma once
// A full disk for the writes of this process, for as long as the object lives. Header-only.

#include <signal.h>
#include <sys/resource.h>

namespace kalmora::test {

// Limits the size of every file this process writes, as a full disk would: a write that would
// make a file longer stops at the limit and then fails with EFBIG (the signal is ignored while
// the limit holds). Writes below the limit and shorter files are untouched.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_{};
};

} // namespace kalmora::test
