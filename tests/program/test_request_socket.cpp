// The running program's request socket against peers that do not behave: more idle
// connections than the program has descriptors, and request lines longer than a request may be.
// The program keeps its single-instance lock and its socket together: a second start still
// reaches the first one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "StartedProgram.h"
#include "platform/qt/LocalRequestServer.h"

namespace kalmora::test {
namespace {

// The number of descriptors a process has open.
int OpenDescriptors(qint64 pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// An idle client connection: connected, sends nothing.
class IdleConnection {
public:
    explicit IdleConnection(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        // A program that stops accepting lets a blocking connect wait; this one gives up.
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    IdleConnection(IdleConnection&& o) noexcept : fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}
    IdleConnection& operator=(IdleConnection&&) = delete;
    ~IdleConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return connected_; }
    // Whether the program has closed its end (or never took the connection).
    bool Closed() const {
        if (!connected_) return true;
        char buf[64];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

using RequestSocketTest = StartedProgramTest;

// 1 100 idle connections, more than the program has descriptors for, then let go: the first
// program still listens at its socket and answers a second start's restore request, and a second start still finds the
// first one running (it ends at once, silently with "/MAKRO").
TEST_F(RequestSocketTest, IdleConnectionsBeyondTheDescriptorsLeaveTheSocketServing) {
    // The program's descriptor limit: what it uses now and a few more, so that the 1 100
    // connections exhaust it cheaply.
    const auto pid = static_cast<pid_t>(run->Pid());
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0) << std::strerror(errno);
    const int used = OpenDescriptors(pid);
    ASSERT_GT(used, 0);
    const rlimit before = limit;
    limit.rlim_cur = static_cast<rlim_t>(used + 6);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

    std::vector<IdleConnection> idle;
    idle.reserve(1100);
    for (int i = 0; i < 1100; ++i) idle.emplace_back(home.RequestSocket());
    // The program has taken what it could and closed the rest: it keeps a handful waiting for
    // their line (fewer while its descriptors are short), none is left unaccepted.
    int open = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            open = 0;
            for (const IdleConnection& c : idle) open += c.Closed() ? 0 : 1;
            return open <= LocalRequestServer::kMaxConnections;
        },
        20s))
        << open << " connections are still open";
    idle.clear(); // let go
    // Its descriptors as before: what the program does next (its window) needs them.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);

    EXPECT_TRUE(run->Running()) << output();
    EXPECT_TRUE(std::filesystem::exists(home.RequestSocket())) << "the socket file is gone";
    EXPECT_EQ(run->Request("RESTORE").value_or("<none>"), "OK") << output();
    EXPECT_EQ(run->Request("7FFC").value_or("<none>"), "7FFC 1");

    ProgramRun second(home, buses, {QStringLiteral("/MAKRO")});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.WaitForExit(20s)) << "a second program runs beside the first";
    EXPECT_EQ(second.ExitCode(), 0) << second.Output().toStdString();
    EXPECT_TRUE(run->Running());
}

// A restore request with a tail beyond 256 bytes is refused, and so is an end request; the
// program goes on as before.
TEST_F(RequestSocketTest, AnOverLongRequestLineIsRefused) {
    struct Row {
        const char* what;
        QByteArray line;
    };
    const QByteArray blanks(249, ' ');
    for (const Row& row : {Row{"restore", "RESTORE" + blanks + "tail"}, Row{"end", "7FFD 32" + blanks + "x"},
                           Row{"a line of 4 000 bytes", QByteArray(4000, 'R')}}) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(run->Request(row.line).value_or("<none>"), "ERR");
        EXPECT_TRUE(run->Running()) << output();
    }
    EXPECT_EQ(run->Request("7FFD 16").value_or("<none>"), "7FFD 17") << "still running, idle";
}

} // namespace
} // namespace kalmora::test
