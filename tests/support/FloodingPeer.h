#pragma once
// Another process that floods a Unix socket with idle connections: a child that, on each call of
// Flood(n), opens n connections one after another (each waits while the server's queue is full),
// sends nothing on them, holds its newest ones and closes older ones, and reports every
// connection made through a pipe. It ends with the object (SIGKILL), or with the test process.
// The child calls only plain system calls after the fork.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace kalmora::test {

class FloodingPeer {
public:
    explicit FloodingPeer(const std::filesystem::path& socket) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        int orders[2], reports[2];
        if (::pipe2(orders, O_CLOEXEC) != 0) return;
        if (::pipe2(reports, O_CLOEXEC) != 0) {
            ::close(orders[0]);
            ::close(orders[1]);
            return;
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            ::close(orders[1]);
            ::close(reports[0]);
            constexpr unsigned kHeld = 128;
            int held[kHeld];
            for (int& h : held) h = -1;
            unsigned made = 0;
            for (int n = 0; ::read(orders[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);) {
                for (int i = 0; i < n; ++i) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (fd < 0) ::_exit(1);
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
                    int& slot = held[made++ % kHeld];
                    if (slot >= 0) ::close(slot);
                    slot = fd;
                    if (::write(reports[1], "c", 1) != 1) ::_exit(0);
                }
            }
            ::_exit(0);
        }
        ::close(orders[0]);
        ::close(reports[1]);
        if (pid_ < 0) {
            ::close(orders[1]);
            ::close(reports[0]);
            return;
        }
        orders_ = orders[1];
        reports_ = reports[0];
        ::fcntl(reports_, F_SETFL, ::fcntl(reports_, F_GETFL) | O_NONBLOCK);
    }
    ~FloodingPeer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (orders_ >= 0) ::close(orders_);
        if (reports_ >= 0) ::close(reports_);
    }
    FloodingPeer(const FloodingPeer&) = delete;
    FloodingPeer& operator=(const FloodingPeer&) = delete;

    bool Started() const { return pid_ > 0 && orders_ >= 0; }
    // Opens `n` more connections, one after another.
    bool Flood(int n) { return ::write(orders_, &n, sizeof n) == static_cast<ssize_t>(sizeof n); }
    // The connections it has made so far (those reported by now).
    long Connections() {
        char buf[256];
        for (ssize_t n; (n = ::read(reports_, buf, sizeof buf)) > 0;) made_ += n;
        return made_;
    }

private:
    pid_t pid_ = -1;
    int orders_ = -1, reports_ = -1;
    long made_ = 0;
};

} // namespace kalmora::test
