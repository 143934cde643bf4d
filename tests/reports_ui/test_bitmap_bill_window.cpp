// The bitmap bill window offscreen: the first bill after the timer, saving and copying a page,
// the keys, the rights, the print jobs and a page printed to PDF; golden pages drawn with DejaVu.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "dialogs/ModalRun.h"
#include "reports/BitmapBill.h"
#include "reports/ui/PrinterTextSink.h"
#include "reports/ui/TMonthCalcDlg.h"
#include "settings/HelpTopics.h"
#include "ReportFolderFixture.h"
#include "support/DesktopDocuments.h"

namespace kalmora::test {
namespace {

// Drives the monthly bill window offscreen through its buttons, menu actions and keys, then
// compares drawn pages with stored pictures. The fixture stores two March connections for Anna,
// which give a bill of three pages, and notes each right the window asks for. Tests call
// showAndWait first, because the pages appear only after the window's timer has run. Answers for
// modal dialogs must be queued before the action that opens them, since that action blocks until
// the dialog ends. This sink takes the place of the printer and records each page it is handed.
class RecordingJobs : public IPageJobSink {
public:
    // A failing job is recorded too, so a test can count the attempts made before the window gave
    // up.
    bool PrintJob(const reports::ImagePageCanvas& page, const QString& title) override {
        pages.push_back(&page);
        titles.push_back(title);
        return ok;
    }
    // Addresses, not copies: they are compared with PageCanvas() and hold only while the window
    // keeps these pages.
    std::vector<const reports::ImagePageCanvas*> pages;
    std::vector<QString> titles;
    bool ok = true;
};

// Adds a 19 % tax, two stored connections and a log of rights to the report folder. Everything is
// granted except the right named in refused.
class BitmapBillWindowTest : public ReportFolderTest {
protected:
    void prepare() override { ini.TAX = 19; }
    void SetUp() override {
        ReportFolderTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked before the engine is used.
        if (HasFatalFailure()) return;
        // The charges are round amounts plus 19 %: 1.19 is 1.00, 0.595 is 0.50 and 2.38 is 2.00
        // before tax.
        add("Anna", "14.03.2005", 100, 1.19, 0);
        add("Anna", "15.03.2005", 200, 0.595, 2.38);
        // Reads refused at each call, so a test can withdraw a right while the window is open.
        program.Right = [this](int right) {
            rightsAsked.push_back(right);
            return right != refused;
        };
        ctx.Years = {"2005"};
        ctx.ShownMonth = 3;
        ctx.ShownYear = "2005";
    }
    void TearDown() override {
        // Clears the queue as well, so that an unused answer cannot reach a dialog of a later
        // test.
        EXPECT_TRUE(ModalAnswers::clear()) << "an expected dialog was not shown";
        ReportFolderTest::TearDown();
    }
    // Stores a 90 second connection. Provider units and name are set only with a provider charge
    // above 0, so a charge of 0 gives a plain phone connection.
    void add(const std::string& user, const std::string& date, int start, double charge, double providerCharge) {
        ConnectionValues v = connection(user, date, start, 90, charge);
        v.providerCharge = providerCharge;
        v.providerUnits = providerCharge > 0 ? 4 : 0;
        v.providerName = providerCharge > 0 ? "Surf_Net" : "";
        store(v);
    }
    // Waits up to 5 seconds for pages or for the timer to stop; the second condition ends the wait
    // when no bill can be made. A failed ASSERT here leaves only this helper, so callers check
    // PageCount() themselves before using a page.
    void showAndWait(TMonthCalcDlg& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.PageCount() > 0 || !w.ShowTimer->isActive(); }, 5000));
        QCoreApplication::processEvents();
    }

    std::vector<int> rightsAsked;
    // -1 matches none of the rights asked for, so nothing is refused by default.
    int refused = -1;
};

TEST_F(BitmapBillWindowTest, FirstBillAfterTheTimerShowsThreeStackedPages) {
    TMonthCalcDlg w(ctx);
    EXPECT_TRUE(w.ShowTimer->interval() == 100);
    showAndWait(w);
    ASSERT_EQ(w.PageCount(), 3);
    const QSize page = reports::BillPageSize(w.logicalDpiY());
    for (int i = 1; i <= 3; ++i) {
        ASSERT_NE(w.PagePicture(i), nullptr);
        EXPECT_TRUE(w.PagePicture(i)->isVisible());
        // A gap of 25 lies above each page. With a page height of 1132 the pages start at 25, 1182
        // and 2339.
        EXPECT_EQ(w.PagePicture(i)->y(), 25 + (i - 1) * (page.height() + 25));
    }
    EXPECT_TRUE(w.PrintBtn->isVisible());
    EXPECT_TRUE(w.CloseBtn->isEnabled());
    EXPECT_EQ(w.PageImage(1)->format(), QImage::Format_RGB32);
}

TEST_F(BitmapBillWindowTest, SaveAppendsBmpAndCopyFillsTheClipboard) {
    TMonthCalcDlg w(ctx);
    showAndWait(w);
    ASSERT_GE(w.PageCount(), 1);
    const QString plain = QString::fromStdString((dirs.root / "seite").string());
    // Pressing the mouse on a page selects it and brings up its menu. The menu is closed again
    // below, but the selection stays and tells Save1 which page to write.
    w.PageMouseDown(1, QPoint(10, 10));
    EXPECT_EQ(w.SelectedPage(), 1);
    w.PopupMenu->close();
    ModalAnswers::push([&](QDialog& d) {
        auto& f = dynamic_cast<QFileDialog&>(d);
        // With the filter for all files, the name goes in without an extension, and the saved file
        // must still end in ".bmp".
        f.selectNameFilter(QStringLiteral("Alle Dateien (*)"));
        f.selectFile(plain);
        return int(QDialog::Accepted);
    });
    w.Save1->trigger();
    QImage saved(plain + QStringLiteral(".bmp"), "BMP");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), reports::BillPageSize(w.logicalDpiY()));
    EXPECT_EQ(saved.size(), QSize(700, 1132));
    // A finished save drops the selection, so every further command needs a new press on a page.
    EXPECT_EQ(w.SelectedPage(), 0);

    // A name holding ".bmp" inside keeps it as it is.
    const QString inside = QString::fromStdString((dirs.root / "a.BMP.alt").string());
    w.PageMouseDown(2, QPoint(10, 10));
    w.PopupMenu->close();
    ModalAnswers::push([&](QDialog& d) {
        dynamic_cast<QFileDialog&>(d).selectFile(inside);
        return int(QDialog::Accepted);
    });
    w.Save1->trigger();
    // The search for ".bmp" ignores case and position, so "a.BMP.alt" gets no second extension.
    EXPECT_TRUE(std::filesystem::exists(inside.toStdString()));

    w.PageMouseDown(1, QPoint(10, 10));
    w.PopupMenu->close();
    w.Copy1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(700, 1132));

    // Without right 18 nothing happens: no save dialog.
    refused = 18;
    w.PageMouseDown(1, QPoint(10, 10));
    w.PopupMenu->close();
    w.Save1->trigger();
    EXPECT_EQ(rightsAsked.back(), 18);
    // The refused command stops before it touches the selection, unlike the completed save above.
    EXPECT_EQ(w.SelectedPage(), 1);
}

// F1 on a highlighted item of a page's menu opens that item's topic.
TEST_F(BitmapBillWindowTest, F1OnAPageMenuItemOpensItsTopic) {
    struct Topics : IHelp {
        bool ShowHelpContext(std::uint32_t context) override {
            shown.push_back(context);
            return true;
        }
        // Both ways of asking for help end in the same list, so the test does not depend on which
        // one the window takes.
        bool HelpCommand(int, std::uint32_t context) override { return ShowHelpContext(context); }
        std::vector<std::uint32_t> shown;
    } topics;
    ctx.Services.help = &topics;
    TMonthCalcDlg w(ctx);
    struct Row {
        QAction* item;
        std::uint32_t topic;
    };
    const Row rows[] = {{w.Save1, help::kBillSavePage}, {w.Copy1, help::kBillCopyPage}, {w.Print1, help::kBillPrint}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item->text().toStdString());
        topics.shown.clear();
        // Highlights the item without triggering it; F1 then goes to the menu, which has to find
        // the topic from its active action.
        w.PopupMenu->setActiveAction(row.item);
        QTest::keyClick(w.PopupMenu, Qt::Key_F1);
        EXPECT_EQ(topics.shown, std::vector<std::uint32_t>{row.topic});
    }
    // Saving asks for right 18, so an empty log shows that F1 did not also run the item.
    EXPECT_TRUE(rightsAsked.empty()) << "help runs no command";
}

TEST_F(BitmapBillWindowTest, PageDownMovesSixStepsAndEndToTheBottom) {
    TMonthCalcDlg w(ctx);
    showAndWait(w);
    QScrollBar* bar = w.ScrollBox->verticalScrollBar();
    // Without this much room the bar would stop at its maximum, and the step counts below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 6 * bar->singleStep());
    // The keys go to the user list on purpose: the window has to catch them before the combo box
    // does.
    QTest::keyClick(w.UserNamesCB, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), 6 * bar->singleStep());
    QTest::keyClick(w.UserNamesCB, Qt::Key_Up);
    EXPECT_EQ(bar->value(), 5 * bar->singleStep());
    QTest::keyClick(w.UserNamesCB, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(w.UserNamesCB, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    // A combo box left to itself would change its entry on Up, End or Home.
    EXPECT_EQ(w.UserNamesCB->currentText(), "Anna") << "the window has the keys first";
}

TEST_F(BitmapBillWindowTest, ThreePagesTwoCopiesGiveSixJobsInOrder) {
    TMonthCalcDlg w(ctx);
    showAndWait(w);
    ASSERT_EQ(w.PageCount(), 3);
    RecordingJobs jobs;
    w.JobSinkOverride = &jobs;
    // Takes the place of the print dialog. The window proposes the whole bill, 1 to 3, and the
    // callback changes only the number of copies.
    w.ChoosePrintRange = [](QPrinter&, int& from, int& to, int& copies) {
        EXPECT_EQ(from, 1);
        EXPECT_EQ(to, 3);
        copies = 2;
        return true;
    };
    w.Print1->trigger(); // the popup's command prints every page of the range
    // Copies are collated: pages 1, 2, 3 and then 1, 2, 3 again, each as a job of its own.
    std::vector<const reports::ImagePageCanvas*> expected;
    for (int copy = 0; copy < 2; ++copy)
        for (int p = 1; p <= 3; ++p) expected.push_back(w.PageCanvas(p));
    EXPECT_EQ(jobs.pages, expected);
    EXPECT_EQ(jobs.titles.front(), "Kalmora druckt Monatsabrechnung");

    jobs.pages.clear();
    // The callback still asks for two copies, so six jobs would be due, but the first failure ends
    // the run with a single message.
    jobs.ok = false;
    messages.expect("Kann nicht ausdrucken! Ist überhaupt ein Drucker installiert?");
    w.PrintBtn->click();
    EXPECT_EQ(jobs.pages.size(), 1u);

    refused = 18;
    jobs.pages.clear();
    w.PrintBtn->click();
    EXPECT_TRUE(jobs.pages.empty());
}

TEST_F(BitmapBillWindowTest, PagesPrintedToPdfEachInItsOwnFile) {
    TMonthCalcDlg w(ctx);
    showAndWait(w);
    const QString pdf = QString::fromStdString((dirs.root / "rechnung.pdf").string());
    // Sends the output to a file, so the real printing path runs without a printer. Ending at page
    // 2 leaves the third page out.
    w.ChoosePrintRange = [&](QPrinter& printer, int& from, int& to, int& copies) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        from = 1;
        to = 2;
        copies = 1;
        return true;
    };
    w.PrintBtn->click();
    // The first page under the name given, the second numbered.
    for (const char* file : {"rechnung.pdf", "rechnung_02.pdf"})
        ASSERT_TRUE(std::filesystem::exists(dirs.root / file)) << file;
    EXPECT_FALSE(std::filesystem::exists(dirs.root / "rechnung_01.pdf"));
    // Finding the word with pdftotext shows that the page went into the PDF as text and not as a
    // picture. The tool has to be installed for this test.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Rechnungsbetrag")));
}

// "Drucken..." offers a PDF file as every printout does, and without a printer that is what the
// dialog prints to: the pages go into the file proposed in the documents folder, and no message
// says that nothing could be printed.
TEST_F(BitmapBillWindowTest, ThePrintDialogOffersAPdfFile) {
    // Declared before the window so that it outlives it; the proposed file name must fall into
    // this folder for the whole test.
    const DocumentsBelow documents(dirs.root);
    TMonthCalcDlg w(ctx);
    showAndWait(w);
    ASSERT_EQ(w.PageCount(), 3);
    bool offered = false;
    ModalAnswers::push([&](QDialog& d) {
        // The target list is found by its object name inside the dialog. A missing list is
        // reported and the dialog rejected, as the lambda has to return a result and would
        // otherwise leave the dialog waiting.
        auto* targets = d.findChild<QComboBox*>(QStringLiteral("printers"));
        if (!targets) {
            ADD_FAILURE() << "the print dialog has no list of targets";
            return int(QDialog::Rejected);
        }
        // Looked up through Qt's own translation, so the entry is found in whatever language the
        // dialog shows.
        const int pdf = targets->findText(QCoreApplication::translate("QPrintDialog", "Print to File (PDF)"));
        offered = pdf >= 0;
        if (!offered) return int(QDialog::Rejected);
        targets->setCurrentIndex(pdf);
        // Runs the dialog's own acceptance and passes on its result, so a dialog that declines to
        // close is not reported as accepted.
        d.accept();
        return d.result();
    });
    w.PrintBtn->click();
    // An answer still in the queue would mean that the button opened no dialog.
    EXPECT_TRUE(ModalAnswers::empty()) << "no print dialog";
    ASSERT_TRUE(offered) << "no PDF file among the targets";
    for (const char* file : {"Monatsabrechnung.pdf", "Monatsabrechnung_02.pdf", "Monatsabrechnung_03.pdf"})
        EXPECT_TRUE(std::filesystem::exists(documents.folder / file)) << file;
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QString::fromStdString((documents.folder / "Monatsabrechnung.pdf").string()), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Rechnungsbetrag")));
}

TEST_F(BitmapBillWindowTest, CloseIsRefusedWhileBusyAndEmptyMonthsSayWhy) {
    TMonthCalcDlg w(ctx);
    showAndWait(w);
    // Index 0 is January, for which the fixture stores no connections.
    w.MonthsComboBox->setCurrentIndex(0);
    messages.expect("Für Januar 2005 kann keine Monatsabrechnung erstellt werden");
    w.CalcBtn->click();
    EXPECT_EQ(w.PageCount(), 3) << "the pages shown before stay";
    // The window takes a disabled close button as its sign of being busy, and reject() must
    // respect that too.
    w.CloseBtn->setEnabled(false);
    w.reject();
    EXPECT_TRUE(w.isVisible());
    w.CloseBtn->setEnabled(true);
    w.reject();
    EXPECT_FALSE(w.isVisible());
}

// ---- golden pages ---------------------------------------------------------------------------------

// Share of pixels that differ by more than a small step in some channel.
double difference(const QImage& a, const QImage& b) {
    // Pages of different size count as wholly different, which also keeps the loops below inside
    // both images.
    if (a.size() != b.size()) return 1;
    // One common format with 32 bits per pixel is what makes reading the scan lines as QRgb valid.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        // A channel difference of 64 still passes and 65 counts. A pixel counts once, however many
        // channels differ, which leaves room for slightly different text smoothing.
        for (int c = 0; c < x.width(); ++c)
            if (std::abs(qRed(p[c]) - qRed(q[c])) > 64 || std::abs(qGreen(p[c]) - qGreen(q[c])) > 64 ||
                std::abs(qBlue(p[c]) - qBlue(q[c])) > 64)
                ++differing;
    }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

TEST(BitmapBillGolden, PagesMatchTheirPictures) {
    // This test has no fixture, so it has to set up the application itself before fonts and images
    // are used.
    qtApp();
    reports::InstallBillFontSubstitutes();
    reports::BillModel bill;
    bill.Period.SingleMonth = true;
    bill.PeriodStart = "01.03.2005";
    bill.PeriodEnd = "31.03.2005";
    bill.TaxPercent = 19;
    bill.Phone.Items.push_back({"Telefonanschluss", false, 1, 20.0, 20.0});
    bill.Phone.Rows.push_back(reports::BillRow::Charge("Fern - Verbindungen", "12", 1.44));
    bill.Phone.Rows.push_back(reports::BillRow::Charge("Ortszone - Verbindungen", "30", 1.8));
    // The sums of the two rows above: 12 + 30 units and 1.44 + 1.80.
    bill.Phone.Subtotal = reports::BillSubtotal{42, 3.24};
    // 20.00 for the line plus 3.24 for the calls; 19 % of 23.24 is 4.4156, which gives 27.6556
    // gross.
    bill.Phone.BeforeVat = bill.Phone.Net = 23.24;
    bill.Phone.Vat = 4.4156;
    bill.Phone.Gross = 27.6556;
    reports::BillPage provider;
    provider.Rows.push_back(reports::BillRow::Charge("Verbindungen mit Surf Net", "4", 2.0));
    provider.BeforeVat = provider.Net = 2.0;
    provider.Vat = 0.38;
    provider.Gross = 2.38;
    bill.Provider = provider;
    // Each group holds net, tax and gross: fixed costs, phone calls, provider, and then their
    // total. The nets 20 + 3.24 + 2 make 25.24, and the other two columns add up the same way.
    bill.Summary = reports::BillSummary{{20, 3.8, 23.8}, {3.24, 0.6156, 3.8556}, {2, 0.38, 2.38}, {25.24, 4.7956, 30.0356}};
    reports::BitmapBillInput in;
    in.Header.Today = "20.03.2005";
    in.Header.MonthText = "März";
    in.Header.YearText = "2005";
    in.Header.UserText = "Anna";
    in.PhonePrice = true;
    // A fixed font keeps the drawing comparable with the stored pictures.
    in.PageFont = QStringLiteral("DejaVu Sans");
    reports::ImagePages pages(96);
    ASSERT_EQ(reports::CreateBitmapBill(bill, in, pages), 3);
    const bool update = qEnvironmentVariableIsSet("KALMORA_UPDATE_GOLDEN");
    for (int i = 1; i <= 3; ++i) {
        const QString file = QStringLiteral(KALMORA_TEST_DATA "/bitmap-bill-page%1.png").arg(i);
        // Written before it is read back, so an update run compares each page with itself; the new
        // pictures have to be looked at by eye.
        if (update) pages.Image(i)->save(file, "PNG");
        const QImage golden(file);
        ASSERT_FALSE(golden.isNull()) << file.toStdString();
        // Less than half a percent of the pixels may differ; on a page of 700 by 1132 that is
        // fewer than 3962.
        EXPECT_LT(difference(*pages.Image(i), golden), 0.005) << "page " << i;
    }
}

} // namespace
} // namespace kalmora::test
