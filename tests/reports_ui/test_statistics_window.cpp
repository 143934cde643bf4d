// The statistics window on a fresh data folder: the first chart after its timer, the variant
// menu and its rules, the pages, the rights, and the chart printed, saved and copied.

#include <gtest/gtest.h>

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QXmlStreamReader>

#include <filesystem>
#include <functional>
#include <fstream>

#include "DrawnTexts.h"
#include "ReportFolderFixture.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "engine/UserRecords.h"
#include "platform/Clock.h"
#include "reports/ui/TStatisticChart.h"
#include "reports/ui/TStatistikDlg.h"
#include "settings/HelpTopics.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "support/DesktopDocuments.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

// Tests the statistics window by driving its controls against stored sample connections and
// reading back charts, titles, files and the clipboard. CountingHelp stands in for the program's
// help and keeps the requested topics, while the fixture answers questions about rights and
// housekeeping through callbacks that its flags steer. A test builds the window from ctx, waits
// for the first run of the start-up timer, then acts and checks. Dialogs run modally inside a
// click, so their answers must be queued in ModalAnswers beforehand, and RunCount tells whether an
// act computed anything.
class CountingHelp : public IHelp {
public:
    bool ShowHelpContext(std::uint32_t context) override {
        shown.push_back(context);
        return true;
    }
    bool HelpCommand(int command, std::uint32_t context) override {
        if (command == hcContextPopup) popups.push_back(context);
        return true;
    }
    std::vector<std::uint32_t> shown;  // topics opened
    std::vector<std::uint32_t> popups; // topics shown as a pop-up
};

class StatisticWindowTest : public ReportFolderTest {
protected:
    void prepare() override {
        // The clock's day becomes the window's selected day, 15. With -1 for both saved items the
        // window starts on the total charges, the chart with Tag -1.
        clk.t.day = 15;
        ini.SelItem = ini.SelSubItem = -1;
        services.help = &help;
    }
    void SetUp() override {
        ReportFolderTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the records would be stored into a half-built fixture.
        if (HasFatalFailure()) return;
        // The expected numbers below come from these four calls. Two targets differ only in case
        // to test merging, one holds markup characters to test escaping, and Bernd's call must
        // stay out of Anna's charts.
        add("Anna", "14032005", 36000, 1.5, 0.5, "Mama");
        add("Anna", "15032005", 40000, 2.0, 0, "mama");
        add("Anna", "02022005", 40000, 4.0, 0, "Oma <b>");
        add("Bernd", "15032005", 50000, 8.0, 0, "Büro");
        // Rights 3 and 18 follow their flags, and any other number is refused. A refusal raises
        // the message itself, which is why tests call messages.expect before an act they want
        // refused.
        program.Right = [this](int right) {
            rightsAsked.push_back(right);
            if (right == 3 && grant3) return true;
            if (right == 18 && grant18) return true;
            messages.ProgMsgBox("Sie verfügen nicht über die erforderlichen Rechte zur Ausführung dieser "
                                "Programmfunktion!",
                                "Fehlende Rechte", 0, 2);
            return false;
        };
        ctx.Years = {"2005", "2004"};
        program.Running = [this] { return housekeeping; };
        program.SetRunning = [this](bool run) {
            housekeeping = run;
            ++housekeepingSwitches;
        };
    }
    // The queue of answers is static, so one left over from a failed test would otherwise answer
    // the first dialog of the next test.
    void TearDown() override {
        ModalAnswers::clear();
        ReportFolderTest::TearDown();
    }
    void add(const std::string& user, const std::string& date, int start, double charge, double providerCharge,
             const std::string& target) {
        // Every sample call lasts 600 seconds, which the target charts show as 10 m. The provider
        // charge and the target are not parameters of connection(), so they are set on the record
        // before it is stored.
        ConnectionValues v = connection(user, date, start, 600, charge);
        v.providerCharge = providerCharge;
        v.target = target;
        store(v);
    }
    // Shows the window and lets its timer draw the first chart.
    void showAndWait(TStatistikDlg& w) {
        w.show();
        EXPECT_TRUE(w.StartUpTimer->isActive());
        EXPECT_EQ(w.StartUpTimer->interval(), 250);
        // The timer needs 250 ms, and the limit of 5 seconds leaves room for a slow machine. A
        // failure here ends just this helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.RunCount() > 0; }, 5000));
        QCoreApplication::processEvents();
    }
    // Prints the active chart to a PDF file through the print button and its dialog.
    static void printToPdf(TStatistikDlg& w, const QString& pdf) {
        // The click does not return until the dialog has closed, so the answer is queued first.
        // The cast to a reference throws if some other dialog turns up.
        ModalAnswers::push([&](QDialog& d) {
            auto& p = dynamic_cast<QPrintDialog&>(d);
            p.printer()->setOutputFormat(QPrinter::PdfFormat);
            p.printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
        w.PrintBtn->click();
    }
    // Copies the bar heights into a plain vector, so that a test can compare a whole chart at
    // once. Index 0 is the first slot: January, day 1 or hour 0.
    static std::vector<double> bars(TStatisticChart* c) {
        std::vector<double> out;
        for (int i = 0; i < c->PhoneSet->count(); ++i) out.push_back(c->PhoneSet->at(i));
        return out;
    }

    // Services hold a pointer to this member. The windows are locals of the test bodies, so they
    // are destroyed before it.
    CountingHelp help;
    std::vector<int> rightsAsked;
    bool grant3 = true, grant18 = true;
    bool housekeeping = true;
    // Counts switches in both directions. The flag alone ends up true even if a run never paused
    // anything, whereas one complete run makes this 2.
    int housekeepingSwitches = 0;
};

TEST_F(StatisticWindowTest, FirstChartAfterTheTimerAndASecondClickComputesNothing) {
    TStatistikDlg w(ctx);
    EXPECT_EQ(w.windowTitle(), "Statistik");
    EXPECT_GE(w.minimumWidth(), 640);
    EXPECT_GE(w.minimumHeight(), 480);
    EXPECT_EQ(w.UserNamesCB->currentText(), "Anna");
    EXPECT_EQ(w.UserNamesCB->itemText(0), "<Alle Nutzer>");
    EXPECT_EQ(w.MonthsCB->currentText(), "März");
    EXPECT_EQ(w.DaysCB->count(), 31);
    EXPECT_EQ(w.DaysCB->currentText(), "15");
    EXPECT_EQ(w.PC->tabPosition(), QTabWidget::South);
    EXPECT_EQ(w.StatisticSelectBtn->text(), "Telefon-/Providergebühren");
    // Building the window must not compute anything: the first chart belongs to the timer, and its
    // view stays hidden until then.
    EXPECT_EQ(w.RunCount(), 0);
    EXPECT_FALSE(w.YearChart->View->isVisible());

    showAndWait(w);
    // Every selector and command is in reach (nothing in an overflow menu).
    for (QWidget* c : std::initializer_list<QWidget*>{w.UserNamesCB, w.YearsCB, w.YearsUpDownDown, w.ContextHelpBtn})
        EXPECT_TRUE(c->isVisible()) << c->objectName().toStdString();
    EXPECT_EQ(w.RunCount(), 1);
    EXPECT_EQ(w.YearChart->Tag, -1);
    EXPECT_EQ(w.YearChart->TitleText(),
              "Jahresübersicht Gesamtverbindungsgebühren Januar 2005 - Dezember 2005 für Nutzer Anna");
    // Phone and provider charges are added up per month: February has 4.0, and March has 1.5 + 0.5
    // from the 14th plus 2.0 from the 15th, again 4.
    EXPECT_EQ(bars(w.YearChart), (std::vector<double>{0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.YearChart->PhoneSet->color(), QColor(Qt::yellow));
    EXPECT_TRUE(w.YearChart->View->isVisible());
    // The run paused the housekeeping timer and started it again.
    EXPECT_TRUE(housekeeping);
    EXPECT_EQ(housekeepingSwitches, 2);
    EXPECT_TRUE(w.CoolBar1->isEnabled());
    EXPECT_FALSE(w.Busy());

    w.StatisticSelectBtn->click();
    EXPECT_EQ(w.RunCount(), 1);
    // Choosing the top-level variant that is already drawn leaves the count at 1. Sub-items behave
    // differently and draw again on each choice.
    w.MenuItem(-1)->trigger();
    EXPECT_EQ(w.RunCount(), 1);

    // Another month on the year page redraws nothing; the month page is drawn when opened.
    w.MonthsCB->setCurrentIndex(1);
    EXPECT_EQ(w.RunCount(), 1);
    // The list of days follows the month and year: index 1 is February, and 2005 is no leap year.
    EXPECT_EQ(w.DaysCB->count(), 28);
    w.PC->setCurrentIndex(1);
    EXPECT_EQ(w.RunCount(), 2);
    EXPECT_EQ(w.MonthChart->TitleText(), "Monatsübersicht Gesamtverbindungsgebühren Februar 2005 für Nutzer Anna");
    EXPECT_EQ(bars(w.MonthChart).size(), 28u);
    // Index 1 is the 2nd of February, the day of the call that cost 4.0.
    EXPECT_EQ(bars(w.MonthChart)[1], 4);
}

TEST_F(StatisticWindowTest, VariantsSubVariantsAndTheBudgetOnOtherPages) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.MenuItem(4)->trigger();
    EXPECT_EQ(w.StatisticSelectBtn->text(), "Verbindungen");
    EXPECT_EQ(w.YearChart->Tag, 4);
    // This variant counts calls instead of adding charges, and Anna made two in March.
    EXPECT_EQ(bars(w.YearChart)[2], 2);
    EXPECT_EQ(w.YearChart->PhoneSet->color(), QColor(Qt::red));

    // A sub-item checks its parent and always draws.
    const int before = w.RunCount();
    w.MenuItem(897)->trigger();
    EXPECT_EQ(w.StatisticSelectBtn->text(), "Verbindungsziele");
    EXPECT_TRUE(w.MenuItem(6)->isChecked());
    EXPECT_EQ(w.RunCount(), before + 1);
    w.MenuItem(897)->trigger();
    EXPECT_EQ(w.RunCount(), before + 2);
    EXPECT_FALSE(w.YearChart->BarsActive());
    EXPECT_TRUE(w.YearChart->Chart->legend()->isVisible());
    // Three calls give two slices because "Mama" and "mama" are one target: 600 + 600 seconds make
    // 20 m, against 10 m for the other.
    ASSERT_EQ(w.YearChart->Pie->count(), 2);
    EXPECT_EQ(w.YearChart->Pie->slices()[0]->label(), "Oma &lt;b&gt;: 10 m"); // escaped for the chart
    EXPECT_EQ(w.YearChart->Pie->slices()[1]->label(), "Mama: 20 m");
    // Another submenu's item unchecks this one.
    w.MenuItem(699)->trigger();
    EXPECT_FALSE(w.MenuItem(897)->isChecked());
    EXPECT_TRUE(w.MenuItem(10)->isChecked());
    // Labels off hides the slices' marks.
    w.LabelsBtn->click();
    EXPECT_FALSE(w.YearChart->Pie->slices()[0]->isLabelVisible());
    // The button is a toggle, so a second click restores the labels for the steps that follow.
    w.LabelsBtn->click();

    // Budget on the year page, then the month page: phone charges there, and no budget item.
    w.MenuItem(9)->trigger();
    // No budget was stored for this user, so the chart shows a notice in place of a title.
    EXPECT_EQ(w.YearChart->TitleText(), "Keine Angaben!");
    w.PC->setCurrentIndex(1);
    // The month page has no budget variant, so the selection falls back to 1 and the menu's check
    // mark moves with it.
    EXPECT_TRUE(w.MenuItem(1)->isChecked());
    EXPECT_EQ(w.MonthChart->Tag, 1);
    EXPECT_EQ(w.MonthChart->TitleText(), "Monatsübersicht Gebühren März 2005 für Nutzer Anna");
    // The signal is emitted by hand to get the item states the menu has on opening, without
    // popping it up. The states are checked after it on both pages.
    emit w.SPopupMenu->aboutToShow();
    EXPECT_FALSE(w.MenuItem(9)->isEnabled());
    w.PC->setCurrentIndex(0);
    emit w.SPopupMenu->aboutToShow();
    EXPECT_TRUE(w.MenuItem(9)->isEnabled());
}

TEST_F(StatisticWindowTest, TheVariantSurvivesClosingAndReopening) {
    {
        // The inner scope destroys the first window before the second is built, so the second can
        // take its variant only from what was saved.
        TStatistikDlg w(ctx);
        showAndWait(w);
        w.MenuItem(898)->trigger();
        w.reject();
    }
    EXPECT_EQ(ini.SelItem, 6);
    EXPECT_EQ(ini.SelSubItem, 898);
    TTheRegIniFile reg;
    reg.RegKey = RegRoot::CurrentUser;
    reg.SetArea(settings::kInitializationKey);
    reg.Section = "Statistic";
    // The fallback of -1 differs from both expected values, so a missing entry fails the check
    // instead of passing unnoticed.
    EXPECT_EQ(reg.ReadInteger("SelItem", -1), 6);
    EXPECT_EQ(reg.ReadInteger("SelSubItem", -1), 898);

    TStatistikDlg w(ctx);
    showAndWait(w);
    EXPECT_EQ(w.StatisticSelectBtn->text(), "Verbindungsziele");
    EXPECT_TRUE(w.MenuItem(898)->isChecked());
    EXPECT_EQ(w.YearChart->Tag, 6);
    EXPECT_EQ(w.YearChart->TitleText(), "Jahresübersicht Verbindungsziele Januar 2005 - Dezember 2005 für Nutzer Anna");
    // The same 1200 seconds of calls are now shown in hours: 1200 / 3600 is about 0.33, which is
    // written without decimals as 0.
    EXPECT_EQ(w.YearChart->Pie->slices()[1]->label(), "Mama: 0 h");
}

TEST_F(StatisticWindowTest, UsersNeedRightThreeAndEveryUserIsTheFirstItem) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    grant3 = false;
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    // The refused choice must be undone in the list as well, so that the name shown still matches
    // the chart, and no run may be spent on it.
    w.UserNamesCB->setCurrentIndex(2);
    EXPECT_EQ(w.UserNamesCB->currentText(), "Anna");
    EXPECT_EQ(w.RunCount(), 1);

    grant3 = true;
    w.UserNamesCB->setCurrentIndex(0);
    EXPECT_EQ(w.RunCount(), 2);
    // March for everyone adds Bernd's 8 to Anna's 4, which makes 12.
    EXPECT_EQ(bars(w.YearChart)[2], 1.5 + 0.5 + 2 + 8);
    EXPECT_TRUE(w.YearChart->TitleText().endsWith("für Nutzer &lt;Alle Nutzer&gt;"));
}

TEST_F(StatisticWindowTest, ArrowsStepTheListsAndProviderNamesRedrawOnlyTargets) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.PC->setCurrentIndex(2);
    EXPECT_EQ(w.DayChart->TitleText(), "Tagesübersicht Gesamtverbindungsgebühren 15.03.2005 für Nutzer Anna");
    EXPECT_EQ(bars(w.DayChart).size(), 24u); // the hours 0 to 23
    // The call began at second 40000 of the day, and 40000 / 3600 is about 11.1, so its charge
    // falls into the slot of hour 11.
    EXPECT_EQ(bars(w.DayChart)[11], 2);
    w.DaysCB->setCurrentIndex(30);
    // Index 30 is the 31st, the last entry. The arrows stop at either end of the list and do not
    // wrap round.
    w.DaysUpDownDown->click();
    EXPECT_EQ(w.DaysCB->currentIndex(), 30);
    w.DaysCB->setCurrentIndex(0);
    w.DaysUpDownUp->click();
    EXPECT_EQ(w.DaysCB->currentIndex(), 0);
    w.DaysUpDownDown->click();
    EXPECT_EQ(w.DaysCB->currentText(), "2");
    EXPECT_EQ(w.DayChart->TitleText(), "Keine Verbindungen zur Auswertung!"); // nothing on the 2nd
    // Goes back to the 15th, which has a call, so that the following runs have something to draw.
    w.DaysCB->setCurrentIndex(14);

    int runs = w.RunCount();
    // Provider names play no part in the total charges, so the switch costs no run here. Once
    // target variant 899 is active, the same click must draw again.
    w.ProviderNamesBtn->click();
    EXPECT_EQ(w.RunCount(), runs);
    w.MenuItem(899)->trigger();
    runs = w.RunCount();
    w.ProviderNamesBtn->click();
    EXPECT_EQ(w.RunCount(), runs + 1);

    // No connection was stored for 2004, so stepping there must replace the old chart with the
    // notice and not leave it standing.
    w.YearsUpDownUp->click(); // 2004
    EXPECT_EQ(w.YearsCB->currentText(), "2004");
    EXPECT_EQ(w.DayChart->TitleText(), "Keine Verbindungen zur Auswertung!");
}

TEST_F(StatisticWindowTest, SavedBitmapAndSvgReadBackAndThePrintShowsTheTitle) {
    TStatistikDlg w(ctx);
    w.resize(800, 600);
    showAndWait(w);
    const QString bmp = QString::fromStdString((dirs.root / "chart.bmp").string());
    ModalAnswers::push([&](QDialog& d) {
        auto& f = dynamic_cast<QFileDialog&>(d);
        EXPECT_EQ(f.windowTitle(), "Statistik speichern unter");
        f.selectFile(bmp);
        f.selectNameFilter(QStringLiteral("Bitmap (*.bmp)"));
        return int(QDialog::Accepted);
    });
    w.SaveBtn->click();
    QImage image(bmp);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);

    // This name has no extension on purpose: the file is later read as chart.svg, so the chosen
    // filter has to supply the ending.
    const QString svg = QString::fromStdString((dirs.root / "chart").string());
    ModalAnswers::push([&](QDialog& d) {
        auto& f = dynamic_cast<QFileDialog&>(d);
        f.selectFile(svg);
        f.selectNameFilter(QStringLiteral("SVG-Grafik (*.svg)"));
        return int(QDialog::Accepted);
    });
    w.SaveBtn->click();
    std::ifstream in((dirs.root / "chart.svg").string());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("Jahresübersicht Gesamtverbindungsgebühren"), std::string::npos);

    const QString pdf = QString::fromStdString((dirs.root / "chart.pdf").string());
    printToPdf(w, pdf);
    // Stops here if no file was written, since reading the text of a missing page would only blur
    // the cause.
    ASSERT_TRUE(std::filesystem::exists(pdf.toStdString()));
    const QString printed = PdfText(pdf);
    EXPECT_TRUE(printed.contains(QStringLiteral("Jahresübersicht Gesamtverbindungsgebühren"))) << printed.toStdString();

    // A cancelled dialog outputs nothing.
    ModalAnswers::push([](QDialog&) { return int(QDialog::Rejected); });
    w.PrintBtn->click();
    // An empty queue proves that the dialog really opened and took its answer.
    EXPECT_TRUE(ModalAnswers::empty());
}

// "Speichern" and "Drucken" offer their files in the desktop's documents folder: the chooser opens
// there, and the print dialog's PDF file is "Statistik.pdf" there.
TEST_F(StatisticWindowTest, SaveAndPrintStartInTheDocumentsFolder) {
    const std::filesystem::path documents = dirs.root / "Dokumente";
    std::filesystem::create_directories(documents);
    // Declared before the window, so the documents folder is set up when the window's dialogs ask
    // for it and stays so until the window is gone.
    DesktopDocuments desktop(dirs.root / "desktop-config", documents);
    TStatistikDlg w(ctx);
    showAndWait(w);
    QString folder, file;
    ModalAnswers::push([&](QDialog& d) {
        // The folder is read while the dialog is open, and the rejection then makes sure that
        // nothing is saved.
        folder = dynamic_cast<QFileDialog&>(d).directory().absolutePath();
        return int(QDialog::Rejected);
    });
    w.SaveBtn->click();
    ModalAnswers::push([&](QDialog& d) {
        // Looks up the print dialog's own input field by its object name. If there is no such
        // field, file stays empty and the comparison at the end fails.
        if (auto* field = d.findChild<QLineEdit*>(QStringLiteral("filename"))) file = field->text();
        return int(QDialog::Rejected);
    });
    w.PrintBtn->click();
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(folder.toStdString(), documents.string());
    EXPECT_EQ(file.toStdString(), (documents / "Statistik.pdf").string());
}

TEST_F(StatisticWindowTest, TitlesAreWholeInTheSavedAndThePrintedChart) {
    TStatistikDlg w(ctx); // at its default size
    showAndWait(w);
    w.UserNamesCB->setCurrentIndex(0); // every user: the longest title
    const QString title = w.YearChart->PlainTitle();
    ASSERT_EQ(title, QStringLiteral("Jahresübersicht Gesamtverbindungsgebühren Januar 2005 - Dezember 2005 für "
                                    "Nutzer <Alle Nutzer>"));
    EXPECT_GT(w.YearChart->TitleLines().size(), 1); // too wide for one line

    // Saved: the texts of the drawing in their order hold the whole title.
    const QStringList texts = SvgTexts(w.ChartSvg());
    // The title is drawn as several lines, each a text of its own, so the pieces are joined with
    // blanks and surplus blanks removed before the search for the whole title.
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).simplified().contains(title)) << texts.join(QLatin1Char('|')).toStdString();

    // Printed: the text read back from the page holds it as well.
    const QString pdf = QString::fromStdString((dirs.root / "title.pdf").string());
    printToPdf(w, pdf);
    const QString printed = PdfText(pdf);
    EXPECT_TRUE(printed.contains(title)) << printed.toStdString();
}

TEST_F(StatisticWindowTest, CopiesNeedRightEighteen) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    QClipboard* clip = QGuiApplication::clipboard();
    // A known text is put on the clipboard first, so that a refused copy can be told from one that
    // wrote something.
    clip->setText(QStringLiteral("vorher"));
    grant18 = false;
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    w.CopyToClipBoardBtn->click();
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    w.ClipboardPopupMenu->actions()[1]->trigger();
    EXPECT_EQ(clip->text(), "vorher");
    // A refused choice must not become the current format either: the first entry keeps its check
    // mark.
    EXPECT_TRUE(w.ClipboardPopupMenu->actions()[0]->isChecked());
    // Save and print are refused the same way, without their dialogs.
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    // No answer is queued for a dialog here, because the right is asked for before one would open.
    w.SaveBtn->click();
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    w.PrintBtn->click();

    grant18 = true;
    w.CopyToClipBoardBtn->click();
    EXPECT_FALSE(clip->image().isNull());
    // Triggering a format entry copies at once, with no further click on the copy button.
    w.ClipboardPopupMenu->actions()[1]->trigger();
    EXPECT_EQ(w.ClipboardPopupMenu->actions()[1]->text(), "Als SVG-Grafik in Zwischenablage kopieren");
    ASSERT_TRUE(clip->mimeData()->hasFormat(QStringLiteral("image/svg+xml")));
    EXPECT_TRUE(clip->mimeData()->data(QStringLiteral("image/svg+xml")).contains("<svg"));

    // Every user's title holds "<" and ">": the SVG stays well-formed.
    w.UserNamesCB->setCurrentIndex(0);
    w.ClipboardPopupMenu->actions()[1]->trigger();
    const QByteArray svg = clip->mimeData()->data(QStringLiteral("image/svg+xml"));
    // Reads the document to its end, since a stray "<" from the title would show up as a parse
    // error only on reaching it.
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(svg.contains("für Nutzer &lt;Alle Nutzer&gt;"));
}

TEST_F(StatisticWindowTest, SharesOfNothingShowTheFailureAndTheWindowStaysUsable) {
    // A call that cost nothing, alone on the 1st of March: the sum is 0, so there is no whole of
    // which shares could be taken.
    add("Anna", "01032005", 3600, 0, 0, "Null");
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.PC->setCurrentIndex(2);
    w.DaysCB->setCurrentIndex(0);
    messages.expect("Bei der Erstellung der Statistik ist eine Exception aufgetreten!");
    w.MenuItem(799)->trigger();
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().caption, "Kalmora 3.75");
    // After the failure the chart is left blank, with neither title nor bars, while the pages and
    // housekeeping are switched on again as after a normal run.
    EXPECT_EQ(w.DayChart->TitleText(), "");
    EXPECT_FALSE(w.DayChart->BarsActive());
    EXPECT_FALSE(w.Busy());
    EXPECT_TRUE(w.PC->isEnabled());
    EXPECT_TRUE(housekeeping);
    // Another day draws the shares of what it has.
    w.DaysCB->setCurrentIndex(14);
    // On the 15th Anna has 2.0 in phone charges and 0 from the provider. The pie keeps both
    // slices, even the one that is zero.
    EXPECT_EQ(w.DayChart->Pie->count(), 2);
}

TEST_F(StatisticWindowTest, HelpModeShowsTheHelpOfTheNextClickedControl) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.ContextHelpBtn->click();
    EXPECT_FALSE(w.PC->isEnabled());
    // The press reaches the window over the disabled list.
    QTest::mouseClick(&w, Qt::LeftButton, {}, w.YearsCB->mapTo(&w, w.YearsCB->rect().center()));
    EXPECT_EQ(help.popups, (std::vector<std::uint32_t>{620013}));
    // Help mode lasts for one click: after it the pages are enabled again and the button is up.
    EXPECT_TRUE(w.PC->isEnabled());
    EXPECT_FALSE(w.ContextHelpBtn->isChecked());
}

// "3D": each bar in sight gets a top and a side face, the pie a rim under it; off, the chart is flat.
// The saved picture shows the faces beside the bars.
TEST_F(StatisticWindowTest, The3DViewGivesTheBarsFacesAndThePieARim) {
    TStatistikDlg w(ctx);
    w.resize(800, 600);
    showAndWait(w);
    TStatisticChart* chart = w.YearChart;
    ASSERT_TRUE(chart->BarsActive());
    ASSERT_TRUE(w.Button3D->isEnabled());
    ASSERT_TRUE(w.Button3D->isChecked()); // down at the start
    int bars = 0;
    // The local counter hides the method of the same name, hence this->. Two months have a value
    // above 0, February and March.
    for (double v : this->bars(chart)) bars += v > 0;
    ASSERT_GT(bars, 0);
    EXPECT_TRUE(chart->Is3D());
    // Each visible bar has two faces, so the two bars give 4. Months without a value must not add
    // any.
    EXPECT_EQ(chart->ShownBarFaces(), 2 * bars);
    EXPECT_EQ(chart->ShownPieLayers(), 0);
    const QImage deep = chart->ToImage();

    w.Button3D->click();
    EXPECT_FALSE(chart->Is3D());
    EXPECT_EQ(chart->ShownBarFaces(), 0);
    const QImage flat = chart->ToImage();
    // The counters alone could change without any effect on the drawing, so the two rendered
    // pictures are compared too.
    EXPECT_NE(deep, flat);

    // A pie variant: the rim shows in 3D only, and follows the switch.
    w.MenuItem(897)->trigger();
    ASSERT_FALSE(chart->BarsActive());
    // The view is flat at this point, since the switch was clicked off above, so a rim may appear
    // only after the next click.
    EXPECT_EQ(chart->ShownPieLayers(), 0);
    EXPECT_EQ(chart->ShownBarFaces(), 0);
    w.Button3D->click();
    EXPECT_GT(chart->ShownPieLayers(), 0);
    EXPECT_EQ(chart->ShownBarFaces(), 0);
    // The rim's slices stay out of the legend.
    int rimMarkers = 0;
    // Counts visible legend markers that belong to a series other than the pie itself; one of
    // these would list a target twice.
    for (QLegendMarker* m : chart->Chart->legend()->markers()) rimMarkers += m->series() != chart->Pie && m->isVisible();
    EXPECT_EQ(rimMarkers, 0);
    EXPECT_EQ(chart->Chart->legend()->markers(chart->Pie).size(), chart->Pie->count());
    // Switching pages takes the switch along.
    w.PC->setCurrentIndex(1);
    EXPECT_TRUE(w.ActiveChart()->Is3D());
}

// The tool buttons carry their own help contexts.
TEST_F(StatisticWindowTest, HelpModeOnAToolButtonShowsItsHelp) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.ContextHelpBtn->click();
    // The click goes to the window at the button's position and not to the button, as the controls
    // are disabled in help mode.
    QTest::mouseClick(&w, Qt::LeftButton, {}, w.Button3D->mapTo(&w, w.Button3D->rect().center()));
    EXPECT_EQ(help.popups, (std::vector<std::uint32_t>{help::kStat3D}));
}

TEST_F(StatisticWindowTest, F1ShowsTheHelpOfTheFocusedControl) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // this.
    w.MonthsCB->setFocus();
    // The key is sent to the window, not to the list, so the window itself has to find the topic
    // of the focused control.
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(help.shown, (std::vector<std::uint32_t>{620012}));
}

// F1 reaches the window as a key does (to the part that has the keyboard, or to the window) and
// opens a topic whatever the user did before: the part's own, else the window's.
TEST_F(StatisticWindowTest, F1OpensATopicAfterAnyAct) {
    // Each row pairs an act with the topic F1 must open afterwards. Clicks on the chart and on a
    // tab expect the window's general topic, and a click on a tool button that button's own.
    const struct {
        const char* name;
        std::function<void(TStatistikDlg&)> act;
        std::uint32_t topic; // 0: the topic of whatever has the keyboard at the start
    } rows[] = {
        {"just opened", [](TStatistikDlg&) {}, 0},
        {"chart clicked",
         [](TStatistikDlg& w) {
             // A graphics view receives its mouse events through its viewport, so the click is
             // aimed there.
             QWidget* chart = w.ActiveChart()->View->viewport();
             QTest::mouseClick(chart, Qt::LeftButton, {}, chart->rect().center());
         },
         help::kStatistics},
        {"tab clicked",
         [](TStatistikDlg& w) {
             QTabBar* tabs = w.PC->tabBar();
             QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
         },
         help::kStatistics},
        {"tool button clicked", [](TStatistikDlg& w) { QTest::mouseClick(w.LabelsBtn, Qt::LeftButton); },
         help::kStatLabels},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh window, so that no focus or mode from the previous act can
        // influence the next.
        TStatistikDlg w(ctx);
        showAndWait(w);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        row.act(w);
        // Topics are cleared after the act, so that the one entry expected below can only come
        // from the key.
        help.shown.clear();
        // Sending the key to the native window lets Qt pass it on by its usual focus rules, as
        // with a real keyboard.
        QTest::keyClick(w.windowHandle(), Qt::Key_F1);
        ASSERT_EQ(help.shown.size(), 1u) << "no topic";
        if (row.topic) {
            EXPECT_EQ(help.shown.front(), row.topic);
        }
    }
}

// F1 on a focused command of the tool bar opens that command's topic.
TEST_F(StatisticWindowTest, F1OnAToolButtonOpensItsTopic) {
    TStatistikDlg w(ctx);
    showAndWait(w);
    w.activateWindow();
    // The context help button is among them: it is only focused and never clicked, so help mode
    // does not start and F1 opens its topic like the others.
    const std::pair<QToolButton*, std::uint32_t> buttons[] = {
        {w.StatisticSelectBtn, help::kStatVariant}, {w.Button3D, help::kStat3D},
        {w.LabelsBtn, help::kStatLabels},           {w.ProviderNamesBtn, help::kStatProviderNames},
        {w.PrintBtn, help::kStatPrint},             {w.SaveBtn, help::kStatSave},
        {w.CopyToClipBoardBtn, help::kStatCopy},    {w.ContextHelpBtn, help::kStatContextHelp},
    };
    for (const auto& [button, topic] : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        help.shown.clear();
        button->setFocus();
        // Without the focus the key press would prove nothing about a focused button, so the test
        // stops here if the button cannot take it.
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_F1);
        EXPECT_EQ(help.shown, (std::vector<std::uint32_t>{topic}));
    }
}

} // namespace
} // namespace kalmora::test
