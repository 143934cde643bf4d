// The print dialog on a fresh data folder: the three options through the period prompt, one job
// per billing period, the year evaluation, and printouts to PDF read back with pdftotext.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "engine/UserRecords.h"
#include "platform/Clock.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/PrinterTextSink.h"
#include "reports/ui/TPrintDlg.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "settings/TIniEntries.h"
#include "support/DesktopDocuments.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"
#include "ReportFolderFixture.h"

namespace kalmora::test {
namespace {

// The tests run without a printer whatever the machine has: the printer list comes from a CUPS
// server that does not exist. Set before any printer is made.
const bool kNoPrinters = qputenv("CUPS_SERVER", "/nonexistent/kalmora-tests/cups.sock");

// Writes the text to standard output ("-") and keeps the columns with -layout, so a printed row
// stays one line. If pdftotext cannot start or needs more than 20 seconds, the result is empty and
// the callers' checks for content fail.
QString pdfText(const QString& pdf) {
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    if (!text.waitForFinished(20000)) return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Stores a small set of connections and answers the modal prompts of the print dialog from a
// queue. Answers have to be pushed before the click on PrintBtn, since the click runs the whole
// command, prompts included. Anna has two connections in March and one in July, and Bernd has one
// in March, so a printout for 2005 has two periods with entries.
class PrintDlgTest : public ReportFolderTest {
protected:
    void prepare() override { ini.TAX = 19; }
    void SetUp() override {
        ReportFolderTest::SetUp();
        // A fatal failure in the base class only leaves its own SetUp, so it is checked here
        // before anything is stored.
        if (HasFatalFailure()) return;
        add("Anna", "14.03.2005", 100, 1.19);
        add("Anna", "15.03.2005", 200, 0.59);
        add("Anna", "02.07.2005", 300, 2.38);
        add("Bernd", "15.03.2005", 300, 11.9);
    }
    void TearDown() override {
        // The queue is shared through static functions. Clearing it reports answers that were
        // never used and keeps them from reaching the next test.
        EXPECT_TRUE(ModalAnswers::clear()) << "an expected prompt was not shown";
        ReportFolderTest::TearDown();
    }
    void add(const std::string& user, const std::string& date, int start, double charge) {
        store(connection(user, date, start, 90, charge));
    }
    // Answers the next prompt with a year (or month and year); nullopt: "Abbrechen".
    void answerPrompt(std::optional<int> year, int month = 0, QString* caption = nullptr) {
        // The answer runs only when the dialog opens, after this function has returned, so the
        // arguments are captured by value. caption is copied as a pointer, and the string it
        // points to has to live until then.
        ModalAnswers::push([=](QDialog& d) {
            // The cast to a reference throws if a dialog other than the period prompt opens, so an
            // answer cannot go to the wrong one.
            auto& dlg = dynamic_cast<TStatistikOptionsDlg&>(d);
            if (caption) *caption = dlg.windowTitle();
            if (!year) {
                dlg.CancelBtn->click();
                return dlg.result();
            }
            // Month 0 means the year page. Checking the page also proves that the chosen print
            // option opened the right form of the prompt.
            if (month) {
                EXPECT_EQ(dlg.CurrentPage(), TStatistikOptionsDlg::MonthYearPage);
                dlg._MonthEdit->SetValue(month);
                dlg._YearEditMonth->SetValue(*year);
            } else {
                EXPECT_EQ(dlg.CurrentPage(), TStatistikOptionsDlg::YearPage);
                dlg._YearEditYear->SetValue(*year);
            }
            // Goes through the button, so the dialog's own check runs and sets the result returned
            // here.
            dlg.OKBtn->click();
            return dlg.result();
        });
    }

};

TEST_F(PrintDlgTest, AllConnectionsPrintsOneJobPerPeriodWithEntries) {
    TPrintDlg dlg(ctx);
    reports::MemoryTextSink sink;
    // With a sink set, the jobs are collected in memory and their lines can be compared without a
    // printer.
    dlg.SinkOverride = &sink;
    QString caption;
    answerPrompt(2005, 0, &caption);
    dlg.PrintBtn->click();
    EXPECT_EQ(caption, "Drucken aller Verbindungen");
    // March and July are the only months with entries, so the other ten start no job.
    ASSERT_EQ(sink.Jobs.size(), 2u);
    EXPECT_EQ(sink.Jobs[0].Lines[0], "Verbindungen vom 01.03.2005 bis 31.03.2005");
    EXPECT_EQ(sink.Jobs[0].Lines[1], "Nutzer: Anna");
    EXPECT_EQ(sink.Jobs[0].Lines.filter("14.03.2005").size(), 1);
    EXPECT_EQ(sink.Jobs[0].Lines.filter("15.03.2005").size(), 1); // Bernd's connection is not Anna's
    EXPECT_EQ(sink.Jobs[1].Lines[0], "Verbindungen vom 01.07.2005 bis 31.07.2005");
    EXPECT_TRUE(dlg.PrintBtn->isEnabled());
    // The dialog has to be ready for another command: buttons enabled, flag cleared and gauge
    // hidden.
    EXPECT_FALSE(dlg.PrintRunning);
    EXPECT_TRUE(dlg.PrintGauge->isHidden());
}

TEST_F(PrintDlgTest, CancelledPromptPrintsNothingAndEnablesTheButtons) {
    TPrintDlg dlg(ctx);
    reports::MemoryTextSink sink;
    dlg.SinkOverride = &sink;
    dlg.Interval->setChecked(true);
    // Without a year the answer presses the cancel button, so the command ends before any job
    // begins.
    answerPrompt(std::nullopt);
    dlg.PrintBtn->click();
    EXPECT_TRUE(sink.Jobs.empty());
    EXPECT_TRUE(dlg.PrintBtn->isEnabled() && dlg.CancelBtn->isEnabled() && dlg.PrinterSetupBtn->isEnabled());
}

TEST_F(PrintDlgTest, OnePeriodAndAFailingPrinter) {
    TPrintDlg dlg(ctx);
    reports::MemoryTextSink sink;
    dlg.SinkOverride = &sink;
    dlg.Interval->setChecked(true);
    answerPrompt(2005, 7);
    dlg.PrintBtn->click();
    ASSERT_EQ(sink.Jobs.size(), 1u);
    EXPECT_EQ(sink.Jobs[0].Lines[0], "Verbindungen vom 01.07.2005 bis 31.07.2005");
    // The same dialog and sink are used again, so this also shows that a finished command does not
    // block the next. The failure now comes at the start of the job and has to end in the message.
    sink.FailBegin = true;
    messages.expect("Beim Drucken ist ein Fehler aufgetreten! Ist überhaupt ein Drucker installiert?");
    answerPrompt(2005, 3);
    dlg.PrintBtn->click();
}

TEST_F(PrintDlgTest, YearEvaluationOptionsAndItsPrintout) {
    TPrintDlg dlg(ctx);
    // The summary and month range belong to the year evaluation and stay disabled until that
    // option is chosen.
    EXPECT_FALSE(dlg.Zusammenfassung->isEnabled());
    EXPECT_FALSE(dlg.PrintAtEdit->isEnabled());
    dlg.YearEval->setChecked(true);
    EXPECT_TRUE(dlg.Zusammenfassung->isEnabled());
    EXPECT_TRUE(dlg.PrintAtEdit->isEnabled());
    dlg.PrintAtEdit->SetValue(3);
    dlg.PrintToEdit->SetValue(5);
    reports::MemoryTextSink sink;
    dlg.SinkOverride = &sink;
    answerPrompt(2005);
    dlg.PrintBtn->click();
    ASSERT_EQ(sink.Jobs.size(), 1u);
    const QStringList& lines = sink.Jobs[0].Lines;
    EXPECT_TRUE(lines.contains("März"));
    EXPECT_FALSE(lines.contains("Juli"));
    // The range March to May leaves July out. Of Anna's three connections the two in March remain,
    // so the sum is 2.
    EXPECT_TRUE(lines.contains("Summe Verbindungen    : 2"));
    EXPECT_TRUE(lines.contains("Erstellungsdatum : 20.03.2005"));

    dlg.Zusammenfassung->setChecked(true);
    // The summary covers the whole year: it replaces the range 3 to 5 set above with 1 to 12 and
    // locks it.
    EXPECT_EQ(dlg.PrintAtEdit->Value(), 1);
    EXPECT_EQ(dlg.PrintToEdit->Value(), 12);
    EXPECT_FALSE(dlg.PrintAtEdit->isEnabled());
}

TEST_F(PrintDlgTest, CloseIsRefusedWhilePrinting) {
    TPrintDlg dlg(ctx);
    dlg.show();
    // The flag is set by hand in place of a running print job. close() is refused as long as it is
    // set and works again once it is cleared.
    dlg.PrintRunning = true;
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    dlg.PrintRunning = false;
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(PrintDlgTest, PrinterSetupFailureIsReported) {
    TPrintDlg dlg(ctx);
    // Replaces the setup dialog with a function that reports failure, so no system dialog opens.
    dlg.SetupPrinter = [](QPrinter&) { return false; };
    messages.expect("Konnte Druckereinrichtung nicht öffnen! Ist überhaupt ein Drucker installiert?");
    dlg.PrinterSetupBtn->click();
}

TEST_F(PrintDlgTest, AllConnectionsToPdfGiveOneNumberedFilePerJob) {
    TPrintDlg dlg(ctx);
    const QString pdf = QString::fromStdString((dirs.root / "alle.pdf").string());
    // No sink is set in this test, so the jobs take the real path through QPrinter, with a PDF
    // file as target.
    dlg.Printer().setOutputFormat(QPrinter::PdfFormat);
    dlg.Printer().setOutputFileName(pdf);
    answerPrompt(2005);
    dlg.PrintBtn->click();
    // The first job under the name given, the next numbered.
    const QString march = pdfText(pdf);
    // The number goes before the extension: alle.pdf for March, then alle_02.pdf for July.
    const QString july = pdfText(QString::fromStdString((dirs.root / "alle_02.pdf").string()));
    EXPECT_TRUE(march.contains("Verbindungen vom 01.03.2005 bis 31.03.2005")) << march.toStdString();
    EXPECT_TRUE(march.contains("Verbind.datum Verbind.dauer Medium")) << march.toStdString();
    // a whole row of 118 columns fits on one line of the page
    const QStringList rows = march.split(u'\n').filter("14.03.2005");
    // Exactly one line may hold the date, and it has to contain the last column as well. A row
    // broken at the page edge would end without the amount.
    ASSERT_EQ(rows.size(), 1) << march.toStdString();
    EXPECT_TRUE(rows[0].contains("Fern") && rows[0].trimmed().endsWith("0,00 €")) << rows[0].toStdString();
    EXPECT_TRUE(march.contains("**SUMMEN**"));
    EXPECT_TRUE(july.contains("02.07.2005")) << july.toStdString();
    // Numbering the second file changes the printer's file name only for that job; afterwards the
    // name given is set again.
    EXPECT_EQ(dlg.Printer().outputFileName(), pdf);
}

TEST_F(PrintDlgTest, YearEvaluationToPdfStartsEachBlockOnANewPage) {
    // A third month with entries gives three month blocks and the block for the year, so four
    // pages.
    add("Anna", "03.04.2005", 400, 1.0);
    TPrintDlg dlg(ctx);
    const QString pdf = QString::fromStdString((dirs.root / "jahr.pdf").string());
    dlg.Printer().setOutputFormat(QPrinter::PdfFormat);
    dlg.Printer().setOutputFileName(pdf);
    dlg.YearEval->setChecked(true);
    answerPrompt(2005);
    dlg.PrintBtn->click();
    const QString text = pdfText(pdf);
    // pdftotext ends a page with a form feed. The split can leave an empty piece after the last
    // page, so the count is checked as a minimum.
    const QStringList pages = text.split(u'\f');
    ASSERT_GE(pages.size(), 4) << text.toStdString(); // März, April, Juli, the year
    EXPECT_TRUE(pages[0].contains("Kalmora - Jahresauswertung"));
    EXPECT_TRUE(pages[0].contains("März"));
    EXPECT_TRUE(pages[1].contains("April"));
    EXPECT_TRUE(pages[2].contains("Juli"));
    EXPECT_TRUE(pages[3].contains("Gesamtauswertung"));
}

// A sink whose printer breaks down with an exception in the middle of a job.
class ThrowingSink final : public reports::ITextSink {
public:
    // Counts the jobs begun, including those that fail later.
    int jobs = 0;
    bool BeginJob(const QString&) override {
        ++jobs;
        return true;
    }
    // BeginJob has succeeded by then, so the exception strikes inside an open job rather than at
    // its start.
    bool WriteLine(const reports::TextLine&) override { throw std::runtime_error("spooler gone"); }
    bool NewPage() override { return true; }
    bool EndJob() override { return true; }
};

TEST_F(PrintDlgTest, AnExceptionWhilePrintingIsReportedAndTheDialogComesBack) {
    ASSERT_TRUE(kNoPrinters);
    struct Case {
        const char* option;
        std::optional<int> month; // the period prompt's month, or the year page
        int jobs;                 // every period with entries is still tried
    } cases[] = {{"AllConnect", std::nullopt, 2}, {"Interval", 3, 1}};
    // For all connections the March job throws and July is still tried, which makes two jobs and
    // two messages. The single period makes one of each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TPrintDlg dlg(ctx);
        ThrowingSink sink;
        dlg.SinkOverride = &sink;
        dlg.findChild<QRadioButton*>(c.option)->setChecked(true);
        // Without a month this passes 0, which answerPrompt takes as the year page.
        answerPrompt(2005, c.month.value_or(0));
        for (int i = 0; i < c.jobs; ++i)
            messages.expect("Beim Drucken ist ein Fehler aufgetreten! Ist überhaupt ein Drucker installiert?");
        dlg.PrintBtn->click();
        EXPECT_EQ(sink.jobs, c.jobs);
        EXPECT_TRUE(messages.done());
        // The exception must not skip the clean-up: buttons, flag, gauge and status text have to
        // be as after a normal printout, or the dialog could no longer be used or closed.
        EXPECT_TRUE(dlg.PrintBtn->isEnabled() && dlg.CancelBtn->isEnabled() && dlg.PrinterSetupBtn->isEnabled());
        EXPECT_FALSE(dlg.PrintRunning);
        EXPECT_TRUE(dlg.PrintGauge->isHidden());
        EXPECT_TRUE(dlg.Printstatus->isHidden());
    }
}

TEST_F(PrintDlgTest, WithoutAPrinterTheUserIsToldAndChoosesAPdfFile) {
    ASSERT_TRUE(kNoPrinters);
    const std::filesystem::path documents = dirs.root / "Dokumente";
    std::filesystem::create_directories(documents);
    const DesktopDocuments desktop(dirs.root / "xdg", documents);
    // The working directory belongs to the whole process, so it is remembered and set back at the
    // end. Meanwhile it is the test folder, where a file written under a relative name shows up in
    // the checks below.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dirs.root);
    struct Case {
        const char* option;
        int month;                      // 0: the year page
        const char* suggested;          // the file name the chooser opens on
        std::vector<const char*> files; // what is written, with what it holds
        std::vector<const char*> texts;
    } cases[] = {
        {"AllConnect", 0, "Verbindungen 2005.pdf", {"alle.pdf", "alle_02.pdf"},
         {"Verbindungen vom 01.03.2005 bis 31.03.2005", "Verbindungen vom 01.07.2005 bis 31.07.2005"}},
        {"Interval", 3, "Verbindungen 2005-03.pdf", {"maerz.pdf"}, {"14.03.2005"}},
        {"YearEval", 0, "Jahresauswertung 2005.pdf", {"jahr.pdf"}, {"Gesamtauswertung"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TPrintDlg dlg(ctx);
        // With no printers and no file name set there is nothing to print to, which is what leads
        // to the question.
        EXPECT_FALSE(HasPrintTarget(dlg.Printer()));
        dlg.findChild<QRadioButton*>(c.option)->setChecked(true);
        answerPrompt(2005, c.month);
        // The command asks for the period, then whether to print to a file, then for the file. All
        // three answers are prepared before the click.
        messages.expect(NoPrinterQuestion, mrYes);
        ModalAnswers::pushFile(QString::fromStdString((dirs.root / c.files[0]).string()));
        dlg.PrintBtn->click();
        EXPECT_TRUE(messages.done());
        // The chooser opens in the documents folder with a name built from the period, such as
        // "Verbindungen 2005-03.pdf" for month 3. The test answers with another path, so
        // suggestion and result are checked apart.
        EXPECT_EQ(ModalAnswers::lastFileStart().toStdString(), (documents / c.suggested).string());
        // files and texts run in parallel: text i has to be found in file i.
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const QString text = pdfText(QString::fromStdString((dirs.root / c.files[i]).string()));
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.texts[i]))) << c.files[i] << ": " << text.toStdString();
        }
        // The file served this command: the next one asks again.
        EXPECT_FALSE(HasPrintTarget(dlg.Printer()));

        // Declined: nothing is printed and no file appears.
        answerPrompt(2005, c.month);
        messages.expect(NoPrinterQuestion, mrNo);
        // Counts the entries of the folder before the click. The same count afterwards shows that
        // declining left no file, not even an empty one.
        const auto before = std::distance(std::filesystem::directory_iterator(dirs.root), {});
        dlg.PrintBtn->click();
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dirs.root), {}), before);
        EXPECT_TRUE(dlg.PrintBtn->isEnabled());
    }
    // A numbered name made from an empty file name would begin with the underscore, as in
    // "_02.pdf".
    for (const auto& entry : std::filesystem::directory_iterator(dirs.root))
        EXPECT_NE(entry.path().filename().string().rfind('_', 0), 0u) << "a file without a name: " << entry.path();
    // Set back before dirs goes out of scope, so that the process does not stay in a folder that
    // is being removed.
    std::filesystem::current_path(cwd);
}

} // namespace
} // namespace kalmora::test

namespace kalmora::test {

// A heading wider than the page (the cheapest-provider printout's) wraps between its words, and a
// word wider than the page is still broken at its edge.
TEST(PrinterTextSinkTest, ALineWiderThanThePageWrapsBetweenWords) {
    // This test has no fixture, and QPrinter and its fonts need a running Qt application.
    qtApp();
    TempDirs dirs;
    const QString pdf = QString::fromStdString((dirs.root / "breit.pdf").string());
    const QString heading = QStringLiteral("Kalmora Günstigster Internetprovider für den 15.03.2005 für eine 5 Minuten "
                                           "Verbindung und noch einige Wörter mehr, damit die Zeile sicher umbricht");
    // 400 letters without a blank give no place to wrap, so the break has to fall inside the word.
    const QString longWord(400, QChar(u'x'));
    {
        // The scope ends the life of the printer and the sink before the file is read, so that
        // pdftotext finds it complete.
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        PrinterTextSink sink(printer);
        reports::TextPrinter text(sink);
        // Begin has to succeed before fonts are set and lines written, and End finishes the job.
        ASSERT_TRUE(text.Begin(QStringLiteral("Breite Zeilen")));
        text.SetFont(QStringLiteral("Times New Roman"), 18, true, 0x808080);
        text.WriteLine(heading, true);
        text.SetFont(QStringLiteral("Courier New"), 8);
        text.WriteLine(longWord);
        ASSERT_TRUE(text.End());
    }
    QProcess read;
    // Read without -layout, as only the text of the lines matters here and not their position on
    // the page.
    read.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(read.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(read.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The lines are sorted by their first letter. No word of the heading starts with x, so a line
    // that does is a piece of the long word.
    QStringList headingLines, wordLines;
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty()) (line.startsWith(u'x') ? wordLines : headingLines) << line.trimmed();
    ASSERT_GE(headingLines.size(), 2) << "the heading fits the page: no wrap to test";
    // Joined with single blanks, the pieces give the heading again only if each break fell between
    // two words and nothing was lost.
    EXPECT_EQ(headingLines.join(u' ').toStdString(), heading.toStdString()) << headingLines.join(u'|').toStdString();
    ASSERT_GE(wordLines.size(), 2) << "the long word fits the page";
    // Joined without a separator, since these breaks lie inside the word; all 400 letters have to
    // come back.
    EXPECT_EQ(wordLines.join(QString()).toStdString(), longWord.toStdString());
}

} // namespace kalmora::test
