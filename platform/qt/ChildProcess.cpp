#include "platform/qt/ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kalmora {

namespace {

// Both safe between fork and exec.
bool writeAll(int fd, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False at the end of the pipe (every writer gone) before `size` bytes came.
bool readAll(int fd, void* bytes, std::size_t size) {
    auto* at = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void CloseInheritedDescriptors() noexcept {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    rlimit limit{};
    rlim_t last = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20);
    for (int fd = 3; static_cast<rlim_t>(fd) < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void PrepareChild(QProcess& process) {
    process.setChildProcessModifier([] { CloseInheritedDescriptors(); });
}

bool StartDetached(const QString& program, const QStringList& arguments, const QString& workingDir, qint64* pid) {
    if (program.isEmpty()) return false;
    // Everything the children need is made before the fork: in a program with threads a child
    // may call only what is safe there until its exec.
    QString path = program;
    if (!program.contains(QLatin1Char('/')))
        if (const QString found = QStandardPaths::findExecutable(program); !found.isEmpty()) path = found;
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    texts.push_back(QFile::encodeName(path));
    for (const QString& a : arguments) texts.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (QByteArray& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDir);

    // The child tells the program's process id through `ids`; the program's process tells why
    // it was not executed through `failure`, whose end its exec closes otherwise.
    int ids[2], failure[2];
    if (::pipe2(ids, O_CLOEXEC) != 0) return false;
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        ::close(ids[0]);
        ::close(ids[1]);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // A signal this program ignores or blocks would stay so in the started one.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &standard, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const pid_t started = ::_Fork(); // no fork handlers: safe here
        if (started == 0) {
            int err = 0;
            if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
                err = errno;
            } else {
                CloseInheritedDescriptors();
                ::execv(argv[0], argv.data());
                err = errno;
            }
            writeAll(failure[1], &err, sizeof err);
            ::_exit(127);
        }
        writeAll(ids[1], &started, sizeof started);
        ::_exit(0);
    }
    ::close(ids[1]);
    ::close(failure[1]);
    bool executed = false;
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        pid_t started = -1;
        int err = 0;
        // Nothing on `failure` once the program's process has ended it with its exec.
        executed = readAll(ids[0], &started, sizeof started) && started > 0 && !readAll(failure[0], &err, sizeof err);
        if (executed && pid) *pid = started;
    }
    ::close(ids[0]);
    ::close(failure[0]);
    return executed;
}

} // namespace kalmora
