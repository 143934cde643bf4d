// The report commands: the overview page, the windows each report action opens, their refusals
// and the printout of the marked rows.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QProcess>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>

#include "components/TCheckBoxGrid.h"
#include "dialogs/ModalRun.h"
#include "platform/Paths.h"
#include "reports/TextPrinter.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/TMonthCalcHTMLDlg.h"
#include "settings/TMyTools.h"
#include "shell/commands/MonthView.h"
#include "shell/windows/OverviewReport.h"
#include "shell/commands/ReportCommands.h"

#include "shell/road/RoadFixture.h"

namespace kalmora {

namespace {

// The tests run without a printer whatever the machine has: the printer list comes from a CUPS
// server that does not exist. Set before any printer is made.
const bool kNoPrinters = qputenv("CUPS_SERVER", "/nonexistent/kalmora-tests/cups.sock");

// Runs the external pdftotext program on the file and reads the page text from its standard
// output, which the lone "-" argument selects. An empty string comes back on failure, so a test
// that looks for missing text should first find some text that must be there.
QString pdfText(const fs::path& pdf) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf.string()),
                                             QStringLiteral("-")});
    // Also false when the program could not be started, so a machine without pdftotext gives empty
    // text after at most 20 seconds.
    if (!text.waitForFinished(20000)) return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Formats with a letter for the kind and the plain number behind it, so an expected page shows
// which formatter a placeholder went through: 1.5 as money gives "M1.50", 60 as a duration gives
// "H60".
overview::Formats testFormats() {
    return {[](double amount) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "M%.2f", amount);
                return std::string(buf);
            },
            [](std::int64_t seconds) { return "H" + std::to_string(seconds); }};
}

// Start and end are seconds since midnight and the date is written day, month, year without
// separators. The serial of 1 makes the record count; DurationsOfADate sets it to -1 to get one
// that does not.
TConnectionRecord record(const char* date, std::int32_t start, std::int32_t end, double charge, double provider) {
    TConnectionRecord r{};
    auto c = Conn(r);
    c.SetSerial(1);
    c.SetDate(date);
    c.SetStart(start);
    c.SetEnd(end);
    c.SetCharge(charge);
    c.SetProviderCharge(provider);
    return r;
}

} // namespace

// The figures all differ, so two placeholders that were mixed up would show in the result. The
// template names <!--1--> twice: the first becomes "H60", the second stays as it is, because a
// placeholder is replaced only at its first occurrence.
TEST(OverviewPage, EveryPlaceholderOnce) {
    overview::Figures f;
    f.Year = 2026;
    f.Today = {60, 1.5};
    f.Yesterday = {120, 0.2};
    f.PeriodSeconds = 3600;
    f.ShownPeriodCharges = 9.99;
    f.YearSeconds = 7200;
    f.ShownYearCharges = 20;
    f.Budget = 10;
    f.BudgetUsed = 9;
    const std::string page = overview::BuildPage(
        "<!--COPYJAHR-->|<!--0-->|<!--1-->|<!--2-->|<!--3-->|<!--4-->|<!--5-->|<!--6-->|<!--7-->|<!--8-->|"
        "<!--11-->|<!--12-->|<!--1-->",
        f, testFormats());
    EXPECT_EQ(page, "2026|Kalmora 3.75|H60|M1.50|H120|M0.20|H3600|M9.99|H7200|M20.00|M10.00|M9.00|<!--1-->");
}

TEST(OverviewPage, ProviderRowsAndDashes) {
    const std::string rowTemplate = "<!--PROVIDER-->(<!--PName-->;<!--9-->;<!--10-->)<!--PROVIDER-->";
    struct Case {
        // Seconds in each. A negative remaining value means unknown and falls back to the free
        // amount; otherwise the running connection is subtracted, so 100 left with 30 running
        // gives 70, and 100 with 100 running gives 0, shown as a dash.
        std::int64_t free, remaining, running;
        // Adds the "pro Tag" and "heute noch übrig" wording, but only behind an amount: a free
        // value of 0 stays a bare dash even for a daily grant.
        bool perDay;
        const char* row;
    } cases[] = {
        {3600, 1800, 0, false, "(P;H3600;H1800)"},
        {600, 500, 0, true, "(P;H600 pro Tag;H500 heute noch übrig)"},
        {0, 0, 0, false, "(P;-;-)"},
        {0, 5, 0, true, "(P;-;H5 heute noch übrig)"},
        {3600, -1, 0, false, "(P;H3600;H3600)"},   // not known: the grant counts
        {3600, 100, 30, false, "(P;H3600;H70)"},   // the running connection's use is taken off
        {3600, 100, 100, false, "(P;H3600;-)"},    // ... down to nothing
    };
    for (const Case& c : cases) {
        overview::Figures f;
        f.Providers.push_back({"P", c.free, c.remaining, c.running, c.perDay});
        // The first PROVIDER mark stays in the page in front of the rows and the second one is
        // removed, hence the mark before the expected row.
        EXPECT_EQ(overview::BuildPage(rowTemplate, f, testFormats()), std::string("<!--PROVIDER-->") + c.row)
            << c.free << " " << c.remaining << " " << c.running;
    }

    // A budget of zero or less dashes out both fields, even with 5 already used. With a budget of
    // 10, a use of 0 is a real figure and prints as "M0.00".
    struct BudgetCase {
        double budget, used;
        const char* text;
    } budgets[] = {{0, 5, "-|-"}, {-1, 0, "-|-"}, {10, 0, "M10.00|M0.00"}};
    for (const BudgetCase& b : budgets) {
        overview::Figures f;
        f.Budget = b.budget;
        f.BudgetUsed = b.used;
        EXPECT_EQ(overview::BuildPage("<!--11-->|<!--12-->", f, testFormats()), b.text) << b.budget;
    }
}

TEST(OverviewPage, RowTemplateOncePerEntry) {
    overview::Figures f;
    for (const char* name : {"A", "B", "C"}) f.Providers.push_back({name, 0, 0, 0, false});
    // A row template without placeholders is copied unchanged; text around the marks stays.
    EXPECT_EQ(overview::BuildPage("a<!--PROVIDER--><tr></tr><!--PROVIDER-->b", f, testFormats()),
              "a<!--PROVIDER--><tr></tr><tr></tr><tr></tr>b");
    // Rows are joined without a separator, giving "ABC", and placeholders behind the second mark
    // are still filled in.
    EXPECT_EQ(overview::BuildPage("<!--PROVIDER--><!--PName--><!--PROVIDER-->|<!--11-->", f, testFormats()),
              "<!--PROVIDER-->ABC|-");
    // No entry: the row template drops out. One mark only: no rows, nothing removed.
    f.Providers.clear();
    EXPECT_EQ(overview::BuildPage("a<!--PROVIDER-->x<!--PROVIDER-->b", f, testFormats()), "a<!--PROVIDER-->b");
    // With an entry present again, the missing row can only come from the missing second mark, not
    // from an empty list.
    f.Providers.push_back({"A", 0, 0, 0, false});
    EXPECT_EQ(overview::BuildPage("a<!--PROVIDER-->x", f, testFormats()), "a<!--PROVIDER-->x");
}

// The provider name carries markup characters and a complete placeholder. Were it inserted raw,
// its <!--11--> would come before the real one and take that replacement; escaped to
// &lt;!--11--&gt; it no longer matches, and the real one at the end gets its dash.
TEST(OverviewPage, SubstitutedValuesAreEscaped) {
    overview::Figures f;
    f.Providers.push_back({"<&\">'<!--11-->", 0, 0, 0, false});
    overview::Formats formats = testFormats();
    // The text a formatter returns has to be escaped as well, not just the names.
    formats.Money = [](double) { return std::string("<b>"); };
    const std::string page =
        overview::BuildPage("<!--2-->|<!--PROVIDER--><!--PName--><!--PROVIDER-->|<!--11-->", f, formats);
    EXPECT_EQ(page, "&lt;b&gt;|<!--PROVIDER-->&lt;&amp;&quot;&gt;&#39;&lt;!--11--&gt;|-");
}

TEST(OverviewPage, DurationsOfADate) {
    std::vector<TConnectionRecord> records{
        record("16032026", 86340, 60, 0.30, 0.0),  // 23:59 to 00:01: 120 s
        record("16032026", 36000, 36030, 0.50, 0.10),
        record("15032026", 36000, 40000, 9.0, 9.0), // another day
    };
    TConnectionRecord dead = record("16032026", 0, 1000, 5, 5);
    // A negative serial takes the record out of the totals. Counted, it would add 1000 seconds and
    // 10.00 to the same date.
    Conn(dead).SetSerial(-1);
    records.push_back(dead);
    const overview::Totals t = overview::TotalsOfDate(records, "16032026");
    // An end before the start runs past midnight: 86400 - 86340 + 60 = 120 seconds, all counted on
    // the start date. The second record adds 30.
    EXPECT_EQ(t.Seconds, 150);
    // The connection charge and the provider charge are added together: 0.30 + 0.50 + 0.10. Such
    // decimal sums are not exact in binary, so the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(t.Charges, 0.90);
}

// Enters connections through the engine and answers modal windows from the ModalAnswers queue.
// Answers are queued before the command runs, because the window opens and closes inside that
// call; afterwards the queue tells whether they were used.
class ReportCommandsTest : public ConnectionRoadTest {
protected:
    // The queue is static and outlives the test, so answers left by a failed test must not reach
    // the next one.
    ~ReportCommandsTest() override { ModalAnswers::clear(); }

    ReportCommands& cmds() { return shell->ReportCmds(); }
    // Enters a connection for Anna by way of the engine. The month view does not follow by itself
    // here: tests that need the grid call showMarch() afterwards.
    void add(const char* date, std::int32_t start, std::int32_t end, double charge) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = date;
        v.start = start;
        v.end = end;
        v.medium = "Modem";
        v.charge = charge;
        v.zoneName = "Test";
        v.bandLabel = "Tag";
        TPeriodCounts counts{};
        TPeriodSums sums{};
        // ASSERT leaves only this helper; the calling test goes on after a failed entry.
        ASSERT_TRUE(shell->Engine().AddEntry(v, counts, sums));
    }
    // Puts March 2026 into the engine first, since the year box and the month view are then
    // brought into line with what the engine holds.
    void showMarch() {
        shell->Engine().ShownPeriod = 3;
        shell->Engine().ShownYear = 2026;
        shell->Month().SyncYearBox();
        shell->Month().LoadMonthView(false);
    }
    // The month view's row that shows `text` in any cell; -1 when none does.
    int rowShowing(const char* text) {
        // Row 0 is the heading, so the search starts at 1; two connections make a grid of three
        // rows.
        const TCheckBoxGrid& grid = *shell->Main().Connections;
        for (int row = 1; row < grid.RowCount(); ++row)
            for (int col = 0; col < grid.ColCount(); ++col)
                if (grid.Cells(col, row).find(text) != std::string::npos) return row;
        return -1;
    }
    // The answer for a dialog that must not be shown.
    static void forbid(const char* what) {
        // Queues an answer that fails the test if a window takes it. The caller then expects
        // ModalAnswers::clear() to return false, meaning the answer was still waiting. Only the
        // pointer is kept, so pass a string literal.
        ModalAnswers::push([what](QDialog& d) {
            ADD_FAILURE() << what << " opened " << d.objectName().toStdString();
            return int(QDialog::Rejected);
        });
    }
    // Without a follow-up function the window is simply rejected. Windows take their answers in
    // the order queued, so a chain of windows needs one call for each, in opening order.
    static void expectDialog(const char* name, std::function<int(QDialog&)> then = {}) {
        ModalAnswers::push([name, then](QDialog& d) {
            EXPECT_EQ(d.objectName().toStdString(), name);
            return then ? then(d) : int(QDialog::Rejected);
        });
    }
    fs::path overviewPage() const { return dirs.state / "kalmora" / overview::PageName; }
};

TEST_F(ReportCommandsTest, EachActionOpensItsWindow) {
    start();
    // Clicks a real button of the window and hands back the result its own handler set, so the
    // choice takes the same way as a user's. The button is looked up by object name without a null
    // check: a renamed one crashes the test.
    auto press = [](const char* button, bool external = false) {
        return [button, external](QDialog& d) {
            // Ticked before the button, because the click is what ends the choice and passes it
            // on.
            if (external) d.findChild<QCheckBox*>("ExternalBrowserChkBox")->setChecked(true);
            d.findChild<QPushButton*>(button)->click();
            return d.result();
        };
    };
    struct Case {
        const char* action;
        // In opening order: a choice that leads to a second window lists both.
        std::vector<std::pair<const char*, std::function<int(QDialog&)>>> dialogs;
    } cases[] = {
        {"Monatsabrechnungzeigen1", {{"MonthReportChoiceDlg", press("BitmapBtn")}, {"TMonthCalcDlg", {}}}},
        {"Monatsabrechnung1",
         {{"MonthReportChoiceDlg", press("HtmlBtn", true)},
          {"TMonthCalcHTMLDlg",
           [](QDialog& d) {
               // The external browser ticked in the choice window has to arrive here as an
               // embedded browser switched off.
               EXPECT_FALSE(dynamic_cast<TMonthCalcHTMLDlg&>(d).UseEmbeddedBrowser);
               return int(QDialog::Rejected);
           }}}},
        {"Monatsabrechnung1", {{"MonthReportChoiceDlg", press("CancelBtn")}}},
        {"Statistik", {{"TStatistikDlg", {}}}},
        {"Drucken1", {{"PrintDlg", {}}}},
        {"Datenexportieren1", {{"ImportExportDlg", {}}}},
        {"Kalender1", {{"CalendarForm", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        for (const auto& [name, then] : c.dialogs) expectDialog(name, then);
        shell->Main().Actions().updateActionStates();
        EXPECT_TRUE(shell->Main().Actions().trigger(c.action));
        // True only when all queued answers were taken. The call also empties the queue, so a
        // failed case does not disturb the following one.
        EXPECT_TRUE(ModalAnswers::clear()) << "a window was not shown";
    }
    // The list window's statistics go the same way.
    expectDialog("TStatistikDlg");
    shell->MoreDlgs().MainWindow().ShowStatistics();
    EXPECT_TRUE(ModalAnswers::clear());
    EXPECT_TRUE(messages.done());
}

TEST_F(ReportCommandsTest, TheMonthToolBarOpensTheReportWindows) {
    start();
    const std::pair<const char*, const char*> cases[] = {
        {"MonthCBtn", "MonthReportChoiceDlg"},
        {"StatistikBtn", "TStatistikDlg"},
        {"PrintBtn", "PrintDlg"},
    };
    shell->Main().Actions().updateActionStates();
    for (const auto& [button, window] : cases) {
        SCOPED_TRACE(button);
        auto* b = shell->Main().findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr);
        // The window is rejected at once, so the month choice leads to no second window here,
        // unlike in EachActionOpensItsWindow.
        expectDialog(window);
        b->click();
        EXPECT_TRUE(ModalAnswers::clear()) << "a window was not shown";
    }
    // The overview button reaches the overview (here: its missing template).
    messages.expect("Kann Vorlagendatei \"ueberblick.htm\" nicht finden");
    // No template has been written in this test, so the message alone proves that the button is
    // connected to the overview.
    shell->Main().findChild<QToolButton*>("OverviewBtn")->click();
    EXPECT_TRUE(messages.done());

    // While the window is busy the buttons follow their commands: only the overview stays.
    shell->Main().BeginBusy();
    // BeginBusy() alone is not relied on: the states are worked out again before the buttons are
    // looked at.
    shell->Main().Actions().updateActionStates();
    for (const char* name : {"MonthCBtn", "StatistikBtn", "PrintBtn"})
        EXPECT_FALSE(shell->Main().findChild<QToolButton*>(name)->isEnabled()) << name;
    EXPECT_TRUE(shell->Main().Actions().action("Ueberblick1")->isEnabled());
    shell->Main().EndBusy();
}

TEST_F(ReportCommandsTest, OutputsNeedTheirRightAndAnIdleWindow) {
    start();
    // Value-initialised, so no right is granted; Bert then becomes the current user and meets the
    // refusals.
    TUserRights none{};
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, none));
    shell->Main().State.CurrentUser = "Bert";
    for (const char* action : {"Drucken1", "Datenexportieren1", "MarkierteVerbindungendrucken1"}) {
        forbid(action);
        messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
        shell->Main().Actions().updateActionStates();
        // True although the command is refused: it tells that the command was reached, not that it
        // did its work. Missing rights do not disable the action, they are answered with a
        // message.
        EXPECT_TRUE(shell->Main().Actions().trigger(action)) << action;
        EXPECT_TRUE(messages.done()) << action;
        // False means the forbidden answer was still queued, so no window opened; it is also
        // removed before the next action.
        EXPECT_FALSE(ModalAnswers::clear()) << action << ": a window was opened";
    }

    // While the main window is busy only the overview, the marked rows' printout and the
    // calendar stay available.
    shell->Main().BeginBusy();
    shell->Main().Actions().updateActionStates();
    const std::pair<const char*, bool> enabled[] = {
        {"Monatsabrechnungzeigen1", false}, {"Monatsabrechnung1", false}, {"Statistik", false},
        {"Drucken1", false},                {"Datenexportieren1", false}, {"Ueberblick1", true},
        {"MarkierteVerbindungendrucken1", true}, {"Kalender1", true}};
    for (const auto& [name, on] : enabled) EXPECT_EQ(shell->Main().Actions().action(name)->isEnabled(), on) << name;
    shell->Main().EndBusy();
}

TEST_F(ReportCommandsTest, ExportIsRefusedDuringAConnection) {
    start();
    shell->Main().State.Metering = true;
    forbid("Datenexportieren1");
    messages.expect("Während einer Gebührenaufzeichnung können keine Daten importiert oder exportiert werden!");
    // Called directly, so the refusal is tested in the command itself and does not depend on
    // whether the action is enabled.
    cmds().Datenexportieren1Click();
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(ModalAnswers::clear());
    shell->Main().State.Metering = false;
}

TEST_F(ReportCommandsTest, OverviewPageIsWrittenPrivatelyAndOpened) {
    start();
    // The temporary stream is closed at the end of the statement, so the template is complete on
    // disk before the command reads it.
    std::ofstream(programDir / "ueberblick.htm") << "<p><!--1--></p><p><!--2--></p><p><!--3--></p><p><!--11--></p>";
    add("16032026", 86340, 60, 0.30); // today 23:59:00 to 00:01:00
    add("15032026", 36000, 36010, 0.05);
    ASSERT_TRUE(shell->Main().Actions().trigger("Ueberblick1"));
    EXPECT_TRUE(messages.done());
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(fs::path(launcher.opened[0]), overviewPage());
    struct stat st {};
    ASSERT_EQ(::stat(overviewPage().c_str(), &st), 0);
    // Only the owner may read or write the page, since it holds a user's connection figures.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TCalcFileIO& e = shell->Engine();
    // Built with the engine's own formatters, so the test checks which figure lands where and not
    // how it is written: 120 seconds and 0.30 for today, 10 seconds for yesterday, and a dash
    // because no budget is set.
    const std::string expected = "<p>" + text::htmlEscape(e.HoursText(true, 120)) + "</p><p>" +
                                 text::htmlEscape(e.MoneyText(0.30)) + "</p><p>" +
                                 text::htmlEscape(e.HoursText(true, 10)) + "</p><p>-</p>";
    EXPECT_EQ(paths::readFile(overviewPage()).value_or(""), expected);
    // A null override cursor means the wait cursor, if one was set, has been taken back.
    EXPECT_FALSE(QApplication::overrideCursor());

    // The browser that does not open: said when the desktop answers.
    launcher.starts = false;
    // The failure is not known when this call returns. The message is therefore expected only
    // afterwards and comes with launcher.answer(); one shown earlier would be unexpected.
    cmds().OverviewReport();
    messages.expect("Konnte Standard-Browser nicht öffnen!");
    launcher.answer();
    EXPECT_TRUE(messages.done());
}

TEST_F(ReportCommandsTest, OverviewWithoutTemplate) {
    start();
    messages.expect("Kann Vorlagendatei \"ueberblick.htm\" nicht finden, installieren Sie Kalmora neu!");
    ASSERT_TRUE(shell->Main().Actions().trigger("Ueberblick1"));
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_FALSE(fs::exists(overviewPage()));
    // The early exit has to give the cursor back too.
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_F(ReportCommandsTest, MarkedRowsArePrinted) {
    start();
    add("16032026", 36000, 36300, 0.30); // 10:00
    add("16032026", 39600, 39720, 0.60); // 11:00 to 11:02
    showMarch();
    TCheckBoxGrid& grid = *shell->Main().Connections;
    ASSERT_EQ(grid.RowCount(), 3);
    // The row is searched for, so the test does not depend on the order in which the view lists
    // connections.
    const int eleven = rowShowing("11:00");
    ASSERT_GT(eleven, 0);
    // Columns 1 to 2 of a single row: left, top, right, bottom.
    grid.SetSelection({1, eleven, 2, eleven});

    reports::MemoryTextSink sink;
    // Only the address is stored, so the sink has to live until the last print of this test.
    cmds().PrintSink = &sink;
    int setups = 0;
    // Counts the calls and reports success each time, as the raised counter is above zero.
    cmds().SetupPrinter = [&setups](QPrinter&) { return ++setups > 0; };
    // Remembered so that printing can be shown to leave the timer as it found it, whether it was
    // on or off.
    const bool housekeeping = shell->HouseKeepingTimer().GetEnabled();
    ASSERT_TRUE(shell->Main().Actions().trigger("MarkierteVerbindungendrucken1"));
    EXPECT_EQ(setups, 1);
    ASSERT_EQ(sink.Jobs.size(), 1u);
    const QString text = sink.Jobs[0].Lines.join('\n');
    // The printout shows durations: two minutes for the 11:00 connection, five for the other.
    EXPECT_TRUE(text.contains("00:02:00")) << text.toStdString();
    EXPECT_FALSE(text.contains("00:05:00")) << text.toStdString();
    EXPECT_EQ(shell->HouseKeepingTimer().GetEnabled(), housekeeping);

    // The whole grid through the list window's hook: both rows.
    grid.SetSelection({1, 0, 2, 2});
    // The selection starts at row 0, yet the heading does not get in the way: both connections are
    // printed, as a second job in the same sink.
    shell->MoreDlgs().MainWindow().PrintMarkedConnections(grid);
    ASSERT_EQ(sink.Jobs.size(), 2u);
    const QString both = sink.Jobs[1].Lines.join('\n');
    EXPECT_TRUE(both.contains("00:02:00") && both.contains("00:05:00")) << both.toStdString();

    // A printer set-up that cannot be opened prints nothing.
    cmds().SetupPrinter = [](QPrinter&) { return false; };
    messages.expect("Kann Druckerkonfiguration nicht öffnen! Ist überhaupt ein Drucker installiert?");
    ASSERT_TRUE(shell->Main().Actions().trigger("MarkierteVerbindungendrucken1"));
    EXPECT_TRUE(messages.done());
    // Still the two jobs from before; the failed set-up added none.
    EXPECT_EQ(sink.Jobs.size(), 2u);
}

// The print dialog before the marked rows: "Abbrechen" prints nothing, "Drucken" prints them; on
// the main window's command and on the list window's.
TEST_F(ReportCommandsTest, MarkedRowsAreNotPrintedWhenThePrintDialogIsCancelled) {
    start();
    add("16032026", 36000, 36300, 0.30);
    showMarch();
    TCheckBoxGrid& grid = *shell->Main().Connections;
    grid.SetSelection({1, 1, 2, 1});
    // A printer set up before: the print dialog is shown.
    QPrinter& printer = cmds().Printer();
    // Output to a PDF file needs no installed printer, so the print dialog can be reached although
    // the tests hide all printers.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"command", [&] { ASSERT_TRUE(shell->Main().Actions().trigger("MarkierteVerbindungendrucken1")); }},
        {"list window", [&] { shell->MoreDlgs().MainWindow().PrintMarkedConnections(grid); }},
    };
    struct Answer {
        const char* name;
        bool print;
    };
    for (const auto& [road, print] : roads)
        for (const Answer answer : {Answer{"Abbrechen", false}, Answer{"Drucken", true}}) {
            SCOPED_TRACE(std::string(road) + ", " + answer.name);
            // A name of its own for each road and answer, so a file from an earlier round cannot
            // pass for the result of this one.
            const fs::path pdf = dirs.root / (std::string(road) + "-" + answer.name + ".pdf");
            printer.setOutputFileName(QString::fromStdString(pdf.string()));
            bool shown = false;
            // The lambda holds references to locals of this round, which is sound because print()
            // takes the answer before the round ends. The cast tells a print dialog from another
            // window that might have used up the answer.
            ModalAnswers::push([&](QDialog& d) {
                shown = qobject_cast<QPrintDialog*>(&d) != nullptr;
                return answer.print ? int(QDialog::Accepted) : int(QDialog::Rejected);
            });
            print();
            EXPECT_TRUE(shown);
            EXPECT_TRUE(ModalAnswers::empty());
            // Works in both directions: the file must exist after "Drucken" and must not after
            // "Abbrechen".
            EXPECT_EQ(fs::exists(pdf), answer.print);
        }
}

TEST_F(ReportCommandsTest, MarkedRowsWithoutAPrinterGoToAPdfFileHeadedAsASelection) {
    // Holds when the environment variable could be set. With a real printer visible, the question
    // about a missing printer would not be the road taken.
    ASSERT_TRUE(kNoPrinters);
    start();
    add("16032026", 36000, 36300, 0.30); // 10:00 to 10:05
    add("16032026", 39600, 39720, 0.60); // 11:00 to 11:02
    showMarch();
    TCheckBoxGrid& grid = *shell->Main().Connections;
    const int eleven = rowShowing("11:00");
    ASSERT_GT(eleven, 0);
    grid.SetSelection({1, eleven, 2, eleven});

    // The main window's command and the list window's: no printer, so the user is told and
    // names a PDF file; the printout is headed as a selection, not as the billing period.
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"command", [&] { ASSERT_TRUE(shell->Main().Actions().trigger("MarkierteVerbindungendrucken1")); }},
        {"list window", [&] { shell->MoreDlgs().MainWindow().PrintMarkedConnections(grid); }},
    };
    for (const auto& [road, print] : roads) {
        SCOPED_TRACE(road);
        const fs::path pdf = dirs.root / (std::string(road) + ".pdf");
        messages.expect(NoPrinterQuestion, mrYes);
        // The file chooser takes its name from the same kind of queue, so clear() below also shows
        // whether it was opened.
        ModalAnswers::pushFile(QString::fromStdString(pdf.string()));
        print();
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(ModalAnswers::clear()) << "the file chooser was not shown";
        // The suggested name ends in the year and month shown in the view, here 2026-03 from
        // showMarch().
        EXPECT_TRUE(ModalAnswers::lastFileStart().endsWith(QStringLiteral("/Ausgewählte Verbindungen 2026-03.pdf")))
            << ModalAnswers::lastFileStart().toStdString();
        const QString text = pdfText(pdf);
        // Comes first among the text checks: it fails on empty text, so the absences checked below
        // are not met just because nothing could be read.
        EXPECT_TRUE(text.contains(QStringLiteral("Ausgewählte Verbindungen für Nutzer Anna"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Verbindungen vom"))) << text.toStdString();
        // 39720 - 39600 = 120 seconds for the marked row; the unmarked one would print as
        // 00:05:00.
        EXPECT_TRUE(text.contains(QStringLiteral("00:02:00"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("00:05:00"))) << text.toStdString();

        // Declined: nothing is written.
        const fs::path none = dirs.root / "none.pdf";
        messages.expect(NoPrinterQuestion, mrNo);
        print();
        EXPECT_TRUE(messages.done());
        EXPECT_FALSE(fs::exists(none));
    }
}

} // namespace kalmora
