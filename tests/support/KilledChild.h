#pragma once
// A child process killed with SIGKILL at a point it reports: the child runs `work` with a
// descriptor to report through (one byte per report) and then waits; the parent reads
// `reports` bytes and kills it. No sleeps: the pipe is the only clock.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kalmora::test {

// True when the child reported `reports` times and was killed; false when it ended first.
inline bool RunUntilKilled(const std::function<void(int report)>& work, int reports = 1) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(pipeFds[0]);
        work(pipeFds[1]);
        ::close(pipeFds[1]); // a child that ends its work early: the parent reads the end
        for (;;) ::pause();  // killed here at the latest
    }
    ::close(pipeFds[1]);
    int seen = 0;
    char b = 0;
    while (seen < reports && ::read(pipeFds[0], &b, 1) == 1) ++seen;
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return seen == reports && WIFSIGNALED(status);
}

// Reports once through the descriptor, from within a child's work.
inline void Report(int fd) { (void)!::write(fd, "r", 1); }

} // namespace kalmora::test
