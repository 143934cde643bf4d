// The program as main() assembles it, in this process: each control that used to depend on a
// service left empty by the program is opened through its real command, is enabled and reaches
// what it works on (the main window's running-cost switch and cost caption, the statistics' 3D
// view, the bill windows' places in the settings, the network services' no-Internet flag, the
// help contexts of the program's own buttons).
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <memory>

#include "ProgramInProcess.h"
#include "components/Panels.h"
#include "components/TColorGauge95.h"
#include "dialogs/FormTools.h"
#include "reports/ui/TStatisticChart.h"
#include "reports/ui/TStatistikDlg.h"
#include "settings/HelpTopics.h"
#include "settings/SettingsSections.h"
#include "settings/TTheRegIniFile.h"
#include "shell/windows/MonthReportChoice.h"

namespace kalmora {
namespace {

using test::kDslDevice;
using test::kDslName;

class MainAndReportServices : public test::ProgramInProcess {
protected:
    // Anna's settings with defaults entries for the DSL connection and the manual recording, so
    // that neither opens the new-connection wizard, and no summary at the end of a connection.
    void prepareHome() {
        start();
        storeDefaults(kManualRecordingName);
        storeDefaults(kDslName);
        restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
        shell->Main().show();
    }
    void dialUp() {
        activate(1, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); })) << "the connection was not metered";
    }
    void hangUp() {
        deactivate(1);
        ASSERT_TRUE(passUntil([this] { return !metering(); })) << "the end was not seen";
    }
    // An integer the program stored below its own key in the settings hive; -1 when absent.
    static int storedInteger(const char* area, const char* section, const char* name) {
        TTheRegIniFile reg;
        reg.RegKey = RegRoot::CurrentUser;
        reg.SetArea(area);
        reg.Section = section;
        return reg.ReadInteger(name, -1);
    }
    // The next modal window of `objectName` runs `use` while it is open, then closes.
    static void answer(const char* objectName, std::function<void(QDialog&)> use, int result = QDialog::Rejected) {
        ModalAnswers::push([objectName, use, result](QDialog& d) {
            EXPECT_EQ(d.objectName(), objectName);
            use(d);
            return result;
        });
    }
};

// One row per control: how it is reached through its real command and what using it changes.
// The rows run in order over one program run; the connection of the first row leaves a record for
// the statistics.
struct ServiceRow {
    const char* name;
    std::function<void()> run;
};

TEST_F(MainAndReportServices, EveryControlIsEnabledAndReachesWhatItWorksOn) {
    prepareHome();
    TMain& main = shell->Main();

    // The bill window chosen by `choice` through "Monatsabrechnung zeigen" is moved and closed; its
    // place is in the program's key under `section`, and the next opening brings it back there.
    auto billWindowKeepsItsPlace = [&](TMonthReportChoiceDlg::Choice choice, const char* objectName,
                                       const char* section, QPoint place) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first opening" : "second opening");
            ModalAnswers::push([choice](QDialog& d) {
                EXPECT_EQ(d.objectName(), "MonthReportChoiceDlg");
                if (auto* external = d.findChild<QCheckBox*>("ExternalBrowserChkBox")) external->setChecked(true);
                return static_cast<int>(choice);
            });
            answer(objectName, [run, place](QDialog& d) {
                if (run == 0)
                    d.move(place);
                else
                    EXPECT_EQ(d.pos(), place) << "the window did not come back to its place";
            });
            ASSERT_TRUE(main.Actions().trigger("Monatsabrechnungzeigen1"));
            EXPECT_TRUE(ModalAnswers::empty());
            EXPECT_EQ(storedInteger(settings::kInitializationKey, section, "Left"), place.x());
            EXPECT_EQ(storedInteger(settings::kInitializationKey, section, "Top"), place.y());
        }
        EXPECT_EQ(storedInteger("\\Software\\My Application", section, "Left"), -1);
    };

    // The network services' no-Internet switch: set to `on` and saved, or only looked at.
    auto netServices = [&](std::function<void(QCheckBox&)> use) {
        answer("NetServicesDlg", [use](QDialog& d) {
            auto* off = d.findChild<QCheckBox*>("AllInternetOptionsOffChckBox");
            ASSERT_NE(off, nullptr);
            EXPECT_TRUE(off->isEnabled());
            use(*off);
        });
        ASSERT_TRUE(main.Actions().trigger("Netzdienste1"));
        EXPECT_TRUE(ModalAnswers::empty());
    };

    const ServiceRow rows[] = {
        {"main window: the running-cost switch MBtn7 and the cost field's caption",
         [&] {
             ASSERT_NE(dynamic_cast<TMySpeedButton*>(main.MBtn7), nullptr);
             EXPECT_FALSE(main.MBtn7->isEnabled()); // nothing is metered yet
             dialUp();
             EXPECT_TRUE(main.MBtn7->isEnabled());
             ASSERT_NE(main.CRateTimeinfoLabel, nullptr);
             EXPECT_TRUE(main.CRateTimeinfoLabel->isVisibleTo(&main));
             EXPECT_EQ(main.CRateTimeinfoLabel->text(), QStringLiteral("aktuelles Verbindungsentgelt"));
             // Down, the field shows the share of the unit left instead of the amount.
             main.MBtn7->click();
             pass(2);
             EXPECT_TRUE(main.UnitAvailGauge->isVisibleTo(&main));
             EXPECT_EQ(main.CurrRateInfoLabel->text(), QStringLiteral("Einheit übrig"));
             main.MBtn7->click();
             pass(2);
             EXPECT_FALSE(main.UnitAvailGauge->isVisibleTo(&main));
             EXPECT_EQ(main.CurrRateInfoLabel->text(), QStringLiteral("aktuelle Gebühren"));
             hangUp();
             EXPECT_FALSE(main.MBtn7->isEnabled());
         }},
        {"statistics: the 3D button, a tool button with its own help context",
         [&] {
             answer("TStatistikDlg", [](QDialog& d) {
                 auto& w = static_cast<TStatistikDlg&>(d);
                 ASSERT_TRUE(w.Button3D->isEnabled());
                 EXPECT_EQ(GetControlHelpContext(w.Button3D), help::kStat3D);
                 // The year's bars (the connection of the first row) stand out in depth; off, flat.
                 TStatisticChart* chart = w.ActiveChart();
                 ASSERT_TRUE(w.Button3D->isChecked());
                 ASSERT_TRUE(test::pumpUntil([chart] { return chart->ShownBarFaces() > 0; }))
                     << "no bar got its faces";
                 w.Button3D->click();
                 EXPECT_FALSE(chart->Is3D());
                 EXPECT_EQ(chart->ShownBarFaces(), 0);
                 w.Button3D->click();
                 EXPECT_TRUE(chart->Is3D());
                 EXPECT_GT(chart->ShownBarFaces(), 0);
             });
             ASSERT_TRUE(main.Actions().trigger("Statistik"));
             EXPECT_TRUE(ModalAnswers::empty());
         }},
        {"drawn bill: its place under the program's key",
         [&] { billWindowKeepsItsPlace(TMonthReportChoiceDlg::DrawnBill, "TMonthCalcDlg", "MonthCalcWinPos", {37, 41}); }},
        {"HTML bill: its place under the program's key",
         [&] {
             billWindowKeepsItsPlace(TMonthReportChoiceDlg::HtmlBill, "TMonthCalcHTMLDlg", "HTMLMonthCalcWinPos",
                                     {53, 29});
         }},
        {"network services: no Internet access during the next connection, for that one only",
         [&] {
             netServices([](QCheckBox& off) {
                 EXPECT_FALSE(off.isChecked());
                 off.setChecked(true);
                 off.window()->findChild<QPushButton*>("SaveBtn")->click();
             });
             netServices([](QCheckBox& off) { EXPECT_TRUE(off.isChecked()); }); // kept until a connection
             dialUp();
             hangUp();
             netServices([](QCheckBox& off) { EXPECT_FALSE(off.isChecked()) << "still set after the connection"; });
         }},
    };
    for (const ServiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.run();
        ModalAnswers::clear();
    }
}

} // namespace
} // namespace kalmora
