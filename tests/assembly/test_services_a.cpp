// The program configuration, its "Erweitert..." windows, the set-up page and the data-folder
// choice as main() assembles them. Each row opens its window through the program's own command
// (or its start), finds the named control enabled and uses it; the program's service is reached
// when the hive, a file or the desktop's global key tells so. The last row saves the
// configuration unchanged and finds the hive as it was.
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <optional>

#include "ProgramInProcess.h"
#include "components/Labels.h"
#include "components/TTrayIcon95.h"
#include "dialogs/DataFolderDialog.h"
#include "dialogs/TExtendedCfgDlg.h"
#include "dialogs/TFirstCfgDlg.h"
#include "dialogs/TProgCfgDlg.h"
#include "platform/RegistryHive.h"
#include "platform/NameCase.h"
#include "shell/services/Autostart.h"
#include "shell/main/Tray.h"
#include "support/FakeProgramConfigServices.h"

namespace kalmora {
namespace {

namespace fs = std::filesystem;
using test::RecordingHotKey;

// Every value of the hive: "<root>\<key>\<name>" and its stored bytes.
std::map<std::string, std::string> hiveValues() {
    // Walks both roots depth first and reads the hive afresh on each call, so two results can be
    // compared as snapshots. A key that cannot be listed counts as empty, and a value that cannot
    // be read is left out.
    std::map<std::string, std::string> out;
    auto hive = RegistryHive::current();
    std::function<void(RegRoot, const std::string&)> walk = [&](RegRoot root, const std::string& key) {
        for (const std::string& name : hive->valueNames(root, key).value_or(std::vector<std::string>{}))
            if (auto v = hive->readValue(root, key, name))
                out[std::to_string(static_cast<int>(root)) + "\\" + key + "\\" + name] = v->data;
        // Below a root the key is still empty, so the subkey's name stands alone there and gets no
        // leading backslash.
        for (const std::string& sub : hive->subKeys(root, key).value_or(std::vector<std::string>{}))
            walk(root, key.empty() ? sub : key + "\\" + sub);
    };
    walk(RegRoot::CurrentUser, "");
    walk(RegRoot::LocalMachine, "");
    return out;
}

// A value of a section of the settings ("StartUp", "PROGPARAMS", ...), as the hive keeps it.
std::optional<std::string> hiveValue(const std::string& section, const std::string& name) {
    // The leading backslash makes the section match as a whole key name: "\StartUp\COM-PORT" does
    // not match a path ending in "\OldStartUp\COM-PORT".
    const std::string tail = "\\" + section + "\\" + name;
    // The first match in the order of the paths wins, and letter case is ignored. A missing value
    // gives nullopt, which equals no string, so the comparisons in the rows fail on it.
    for (const auto& [path, data] : hiveValues())
        if (path.size() >= tail.size() && names::equalNoCase(path.substr(path.size() - tail.size()), tail))
            return data;
    return std::nullopt;
}

// Runs the program with its autostart folder and its global keys replaced by ones the test can
// inspect. Both replacements are made in the constructor, before the test body calls start().
class ProgramServices : public test::ProgramInProcess {
protected:
    ProgramServices() {
        // The autostart entry goes to this test's folders.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfigHome_ = old;
        ::setenv("XDG_CONFIG_HOME", (dirs.root / "xdg").c_str(), 1);
        // The desktop's global keys: each key the program makes is kept here.
        desktopKeys = [this] {
            // The program owns the key. The list keeps only the bare pointer, taken before the
            // move empties the unique_ptr.
            auto key = std::make_unique<RecordingHotKey>();
            keys.push_back(key.get());
            return std::unique_ptr<IGlobalHotKey>(std::move(key));
        };
    }
    ~ProgramServices() override {
        // The program ends first, while XDG_CONFIG_HOME still names the test's folder and the key
        // list its factory writes to still exists.
        end();
        if (oldConfigHome_) ::setenv("XDG_CONFIG_HOME", oldConfigHome_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    // A new run with changed settings; the serial ports count without a check (no hardware
    // here), and monitoring is the hub's unless a row says otherwise.
    void restart(const std::function<void(TIniEntries&)>& change = {}) {
        // The pointers belong to the run that is about to end. Clearing them first also makes the
        // new run's first key the front one, which mainKey() relies on.
        keys.clear();
        restartWith([&](TIniEntries& ini) {
            // CAPI/RAS is the one monitoring mode switched on here, so a row that chooses another
            // mode can see this one go off.
            ini.TAPISTART = ini.VermittlaStart = ini.NoMonitoring = false;
            ini.CAPIRASSTART = true;
            ini.ExtendedCfg.NoComCheck = true;
            // Applied last, so a row can override any of the settings above.
            if (change) change(ini);
        });
    }
    // The main hot key of this run (the first key it made).
    RecordingHotKey& mainKey() { return *keys.front(); }

    // In the order of their making. The pointers are borrowed and hold only as long as the program
    // keeps the keys.
    std::vector<RecordingHotKey*> keys;

private:
    // Empty when the variable was not set before, in which case the destructor removes it instead
    // of setting it to an empty text.
    std::optional<std::string> oldConfigHome_;
};

// The name is checked first because the static_cast checks nothing itself. A wrong name is
// recorded as a failure but does not stop the function.
TProgCfgDlg& config(QDialog& d) {
    EXPECT_EQ(d.objectName(), "ProgCfgDlg");
    return static_cast<TProgCfgDlg&>(d);
}

template <class T>
T* child(QDialog& d, const char* name) {
    // Searches the whole tree below the dialog. A missing control is recorded as a failure and
    // comes back as null, since a fatal assertion cannot be used in a function that returns a
    // value.
    T* w = d.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

// One window of the test. The loop at the end calls prepare, opens the window, runs use inside it
// and calls check once it has closed.
struct Row {
    const char* name;
    // Before the window opens: settings, files, a new run.
    std::function<void()> prepare;
    // The command that opens the window; nullptr: the program's start opens it.
    const char* command;
    // While the window is open: the named control is enabled and used.
    std::function<void(QDialog&)> use;
    // What the program's service did.
    std::function<void()> check;
};

// The rows run in order and share one hive and one set of folders, so what a row saves is the
// starting point of the next ones. The last row needs the data folder chosen earlier, and the
// closing comparison needs the zone saved by the first.
TEST_F(ProgramServices, EveryControlOfTheConfigurationReachesTheProgram) {
    start();
    restart();
    // Copied now, so that the first row's check compares with the file in use before any row has
    // changed something.
    const std::string structure = shell->Engine().CurrentFileName;
    const fs::path ownFolder = dirs.root / "eigene Daten";
    // The program's rule: a folder "Kalmora" below the chosen one, unless its path names it.
    const fs::path ownData = DataFolderOfChoice(QString::fromStdString(ownFolder.string())).toStdString();
    const fs::path movedAway = dirs.root / "woanders";
    // Kept outside the rows because the separate functions of a row have to share them. The rows
    // capture by reference, so these locals must be declared before the list.
    int testWindows = 0;
    std::size_t mainKeyUses = 0;

    const std::vector<Row> rows = {
        {"start zone: the zones of the tariff manager and the structure choice", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             ASSERT_TRUE(c.TarifeCB->isEnabled());
             // The entry at index 0 plus the two zones checked below.
             ASSERT_EQ(c.TarifeCB->count(), 3);
             EXPECT_EQ(c.TarifeCB->itemText(1), "City");
             EXPECT_EQ(c.TarifeCB->itemText(2), "Fern");
             ASSERT_TRUE(c.TarifSelectBtn->isEnabled());
             answer("PhoneProvidersTarifSelectDlg", [](QDialog& tree) {
                 auto* view = child<QTreeWidget>(tree, "TarifTreeView");
                 // The zones sit below their structure, hence the recursive search. value(0) gives
                 // null for an empty result, which the next line catches.
                 QTreeWidgetItem* zone = view->findItems("Fern", Qt::MatchExactly | Qt::MatchRecursive).value(0);
                 ASSERT_TRUE(zone);
                 view->setCurrentItem(zone);
                 child<QPushButton>(tree, "OKBtn")->click();
             });
             // A modal window keeps this call from returning until it closes, so its answer has to
             // be queued beforehand. The same order holds for every nested window below.
             c.TarifSelectBtn->click();
             EXPECT_EQ(c.TarifeCB->currentText(), "Fern");
             c.SaveBtn->click();
         },
         [&] {
             EXPECT_EQ(hiveValue("LastConfig", "TarifZoneOnStartup"), "Fern");
             EXPECT_EQ(hiveValue("LastConfig", "PhoneProviderOnStartup"), structure);
         }},
        {"\"Tarifzone wählen...\": the zone in use (\"&City\" in the tariff file) is preselected", {},
         "Tarifstrukturwhlen1",
         [&](QDialog& d) {
             EXPECT_EQ(d.objectName(), "PhoneProvidersTarifSelectDlg");
             const auto chosen = child<QTreeWidget>(d, "TarifTreeView")->selectedItems();
             // Fatal, because the next line reads the first element.
             ASSERT_EQ(chosen.size(), 1);
             EXPECT_EQ(chosen[0]->text(0), "City");
         },
         [] {}},
        {"COM monitoring: the serial lines are offered", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             ASSERT_TRUE(c.MonitorItems[3]->isVisibleTo(&c));
             ASSERT_TRUE(c.MonitorItems[3]->isEnabled());
             c.MonitorItems[3]->click();
             ASSERT_TRUE(c.COMComboBox->isEnabled());
             EXPECT_EQ(c.COMComboBox->count(), 4);
             // findText gives -1 when the entry is missing, which would clear the choice, and the
             // stored value checked afterwards would then not be "COM 3".
             c.COMComboBox->setCurrentIndex(c.COMComboBox->findText("COM 3"));
             c.SaveBtn->click();
         },
         [&] {
             EXPECT_EQ(hiveValue("StartUp", "COM-PORT"), "COM 3");
             // Choosing the COM line has to switch off the other modes, among them CAPIRASSTART,
             // which restart() had turned on.
             for (const char* mode : {"TAPISTART", "CAPIRASSTART", "VermittlaStart", "NoMonitoring"})
                 EXPECT_EQ(hiveValue("StartUp", mode), "NO") << mode;
         }},
        {"autostart: the box writes the desktop's autostart entry", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             ASSERT_TRUE(c.AutoStartChkBox->isEnabled());
             EXPECT_FALSE(c.AutoStartChkBox->isChecked());
             c.AutoStartChkBox->setChecked(true);
             c.SaveBtn->click();
         },
         [&] {
             EXPECT_EQ(AutoStartFile(), dirs.root / "xdg" / "autostart" / "kalmora.desktop");
             EXPECT_TRUE(IsAutoStartEnabled(RunningProgramPath()));
         }},
        {"HotKey testen: the test key is the desktop's", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             c.SelectNode(3);
             ASSERT_TRUE(c.HotKeyTestBtn->isEnabled());
             c.HotKey->setKeySequence(QKeySequence("Ctrl+Alt+K"));
             messages.expect("Klicken Sie auf \"OK\" und geben Sie den eingestellten HotKey ein!");
             // Counted before the click, to prove that the button makes exactly one more key and
             // that the last one in the list is the test key.
             const std::size_t before = keys.size();
             c.HotKeyTestBtn->click();
             ASSERT_EQ(keys.size(), before + 1);
             RecordingHotKey& test = *keys.back();
             // Ctrl+Alt+K arrives as 0x4000 + 0x8000 + 0x4B = 49227. Comparing the whole list also
             // shows that it was registered once and nothing else was.
             EXPECT_EQ(test.registered, (std::vector<int>{0x4000 | 0x8000 | 'K'}));
             answer("HotKeyTestForm", [&](QDialog& form) {
                 ++testWindows;
                 child<QPushButton>(form, "CloseBtn")->click();
             });
             // Plays the desktop reporting the key press. The window it opens is counted, and the
             // row's check expects exactly one.
             test.pressed();
             EXPECT_EQ(test.registered.back(), -1);
             // The main key was left for the test and is back with the stored value.
             EXPECT_EQ(mainKey().registered.back(), 49239);
             c.CancelBtn->click();
         },
         [&] { EXPECT_EQ(testWindows, 1); }},
        {"Erweitert... of the start page: the CAPI/RAS switches", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             ASSERT_TRUE(c.MonitorItems[1]->isVisibleTo(&c));
             // The CAPI/RAS line is chosen first, and the button for its switches is expected to
             // be enabled for it.
             c.MonitorItems[1]->click();
             ASSERT_TRUE(c.ProbBtn->isEnabled());
             answer("TAVMProbSolDlg", [](QDialog& probs) {
                 for (const char* box : {"NoRASChkBox", "NoFRITZDSL", "NoRouter"})
                     child<QCheckBox>(probs, box)->setChecked(true);
                 child<QPushButton>(probs, "OKBtn")->click();
             });
             c.ProbBtn->click();
             c.SaveBtn->click();
         },
         [&] {
             // This box is stored the other way round: ticking NoRASChkBox writes NO to
             // RASonCAPITrace, while the other two boxes write YES under their own names.
             EXPECT_EQ(hiveValue("StartUp", "RASonCAPITrace"), "NO");
             EXPECT_EQ(hiveValue("StartUp", "NoFRITZDSL"), "YES");
             EXPECT_EQ(hiveValue("StartUp", "NoRouter"), "YES");
         }},
        {"Erweitert...: Anschlüsse of the serial ports", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             ASSERT_TRUE(c.ExtendedBtn->isEnabled());
             answer("ExtendedCfgDlg", [](QDialog& ext) {
                 auto& x = static_cast<TExtendedCfgDlg&>(ext);
                 ASSERT_TRUE(x.PortsBtn->isEnabled());
                 answer("TPortsCfgDlg", [](QDialog& ports) {
                     child<QComboBox>(ports, "COM1CB")->setCurrentText("2F8h");
                     // restart() had set this to true, so the NO found afterwards comes from this
                     // box.
                     child<QCheckBox>(ports, "NoComCheckChkBox")->setChecked(false);
                     child<QPushButton>(ports, "OKBtn")->click();
                 });
                 // The change passes through three windows: OK in the ports window, Apply in the
                 // extended one and Save in the configuration. The hive is checked after the last.
                 x.PortsBtn->click();
                 x.ApplyBtn->click();
             });
             c.ExtendedBtn->click();
             c.SaveBtn->click();
         },
         [&] {
             // The typed "2F8h" is stored without its "h", and letter case is left open.
             EXPECT_TRUE(names::equalNoCase(hiveValue("PROGPARAMS", "COM1BaseAddress").value_or(""), "2f8"));
             EXPECT_EQ(hiveValue("PROGPARAMS", "NoComCheck"), "NO");
         }},
        {"Erweitert...: the data folder is chosen and its data copied", {}, "ProgrammKonfiguration1",
         [&](QDialog& d) {
             TProgCfgDlg& c = config(d);
             answer("ExtendedCfgDlg", [&](QDialog& ext) {
                 auto& x = static_cast<TExtendedCfgDlg&>(ext);
                 EXPECT_FALSE(x.UserDefDataPathChkBox->text().contains("Programmordner"));
                 x.UserDefDataPathChkBox->setChecked(false);
                 ASSERT_TRUE(x.BrowseBtn->isEnabled());
                 // The folder has to exist before it is handed over as the answer to the folder
                 // choice.
                 fs::create_directories(ownFolder);
                 ModalAnswers::pushFolder(QString::fromStdString(ownFolder.string()));
                 x.BrowseBtn->click();
                 // The field shows the folder the program derives from the choice, not the chosen
                 // one itself.
                 EXPECT_EQ(x.UserDefDataPathEdit->text().toStdString(), ownData.string());
                 x.ApplyBtn->click();
             });
             c.ExtendedBtn->click();
             answer("UserDefDataPathChangeDlg",
                    [](QDialog& change) { child<QPushButton>(change, "CopyBtn")->click(); });
             messages.expect("Es wird empfohlen Kalmora zu beenden");
             c.SaveBtn->click();
         },
         [&] {
             EXPECT_EQ(hiveValue("PROGPARAMS", "USERDEFDATAPATH"), ownData.string());
             EXPECT_EQ(shell->Engine().GetDataPath(), ownData.string() + "/");
             // The old folder is still there to compare with, so this shows a copy and not a move.
             EXPECT_EQ(test::FileContents(ownData), test::FileContents(dirs.data / "Kalmora"));
         }},
        {"set-up page without tray icon: the configuration opens restricted",
         [&] { restart([](TIniEntries& ini) { ini.TrayiconVisible = false; }); }, "Einrichtungshilfeanzeigen1",
         [&](QDialog& d) {
             auto& page = static_cast<TFirstCfgDlg&>(d);
             ASSERT_TRUE(page.Link(7)->isEnabled());
             // Noted while the page is open, so the comparison after the link covers just the time
             // the configuration was opened from it.
             mainKeyUses = mainKey().registered.size();
             answer("ProgCfgDlg", [](QDialog& cfg) {
                 TProgCfgDlg& c = config(cfg);
                 EXPECT_FALSE(c.ExtendedBtn->isEnabled());
                 EXPECT_FALSE(c.LoadFromIniBtn->isEnabled());
                 c.NoIconChkBox->setChecked(false); // the tray icon is wanted again
                 c.SaveBtn->click();
             });
             page.Link(7)->Click();
             // While the page is open neither the hot key nor the tray icon comes up.
             EXPECT_EQ(mainKey().registered.size(), mainKeyUses);
             EXPECT_FALSE(shell->TrayIcons().KalmoraTrayicon()->GetActive());
             page.CloseBtn->click();
         },
         [&] { EXPECT_EQ(hiveValue("PROGRAM", "TrayiconVisible"), "YES"); }},
        {"set-up page without tray icon: the provider configuration's first-configuration hint", {},
         "Einrichtungshilfeanzeigen1",
         [&](QDialog& d) {
             auto& page = static_cast<TFirstCfgDlg&>(d);
             ASSERT_TRUE(page.Link(3)->isEnabled());
             answer("TProviderCfgDlg", [](QDialog& providers) {
                 EXPECT_TRUE(child<QLabel>(providers, "FirstCfgLabel")->isVisibleTo(&providers));
                 child<QPushButton>(providers, "SaveBtn")->click();
             });
             page.Link(3)->Click();
             page.CloseBtn->click();
         },
         [] {}},
        {"set-up page without tray icon: \"Netzdienste...\" opens locked", {}, "Einrichtungshilfeanzeigen1",
         [&](QDialog& d) {
             auto& page = static_cast<TFirstCfgDlg&>(d);
             ASSERT_TRUE(page.Link(9)->isEnabled());
             // The check inside the answer runs only if the window comes up, so the flag proves
             // that it did.
             bool opened = false;
             answer("NetServicesDlg", [&](QDialog& services) {
                 opened = true;
                 EXPECT_FALSE(child<QCheckBox>(services, "AllInternetOptionsOffChckBox")->isEnabled());
             });
             page.Link(9)->Click();
             EXPECT_TRUE(opened);
             page.CloseBtn->click();
         },
         [] {}},
        {"set-up page with the tray icon: the configuration not restricted, \"Netzdienste...\" locked and "
         "also while the main window is busy",
         [&] {
             restart([](TIniEntries& ini) { ini.TrayiconVisible = true; });
             shell->TrayIcons().KalmoraTrayicon()->SetActive(true); // as in a desktop's tray area
         },
         "Einrichtungshilfeanzeigen1",
         [&](QDialog& d) {
             auto& page = static_cast<TFirstCfgDlg&>(d);
             std::vector<std::string> opened;
             // Three answers for four clicks: links 7 and 9 open a window each, then under the
             // busy spell 7 opens none and 9 opens one more.
             for (int n = 0; n < 3; ++n)
                 ModalAnswers::push([&](QDialog& w) {
                     opened.push_back(w.objectName().toStdString());
                     // The same answer serves both kinds of window. The cast and the search for
                     // the check box each give null for the other kind, so only the fitting checks
                     // run.
                     if (auto* cfg = dynamic_cast<TProgCfgDlg*>(&w)) {
                         EXPECT_TRUE(cfg->ExtendedBtn->isEnabled()) << "opened restricted";
                         EXPECT_TRUE(cfg->LoadFromIniBtn->isEnabled()) << "opened restricted";
                     }
                     if (auto* off = w.findChild<QCheckBox*>("AllInternetOptionsOffChckBox")) {
                         EXPECT_FALSE(off->isEnabled()) << "opened unlocked";
                     }
                     w.reject();
                     return int(QDialog::Rejected);
                 });
             for (int tag : {7, 9}) page.Link(tag)->Click();
             // Under a command's busy spell only "Netzdienste..." skips the check of the main panel.
             shell->Main().BeginBusy();
             for (int tag : {7, 9}) page.Link(tag)->Click();
             shell->Main().EndBusy();
             // Compares the order as well as the number, so a configuration opened during the busy
             // spell would show as an extra name.
             EXPECT_EQ(opened, (std::vector<std::string>{"ProgCfgDlg", "NetServicesDlg", "NetServicesDlg"}));
             page.CloseBtn->click();
         },
         [] {}},
        {"data folder that cannot be written: \"Datenordner festlegen\"",
         [&] {
             // The folder in use goes elsewhere; a file takes its place and the default's.
             end();
             const fs::path inUse = ownData;
             // Done after the program has ended, so that no run is using the folder. The data
             // survives under the new name, where the answer below points the program to it.
             fs::rename(inUse, movedAway);
             // A plain file under the folder's name keeps the program from creating the folder
             // there. The temporary stream closes at the end of the statement, so the file exists
             // before the program starts.
             std::ofstream(inUse) << "kein Ordner";
             fs::remove_all(dirs.data / "Kalmora");
             std::ofstream(dirs.data / "Kalmora") << "kein Ordner";
             // The keys of the run just ended are gone. This row does not go through restart(), so
             // it has to clear the list itself.
             keys.clear();
             messages.expect("Kann Datenordner nicht anlegen!");
             messages.expect("nicht schreiben. Bitte geben Sie einen Ordner an");
         },
         nullptr,
         [&](QDialog& d) {
             auto* folder = child<QLineEdit>(d, "DirectoryEdit");
             folder->setText(QString::fromStdString(movedAway.string()));
             ASSERT_TRUE(child<QPushButton>(d, "OKBtn")->isEnabled());
             child<QPushButton>(d, "OKBtn")->click();
         },
         [&] {
             // Stored exactly as typed here, while the folder choice of the earlier row stored the
             // derived folder.
             EXPECT_EQ(hiveValue("PROGPARAMS", "USERDEFDATAPATH"), movedAway.string());
             EXPECT_EQ(shell->Engine().GetDataPath(), movedAway.string() + "/");
             EXPECT_EQ(shell->Main().State.CurrentUser, "Anna"); // the data came along
         }},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty function counts as false. Such a row carries on in the run the rows before it
        // left.
        if (row.prepare) row.prepare();
        bool opened = false;
        // Queued before the command, which returns only after the window has closed. A fatal
        // assertion inside use leaves just that function, so the answer still returns a result and
        // the row goes on to its check.
        ModalAnswers::push([&](QDialog& d) {
            opened = true;
            row.use(d);
            return d.result();
        });
        if (row.command) {
            ASSERT_TRUE(enabled(row.command));
            action(row.command)->trigger();
        } else {
            // The last row ended the program in prepare, so its window has to come up during this
            // start.
            start();
        }
        EXPECT_TRUE(opened);
        row.check();
        EXPECT_TRUE(messages.done());
        // Checked after each row, so that an answer not used up is reported under this row's name
        // and does not reach the next row's window.
        EXPECT_TRUE(ModalAnswers::clear());
    }

    // The round trip: saved without a change, the hive stays as it was, the start zone and the
    // COM monitoring on port 2 included.
    shell->Ini().TAPISTART = shell->Ini().CAPIRASSTART = shell->Ini().VermittlaStart = false;
    shell->Ini().NoMonitoring = false;
    // The last row left its own monitoring settings behind. With the other modes off, port 2 is
    // the one in use, and the port check stays off because there is no hardware.
    shell->Ini().ComPort = 2;
    shell->Ini().ExtendedCfg.NoComCheck = true;
    // Saved before the snapshot, so that both snapshots hold what the program writes and a
    // difference can only come from the configuration window.
    ASSERT_TRUE(shell->SaveSettings());
    const auto before = hiveValues();
    EXPECT_EQ(hiveValue("LastConfig", "TarifZoneOnStartup"), "Fern");
    EXPECT_EQ(hiveValue("StartUp", "COM-PORT"), "COM 2");
    answer("ProgCfgDlg", [](QDialog& d) { config(d).SaveBtn->click(); });
    action("ProgrammKonfiguration1")->trigger();
    EXPECT_TRUE(ModalAnswers::clear());
    const auto after = hiveValues();
    for (const auto& [path, data] : before) {
        // A value that is gone has no entry to read, so the end is tested before the data is
        // compared.
        auto it = after.find(path);
        EXPECT_TRUE(it != after.end() && it->second == data)
            << path << ": " << data << " -> " << (it == after.end() ? "<gone>" : it->second);
    }
    // The loop above finds changed and lost values only. This one finds values that the save
    // added.
    for (const auto& [path, data] : after) EXPECT_TRUE(before.count(path)) << "new: " << path << " = " << data;
}

} // namespace
} // namespace kalmora
