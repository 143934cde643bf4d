#pragma once
// "Daten exportieren": the current user's stored connections of a billing year or of one
// billing period as a text file (Windows or DOS character set), as a dBase III table, or to the
// desktop's spreadsheet or word processor. The dialog stays open for another export.

#include <QDialog>

#include <filesystem>
#include <vector>

#include "reports/ConnectionExport.h"
#include "reports/ReportContext.h"
#include "settings/TelTypes.h"

class QGroupBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace kalmora {

class TMyCheckListBox;

class TImportExportDlg : public QDialog {
    Q_OBJECT
public:
    enum Format { TextFile = 0, DbfFile = 1, Excel = 2, Word = 3 };

    explicit TImportExportDlg(reports::ReportContext& context, QWidget* parent = nullptr);

    TMyCheckListBox* SelectLB;
    QGroupBox* ExpGroup;
    QRadioButton* AllConnectionsRB;  // ExpGroup item 0
    QRadioButton* PeriodRB;          // ExpGroup item 1
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QProgressBar* StatusBar;

    int ExpGroupIndex() const;
    void SetExpGroupIndex(int index);

    // Tests: the dBase header template and the folder of the office files.
    QString DbfTemplatePath = QString::fromLatin1(reports::DbfTemplateResource);
    std::filesystem::path OfficeFolder;

    void SelectLBClick();
    void OKBtnClick();
    bool Exporting() const { return exporting_; }
    // Refused while an export runs (both buttons are disabled then).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The period prompt: false when cancelled; `month` 0 for the whole year.
    bool AskExportPeriod(int& month, int& year);
    std::vector<TConnectionRecord> CollectEntries(int month, int year);
    void ExportToText(const std::vector<TConnectionRecord>& entries);
    void ExportToDbf(const std::vector<TConnectionRecord>& entries);
    void ExportToOffice(const std::vector<TConnectionRecord>& entries, reports::OfficeTarget target);
    QString askFileName(const QString& title, const QStringList& filters, const QString& suffix, int* filterIndex);
    reports::ExportFormats formats() const;
    void gauge(int percent, bool pump);
    void say(const std::string& text, int kind);

    reports::ReportContext& ctx_;
    bool exporting_ = false;
};

// The main window's command "Daten exportieren": refused while a connection is metered, needs
// right 18; the housekeeping timer rests while the dialog is open.
void RunExportDialog(reports::ReportContext& context, QWidget* parent = nullptr);

} // namespace kalmora
