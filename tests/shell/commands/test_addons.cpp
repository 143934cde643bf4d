// The add-on loaders against the two test add-ons, the product addresses and the version record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/commands/AddOnLibraries.h"
#include "shell/main/Homepage.h"
#include "shell/main/VersionInfo.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {
namespace fs = std::filesystem;

// A program folder whose "addons" holds the test add-on under the names asked for; the log of
// the add-on's calls is read back line by line.
class AddOnTest : public ::testing::Test {
protected:
    // The switches are cleared because tests set them in the process environment and do not take
    // them back.
    AddOnTest() {
        folder = dirs.root / "program" / "addons";
        fs::create_directories(folder);
        log = dirs.root / "addon.log";
        ::setenv("KALMORA_TEST_ADDON_LOG", log.c_str(), 1);
        for (const char* v : {"KALMORA_TEST_ADDON_FAIL", "KALMORA_TEST_ADDON_RESTART", "KALMORA_TEST_ADDON_DESTROY"})
            ::unsetenv(v);
    }
    // This body runs before the members are destroyed, so the log variable is gone by the time
    // `loaders` is. A test that wants to see the closing calls has to reset `loaders` itself.
    ~AddOnTest() override { ::unsetenv("KALMORA_TEST_ADDON_LOG"); }

    // The library can be swapped for the incomplete one, which lacks an export. The name is given
    // without its ending.
    void install(const std::string& name, const char* library = KALMORA_TEST_ADDON) {
        fs::create_symlink(library, folder / (name + ".so"));
    }
    // Built at the first call and then kept, so a test can install add-ons and set switches
    // beforehand, and later calls see the same loaded libraries.
    TAddOns& addOns() {
        if (!loaders) {
            AddOnEnvironment env;
            env.folder = folder;
            // Plain numbers take the place of window handles; no window exists in these tests.
            env.appWindow = [] { return std::uintptr_t{7}; };
            env.mainWindow = [] { return std::uintptr_t{9}; };
            // The closing slash is part of the value and reaches the backup add-on as it stands.
            env.dataFolder = [this] { return (dirs.root / "data").string() + "/"; };
            env.homepage = [] { return std::string("https://www.kalmora.de"); };
            // Looks options up as "key|value" in the map at each call, so a test can change them
            // between two questions. An option that is not there gives nullopt, which is not the
            // same as an empty text.
            env.readOption = [this](const std::string& key, const std::string& value) -> std::optional<std::string> {
                auto it = options.find(key + "|" + value);
                if (it == options.end()) return std::nullopt;
                return it->second;
            };
            loaders = std::make_unique<TAddOns>(env, messages);
        }
        return *loaders;
    }
    std::vector<std::string> calls() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempDirs dirs;
    fs::path folder, log;
    std::map<std::string, std::string> options;
    ScriptedMessages messages;
    // Declared last so that it is destroyed before `messages`, which it was given.
    std::unique_ptr<TAddOns> loaders;
};

TEST_F(AddOnTest, AnIncompleteCallMonitorIsRefusedWithTheMissingExportCode) {
    install("Rufwart", KALMORA_TEST_ADDON_INCOMPLETE);
    // Code 9999 tells a library that lacks an export from a missing file, which gives code 2. The
    // text before the code is the same for both.
    messages.expect("Kann Rufwart.so nicht finden. ErrorCode 9999 Sie können das Zusatzmodul Anrufmonitor auf der "
                    "Webseite https://www.kalmora.de kostenlos downloaden!");
    EXPECT_FALSE(addOns().StartCallMonitor(true));
    EXPECT_EQ(messages.shown.at(0).caption, "Kalmora 3.75");
    EXPECT_EQ(messages.shown.at(0).kind, mkFehler);
    EXPECT_FALSE(addOns().CallMonitorRunning());
    // Its create export was never called; the library is gone again.
    EXPECT_EQ(calls(), (std::vector<std::string>{"unload"}));
}

TEST_F(AddOnTest, StartTwiceCreatesOnceAndAClosedAddOnStartsAgainWithoutReloading) {
    install("Rufwart");
    ASSERT_TRUE(addOns().StartCallMonitor(true));
    // The second start reports success because the add-on is running, but calls nothing: the log
    // still has its single create line.
    EXPECT_TRUE(addOns().StartCallMonitor(true));
    EXPECT_EQ(calls(), (std::vector<std::string>{"monitor-create 1 1"}));
    addOns().CloseCallMonitor();
    EXPECT_FALSE(addOns().CallMonitorRunning());
    ASSERT_TRUE(addOns().StartCallMonitor(true));
    // No "unload" between: the library stayed loaded.
    EXPECT_EQ(calls(), (std::vector<std::string>{"monitor-create 1 1", "monitor-close", "monitor-create 1 1"}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(AddOnTest, TheEndClosesEveryRunningAddOnBeforeItsLibraryIsUnloaded) {
    install("Gedenko");
    install("wahlwach");
    ::setenv("KALMORA_TEST_ADDON_DESTROY", "1", 1);
    ASSERT_TRUE(addOns().StartGedenko(true));
    ASSERT_TRUE(addOns().LoadDialerWarner());
    EXPECT_TRUE(addOns().IsDialerWarnerLoaded());
    // Destroying the loaders is the end of the program as far as the add-ons are concerned, so the
    // log is complete after this line.
    loaders.reset();
    const auto lines = calls();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "gedenko-create 1 1");
    // Gives the place of a line's first occurrence. A line that is missing gets the size of the
    // list, so a close that never happened also fails the comparison with "unload". Both closings
    // must come before the first library goes.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("gedenko-close"), at("unload"));
    EXPECT_LT(at("wahlwache-destroy"), at("unload"));
    EXPECT_EQ(lines.back(), "unload");
}

TEST_F(AddOnTest, AFailingCreateFreesTheLibraryAndTellsWhichStartFailed) {
    install("Gedenko");
    ::setenv("KALMORA_TEST_ADDON_FAIL", "1", 1);
    messages.expect("Der Kalmora - Gedenko hat einen Fehler zurückgeliefert!");
    EXPECT_FALSE(addOns().StartGedenko(true));
    // The library was loaded just for this start, so it does not stay behind after the failure.
    EXPECT_EQ(calls(), (std::vector<std::string>{"gedenko-create 1 1", "unload"}));
    // Silent when the program itself starts it.
    EXPECT_FALSE(addOns().StartGedenko(false));
    EXPECT_TRUE(messages.done());
}

TEST_F(AddOnTest, AMissingLibraryIsToldOnlyWhenAsked) {
    // The argument says whether the user asked for the start. With false the result is the sole
    // sign of the failure.
    EXPECT_FALSE(addOns().StartGedenko(false));
    EXPECT_TRUE(messages.shown.empty());
    messages.expect("Kann Gedenko.so nicht finden. ErrorCode 2");
    EXPECT_FALSE(addOns().StartGedenko(true));
    EXPECT_NE(messages.shown.at(0).text.find("Zusatzmodul Gedenko auf der Webseite https://www.kalmora.de kostenlos"),
              std::string::npos);
    // The dialer warner says nothing at all.
    EXPECT_FALSE(addOns().LoadDialerWarner());
    EXPECT_FALSE(addOns().IsDialerWarnerLoaded());
}

// The message says in German what is wrong with the file; the loader's English text is not shown.
TEST_F(AddOnTest, AnUnloadableLibraryIsToldInGerman) {
    // Code 2 stands for a file that is not there, code 8 for one the system cannot load. Both
    // messages name the full path, so the user can see which file is meant.
    const fs::path file = folder / "Gedenko.so";
    const struct {
        const char* what;
        const char* contents; // null: no file
        std::string why;
    } cases[] = {
        {"missing", nullptr, "ErrorCode 2 (Die Datei „" + file.string() + "“ ist nicht vorhanden.)"},
        {"not a library", "kein ELF", "ErrorCode 8 (Die Datei „" + file.string() +
                                          "“ ist keine Bibliothek, die dieses System laden kann.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the first round there is nothing to remove, which is no error for this call.
        fs::remove(file);
        if (c.contents) std::ofstream(file) << c.contents;
        // Cleared in each round so that the message at index 0 belongs to the current case.
        messages.shown.clear();
        messages.expect("Kann Gedenko.so nicht finden. " + c.why + " Sie können das Zusatzmodul Gedenko");
        // The same loaders serve both rounds, so an earlier failure must not be remembered: the
        // second round has to look at the file again and find another cause.
        EXPECT_FALSE(addOns().StartGedenko(true));
        ASSERT_EQ(messages.shown.size(), 1u);
        for (const char* english : {"ELF", "No such file", "cannot open", "invalid"})
            EXPECT_EQ(messages.shown[0].text.find(english), std::string::npos) << messages.shown[0].text;
    }
}

TEST_F(AddOnTest, TheAutomaticStartNeedsTheTextOneOfAtMostTenBytes) {
    struct Case {
        std::optional<std::string> value;
        bool starts;
    };
    // "1" starts the add-on, while "1 " does not, as the text is compared exactly. "1" with its
    // terminator is two bytes and still counts as "1". With ten zero bytes after it the value has
    // eleven bytes, one above the limit, and is refused although the text reads the same. The
    // explicit length keeps the zero byte in the string.
    for (const Case& c : std::vector<Case>{{"1", true}, {"1 ", false}, {"0", false}, {std::nullopt, false},
                                           {std::string("1\0", 2), true}, // a terminated text
                                           {std::string("1") + std::string(10, '\0'), false}}) {
        // Emptied first, so the case without a value really finds no option.
        options.clear();
        if (c.value) {
            options[std::string(kCallMonitorOptionsKey) + "|ExecuteOnWinStart"] = *c.value;
            options[std::string(kGedenkoOptionsKey) + "|Autostart"] = *c.value;
        }
        EXPECT_EQ(addOns().IsCallMonitorAutostart(), c.starts) << c.value.value_or("(none)");
        EXPECT_EQ(addOns().IsGedenkoAutostart(), c.starts) << c.value.value_or("(none)");
    }
}

TEST_F(AddOnTest, TheBackupRunsWithTheDataFolderAndReportsARestart) {
    install("KMXBckup");
    ::setenv("KALMORA_TEST_ADDON_RESTART", "1", 1);
    bool restart = false;
    EXPECT_TRUE(addOns().RunBackup(restart));
    EXPECT_TRUE(restart);
    // A backup is one closed round: the add-on runs, is closed and its library is unloaded. That
    // is why the file can be removed below and the next run notices it.
    EXPECT_EQ(calls(), (std::vector<std::string>{"backup " + (dirs.root / "data").string() + "/", "backup-close",
                                                 "unload"}));
    // A result whose low byte is 0 is a failure; the restart flag is read all the same.
    ::setenv("KALMORA_TEST_ADDON_FAIL", "1", 1);
    EXPECT_FALSE(addOns().RunBackup(restart));
    fs::remove(folder / "KMXBckup.so");
    messages.expect("Kann KMXBckup.so nicht finden. ErrorCode 2");
    EXPECT_FALSE(addOns().RunBackup(restart));
    // When the library cannot be loaded the flag is set to false, so a caller does not act on a
    // true from an earlier run.
    EXPECT_FALSE(restart);
    // The backup's message has an empty caption, unlike the call monitor's, which carries the
    // program's name and version.
    EXPECT_EQ(messages.shown.at(0).caption, "");
}

TEST_F(AddOnTest, TheDialerWarnerIsSetUpForThisProgramAndShowsItsWindows) {
    install("wahlwach");
    ASSERT_TRUE(addOns().LoadDialerWarner());
    addOns().ShowDialerWarnerMainWindow();
    addOns().ShowDialerWarnerCfgWindow();
    addOns().UnloadDialerWarner();
    EXPECT_FALSE(addOns().IsDialerWarnerLibraryLoaded());
    // DestroyWahlwache only when the set-up asked for it.
    EXPECT_EQ(calls(), (std::vector<std::string>{"wahlwache-init Kalmora 3.75", "wahlwache-main", "wahlwache-cfg",
                                                 "unload"}));
    ::setenv("KALMORA_TEST_ADDON_FAIL", "1", 1);
    EXPECT_FALSE(addOns().LoadDialerWarner());
    // Loaded and ready are two questions. After a failed set-up the library is still in memory,
    // but the add-on does not count as loaded and its windows are not available.
    EXPECT_TRUE(addOns().IsDialerWarnerLibraryLoaded());
    EXPECT_FALSE(addOns().IsDialerWarnerLoaded());
}

// ---- addresses and version ---------------------------------------------------------------------

class AddressTest : public ::testing::Test {
protected:
    // Replaces the whole file and writes the text byte for byte, so the line ends are those the
    // test gives.
    void write(const char* name, const std::string& text) { std::ofstream(dirs.root / name, std::ios::binary) << text; }
    TempDirs dirs;
};

TEST_F(AddressTest, HomepageByResellerFlagsAndTrailingSlash) {
    struct Case {
        bool reseller;
        bool homepageFile;
        bool ignoreReseller, keepSlash;
        std::string expected;
    };
    // A reseller's address wins unless it is to be ignored, and it keeps its slash even when
    // `keepSlash` is false. The address from homepage.dat loses the slash unless it is to be kept.
    // Without either source the built-in address is used, which has no slash to keep, as the last
    // case shows.
    const std::vector<Case> cases{
        {true, true, false, false, "https://reseller.example/"},
        {true, true, false, true, "https://reseller.example/"},
        {true, true, true, false, "https://own.example"},
        {true, true, true, true, "https://own.example/"},
        {true, false, true, false, "https://www.kalmora.de"},
        {false, true, false, false, "https://own.example"},
        {false, true, false, true, "https://own.example/"},
        {false, false, false, true, "https://www.kalmora.de"},
    };
    for (const Case& c : cases) {
        // Both files go before each case, since one left from the case before would change the
        // result.
        std::filesystem::remove(dirs.root / "reseller.dat");
        std::filesystem::remove(dirs.root / "homepage.dat");
        if (c.reseller)
            write("reseller.dat", "[Config]\r\nHomepage=https://reseller.example/\r\nResellerName=Laden\r\n"
                                  "EMailAddress=hilfe@reseller.example\r\n");
        // The second line is there to show that the address ends with the first.
        if (c.homepageFile) write("homepage.dat", "https://own.example/\r\nzweite Zeile\r\n");
        // Created after the files are written, so that it finds this case's files.
        const TProductAddresses a(dirs.root);
        EXPECT_EQ(a.GetHomepageURL(c.ignoreReseller, c.keepSlash), c.expected)
            << c.reseller << c.homepageFile << c.ignoreReseller << c.keepSlash;
        // The support address follows the reseller file alone; ignoring the reseller applies to
        // the homepage and not to this address.
        EXPECT_EQ(a.GetSupportEMail(), c.reseller ? "hilfe@reseller.example" : kBuiltInSupportEMail);
    }
}

TEST_F(AddressTest, SupportAddressFromTheFirstLineOfTheMailFileUnlessEmpty) {
    // The first line is empty and the second holds an address. The built-in address is used, so
    // the search does not go on to later lines.
    write("email.dat", "\r\nandere@example.org\r\n");
    EXPECT_EQ(TProductAddresses(dirs.root).GetSupportEMail(), kBuiltInSupportEMail);
    write("email.dat", "hilfe@example.org\n");
    EXPECT_EQ(TProductAddresses(dirs.root).GetSupportEMail(), "hilfe@example.org");
    // A reseller file without a name sets no reseller.
    write("reseller.dat", "[Config]\nEMailAddress=x@y.z\n");
    // Without a ResellerName the whole file is set aside, including its mail address, and
    // email.dat decides as before.
    EXPECT_FALSE(TProductAddresses(dirs.root).Reseller().Set());
    EXPECT_EQ(TProductAddresses(dirs.root).GetSupportEMail(), "hilfe@example.org");
}

TEST(OpenUrl, AddressesFromDataFilesOpenOnlyAsWebPages) {
    RecordingProcessLauncher launcher;
    EXPECT_TRUE(OpenURL(launcher, "https://www.kalmora.de/faq.htm"));
    EXPECT_TRUE(OpenURL(launcher, "www.kalmora.de"));
    for (const char* refused : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "smb://host/share", ""})
        EXPECT_FALSE(OpenURL(launcher, refused)) << refused;
    // The last argument lifts the limit to web pages, so the program can open its own local page.
    // An empty address is refused even then.
    EXPECT_FALSE(OpenURL(launcher, "", false));
    EXPECT_TRUE(OpenURL(launcher, "file:///opt/kalmora/blank.htm", false));
    // The refused addresses are absent, so they were stopped before they reached the launcher.
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"https://www.kalmora.de/faq.htm", "http://www.kalmora.de",
                                                            "file:///opt/kalmora/blank.htm"}));
}

TEST(BrowserButton, ThereIsNoneToAdd) {
    // Adding gives an empty text, asking says no, and removing reports success because there is
    // nothing left to remove.
    EXPECT_EQ(AddIEButton(true, 3, "Trennen", "/opt/kalmora/KalmoraHangup", "icon1.ico", "icon.ico"), "");
    EXPECT_FALSE(IsIEButtonInstalled("Trennen"));
    EXPECT_TRUE(RemoveIEButton("Trennen"));
}

TEST(VersionInfo, TheProgramsOwnVersionAndTheFixedFallBack) {
    const TVersionInfo own;
    EXPECT_EQ(own.GetFileVersion(), "3.75.0.1100");
    EXPECT_EQ(own.FileVersionNumbers(), (std::array<int, 4>{3, 75, 0, 1100}));
    EXPECT_EQ(own.Translation(), "040704E4");

    VersionResource r;
    r.valid = true;
    r.strings["ProductName"] = "Kalmora";
    // Each number holds two parts of 16 bits: 2 and 5 here, 7 and 65535 in the next line. Together
    // they give "2.5.7.65535" when the resource has no version text. 65535 is the largest value a
    // part can have and must not turn negative.
    r.fileVersionMS = (2u << 16) | 5u;
    r.fileVersionLS = (7u << 16) | 65535u;
    const TVersionInfo noText(r);
    EXPECT_EQ(noText.GetFileVersion(), "2.5.7.65535");
    EXPECT_EQ(noText.GetString("ProductName"), "Kalmora");
    EXPECT_EQ(noText.GetString("Comments"), "");

    // The strings and numbers are still filled in, but an invalid resource is not read: texts come
    // back empty, and the version numbers are absent rather than zero.
    r.valid = false;
    const TVersionInfo invalid(r);
    EXPECT_EQ(invalid.GetFileVersion(), "");
    EXPECT_EQ(invalid.GetString("ProductName"), "");
    EXPECT_FALSE(invalid.FileVersionNumbers());
}

} // namespace
} // namespace kalmora::test
