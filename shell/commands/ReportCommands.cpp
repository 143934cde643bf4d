/*
 * Binds the report menu commands to handlers and runs the windows behind them. The handlers that
 * need report data call Context() just before use; it refreshes one shared object in place and
 * returns a reference to it. The overview page takes a path of its own: figures are gathered from
 * the engine and the providers, merged into a template, written to disk and passed to the process
 * launcher. Marked rows go from printer set-up through copied records to the print dialog's
 * printout, after which the engine's entry cache is reset and the housekeeping timer set again.
 */
#include "shell/commands/ReportCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "components/TCheckBoxGrid.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/ConnectionRecord.h"
#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "engine/TLCRClass.h"
#include "engine/TProviderClass.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"
#include "reports/BillTemplates.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/PrinterTextSink.h"
#include "reports/ui/TCalendarForm.h"
#include "reports/ui/TImportExportDlg.h"
#include "reports/ui/TMonthCalcDlg.h"
#include "reports/ui/TMonthCalcHTMLDlg.h"
#include "reports/ui/TPrintDlg.h"
#include "reports/ui/TStatistikDlg.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/windows/MonthReportChoice.h"
#include "shell/windows/SelectionSums.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

namespace {

// Asked for by both print commands before a dialog or the printer is touched.
constexpr int kOutputRight = 18;

// Shown both when the template is not found and when it is found but cannot be read.
const char* const kTemplateMissing = "Kann Vorlagendatei \"ueberblick.htm\" nicht finden, installieren Sie Kalmora neu!";

// The hourglass for the lifetime of the object, also when an exception leaves the scope.
class WaitCursor {
public:
    // Qt stacks override cursors, so this may nest as long as each set is matched by exactly one
    // restore.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and take away a cursor that an outer scope had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The stored entries of a billing period, copied out of the engine's cache.
std::vector<TConnectionRecord> periodRecords(TCalcFileIO& engine, const std::string& user, int period, int year) {
    // The list holds pointers to the engine's entries; copying the records keeps the result usable
    // after a later cache reset. When the engine returns false the result is empty.
    std::vector<TFileRecordClass*> list;
    std::vector<TConnectionRecord> out;
    if (!engine.GetPeriodEntries(user, period, year, list)) return out;
    out.reserve(list.size());
    for (const TFileRecordClass* e : list) out.push_back(e->record);
    return out;
}

// The totals of the user's entries of one date.
overview::Totals totalsOfDate(TCalcFileIO& engine, const std::string& user, const LocalDateTime& day) {
    // The engine names the billing period the date belongs to, the records of that whole period
    // are loaded, and TotalsOfDate receives the date to total.
    const std::string date = DateTextOf(day);
    std::int32_t period = 1, year = 0;
    engine.GetPeriodOfDate(date, period, year);
    return overview::TotalsOfDate(periodRecords(engine, user, period, year), date);
}

// Turns period 1 to 12 into index 0 to 11 for the twelve-element arrays. Values outside are pulled
// in first, so 0 gives 0 and 15 gives 11, and the index stays in bounds.
std::size_t slotOf(int period) { return static_cast<std::size_t>(std::clamp(period, 1, 12) - 1); }

} // namespace

// The context is built from parts_, not from the parameter, which has been moved from by then.
// This relies on parts_ being declared before report_ in the class.
ReportCommands::ReportCommands(ShellContext& ctx, Parts parts)
    : ctx_(ctx), parts_(std::move(parts)), report_(parts_.program) {
    // These three are set once; what can change with the user or the month view is refreshed in
    // Context().
    report_.Engine = &ctx_.engine;
    report_.Ini = &ctx_.ini;
    report_.Services = parts_.services;

    // Passed along with the commands that must wait while the main window is busy. Their handlers
    // ask mayRun() again, because they are public and can be called without going through the
    // action.
    auto idle = [this] { return mayRun(); };
    ctx_.actions.bind("Monatsabrechnungzeigen1", this, &ReportCommands::Monatsabrechnungzeigen1Click, idle);
    ctx_.actions.bind("Monatsabrechnung1", this, &ReportCommands::Monatsabrechnungzeigen1Click, idle);
    ctx_.actions.bind("Ueberblick1", this, &ReportCommands::Ueberblick1Click);
    ctx_.actions.bind("Statistik", this, &ReportCommands::StatistikClick, idle);
    ctx_.actions.bind("Drucken1", this, &ReportCommands::Drucken1Click, idle);
    ctx_.actions.bind("MarkierteVerbindungendrucken1", this, &ReportCommands::MarkierteVerbindungendrucken1Click);
    ctx_.actions.bind("Datenexportieren1", this, &ReportCommands::Datenexportieren1Click, idle);
    ctx_.actions.bind("Kalender1", this, &ReportCommands::Kalender1Click);
}

// Defined here because the header only forward-declares QPrinter, and deleting the unique_ptr's
// printer needs the complete type.
ReportCommands::~ReportCommands() = default;

bool ReportCommands::mayRun() const { return !ctx_.main.Busy(); }

// Each call overwrites the same object, so a reference obtained earlier sees the new values too.
// The lists are cleared before they are filled; otherwise every command would append the months
// and years once more.
reports::ReportContext& ReportCommands::Context() {
    report_.Providers = ctx_.engine.Providers;
    report_.LoggedOnUser = ctx_.state.CurrentUser;
    report_.MonthNames.clear();
    for (int i = 0; i < ctx_.main.MonthsComboBox->count(); ++i)
        report_.MonthNames.push_back(fromQ(ctx_.main.MonthsComboBox->itemText(i)));
    report_.Years.clear();
    for (std::int32_t y : ctx_.engine.YearList.Sorted()) report_.Years.push_back(std::to_string(y));
    // Kept within 1 to 12, so a window can rely on a valid month number.
    report_.ShownMonth = std::clamp(ctx_.engine.ShownPeriod, 1, 12);
    report_.ShownYear = std::to_string(ctx_.engine.ShownYear);
    return report_;
}

// ---- Commands ------------------------------------------------------------------------------------

void ReportCommands::Monatsabrechnungzeigen1Click() {
    if (!mayRun()) return;
    ChooseMonthReport();
}

void ReportCommands::Ueberblick1Click() {
    WaitCursor wait;
    OverviewReport();
}

void ReportCommands::StatistikClick() {
    if (!mayRun()) return;
    ShowStatistics();
}

void ReportCommands::Drucken1Click() {
    // The busy test comes first, so the rights check is not reached while the main window is busy.
    if (!mayRun() || !parts_.more.CheckUserRight(kOutputRight)) return;
    reports::ReportContext& rc = Context();
    // Declared before the dialog and therefore destroyed after it: the pause spans the dialog's
    // whole life.
    reports::HousekeepingPause pause(rc);
    TPrintDlg dialog(rc, &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    ExecModal(dialog);
}

void ReportCommands::MarkierteVerbindungendrucken1Click() {
    if (!parts_.more.CheckUserRight(kOutputRight)) return;
    PrintMarkedRows(*ctx_.main.Connections);
}

// Set-up has three ways: the SetupPrinter hook if set, the print dialog if there is a print
// target, otherwise no dialog at all. Printing then follows from the same printer object.
void ReportCommands::PrintMarkedRows(const TCheckBoxGrid& grid) {
    try {
        QPrinter& p = Printer();
        bool opened = true;
        if (SetupPrinter) {
            opened = SetupPrinter(p);
        } else if (HasPrintTarget(p)) {
            QPrintDialog dialog(&p, &ctx_.main);
            ProposeDocumentsFile(dialog);
            if (ExecModal(dialog) != QDialog::Accepted) return; // "Abbrechen": nothing is printed
        }
        // With a PrintSink the output does not go to the printer, so its validity does not matter.
        // The throw leads to the message in the handler below.
        if (!opened || (!PrintSink && !p.isValid())) throw std::runtime_error("no printer");
        PrintMarkedConnections(grid);
    } catch (const std::exception&) {
        ctx_.messages.ProgMsgBox("Kann Druckerkonfiguration nicht öffnen! Ist überhaupt ein Drucker installiert?", "",
                                 mkFehler, mbOK);
    }
}

void ReportCommands::Datenexportieren1Click() {
    if (!mayRun()) return;
    // The export window refuses during a connection and checks the right itself.
    RunExportDialog(Context(), &ctx_.main);
}

void ReportCommands::Kalender1Click() {
    reports::ReportContext& rc = Context();
    ShowCalendar(rc.MonthNames, ctx_.engine.Locale, &ctx_.messages, &ctx_.main, ctx_.ini.OFFICE97FONT);
}

// ---- Procedures ----------------------------------------------------------------------------------

void ReportCommands::ChooseMonthReport() {
    // An answer other than the two bills, such as a cancelled choice, opens nothing.
    TMonthReportChoiceDlg choice(&ctx_.main);
    const int answer = ExecModal(choice);
    if (answer == TMonthReportChoiceDlg::HtmlBill) {
        TMonthCalcHTMLDlg bill(Context(), choice.ExternalBrowserChkBox->isChecked(), &ctx_.main);
        ApplyFormFont(&bill, ctx_.ini);
        // Scales a width of 640 at 96 dpi to the screen: 120 dpi gives 76800 / 96 = 800.
        // Multiplying first matters in integers, since 120 / 96 would be cut to 1 and leave 640.
        bill.resize(640 * bill.logicalDpiX() / 96, bill.height());
        ExecModal(bill);
    } else if (answer == TMonthReportChoiceDlg::DrawnBill) {
        ShowBitmapBill(Context(), &ctx_.main);
    }
}

// The clock is read once, so all figures refer to the same day even if midnight passes meanwhile.
// Where an engine call reports failure, the figure it would have set keeps its default.
overview::Figures ReportCommands::OverviewFigures() {
    TCalcFileIO& e = ctx_.engine;
    const std::string& user = ctx_.state.CurrentUser;
    const LocalDateTime now = ctx_.clock.now();
    overview::Figures f;
    f.Year = now.year;

    f.Today = totalsOfDate(e, user, now);
    // QDate carries over month and year ends: 1 January 2024 becomes 31 December 2023. The day
    // before may lie in another billing period, which totalsOfDate looks up for itself.
    const QDate before = QDate(now.year, now.month, now.day).addDays(-1);
    f.Yesterday = totalsOfDate(e, user, LocalDateTime{before.year(), before.month(), before.day(), 0, 0, 0, 0});

    TPeriodCounts counts{};
    TPeriodSums sums{};
    std::int64_t durations = 0, units = 0, entries = 0;
    if (e.GetPeriodState(now.month, now.year, user, counts, sums, durations, units)) f.PeriodSeconds = durations;
    double charges = 0, providerCharges = 0;
    // The variable is shared by both calls; zeroing it keeps the period's seconds out of the
    // year's figure.
    durations = 0;
    if (e.GetYearState(user, now.year, entries, durations, units, charges, providerCharges)) f.YearSeconds = durations;

    // From here to the year's charges the figures follow the month view's choice, not today's
    // date.
    const int shownPeriod = std::clamp(e.ShownPeriod, 1, 12);
    const std::size_t shownSlot = slotOf(shownPeriod);
    // Cleared because the call for the current month has already used both arrays.
    counts = {};
    sums = {};
    if (e.GetPeriodTotals(shownPeriod, e.ShownYear, user, counts, sums)) f.ShownPeriodCharges = sums[shownSlot];
    TProviderClass* providers = e.Providers;
    if (providers) {
        std::array<double, 12> values{};
        providers->GetMonthValues(shownPeriod, e.ShownYear, user, values, -1);
        // Provider charges are added on top of the call charges, also when the totals call failed
        // and the sum starts from its default.
        f.ShownPeriodCharges += values[shownSlot];
    }
    std::int32_t yearEntries = 0;
    charges = providerCharges = 0;
    if (e.GetYearTotals(user, e.ShownYear, yearEntries, charges, providerCharges))
        f.ShownYearCharges = charges + providerCharges;

    const std::string today = DateTextOf(now);
    // The budget and the providers' free time belong to the period that contains today, whatever
    // the month view shows.
    std::int32_t period = 1, year = 0;
    e.GetPeriodOfDate(today, period, year);
    std::array<double, 12> budgets{}, used{};
    // A negative result leaves both budget figures at their defaults.
    if (e.GetBudgets(period, year, user, budgets, used) >= 0) {
        f.Budget = budgets[slotOf(period)];
        f.BudgetUsed = used[slotOf(period)];
    }

    if (providers) {
        for (const auto& [name, index] : providers->GetUserProviders(user)) {
            overview::ProviderRow row;
            row.Name = name;
            row.FreeSeconds = providers->GetFreeHours(index, user);
            row.PerDay = providers->GetFreeHoursPerDay(index);
            std::int32_t left = 0;
            providers->GetRemainingFreeTime(period, year, user, index, left, today);
            row.RemainingSeconds = left;
            // Only the row of the user's current provider gets the seconds counted by the main
            // window; the others keep the default.
            if (providers->IsCurrentUserProvider(user, index))
                row.RunningUsed = parts_.more.MainWindow().ProviderFreeSecondsUsed();
            f.Providers.push_back(std::move(row));
        }
    }
    return f;
}

// The template is located before the figures are gathered, so a missing one ends the command
// without that work. Each failing step shows its own message and returns, and the browser is only
// asked for once the page has been written.
void ReportCommands::OverviewReport() {
    const auto templatePath = paths::findFileNoCase(parts_.programDir, overview::TemplateName);
    if (!templatePath) {
        ctx_.messages.ProgMsgBox(kTemplateMissing, "", mkFehler, mbOK);
        return;
    }
    const overview::Figures figures = OverviewFigures();
    const auto text = paths::readFile(*templatePath);
    if (!text) {
        ctx_.messages.ProgMsgBox(kTemplateMissing, "", mkFehler, mbOK);
        return;
    }
    const TCalcFileIO& e = ctx_.engine;
    // The formatters hold a reference to the engine and are used only within this call.
    const overview::Formats formats{[&e](double amount) { return e.MoneyText(amount); },
                                    [&e](std::int64_t seconds) { return e.HoursText(true, seconds); }};
    // Filled with UTF-8 values and written as UTF-8: an older template in Windows-1252 is read as such.
    const std::string page = overview::BuildPage(reports::Utf8Html(*text), figures, formats);

    // Declared outside the try block because the launcher needs the path afterwards.
    std::filesystem::path file;
    try {
        file = paths::stateDir() / overview::PageName;
        // A false result is turned into an exception, so it shares one message with whatever
        // stateDir() may throw. Mode 0600 lets only the owner read and write the page.
        if (!paths::writeFileAtomic(file, page, 0600, paths::ModeRule::Exact)) throw std::runtime_error("write");
    } catch (const std::exception&) {
        ctx_.messages.ProgMsgBox("Konnte Ergebnis nicht speichern!", "", mkFehler, mbOK);
        return;
    }
    // Serves two cases: handed to the launcher as its failure callback, and called directly when
    // there is no launcher. It captures the message object instead of this controller.
    auto failed = [&messages = ctx_.messages] {
        messages.ProgMsgBox("Konnte Standard-Browser nicht öffnen!", "", mkFehler, mbOK);
    };
    if (IProcessLauncher* launcher = parts_.services.launcher)
        launcher->openDocument(file.string(), failed);
    else
        failed();
}

void ReportCommands::ShowStatistics() {
    if (TLCRClass* lcr = parts_.router.LeastCostRouter()) lcr->SetActive(false);
    {
        // The inner block destroys the dialog before routing is switched on again.
        TStatistikDlg dialog(Context(), &ctx_.main);
        ApplyFormFont(&dialog, ctx_.ini);
        ExecModal(dialog);
    }
    restoreLeastCostRouting();
}

// Works the state out anew instead of putting back the earlier one, so a change made while the
// window was open counts. Routing resumes only if it is activated in the settings, the
// housekeeping timer runs, no metering is going on and no remote monitor is active.
void ReportCommands::restoreLeastCostRouting() {
    TLCRClass* lcr = parts_.router.LeastCostRouter();
    if (!lcr) return;
    const bool remote = ctx_.monitors.remote && ctx_.monitors.remote->Active();
    lcr->SetActive(ctx_.ini.DialUp.LCRActivated && parts_.housekeeping && parts_.housekeeping->GetEnabled() &&
                          !ctx_.state.Metering && !remote);
}

void ReportCommands::PrintMarkedConnections(const TCheckBoxGrid& grid) {
    // Remembered before anything is opened, as the last step decides by it whether the timer runs
    // again.
    const bool wasRunning = parts_.housekeeping && parts_.housekeeping->GetEnabled();
    const int period = ctx_.main.MonthsComboBox->currentIndex() + 1;
    const int year = ctx_.main.YearsComboBox->currentText().toInt();
    std::vector<TConnectionRecord> marked;
    const TGridRect sel = grid.Selection();
    // Row 0 is left out and the end is held to the last row: a selection of rows 0 to 9 in a grid
    // of 5 rows becomes 1 to 4.
    const TGridRect rows{sel.Left, std::max(sel.Top, 1), sel.Right, std::min(sel.Bottom, grid.RowCount() - 1)};
    for (MarkedRow& row : MarkedRows(ctx_.engine, ctx_.state.CurrentUser, grid, rows))
        if (row.state == MarkedRow::Found) marked.push_back(row.record);
    // With no record found no dialog is built, but the cache reset and the timer step below still
    // run.
    if (!marked.empty()) {
        TPrintDlg dialog(Context(), &ctx_.main);
        PrinterTextSink printerSink(Printer());
        dialog.SinkOverride = PrintSink ? PrintSink : &printerSink;
        // The month is padded to two digits: year 2024 and period 3 end the name in "2024-03".
        const std::string name = "Ausgewählte Verbindungen " + std::to_string(year) + "-" + (period < 10 ? "0" : "") +
                                 std::to_string(period);
        // Created only for the real printer. With a PrintSink it stays empty and printing goes
        // ahead; otherwise the target must report that it is ready.
        std::optional<PrintTarget> target;
        if (!PrintSink) target.emplace(Printer(), &ctx_.main, &ctx_.messages, QString::fromStdString(name));
        if (!target || target->Ready()) dialog.PrintConnections(std::move(marked), period, year, false, false);
    }
    // The marked records are copies, so the reset cannot pull them away.
    ctx_.engine.ResetEntryCache(true);
    // A timer that was off stays off, and one that was running stays off while metering is under
    // way.
    if (parts_.housekeeping) parts_.housekeeping->SetEnabled(wasRunning && !ctx_.state.Metering);
}

// Created on first use and then kept, so what the user sets in the print dialog applies to the
// printout that follows.
QPrinter& ReportCommands::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

} // namespace kalmora
