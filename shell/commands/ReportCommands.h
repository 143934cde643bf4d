#pragma once
// The report windows: monthly bills, overview, statistics, printing, export and calendar.
// Every window gets the one report context of this controller, brought up to date with the
// month view's choice and the current user before each command.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

#include "reports/ReportContext.h"
#include "shell/windows/OverviewReport.h"
#include "shell/main/ShellContext.h"

class QPrinter;

namespace kalmora {

class TCheckBoxGrid;
class TLCRClass;
class TMainMoreDlgs;
class TMyTimer32;
namespace reports { class ITextSink; }

// The least-cost router in use; implemented once by the shell (a user switch replaces the
// router, so it is asked each time).
class ILeastCostRouterInUse {
public:
    virtual ~ILeastCostRouterInUse() = default;
    // Null: no router.
    virtual TLCRClass* LeastCostRouter() = 0;
};

class ReportCommands : public QObject {
    Q_OBJECT
public:
    // What the commands need beyond the context; null members are not part of this build.
    struct Parts {
        TMainMoreDlgs& more;
        reports::IReportServices& program; // the rights check and the housekeeping timer
        CoreServices services;
        std::filesystem::path programDir;
        TMyTimer32* housekeeping = nullptr;
        TMyTimer32* rateTimer = nullptr;
        // Routing rests while the statistics window is open.
        ILeastCostRouterInUse& router;
    };

    ReportCommands(ShellContext& ctx, Parts parts);
    ~ReportCommands() override;

    // The report context, brought up to date (user, month names, years, shown period).
    reports::ReportContext& Context();

    // ---- The commands ------------------------------------------------------------------------
    void Monatsabrechnungzeigen1Click();
    void Ueberblick1Click();
    void StatistikClick();
    void Drucken1Click();
    void MarkierteVerbindungendrucken1Click();
    void Datenexportieren1Click();
    void Kalender1Click();

    // ---- The procedures behind them ------------------------------------------------------------
    // The choice between the HTML bill and the drawn bill, then that window.
    void ChooseMonthReport();
    // The overview page from the program folder's template, written to the private state
    // folder (mode 0600) and opened in the desktop's browser.
    void OverviewReport();
    // The figures of the overview for the current user and the clock's today.
    overview::Figures OverviewFigures();
    // The statistics window, least-cost routing switched off while it is open.
    void ShowStatistics();
    // The marked rows of a connection grid (column 0 the entry number) of the month view's
    // period through the print dialog's printout, headed as a selection; without a printer the
    // user is offered a PDF file.
    void PrintMarkedConnections(const TCheckBoxGrid& grid);
    // The printer set-up, then PrintMarkedConnections: the command of the main window and of the
    // list window. A set-up that cannot be opened says so; one cancelled prints nothing.
    void PrintMarkedRows(const TCheckBoxGrid& grid);

    // Test seams. The printer set-up before the marked rows are printed (default: the print
    // dialog through ExecModal); false: it could not be opened. Where printouts go instead of
    // the printer.
    std::function<bool(QPrinter&)> SetupPrinter;
    reports::ITextSink* PrintSink = nullptr;
    // The printer the marked rows go to, kept for the program's run with its set-up.
    QPrinter& Printer();

private:
    bool mayRun() const;
    void restoreLeastCostRouting();

    ShellContext& ctx_;
    Parts parts_;
    reports::ReportContext report_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace kalmora
