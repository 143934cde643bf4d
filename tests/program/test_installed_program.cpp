// The program as its install rules put it into a prefix: what the desktop finds it by (the menu
// entry, the software-centre description, the icons), both validators of the desktop, and the
// program started from there, which reads its program folder in that prefix. On X11 (run under
// a virtual X server, see tests/CMakeLists.txt) the window it shows also matches its entry, and
// F1 opens the help of the prefix.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>
#include "ProgramRun.h"
#include "X11Display.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/Icons.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// The install into a temporary prefix, once for the test run; removed when the run ends.
struct InstalledPrefix {
    static InstalledPrefix& Shared() {
        static InstalledPrefix* installed = [] {
            auto* made = new InstalledPrefix;
            struct Remover : ::testing::Environment {
                explicit Remover(InstalledPrefix* p) : prefix(p) {}
                void TearDown() override {
                    std::error_code ec;
                    fs::remove_all(prefix->root, ec);
                }
                InstalledPrefix* prefix;
            };
            ::testing::AddGlobalTestEnvironment(new Remover(made));
            return made;
        }();
        return *installed;
    }

    InstalledPrefix() {
        qtApp();
        std::string tmpl = (fs::temp_directory_path() / "kalmora-prefix-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        root = tmpl;
        prefix = root / "usr";
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(KALMORA_CMAKE), {QStringLiteral("--install"), QStringLiteral(KALMORA_BUILD_DIR),
                                                      QStringLiteral("--prefix"), QString::fromStdString(prefix.string())});
        const bool finished = install.waitForFinished(300000);
        output = install.readAll().toStdString();
        ok = finished && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
    }

    fs::path root, prefix;
    bool ok = false;
    std::string output;

    fs::path Program() const { return prefix / "bin" / "kalmora"; }
    fs::path ProgramFolder() const { return prefix / "share" / "kalmora"; }
    fs::path DesktopEntry() const { return prefix / "share" / "applications" / "kalmora.desktop"; }
    fs::path MetaInfo() const { return prefix / "share" / "metainfo" / "kalmora.metainfo.xml"; }
    fs::path Icon(const IconFile& icon) const {
        return prefix / "share" / "icons" / "hicolor" / "scalable" / icon.context / (std::string(icon.file) + ".svg");
    }
};

// The value of a key of the entry's main group.
std::string EntryValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    bool inMain = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') inMain = line == "[Desktop Entry]";
        else if (inMain && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

struct ToolRun {
    int exitCode = -1;
    std::string output;
};
ToolRun RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        r.output = program.toStdString() + " did not run: " + p.errorString().toStdString();
        return r;
    }
    r.exitCode = p.exitCode();
    r.output = p.readAll().toStdString();
    return r;
}

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(installed.ok) << installed.output;
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    // The program of the prefix started in the prepared home and through its start-up.
    void start(const RunOptions& extra = {}) {
        if (!home.Prepared()) {
            ASSERT_TRUE(home.Prepare({}));
        }
        RunOptions options = extra;
        options.program = QString::fromStdString(installed.Program().string());
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, options);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
    }
    void endByRequest() {
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(10s)) << output();
        EXPECT_EQ(run->ExitCode(), 0) << output();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    InstalledPrefix& installed = InstalledPrefix::Shared();
    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

TEST_F(InstalledProgram, TheDesktopFindsItsEntryDescriptionAndIcons) {
    EXPECT_EQ(::access(installed.Program().c_str(), X_OK), 0) << installed.Program();
    for (const char* file : {"Rates.t04", "Provider.ini", "help/index.html"})
        EXPECT_TRUE(fs::is_regular_file(installed.ProgramFolder() / file)) << file;
    for (const IconFile& icon : IconTable()) EXPECT_TRUE(fs::is_regular_file(installed.Icon(icon))) << installed.Icon(icon);

    // The entry starts the installed program file, shows the program icon and names the window
    // class the program's windows carry.
    const auto entry = paths::readFile(installed.DesktopEntry());
    ASSERT_TRUE(entry) << installed.DesktopEntry();
    EXPECT_TRUE(fs::is_regular_file(installed.prefix / "bin" / EntryValue(*entry, "Exec")));
    EXPECT_EQ(EntryValue(*entry, "Icon"), kProgramIconName);
    EXPECT_EQ(EntryValue(*entry, "StartupWMClass"), app::kApplicationName);
    EXPECT_EQ(EntryValue(*entry, "GenericName"), "Verbindungskosten");
    EXPECT_EQ(EntryValue(*entry, "Categories"), "Network;Dialup;Qt;");
    const auto metainfo = paths::readFile(installed.MetaInfo());
    ASSERT_TRUE(metainfo) << installed.MetaInfo();
    EXPECT_NE(metainfo->find("<launchable type=\"desktop-id\">kalmora.desktop</launchable>"), std::string::npos);

    // Both validators of the desktop (packages desktop-file-utils and appstream) accept them.
    struct Validator {
        QString program;
        QStringList args;
    };
    const QString entryPath = QString::fromStdString(installed.DesktopEntry().string());
    const QString metainfoPath = QString::fromStdString(installed.MetaInfo().string());
    for (const Validator& v : {Validator{QStringLiteral("desktop-file-validate"), {entryPath}},
                               Validator{QStringLiteral("appstreamcli"),
                                         {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                          QStringLiteral("--strict"), metainfoPath}}}) {
        const ToolRun r = RunTool(v.program, v.args);
        EXPECT_EQ(r.exitCode, 0) << v.program.toStdString() << ":\n" << r.output;
    }
}

// A tariff source that only the prefix's program folder holds is compiled into the data folder
// at the start: the installed program reads its program folder there.
TEST_F(InstalledProgram, StartedFromThePrefixItReadsItsProgramFolderThere) {
    const fs::path source = installed.ProgramFolder() / "Rates.tst";
    fs::copy_file(installed.ProgramFolder() / "Rates.t04", source, fs::copy_options::overwrite_existing);
    struct Removed {
        fs::path file;
        ~Removed() {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } removed{source};
    ASSERT_FALSE(fs::exists(fs::path(KALMORA_SOURCE_RESOURCES) / "Rates.tst"));

    // The start looks for new tariff sources, as after an update of the program folder.
    ASSERT_TRUE(home.Prepare({}));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    ini.TariffUpdatesAvail = true;
    ASSERT_TRUE(home.SaveSettings(ini));
    start();
    EXPECT_TRUE(fs::is_regular_file(home.DataFolder() / "Phone.tst")) << output();
    endByRequest();
}

// ---- on X11 ---------------------------------------------------------------------------------------

// The window that the installed program shows (there is no tray on the virtual server) carries
// the window class its desktop entry names and an icon; F1 there opens the help of the prefix's
// program folder in the desktop's browser (here a stand-in for xdg-open that notes what it got).
TEST_F(InstalledProgram, OnX11TheWindowMatchesItsEntryAndOpensTheInstalledHelp) {
    qtApp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (qEnvironmentVariableIsSet("KALMORA_REQUIRE_X11")) FAIL() << "not running on X11";
        GTEST_SKIP() << "not running on X11";
    }
    XDisplay x;
    ASSERT_TRUE(x.ok());
    const fs::path opener = home.root / "bin" / "xdg-open";
    const fs::path opened = home.root / "opened.txt";
    fs::create_directories(opener.parent_path());
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    RunOptions options;
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString fakeBin = QString::fromStdString(opener.parent_path().string());
    options.environment = [&](QProcessEnvironment& env) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("PATH"), fakeBin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    };
    start(options);

    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = x.shownWindowsOf(run->Pid())).empty(); }, 30s)) << output();
    ASSERT_EQ(shown.size(), 1u);
    const xcb_window_t window = shown.front();

    // WM_CLASS holds the instance and the class name, each ended by a zero byte.
    const auto wmClass = x.property(window, XCB_ATOM_WM_CLASS);
    ASSERT_TRUE(wmClass);
    const std::string className = wmClass->substr(wmClass->find('\0') + 1);
    const auto entry = paths::readFile(installed.DesktopEntry());
    ASSERT_TRUE(entry);
    EXPECT_EQ(className, EntryValue(*entry, "StartupWMClass") + std::string(1, '\0'));
    // The icon as width, height and pixels.
    const auto icon = x.property(window, x.atom("_NET_WM_ICON"));
    ASSERT_TRUE(icon);
    EXPECT_GT(icon->size(), 3u * 4u);

    ASSERT_TRUE(x.pressKey(window, kKeyF1));
    std::string got;
    ASSERT_TRUE(WaitFor(
        [&] {
            got = paths::readFile(opened).value_or("");
            return !got.empty();
        },
        30s))
        << output();
    EXPECT_NE(got.find((installed.ProgramFolder() / "help").string()), std::string::npos) << got;
    endByRequest();
}

} // namespace
} // namespace kalmora::test
