// The built program's first start in an empty home on a virtual X server: no user exists yet, and
// the start-up waits in the first user's window ("Neuen Nutzer aufnehmen") while NetworkManager
// brings links up. One link ("Kabel") comes and goes under the window, then another ("DSL") comes
// and stays; each is in a file of its own at once, kept before any user existed. The window
// answered, both are stored once for the new user, each from its own start (the links are new:
// the new-connection wizard asks for each). Ended while the window is open (SIGTERM, logind's
// shutdown, a kill), both stay in their files, and the next start gives them to the user who is
// there then (the one the window proposed, or the one created at that start): each stored once
// from its own start to its own end, none told unreadable. (Run by the ctest entry
// program_x11_first_user_window; elsewhere skipped.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LinksUnderAWindow.h"
#include "dialogs/UserDialogs.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "shell/main/AppIdentity.h"

namespace kalmora::test {
namespace {

constexpr xcb_keysym_t kKeyTab = 0xff09, kKeySpace = 0x20;
constexpr const char* kFirstUserWindow = "Neuen Nutzer aufnehmen";
// The question whether to look for online updates, titled with the program's name.
constexpr const char* kUpdateQuestion = app::kProductTitle;

// How the first user's window goes.
enum class FirstUserEnd {
    Created,  // the user answers it: the first user is created
    Sigterm,  // the program gets SIGTERM
    Shutdown, // logind announces the shutdown
    Killed,   // the program is killed
};
const char* NameOf(FirstUserEnd end) {
    constexpr const char* names[] = {"Created", "Sigterm", "Shutdown", "Killed"};
    return names[static_cast<int>(end)];
}
void PrintTo(FirstUserEnd end, std::ostream* os) { *os << NameOf(end); }

class FirstUserWindow : public LinksUnderAWindowTest, public ::testing::WithParamInterface<FirstUserEnd> {
protected:
    void SetUp() override {
        LinksUnderAWindowTest::SetUp();
        if (Stopped()) return;
        home.Enter(); // an empty home: the program's first start
    }
    // The first user as the window proposes them: the desktop's log-on name, taken as it is.
    static std::string firstUser() { return DesktopLogOnName(); }
    std::vector<TConnectionRecord> records() const { return home.Records(firstUser(), TodayText()); }
    void startOnX11() {
        RunOptions options = OnThisDisplay();
        // A German desktop: the euro is its currency, so the start-up asks nothing about it.
        options.environment = [display = options.environment](QProcessEnvironment& env) {
            display(env);
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        };
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
        ASSERT_TRUE(run->Started());
    }
    xcb_window_t firstUserWindow() { return WindowTitled(x, run->Pid(), kFirstUserWindow); }
    xcb_window_t waitForFirstUserWindow() { return waitForWindow(kFirstUserWindow); }
    // The name it proposes taken, no password: from the name field past both password fields to
    // "Speichern", pressed; until the window has gone.
    void createFirstUser(xcb_window_t window) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(x.pressKey(window, kKeyTab));
        ASSERT_TRUE(x.pressKey(window, kKeySpace));
        ASSERT_TRUE(WaitFor([&] { return !IsShown(x, run->Pid(), window); }, 20s))
            << "still in the first user's window; shown:" << ShownTitles(x, run->Pid()) << "\n"
            << output();
    }
    // The kept files the start set aside as unreadable ("*.defekt-<time>"), by name.
    std::string unreadableSetAside() const {
        std::string names;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(home.CrashFile().parent_path(), ec))
            if (f.path().filename().string().find(".defekt-") != std::string::npos)
                names += " " + f.path().filename().string();
        return names;
    }
};

TEST_P(FirstUserWindow, EveryLinkUnderItIsStoredOnceForTheUserThere) {
    startOnX11();
    const xcb_window_t window = waitForFirstUserWindow();
    ASSERT_NE(window, 0u) << "no first user's window; shown:" << ShownTitles(x, run->Pid()) << "\n" << output();

    // The first start's dial-up watch polls every second.
    Links links;
    linksComeAndOneGoes(window, links, 1);
    if (HasFatalFailure()) return;

    std::int32_t staysEnd = 0, staysEndSeen = 0;
    if (GetParam() == FirstUserEnd::Created) {
        createFirstUser(window);
        // What the first start shows meanwhile, answered as it comes: for each new link the
        // wizard and the notice that its entry was made, the first start's notice ("Information")
        // and the question for the online update ("Nein"). Where several are open, the one the
        // program asks now takes the keys (the others answer once it has gone).
        int wizards = 0;
        std::string trouble;
        const auto until = std::chrono::steady_clock::now() + 120s;
        const auto box = [&](const char* title) { return WindowTitled(x, run->Pid(), title); };
        const auto boxesOpen = [&] {
            return box("Kalmora - Neue Verbindung") != 0 || box("Information") != 0 || box(kUpdateQuestion) != 0;
        };
        while (wizards < 2 || boxesOpen()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << "the first start's windows did not end; shown:" << ShownTitles(x, run->Pid()) << "; " << trouble
                << "\n"
                << output();
            WaitFor(boxesOpen, 10s);
            if (box("Kalmora - Neue Verbindung") != 0) {
                ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << "wizard " << wizards << "\n" << output();
                ++wizards;
                continue;
            }
            for (const char* title : {"Information", kUpdateQuestion}) {
                const xcb_window_t w = box(title);
                if (w == 0) continue;
                if (x.inputFocus() != w) ClickInto(x, w);
                if (title == kUpdateQuestion && WaitFor([&] { return x.inputFocus() == w; }, 3s))
                    x.pressKey(w, kKeyTab); // from "Ja" to "Nein"
                trouble = AnswerBox(x, run->Pid(), w, title == kUpdateQuestion ? kKeySpace : kKeyReturn, 3s);
            }
        }
        theLinkThatStaysEnds(links, firstUser(), staysEnd, staysEndSeen);
        if (HasFatalFailure()) return;
    } else {
        staysEnd = SecondOfDayNow();
        if (GetParam() == FirstUserEnd::Killed)
            run->Signal(SIGKILL);
        else
            endFromOutside(GetParam() == FirstUserEnd::Shutdown);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
        staysEndSeen = SecondOfDayNow();
        if (GetParam() != FirstUserEnd::Killed) {
            EXPECT_TRUE(run->ExitedNormally()) << output();
        }
        // The link goes with the machine: the next start finds none up.
        buses.Deactivate(kActive);
        // Both in their files for the next start, the one still up ended with the program (or,
        // killed, kept up to its last save).
        const auto gone = home.HeldState("Kabel"), stays = home.HeldState("DSL");
        ASSERT_TRUE(gone && stays) << "a link under the first user's window has no file left\n" << output();
        if (GetParam() == FirstUserEnd::Killed) {
            staysEnd = staysEndSeen = stays->second.TickSecond();
        } else {
            EXPECT_THAT(stays->second.TickSecond(), EndBetween(staysEnd, staysEndSeen));
        }

        // The next start: nobody chose a name or a password under the first user's window, so no
        // user was made and the window comes again; then the offer of each kept link ("Zwischenpuffer
        // gefunden", "Ja"), and its notice that the stored times may differ from the true ones.
        startOnX11();
        const xcb_window_t again = waitForFirstUserWindow();
        ASSERT_NE(again, 0u) << "no first user's window at the next start: a user was made unasked; shown:"
                             << ShownTitles(x, run->Pid()) << "\n"
                             << output();
        createFirstUser(again);
        for (int offer = 0; offer < 2; ++offer) {
            ASSERT_EQ(AnswerNextBox(x, run->Pid(), "Zwischenpuffer gefunden"), "") << "offer " << offer << "\n"
                                                                                     << output();
            ASSERT_TRUE(unreadableSetAside().empty()) << "told unreadable: " << unreadableSetAside() << "\n"
                                                      << output();
            ASSERT_EQ(AnswerNextBox(x, run->Pid(), "Information"), "") << "offer " << offer << "\n" << output();
        }
        ASSERT_TRUE(WaitFor([&] { return records().size() >= 2 && home.CrashFiles().empty(); }, 30s))
            << "the links kept were not stored\n"
            << output();
    }
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();

    expectEachStoredOnce(records(), links, staysEnd, staysEndSeen);
}

INSTANTIATE_TEST_SUITE_P(Ends, FirstUserWindow,
                         ::testing::Values(FirstUserEnd::Created, FirstUserEnd::Sigterm, FirstUserEnd::Shutdown,
                                           FirstUserEnd::Killed),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

} // namespace
} // namespace kalmora::test
