// The program as main() assembles it, in this process: the monitor started at start-up takes
// the same steps as the monitoring menu, the traffic monitor's disconnect request on a tariff
// charged by the second, the tray menu's "Anzeigen" and "Minimieren" with the window, refused
// rights with their message, F1 and the context-help click, the monthly bill's help, the bitmap bill's user list and the
// left bar's border, the HTML bill's read of chosen months, a network-services save that cannot be
// written, the automatic disconnect after a download and its settings' budget rule.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <string_view>

#include "ProgramInProcess.h"
#include "support/ReadOnlyFile.h"
#include "components/TCheckBoxGrid.h"
#include "components/TRBBar.h"
#include "engine/TFileIO.h"
#include "monitoring/ui/AutoDisconnectDlgs.h"
#include "netservices/ui/NetServicesDialogs.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "reports/ui/TMonthCalcExDlg.h"
#include "reports/ui/TMonthCalcHTMLDlg.h"
#include "platform/qt/DateFormat.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/road/AutoDisconnect.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/commands/LiveWindows.h"
#include "shell/windows/MonthReportChoice.h"
#include "shell/windows/TCurrentStateWnd.h"
#include "support/FakeWindowSystem.h"

namespace kalmora {
namespace {

using test::kDslDevice;
using test::kDslName;
using test::pumpUntil;
using test::ReadOnlyFile;

constexpr const char* kNoRight = "Sie verfügen nicht über die erforderlichen Rechte";

// One zone charged by the second (a threshold and a step: no unit to run out), one by the minute.
constexpr const char* kSecondTariff = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Sekundentest
VERSION=1.0
FILEDATE=01.01.2026

[REGIONENINDEX]
1=&City,CITY
2=&Fern,FERN

[ConnectPrice]
CITY=0
FERN=0

[CITYWERKTAG]
1=23456|0.06/1/60/00:00-23:59/60/0/0101-3112,Tag
[CITYSASO]
1=178|0.06/1/60/00:00-23:59/60/0/0101-3112,Wochenende
[FERNWERKTAG]
1=23456|0.12/0/0/00:00-23:59/60/0/0101-3112,Tag
[FERNSASO]
1=178|0.12/0/0/00:00-23:59/60/0/0101-3112,Wochenende
)";

class AssembledProgram : public test::ProgramInProcess {
protected:
    QAction* command(const char* name) { return action(name); }
    bool deactivated() const {
        QMutexLocker lock(&nm().fake->lock);
        for (const QString& c : nm().fake->calls)
            if (c.startsWith(QLatin1String("Deactivate"))) return true;
        return false;
    }
    // Anna keeps every right but `right` (every one for -1).
    void withoutRight(int right) {
        TUserRights rights{};
        rights.fill(1);
        if (right >= 0) rights[static_cast<std::size_t>(right)] = 0;
        ASSERT_TRUE(shell->Engine().UpdateUserRecord("Anna", "", 0, rights));
    }
};

// ---- start-up ---------------------------------------------------------------------------------

// The monitor chosen at start-up starts as its menu switch starts it: the serial port with its
// modem line, its two commands and the data medium; the hub without them.
TEST_F(AssembledProgram, TheChosenMonitorStartsAsItsMenuSwitchStartsIt) {
    struct Row {
        const char* name;
        std::function<void(TIniEntries&)> settings;
        bool serial;
    };
    const Row rows[] = {
        {"serial port",
         [](TIniEntries& ini) {
             ini.TAPISTART = ini.CAPIRASSTART = ini.VermittlaStart = ini.NoMonitoring = false;
             ini.ComPort = 1;
             ini.ExtendedCfg.NoComCheck = true;
         },
         true},
        {"hub",
         [](TIniEntries& ini) {
             ini.ComPort = 0;
             ini.CAPIRASSTART = true;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restartWith(row.settings);
        const MainState& st = shell->Main().State;
        EXPECT_EQ(st.COMMode, row.serial);
        EXPECT_EQ(st.CAPIRASMode, !row.serial);
        EXPECT_EQ(command("COMPortMonitor")->isChecked(), row.serial);
        EXPECT_EQ(command("CAPIRASMonitor")->isChecked(), !row.serial);
        EXPECT_EQ(shell->Main().ModemActivityLabel->text(), row.serial ? "Modem: Bereit" : "");
        EXPECT_EQ(enabled("Modemstatuseinblenden"), row.serial);
        EXPECT_EQ(enabled("COMSchnittstellewechseln1"), row.serial);
        EXPECT_EQ(memoShows("COM-Überwachung aktiv."), row.serial);
        if (row.serial) {
            EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "COM 1");
        }
    }
}

// Dates of the program carry four-digit years, whatever the desktop's short format has.
TEST_F(AssembledProgram, ShortDatesHaveFourDigitYears) {
    start();
    EXPECT_EQ(ProgramShortDateFormat(), "dd.MM.yyyy"); // the German desktop writes dd.MM.yy
    EXPECT_TRUE(ShortDateTimeText(QDateTime(QDate(2026, 3, 16), QTime(9, 5))).startsWith("16.03.2026 09:05"));
}

// ---- the traffic monitor's request ----------------------------------------------------------------

// On a tariff charged by the second the request hangs up at the next tick when the user agrees;
// declined, the connection goes on.
TEST_F(AssembledProgram, TrafficMonitorRequestHangsUpASecondTariffAtOnce) {
    std::ofstream(programDir / "Rates.tst", std::ios::trunc) << kSecondTariff;
    start();
    storeDefaults(kDslName);
    struct Row {
        const char* name;
        int answer;
        bool hungUp;
    };
    const Row rows[] = {{"agreed", mrYes, true}, {"declined", mrNo, false}};
    int n = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
        {
            QMutexLocker lock(&nm().fake->lock);
            nm().fake->calls.clear();
        }
        ASSERT_EQ(shell->Engine().CurrentZone, 0); // "City", charged by the second
        activate(n, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        ASSERT_TRUE(passUntil([this] { return enabled("AutoDisconnectEndUnit1"); }));
        pass(2);
        ASSERT_TRUE(shell->Main().State.NoUnitInfo);
        messages.expect("Der Volumetra hat die Trennung", row.answer);
        shell->Requests().Handle("7D05 1");
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(command("AutoDisconnectEndUnit1")->isChecked(), row.hungUp);
        pass(3);
        EXPECT_EQ(deactivated(), row.hungUp);
        deactivate(n);
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
        ++n;
    }
}

// ---- minimise and restore ---------------------------------------------------------------------------

// "Anzeigen" is there while the window is away, "Minimieren" while it is shown; minimising takes
// the current-state window along.
TEST_F(AssembledProgram, ShowAndMinimiseFollowTheWindow) {
    start();
    TMain& w = shell->Main();
    ASSERT_TRUE(shell->Main().Actions().trigger("AktuellerStatus1"));
    TCurrentStateWnd* state = shell->Live().CurrentState();
    ASSERT_TRUE(state && state->isVisible());
    // Shown at start (no tray here): "Minimieren" only.
    ASSERT_TRUE(pumpUntil([&] { return enabled("PopupMinimize"); }));
    EXPECT_FALSE(enabled("PopupShowit"));
    struct Step {
        const char* name;
        const char* command;
        bool shown;
    };
    const Step steps[] = {{"minimised", "PopupMinimize", false}, {"shown", "PopupShowit", true},
                          {"minimised again", "Kalmoraminimieren1", false}, {"shown again", "PopupShowit", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(w.Actions().trigger(step.command));
        ASSERT_TRUE(pumpUntil([&] { return enabled("PopupShowit") != step.shown && (step.shown || !state->isVisible()); }));
        EXPECT_EQ(w.isVisible() && !w.isMinimized(), step.shown);
        EXPECT_EQ(enabled("PopupMinimize"), step.shown);
        if (!step.shown) {
            EXPECT_FALSE(state->isVisible());
        }
    }
}

// ---- rights -------------------------------------------------------------------------------------------

// A command refused for a missing right says so and changes nothing; with the right it runs.
TEST_F(AssembledProgram, RefusedRightsAreToldAndChangeNothing) {
    struct Row {
        const char* name;
        int right;
        std::function<void()> run;
        std::function<bool()> ran;
    };
    start();
    const Row rows[] = {
        {"exit", 0, [&] { shell->Main().Actions().trigger("Beenden1"); },
         [&] { return shell->Main().State.SessionEnding; }},
        {"manual recording", 17, [&] { shell->Main().Actions().trigger("RealTimeBtn"); },
         [&] { return shell->Main().State.ManualRecording; }},
        {"zone from the menu", 7, [&] { command("TariffZone0_1")->trigger(); },
         [&] { return shell->Engine().CurrentZone == 1; }},
        {"zone dialog", 7,
         [&] {
             shell->Main().Actions().trigger("Tarifstrukturwhlen1");
         },
         [&] { return shell->Engine().CurrentZone == 1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        withoutRight(row.right);
        messages.expect(kNoRight);
        row.run();
        EXPECT_TRUE(messages.done());
        EXPECT_FALSE(row.ran());
        EXPECT_TRUE(shell->Main().isVisible());
    }
    // With the right, the zone item finds its structure through the tariff menu.
    withoutRight(0);
    command("TariffZone0_1")->trigger();
    EXPECT_EQ(shell->Engine().CurrentZone, 1);
    EXPECT_TRUE(command("TariffZone0_1")->isChecked());
}

// ---- help ---------------------------------------------------------------------------------------------

class HelpOfWindows : public AssembledProgram {
protected:
    HelpOfWindows() {
        std::filesystem::create_directories(programDir / "help");
        std::ofstream(programDir / "help" / "index.html") << "<html><body></body></html>";
        launcher = &opened;
    }
    // The help topics opened so far, as their anchors.
    std::vector<std::string> topics() const {
        std::vector<std::string> out;
        for (const std::string& url : opened.opened)
            if (const auto at = url.find("#hc"); at != std::string::npos) out.push_back(url.substr(at + 1));
        return out;
    }
    test::RecordingProcessLauncher opened;
};

// "Kontexthilfe" and a click on a control of the main window open that control's topic; the
// mode disables the left bar with the rest and ends with the click.
TEST_F(HelpOfWindows, ContextHelpClickOpensTheControlsTopic) {
    start();
    TMain& w = shell->Main();
    struct Row {
        const char* name;
        QWidget* control;
        const char* topic;
    };
    const Row rows[] = {{"connection grid", w.Connections, "hc500030"},
                        {"monitor log", w.Monitor, "hc500070"},
                        {"month", w.MonthsComboBox, "hc500020"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        opened.opened.clear();
        ASSERT_TRUE(w.Actions().trigger("ContextHelpBtn"));
        EXPECT_FALSE(w.LeftPanel->isEnabled());
        EXPECT_FALSE(w.MainPanel->isEnabled());
        QTest::mouseClick(row.control, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(topics(), std::vector<std::string>{row.topic});
        EXPECT_TRUE(w.LeftPanel->isEnabled());
        EXPECT_TRUE(w.MainPanel->isEnabled());
        EXPECT_FALSE(command("ContextHelpBtn")->isChecked());
    }
}

// F1 in the windows that have help of their own: on a highlighted item of the statistics' menu,
// on a control of the tariff comparison and of the program configuration, each with the topic its
// window gives it; on a control of the statistics without a topic, the statistics' own (never the
// main window's).
TEST_F(HelpOfWindows, F1OpensTheTopicOfTheItemOrControl) {
    start();
    struct Row {
        const char* name;
        const char* command;
        const char* window;
        std::function<void(QDialog&)> f1;
        const char* topic;
    };
    auto onControl = [](const char* control) {
        return [control](QDialog& d) {
            auto* w = d.findChild<QWidget*>(QString::fromUtf8(control));
            ASSERT_NE(w, nullptr) << control;
            w->setFocus();
            QTest::keyClick(w, Qt::Key_F1);
        };
    };
    const Row rows[] = {
        {"statistics menu item", "Statistik", "TStatistikDlg",
         [](QDialog& d) {
             auto* menu = d.findChild<QMenu*>("SPopupMenu");
             ASSERT_NE(menu, nullptr);
             QAction* provider = nullptr;
             for (QAction* a : menu->actions())
                 if (a->text() == "Providergebühren") provider = a;
             ASSERT_NE(provider, nullptr);
             menu->setActiveAction(provider);
             QTest::keyClick(menu, Qt::Key_F1);
         },
         "hc620022"},
        {"tariff comparison: date", "Tarifvergleich1", "TarifCompareDlg", onControl("EntryDate"), "hc230010"},
        {"tariff comparison: duration", "Tarifvergleich1", "TarifCompareDlg", onControl("EntryConnectTime"),
         "hc230020"},
        {"tariff comparison: calculate", "Tarifvergleich1", "TarifCompareDlg", onControl("CalcBtn"), "hc230070"},
        {"program configuration: start page", "ProgrammKonfiguration1", "ProgCfgDlg",
         onControl("RecallLastTarifzone"), "hc240010"},
        {"program configuration: page tree", "ProgrammKonfiguration1", "ProgCfgDlg", onControl("TV"), "hc240090"},
        {"statistics: a day arrow, without a topic", "Statistik", "TStatistikDlg", onControl("DaysUpDownUp"),
         "hc620000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        opened.opened.clear();
        bool seen = false;
        ModalAnswers::push([&](QDialog& d) {
            seen = d.objectName() == row.window;
            EXPECT_EQ(d.objectName().toStdString(), row.window);
            row.f1(d);
            return QDialog::Rejected;
        });
        ASSERT_TRUE(shell->Main().Actions().trigger(row.command));
        ASSERT_TRUE(pumpUntil([] { return ModalAnswers::empty(); }));
        EXPECT_TRUE(seen);
        EXPECT_EQ(topics(), row.topic ? std::vector<std::string>{row.topic} : std::vector<std::string>{});
    }
}

// The monthly bill, in both forms the choice offers: F1 on a control opens its topic, and the "?"
// button followed by a click on a control opens that control's.
TEST_F(HelpOfWindows, TheMonthlyBillsHelpOpensTheTopicsOfItsControls) {
    start();
    struct Row {
        const char* name;
        const char* choice; // the chooser's button
        const char* control;
        bool questionMark;  // "?" then a click; otherwise F1
        const char* topic;
    };
    const Row rows[] = {
        {"HTML: F1 on the user", "HtmlBtn", "UserNamesCB", false, "hc130010"},
        {"HTML: F1 on the year", "HtmlBtn", "YearsComboBox", false, "hc130030"},
        {"HTML: ? on calculate", "HtmlBtn", "CalcBtn", true, "hc130050"},
        {"HTML: ? on the month", "HtmlBtn", "MonthsComboBox", true, "hc130020"},
        {"drawn: F1 on the user", "BitmapBtn", "UserNamesCB", false, "hc130010"},
        {"drawn: ? on calculate", "BitmapBtn", "CalcBtn", true, "hc130050"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        opened.opened.clear();
        ModalAnswers::push([&row](QDialog& d) {
            auto* choice = d.findChild<QPushButton*>(QString::fromUtf8(row.choice));
            EXPECT_NE(choice, nullptr);
            if (choice) choice->click();
            return d.result();
        });
        ModalAnswers::push([&row](QDialog& d) {
            // The first bill is made once the window is shown.
            auto* close = d.findChild<QPushButton*>(QStringLiteral("CloseBtn"));
            EXPECT_TRUE(pumpUntil([close] { return close && close->isEnabled(); }));
            auto* control = d.findChild<QWidget*>(QString::fromUtf8(row.control));
            EXPECT_NE(control, nullptr);
            if (!control) return int(QDialog::Rejected);
            if (row.questionMark) {
                auto* help = d.findChild<QToolButton*>(QStringLiteral("ContextHelpBtn"));
                EXPECT_NE(help, nullptr);
                if (help) help->click();
                QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 5));
            } else {
                control->setFocus();
                QTest::keyClick(control, Qt::Key_F1);
            }
            return int(QDialog::Rejected);
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("Monatsabrechnungzeigen1"));
        ASSERT_TRUE(pumpUntil([] { return ModalAnswers::empty(); }));
        EXPECT_EQ(topics(), std::vector<std::string>{row.topic});
    }
}

// ---- the bitmap bill and the left bar ----------------------------------------------------------------

TEST_F(AssembledProgram, BitmapBillListsAllUsersFirst) {
    start();
    std::string first;
    ModalAnswers::push([](QDialog& d) {
        auto* bitmap = d.findChild<QPushButton*>("BitmapBtn");
        EXPECT_NE(bitmap, nullptr);
        if (bitmap) bitmap->click();
        return d.result();
    });
    ModalAnswers::push([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TMonthCalcDlg");
        if (auto* users = d.findChild<QComboBox*>("UserNamesCB")) first = users->itemText(0).toStdString();
        return QDialog::Rejected;
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("Monatsabrechnungzeigen1"));
    ASSERT_TRUE(pumpUntil([] { return ModalAnswers::empty(); }));
    EXPECT_EQ(first, "<Alle Nutzer>");
}

// The left bar as the main window shows it has its sunken one-pixel edge: the shadow along the top
// and the left, the highlight along the bottom and the right, around what the bar holds.
TEST_F(AssembledProgram, TheLeftBarShowsItsFlatBorder) {
    start();
    TMain& main = shell->Main();
    main.show();
    TRBBar& bar = *main.LeftPanel;
    ASSERT_FALSE(bar.isHidden());
    const QImage shot = bar.grab().toImage();
    // As the 8-bit picture holds them.
    const QRgb shadow = bar.palette().color(QPalette::Dark).rgb(), light = bar.palette().color(QPalette::Light).rgb();
    ASSERT_NE(shadow, light);
    const int w = shot.width(), h = shot.height(), midX = w / 2, midY = h / 2;
    struct Edge {
        const char* name;
        QPoint on, inside;
        QRgb colour;
    };
    const Edge edges[] = {
        {"top", {midX, 0}, {midX, 2}, shadow}, // over the group's caption strip
        {"left", {0, midY}, {2, midY}, shadow},
        {"bottom", {midX, h - 1}, {midX, h - 3}, light},
        {"right", {w - 1, midY}, {w - 3, midY}, light},
    };
    for (const Edge& e : edges) {
        EXPECT_EQ(shot.pixel(e.on), e.colour) << e.name;
        // A line of its own: the face beside it has another colour (the left edge's shadow is the
        // colour of the open group's face as well).
        if (std::string_view(e.name) != "left") {
            EXPECT_NE(shot.pixel(e.inside), e.colour) << e.name;
        }
    }
}

// ---- the HTML bill and the network services -------------------------------------------------------

// The HTML bill read for months chosen in "Erweitert" shows its progress month by month, as the
// read of one month does, and builds the bill of the chosen months.
TEST_F(AssembledProgram, TheHtmlBillsReadOfChosenMonthsShowsItsProgress) {
    storeOneConnection();

    std::vector<std::string> shown;
    std::string document;
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "MonthReportChoiceDlg");
        return static_cast<int>(TMonthReportChoiceDlg::HtmlBill);
    });
    ModalAnswers::push([&](QDialog& d) {
        auto* bill = dynamic_cast<TMonthCalcHTMLDlg*>(&d);
        EXPECT_NE(bill, nullptr);
        if (!bill) return int(QDialog::Rejected);
        bill->OnProgress = [&shown, bill] { shown.push_back(bill->InfoLabel->text().toStdString()); };
        bill->ExtendedBtn->click();
        bill->OnProgress = nullptr;
        document = bill->Document();
        return int(QDialog::Rejected);
    });
    ModalAnswers::push([](QDialog& d) {
        auto* chooser = dynamic_cast<TMonthCalcExDlg*>(&d);
        EXPECT_NE(chooser, nullptr);
        if (!chooser) return int(QDialog::Rejected);
        EXPECT_TRUE(chooser->SeveralMonths());
        chooser->MonthCheckList->item(1)->setCheckState(Qt::Checked); // February: nothing stored
        chooser->MonthCheckList->item(2)->setCheckState(Qt::Checked); // March: the connection
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("Monatsabrechnungzeigen1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& t) { return t.starts_with("Lese Monat"); }))
        << "no progress of the months read";
    EXPECT_NE(document.find("ausgewählte Monat(e)"), std::string::npos);
}

// The settings folder of the runs that follow: a copy of the present one (its settings file with
// every write of the runs before it), whose settings file cannot be written.
class ReadOnlySettings {
public:
    explicit ReadOnlySettings(const std::filesystem::path& copy) : before_(paths::configDir()) {
        const std::filesystem::path hive = before_ / RegistryHive::kFileName;
        sqlite3* db = nullptr;
        if (sqlite3_open(hive.c_str(), &db) == SQLITE_OK)
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::filesystem::create_directories(copy);
        for (const auto& entry : std::filesystem::directory_iterator(before_)) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with("-wal") && !name.ends_with("-shm"))
                std::filesystem::copy(entry.path(), copy / name, std::filesystem::copy_options::recursive);
        }
        file_ = std::make_unique<ReadOnlyFile>(copy / RegistryHive::kFileName);
        ::setenv("KALMORA_CONFIG_DIR", copy.c_str(), 1);
    }
    ~ReadOnlySettings() { ::setenv("KALMORA_CONFIG_DIR", before_.c_str(), 1); }
    bool holds() const { return file_->holds(); }

private:
    std::filesystem::path before_;
    std::unique_ptr<ReadOnlyFile> file_;
};

// A network-services save that cannot be written is told, the dialog stays open for another try
// and the live clock settings stay what the settings file holds.
TEST_F(AssembledProgram, ANetworkServicesSaveThatCannotBeWrittenIsTold) {
    start();
    const std::string server = shell->Ini().NTP.Server;
    end();
    ReadOnlySettings readOnly(dirs.root / "config-read-only");
    if (!readOnly.holds()) GTEST_SKIP() << "the settings file cannot be made read-only here";
    messages.expect("kann nicht beschrieben werden");
    start();
    bool stayedOpen = false;
    ModalAnswers::push([&](QDialog& d) {
        auto* dlg = qobject_cast<TNetServicesDlg*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return int(QDialog::Rejected);
        dlg->NTPServer->setEditText("zeit.example.org");
        messages.expect(kNetServicesNotSaved);
        dlg->SaveBtn->click();
        EXPECT_TRUE(messages.done());
        stayedOpen = dlg->isVisible() && dlg->result() == 0 && !dlg->Saved;
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("Netzdienste1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(shell->Ini().NTP.Server, server);
    end();
}

// ---- the automatic disconnect -----------------------------------------------------------------------

class AutomaticDisconnect : public AssembledProgram {
protected:
    AutomaticDisconnect() { windows = &desktop; }
    test::FakeWindowSystem desktop;
};

// "Automatische Verbindungstrennung" after a download: the window chosen in the dialog is watched;
// the countdown starts and the connection is hung up when the window's style changes (the download
// closes its progress) or the window goes. A window closed before the choice is armed arms nothing
// and says so; a cancelled dialog arms nothing.
TEST_F(AutomaticDisconnect, AfterADownloadTheWatchedWindowDecides) {
    start();
    storeDefaults(kDslName);
    restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
    struct Row {
        const char* name;
        bool accept;             // the dialog's answer
        bool closedBeforeArming; // the window went while the dialog was open
        std::function<void(IWindowSystem::WindowId)> afterArming;
        bool hangsUp;
    };
    const Row rows[] = {
        {"style changes", true, false, [this](auto w) { desktop.windows[w].style ^= 0x1; }, true},
        {"window closes", true, false, [this](auto w) { desktop.close(w); }, true},
        {"window already closed", true, true, nullptr, false},
        {"cancelled", false, false, nullptr, false},
    };
    int n = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            QMutexLocker lock(&nm().fake->lock);
            nm().fake->calls.clear();
        }
        activate(n, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        ASSERT_TRUE(passUntil([this] { return enabled("AutoDisconnect"); }));
        const auto window = desktop.open("Download 42%");
        desktop.front = window; // the user activates the download window
        ModalAnswers::push([&](QDialog& d) {
            auto* dlg = qobject_cast<TAutoDisconnectDlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            if (!dlg) return int(QDialog::Rejected);
            dlg->ActivateBtn->click();
            EXPECT_TRUE(test::pumpUntil([dlg] { return !dlg->SelectionRunning(); }));
            EXPECT_EQ(dlg->WindowName->text(), "Download 42%");
            if (!row.accept) return int(QDialog::Rejected);
            dlg->DisconnectChkBox->setChecked(true);
            if (row.closedBeforeArming) desktop.close(window);
            dlg->OKBtn->click();
            return dlg->result();
        });
        if (row.closedBeforeArming) messages.expect("da das Fenster bereits geschlossen wurde");
        ASSERT_TRUE(shell->Main().Actions().trigger("AutoDisconnect"));
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_TRUE(messages.done());
        AutoDisconnect& a = shell->AutoDisconnects();
        const bool armed = row.accept && !row.closedBeforeArming;
        EXPECT_EQ(a.AutoDisconnectTimer.isActive(), armed);
        if (armed) {
            // While the window stays as it was, it only flashes.
            ASSERT_TRUE(test::pumpUntil([this] { return !desktop.flashes.empty(); }));
            EXPECT_FALSE(deactivated());
            bool counted = false;
            ModalAnswers::push([&](QDialog& d) {
                counted = qobject_cast<TShutdownInfoDlg*>(&d) != nullptr;
                return int(TShutdownInfoDlg::CountdownOver);
            });
            row.afterArming(window);
            EXPECT_TRUE(test::pumpUntil([] { return ModalAnswers::empty(); }));
            EXPECT_TRUE(counted);
        }
        EXPECT_FALSE(a.AutoDisconnectTimer.isActive());
        EXPECT_EQ(a.DownloadWindow, 0u);
        // The hang-up is sent without waiting: NetworkManager sees it once its call is through.
        if (row.hangsUp)
            EXPECT_TRUE(test::pumpUntil([this] { return deactivated(); }));
        else
            EXPECT_FALSE(deactivated());
        ModalAnswers::clear(); // an answer left by a failed row must not reach the next one
        desktop.close(window);
        desktop.flashes.clear();
        deactivate(n);
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
        ++n;
    }
}

// The settings switch the budget disconnect off when a day or month limit is chosen without an
// amount; what is kept is what the next run reads.
TEST_F(AutomaticDisconnect, TheBudgetDisconnectNeedsAnAmountForTheChosenLimit) {
    struct Row {
        const char* name;
        const char* limit; // the radio button chosen
        const char* dayAmount;
        const char* monthAmount;
        bool stays;
    };
    const Row rows[] = {
        {"whole budget", "BudgetOverrunChkBox", "", "", true},
        {"day limit with amount", "DayRateOverrunChkBox", "2,50", "", true},
        {"day limit without amount", "DayRateOverrunChkBox", "", "20", false},
        {"month limit with amount", "MonthRateOverrunChkBox", "", "20", true},
        {"month limit without amount", "MonthRateOverrunChkBox", "2,50", "0", false},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        withoutRight(-1);
        ASSERT_TRUE(enabled("AutoDisconnectCfg1"));
        ModalAnswers::push([&](QDialog& d) {
            auto* dlg = qobject_cast<TDialupNetworkAutoDisconnectsDlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            if (!dlg) return int(QDialog::Rejected);
            dlg->discBudgetChkBox->setChecked(true);
            if (auto* limit = dlg->findChild<QRadioButton*>(row.limit)) limit->setChecked(true);
            else ADD_FAILURE() << "no " << row.limit;
            dlg->DayBudgetEdit->setText(row.dayAmount);
            dlg->MonthBudgetEdit->setText(row.monthAmount);
            dlg->findChild<QPushButton*>("OKBtn")->click();
            return dlg->result();
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("AutoDisconnectCfg1"));
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_EQ(shell->Ini().DialUp.DisconnectBudgetEnabled, row.stays);
        ModalAnswers::clear();
        start();
        EXPECT_EQ(shell->Ini().DialUp.DisconnectBudgetEnabled, row.stays) << "as the next run reads it";
    }
}

// The user moves the data folder while the disk's thread is still behind with a file of the old
// folder (its replacement staged, not yet in place): the move waits for the disk's thread, with
// the window's events going on, and moves the file as it was last written; it is not refused.
TEST_F(AssembledProgram, ADataFolderMoveWaitsForWhatTheDisksThreadStillPutsInPlace) {
    start();
    namespace fs = std::filesystem;
    const fs::path from = periodFile().parent_path(), to = dirs.root / "neu";
    DataDisk& disk = shell->Road().Keeper().File().Disk();
    ASSERT_TRUE(disk.HasQueue());
    std::promise<void> go;
    disk.Post([held = go.get_future().share()] { held.wait(); });
    // February's period file with one (empty) record: an empty one would be left out of the move.
    const std::string february(ConnectionRecordSize, '\0');
    ASSERT_TRUE(disk.ReplaceLater(from / "C022026.dat", february));
    ASSERT_FALSE(fs::exists(from / "C022026.dat")) << "in place before the disk's thread was free";
    // The disk's thread goes on once the move waits for it.
    QTimer::singleShot(0, [&go] { go.set_value(); });
    messages.expect("Es wird empfohlen Kalmora zu beenden");
    EXPECT_TRUE(shell->MoreDlgs().MoveDataFolder(from.string(), to.string(), true));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(paths::readFile(to / "C022026.dat") == february)
        << "the file the disk's thread put in place was left behind";
}


// "Verschieben" of the data folder: once the files stand in the new folder it is the one in use,
// while the boxes that follow are open (an old folder of the user's has gone by then), so that a
// connection stored meanwhile goes there, and nothing says the data folder is missing.
TEST_F(AssembledProgram, AMovedDataFolderIsInUseOnceItsFilesStandThere) {
    start();
    namespace fs = std::filesystem;
    const fs::path from = periodFile().parent_path(), to = dirs.root / "neu";
    std::string inUse;
    bool gone = true;
    messages.whileShown = [&](const test::ScriptedMessages::Shown&) {
        inUse = shell->Engine().GetDataPath();
        gone = THelpToolsClass::DataFolderGone();
    };
    messages.expect("Es wird empfohlen Kalmora zu beenden");
    EXPECT_TRUE(shell->MoreDlgs().MoveDataFolder(from.string(), to.string(), true));
    messages.whileShown = nullptr;
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(inUse, to.string() + "/") << "the old folder was in use while the advice was shown";
    EXPECT_FALSE(gone);
    EXPECT_EQ(shell->Engine().GetDataPath(), to.string() + "/");
}


} // namespace
} // namespace kalmora
