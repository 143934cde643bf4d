// The running program's request socket against peers that do not behave: more idle
// connections than the program has descriptors, another process's flood of idle connections,
// request lines longer than a request may be, and a client that asks a question and leaves
// before it is answered (on a virtual X server: the ctest entry program_x11_request_socket,
// elsewhere skipped). The program keeps its single-instance lock and its socket together: a
// second start still reaches the first one.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ProgramOnX11.h"
#include "StartedProgram.h"
#include "platform/qt/LocalRequestServer.h"
#include "support/FloodingPeer.h"

namespace kalmora::test {
namespace {

// The numbers of the descriptors a process has open: those of files, pipes, sockets alike.
std::set<int> OpenDescriptors(pid_t pid) {
    std::set<int> open;
    std::error_code ec;
    const std::filesystem::directory_iterator end;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != end;
         it.increment(ec))
        open.insert(std::atoi(it->path().filename().c_str()));
    return open;
}

// How many descriptors a process with `open` ones can still open under the limit `limit`: the
// limit bounds their numbers, not their count, and a new one takes the lowest free number.
int FreeDescriptors(const std::set<int>& open, rlim_t limit) {
    int free = 0;
    for (rlim_t n = 0; n < limit; ++n) free += open.contains(static_cast<int>(n)) ? 0 : 1;
    return free;
}

// The limit under which a process with `open` descriptors can open just `spare` more.
rlim_t LimitWithSpare(const std::set<int>& open, int spare) {
    int limit = 0;
    for (; spare > 0; ++limit) spare -= open.contains(limit) ? 0 : 1;
    return static_cast<rlim_t>(limit);
}

// An idle client connection: connected, sends nothing.
class IdleConnection {
public:
    // `wait`: how long a connect may wait while the program's backlog is full (at least 1 ms).
    IdleConnection(const std::filesystem::path& socket, std::chrono::microseconds wait) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        // A program that stops accepting lets a blocking connect wait; this one gives up.
        wait = std::clamp(wait, std::chrono::microseconds(1000), std::chrono::microseconds(5s));
        timeval limit{static_cast<time_t>(wait.count() / 1000000), static_cast<suseconds_t>(wait.count() % 1000000)};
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

// A request of a client of the test's own on the program's socket.
class RequestClient {
public:
    explicit RequestClient(const std::filesystem::path& path) {
        socket_.connectToServer(QString::fromStdString(path.string()));
        connected_ = socket_.waitForConnected(10000);
    }
    bool Connected() const { return connected_; }
    bool Send(const QByteArray& line) {
        if (socket_.state() != QLocalSocket::ConnectedState) return false;
        socket_.write(line + '\n');
        return socket_.waitForBytesWritten(10000);
    }
    // Until the program has closed the connection: what it answered (the empty text: nothing);
    // nothing when it keeps the connection open.
    std::optional<QByteArray> Answer(std::chrono::milliseconds deadline = 10s) {
        QByteArray got;
        const bool closed = WaitFor(
            [&] {
                got += socket_.readAll();
                return socket_.state() == QLocalSocket::UnconnectedState;
            },
            deadline);
        got += socket_.readAll();
        if (!closed) return std::nullopt;
        return got.trimmed();
    }

private:
    QLocalSocket socket_;
    bool connected_ = false;
};

using RequestSocketTest = StartedProgramTest;

// A one-shot request of a client that connects without waiting (as a script's client does): its
// connection with the line sent, or the errno of a connect that was refused.
struct OneShot {
    int fd = -1;
    int refusedWith = 0;
};
OneShot SendOneShot(const std::filesystem::path& socket, const std::string& line) {
    OneShot shot;
    shot.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (shot.fd < 0) {
        shot.refusedWith = errno;
        return shot;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(shot.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        shot.refusedWith = errno;
        ::close(shot.fd);
        shot.fd = -1;
        return shot;
    }
    const std::string sent = line + "\n";
    if (::send(shot.fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) shot.refusedWith = errno;
    return shot;
}
// Its answer once the program has closed the connection (nothing when none came by `deadline`);
// the connection is closed.
std::optional<std::string> AnswerOf(OneShot& shot, std::chrono::steady_clock::time_point deadline) {
    std::optional<std::string> answer;
    std::string got;
    while (shot.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{shot.fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        char buf[256];
        const ssize_t n = ::recv(shot.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            if (const auto end = got.find('\n'); end != std::string::npos) answer = got.substr(0, end);
            break;
        }
    }
    if (shot.fd >= 0) ::close(shot.fd);
    shot.fd = -1;
    return answer;
}

// Another process opens 2 000 connections one after another, each as soon as the program's queue
// takes it, while this one makes a one-shot request every 10 ms, connecting without waiting: the
// queue takes the burst as far as the system allows, so none of those connects is refused.
TEST_F(RequestSocketTest, ABurstOfConnectsRefusesNoClientThatConnectsWithoutWaiting) {
    constexpr int kBurst = 2000, kAfterTheBurst = 10;
    FloodingPeer burst(home.RequestSocket());
    ASSERT_TRUE(burst.Started());
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(burst.Flood(kBurst));
    std::optional<std::chrono::milliseconds> burstTook;
    int duringTheBurst = 0, after = 0;
    std::vector<OneShot> shots;
    std::vector<std::string> refused;
    const auto deadline = begun + 120s;
    auto next = begun;
    while (after < kAfterTheBurst && std::chrono::steady_clock::now() < deadline) {
        // The next request's moment, or the burst's end, whichever comes first.
        while (std::chrono::steady_clock::now() < next && (burstTook || burst.Connections() < kBurst)) {}
        const bool through = burst.Connections() >= kBurst;
        if (through && !burstTook)
            burstTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        next = std::chrono::steady_clock::now() + 10ms;
        shots.push_back(SendOneShot(home.RequestSocket(), "7FFC"));
        (through ? after : duringTheBurst) += 1;
        if (shots.back().refusedWith != 0)
            refused.push_back(std::to_string(shots.size()) + ": " + std::strerror(shots.back().refusedWith));
    }
    int answered = 0;
    for (OneShot& shot : shots) answered += AnswerOf(shot, std::chrono::steady_clock::now() + 20s) == "7FFC 1" ? 1 : 0;
    ASSERT_TRUE(burstTook) << "the burst's connects were not all made; " << burst.Connections() << " of " << kBurst
                           << "\n" << output();
    std::cout << kBurst << " connects took " << burstTook->count() << " ms; " << shots.size() << " one-shot requests ("
              << duringTheBurst << " during the burst), " << refused.size() << " refused at their connect"
              << std::endl;
    std::string refusals;
    for (const std::string& r : refused) refusals += " [" + r + "]";
    EXPECT_TRUE(refused.empty()) << refused.size() << " of " << shots.size() << " refused:" << refusals;
    // The requests held at once are this process's many connections: the program answers the
    // ones it keeps (a process's share) and may close the rest; answered are some.
    EXPECT_GT(answered, 0) << output();
    EXPECT_TRUE(run->Running()) << output();
}

// Another process floods the socket with connections that send nothing. Every request of this
// process is answered: those whose line comes only after the program has taken many of the
// flood's connections behind theirs, and the one-shot requests as any program sends them, made
// while the flood goes on.
TEST_F(RequestSocketTest, AnotherProcesssIdleConnectionsNeverPushOutARequest) {
    FloodingPeer flood(home.RequestSocket());
    ASSERT_TRUE(flood.Started());
    // Behind each request: many more connections than the program keeps.
    constexpr int kBehind = 12 * LocalRequestServer::kMaxConnections;
    constexpr int kLateLines = 10, kOneShots = 40;
    int late = 0, oneShots = 0;
    long flooded = 0;
    for (int i = 0; i < kLateLines; ++i) {
        RequestClient client(home.RequestSocket());
        ASSERT_TRUE(client.Connected()) << i;
        ASSERT_TRUE(flood.Flood(kBehind));
        flooded += kBehind;
        ASSERT_TRUE(WaitFor([&] { return flood.Connections() >= flooded; }, 20s)) << i << "\n" << output();
        // The kernel's queue hands its connections over in order: once a request made after the
        // flood is answered, the program has taken every connection of it.
        ASSERT_EQ(run->Request("7FFD 16").value_or("<none>"), "7FFD 17") << i << "\n" << output();
        // A connection pushed out takes no line.
        late += client.Send("7FFC") && client.Answer().value_or("<none>") == "7FFC 1" ? 1 : 0;
    }
    for (int i = 0; i < kOneShots; ++i) {
        ASSERT_TRUE(flood.Flood(kBehind));
        flooded += kBehind;
        oneShots += run->Request("7FFC").value_or("<none>") == "7FFC 1" ? 1 : 0;
        ASSERT_TRUE(WaitFor([&] { return flood.Connections() >= flooded; }, 20s)) << i << "\n" << output();
    }
    EXPECT_EQ(late, kLateLines);
    EXPECT_EQ(oneShots, kOneShots);
    EXPECT_TRUE(run->Running()) << output();
}

// 1 100 idle connections, more than the program has descriptors for, then let go: the first
// program still listens at its socket and answers a second start's restore request, and a second start still finds the
// first one running (it ends at once, silently with "/MAKRO").
TEST_F(RequestSocketTest, IdleConnectionsBeyondTheDescriptorsLeaveTheSocketServing) {
    // The program's descriptor limit: what it uses now and a few more, fewer than the
    // connections it keeps, so that the 1 100 connections exhaust it cheaply.
    constexpr int kSpare = LocalRequestServer::kMaxConnections - 2;
    const auto pid = static_cast<pid_t>(run->Pid());
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0) << std::strerror(errno);
    const std::set<int> used = OpenDescriptors(pid);
    ASSERT_FALSE(used.empty());
    const rlimit before = limit;
    limit.rlim_cur = LimitWithSpare(used, kSpare);
    ASSERT_LT(limit.rlim_cur, before.rlim_cur);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

    std::vector<IdleConnection> idle;
    idle.reserve(1100);
    // The connects share one deadline: on a loaded machine the program accepts slowly, and 1 100
    // connects of 5 s each would outlast the run; one that waits past it counts as not taken.
    const auto connectsBy = std::chrono::steady_clock::now() + 60s;
    for (int i = 0; i < 1100; ++i)
        idle.emplace_back(home.RequestSocket(), std::chrono::duration_cast<std::chrono::microseconds>(
                                                    connectsBy - std::chrono::steady_clock::now()));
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
        << open << " connections are still open; the program can open "
        << FreeDescriptors(OpenDescriptors(pid), limit.rlim_cur) << " more descriptors, " << kSpare << " at first";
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

class RequestSocketOnX11 : public ProgramOnX11Test {
protected:
    // The traffic monitor's question, once the program shows it; 0 until then.
    xcb_window_t question() {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.title(w) == "Trennungsanforderung Volumetra") return w;
        return 0;
    }
    ProgramHome home;
};

// The traffic monitor asks for a disconnect and closes its connection at once. The question comes
// all the same, the socket answers while it is open, and Escape answers it ("Nicht erneut
// fragen"): the program goes on, a second request of the connection asks nothing, and the
// connection is stored at its end.
TEST_F(RequestSocketOnX11, AQuestionOfAClientThatLeftIsAnsweredAndTheSocketServesOn) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();

    {
        RequestClient monitor(home.RequestSocket());
        ASSERT_TRUE(monitor.Connected());
        ASSERT_TRUE(monitor.Send("7D05 1"));
    } // gone before the program reads the line
    xcb_window_t asked = 0;
    ASSERT_TRUE(WaitFor([&] { return (asked = question()) != 0; }, 30s)) << "no question\n" << output();
    EXPECT_EQ(run->Request("7FFD 16").value_or("<none>"), "7FFD 18") << "the socket is silent behind the question";
    ASSERT_TRUE(x.pressKey(asked, kKeyEscape));
    ASSERT_TRUE(WaitFor([&] { return question() == 0; }, 10s)) << "the question stays open";

    EXPECT_EQ(run->Request("7FFD 16").value_or("<none>"), "7FFD 18") << output();
    // Declined for this connection: the next request is taken and closed without a question.
    RequestClient again(home.RequestSocket());
    ASSERT_TRUE(again.Connected());
    ASSERT_TRUE(again.Send("7D05 1"));
    EXPECT_EQ(again.Answer().value_or("<open>"), "") << "a question came again";
    EXPECT_EQ(question(), 0u);

    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    EXPECT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 1; }, 10s))
        << "the connection is not stored\n"
        << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_TRUE(run->ExitedNormally()) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    EXPECT_THAT(output(), ::testing::Not(::testing::HasSubstr("AddressSanitizer"))) << output();
}

} // namespace
} // namespace kalmora::test
