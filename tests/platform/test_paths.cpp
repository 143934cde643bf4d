/*
 * Checks the path helpers against real files in temporary folders, and the weekday that
 * LocalDateTime works out from a date. Depending on the helper, a missing file is answered with an
 * empty optional, the plain path or a German sentence, and the tests look at names, contents and
 * modes on the disk to see what was done.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

TEST(Paths, FoldersFollowTheEnvironment) {
    test::TempDirs dirs;
    EXPECT_EQ(paths::configDir(), dirs.config);
    EXPECT_EQ(paths::defaultDataDir(), dirs.data / "Kalmora");
    EXPECT_EQ(paths::stateDir(), dirs.state / "kalmora");
    EXPECT_EQ(paths::runtimeDir(), dirs.runtime / "kalmora");
    struct stat st{};
    ASSERT_EQ(::stat(paths::stateDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, FindsFilesWithoutRegardToCase) {
    test::TempDirs dirs;
    std::ofstream(dirs.data / "PHONE.ABC") << "x";
    // The spelling on the disk is returned, not the one asked for, which a case-sensitive file
    // system would not open.
    EXPECT_EQ(paths::findFileNoCase(dirs.data, "Phone.abc"), dirs.data / "PHONE.ABC");
    EXPECT_FALSE(paths::findFileNoCase(dirs.data, "Rates.abc"));
    // Where findFileNoCase gives nothing, this returns the name as asked for, inside the folder.
    EXPECT_EQ(paths::resolveNoCase(dirs.data, "Rates.abc"), dirs.data / "Rates.abc");
}

TEST(Paths, FileNamesFoldUmlautsLikeSettingNames) {
    test::TempDirs dirs;
    std::ofstream(dirs.data / "ÜBERSICHT.TXT") << "x";
    EXPECT_EQ(paths::findFileNoCase(dirs.data, "übersicht.txt"), dirs.data / "ÜBERSICHT.TXT");
    EXPECT_TRUE(paths::equalsNoCase("Gebühren.DAT", "GEBÜHREN.dat"));
    EXPECT_FALSE(paths::equalsNoCase("Gebühren.dat", "Gebuhren.dat"));
    // In UTF-8 these are C3 A4 and C3 83: they share the first byte, so whole characters have to
    // be compared.
    EXPECT_FALSE(paths::equalsNoCase("ä", "Ã"));
}

TEST(Paths, ReadingAFolderOrAMissingFileGivesNothing) {
    test::TempDirs dirs;
    EXPECT_EQ(paths::readFile(dirs.data), std::nullopt); // no exception from the stream library either
    EXPECT_EQ(paths::readFile(dirs.data / "missing.dat"), std::nullopt);
    std::ofstream(dirs.data / "empty.dat");
    EXPECT_EQ(paths::readFile(dirs.data / "empty.dat"), std::string());
}

TEST(Paths, AtomicWriteReplacesWholeFile) {
    test::TempDirs dirs;
    auto f = dirs.data / "a.dat";
    // The length is passed because a string built from the bare literal would end at the NUL: 3 +
    // 1 + 3 = 7 bytes.
    ASSERT_TRUE(paths::writeFileAtomic(f, std::string("one\0two", 7)));
    EXPECT_EQ(paths::readFile(f), std::string("one\0two", 7));
    // Shorter content shows that the whole file is replaced: written over the old bytes, it would
    // leave the rest of them behind the 3.
    ASSERT_TRUE(paths::writeFileAtomic(f, "3"));
    EXPECT_EQ(paths::readFile(f), "3");
    EXPECT_FALSE(paths::writeFileAtomic(dirs.data / "missing" / "b.dat", "x"));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dirs.data)) files += e.is_regular_file();
    EXPECT_EQ(files, 1); // no temporary left behind
}

TEST(Clock, DayOfWeekStartsOnSunday) {
    LocalDateTime d;
    d.year = 2026; d.month = 12; d.day = 13; // a Sunday
    EXPECT_EQ(d.dayOfWeek(), 1);
    d.year = 1899; d.month = 12; d.day = 30; // a Saturday
    EXPECT_EQ(d.dayOfWeek(), 7);
    // 2000 is a leap year because it divides by 400, so the 29th exists.
    d.year = 2000; d.month = 2; d.day = 29; // a Tuesday
    EXPECT_EQ(d.dayOfWeek(), 3);
}

// What keeps a file from being used, in German, with the file named.
TEST(Paths, WhyAFileCannotBeUsed) {
    test::TempDirs dirs;
    const fs::path plain = dirs.data / "plain", program = dirs.data / "program", locked = dirs.data / "locked";
    for (const auto& f : {plain, program, locked}) std::ofstream(f) << "x";
    // Modes are set after the writing, since an ordinary user could not open a file without rights
    // for it.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(locked, fs::perms::none);
    const struct {
        fs::path file;
        bool execute;
        const char* why; // empty: usable
    } cases[] = {
        {dirs.data / "missing", false, "Die Datei „%s“ ist nicht vorhanden."},
        {dirs.data, false, "„%s“ ist ein Ordner, keine Datei."},
        {plain, false, ""},
        {plain, true, "Die Datei „%s“ ist nicht ausführbar."},
        {program, true, ""},
        {locked, false, "Die Datei „%s“ darf nicht gelesen werden."},
    };
    for (const auto& c : cases) {
        if (c.file == locked && ::geteuid() == 0) continue; // root reads every file
        std::string expected = c.why;
        // The usable cases have an empty text without a placeholder, which stays empty.
        if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, c.file.string());
        EXPECT_EQ(paths::whyUnusable(c.file, c.execute), expected) << c.file;
    }
}
