// The autostart entry in a temporary XDG_CONFIG_HOME, directly and through the configuration's
// check box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QProcess>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
#include <sys/stat.h>

#include "dialogs/ModalRun.h"
#include "dialogs/TProgCfgDlg.h"
#include "platform/Paths.h"
#include "shell/services/Autostart.h"
#include "support/FakeProgramConfigServices.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

// The program's services with the entry of the given program file.
class EntryServices : public FakeProgramConfigServices {
public:
    EntryServices(IMessages& messages, std::string program)
        : FakeProgramConfigServices(messages), program_(std::move(program)) {}
    bool IsAutoStartEnabled() override { return kalmora::IsAutoStartEnabled(program_); }
    void SetAutoStart(bool on) override { kalmora::SetAutoStart(on, &Messages(), program_); }

private:
    std::string program_;
};

class AutoStartTest : public ::testing::Test {
protected:
    AutoStartTest() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", (dirs.root / "xdg").c_str(), 1);
        program = (dirs.root / "bin" / "kalmora").string();
    }
    ~AutoStartTest() override {
        if (oldConfigHome) ::setenv("XDG_CONFIG_HOME", oldConfigHome->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    void writeEntry(const std::string& text) {
        std::filesystem::create_directories(AutoStartFile().parent_path());
        std::ofstream(AutoStartFile()) << text;
    }

    TempDirs dirs;
    std::optional<std::string> oldConfigHome;
    std::string program;
    ScriptedMessages messages;
};

TEST_F(AutoStartTest, EntryNamesTheProgramByItsPath) {
    EXPECT_EQ(AutoStartFile(), dirs.root / "xdg" / "autostart" / "kalmora.desktop");
    for (const std::string path : {"/usr/bin/kalmora", "/opt/Meine Programme/kalmora", "/opt/a\"b$c\\d/kalmora",
                                  "/opt/100%/kalmora", "/opt/zwei\nZeilen\tund\rmehr/kalmora"})
        EXPECT_EQ(ExecProgramOfEntry(AutoStartEntryText(path)), path);
    EXPECT_EQ(ExecProgramOfEntry("[Desktop Entry]\nExec=/usr/bin/kalmora --minimized\n"), "/usr/bin/kalmora");
    EXPECT_EQ(ExecProgramOfEntry("[Other]\nExec=/usr/bin/kalmora\n"), "");
    EXPECT_EQ(ExecProgramOfEntry("[Desktop Entry]\nExec=\"/unterminated\n"), "");
}

TEST_F(AutoStartTest, OnWritesTheEntryAndOffRemovesOnlyOurs) {
    EXPECT_FALSE(IsAutoStartEnabled(program));
    EXPECT_TRUE(SetAutoStart(false, &messages, program)); // off already: nothing to do
    EXPECT_FALSE(std::filesystem::exists(AutoStartFile()));

    ASSERT_TRUE(SetAutoStart(true, &messages, program));
    EXPECT_TRUE(IsAutoStartEnabled(program));
    const auto text = paths::readFile(AutoStartFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec=" + program + "\n"), std::string::npos);
    EXPECT_NE(text->find("Type=Application\n"), std::string::npos);
    EXPECT_TRUE(SetAutoStart(false, &messages, program));
    EXPECT_FALSE(std::filesystem::exists(AutoStartFile()));

    // Another installation's entry is neither "on" for us nor removed by us.
    writeEntry("[Desktop Entry]\nType=Application\nExec=/opt/andere/kalmora\n");
    EXPECT_FALSE(IsAutoStartEnabled(program));
    EXPECT_TRUE(SetAutoStart(false, &messages, program));
    EXPECT_TRUE(std::filesystem::exists(AutoStartFile()));
}

// The lines of an entry without the ones that name the program to start.
std::vector<std::string> linesBesidesExec(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) != 0 && line.rfind("X-GNOME-Autostart-enabled=", 0) != 0) out.push_back(line);
    return out;
}

std::string execLine(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0) return line;
    return {};
}

// The autostart entry is the program's desktop entry, but for "Exec": that names the program
// file by its path, with no argument. The desktop's validator accepts it.
TEST_F(AutoStartTest, TheEntryIsTheDesktopEntryStartingThisProgramFile) {
    const auto desktop = paths::readFile(std::filesystem::path(KALMORA_SOURCE_RESOURCES) / "kalmora.desktop");
    ASSERT_TRUE(desktop);
    ASSERT_EQ(execLine(*desktop), "Exec=kalmora");
    struct Case {
        std::string path, exec;
    };
    for (const Case& c : {Case{program, "Exec=" + program},
                          Case{"/opt/Meine Programme/kalmora", "Exec=\"/opt/Meine Programme/kalmora\""},
                          // A line break in the path must not end the line and add one of its own.
                          Case{"/opt/neue\nZeile/kalmora", "Exec=\"/opt/neue\\nZeile/kalmora\""}}) {
        ASSERT_TRUE(SetAutoStart(true, &messages, c.path));
        const auto written = paths::readFile(AutoStartFile());
        ASSERT_TRUE(written);
        EXPECT_EQ(linesBesidesExec(*written), linesBesidesExec(*desktop));
        EXPECT_EQ(execLine(*written), c.exec);
        EXPECT_TRUE(IsAutoStartEnabled(c.path));
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(AutoStartFile().string())});
        ASSERT_TRUE(validate.waitForFinished(30000)) << "desktop-file-validate (package desktop-file-utils)";
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAll().toStdString(), "");
    }
}

TEST_F(AutoStartTest, AFolderThatCannotBeWrittenIsReported) {
    std::filesystem::create_directories(dirs.root / "xdg");
    std::ofstream(dirs.root / "xdg" / "autostart") << "a file where the folder belongs";
    messages.expect("Der Autostart-Eintrag konnte nicht geschrieben werden");
    EXPECT_FALSE(SetAutoStart(true, &messages, program));
    EXPECT_EQ(messages.shown.at(0).caption, "Kalmora - AutoStart");
}

// A session whose desktop follows GLib never starts an entry whose program path holds a "%" (it
// looks for a file of the written "%%") or bytes that are no UTF-8 (it drops the whole entry):
// such a path is refused with a message, no entry is written and the box stays off.
TEST_F(AutoStartTest, APathTheSessionCannotStartIsRefused) {
    qtApp();
    const std::vector<std::string> paths = {"/opt/100%/kalmora", "/opt/%U/kalmora", "/opt/Caf\xe9/kalmora",
                                            "/opt/halb\xc3/kalmora"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        messages.expect("Kalmora kann nicht mit dem Desktop gestartet werden");
        EXPECT_FALSE(SetAutoStart(true, &messages, path));
        EXPECT_TRUE(messages.done());
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown.back().caption, "Kalmora - AutoStart");
        EXPECT_EQ(messages.shown.back().kind, mkFehler);
        EXPECT_FALSE(std::filesystem::exists(AutoStartFile()));
        EXPECT_FALSE(IsAutoStartEnabled(path));
    }

    // Through the configuration: the box ticked and saved, then opened again, shows it off.
    EntryServices services(messages, paths.front());
    TIniEntries live, edited;
    live.Warnings.resize(kWarningCount);
    messages.expect("Kalmora kann nicht mit dem Desktop gestartet werden");
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = static_cast<TProgCfgDlg&>(d);
        dlg.AutoStartChkBox->setChecked(true);
        dlg.SaveBtn->click();
        return d.result();
    });
    RunProgramConfigDialog(live, edited, services, {}, nullptr);
    bool shownOn = true;
    ModalAnswers::push([&shownOn](QDialog& d) {
        shownOn = static_cast<TProgCfgDlg&>(d).AutoStartChkBox->isChecked();
        static_cast<TProgCfgDlg&>(d).CancelBtn->click();
        return d.result();
    });
    RunProgramConfigDialog(live, edited, services, {}, nullptr);
    EXPECT_FALSE(shownOn);
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::clear());
}

TEST_F(AutoStartTest, TheConfigurationBoxSwitchesTheEntry) {
    qtApp();
    EntryServices services(messages, program);
    TIniEntries live, edited;
    live.Warnings.resize(kWarningCount);
    for (bool on : {true, false}) {
        ModalAnswers::push([on](QDialog& d) {
            auto& dlg = static_cast<TProgCfgDlg&>(d);
            EXPECT_EQ(dlg.AutoStartChkBox->isChecked(), !on);
            dlg.AutoStartChkBox->setChecked(on);
            dlg.SaveBtn->click();
            return d.result();
        });
        RunProgramConfigDialog(live, edited, services, {}, nullptr);
        EXPECT_EQ(IsAutoStartEnabled(program), on);
    }
    // Cancelled: the entry stays as it is.
    ModalAnswers::push([](QDialog& d) {
        static_cast<TProgCfgDlg&>(d).AutoStartChkBox->setChecked(true);
        static_cast<TProgCfgDlg&>(d).CancelBtn->click();
        return d.result();
    });
    RunProgramConfigDialog(live, edited, services, {}, nullptr);
    EXPECT_FALSE(IsAutoStartEnabled(program));
    EXPECT_TRUE(ModalAnswers::clear());
}

} // namespace
} // namespace kalmora::test
