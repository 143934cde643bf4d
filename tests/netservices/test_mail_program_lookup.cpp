// The desktop's mail program, asked of an xdg-mime on the PATH that the test writes: the question
// never holds up the caller, its answer is kept for the run, and one that hangs is ended at its
// deadline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "netservices/MailClientCommand.h"
#include "support/FakeXdgMime.h"
#include "support/PrivateBus.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

// Serves the event loop until `done` holds or ten seconds passed.
bool serveUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A desktop whose xdg-mime is a script of the test; its desktop file "post.desktop" names the
// mail program "post --compose %u".
class MailProgramLookUp : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        FakeXdgMime::PutDesktopFile(dirs.data / "applications", "post.desktop", "post --compose %u");
        xdgMime.PutOnPath();
        SetEMailClientCommandSource({}); // nothing kept from an earlier test
    }
    void TearDown() override {
        SetEMailClientQueryDeadline(kMailClientQueryMs);
        SetEMailClientCommandSource({});
    }

    TempDirs dirs;
    FakeXdgMime xdgMime{dirs.root};
};

TEST_F(MailProgramLookUp, TheAnswerComesLaterAndIsKeptForTheRun) {
    xdgMime.Does("echo post.desktop");
    std::optional<MailClientAnswer> first;
    RequestEMailClientCommand(nullptr, [&](const MailClientAnswer& a) { first = a; });
    EXPECT_FALSE(first) << "the caller waited for xdg-mime";
    ASSERT_TRUE(serveUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->answered);
    EXPECT_EQ(first->command, "post --compose");
    EXPECT_EQ(KnownEMailClientCommand(), "post --compose");

    // A connection's start asks again: the kept answer, at once and without xdg-mime.
    std::optional<MailClientAnswer> second;
    RequestEMailClientCommand(nullptr, [&](const MailClientAnswer& a) { second = a; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->command, "post --compose");
    EXPECT_EQ(xdgMime.Runs(), 1);
}

TEST_F(MailProgramLookUp, RequestsWhileTheQuestionRunsShareIt) {
    xdgMime.Does("sleep 0.3\necho post.desktop");
    std::vector<std::string> answers;
    for (int i = 0; i < 3; ++i)
        RequestEMailClientCommand(nullptr, [&](const MailClientAnswer& a) { answers.push_back(a.command); });
    ASSERT_TRUE(serveUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::string>(3, "post --compose")));
    EXPECT_EQ(xdgMime.Runs(), 1);
}

TEST_F(MailProgramLookUp, AnXdgMimeThatHangsIsEndedAtTheDeadlineAndAskedAgainLater) {
    xdgMime.Does("exec sleep 30");
    SetEMailClientQueryDeadline(300);
    std::optional<MailClientAnswer> answer;
    RequestEMailClientCommand(nullptr, [&](const MailClientAnswer& a) { answer = a; });
    EXPECT_FALSE(answer) << "the caller waited for xdg-mime";
    ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->answered);
    EXPECT_TRUE(answer->command.empty());
    EXPECT_FALSE(KnownEMailClientCommand()) << "no answer is kept";
    EXPECT_TRUE(serveUntil([&] { return !xdgMime.Running(); })) << "xdg-mime was left running";
    // On a busy machine the deadline may end it before its first line: runs count from here.
    const int runs = xdgMime.Runs();

    // The next request asks again, and a desktop that answers now is heard (within the usual
    // deadline: the short one was for the hang).
    SetEMailClientQueryDeadline(kMailClientQueryMs);
    xdgMime.Does("echo post.desktop");
    answer.reset();
    RequestEMailClientCommand(nullptr, [&](const MailClientAnswer& a) { answer = a; });
    ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->command, "post --compose");
    EXPECT_EQ(xdgMime.Runs(), runs + 1);
}

TEST_F(MailProgramLookUp, WithoutXdgMimeOrItsAnswerThereIsNoMailProgram) {
    const struct {
        const char* body; // empty: no xdg-mime on the PATH
    } cases[] = {{""}, {"exit 3"}, {"echo ../post.desktop"}, {"echo fehlt.desktop"}};
    for (const auto& c : cases) {
        SetEMailClientCommandSource({});
        xdgMime.Remove();
        if (*c.body) xdgMime.Does(c.body);
        // Without xdg-mime only the test's folder is on the PATH.
        xdgMime.PutOnPath(*c.body == 0);
        std::optional<MailClientAnswer> answer;
        RequestEMailClientCommand(nullptr, [&](const MailClientAnswer& a) { answer = a; });
        ASSERT_TRUE(serveUntil([&] { return answer.has_value(); })) << c.body;
        EXPECT_TRUE(answer->answered) << c.body;
        EXPECT_EQ(answer->command, "") << c.body;
    }
}

} // namespace
} // namespace kalmora::test
