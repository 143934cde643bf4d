// The HTML bill window and the extended period choice, opened standalone on a fresh data folder;
// the user choice of both bill windows.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QComboBox>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReportFolderFixture.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "engine/UserRecords.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "reports/ui/TMonthCalcDlg.h"
#include "reports/ui/TMonthCalcExDlg.h"
#include "reports/ui/TMonthCalcHTMLDlg.h"
#include "settings/TIniEntries.h"
#include "support/DesktopDocuments.h"
#include "support/Fakes.h"
#include "support/FileSizeLimit.h"
#include "support/QtApp.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

// Opens the bill windows on three stored connections and checks the bill's HTML, the printed PDF,
// the temporary file, the rights asked for and when closing is refused. A window makes its first
// bill from a timer after it is shown, so tests wait for that before they touch it. Hooks on the
// window stand in for the printer choice, the extended dialog and the progress display. A second,
// smaller fixture tests the extended period dialog by itself, without stored data.
class MonthCalcTest : public ReportFolderTest {
protected:
    // The charges stored below are chosen for 19 percent tax: 1.19 is 1.00 net, 0.595 is 0.50 and
    // 11.90 is 10.00. Another rate would change the expected net sums.
    void prepare() override {
        ini.TAX = 19;
        services.launcher = &launcher;
    }
    void SetUp() override {
        ReportFolderTest::SetUp();
        if (HasFatalFailure()) return;
        add("Anna", "14.03.2005", 100, 1.19, 0);
        add("Anna", "15.03.2005", 200, 0.595, 2.38);
        add("Bernd", "15.03.2005", 300, 11.9, 0);
        // Records each right asked for and answers with the current value of the flag, so a test
        // can start refusing after the first bill is made.
        program.Right = [this](int right) {
            rightsAsked.push_back(right);
            return grant;
        };
        ctx.Years = {"2005", "2004"};
        ctx.ShownMonth = 3;
        ctx.ShownYear = "2005";
    }
    // A provider charge above zero also brings units and a provider name, so one of Anna's two
    // connections has a provider part and the other has none.
    void add(const std::string& user, const std::string& date, int start, double charge, double providerCharge) {
        ConnectionValues v = connection(user, date, start, 90, charge);
        v.providerCharge = providerCharge;
        v.providerUnits = providerCharge > 0 ? 4 : 0;
        v.providerName = providerCharge > 0 ? "Surf_Net" : "";
        store(v);
    }
    // Shows the window and lets its timer make the first bill.
    void showAndWait(TMonthCalcHTMLDlg& w) {
        w.show();
        // Ends as soon as there is a bill or the timer has stopped, at the latest after five
        // seconds. Events still pending are then handled, so that the display has caught up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Document().empty() || !w.ShowTimer->isActive(); }, 5000));
        QCoreApplication::processEvents();
    }

    RecordingProcessLauncher launcher;
    std::vector<int> rightsAsked;
    bool grant = true;
};

TEST_F(MonthCalcTest, FirstBillAfterTheTimerAndPrintedToPdf) {
    TMonthCalcHTMLDlg w(ctx, false);
    // Constructing the window makes no bill; that is left to the timer, which starts with showing.
    EXPECT_TRUE(w.Document().empty());
    showAndWait(w);
    const std::string& doc = w.Document();
    EXPECT_NE(doc.find("Seite 1 von 4"), std::string::npos);
    // Stored as Surf_Net: the bill prints the underscore as a blank.
    EXPECT_NE(doc.find("Verbindungen mit Surf Net"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(w.TempFileName()));
    EXPECT_EQ(w.Browser->toPlainText().contains(QStringLiteral("Monatsabrechnung - Telefongebühren")), true);
    EXPECT_TRUE(w.CloseBtn->isEnabled());

    const std::string pdf = (dirs.root / "bill.pdf").string();
    bool asked = false;
    // Takes the place of the print dialog: it sends the output to a PDF file and returns true to
    // let the printing go on.
    w.ChoosePrinter = [&](QPrinter& p) {
        asked = true;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    w.PrintBtn->click();
    EXPECT_TRUE(asked);
    // Right 18 is asked for once, by printing. Making the bill of the logged-on user asked for
    // none.
    EXPECT_EQ(rightsAsked, std::vector<int>{18});
    QProcess text;
    // Needs pdftotext, and pdfinfo below, on the machine; if one cannot start, the wait returns
    // false and the test stops there.
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Seite 1 von 4")) << out.toStdString();
    EXPECT_TRUE(out.contains("Seite 4 von 4"));
    EXPECT_TRUE(out.contains("1,50")) << out.toStdString(); // net telephone charges of Anna: 1.785 / 1.19
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(20000));
    // The word boundary keeps a count such as 40 from matching.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+4\\b")));

    const std::string temp = w.TempFileName();
    w.close();
}

// "Drucken" to a PDF file that cannot be written says why, and leaves no file behind: an older
// file of that name keeps its bytes. The file is never written through a link planted at its name.
TEST_F(MonthCalcTest, APdfThatCannotBeWrittenIsToldAndLeavesNoFile) {
    struct Row {
        const char* what;
        bool dangling; // a link to nowhere planted at the name
        bool fullDisk; // every write of the job fails
        bool older;    // an older PDF of that name is there
        const char* told;
    };
    const Row rows[] = {
        {"a link planted at the name", true, false, false, "wird nicht verwendet: sie verweist auf"},
        {"a full disk", false, true, false, "Beim Drucken ist ein Fehler aufgetreten!"},
        {"a full disk, an older file there", false, true, true, "Beim Drucken ist ein Fehler aufgetreten!"},
    };
    TMonthCalcHTMLDlg w(ctx, false);
    showAndWait(w);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::filesystem::path pdf = dirs.root / "Abrechnung.pdf", nowhere = dirs.root / "nirgends.pdf";
        std::error_code ec;
        // Clears what the row before left behind. Removing a link takes away the link and not its
        // target, and with the error code a missing file does not throw.
        std::filesystem::remove(pdf, ec);
        if (row.dangling) std::filesystem::create_symlink(nowhere, pdf);
        if (row.older) std::ofstream(pdf) << "%PDF-1.4 older";
        // Set anew in each round, because it refers to this round's path, which ends with the loop
        // body.
        w.ChoosePrinter = [&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(pdf.string()));
            return true;
        };
        messages.expect(row.told);
        {
            // The limit holds only for the click and is lifted at the end of the block. The older
            // file is written before it starts, and the checks run after it ends.
            std::optional<FileSizeLimit> full;
            if (row.fullDisk) full.emplace(0);
            w.PrintBtn->click();
        }
        EXPECT_TRUE(messages.done());
        // Had the print job followed the link, the file would now exist at its target.
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        if (row.older) {
            EXPECT_EQ(paths::readFile(pdf), "%PDF-1.4 older");
        } else if (!row.dangling) {
            EXPECT_FALSE(std::filesystem::exists(pdf));
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dirs.root))
            if (paths::isInterruptedWrite(e.path().filename().string()))
                left.push_back(e.path().filename().string());
        // Unfinished files are searched for in the whole folder, because the failed write may have
        // used a name other than the PDF's.
        EXPECT_EQ(left, std::vector<std::string>{}) << "no temporary stays";
    }
}

// "Drucken" offers its PDF file in the desktop's documents folder, named after the bill.
TEST_F(MonthCalcTest, ThePrintDialogsFileIsInTheDocumentsFolder) {
    const std::filesystem::path documents = dirs.root / "Dokumente";
    std::filesystem::create_directories(documents);
    DesktopDocuments desktop(dirs.root / "desktop-config", documents);
    TMonthCalcHTMLDlg w(ctx, false);
    showAndWait(w);
    QString file;
    ModalAnswers::push([&](QDialog& d) {
        // Looks up the field of the print dialog by its object name. If it is not found, the text
        // stays empty and the comparison at the end fails.
        if (auto* field = d.findChild<QLineEdit*>(QStringLiteral("filename"))) file = field->text();
        return int(QDialog::Rejected);
    });
    w.PrintBtn->click();
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(file.toStdString(), (documents / "Monatsabrechnung.pdf").string());
}

TEST_F(MonthCalcTest, TempFileGoesWithTheWindow) {
    std::string temp;
    {
        TMonthCalcHTMLDlg w(ctx, false);
        showAndWait(w);
        // Copied out, because the name is needed after the window has been destroyed at the end of
        // the block.
        temp = w.TempFileName();
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(MonthCalcTest, RefusedOtherUserRestoresOwnName) {
    TMonthCalcHTMLDlg w(ctx, false);
    showAndWait(w);
    // Refusal starts only after the first bill. That one asked for no right, so the single 3 below
    // comes from choosing Bernd.
    grant = false;
    w.UserNamesCB->setCurrentIndex(w.UserNamesCB->findText("Bernd"));
    w.UserNamesCBChange();
    EXPECT_EQ(rightsAsked, std::vector<int>{3});
    EXPECT_EQ(w.UserNamesCB->currentText(), "Anna");
}

TEST_F(MonthCalcTest, ExternalBrowserOnlyOpensTheFileAndDoesNotPrint) {
    TMonthCalcHTMLDlg w(ctx, true);
    // With the second argument true there is no embedded browser, so this pointer is null and a
    // panel is shown in its place.
    EXPECT_EQ(w.Browser, nullptr);
    EXPECT_TRUE(w.WBPanel->isVisibleTo(&w));
    showAndWait(w);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], w.TempFileName());
    bool asked = false;
    // Sets the flag and returns it, so the printing would go on if the hook were called at all.
    w.ChoosePrinter = [&](QPrinter&) { return asked = true; };
    w.PrintBtn->click();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(rightsAsked.empty());
}

TEST_F(MonthCalcTest, CloseRefusedWhileABillIsMade) {
    TMonthCalcHTMLDlg w(ctx, false);
    showAndWait(w);
    int tries = 0;
    w.OnProgress = [&] {
        // Progress is reported repeatedly while the bill is made; one attempt to close during the
        // first report is enough.
        if (tries++ > 0) return;
        w.reject();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.CloseBtn->isEnabled());
    };
    w.CalcBtnClick();
    // Without this the test would pass even if the hook had never run and its checks with it.
    EXPECT_GT(tries, 0);
    EXPECT_TRUE(w.isVisible());
    // The same call that was refused during the calculation closes the window now that it is over.
    w.reject();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MonthCalcTest, EmptyPeriodShowsTheMessageAndKeepsTheDocument) {
    TMonthCalcHTMLDlg w(ctx, false);
    showAndWait(w);
    // Copied and not bound by reference, so that the comparison at the end is with the old text
    // and not with the document itself.
    const std::string before = w.Document();
    // The list counts from 0, so 5 is June, a month without stored connections.
    w.MonthsComboBox->setCurrentIndex(5);
    messages.expect("Für Juni 2005 kann keine Monatsabrechnung erstellt werden, da keine Verbindungen in dieser "
                    "Periode gespeichert sind!");
    w.CalcBtnClick();
    EXPECT_EQ(w.Document(), before);
}

TEST_F(MonthCalcTest, ExtendedChoiceOfTicks) {
    TMonthCalcHTMLDlg w(ctx, false);
    showAndWait(w);
    w.RunExtended = [](TMonthCalcExDlg& d) {
        // Items 2 and 3 are March and April. Only March has connections, so a bill comes out
        // although one of the ticked months is empty.
        d.MonthCheckList->item(2)->setCheckState(Qt::Checked);
        d.MonthCheckList->item(3)->setCheckState(Qt::Checked);
        return int(QDialog::Accepted);
    };
    // The read of the chosen months shows its progress as the month's read does.
    std::vector<std::string> shown;
    // Keeps the label's text at each report, since it has moved on by the time the bill is done.
    w.OnProgress = [&] { shown.push_back(w.InfoLabel->text().toStdString()); };
    w.ExtendedBtnClick();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const std::string& t) { return t.starts_with("Lese Monat"); }));
    EXPECT_NE(w.Document().find("ausgewählte Monat(e)"), std::string::npos);
    EXPECT_NE(w.Document().find("Abrechnungszeitraum"), std::string::npos);
}

// Whose bill the two monthly-bill windows make: the logged-on user's own; another user's or all
// users' only with right 3. A logged-on user missing from the user list gets no bill of all
// users: the windows refuse (the rights check's message) and choose no user.
struct BillWindow {
    // Gives the two window classes one face, so that one loop can test both. The dialog is owned
    // here; the pointers below refer to its widgets and are valid only as long as it lives.
    std::unique_ptr<QDialog> dialog;
    QComboBox* users = nullptr;
    QTimer* showTimer = nullptr;
    QPushButton* calc = nullptr;
    std::function<bool()> billMade;
};

TEST_F(MonthCalcTest, ALoggedOnUserMissingFromTheListGetsNoBillOfAllUsers) {
    auto html = [this] {
        auto w = std::make_unique<TMonthCalcHTMLDlg>(ctx, false);
        // Taken before the move: the initialiser runs from left to right, so the unique pointer is
        // already empty when the widgets are read. The window itself does not move, and the
        // pointer stays good.
        TMonthCalcHTMLDlg* raw = w.get();
        return BillWindow{std::move(w), raw->UserNamesCB, raw->ShowTimer, raw->CalcBtn,
                          [raw] { return !raw->Document().empty(); }};
    };
    auto drawn = [this] {
        auto w = std::make_unique<TMonthCalcDlg>(ctx);
        TMonthCalcDlg* raw = w.get();
        return BillWindow{std::move(w), raw->UserNamesCB, raw->ShowTimer, raw->CalcBtn,
                          [raw] { return raw->PageCount() > 0; }};
    };
    struct Row {
        const char* what;
        // A function and not a finished window, because each window has to be built after the
        // row's logged-on user is set.
        std::function<BillWindow()> open;
        const char* loggedOn;
        bool billMade;
        const char* userShown; // the user list's text
        bool refused;          // right 3 was asked (and refused: the rights message)
    };
    const Row rows[] = {
        {"HTML bill, own user", html, "Anna", true, "Anna", false},
        {"HTML bill, user missing", html, "Carla", false, "", true},
        {"drawn bill, own user", drawn, "Anna", true, "Anna", false},
        {"drawn bill, user missing", drawn, "Carla", false, "", true},
    };
    // Every right is refused, so the rows with a bill also prove that one's own bill needs no
    // right 3.
    grant = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        rightsAsked.clear();
        ctx.LoggedOnUser = row.loggedOn;
        BillWindow w = row.open();
        w.dialog->show();
        // Waits for the timer and not for a bill, since in the rows with the missing user there
        // never is one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.showTimer->isActive(); }, 5000));
        QCoreApplication::processEvents();
        // The refusal has to hold for the button too, and not just for the first bill from the
        // timer.
        w.calc->click(); // "Berechnen" once more
        EXPECT_EQ(w.billMade(), row.billMade);
        EXPECT_EQ(w.users->currentText().toStdString(), row.userShown);
        // More than zero and not exactly one: the timer and the button can each ask for the right.
        EXPECT_EQ(std::count(rightsAsked.begin(), rightsAsked.end(), 3) > 0, row.refused);
    }
}

class MonthCalcExTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        d.SetLists({"2005", "2004"}, {"Januar", "Februar", "März"}, "2005");
        d.show();
        // Switches to the choice by dates, which most tests here start from; the test of the year
        // list switches back to the months.
        d.RadioButton2Click();
    }
    void TearDown() override { EXPECT_TRUE(messages.done()); }
    ScriptedMessages messages;
    TMonthCalcExDlg d{&messages, '.'};
};

TEST_F(MonthCalcExTest, DateChecksOnLeavingAnEdit) {
    struct Case {
        const char* typed;
        bool valid;
    };
    // The dates include a day that does not exist, a leap day that does, a year below the accepted
    // range, an empty field and a year one digit short. 2004 is a leap year, hence the one valid
    // row.
    const Case cases[] = {{"31.02.2004", false}, {"29.02.2004", true}, {"01.01.0999", false}, {"", false}, {"01.01.200", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        d.DateFrom->setText(c.typed);
        // Queued for the bad dates only; the check after the call then shows that exactly these
        // brought the message.
        if (!c.valid) messages.expect("Ungültiges Datum. Datum in der Form TT.MM.JJJJ angeben.");
        EXPECT_EQ(d.DateExit(d.DateFrom), c.valid);
        EXPECT_TRUE(messages.done());
        if (c.valid) {
            EXPECT_EQ(d.DateFrom->displayText(), "29.02.2004");
        }
    }
}

TEST_F(MonthCalcExTest, CloseChecks) {
    d.DateFrom->setText("01.03.2005");
    d.DateTo->setText("01.03");
    messages.expect("Bitte geben Sie die Daten korrekt ein!");
    // Accepting checks the dates first. With one incomplete the dialog stays open and its result
    // remains 0.
    d.accept();
    EXPECT_EQ(d.result(), 0);
    EXPECT_TRUE(d.isVisible());

    // Both dates are valid by themselves, so what stops the dialog now is their order.
    d.DateTo->setText("28.02.2005");
    messages.expect("Das Datum im Feld \"Datum bis:\" liegt vor dem Datum im Feld \"Datum vom:\"");
    d.accept();
    EXPECT_TRUE(d.isVisible());

    d.DateTo->setText("01.03.2005"); // equal dates: one day
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(MonthCalcExTest, UnknownYearBecomesTheFirstEntry) {
    d.RadioButton1Click();
    d.YearsComboBox->setEditText("1999");
    d.YearsComboBoxChange();
    // 2005 was passed first, yet the typed 1999 turns into 2004: the first entry is that of the
    // list shown, not of the list handed over.
    EXPECT_EQ(d.YearsComboBox->currentText(), "2004");
    d.MonthCheckList->item(1)->setCheckState(Qt::Checked);
    const auto ticks = d.Ticks();
    EXPECT_TRUE(ticks[1]);
    EXPECT_FALSE(ticks[0]);
    // Index 11 can be read although only three month names were passed: the ticks reach to
    // December, and a month without an item counts as not ticked.
    EXPECT_FALSE(ticks[11]);
}

} // namespace
} // namespace kalmora::test
