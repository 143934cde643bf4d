// The export dialog on a fresh data folder: the period prompt, the save dialog's filter choosing
// the character set, the dBase table, the office hand-over, and the failures.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "components/TMyCheckListBox.h"
#include "dialogs/ModalRun.h"
#include "reports/ui/TImportExportDlg.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "support/DesktopDocuments.h"
#include "ReportFolderFixture.h"

namespace kalmora::test {
namespace {

// Exports stored connections through the real dialog and checks the bytes, clipboard text and
// opened files that come out. The fixture stores three connections of Anna and one of Bernd, and
// the expected counts show that only Anna's are exported. A test first queues the answers and
// messages in the order the export asks for them, period prompt before save dialog, then starts
// the export, which runs through before the checks begin. Files are read in binary mode, so that
// line ends and single code page bytes can be compared unchanged.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExportDlgTest : public ReportFolderTest {
protected:
    // With the recording launcher an office export only notes the path in its list, and no real
    // program starts.
    void prepare() override { services.launcher = &launcher; }
    void SetUp() override {
        ReportFolderTest::SetUp();
        // A fatal failure in the base setup ends only that function, so this one has to stop by
        // itself before it stores into a folder that may not be ready.
        if (HasFatalFailure()) return;
        // Start and length are seconds: 3600 and 90 show up in the text export as 01:00:00,
        // 01:01:30 and 00:01:30. The umlaut in the target below is what tells the character sets
        // apart.
        ConnectionValues v = connection("Anna", "14.03.2005", 3600, 90, 1.5);
        v.target = "Bäckerei";
        store(v);
        store(connection("Anna", "15.03.2005", 7200, 60, 0.5));
        // Outside March, so that one period gives two connections and the whole year three.
        store(connection("Anna", "02.07.2005", 300, 30, 2.0));
        store(connection("Bernd", "15.03.2005", 300, 30, 9.0));
        dlg = std::make_unique<TImportExportDlg>(ctx);
        // Keeps the office files inside the test's own folder; the test of the documents folder
        // clears this again.
        dlg->OfficeFolder = dirs.root / "office";
        std::filesystem::create_directories(dlg->OfficeFolder);
    }
    void TearDown() override {
        // An answer still queued means that a dialog the test counted on never opened. Clearing
        // also keeps it from reaching the next test's dialogs.
        EXPECT_TRUE(ModalAnswers::clear()) << "an expected dialog was not shown";
        dlg.reset();
        ReportFolderTest::TearDown();
    }
    // Answers the period prompt: a month and year, or the year alone (month 0); checks that the
    // export's buttons are off meanwhile and that the dialog cannot be closed.
    void answerPrompt(int year, int month = 0) {
        // The callback runs long after this method has returned, so year and month are captured by
        // value.
        ModalAnswers::push([=, this](QDialog& d) {
            // The cast to a reference throws if some other dialog comes up, so a wrong order of
            // dialogs cannot pass unnoticed.
            auto& p = dynamic_cast<TStatistikOptionsDlg&>(d);
            EXPECT_FALSE(dlg->OKBtn->isEnabled());
            EXPECT_FALSE(dlg->CancelBtn->isEnabled());
            dlg->reject();
            EXPECT_EQ(dlg->result(), 0) << "closed during an export";
            if (month) {
                EXPECT_EQ(p.windowTitle(), "Export Abrechnungsperiode");
                p._MonthEdit->SetValue(month);
                p._YearEditMonth->SetValue(year);
            } else {
                EXPECT_EQ(p.windowTitle(), "Export aller Verbindungen");
                p._YearEditYear->SetValue(year);
            }
            // Goes through the prompt's own button, so that its checks run, and passes on the
            // result it sets.
            p.OKBtn->click();
            return p.result();
        });
    }
    // The title is written only when the dialog opens, so the string behind the pointer has to
    // live until the export has run. Filter and file are copied into the callback.
    void answerSave(const std::filesystem::path& file, const QString& filter, QString* title = nullptr) {
        ModalAnswers::push([=](QDialog& d) {
            auto& f = dynamic_cast<QFileDialog&>(d);
            if (title) *title = f.windowTitle();
            f.selectNameFilter(filter);
            f.selectFile(QString::fromStdString(file.string()));
            return int(QDialog::Accepted);
        });
    }
    // Queue every answer before calling this: the click returns only when the export has ended,
    // and the dialogs in between are answered from the queue.
    void exportAs(int format) {
        dlg->SelectLB->SetChecked(format, true);
        dlg->OKBtn->click();
    }

    RecordingProcessLauncher launcher;
    std::unique_ptr<TImportExportDlg> dlg;
};

TEST_F(ExportDlgTest, StartsWithTextFileAndAllConnections) {
    EXPECT_EQ(dlg->windowTitle(), "Daten exportieren");
    EXPECT_EQ(dlg->SelectLB->CheckedIndex(), 0);
    EXPECT_EQ(dlg->ExpGroupIndex(), 0);
    EXPECT_TRUE(dlg->ExpGroup->isEnabled());
    EXPECT_TRUE(dlg->StatusBar->isHidden());
}

TEST_F(ExportDlgTest, OemTextOfOnePeriodHoldsTheUsersEntries) {
    // Index 1 is the single period, for which the prompt asks month and year; index 0, the
    // default, asks for the year alone.
    dlg->SetExpGroupIndex(1);
    answerPrompt(2005, 3);
    const auto file = dirs.root / "maerz.txt";
    QString title;
    answerSave(file, QStringLiteral("Text Dateien (OEM/DOS) (*.txt)"), &title);
    messages.expect("Der Export wurde abgeschlossen. Es wurden 2 Verbindungen exportiert!");
    exportAs(TImportExportDlg::TextFile);
    EXPECT_EQ(title, "Verbindungen als Text - Datei exportieren");
    const std::string text = readAll(file);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with Anna's first entry. 3600 seconds plus 90 give the end time 01:01:30.
    EXPECT_EQ(text.rfind("Anna\t14.03.2005\t01:00:00\t01:01:30\t00:01:30\t", 0), 0u) << text;
    // The literal is split because the c after the umlaut's byte is itself a hex digit and would
    // be read as part of the escape.
    EXPECT_NE(text.find("\tB\x84" "ckerei\t"), std::string::npos) << "the target in code page 850";
    EXPECT_NE(text.find("\r\nAnna\t15.03.2005\t"), std::string::npos);
    // Two line feeds for two connections: the last line is ended too, and there is no heading
    // line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_TRUE(dlg->OKBtn->isEnabled());
    EXPECT_TRUE(dlg->StatusBar->isHidden());
}

TEST_F(ExportDlgTest, AnsiTextOfTheYear) {
    answerPrompt(2005);
    const auto file = dirs.root / "jahr.txt";
    answerSave(file, QStringLiteral("Text Dateien (Ansi/Windows) (*.txt)"));
    messages.expect("Es wurden 3 Verbindungen exportiert!");
    exportAs(TImportExportDlg::TextFile);
    const std::string text = readAll(file);
    // The same umlaut as in the OEM test, here as byte E4 instead of 84: only the filter picked in
    // the save dialog differs.
    EXPECT_NE(text.find("\tB\xE4" "ckerei\t"), std::string::npos);
    EXPECT_NE(text.find("\t02.07.2005\t"), std::string::npos);
}

TEST_F(ExportDlgTest, DbfTableCarriesTodaysDateAndCount) {
    answerPrompt(2005);
    const auto file = dirs.root / "jahr.dbf";
    QString title;
    answerSave(file, QStringLiteral("dBase Dateien (*.dbf)"), &title);
    messages.expect("Es wurden 3 Verbindungen exportiert!");
    exportAs(TImportExportDlg::DbfFile);
    EXPECT_EQ(title, "Verbindungen als dBase - Datei exportieren");
    const std::string bytes = readAll(file);
    // A header of 513 bytes, three records of 1514 and one closing byte make 5056. A change to the
    // table's fields changes the first two numbers.
    ASSERT_EQ(bytes.size(), 513u + 3 * 1514 + 1);
    // The year is stored as years since 1900: hex 69 is 105, so 2005. Month 3 and day hex 14,
    // which is 20, follow, then the count in four bytes, lowest first. The length 8 is given
    // because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\x69\x03\x14\x03\x00\x00\x00", 8)); // 20.03.2005, 3 records
}

TEST_F(ExportDlgTest, FailuresLeaveNoFile) {
    // A period without entries: the message, no save dialog.
    dlg->SetExpGroupIndex(1);
    // January 2005 has no entries. No save answer is queued, as the export has to end at the
    // message.
    answerPrompt(2005, 1);
    messages.expect("Es sind keine Daten vorhanden, die exportiert werden könnten!");
    exportAs(TImportExportDlg::TextFile);

    // A folder where no file can be made, not even by root.
    dlg->SetExpGroupIndex(0);
    answerPrompt(2005);
    answerSave("/proc/kalmora-export.txt", QStringLiteral("Text Dateien (Ansi/Windows) (*.txt)"));
    messages.expect("Der Export ist fehlgeschlagen! Konnte Datei nicht speichern!");
    exportAs(TImportExportDlg::TextFile);
    EXPECT_FALSE(std::filesystem::exists("/proc/kalmora-export.txt"));

    // Without the dBase template.
    dlg->DbfTemplatePath = QString::fromStdString((dirs.root / "fehlt").string());
    answerPrompt(2005);
    answerSave(dirs.root / "x.dbf", QStringLiteral("dBase Dateien (*.dbf)"));
    messages.expect("Kann dBase Resource nicht finden!");
    exportAs(TImportExportDlg::DbfFile);
    EXPECT_FALSE(std::filesystem::exists(dirs.root / "x.dbf"));

    // A cancelled save dialog ends silently.
    answerPrompt(2005);
    // The template is still missing here, yet no message is queued: a cancelled save dialog has to
    // end the export before the template is looked for.
    ModalAnswers::push([](QDialog&) { return int(QDialog::Rejected); });
    exportAs(TImportExportDlg::DbfFile);
    EXPECT_TRUE(dlg->OKBtn->isEnabled());
}

TEST_F(ExportDlgTest, ExcelGetsAWorkbookAndTheClipboardTheLines) {
    answerPrompt(2005);
    // The export asks before it hands anything over, and the period prompt comes first. The two
    // closing messages follow in this order.
    messages.expect("nach Microsoft Excel", mrYes);
    messages.expect("Der Datenexport wurde abgeschlossen!");
    messages.expect("Es wurden 3 Verbindungen exportiert!");
    exportAs(TImportExportDlg::Excel);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(launcher.opened[0]).extension(), ".xlsx");
    EXPECT_EQ(std::filesystem::path(launcher.opened[0]).parent_path(), dlg->OfficeFolder);
    EXPECT_GT(std::filesystem::file_size(launcher.opened[0]), 0u);
    EXPECT_EQ(messages.shown[0].caption, "Kalmora 3.75");
    const QString clip = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(clip.startsWith(QStringLiteral("Anna\t14.03.2005\t"))) << clip.toStdString();
    // The charge of 1.5 appears with four decimals, a comma and the euro sign.
    EXPECT_TRUE(clip.contains(QStringLiteral("\t1,5000 €\t")));
    EXPECT_EQ(clip.count(QStringLiteral("\r\n")), 3);
}

TEST_F(ExportDlgTest, WordTableAndItsFailure) {
    answerPrompt(2005);
    messages.expect("nach Microsoft Word", mrYes);
    // Yes to this second question gives a table, which the row command in the file proves. The run
    // further down answers no.
    messages.expect("Tabellenform", mrYes);
    messages.expect("Der Datenexport wurde abgeschlossen!");
    messages.expect("Es wurden 3 Verbindungen exportiert!");
    exportAs(TImportExportDlg::Word);
    ASSERT_EQ(launcher.opened.size(), 1u);
    const std::string rtf = readAll(launcher.opened[0]);
    EXPECT_NE(rtf.find("\\trowd"), std::string::npos);
    // RTF writes the umlaut as its decimal code, 228, followed by a question mark for readers that
    // know no Unicode.
    EXPECT_NE(rtf.find("B\\u228?ckerei"), std::string::npos);

    // No application opens it: once the desktop has answered, the user learns where the file is.
    launcher.starts = false;
    answerPrompt(2005);
    messages.expect("nach Microsoft Word", mrYes);
    messages.expect("Tabellenform", mrNo);
    messages.expect("Der Datenexport wurde abgeschlossen!");
    messages.expect("Es wurden 3 Verbindungen exportiert!");
    exportAs(TImportExportDlg::Word);
    // Queued only after the export, because the failure arrives later than the export's own
    // messages: the launcher reports it when its answer is released.
    messages.expect("Es wurde kein Programm gefunden, das die Datei öffnen kann.");
    launcher.answer();
    EXPECT_TRUE(messages.done());
    ASSERT_EQ(launcher.opened.size(), 2u);
    EXPECT_NE(messages.shown.back().text.find("\"" + launcher.opened[1] + "\""), std::string::npos)
        << messages.shown.back().text;
    // The file has to stay although nothing opened it, since the message sends the user to it.
    EXPECT_TRUE(std::filesystem::exists(launcher.opened[1]));

    // "No" to the first question: nothing is exported, and nothing claims it was.
    answerPrompt(2005);
    messages.expect("nach Microsoft Word", mrNo);
    exportAs(TImportExportDlg::Word);
    // Still the two files of the runs before, so the refusal handed nothing over.
    EXPECT_EQ(launcher.opened.size(), 2u);
}

TEST_F(ExportDlgTest, OfficeFilesLastInTheDocumentsFolderUnderTheirContentAndDate) {
    // No folder of a test: the user's documents folder (one that is not there is never made: the
    // home folder stands in, see DocumentsFolder).
    dlg->OfficeFolder.clear();
    const std::filesystem::path documents = dirs.root / "Dokumente";
    std::filesystem::create_directories(documents);
    const DesktopDocuments desktop(dirs.root / "xdg", documents);
    // The date is the fixture's today, 20.03.2005. A second workbook on the same day gets a number
    // instead of replacing the first; the document needs none, as its ending differs.
    const char* const names[] = {"Verbindungen 2005-03-20.xlsx", "Verbindungen 2005-03-20 (2).xlsx",
                                 "Verbindungen 2005-03-20.rtf"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const bool word = std::string(name).ends_with(".rtf");
        answerPrompt(2005);
        messages.expect(word ? "nach Microsoft Word" : "nach Microsoft Excel", mrYes);
        if (word) messages.expect("Tabellenform", mrYes);
        messages.expect("Der Datenexport wurde abgeschlossen!");
        messages.expect("Es wurden 3 Verbindungen exportiert!");
        exportAs(word ? TImportExportDlg::Word : TImportExportDlg::Excel);
        ASSERT_FALSE(launcher.opened.empty());
        EXPECT_EQ(std::filesystem::path(launcher.opened.back()), documents / name);
    }
    // Only the files themselves: no placeholder or temporary beside them.
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(documents))
        present.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, hence the sorting. A blank sorts before a dot, so
    // the name with (2) comes first, then .rtf, then .xlsx.
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{names[1], names[2], names[0]}));
}

// The text export offers its file in the desktop's documents folder.
TEST_F(ExportDlgTest, TheTextFileIsOfferedInTheDocumentsFolder) {
    const std::filesystem::path documents = dirs.root / "Dokumente";
    std::filesystem::create_directories(documents);
    DesktopDocuments desktop(dirs.root / "desktop-config", documents);
    QString folder;
    answerPrompt(2005);
    // Captured by reference, which works because the callback runs inside the export below, while
    // the string is alive. Rejecting ends the export once the folder has been read.
    ModalAnswers::push([&](QDialog& d) {
        folder = dynamic_cast<QFileDialog&>(d).directory().absolutePath();
        return int(QDialog::Rejected);
    });
    exportAs(TImportExportDlg::TextFile);
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_EQ(folder.toStdString(), documents.string());
}

TEST_F(ExportDlgTest, CommandIsRefusedWhileAConnectionIsMetered) {
    // Three stages follow: refused with a message while metering, refused without the right, and
    // at last opened. Only the last one queues an answer for a dialog.
    program.Metered = [] { return true; };
    messages.expect("Während einer Gebührenaufzeichnung können keine Daten importiert oder exportiert werden!");
    RunExportDialog(ctx);

    program.Metered = [] { return false; };
    bool asked = false;
    program.Right = [&](int right) {
        // Keeps whether the right asked for was 18, then denies it.
        asked = right == 18;
        return false;
    };
    RunExportDialog(ctx); // refused: no dialog
    EXPECT_TRUE(asked);

    program.Right = [](int) { return true; };
    bool running = true;
    std::vector<bool> timer;
    program.Running = [&] { return running; };
    program.SetRunning = [&](bool on) { timer.push_back(on); };
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "ImportExportDlg");
        return 2;
    });
    RunExportDialog(ctx);
    // The running timer is stopped before the dialog and started again after it: exactly one off
    // and one on, in that order.
    EXPECT_EQ(timer, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace kalmora::test
