/*
 * Lets the user print a year's connections, one period's connections or a year evaluation, and
 * runs the job. PrintBtnClick is the centre: it locks the buttons, asks for the year or month,
 * fetches records through periodEntries or monthSummaries and passes them to the print methods.
 * Those build a context from the engine, providers and settings, then write to a text sink.
 * Progress comes back through pump, which processes events during the job, so the disabled buttons
 * and PrintRunning guard against a second command or a close. PrintCommandEnd undoes that state on
 * every way out.
 */
#include "reports/ui/TPrintDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>
#include <optional>

#include "dialogs/FormTools.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Clock.h"
#include "reports/BillLookups.h"
#include "reports/ConnectionPrintout.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/PrinterTextSink.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {
QString q(const char* utf8) { return QString::fromUtf8(utf8); }
// Appended, not "0" + …: GCC 12 warns falsely of an overlapping copy there when optimising.
std::string two(int v) { return std::string(v < 10 ? "0" : "").append(std::to_string(v)); }

// Ends a print command in every case, also when an exception leaves it: the entry cache reset,
// the buttons enabled, the status hidden, the dialog free to close.
class PrintCommandEnd {
public:
    // The engine may be null; the end then restores the dialog alone.
    PrintCommandEnd(TPrintDlg& dialog, TCalcFileIO* engine) : d_(dialog), engine_(engine) {}
    ~PrintCommandEnd() {
        // An exception that left a destructor would end the program, so it stops here and the
        // widgets below are still restored.
        try {
            if (engine_) engine_->ResetEntryCache(true);
        } catch (...) {
        }
        for (QWidget* w : {static_cast<QWidget*>(d_.PrintBtn), static_cast<QWidget*>(d_.CancelBtn),
                           static_cast<QWidget*>(d_.PrinterSetupBtn)})
            w->setEnabled(true);
        d_.Printstatus->hide();
        d_.PrintGauge->hide();
        d_.PrintRunning = false;
    }
    // Not copyable: the end of a copy would enable the buttons while the command still runs.
    PrintCommandEnd(const PrintCommandEnd&) = delete;
    PrintCommandEnd& operator=(const PrintCommandEnd&) = delete;

private:
    TPrintDlg& d_;
    TCalcFileIO* engine_;
};

// The sink of the year's jobs for the time of the command; gone also after an exception.
class ActiveSink {
public:
    // The slot is a reference to the dialog's own pointer, so the destructor clears the very
    // pointer that was set here. It sets null and not the former value, so two of these must not
    // be nested on one slot.
    ActiveSink(reports::ITextSink*& slot, reports::ITextSink* sink) : slot_(slot) { slot_ = sink; }
    ~ActiveSink() { slot_ = nullptr; }
    // The end of a copy would clear the slot while the year's jobs still need it.
    ActiveSink(const ActiveSink&) = delete;
    ActiveSink& operator=(const ActiveSink&) = delete;

private:
    reports::ITextSink*& slot_;
};
} // namespace

TPrintDlg::TPrintDlg(reports::ReportContext& context, QWidget* parent) : QDialog(parent), ctx_(context) {
    setObjectName(QStringLiteral("PrintDlg"));
    setWindowTitle(QStringLiteral("Drucken"));
    // Returns the widget with its own type, so that creation, naming and the assignment to the
    // typed member fit in one expression.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = named(new QLabel(q("Bitte wählen Sie eine Druckoption aus."), this), "Label1");
    AllConnect = named(new QRadioButton(QStringLiteral(" Alle Verbindungen"), this), "AllConnect");
    Interval = named(new QRadioButton(QStringLiteral(" Verbindungen einer Abrechnungsperiode"), this), "Interval");
    YearEval = named(new QRadioButton(QStringLiteral(" Jahresauswertung"), this), "YearEval");
    Zusammenfassung = named(new QCheckBox(QStringLiteral(" Nur Zusammenfassung"), this), "Zusammenfassung");
    MonthAtLabel = named(new QLabel(QStringLiteral("von:"), this), "MonthAtLabel");
    PrintAtEdit = named(new TNumberEdit(2, 1, 12, 1, this), "PrintAtEdit");
    MonthToLabel = named(new QLabel(QStringLiteral("bis:"), this), "MonthToLabel");
    PrintToEdit = named(new TNumberEdit(2, 1, 12, 12, this), "PrintToEdit");
    MonthLabel = named(new QLabel(QStringLiteral("Monat(e)"), this), "MonthLabel");
    GroupedByCategoryChkBox =
        named(new QCheckBox(QStringLiteral(" Gruppiert nach Kategorie"), this), "GroupedByCategoryChkBox");
    PrintBtn = named(new QPushButton(QStringLiteral("Drucken"), this), "PrintBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    PrinterSetupBtn = named(new QPushButton(QStringLiteral("Drucker&einrichtung..."), this), "PrinterSetupBtn");
    Printstatus = named(new QLabel(QStringLiteral("Druckstatus"), this), "Printstatus");
    PrintGauge = named(new QProgressBar(this), "PrintGauge");
    PrintGauge->setRange(0, 100);
    Printstatus->hide();
    PrintGauge->hide();
    // Checked before the signals are connected, so no handler runs on a half-built dialog; the
    // call of ZusammenfassungClick at the end of the constructor sets the month range to match.
    AllConnect->setChecked(true);
    Zusammenfassung->setEnabled(false);
    AllConnect->setProperty("helpContext", help::kPrintAll);
    Interval->setProperty("helpContext", help::kPrintPeriod);
    YearEval->setProperty("helpContext", help::kPrintYearEvaluation);
    Zusammenfassung->setProperty("helpContext", help::kPrintSummary);
    PrintAtEdit->setProperty("helpContext", help::kPrintFrom);
    PrintToEdit->setProperty("helpContext", help::kPrintTo);
    PrintBtn->setProperty("helpContext", help::kPrintStart);
    PrinterSetupBtn->setProperty("helpContext", help::kPrinterSetup);
    PrintBtn->setDefault(true);

    auto* range = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(MonthAtLabel), static_cast<QWidget*>(PrintAtEdit),
                       static_cast<QWidget*>(MonthToLabel), static_cast<QWidget*>(PrintToEdit),
                       static_cast<QWidget*>(MonthLabel)})
        range->addWidget(w);
    range->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PrintBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(PrinterSetupBtn);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(AllConnect),
                       static_cast<QWidget*>(Interval), static_cast<QWidget*>(YearEval),
                       static_cast<QWidget*>(Zusammenfassung)})
        layout->addWidget(w);
    layout->addLayout(range);
    layout->addWidget(GroupedByCategoryChkBox);
    layout->addWidget(Printstatus);
    layout->addWidget(PrintGauge);
    layout->addLayout(buttons);

    // A change of option toggles two radio buttons, one off and one on, so this runs twice. It
    // reads only the present state, so the repetition does no harm.
    auto options = [this] {
        Zusammenfassung->setEnabled(YearEval->isChecked());
        ZusammenfassungClick();
    };
    connect(AllConnect, &QRadioButton::toggled, this, options);
    connect(Interval, &QRadioButton::toggled, this, options);
    connect(YearEval, &QRadioButton::toggled, this, options);
    connect(Zusammenfassung, &QCheckBox::toggled, this, [this] { ZusammenfassungClick(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    // Result 2 differs from both QDialog::Rejected (0) and QDialog::Accepted (1). The button is
    // disabled during a print command, so this cannot end the dialog in the middle of a job.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(PrinterSetupBtn, &QPushButton::clicked, this, [this] { PrinterSetupBtnClick(); });
    for (QWidget* w : {static_cast<QWidget*>(AllConnect), static_cast<QWidget*>(Interval),
                       static_cast<QWidget*>(YearEval), static_cast<QWidget*>(Zusammenfassung),
                       static_cast<QWidget*>(PrintAtEdit), static_cast<QWidget*>(PrintToEdit)})
        w->installEventFilter(this);
    ZusammenfassungClick();
    if (ctx_.Ini) ApplyFormFont(this, *ctx_.Ini);
}

TPrintDlg::~TPrintDlg() = default;

// Made at the first use and kept as long as the dialog, so what the set-up chooses holds for the
// later jobs too.
QPrinter& TPrintDlg::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

// The month range can be edited only for a year evaluation with details. In the other cases it
// goes back to 1 to 12, and this matters although the fields are disabled: PrintYearEvaluation
// reads them for the summary as well.
void TPrintDlg::ZusammenfassungClick() {
    const bool on = YearEval->isChecked() && !Zusammenfassung->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(MonthLabel), static_cast<QWidget*>(MonthAtLabel),
                       static_cast<QWidget*>(MonthToLabel), static_cast<QWidget*>(PrintAtEdit),
                       static_cast<QWidget*>(PrintToEdit)})
        w->setEnabled(on);
    if (!on) {
        PrintAtEdit->SetValue(1);
        PrintToEdit->SetValue(12);
    }
}

void TPrintDlg::PrinterSetupBtnClick() {
    bool ok;
    if (SetupPrinter) {
        ok = SetupPrinter(Printer());
    } else {
        QPrintDialog dialog(&Printer(), this);
        ProposeDocumentsFile(dialog);
        // A cancelled dialog is no failure: the result of exec() is ignored, and only SetupPrinter
        // can report that the set-up did not open.
        ok = true;
        dialog.exec();
    }
    if (!ok && ctx_.Services.messages)
        ctx_.Services.messages->ProgMsgBox(
            "Konnte Druckereinrichtung nicht öffnen! Ist überhaupt ein Drucker installiert?", "", mkFehler, mbOK);
}

void TPrintDlg::failed() {
    if (ctx_.Services.messages) ctx_.Services.messages->ProgMsgBox(reports::PrintFailedText, "", mkFehler, mbOK);
}

// Handling events here repaints the gauge in the middle of a job, but it also delivers clicks,
// keys and close requests. Whatever must not happen during a job has to be blocked by a disabled
// button or by PrintRunning.
void TPrintDlg::pump(int percent) {
    PrintGauge->setValue(percent);
    QApplication::processEvents();
}

bool TPrintDlg::PrintConnections(std::vector<TConnectionRecord> entries, int period, int year, bool periodHeading,
                                 bool grouped) {
    // The context below holds only a raw pointer to the lookups, so this owner must live until the
    // printout is done. Without an engine the pointer stays null.
    std::unique_ptr<reports::IBillLookups> lookups;
    if (ctx_.Engine) lookups = std::make_unique<reports::EngineBillLookups>(*ctx_.Engine, ctx_.Providers);
    reports::PrintoutContext pc;
    pc.Lookups = lookups.get();
    if (ctx_.Engine) pc.Locale = ctx_.Engine->Locale;
    pc.UserName = ctx_.LoggedOnUser;
    pc.Progress = [this](int percent) { pump(percent); };
    PrinterTextSink printerSink(Printer());
    // The override comes first, then the sink shared by the year's jobs, and last the local one
    // for a single job.
    reports::ITextSink* sink = SinkOverride ? SinkOverride : activeSink_ ? activeSink_ : &printerSink;
    bool ok = false;
    try {
        ok = reports::PrintConnections(*sink, std::move(entries), period, year, periodHeading, grouped, pc);
    } catch (const std::exception&) {
        ok = false; // the printout ends here; the caller goes on with the next one
    }
    if (!ok) failed();
    return ok;
}

// Writes the evaluation as one job to the override or to a sink of its own; the shared sink of the
// year's connections plays no part. The months printed come from the two range fields, not from
// the caller.
bool TPrintDlg::PrintYearEvaluation(const std::vector<reports::TMonthSummary>& months, int year, bool detail) {
    std::unique_ptr<reports::IBillLookups> lookups;
    if (ctx_.Engine) lookups = std::make_unique<reports::EngineBillLookups>(*ctx_.Engine, ctx_.Providers);
    reports::YearEvaluationContext yc;
    yc.Lookups = lookups.get();
    yc.UserName = ctx_.LoggedOnUser;
    yc.MonthNames = ctx_.MonthNames;
    const LocalDateTime now = clock().now();
    // The engine's settings come before those of the context. With the settings alone the unit
    // length is given as 0, and with neither the prices keep their defaults.
    if (ctx_.Engine) {
        yc.Locale = ctx_.Engine->Locale;
        yc.Prices = reports::YearPrices::FromSettings(ctx_.Engine->Ini, ctx_.Engine->GetCityPlusUnitLength());
    } else if (ctx_.Ini) {
        yc.Prices = reports::YearPrices::FromSettings(*ctx_.Ini, 0);
    }
    // Read after the locale was taken over from the engine, otherwise the default separator would
    // be used. With '.' the 5th of March 2024 becomes "05.03.2024".
    const std::string sep(1, yc.Locale.DateSeparator);
    yc.Today = two(now.day) + sep + two(now.month) + sep + std::to_string(now.year);
    PrinterTextSink printerSink(Printer());
    reports::ITextSink* sink = SinkOverride ? SinkOverride : &printerSink;
    bool ok = false;
    try {
        ok = reports::PrintYearEvaluation(*sink, months, year, detail, PrintAtEdit->Value(), PrintToEdit->Value(), yc);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) failed();
    return ok;
}

// Returns copies of the period's records. Without an engine the list is empty, which PrintBtnClick
// treats as nothing to print.
std::vector<TConnectionRecord> TPrintDlg::periodEntries(int period, int year) {
    std::vector<TConnectionRecord> out;
    if (!ctx_.Engine) return out;
    std::vector<TFileRecordClass*> list;
    ctx_.Engine->GetPeriodEntries(ctx_.LoggedOnUser, period, year, list);
    // The engine hands out pointers, so the records are copied before the cache is reset; the
    // result then no longer depends on the engine's entries. Null pointers are left out.
    out.reserve(list.size());
    for (const TFileRecordClass* e : list)
        if (e) out.push_back(e->record);
    ctx_.Engine->ResetEntryCache(false);
    return out;
}

// Collects the data sources as callbacks and lets BuildMonthSummaries call them. Sources whose
// engine or providers are absent stay unset.
std::vector<reports::TMonthSummary> TPrintDlg::monthSummaries(int year) {
    reports::YearSources src;
    src.Entries = [this, year](int p) { return periodEntries(p, year); };
    if (ctx_.Engine) {
        TCalcFileIO& io = *ctx_.Engine;
        // GetBudgets fills all twelve months at once and only one is used: period 3 reads index 2.
        // The period must lie within 1 to 12.
        src.Budget = [this, &io, year](int p) {
            std::array<double, 12> budgets{}, used{};
            io.GetBudgets(p, year, ctx_.LoggedOnUser, budgets, used);
            return budgets[static_cast<std::size_t>(p - 1)];
        };
        src.CityPlusValue = [this, &io, year](int p) { return io.GetCityPlusValue(p, year, ctx_.LoggedOnUser); };
    }
    if (ctx_.Providers) {
        // The day is taken once and captured by value, so every query of this run counts from the
        // same date. It has no separators here: the 5th of March 2024 is "05032024".
        const LocalDateTime now = clock().now();
        const std::string today = two(now.day) + two(now.month) + std::to_string(now.year);
        src.FreeTimeLeft = [this, year, today](int p, int index) {
            // An index that fails the check leaves this at 0, so such a provider counts as having
            // no free time left.
            std::int32_t seconds = 0;
            if (ctx_.Providers->CheckProviderIndex(index))
                ctx_.Providers->GetRemainingFreeTime(p, year, ctx_.LoggedOnUser, index, seconds, today);
            return seconds;
        };
        src.BaseFee = [this](int index) {
            return ctx_.Providers->CheckProviderIndex(index) ? ctx_.Providers->GetBaseFee(index, ctx_.LoggedOnUser) : 0.0;
        };
    }
    // Whole percent by integer division: period 1 gives 8, period 6 gives 50 and period 12 gives
    // 100.
    src.Progress = [this](int p) { pump(p * 100 / 12); };
    return reports::BuildMonthSummaries(src);
}

void TPrintDlg::PrintBtnClick() {
    // Declared first and so destroyed last: the pause still holds while PrintCommandEnd resets the
    // entry cache and frees the dialog.
    reports::HousekeepingPause pause(ctx_);
    for (QWidget* w : {static_cast<QWidget*>(PrintBtn), static_cast<QWidget*>(CancelBtn),
                       static_cast<QWidget*>(PrinterSetupBtn)})
        w->setEnabled(false);
    Printstatus->show();
    PrintGauge->show();
    // From here on each way out restores the dialog, a cancelled prompt and an exception included.
    const PrintCommandEnd end(*this, ctx_.Engine);
    // Where the jobs go, asked for once the command has something to print.
    std::optional<PrintTarget> target;
    // The target is made at the first call and reused, so the twelve periods of a year share one
    // choice and the name suggested first. With an override no target is needed.
    auto ready = [this, &target](const std::string& suggestedName) {
        if (SinkOverride) return true;
        if (!target) target.emplace(Printer(), this, ctx_.Services.messages, QString::fromStdString(suggestedName));
        return target->Ready();
    };
    const bool grouped = GroupedByCategoryChkBox->isChecked();
    const bool office97 = ctx_.Ini && ctx_.Ini->OFFICE97FONT;
    if (AllConnect->isChecked()) {
        if (const auto chosen = PromptBillingYear(this, "Drucken aller Verbindungen",
                                                  "Bitte geben Sie das zu druckende Abrechnungsjahr ein.", help::kPrintAllYear,
                                                  office97)) {
            const int year = *chosen;
            PrintYear = year;
            // Set only after the prompt was confirmed; from now on closeEvent and Escape are
            // refused while pump handles events.
            PrintRunning = true;
            // Every period with entries is a job of its own; with a PDF file each gets its own file.
            PrinterTextSink yearSink(Printer());
            yearSink.SetNumberedFiles(true);
            // Declared after yearSink, so the pointer is cleared before the sink it points to is
            // destroyed.
            const ActiveSink active(activeSink_, &yearSink);
            for (int p = 1; p <= 12; ++p) {
                std::vector<TConnectionRecord> entries = periodEntries(p, year);
                PrintPeriod = p;
                // Skipped before the target is asked for, so a year without any entries brings up
                // no question about where to print.
                if (entries.empty()) continue;
                // Without a usable target the remaining periods are given up as well.
                if (!ready("Verbindungen " + std::to_string(year))) break;
                // The result is ignored on purpose of the loop: a failed period has shown its
                // message, and the next one is still tried.
                PrintConnections(std::move(entries), p, year, true, grouped);
            }
        }
    } else if (Interval->isChecked()) {
        if (const auto chosen = PromptBillingMonth(this, "Drucken Abrechnungsperiode",
                                                   "Geben Sie den zu druckenden Abrechnungsmonat und -jahr ein.",
                                                   help::kPrintPeriodMonth, help::kPrintPeriodYear, office97)) {
            PrintYear = chosen->Year;
            PrintPeriod = chosen->Month;
            std::vector<TConnectionRecord> entries = periodEntries(PrintPeriod, PrintYear);
            // An empty period ends here without a question. The suggested name has a two-digit
            // month, such as "Verbindungen 2024-03".
            if (!entries.empty() && ready("Verbindungen " + std::to_string(PrintYear) + "-" + two(PrintPeriod)))
                PrintConnections(std::move(entries), PrintPeriod, PrintYear, true, grouped);
        }
    } else if (YearEval->isChecked()) {
        if (const auto chosen = PromptBillingYear(this, "Drucken Jahresauswertung",
                                                  "Bitte geben Sie das auszuwertende Abrechnungsjahr ein.", help::kPrintAllYear,
                                                  office97)) {
            PrintYear = *chosen;
            PrintRunning = true;
            // The summaries are built before the target is asked for, so the gauge first runs
            // through the evaluation of the months.
            std::vector<reports::TMonthSummary> months = monthSummaries(PrintYear);
            if (ready("Jahresauswertung " + std::to_string(PrintYear)))
                PrintYearEvaluation(months, PrintYear, !Zusammenfassung->isChecked());
        }
    }
}

void TPrintDlg::showEvent(QShowEvent* event) {
    PrintRunning = false;
    QDialog::showEvent(event);
}

void TPrintDlg::closeEvent(QCloseEvent* event) {
    if (PrintRunning) event->ignore();
    else QDialog::closeEvent(event);
}

void TPrintDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would take Escape as a reject, so the key is dropped here while a job runs.
    if (event->key() == Qt::Key_Escape && PrintRunning) return;
    QDialog::keyPressEvent(event);
}

// On the widgets that have this filter, Enter moves the focus on instead of pressing the default
// button, which would start printing. Returning true keeps the key from the widget and the dialog.
bool TPrintDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kalmora
