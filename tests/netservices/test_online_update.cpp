// The online-update link: the update program is a fake whose "child" is a client in a thread of
// this process (so its process id is ours), or a small script for the real start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QSemaphore>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>

#include "netservices/OnlineUpdateLink.h"
#include "support/Fakes.h"
#include "support/PrivateBus.h"

using namespace kalmora;
using kalmora::test::coreApp;
using kalmora::test::FixedClock;
using kalmora::test::ScriptedMessages;

namespace {

QByteArray u32(std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray statusMessage(bool restart, bool updated, double date, int size = 32) {
    QByteArray m = u32(257);
    m.append(char(restart ? 1 : 0)).append(char(updated ? 1 : 0));
    m.append(QByteArray(18, '\0'));
    std::uint64_t bits;
    std::memcpy(&bits, &date, 8);
    char b[8];
    qToLittleEndian(bits, b);
    m.append(b, 8);
    return m.left(size);
}

// The update program's side of a socket, blocking (it runs in a thread of its own).
class Client {
public:
    bool connect(const QString& path) {
        socket_.connectToServer(path);
        return socket_.waitForConnected(5000);
    }
    // The answer (m bytes) or nothing when the connection was dropped.
    std::optional<QByteArray> request(const QByteArray& message, std::uint32_t capacity) {
        return requestRaw(u32(static_cast<std::uint32_t>(message.size())) + u32(capacity) + message);
    }
    std::optional<QByteArray> requestRaw(const QByteArray& frame) {
        socket_.write(frame);
        if (!socket_.waitForBytesWritten(5000) && socket_.bytesToWrite() > 0) return std::nullopt;
        if (!readAtLeast(4)) return std::nullopt;
        const std::uint32_t m = qFromLittleEndian<std::uint32_t>(socket_.read(4).constData());
        if (!readAtLeast(m)) return std::nullopt;
        return socket_.read(m);
    }

private:
    bool readAtLeast(qint64 n) {
        while (socket_.bytesAvailable() < n)
            if (!socket_.waitForReadyRead(5000)) return false;
        return true;
    }
    QLocalSocket socket_;
};

// The update program: its start is recorded and its "run" is `script`, called in a thread
// with the start endpoint's path; the program ends when the script returns.
class FakeUpdateProgram : public IUpdateProgram {
public:
    std::function<void(const QString& startPath)> script;
    qint64 pid = ::getpid();
    QString startError;
    QString program, workingFolder, startPath;
    QStringList arguments;

    ~FakeUpdateProgram() override { join(); }
    void Start(const QString& p, const QStringList& args, const QString& folder, const QProcessEnvironment& env) override {
        program = p;
        arguments = args;
        workingFolder = folder;
        startPath = env.value(QLatin1String(kOnlineUpdateStartVariable));
        if (!startError.isEmpty()) {
            QMetaObject::invokeMethod(this, [this] { emit failedToStart(startError); }, Qt::QueuedConnection);
            return;
        }
        started_ = true;
        thread_.reset(QThread::create([this] {
            if (script) script(startPath);
            QMetaObject::invokeMethod(this, [this] { emit ended(); }, Qt::QueuedConnection);
        }));
        thread_->start();
    }
    qint64 ProcessId() const override { return started_ ? pid : 0; }
    void join() {
        if (thread_) thread_->wait();
    }

private:
    bool started_ = false;
    std::unique_ptr<QThread> thread_;
};

// A whole run of the link: what its end told (true: the program ran to its end), nothing when
// no end came.
std::optional<bool> runToEnd(TUpdateLinkHelper& link) {
    auto ran = std::make_shared<std::optional<bool>>();
    link.RunOnlineUpdate([ran](bool r) { *ran = r; });
    (void)QTest::qWaitFor([&] { return ran->has_value(); }, 20000); // none: told by the empty answer
    return *ran;
}

// Reads the settings reply field by field.
class ReplyReader {
public:
    explicit ReplyReader(QByteArray r) : r_(std::move(r)) {}
    std::uint32_t u32() {
        if (at_ + 4 > r_.size()) return fail();
        const auto v = qFromLittleEndian<std::uint32_t>(r_.constData() + at_);
        at_ += 4;
        return v;
    }
    std::string str() {
        const std::uint32_t n = u32();
        if (at_ + qsizetype(n) > r_.size()) return fail(), std::string();
        std::string s(r_.constData() + at_, n);
        at_ += n;
        return s;
    }
    int byte() { return at_ < r_.size() ? r_[at_++] : fail(); }
    bool atEnd() const { return at_ == r_.size(); }
    bool failed = false;

private:
    int fail() {
        failed = true;
        return 0;
    }
    QByteArray r_;
    qsizetype at_ = 0;
};

class OnlineUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock.t = {2024, 4, 10, 12, 0, 0, 0};
        helper.Values.DataFolder = "/data/Kalmora";
    }
    QString channelFolder() const { return dir.filePath(QStringLiteral("ou")); }

    // The application comes first: the helper takes the program's file from it.
    bool appReady = (coreApp(), true);
    QTemporaryDir dir;
    ScriptedMessages messages;
    FixedClock clock;
    FakeUpdateProgram program;
    TUpdateLinkHelper helper{messages, clock, program, "/opt/kalmora", dir.filePath(QStringLiteral("ou"))};
};

} // namespace

TEST(OnlineUpdateNames, PrivateNameIs32CharactersOfPidProductAndTime) {
    const std::string name = PrivateQueueName(4711, {2024, 4, 1, 13, 5, 9, 0});
    EXPECT_EQ(name, "4711Kalmora042024011305094711Kal");
    const std::string big = PrivateQueueName(4194304, {2024, 12, 31, 23, 59, 59, 0});
    EXPECT_EQ(big.size(), 32u);
    EXPECT_EQ(big.rfind("4194304Kalmora12202431235959", 0), 0u);
    EXPECT_EQ(WithTrailingSlash("/a/b"), "/a/b/");
    EXPECT_EQ(WithTrailingSlash("/a/b//"), "/a/b/");
    EXPECT_EQ(WithTrailingSlash("/"), "/");
}

TEST(OnlineUpdateStatusMessage, ShortWrongOrBadDates) {
    const double today = 45392; // 10.04.2024
    auto s = ParseStatusMessage(statusMessage(true, true, 45383), today);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->RestartNeeded);
    EXPECT_TRUE(s->Updated);
    EXPECT_EQ(s->Date, 45383);
    EXPECT_FALSE(ParseStatusMessage(statusMessage(true, true, 45383, 31), today));
    EXPECT_FALSE(ParseStatusMessage(u32(256) + QByteArray(28, '\0'), today));
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 35064.0,
                       today + 2, 1e300, -5.0}) {
        auto b = ParseStatusMessage(statusMessage(false, true, bad), today);
        ASSERT_TRUE(b) << bad;
        EXPECT_TRUE(b->Updated);
        EXPECT_EQ(b->Date, 0) << bad;
    }
    EXPECT_EQ(ParseStatusMessage(statusMessage(false, true, today + 1.5), today)->Date, today + 1.5);
    EXPECT_EQ(ParseStatusMessage(statusMessage(false, true, 35065), today)->Date, 35065);
}

// The whole conversation of an update program that updated something.
TEST_F(OnlineUpdateTest, AConversationFromStartToStatus) {
    struct Seen {
        std::optional<QByteArray> name, lengthOnly, reply, tooSmall, unknown, status, secondReply;
        bool startGoneAfterSettings = false;
    } seen;
    program.script = [&seen](const QString& startPath) {
        Client start;
        if (!start.connect(startPath)) return;
        seen.name = start.request("hello", 64);
        if (!seen.name || seen.name->size() < 32) return;
        const QString privatePath = QFileInfo(startPath).path() + QLatin1Char('/') + QString::fromLatin1(seen.name->left(32));
        Client link;
        if (!link.connect(privatePath)) return;
        seen.lengthOnly = link.request(u32(256), 8);
        Client again;
        seen.startGoneAfterSettings = !again.connect(startPath);
        seen.reply = link.request(u32(256), 100000);
        seen.tooSmall = link.request(u32(256), 3);
        seen.unknown = link.request(u32(300) + QByteArray(40, '\1'), 64);
        seen.status = link.request(statusMessage(true, true, 45383), 64);
        link.request(statusMessage(false, false, 45000, 20), 64); // too short: ignored
        seen.secondReply = link.request(u32(256), 100000);
    };
    helper.Values.UpdateServer = "https://updates.example.org/OU/";
    ASSERT_EQ(runToEnd(helper), true);
    program.join();

    EXPECT_TRUE(program.program.endsWith(QStringLiteral("/opt/kalmora/Neuzug")));
    EXPECT_EQ(program.arguments, QStringList{QStringLiteral("OnlineUpdate")});
    EXPECT_EQ(program.workingFolder, QStringLiteral("/opt/kalmora"));
    EXPECT_EQ(program.startPath, channelFolder() + QStringLiteral("/OT_OnlineUpdate_StartIPC"));

    ASSERT_TRUE(seen.name);
    EXPECT_EQ(seen.name->size(), 33);
    EXPECT_EQ(seen.name->left(32).toStdString(), helper.Channel().PrivateName());
    EXPECT_EQ(seen.name->at(32), '\0');
    EXPECT_TRUE(seen.name->startsWith(QByteArray::number(::getpid()).append("Kalmora")));

    ASSERT_TRUE(seen.reply);
    ASSERT_TRUE(seen.lengthOnly);
    ASSERT_EQ(seen.lengthOnly->size(), 4);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(seen.lengthOnly->constData()), std::uint32_t(seen.reply->size()));
    EXPECT_TRUE(seen.startGoneAfterSettings);
    EXPECT_FALSE(helper.Channel().StartQueueOpen());

    ReplyReader r(*seen.reply);
    EXPECT_EQ(r.u32(), 256u);
    EXPECT_EQ(r.str(), "Deutsch");
    EXPECT_EQ(r.str(), QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(r.str(), "Kalmora");
    EXPECT_EQ(r.str(), "/data/Kalmora/");
    EXPECT_EQ(r.str(), "/opt/kalmora/");
    EXPECT_EQ(r.str(), ""); // proxy host
    EXPECT_EQ(r.str(), ""); // proxy user
    EXPECT_EQ(r.str(), ""); // proxy password
    EXPECT_EQ(r.u32(), 8080u);
    EXPECT_EQ(r.str(), "Kalmora");
    EXPECT_EQ(r.str(), "Kalmora 3.75");
    EXPECT_EQ(r.str(), "https://updates.example.org/OU/");
    EXPECT_EQ(r.str(), "Ignore.dat");
    EXPECT_EQ(r.str(), "");
    EXPECT_EQ(r.byte(), 0);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.str(), "");
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(seen.secondReply, seen.reply);

    // No answer: an area below four bytes, an unknown message, the status.
    EXPECT_EQ(seen.tooSmall, QByteArray());
    EXPECT_EQ(seen.unknown, QByteArray());
    EXPECT_EQ(seen.status, QByteArray());

    EXPECT_TRUE(helper.Status.Updated);
    EXPECT_TRUE(helper.Status.RestartNeeded);
    EXPECT_EQ(helper.Status.Date, 45383);
}

// No status before the end: not updated. A bad date is dropped, the rest of the status kept.
TEST_F(OnlineUpdateTest, StatusMissingOrWithABadDate) {
    program.script = [](const QString& startPath) {
        Client start;
        start.connect(startPath);
        start.request({}, 64);
    };
    ASSERT_EQ(runToEnd(helper), true);
    program.join();
    EXPECT_FALSE(helper.Status.Updated);
    EXPECT_EQ(helper.Status.Date, 0);

    FakeUpdateProgram second;
    TUpdateLinkHelper link(messages, clock, second, "/opt/kalmora", channelFolder());
    second.script = [](const QString& startPath) {
        Client start;
        start.connect(startPath);
        const auto name = start.request({}, 33);
        if (!name || name->size() < 32) return;
        Client priv;
        priv.connect(QFileInfo(startPath).path() + QLatin1Char('/') + QString::fromLatin1(name->left(32)));
        priv.request(statusMessage(false, true, 99999), 0); // far beyond tomorrow
    };
    ASSERT_EQ(runToEnd(link), true);
    second.join();
    EXPECT_TRUE(link.Status.Updated);
    EXPECT_FALSE(link.Status.RestartNeeded);
    EXPECT_EQ(link.Status.Date, 0);
}

// The update program runs while the event loop goes on: a timer (or a request, a service's
// answer) that is due meanwhile runs from the event loop, never inside the command that started
// the program; the end comes afterwards through `done`. Here the timer lets the program end.
TEST_F(OnlineUpdateTest, TheRunReturnsAtOnceAndItsEndComesLater) {
    QSemaphore goOn;
    program.script = [&goOn](const QString&) { goOn.acquire(); };
    bool timerRan = false;
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        timerRan = true;
        goOn.release();
    });
    std::optional<bool> ran;
    helper.RunOnlineUpdate([&ran](bool r) { ran = r; });
    EXPECT_FALSE(timerRan) << "the timer ran inside the command";
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.has_value(); }, 20000));
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(ran, true);
    EXPECT_TRUE(messages.done());
}

// Only the started program is served; frames over 64 KiB end the connection.
TEST_F(OnlineUpdateTest, OtherPeersAndOversizedFrames) {
    program.pid = 1; // the started program is another process: we are a stranger
    std::optional<QByteArray> strangerAnswer = QByteArray("unset");
    program.script = [&](const QString& startPath) {
        Client c;
        if (c.connect(startPath)) strangerAnswer = c.request({}, 64);
    };
    ASSERT_EQ(runToEnd(helper), true);
    program.join();
    EXPECT_FALSE(strangerAnswer);
    EXPECT_GE(helper.Channel().RefusedPeers(), 1);

    FakeUpdateProgram second;
    TUpdateLinkHelper link(messages, clock, second, "/opt/kalmora", channelFolder());
    std::optional<QByteArray> oversized = QByteArray("unset"), capacityOnly;
    second.script = [&](const QString& startPath) {
        Client big;
        big.connect(startPath);
        oversized = big.requestRaw(u32(kOnlineUpdateMaxFrame + 1) + u32(64) + QByteArray(100, 'x'));
        Client fine;
        fine.connect(startPath);
        capacityOnly = fine.request({}, 0xFFFFFFFFu); // a large area costs nothing
    };
    ASSERT_EQ(runToEnd(link), true);
    second.join();
    EXPECT_FALSE(oversized);
    ASSERT_TRUE(capacityOnly);
    EXPECT_EQ(capacityOnly->size(), 33);
}

TEST_F(OnlineUpdateTest, StartFailuresAreTold) {
    // The system's English reason stays out of the message: it names the missing file in German.
    program.startError = QStringLiteral("execve: No such file or directory");
    messages.expect("Das Update-Programm konnte nicht gestartet werden. Die Datei „/opt/kalmora/Neuzug“ ist nicht "
                    "vorhanden.");
    EXPECT_EQ(runToEnd(helper), false);
    EXPECT_EQ(messages.shown.back().text.find("execve"), std::string::npos);

    // The channel cannot be made: its folder is a file.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakeUpdateProgram second;
    TUpdateLinkHelper link(messages, clock, second, "/opt/kalmora", dir.filePath(QStringLiteral("blocked")));
    messages.expect("Kann Prozesskommunikation nicht erstellen");
    EXPECT_EQ(runToEnd(link), false);
    EXPECT_TRUE(second.program.isEmpty());
    EXPECT_TRUE(messages.done());
}

// The real start: "Neuzug" of the program folder, by absolute path, with the argument and the
// start endpoint in its environment; a missing or not executable program is told in German.
TEST_F(OnlineUpdateTest, TheRealProgramStartAndWait) {
    const QString programDir = dir.filePath(QStringLiteral("prog"));
    ASSERT_TRUE(QDir().mkpath(programDir));
    QtUpdateProgram real;
    const std::string neuzug = (programDir + QStringLiteral("/Neuzug")).toStdString();
    EXPECT_EQ(UpdateProgramProblem(programDir.toStdString()),
              "Das Update-Programm ist nicht installiert: Die Datei „" + neuzug + "“ ist nicht vorhanden.");
    {
        TUpdateLinkHelper link(messages, clock, real, programDir.toStdString(), channelFolder());
        messages.expect("Das Update-Programm konnte nicht gestartet werden. Die Datei „" + neuzug +
                        "“ ist nicht vorhanden.");
        EXPECT_EQ(runToEnd(link), false);
    }
    const QString out = dir.filePath(QStringLiteral("seen.txt"));
    QFile script(programDir + QStringLiteral("/Neuzug"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$KALMORA_OU_START\" \"$(pwd)\" > '%1'\n")
                     .arg(out)
                     .toUtf8());
    script.close();
    // Not executable yet: said so.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(UpdateProgramProblem(programDir.toStdString()),
              "Das Update-Programm ist nicht installiert: Die Datei „" + neuzug + "“ ist nicht ausführbar.");
    {
        QtUpdateProgram refused;
        TUpdateLinkHelper link(messages, clock, refused, programDir.toStdString(), channelFolder());
        messages.expect("Das Update-Programm konnte nicht gestartet werden. Die Datei „" + neuzug +
                        "“ ist nicht ausführbar.");
        EXPECT_EQ(runToEnd(link), false);
    }
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(UpdateProgramProblem(programDir.toStdString()), "");
    QtUpdateProgram second;
    TUpdateLinkHelper link(messages, clock, second, programDir.toStdString(), channelFolder());
    ASSERT_EQ(runToEnd(link), true);
    EXPECT_FALSE(link.Status.Updated);
    QFile seen(out);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(seen.readAll()),
              QStringLiteral("OnlineUpdate|%1/OT_OnlineUpdate_StartIPC|%2").arg(channelFolder(), QDir(programDir).canonicalPath()));
    EXPECT_TRUE(messages.done());
}

// After the run: the list of the data folder decides whether a tariff update waits; it is read
// as data from outside (bounded, any bytes).
TEST(OnlineUpdateOutcomeRules, DateListAndRestart) {
    QTemporaryDir dir;
    const std::filesystem::path data = dir.path().toStdString();
    auto writeList = [&](const QByteArray& content, const char* name = "update.lst") {
        QFile f(QString::fromStdString((data / name).string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    const double now = 45392.5;

    // Nothing updated, or no date: the last update is now.
    EXPECT_EQ(EvaluateOnlineUpdate({}, data, now).LastUpdateDate, now);
    EXPECT_EQ(EvaluateOnlineUpdate({true, true, 0}, data, now).LastUpdateDate, now);
    EXPECT_TRUE(EvaluateOnlineUpdate({true, true, 0}, data, now).RestartWarning);
    EXPECT_FALSE(EvaluateOnlineUpdate({true, false, 45000}, data, now).RestartWarning);

    // Updated with a date: that date, and the list decides on the tariff notice.
    struct Case {
        QByteArray list;
        bool pending;
    };
    for (const Case& c : {Case{"rates.t02\r\n", true}, Case{"x\nresources/Provider.ini\n", true},
                          Case{"IPhone.INI", true}, Case{"ratesxt02\nprovider.txt\n", false},
                          Case{QByteArray("\0\0\xff\xfe", 4) + "RATES.", true}, Case{{}, false}}) {
        writeList(c.list);
        const auto out = EvaluateOnlineUpdate({false, true, 45000}, data, now);
        EXPECT_EQ(out.LastUpdateDate, 45000);
        EXPECT_EQ(out.TariffUpdatePending, c.pending) << c.list.toStdString();
    }
    // Found without regard to case; only the first megabyte counts.
    QFile::remove(QString::fromStdString((data / "update.lst").string()));
    writeList("PROVIDER.INI\n", "UPDATE.LST");
    EXPECT_TRUE(EvaluateOnlineUpdate({false, true, 45000}, data, now).TariffUpdatePending);
    writeList(QByteArray(kUpdateListMaxBytes, 'x') + "\nRATES.T02\n", "UPDATE.LST");
    EXPECT_FALSE(EvaluateOnlineUpdate({false, true, 45000}, data, now).TariffUpdatePending);
    EXPECT_NE(RestartWarningText().find("Sie müssen Kalmora 3.75 beenden und neu starten"), std::string::npos);
}
