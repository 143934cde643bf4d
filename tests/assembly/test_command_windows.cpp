// Commands of the program as main() assembles it, in this process: every menu built from its
// table with its items, the chart saved in the format its name says, a printout saved under the
// name typed, the recalculation that asks for its month before its window opens, the reading
// label after the work, the desktop's documents folder for exports and printouts, and the office
// export on a folder whose file system has no hard links.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "ProgramInProcess.h"
#include "components/TCheckBoxGrid.h"
#include "dialogs/TReCalculateDlg.h"
#include "platform/Paths.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/TPrintDlg.h"
#include "reports/ui/TStatistikDlg.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "shell/main/MenuTable.h"
#include "support/DesktopDocuments.h"

namespace {

// The file system's hard links as a folder without them gives them: `link` into the folder named
// here fails with this error (0: links work everywhere). The failure is made at the lowest call
// the program makes, since no such file system (vfat, exFAT) can be mounted here.
std::string gNoLinksIn;
int gLinkError = 0;

} // namespace

extern "C" int link(const char* from, const char* to) noexcept {
    if (gLinkError != 0 && !gNoLinksIn.empty() && std::strncmp(to, gNoLinksIn.c_str(), gNoLinksIn.size()) == 0) {
        errno = gLinkError;
        return -1;
    }
    using Link = int (*)(const char*, const char*);
    static const Link real = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}

namespace kalmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

class CommandWindows : public test::ProgramInProcess {
protected:
    // One connection of 90 seconds stored for Anna today.
    void oneConnection() {
        storeOneConnection();
        ASSERT_EQ(stored().size(), 1u);
    }
    TMain& main() { return shell->Main(); }
    static std::set<std::string> filesIn(const fs::path& dir) {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
        return out;
    }
};

// ---- the menus ------------------------------------------------------------------------------------

// Every menu of the program is built from its table with the program's commands: a row naming a
// command the registry does not hold fails the build instead of leaving its menu short, and every
// sub-menu of the running program holds its items.
TEST_F(CommandWindows, EveryMenuBuildsFromItsTableWithItsItems) {
    start();
    const ActionRegistry& actions = main().Actions();
    const std::pair<const char*, const std::vector<MenuRow>*> tables[] = {
        {"tray", &TrayMenuRows()},  {"main pop-up", &MainPopupRows()}, {"grid pop-up", &GridPopupRows()},
        {"mail", &MailPopupRows()}, {"telephone line", &TapiPopupRows()},
    };
    for (const auto& [name, rows] : tables) {
        SCOPED_TRACE(name);
        QMenu menu;
        EXPECT_NO_THROW(BuildMenu(&menu, *rows, actions));
    }
    {
        QMenuBar bar;
        EXPECT_NO_THROW(BuildMenuBar(&bar, MainMenuRows(), actions));
        QToolBar tools;
        EXPECT_NO_THROW(BuildToolBar(&tools, ToolBarRows(), actions));
    }
    // A row the registry cannot bind fails the build.
    const std::vector<MenuRow> unknown = {{0, "Sub", "Sub"}, {1, "NoSuchCommand1", nullptr}};
    QMenu menu;
    EXPECT_THROW(BuildMenu(&menu, unknown, actions), std::logic_error);

    // The sub-menus of the program's menus, with the items their tables give them.
    struct Row {
        QMenu* menu;
        const char* sub;
        std::vector<const char*> items;
    };
    const Row rows[] = {
        {main().StringGridPopupMenu,
         "MSOfficeExport1",
         {"AlleVerbindungennachMSExcelexportieren1", "AusgewhlteVerbindungennachMSExcelexportieren1",
          "AlleVerbindungennachMSWordexportieren1", "AusgewhlteVerbindungennachMSWordexportieren1"}},
        {main().StringGridPopupMenu, "Kopierfunktionen1", {"StrGridKopieren1", "AllesKopieren1"}},
        {main().KalmoraTrayIconPopup,
         "TrayDialUp",
         {"VerbindungsaufbaudurchKalmora1", "BeiVerbindung1", "AutoDisconnectCfg1", "LeastCostRouting1",
          "CheapestProviderBtn", "DialUpNetworkAktualisieren", "NeueVerbindung1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sub);
        auto* sub = row.menu->findChild<QMenu*>(QString::fromUtf8(row.sub));
        ASSERT_NE(sub, nullptr);
        std::set<std::string> shown;
        for (QAction* a : sub->actions())
            if (!a->isSeparator() && a->isVisible()) shown.insert(a->objectName().toStdString());
        for (const char* item : row.items) EXPECT_TRUE(shown.count(item)) << item;
    }
    // No sub-menu of the program opens empty.
    for (QMenu* top : {main().StringGridPopupMenu, main().KalmoraTrayIconPopup, main().MainPopupMenu})
        for (QMenu* sub : top->findChildren<QMenu*>()) {
            int visible = 0;
            for (QAction* a : sub->actions()) visible += !a->isSeparator() && a->isVisible();
            EXPECT_GT(visible, 0) << sub->objectName().toStdString();
        }
}

// ---- the statistics' chart saved ------------------------------------------------------------------

// "Speichern": the suffix typed decides the format where it names one; a name without one gets
// the suffix of the filter chosen, and the file holds that format.
TEST_F(CommandWindows, TheSavedChartHasTheFormatItsNameSays) {
    start();
    const QString bitmap = QStringLiteral("Bitmap (*.bmp)"), svg = QStringLiteral("SVG-Grafik (*.svg)");
    struct Row {
        const char* typed;
        QString filter;
        const char* written;
        bool isSvg;
    };
    const Row rows[] = {
        {"x.svg", bitmap, "x.svg", true},     {"stat", svg, "stat.svg", true},
        {"stat", bitmap, "stat.bmp", false},  {"y.BMP", svg, "y.BMP", false},
        {"z.png", bitmap, "z.png.bmp", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.typed) + " " + row.filter.toStdString());
        const fs::path folder = dirs.root / ("chart" + std::to_string(++n));
        fs::create_directories(folder);
        ModalAnswers::push([&](QDialog& d) {
            auto& w = dynamic_cast<TStatistikDlg&>(d);
            EXPECT_TRUE(pumpUntil([&w] { return w.RunCount() > 0 && !w.Busy(); }));
            ModalAnswers::push([&](QDialog& chooser) {
                auto& f = dynamic_cast<QFileDialog&>(chooser);
                f.setDirectory(QString::fromStdString(folder.string()));
                // As a user chooses: the filter in its list, the name typed, "Speichern".
                auto* types = f.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                EXPECT_NE(types, nullptr);
                if (types) {
                    types->setFocus();
                    const int at = types->findText(row.filter);
                    while (types->currentIndex() != at)
                        QTest::keyClick(types, at > types->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
                }
                auto* name = f.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                EXPECT_NE(name, nullptr);
                if (name) name->setText(QString::fromUtf8(row.typed));
                static_cast<QDialog&>(f).accept(); // "Speichern"
                return f.result();
            });
            w.SaveBtn->click();
            return int(QDialog::Rejected);
        });
        ASSERT_TRUE(action("Statistik")->isEnabled());
        action("Statistik")->trigger();
        ASSERT_TRUE(ModalAnswers::empty());
        EXPECT_EQ(filesIn(folder), std::set<std::string>{row.written});
        const std::string content = paths::readFile(folder / row.written).value_or("");
        if (row.isSvg) EXPECT_NE(content.find("<svg"), std::string::npos);
        else EXPECT_EQ(content.substr(0, 2), "BM");
    }
}

// ---- printouts saved as PDF files -------------------------------------------------------------------

// "Drucken..." without a printer: the printout goes to the PDF file under the name the user typed,
// in the desktop's documents folder where the chooser opens.
TEST_F(CommandWindows, APrintoutSavedAsPdfHasTheNameTyped) {
    oneConnection();
    const fs::path documents = dirs.root / "Dokumente";
    fs::create_directories(documents);
    const test::DesktopDocuments desktop(dirs.root / "xdg", documents);
    const fs::path out = dirs.root / "ausdruck";
    fs::create_directories(out);
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "PrintDlg");
        ModalAnswers::push([](QDialog& prompt) {
            auto& p = dynamic_cast<TStatistikOptionsDlg&>(prompt);
            p._YearEditYear->SetValue(2026);
            p.OKBtn->click();
            return prompt.result();
        });
        dynamic_cast<TPrintDlg&>(d).PrintBtn->click();
        return int(QDialog::Rejected);
    });
    messages.expect(NoPrinterQuestion, mrYes);
    ModalAnswers::pushFile(QString::fromStdString((out / "art-alle").string()));
    action("Drucken1")->trigger();
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::clear());
    EXPECT_EQ(ModalAnswers::lastFileStart().toStdString(), (documents / "Verbindungen 2026.pdf").string());
    EXPECT_EQ(filesIn(out), std::set<std::string>{"art-alle"});
    EXPECT_EQ(paths::readFile(out / "art-alle").value_or("").substr(0, 5), "%PDF-");
}

// ---- the recalculation ------------------------------------------------------------------------------

// "Neuberechnung...": the month is asked first, with no window of the run behind the prompt; a
// cancelled prompt opens none at all, a chosen month opens it for the run.
TEST_F(CommandWindows, TheRecalculationAsksForTheMonthBeforeItsWindowOpens) {
    start();
    struct Row {
        const char* name;
        bool chosen;
    };
    for (const Row row : {Row{"cancelled", false}, Row{"chosen", true}}) {
        SCOPED_TRACE(row.name);
        bool windowBehind = true, windowRan = false;
        ModalAnswers::push([&](QDialog& d) {
            auto& prompt = dynamic_cast<TStatistikOptionsDlg&>(d);
            EXPECT_EQ(prompt.windowTitle(), "Neuberechnung");
            windowBehind = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TReCalculateDlg*>(w) && w->isVisible()) windowBehind = true;
            if (!row.chosen) return int(TStatistikOptionsDlg::Aborted);
            prompt._MonthEdit->SetValue(3);
            prompt._YearEditMonth->SetValue(2026);
            prompt.OKBtn->click();
            return prompt.result();
        });
        if (row.chosen)
            ModalAnswers::push([&](QDialog& d) {
                auto& w = dynamic_cast<TReCalculateDlg&>(d);
                EXPECT_EQ(w.Month, 3);
                EXPECT_EQ(w.Year, 2026);
                windowRan = true;
                w.TimerTimer();
                return d.result();
            });
        action("NeuberechnungderVerbindungsinformationen1")->trigger();
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_FALSE(windowBehind);
        EXPECT_EQ(windowRan, row.chosen);
    }
}

// ---- the reading label ------------------------------------------------------------------------------

// The reading label shows only while data is read: after the start, the statistics and the
// deletion of an entry it is gone again.
TEST_F(CommandWindows, TheReadingLabelGoesWhenTheWorkIsDone) {
    oneConnection();
    EXPECT_TRUE(main().ReadingLabel->isHidden()) << "after the start";
    struct Row {
        const char* name;
        std::function<void()> run;
    };
    auto statistics = [&] {
        ModalAnswers::push([](QDialog& d) {
            auto& w = dynamic_cast<TStatistikDlg&>(d);
            EXPECT_TRUE(pumpUntil([&w] { return w.RunCount() > 0 && !w.Busy(); }));
            return int(QDialog::Rejected);
        });
        action("Statistik")->trigger();
    };
    const Row rows[] = {
        {"statistics", statistics},
        // In a new month the users are read again by the next command that asks for them.
        {"a new month, then the statistics",
         [&] {
             clk.t.month = 4;
             clk.t.day = 1;
             statistics();
         }},
        {"entry deleted",
         [&] {
             main().Connections->SetSelection({1, 1, 2, 1});
             messages.expect("wirklich löschen?", mrYes);
             action("Eintraglschen1")->trigger();
             EXPECT_TRUE(messages.done());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.run();
        EXPECT_TRUE(ModalAnswers::empty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(main().ReadingLabel->isHidden()) << main().ReadingLabel->text().toStdString();
    }
}

// ---- the office export ------------------------------------------------------------------------------

// The grid pop-up's export writes its file into the desktop's documents folder (named in
// "user-dirs.dirs", not in the environment) and hands it to the desktop. Where the folder's file
// system has no hard links the file is made exclusively instead; a failure names the file and why.
TEST_F(CommandWindows, TheOfficeExportPlacesItsFileInTheDocumentsFolderWithoutHardLinks) {
    test::RecordingProcessLauncher opened;
    launcher = &opened;
    oneConnection();
    const fs::path documents = dirs.root / "Dokumente";
    const test::DesktopDocuments desktop(dirs.root / "xdg", documents);
    fs::create_directories(documents); // a named folder that is missing stands for the home folder
    struct Row {
        const char* name;
        int linkError;     // what `link` in the documents folder fails with; 0: it works
        bool folderIsFile; // a file where the documents folder should be
        const char* file;  // the file placed; null: none, and the message
        const char* reason;
    };
    const Row rows[] = {
        {"hard links", 0, false, "Verbindungen 2026-03-16.xlsx", nullptr},
        {"no hard links", EPERM, false, "Verbindungen 2026-03-16 (2).xlsx", nullptr},
        {"links across devices refused", EXDEV, false, "Verbindungen 2026-03-16 (3).xlsx", nullptr},
        {"disk full", ENOSPC, false, nullptr, "auf dem Datenträger ist kein Platz mehr frei"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gNoLinksIn = documents.string() + "/";
        gLinkError = row.linkError;
        std::error_code ec;
        if (row.folderIsFile) {
            fs::remove_all(documents, ec);
            std::ofstream(documents) << "kein Ordner";
        }
        opened.opened.clear();
        messages.expect("nach Microsoft Excel", mrYes);
        if (row.file) messages.expect("Der Datenexport wurde abgeschlossen!");
        else messages.expect("konnte nicht geschrieben werden: " + std::string(row.reason));
        action("AlleVerbindungennachMSExcelexportieren1")->trigger();
        gLinkError = 0;
        EXPECT_TRUE(messages.done());
        if (row.file) {
            ASSERT_EQ(opened.opened.size(), 1u);
            EXPECT_EQ(fs::path(opened.opened[0]), documents / row.file);
            EXPECT_EQ(paths::readFile(documents / row.file).value_or("").substr(0, 2), "PK");
            // No temporary is left beside it.
            for (const std::string& f : filesIn(documents)) EXPECT_NE(f[0], '.') << f;
        } else {
            EXPECT_TRUE(opened.opened.empty());
            const std::string& said = messages.shown.back().text;
            EXPECT_NE(said.find("\"" + (documents / "Verbindungen 2026-03-16").string()), std::string::npos) << said;
        }
    }
}

} // namespace
} // namespace kalmora
