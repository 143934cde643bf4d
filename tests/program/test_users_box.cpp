// The built program with a year file that names users its user list lacks (a list put back from an
// older copy, say): the start takes them back into the list and tells it in one box, which names a
// few of them, fits the screen and is answered with its "OK"; the program goes on to its log-on.
// (Run by the ctest entry program_x11_users_box; elsewhere skipped.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramWindows.h"
#include "engine/UserRecords.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class UsersBoxOnX11 : public ProgramOnX11Test {
protected:
    ProgramHome home;
};

TEST_F(UsersBoxOnX11, TheBoxOfUsersBroughtBackFitsTheScreen) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    // Twelve users of this year's file that the list lacks, some with long names.
    const fs::path yearFile = home.DataFolder() / ("USR" + TodayText().substr(4) + ".dat");
    ASSERT_TRUE(fs::is_regular_file(yearFile));
    const std::vector<std::string> users = {
        "Anna Schäfer", "Bernd Müller-Lüdenscheidt", "Carla Weiß", "Dieter Groß",
        "Eva-Maria von Hohenzollern-Sigmaringen und Veringen", "Frank Öztürk", "Gisela Jäger", "Hans Krüger",
        "Ingrid Straßburger", "Jürgen Bäcker", "Käthe Fröhlich", "Lothar Übel"};
    {
        std::ofstream out(yearFile, std::ios::binary | std::ios::app);
        for (const std::string& name : users) {
            const TUserYearRecord record = NewYearRecord(name);
            out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        }
        ASSERT_TRUE(out.good());
    }

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    xcb_window_t box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = WindowTitled(x, run->Pid(), "Nutzerliste beschädigt")) != 0; }, 60s))
        << output() << "\nshown:" << ShownTitles(x, run->Pid());
    // The box is where the user sees all of it, its "OK" too.
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == box; }, 20s)) << "shown:" << ShownTitles(x, run->Pid());
    const auto place = x.screenPlace(box);
    const auto size = x.size(box);
    ASSERT_TRUE(place && size);
    const auto [screenWidth, screenHeight] = x.screenSize();
    EXPECT_GE(place->first, 0);
    EXPECT_GE(place->second, 0);
    EXPECT_LE(place->first + size->first, screenWidth) << size->first << " wide";
    EXPECT_LE(place->second + size->second, screenHeight) << size->second << " high";
    EXPECT_LE(size->second, screenHeight / 2) << "a box of a few names";
    ASSERT_EQ(AnswerBox(x, run->Pid(), box), "");
    // The program goes on with the users taken back: one of them logs on.
    EXPECT_TRUE(WaitFor([&] { return WindowTitled(x, run->Pid(), "Anmeldung") != 0; }, 60s))
        << output() << "\nshown:" << ShownTitles(x, run->Pid());
}

} // namespace
} // namespace kalmora::test
