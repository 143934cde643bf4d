// The tariff comparison printed through the system's print dialog into a PDF file, read back
// with pdftotext; the landscape question for a portrait page.
#include <gtest/gtest.h>

#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include "dialogs/ModalRun.h"
#include "dialogs/TTarifCompareDlg.h"
#include "dialogs/TariffToolParts.h"
#include "engine/tool_fixture.h"
#include "platform/Clock.h"
#include "reports/ui/TextPrinterChooser.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

class ToolPrintoutTest : public ToolFixture {
protected:
    // Makes the Qt application before the test body builds a widget, which Qt demands.
    ToolPrintoutTest() { qtApp(); }
};

} // namespace

TEST_F(ToolPrintoutTest, ComparisonToPdf) {
    // The heading checked below shows 10:00:00 to 10:01:00 on this date, so the clock must be
    // fixed before the dialog reads it.
    FixedClock fixed;
    fixed.t = {2005, 3, 15, 10, 0, 0};
    setClock(&fixed);
    engine.Locale.DateSeparator = '.';
    engine.Locale.TimeSeparator = ':';
    compile("a", Source("Dritter_Anbieter"));
    TTarifCompareDlg dlg(engine, [this](QWidget* owner) { return ChooseTextPrinter(owner, &msgs); });
    dlg.ShowTimerTimer();
    dlg.EntryConnectTimeExit();
    dlg.CalcBtn->click();
    ASSERT_EQ(dlg.CheapList->topLevelItemCount(), 1);

    const QString pdf = QString::fromStdString((dirs.root / "vergleich.pdf").string());
    // Queued before the click, because the print dialog opens inside click() and takes its answer
    // there. The cast throws if another kind of dialog comes first. Output goes to the PDF file,
    // so no printer is needed.
    ModalAnswers::push([&](QDialog& d) {
        auto& p = dynamic_cast<QPrintDialog&>(d);
        p.printer()->setOutputFormat(QPrinter::PdfFormat);
        p.printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    msgs.expect(LandscapeQuestionText, mrYes);
    dlg.PrintBtn->click();
    QProcess text;
    // The final dash sends the text to standard output, where the test reads it; -layout keeps the
    // words of one printed line together, so the whole heading can be found.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Kalmora Tarifvergleich für den 15.03.2005 10:00:00 - 10:01:00 Uhr")))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Verbindungspreis")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Dritter Anbieter")));

    // A cancelled print dialog prints nothing and asks nothing.
    ModalAnswers::push([](QDialog&) { return int(QDialog::Rejected); });
    dlg.PrintBtn->click();
    // The clock is a local object, so it is taken out before it goes out of scope.
    setClock(nullptr);
}

} // namespace kalmora::test
