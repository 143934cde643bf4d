/*
 * Checks where the tools class puts its data and temporary files, which phone files it lists, how
 * a file's size is read, and how a command line is split and handed to a process launcher. The
 * path tests share a fixture in which GetDataPath takes the folder from the settings, falls back
 * to the default one, and reports through scripted messages and a save callback. The launcher test
 * works on the global MyTools instead, so it has to take its launcher away again at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "settings/CommandLine.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
protected:
    PathsTest() {
        h.Services.messages = &messages;
        // Copies the setting at the moment of the call, so a test can tell that the path was
        // already cleared when it was saved.
        h.SaveDataPathOnly = [this] {
            ++dataPathSaves;
            savedDataPath = ini.ExtendedCfg.USERDEFDATAPATH;
        };
    }
    kalmora::test::TempDirs dirs;
    TIniEntries ini;
    kalmora::test::ScriptedMessages messages;
    CoreServices services;
    // Has to stay below ini and services: members are initialised in the order of declaration.
    THelpToolsClass h{ini, services};
    int dataPathSaves = 0;
    // Not empty at first, so that saving an empty path differs from not saving at all.
    std::string savedDataPath = "unsaved";
};

} // namespace

TEST_F(PathsTest, EmptyDataPathIsTheDefaultDataFolder) {
    std::string p = h.GetDataPath();
    EXPECT_EQ(p, (dirs.data / "Kalmora").string() + "/");
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_EQ(dataPathSaves, 0);
}

TEST_F(PathsTest, ConfiguredDataPathIsCreatedWithAllLevels) {
    ini.ExtendedCfg.USERDEFDATAPATH = (dirs.root / "a" / "b" / "c").string();
    EXPECT_EQ(h.GetDataPath(), ini.ExtendedCfg.USERDEFDATAPATH + "/");
    EXPECT_TRUE(fs::is_directory(dirs.root / "a" / "b" / "c"));
    ini.ExtendedCfg.USERDEFDATAPATH += "/";
    EXPECT_EQ(h.GetDataPath(), ini.ExtendedCfg.USERDEFDATAPATH); // no second slash
}

TEST_F(PathsTest, UnusableDataPathIsReportedOnceClearedAndSavedAlone) {
    for (std::string bad : {(dirs.root / "afile").string(), std::string("C:\\Programme\\Kalmora\\Daten"),
                            std::string("relative/data")}) {
        SCOPED_TRACE(bad);
        paths::writeFileAtomic(dirs.root / "afile", "x");
        ini.ExtendedCfg.USERDEFDATAPATH = bad;
        dataPathSaves = 0;
        // One message is scripted for two calls: the first clears the setting, so the second finds
        // it empty and has nothing to report.
        messages.expect("Kann Datenordner nicht anlegen! Kalmora benutzt den Programmordner zur Datenablage!");
        EXPECT_EQ(h.GetDataPath(), (dirs.data / "Kalmora").string() + "/");
        EXPECT_EQ(h.GetDataPath(), (dirs.data / "Kalmora").string() + "/"); // no second message
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(messages.shown.back().kind, mkFehler);
        EXPECT_EQ(ini.ExtendedCfg.USERDEFDATAPATH, "");
        EXPECT_EQ(dataPathSaves, 1);
        EXPECT_EQ(savedDataPath, "");
    }
    // Had the relative path been accepted, its folder would now stand in the working directory.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(PathsTest, TemporaryFolderIsThePrivateStateFolder) {
    std::string t = h.GetTempPath();
    EXPECT_EQ(t, (dirs.state / "kalmora").string() + "/");
    struct stat st{};
    ASSERT_EQ(::stat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string f1 = h.GetTempFileName(), f2 = h.GetTempFileName();
    EXPECT_NE(f1, f2);
    // t ends in a slash, so its parent_path is the folder itself without the slash.
    EXPECT_EQ(fs::path(f1).parent_path(), fs::path(t).parent_path());
    EXPECT_EQ(fs::path(f1).filename().string().rfind("tmp", 0), 0u);
    // file_size throws for a missing file, so this also shows that the name comes with a file
    // already created.
    EXPECT_EQ(fs::file_size(f1), 0u);
    EXPECT_EQ(THelpToolsClass::GetAppDataFolder(), dirs.data.string());
}

TEST_F(PathsTest, ListPhoneFilesDropsEmptyOnesAndUpperCasesTheRest) {
    fs::path data = h.GetDataPath();
    paths::writeFileAtomic(data / "Phone.abc", "");
    paths::writeFileAtomic(data / "Phone.xyz", "data");
    paths::writeFileAtomic(data / "phone.tkm", "data");
    paths::writeFileAtomic(data / "Rates.xyz", "");
    fs::create_directory(data / "Phone.dir");
    std::vector<std::string> list{"stale"};
    h.ListPhoneFiles(list);
    // "stale" is gone because the list is replaced, not extended. The order fits the names on
    // disk, where 'P' comes before 'p'; the upper-cased names would sort the other way round.
    EXPECT_EQ(list, (std::vector<std::string>{"PHONE.XYZ", "PHONE.TKM"}));
    EXPECT_FALSE(fs::exists(data / "Phone.abc"));
    EXPECT_TRUE(fs::exists(data / "Rates.xyz"));
    EXPECT_TRUE(fs::exists(data / "Phone.dir"));
}

TEST_F(PathsTest, FileSize) {
    EXPECT_EQ(MyTools.GetFileSize(dirs.root.string()), -1);
    EXPECT_EQ(MyTools.GetFileSize((dirs.root / "missing").string()), -1);
    fs::path big = dirs.root / "big";
    paths::writeFileAtomic(big, "");
    // 5 GiB does not fit into 32 bits: a size cut to them would come back as 1073741824.
    ASSERT_EQ(::truncate(big.c_str(), 5LL * 1024 * 1024 * 1024), 0); // sparse
    EXPECT_EQ(MyTools.GetFileSize(big.string()), 5368709120LL);
}

TEST(CommandLineSplit, AsWindowsSplitsIt) {
    // A backslash is literal unless it leads up to a quote. Empty quotes make an empty argument,
    // empty text makes none, and shell characters such as $( and ; are plain text.
    struct {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"  a \t b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"ab\"cd ef\"gh", {"abcd efgh"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"\"\"", {""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"", {}},
        {"/p:\"C:\\Program Files\\x\" -v", {"/p:C:\\Program Files\\x", "-v"}},
        {"$(rm -rf x); echo", {"$(rm", "-rf", "x);", "echo"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

TEST(MyToolsExec, StartsThroughTheLauncherWithSplitArguments) {
    struct Launcher : IProcessLauncher {
        std::vector<std::pair<std::string, std::vector<std::string>>> calls;
        int failures = 0;
        bool startDetached(const std::string& p, const std::vector<std::string>& a, const std::string& dir) override {
            EXPECT_FALSE(dir.empty());
            calls.emplace_back(p, a);
            // failures is the number of starts still to fail: with 1, the first call tests 1 <= 0
            // and fails, the second tests 0 <= 0 and succeeds.
            return failures-- <= 0;
        }
        void openDocument(const std::string&, std::function<void()>) override {}
    } launcher;
    EXPECT_FALSE(MyTools.Exec("/usr/bin/true", ""));
    MyTools.setLauncher(&launcher);
    EXPECT_TRUE(MyTools.Exec("/usr/bin/mailer", "-to \"Anna Berg\" -s x", true, 5));
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].first, "/usr/bin/mailer");
    EXPECT_EQ(launcher.calls[0].second, (std::vector<std::string>{"-to", "Anna Berg", "-s", "x"}));

    // A failed start is tried again with the path and the parameters as one command line.
    launcher.calls.clear();
    launcher.failures = 1;
    EXPECT_TRUE(MyTools.Exec("prog --flag", "x"));
    ASSERT_EQ(launcher.calls.size(), 2u);
    EXPECT_EQ(launcher.calls[1].first, "prog");
    EXPECT_EQ(launcher.calls[1].second, (std::vector<std::string>{"--flag", "x"}));

    launcher.calls.clear();
    // Uses up both the first start and the retry.
    launcher.failures = 2;
    EXPECT_FALSE(MyTools.Exec("prog", ""));
    // The launcher is a local of this test, but MyTools lives on and must not keep the pointer.
    MyTools.setLauncher(nullptr);
}
