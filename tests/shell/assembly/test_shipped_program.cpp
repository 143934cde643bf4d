// The program as a new user gets it: the shipped resources in a fresh home, built by the program's
// own assembly. The tariff tools find rows in the shipped tariffs and price them as the engine
// does; Qt's own windows and the month names are German whatever the desktop's language is (the
// test runs once more under LANG=en_US.UTF-8, see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrintDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <optional>

#include "shell/road/RoadFixture.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "dialogs/TTarifCompareDlg.h"
#include "engine/TCalcFileIO.h"
#include "reports/ui/TCalendarForm.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {
namespace {

// A first start of the program with the shipped resources in a fresh home.
class ShippedProgramTest : public ConnectionRoadTest {
protected:
    ShippedProgramTest() { programDir = KALMORA_SOURCE_RESOURCES; }
    ~ShippedProgramTest() override { ModalAnswers::clear(); }

    void firstStart(int y, int mo, int d) {
        at(y, mo, d, 19, 0, 0);
        makeShell();
        messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        ASSERT_TRUE(messages.done());
    }
    bool trigger(const char* action) { return shell->Main().Actions().trigger(action); }

    // The engine's own price of a call in a zone of a compiled tariff file: the file is loaded
    // into the engine with all others, and the zone priced through the engine's charge.
    std::optional<double> enginePrice(const std::string& file, const std::string& zone, const std::string& date,
                                      const std::string& nextDate, std::int32_t start, std::int32_t end) {
        TCalcFileIO& e = shell->Engine();
        std::vector<std::string> files;
        e.ListPhoneFiles(files);
        shell->Ini().PhoneFiles = files;
        if (!shell->MoreDlgs().ReloadTariffs(false)) return std::nullopt;
        std::int32_t s = -1, z = -1;
        e.FindTarifZone(file, zone, s, z);
        if (s < 0 || z < 0 || s != e.StructureIndex(file)) return std::nullopt;
        TChargeBandList list;
        ChargeResult r;
        if (e.CalculateCharge(e.MakeTariffContext(ChargeSwitches{}, {}, s, z), {date, nextDate, start, end}, list, r))
            return std::nullopt;
        return r.Amount;
    }
};

constexpr std::int32_t secondOf(int h, int m) { return h * 3600 + m * 60; }

// The texts of a window's buttons and labels, without accelerator marks.
QStringList captionsIn(const QWidget& window) {
    QStringList texts{window.windowTitle()};
    for (const auto* b : window.findChildren<QAbstractButton*>()) texts << b->text().remove(QLatin1Char('&'));
    for (const auto* l : window.findChildren<QLabel*>()) texts << l->text().remove(QLatin1Char('&'));
    return texts;
}

} // namespace

// "Tarifvergleich..." for a 10-minute call at 19:00 on a weekday and "Günstigster Provider..." list
// rows of the shipped tariffs, and the cheapest row costs what the engine charges for that call.
TEST_F(ShippedProgramTest, TheTariffToolsFindTheShippedTariffsAndPriceAsTheEngine) {
    firstStart(2026, 3, 16); // a Monday, 19:00

    struct Row {
        double cost;
        std::string file, zone;
    };
    std::vector<Row> city;
    ModalAnswers::push([&](QDialog& d) {
        auto& dlg = dynamic_cast<TTarifCompareDlg&>(d);
        dlg.ShowTimerTimer(); // the first tick loads the structures
        dlg.EntryDate->setText(QStringLiteral("16.03.2026"));
        dlg.EntryTimeFrom->setText(QStringLiteral("19:00:00"));
        dlg.EntryConnectTime->setText(QStringLiteral("00:10:00"));
        dlg.EntryConnectTimeExit();
        EXPECT_EQ(dlg.SelectedRegionGroup(), 0); // "City"
        dlg.CalcBtn->click();
        EXPECT_EQ(dlg.CheapList->topLevelItemCount(), static_cast<int>(dlg.Rows().size()));
        for (const TCalcInfo& r : dlg.Rows())
            city.push_back({r.Cost, dlg.Tool().Structures().at(static_cast<std::size_t>(r.Structure)).Info.FileName,
                            r.Text});
        return static_cast<int>(QDialog::Rejected);
    });
    ASSERT_TRUE(trigger("Tarifvergleich1"));
    ASSERT_TRUE(messages.done()); // no "Keine passenden Tarife gefunden!"
    // Both Telekom structures have a City zone: 19:00 on a weekday is the evening unit of 240 s.
    ASSERT_EQ(city.size(), 2u);
    for (const Row& r : city) EXPECT_EQ(r.zone, "City");
    EXPECT_NEAR(city[0].cost, 3 * 0.059972, 1e-9);
    const auto engineCity =
        enginePrice(city[0].file, city[0].zone, "16.03.2026", "17.03.2026", secondOf(19, 0), secondOf(19, 10));
    ASSERT_TRUE(engineCity);
    EXPECT_DOUBLE_EQ(city[0].cost, *engineCity);

    // The cheapest internet provider for two minutes from now.
    std::vector<Row> internet;
    ModalAnswers::push([&](QDialog& d) {
        auto& dlg = dynamic_cast<TCallbyCallProviderDlg&>(d);
        EXPECT_EQ(dlg.ConnectTimeEdit->value(), 2);
        dlg.ShowTimerTimer(); // loads and searches
        for (const auto& r : dlg.Rows())
            if (!r.IsCandidate())
                internet.push_back({r.Info.Cost,
                                    dlg.Tool().Structures().at(static_cast<std::size_t>(r.Info.Structure)).Info.FileName,
                                    r.Info.Text});
        return static_cast<int>(QDialog::Rejected);
    });
    ASSERT_TRUE(trigger("CheapestProviderBtn"));
    ASSERT_TRUE(messages.done()); // no "Keine passenden Tarife gefunden, laden Sie ein Tarifupdate!"
    ASSERT_EQ(internet.size(), 3u);
    // In the evening freenet's Super-CbC costs 0.99 cent a minute.
    EXPECT_EQ(internet[0].zone, "freenet.de Super CbC");
    EXPECT_NEAR(internet[0].cost, 2 * 0.0099, 1e-9);
    const auto engineIbc =
        enginePrice(internet[0].file, internet[0].zone, "16.03.2026", "17.03.2026", secondOf(19, 0), secondOf(19, 2));
    ASSERT_TRUE(engineIbc);
    EXPECT_DOUBLE_EQ(internet[0].cost, *engineIbc);
    EXPECT_TRUE(ModalAnswers::empty());
}

// Qt's print and file dialogs speak German, the month box and the calendar name German months
// and weekdays, also when the desktop's language is English.
TEST_F(ShippedProgramTest, QtsOwnWindowsAndTheMonthNamesAreGerman) {
    if (const char* lang = std::getenv("LANG"); lang && std::string(lang).starts_with("en_")) {
        EXPECT_EQ(QLocale::system().language(), QLocale::English) << "the run is meant to be English";
    }
    firstStart(2026, 12, 14); // a Monday in December
    EXPECT_EQ(shell->Main().MonthsComboBox->currentText().toStdString(), "Dezember");

    // The print dialog, opened from the tariff comparison's "Drucken".
    QStringList printTexts;
    ModalAnswers::push([&](QDialog& d) {
        auto& dlg = dynamic_cast<TTarifCompareDlg&>(d);
        dlg.ShowTimerTimer();
        dlg.CalcBtn->click();
        EXPECT_TRUE(dlg.PrintBtn->isEnabled());
        ModalAnswers::push([&](QDialog& print) {
            EXPECT_NE(dynamic_cast<QPrintDialog*>(&print), nullptr);
            printTexts = captionsIn(print);
            return static_cast<int>(QDialog::Rejected);
        });
        dlg.PrintBtn->click();
        return static_cast<int>(QDialog::Rejected);
    });
    ASSERT_TRUE(trigger("Tarifvergleich1"));
    EXPECT_TRUE(printTexts.contains(QStringLiteral("Drucken"))) << printTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(printTexts.contains(QStringLiteral("Abbrechen"))) << printTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(printTexts.contains(QStringLiteral("Cancel")));

    // A file dialog: the month view's list saved as a text file. Its list writes sizes and dates
    // as the program's locale does, not the desktop's.
    const fs::path folder = dirs.root / "Ablage";
    fs::create_directories(folder);
    std::ofstream(folder / "Liste.txt") << std::string(23808, 'x'); // 23,25 KiB
    const QLocale german(QLocale::German, QLocale::Germany);
    const QFileInfo listed(QString::fromStdString((folder / "Liste.txt").string()));
    QStringList fileTexts, row;
    ModalAnswers::push([&](QDialog& d) {
        auto* dialog = dynamic_cast<QFileDialog*>(&d);
        EXPECT_NE(dialog, nullptr);
        fileTexts = captionsIn(d);
        if (!dialog) return static_cast<int>(QDialog::Rejected);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(listed.absolutePath());
        auto* view = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        EXPECT_NE(view, nullptr);
        if (!view) return static_cast<int>(QDialog::Rejected);
        const QAbstractItemModel* model = view->model();
        EXPECT_TRUE(test::pumpUntil([&] {
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
                if (model->index(r, 0, view->rootIndex()).data().toString() == listed.fileName()) {
                    row.clear();
                    for (int c = 0; c < 4; ++c) row << model->index(r, c, view->rootIndex()).data().toString();
                    return !row[3].isEmpty();
                }
            return false;
        }));
        return static_cast<int>(QDialog::Rejected);
    });
    ASSERT_TRUE(trigger("SpeichernalsDatei1"));
    EXPECT_TRUE(fileTexts.contains(QStringLiteral("Abbrechen"))) << fileTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(fileTexts.contains(QStringLiteral("Speichern"))) << fileTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(fileTexts.contains(QStringLiteral("Cancel")));
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row[1], german.formattedDataSize(listed.size()));
    EXPECT_EQ(row[1], QStringLiteral("23,25 KiB"));
    EXPECT_EQ(row[3], german.toString(listed.lastModified(), QLocale::ShortFormat));

    // The calendar: German month names and weekdays, Monday first.
    ModalAnswers::push([&](QDialog& d) {
        auto& form = dynamic_cast<TCalendarForm&>(d);
        EXPECT_EQ(form.MonthsComboBox->itemText(11), QStringLiteral("Dezember"));
        const QAbstractItemModel* days = form.Calendar->findChild<QTableView*>()->model();
        const QLocale german(QLocale::German, QLocale::Germany);
        EXPECT_EQ(days->index(0, 0).data().toString(), german.dayName(1, QLocale::ShortFormat));
        EXPECT_EQ(days->index(0, 6).data().toString(), german.dayName(7, QLocale::ShortFormat));
        EXPECT_TRUE(days->index(0, 0).data().toString().startsWith(QStringLiteral("Mo")));
        return static_cast<int>(QDialog::Rejected);
    });
    ASSERT_TRUE(trigger("Kalender1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
}

} // namespace kalmora
