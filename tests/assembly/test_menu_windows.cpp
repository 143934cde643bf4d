// Commands of the program as main() assembles it and the windows they open: commands refused
// while the main window is busy, the wizard in
// front of other windows, the form font of the calendar, a category needs a name, the dial-up
// device remembered when it is chosen, no files of a year without data, and the tariff
// comparison's toggles drawn as buttons.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "ProgramInProcess.h"
#include "dialogs/FormTools.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "dialogs/TTarifCompareDlg.h"
#include "settings/SettingsIO.h"
#include "settings/TTheRegIniFile.h"

namespace kalmora {
namespace {

using test::kDslDevice;
using test::kDslName;

namespace fs = std::filesystem;

class MenuWindows : public test::ProgramInProcess {
protected:
    // The dial-up device the hive holds now.
    std::string storedDevice() {
        TIniEntries ini;
        settings::LoadSettings(ini, *shell->SettingsEnv().Registry, "", shell->SettingsEnv());
        return ini.CallByCall.LastDevice;
    }
};

// ---- commands of a busy main window ----------------------------------------------------------

// "Als anderer Nutzer anmelden...", "Einrichtungshilfe anzeigen..." and "Online-Update..." do
// nothing while the main window is busy, and run again afterwards.
TEST_F(MenuWindows, TheUserSwitchTheSetUpAssistantAndTheUpdateWaitWhileBusy) {
    start();
    TMain& main = shell->Main();
    for (const char* command : {"mnuUserLogout", "Einrichtungshilfeanzeigen1", "mnuOnlineUpdate"}) {
        SCOPED_TRACE(command);
        main.BeginBusy();
        EXPECT_FALSE(main.Actions().trigger(command)) << "ran while busy";
        EXPECT_TRUE(dialogs.loginRequests.empty());
        main.EndBusy();
        EXPECT_TRUE(main.Actions().allowed(command));
    }
    EXPECT_TRUE(messages.done());
}

// ---- the new-connection wizard ---------------------------------------------------------------

// With the main window away, the wizard of a new connection stays above other windows and is
// the active window.
TEST_F(MenuWindows, TheWizardComesInFrontWhileTheMainWindowIsAway) {
    restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
    shell->Main().hide();
    bool onTop = false, active = false;
    answerWizard([&](QDialog& d) {
        QCoreApplication::processEvents();
        onTop = d.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        active = QApplication::activeWindow() == &d;
    });
    activate(1, kDslName, "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    EXPECT_TRUE(ModalAnswers::empty()) << "no wizard";
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(active);
    messages.expect("Es wurde eine neue Voreinstellung für die Verbindung");
    deactivate(1);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
}

// ---- windows of the menu ---------------------------------------------------------------------

// With the form font set in the configuration, the next run keeps it and the windows of these
// commands show it.
TEST_F(MenuWindows, WindowsTakeTheFormFont) {
    ASSERT_TRUE(IsFormFontInstalled()) << "fonts-dejavu-core provides the form font";
    struct Row {
        const char* command;
        const char* window;
        const char* control;
    };
    const Row rows[] = {{"Kalender1", "CalendarForm", "CalcDateBtn"},
                        {"Kategorienverwalten1", "CatsEditDlg", "CloseBtn"}};
    restartWith([](TIniEntries& ini) { ini.OFFICE97FONT = true; }); // as the configuration saves it
    ASSERT_TRUE(shell->Ini().OFFICE97FONT) << "the start-up kept the form font";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        QString family;
        answer(row.window, [&](QDialog& d) {
            auto* control = d.findChild<QWidget*>(QString::fromLatin1(row.control));
            ASSERT_NE(control, nullptr);
            family = control->font().family();
            d.reject();
        });
        action(row.command)->trigger();
        EXPECT_TRUE(ModalAnswers::clear()) << "the window did not open";
        EXPECT_EQ(family, FormFontFamily());
    }
}

// "Neue Kategorie" refuses a name that is empty or blank: the window stays open with the
// message, and no category is made.
TEST_F(MenuWindows, ACategoryNeedsAName) {
    start();
    const int categories = shell->Engine().GetCategoryCount();
    for (const char* name : {"", "   "}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        int listed = -1;
        bool stayedOpen = false;
        answer("CatsEditDlg", [&](QDialog& d) {
            auto* list = child<QTreeWidget>(d, "LV");
            const int before = list->topLevelItemCount();
            answer("NewEditCatDlg", [&](QDialog& n) {
                child<QLineEdit>(n, "CategoryNameEdit")->setText(QString::fromUtf8(name));
                messages.expect("Es muss eine Bezeichnung für die Kategorie eingegeben werden!");
                child<QPushButton>(n, "SaveBtn")->click();
                stayedOpen = n.result() != QDialog::Accepted;
                child<QPushButton>(n, "CancelBtn")->click();
            });
            child<QToolButton>(d, "NewBtn")->click();
            listed = list->topLevelItemCount() - before;
            child<QPushButton>(d, "CloseBtn")->click();
        });
        action("Kategorienverwalten1")->trigger();
        EXPECT_TRUE(ModalAnswers::clear()) << "a window did not open";
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(listed, 0);
        EXPECT_EQ(shell->Engine().GetCategoryCount(), categories);
    }
}

// The device chosen for a new provider entry is in the settings as soon as it is chosen, even
// when the entry is then not made.
TEST_F(MenuWindows, TheDialUpDeviceIsStoredWhenChosen) {
    fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / "Rates.ibc", programDir / "Rates.ibc");
    start();
    std::string chosen;
    answer("CallbyCallProviderDlg", [&](QDialog& d) {
        auto& dlg = dynamic_cast<TCallbyCallProviderDlg&>(d);
        dlg.ShowTimerTimer();
        for (int i = 0; i < dlg.CheapList->topLevelItemCount(); ++i)
            if (dlg.CheapList->topLevelItem(i)->text(1).startsWith("freenet.de Super CbC"))
                dlg.CheapList->setCurrentItem(dlg.CheapList->topLevelItem(i));
        answer("TDialUpDeviceSelectDlg", [&](QDialog& devices) {
            auto* list = child<QListWidget>(devices, "DevicesLB");
            ASSERT_GE(list->count(), 1);
            list->setCurrentRow(-1); // the user chooses: the offered one is no choice yet
            list->setCurrentRow(list->count() - 1);
            chosen = list->currentItem()->text().toStdString();
            EXPECT_EQ(storedDevice(), chosen) << "not stored when chosen";
            child<QPushButton>(devices, "CancelBtn")->click();
        });
        messages.expect("Die Verbindung konnte nicht erstellt werden.");
        child<QPushButton>(d, "ConnectBtn")->click();
    });
    action("CheapestProviderBtn")->trigger();
    EXPECT_TRUE(ModalAnswers::clear()) << "a window did not open";
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(chosen.empty());
    EXPECT_EQ(storedDevice(), chosen);
}

// In December and January the current state's "Heute" reads no period of the neighbouring
// year: no files of a year without data appear.
TEST_F(MenuWindows, NoFilesOfANeighbouringYearWithoutData) {
    struct Row {
        LocalDateTime today;
        const char* yearFile;
        const char* periodFile;
    };
    const Row rows[] = {{{2026, 12, 15, 9, 0, 0, 0}, "USR2027.dat", "C012027.dat"},
                        {{2026, 1, 15, 9, 0, 0, 0}, "USR2025.dat", "C122025.dat"}};
    const fs::path data = dirs.data / "Kalmora";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.yearFile);
        clk.t = row.today;
        start();
        ASSERT_TRUE(fs::exists(data / "USR2026.dat"));
        ASSERT_TRUE(shell->Main().Actions().trigger("AktuellerStatus1"));
        QCoreApplication::processEvents();
        EXPECT_FALSE(fs::exists(data / row.yearFile));
        EXPECT_FALSE(fs::exists(data / row.periodFile));
    }
}

// The tariff comparison's two toggles have a button face when they are up, so they do not read
// as labels: pixels of their rim differ from the window's background.
TEST_F(MenuWindows, TheTariffComparisonsTogglesAreDrawnAsButtons) {
    start();
    std::map<std::string, int> rimPixels;
    answer("TarifCompareDlg", [&](QDialog& d) {
        for (const char* name : {"FTagBtn", "CWBtn"}) {
            auto* button = child<QToolButton>(d, name);
            ASSERT_NE(button, nullptr);
            ASSERT_FALSE(button->isChecked());
            const QImage face = button->grab().toImage();
            const QRgb background = d.palette().color(QPalette::Window).rgb();
            int differing = 0;
            for (int x = 0; x < face.width(); ++x)
                for (int y : {0, 1, face.height() - 2, face.height() - 1})
                    if (face.pixel(x, y) != background) ++differing;
            rimPixels[name] = differing;
        }
        d.reject();
    });
    action("Tarifvergleich1")->trigger();
    EXPECT_TRUE(ModalAnswers::clear()) << "the window did not open";
    for (const char* name : {"FTagBtn", "CWBtn"}) EXPECT_GT(rimPixels[name], 0) << name;
}

} // namespace
} // namespace kalmora
