/*
 * Lets the user choose a file format and a scope, reads the matching connection records and writes
 * them out. OKBtnClick drives one export: AskExportPeriod yields month and year, CollectEntries
 * reads the records, and one of the ExportTo methods asks for a file or hands the lines to Excel
 * or Word. Month 0 stands for the whole year along that path. Progress updates process events in
 * between, so both buttons are disabled meanwhile, and the disabled Cancel button also blocks
 * closing. RunExportDialog checks whether exporting is allowed before it opens the dialog.
 */
#include "reports/ui/TImportExportDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "components/ColumnFit.h"
#include "components/TMyCheckListBox.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "reports/PeriodRecords.h"
#include "reports/ui/OfficeExport.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "settings/HelpTopics.h"

namespace kalmora {


TImportExportDlg::TImportExportDlg(reports::ReportContext& context, QWidget* parent) : QDialog(parent), ctx_(context) {
    setObjectName(QStringLiteral("ImportExportDlg"));
    setWindowTitle(QStringLiteral("Daten exportieren"));
    SelectLB = Named(new TMyCheckListBox(this), "SelectLB");
    SelectLB->SetCheckKind(ckRadioButtons);
    // The row order has to match TextFile, DbfFile, Excel and Word, as OKBtnClick compares the
    // checked row with them.
    for (const char* item : {" Daten in eine Textdatei exportieren", " Daten in eine dBase - Datei exportieren",
                             " Daten nach MS Excel exportieren", " Daten nach MS Word exportieren"})
        SelectLB->Add(QString::fromUtf8(item));
    SelectLB->SetChecked(TextFile, true);
    KeepRowsWhole(*SelectLB);
    SelectLB->setProperty("helpContext", help::kExportFormat);
    ExpGroup = Named(new QGroupBox(QStringLiteral(" Daten exportieren "), this), "ExpGroup");
    ExpGroup->setProperty("helpContext", help::kExportScope);
    AllConnectionsRB = Named(new QRadioButton(QStringLiteral(" Alle Verbindungen"), ExpGroup), "AllConnectionsRB");
    PeriodRB = Named(new QRadioButton(QStringLiteral(" Abrechnungsperiode"), ExpGroup), "PeriodRB");
    AllConnectionsRB->setChecked(true);
    auto* group = new QVBoxLayout(ExpGroup);
    group->addWidget(AllConnectionsRB);
    group->addWidget(PeriodRB);
    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    OKBtn->setProperty("helpContext", help::kExportStart);
    OKBtn->setDefault(true);
    CancelBtn = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    CancelBtn->setProperty("helpContext", help::kCancel);
    StatusBar = Named(new QProgressBar(this), "StatusBar");
    StatusBar->setRange(0, 100);
    StatusBar->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SelectLB);
    layout->addWidget(ExpGroup);
    layout->addWidget(StatusBar);
    layout->addLayout(buttons);

    // Connected only now because the handler uses ExpGroup, which did not exist yet when the first
    // row was checked above. The call to SelectLBClick below makes up for the change that went
    // unnoticed.
    SelectLB->OnStateChange = [this](int) { SelectLBClick(); };
    SelectLB->OnClickCheck = [this] { SelectLBClick(); };
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    // Closes with the result 2, which differs from both Accepted and Rejected. It does not pass
    // through reject, but the button is disabled during an export anyway.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    SelectLBClick();
    if (ctx_.Ini) ApplyFormFont(this, *ctx_.Ini);
}

int TImportExportDlg::ExpGroupIndex() const { return PeriodRB->isChecked() ? 1 : 0; }

// Index 1 selects the billing period; any other value falls back to all connections.
void TImportExportDlg::SetExpGroupIndex(int index) { (index == 1 ? PeriodRB : AllConnectionsRB)->setChecked(true); }

// CheckedIndex is negative when no row is checked, and the scope cannot be chosen then.
void TImportExportDlg::SelectLBClick() { ExpGroup->setEnabled(SelectLB->CheckedIndex() >= 0); }

void TImportExportDlg::say(const std::string& text, int kind) {
    MessagesOr(ctx_.Services.messages).ProgMsgBox(text, "", kind, mbOK);
}

void TImportExportDlg::gauge(int percent, bool pump) {
    StatusBar->setValue(percent);
    // Lets the window repaint during long work, but also delivers clicks and close requests, which
    // is why OKBtnClick, closeEvent and reject guard against them.
    if (pump) QApplication::processEvents();
}

reports::ExportFormats TImportExportDlg::formats() const {
    reports::ExportFormats f;
    if (ctx_.Engine) {
        f.Locale = ctx_.Engine->Locale;
        // The lambda holds the engine pointer and not the dialog, so the returned formats may be
        // used only while the engine exists. Without an engine, Locale and CategoryName keep their
        // defaults.
        TCalcFileIO* engine = ctx_.Engine;
        f.CategoryName = [engine](std::uint8_t id) { return engine->GetCategoryName(id); };
    }
    return f;
}

bool TImportExportDlg::AskExportPeriod(int& month, int& year) {
    const bool office97 = ctx_.Ini && ctx_.Ini->OFFICE97FONT;
    // Scope 1 asks for a month and a year, scope 0 for a year only. When the prompt is cancelled,
    // month and year are left untouched and the caller must stop.
    if (ExpGroupIndex() == 1) {
        const auto chosen = PromptBillingMonth(this, "Export Abrechnungsperiode",
                                               "Geben Sie den zu exportierenden Abrechnungsmonat und -jahr ein.",
                                               help::kExportPeriodMonth, help::kExportPeriodYear, office97);
        if (!chosen) return false;
        month = chosen->Month;
        year = chosen->Year;
        return true;
    }
    const auto chosen = PromptBillingYear(this, "Export aller Verbindungen",
                                          "Bitte geben Sie das zu exportierende Abrechnungsjahr ein.", help::kExportAllYear,
                                          office97);
    if (!chosen) return false;
    // Marks the whole year for CollectEntries, which tests for month > 0.
    month = 0;
    year = *chosen;
    return true;
}

std::vector<TConnectionRecord> TImportExportDlg::CollectEntries(int month, int year) {
    StatusBar->setValue(0);
    StatusBar->show();
    QApplication::processEvents();
    reports::PeriodRequest request;
    request.Users = {reports::AllUsersText, ctx_.LoggedOnUser};
    // Picks the second entry of Users, the logged-on user.
    request.UserIndex = 1;
    if (month > 0) {
        // One period through the same reading as the whole year.
        request.What = reports::PeriodRequest::Kind::SeveralMonths;
        // Ticks counts from 0, so March, month 3, sets Ticks[2]; month must be 1 to 12 here.
        request.Ticks[static_cast<std::size_t>(month - 1)] = true;
    } else {
        request.What = reports::PeriodRequest::Kind::SeveralMonths;
        request.Ticks.fill(true);
    }
    request.TickYear = year;
    int period = 0;
    std::vector<TConnectionRecord> entries;
    // Without an engine the list stays empty, and OKBtnClick reports that there is nothing to
    // export.
    if (ctx_.Engine) {
        // The gauge per period read; the user interface breathes at every second period.
        auto progress = [&](const std::string&, int percent) { gauge(month > 0 ? 100 : percent, ++period % 2 == 0); };
        reports::PeriodRecords read = reports::ReadPeriodRecords(*ctx_.Engine, request, progress);
        entries = std::move(read.Records);
        ctx_.Engine->ResetEntryCache(true);
    }
    StatusBar->hide();
    return entries;
}

QString TImportExportDlg::askFileName(const QString& title, const QStringList& filters, const QString& suffix,
                                      int* filterIndex) {
    QFileDialog dialog(this, title);
    SetUpSaveDialog(dialog);
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    // An empty name tells the callers that the user cancelled; they return without a message, and
    // filterIndex keeps the value it had.
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // The position in the list given by the caller, so the order of the filters carries meaning
    // there.
    if (filterIndex) *filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    return dialog.selectedFiles().first();
}

void TImportExportDlg::ExportToText(const std::vector<TConnectionRecord>& entries) {
    const QStringList filters = {QStringLiteral("Text Dateien (Ansi/Windows) (*.txt)"),
                                 QStringLiteral("Text Dateien (OEM/DOS) (*.txt)"),
                                 QStringLiteral("Alle Dateien (*)")};
    int filter = 0;
    const QString file =
        askFileName(QStringLiteral("Verbindungen als Text - Datei exportieren"), filters, QStringLiteral("txt"), &filter);
    if (file.isEmpty()) return;
    // Only the second filter, index 1, selects the OEM character set; the first one and "Alle
    // Dateien" both write Ansi.
    const auto charset = filter == 1 ? reports::ExportCharset::Oem : reports::ExportCharset::Ansi;
    // Shown only once a file is chosen. The early returns below need not hide it, as OKBtnClick
    // does so after every export.
    StatusBar->show();
    if (!reports::WriteTextExport(file, entries, formats(), charset, [this](int p) { gauge(p, true); })) {
        say(reports::ExportFailedText, mkFehler);
        return;
    }
    say("Der Export wurde abgeschlossen. Es wurden " + std::to_string(entries.size()) + " Verbindungen exportiert!",
        mkInformation);
}

void TImportExportDlg::ExportToDbf(const std::vector<TConnectionRecord>& entries) {
    const QString file = askFileName(QStringLiteral("Verbindungen als dBase - Datei exportieren"),
                                     {QStringLiteral("dBase Dateien (*.dbf)")}, QStringLiteral("dbf"), nullptr);
    if (file.isEmpty()) return;
    const LocalDateTime today = clock().now();
    StatusBar->show();
    // Both failures return from inside the switch, so the closing message with the count is
    // reached only after Written.
    switch (reports::WriteDbfExport(file, entries, formats(), reports::ExportDate{today.year, today.month, today.day},
                                    [this](int p) { gauge(p, true); }, DbfTemplatePath)) {
    case reports::DbfResult::NoTemplate: say(reports::DbfTemplateMissingText, mkFehler); return;
    case reports::DbfResult::Failed: say(reports::ExportFailedText, mkFehler); return;
    case reports::DbfResult::Written: break;
    }
    say("Der Export wurde abgeschlossen. Es wurden " + std::to_string(entries.size()) + " Verbindungen exportiert!",
        mkInformation);
}

void TImportExportDlg::ExportToOffice(const std::vector<TConnectionRecord>& entries, reports::OfficeTarget target) {
    const reports::ExportFormats f = formats();
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(entries.size()));
    StatusBar->show();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Updating on every twentieth record keeps redrawing and event handling from slowing the
        // loop: 100 records give five updates, at 0, 20, 40, 60 and 80.
        if (i % 20 == 0) gauge(MyTools.Percent(static_cast<double>(i), 0, static_cast<double>(entries.size()) - 1), true);
        lines.push_back(QString::fromStdString(reports::OfficeLine(entries[i], f, target)));
    }
    // Sets the full gauge without processing events, as the last update in the loop usually stops
    // short of 100.
    gauge(100, false);
    OfficeExportServices services;
    services.Messages = ctx_.Services.messages;
    services.Launcher = ctx_.Services.launcher;
    services.Folder = OfficeFolder;
    services.Locale = f.Locale;
    const OfficeExportResult result = target == reports::OfficeTarget::Excel ? ExportListToExcel(lines, false, services)
                                                                             : ExportListToWord(lines, false, services);
    // The count only when the file is there: a declined or failed export exported nothing.
    if (result == OfficeExportResult::Saved || result == OfficeExportResult::Opened)
        say("Es wurden " + std::to_string(entries.size()) + " Verbindungen exportiert!", mkInformation);
}

void TImportExportDlg::OKBtnClick() {
    const int format = SelectLB->CheckedIndex();
    // exporting_ stops a second run from starting inside the first, since the progress updates
    // process events while this method is still on the stack.
    if (format < 0 || exporting_) return;
    exporting_ = true;
    OKBtn->setEnabled(false);
    // More than a visual hint: closeEvent and reject test this button to decide whether the window
    // may close.
    CancelBtn->setEnabled(false);
    int month = 0, year = 0;
    if (AskExportPeriod(month, year)) {
        const std::vector<TConnectionRecord> entries = CollectEntries(month, year);
        // Tested before the format is looked at, so no file dialog opens when there is nothing to
        // write.
        if (entries.empty()) {
            say(reports::NoExportDataText, mkFehler);
        } else {
            switch (format) {
            case TextFile: ExportToText(entries); break;
            case DbfFile: ExportToDbf(entries); break;
            case Excel: ExportToOffice(entries, reports::OfficeTarget::Excel); break;
            case Word: ExportToOffice(entries, reports::OfficeTarget::Word); break;
            default: break;
            }
        }
    }
    // Cancelled, empty and failed exports all pass through here, as no branch above returns. The
    // dialog stays open and is ready for another export.
    OKBtn->setEnabled(true);
    CancelBtn->setEnabled(true);
    StatusBar->hide();
    exporting_ = false;
}

void TImportExportDlg::closeEvent(QCloseEvent* event) {
    // Covers closing by the window frame. Escape calls reject directly without a close event, so
    // the same test is needed there.
    if (!CancelBtn->isEnabled()) event->ignore();
    else QDialog::closeEvent(event);
}

void TImportExportDlg::reject() {
    if (CancelBtn->isEnabled()) QDialog::reject();
}

void RunExportDialog(reports::ReportContext& ctx, QWidget* parent) {
    // Tested before the user right, so during metering the message appears whatever rights the
    // user has.
    if (ctx.Program.ConnectionMetered()) {
        MessagesOr(ctx.Services.messages)
            .ProgMsgBox("Während einer Gebührenaufzeichnung können keine Daten importiert oder exportiert werden!", "",
                        mkFehler, mbOK);
        return;
    }
    if (!ctx.Program.CheckUserRight(18)) return;
    // Declared before the dialog so that it is destroyed after it and covers the dialog's whole
    // life, including each export started from it.
    reports::HousekeepingPause pause(ctx);
    TImportExportDlg dialog(ctx, parent);
    ExecModal(dialog);
}

} // namespace kalmora
