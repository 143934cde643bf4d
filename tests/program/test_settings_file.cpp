// The built program with something other than a file at the settings file's name, or at the name
// of a file SQLite keeps beside it: a FIFO there held SQLite's open for good (no window, no answer
// on the request socket). The start refuses it with a message and goes on with the settings'
// defaults. Another user's file there is read, and what tells it says it once. (Run by the ctest
// entry program_x11_settings_file; elsewhere skipped.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramWindows.h"
#include "platform/RegistryHive.h"
#include "support/FileModes.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class SettingsFileOnX11 : public ProgramOnX11Test {
protected:
    // Until `done`, within `deadline`: every box of an error or a warning answered, its title in
    // `answered` (ten at the most: a box told over and over is then left standing).
    bool answeringUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
        return WaitFor(
            [&] {
                if (done()) return true;
                if (const xcb_window_t box = WindowTitled(x, run->Pid(), {"Fehler", "Warnung"}, Title::Is, {})) {
                    const std::string title = x.title(box);
                    if (answered.size() < 10 && AnswerBox(x, run->Pid(), box).empty()) answered.push_back(title);
                }
                return false;
            },
            deadline);
    }

    ProgramHome home;
    std::vector<std::string> answered; // the boxes answered after the start's
};

TEST_F(SettingsFileOnX11, AFifoAtTheSettingsFilesNameIsRefusedWithAMessage) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    const fs::path hive = home.config / "kalmora" / RegistryHive::kFileName;
    ASSERT_TRUE(fs::is_regular_file(hive));
    fs::remove(hive);
    ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    // "Die Datei ".../registry.db" wird nicht verwendet: sie ist keine gewöhnliche Datei. ..."
    ASSERT_EQ(AnswerNextBox(x, run->Pid(), "Warnung", kKeyReturn, 60s), "") << output();
    // The program goes on with the settings' defaults; what it tells of them (a save of the
    // settings that cannot be stored: at the first start's choices, at the end) is answered.
    ASSERT_TRUE(answeringUntil([&] { return run->Request("7FFC", 2s).value_or("") == "7FFC 1"; }, 90s))
        << output() << "\nshown:" << ShownTitles(x, run->Pid());
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(answeringUntil([&] { return !run->Running(); }, 60s)) << output();
    for (const std::string& t : answered) std::cout << "answered: " << t << std::endl;
    EXPECT_LE(answered.size(), 3u) << "told over and over";
    struct stat st {};
    ASSERT_EQ(::lstat(hive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays as it was";
}

// A settings file of another user in the user's own configuration folder, which may be written:
// the program starts with the settings it reads there, and its start's box tells that the file is
// another user's and that the settings cannot be saved. No other box tells it again, and the end
// nobody watches (SIGTERM), whose saves all fail alike, logs it once on the standard error output,
// in the same words. The file is not written.
TEST_F(SettingsFileOnX11, ASettingsFileOfAnotherUserIsToldOnce) {
    if (Stopped()) return;
    if (!CanGiveAway()) GTEST_SKIP() << "another user's file needs the superuser";
    ASSERT_TRUE(home.Prepare({}));
    const fs::path hive = home.config / "kalmora" / RegistryHive::kFileName;
    ASSERT_TRUE(fs::is_regular_file(hive));
    ASSERT_TRUE(GiveAway(hive));
    const auto before = fs::last_write_time(hive);

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    // "Die Einstellungsdatei ".../registry.db" wird nicht beschrieben: sie gehört dem Benutzer
    // nobody. Die Einstellungen werden gelesen, können aber nicht gespeichert werden."
    ASSERT_EQ(AnswerNextBox(x, run->Pid(), "Warnung", kKeyReturn, 60s), "") << output();
    ASSERT_TRUE(answeringUntil([&] { return run->Request("7FFC", 2s).value_or("") == "7FFC 1"; }, 90s))
        << output() << "\nshown:" << ShownTitles(x, run->Pid());
    // An end nobody watches tells on the standard error output what it has to say.
    run->Signal(SIGTERM);
    ASSERT_TRUE(answeringUntil([&] { return !run->Running(); }, 60s)) << output();
    const std::string told = output();
    EXPECT_TRUE(answered.empty()) << "told again in a box: " << answered.front();
    const auto times = [&told](const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = told.find(part); at != std::string::npos; at = told.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(times("Die Einstellungen können nicht gespeichert werden"), 1u) << told;
    EXPECT_EQ(times("registry.db wird nicht beschrieben, denn sie gehört dem Benutzer nobody"), 1u) << told;
    EXPECT_EQ(told.find("Konfigurationsordner"), std::string::npos) << told;
    EXPECT_EQ(fs::last_write_time(hive), before) << "the file was written";
}

} // namespace
} // namespace kalmora::test
