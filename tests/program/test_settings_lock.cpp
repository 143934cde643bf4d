// The built program while another process holds the settings file's write lock (a second
// instance saving, one of the program's tools): the user closes "Benutzerverwaltung", which
// saves the whole settings, and the window goes on answering its request socket at once; the
// save reaches the file once the lock goes. (On a virtual X server: the ctest entry
// program_x11_settings_lock, elsewhere skipped.)
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "ProgramOnX11.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "support/HiveLockHolder.h"

namespace kalmora::test {
namespace {

// How long the answers are measured once the dialog is gone: the span in which a save that
// waited for the lock would keep the window from answering (the lock is held all through it).
constexpr auto kMeasuredAfterTheSave = 3s;
// An answer that waited for no lock: a window that waited for it answers nothing for the whole
// span measured; a third of it leaves room for a loaded machine.
constexpr auto kAnsweredAtOnce = 1s;

class SettingsLockOnX11 : public ProgramOnX11Test {
protected:
    ProgramHome home;
};

TEST_F(SettingsLockOnX11, ASaveWhileAnotherProcessHoldsTheLockKeepsTheWindowAnsweringAndIsStoredLater) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    home.Enter();
    const auto hiveFile = paths::configDir() / RegistryHive::kFileName;
    const char* taxKey = "software\\ostrel software\\kalmora\\initialization\\teloptions";
    std::string taxBefore;
    {
        HiveLockHolder look(hiveFile);
        taxBefore = look.stored(taxKey, "tax");
    }
    ASSERT_NE(taxBefore, "<missing>");

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = x.shownWindowsOf(run->Pid())).empty(); }, 30s)) << output();
    const xcb_window_t mainWindow = shown.front();
    const auto place = x.screenPlace(mainWindow);
    ASSERT_TRUE(place.has_value());
    x.click(place->first + 400, place->second + 250); // into the connection list
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == mainWindow; }, 10s)) << "the main window has not the keyboard";

    // "Konfiguration" by its key, then "Benutzerverwaltung...", its third line.
    ASSERT_TRUE(x.type('k', {kKeyAltL}));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
                if (x.isPopup(w)) return true;
            return false;
        },
        10s))
        << "the menu did not open";
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(x.type(kKeyDown));
    ASSERT_TRUE(x.type(kKeyReturn));
    xcb_window_t dialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
                if (w != mainWindow && !x.isPopup(w) && x.title(w) == "Benutzerverwaltung") dialog = w;
            return dialog != 0;
        },
        30s))
        << "no \"Benutzerverwaltung\"; shown:" << [&] {
               std::string titles;
               for (xcb_window_t w : x.shownWindowsOf(run->Pid())) titles += " \"" + x.title(w) + "\"";
               return titles;
           }();

    // Another process takes the lock and changes the tax meanwhile; the dialog's close saves the
    // whole settings, the window's tax among them.
    HiveLockHolder other(hiveFile);
    ASSERT_TRUE(other.holds());
    ASSERT_TRUE(other.exec("UPDATE vals SET data = CAST('99.00' AS BLOB) WHERE fold = 'tax'"));
    // Escape once the dialog has the keyboard: a key before that goes to the window it left.
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == dialog; }, 20s)) << "the dialog has not the keyboard";
    ASSERT_TRUE(x.pressKey(dialog, kKeyEscape));
    std::optional<std::chrono::steady_clock::time_point> gone;
    const auto slowest = run->SlowestAnswerUntil(
        [&] {
            if (!gone) {
                bool open = false;
                for (xcb_window_t w : x.shownWindowsOf(run->Pid())) open = open || w == dialog;
                if (!open) gone = std::chrono::steady_clock::now();
            }
            return gone && std::chrono::steady_clock::now() >= *gone + kMeasuredAfterTheSave;
        },
        60s);
    std::cout << "slowest answer of the request socket while the settings were saved under another process's "
                 "lock: "
              << slowest.count() << " ms" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count()));
    ASSERT_TRUE(gone.has_value()) << "the dialog did not close\n" << output();
    EXPECT_TRUE(other.holds()) << "the lock went while the answers were measured";
    EXPECT_LT(slowest, kAnsweredAtOnce) << "the window waited for the lock";
    EXPECT_EQ(other.stored(taxKey, "tax"), "99.00");

    // The lock goes: the program's save lands after the other process's change.
    other.release();
    EXPECT_TRUE(WaitFor([&] { return other.stored(taxKey, "tax") == taxBefore; }, 60s))
        << "the save never reached the file: " << other.stored(taxKey, "tax") << "\n"
        << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
}

} // namespace
} // namespace kalmora::test
