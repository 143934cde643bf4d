/*
 * Changes the current tariff zone and answers help requests for the main window. Menu picks, the
 * chooser and the start-up choice all end in SelectTariffZone, which has the engine check the
 * zone, then brings the option check marks and the cost text into line with it. Commands reach the
 * class through the action registry; label clicks, F1 and the click that picks a control for help
 * come through one event filter. That filter depends on contextHelp_, which also decides whether
 * the window's bars and main panel are disabled.
 */
#include "shell/main/TariffZoneChoice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QMouseEvent>
#include <QToolBar>

#include <vector>

#include "components/TCheckBoxGrid.h"
#include "components/TRBBar.h"
#include "dialogs/FormTools.h"
#include "engine/TCalcFileIO.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
// Checked where the user asks for another zone, by chooser or menu item. SelectTariffZone doesn't
// check it, so the start-up choice works for a user without this right.
constexpr int kZoneRight = 7;

// The help contexts of the main window's parts; a control without one of its own answers with
// the nearest parent's, the window itself with its overview.
void assignMainWindowHelp(TMain& w) {
    // An entry may be null: the loop below skips it.
    struct Part {
        std::vector<QObject*> objects;
        std::uint32_t context;
    };
    const Part parts[] = {
        {{&w}, help::kMainWindow},
        {{w.MonthsComboBox, w.YearsComboBox}, help::kMonthChoice},
        {{w.Connections, w.AddEntryBtn, w.EditEntryBtn, w.DeleteEntryBtn, w.MonthCBtn, w.OverviewBtn, w.StatistikBtn,
          w.PrintBtn, w.SelCCpyToClipboardBtn, w.SaveToTextFileBtn, w.SaveToHTMLFileBtn},
         help::kConnectionGrid},
        {{w.NumberConnectionsLabel, w.SumValuesLabel, w.infSumCsBtn, w.infSumRateBtn}, help::kPeriodSums},
        {{w.SelConnectinfoLabel, w.SelRateinfoLabel, w.SelectionTimeLabel, w.SelectionRateLabel, w.MBtn6},
         help::kSelectionSums},
        {{w.CurrentValueLabel, w.CurrentConnectionTimeLabel, w.CurrRateInfoLabel, w.CostTextLabel, w.MBtn1, w.MBtn7},
         help::kCurrentCharges},
        {{w.Monitor, w.CurrMonitorDevice, w.ModemActivityLabel, w.B1Label, w.B2Label}, help::kMonitoring},
        {{w.LeftPanel, w.PanelExpandBtn}, help::kLeftBar},
        {{w.ToolBar1}, help::kToolBar},
    };
    for (const Part& part : parts)
        for (QObject* o : part.objects)
            if (o) o->setProperty("helpContext", part.context);
}

// The help context of a control of the main window: its own, else its nearest parent's.
std::uint32_t helpContextOf(const QWidget* control) {
    // The climb ends at the first window, whose own context still counts. A control in a dialog
    // therefore never gets the topic of the window that owns the dialog.
    for (const QWidget* w = control; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (const std::uint32_t context = GetControlHelpContext(w)) return context;
    return 0;
}
} // namespace

TariffZoneChoice::TariffZoneChoice(ShellContext& ctx, IHelp* help) : ctx_(ctx), help_(help) {
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    ctx_.actions.bind("Tarifstrukturwhlen1", this, &TariffZoneChoice::Tarifstrukturwhlen1Click, notBusy);
    ctx_.actions.bind("Inhalt1", this, &TariffZoneChoice::Inhalt1Click, notBusy);
    ctx_.actions.bind("ContextHelpBtn", this, &TariffZoneChoice::ContextHelpBtnClick, notBusy);
    // A QLabel has no click signal, so the filter turns a mouse release on these two into one.
    ctx_.main.CurrRateInfoLabel->installEventFilter(this);
    ctx_.main.CurrentValueLabel->installEventFilter(this);
    // F1 in the main window: the focused control's topic, else the window's.
    assignMainWindowHelp(ctx_.main);
    KeepOwnFormHelp(&ctx_.main);
    // A key press the focused control ignores travels up through its parents, so an unused F1
    // arrives at the window itself.
    ctx_.main.installEventFilter(this);
}

// Without `force` a busy window refuses silently; a zone that CheckZone rejects is told to the
// user. False in both cases, with check marks and cost text left as they were.
bool TariffZoneChoice::SelectTariffZone(std::int32_t structure, std::int32_t zone, Sender sender, bool force) {
    if (ctx_.main.Busy() && !force) return false;
    // Negative indexes turn into 0, so (-1, -1) would select the first zone of the first
    // structure. A caller with a failed lookup must stop before calling.
    structure = std::max(structure, 0);
    zone = std::max(zone, 0);
    TCalcFileIO& e = ctx_.engine;
    if (!e.CheckZone(structure, zone)) {
        ctx_.messages.ProgMsgBox(kZoneSetFailed, app::kProductTitle, mkFehler, mbOK);
        return false;
    }
    // The segments are emptied before the notice, because a message box runs its own event loop
    // and work done meanwhile must not find the old ones.
    if (ctx_.state.Metering && !e.Running.Segments.empty()) {
        e.Running.Segments.clear();
        ctx_.messages.ProgMsgBox(kSegmentsReset, app::kProductTitle, mkInformation, mbOK);
    }
    const std::int32_t s = e.CurrentStructure, z = e.CurrentZone;
    // Both indexes start at -1, so a lookup that leaves them untouched can't match a valid current
    // zone.
    auto sameZone = [&e](const std::string& file, const std::string& zoneName) {
        std::int32_t fs = -1, fz = -1;
        e.FindTarifZone(file, zoneName, fs, fz);
        return fs == e.CurrentStructure && fz == e.CurrentZone;
    };
    const auto& cw = ctx_.ini.CityWeekend;
    const auto& cp = ctx_.ini.CityPlus;
    QAction* weekend = ctx_.actions.action("CityWeekendTarifverwenden1");
    QAction* plus = ctx_.actions.action("CityPlusTarifverwenden1");
    // Three conditions must hold: the option is switched on, its stored zone is the current one,
    // and the zone has such a special band. setChecked doesn't emit triggered, so this doesn't run
    // the command.
    if (weekend)
        weekend->setChecked(cw.ACTIVE && sameZone(cw.PhoneProviderFileName, cw.Zone) && e.HasWeekendSpecialBand(s, z));
    if (plus) plus->setChecked(cp.ACTIVE && sameZone(cp.PhoneProviderFileName, cp.Zone) && e.HasWeekdaySpecialBand(s, z));
    // A forced change while the window is busy skips the cost text, as does one made by least-cost
    // routing.
    if (!ctx_.main.Busy() && sender != Sender::LeastCostRouting && updateCostText) updateCostText();
    return true;
}

// Later choices override earlier ones: the engine's current zone, then the last one used if
// RECALLOPT1 is set, then the fixed start-up zone. With current (0, 0), last used found at (2, 1)
// and a start-up zone that isn't found, (2, 1) is selected.
void TariffZoneChoice::SelectStartZone() {
    TCalcFileIO& e = ctx_.engine;
    if (e.TariffMenu.empty()) return;
    std::int32_t s = e.CurrentStructure, z = e.CurrentZone;
    auto take = [&](const std::string& file, const std::string& zone) {
        std::int32_t fs = -1, fz = -1;
        e.FindTarifZone(file, zone, fs, fz);
        if (fs >= 0 && fz >= 0) s = fs, z = fz; // a zone that is no longer there keeps the one before
    };
    const auto& last = ctx_.ini.LastConfig;
    if (ctx_.ini.RECALLOPT1 && !last.LastTarifzone.empty() && !last.LastPhoneProvider.empty())
        take(last.LastPhoneProvider, last.LastTarifzone);
    if (!last.TarifZoneOnStartup.empty() && !last.PhoneProviderOnStartup.empty())
        take(last.PhoneProviderOnStartup, last.TarifZoneOnStartup);
    // Runs even when nothing was recalled, so that check marks and cost text are set for the
    // current zone too.
    SelectTariffZone(s, z, Sender::Menu, true);
}

// The chooser gets and returns names, preset with the current ones; they are turned into indexes
// only after it closes.
void TariffZoneChoice::Tarifstrukturwhlen1Click() {
    if (ctx_.main.Busy() || !chooseZone || !CheckUserRight(ctx_, kZoneRight)) return;
    std::string structure = ctx_.engine.CurrentFileName, zone = ctx_.engine.CurrentZoneName;
    if (!chooseZone(structure, zone)) return;
    std::int32_t s = -1, z = -1;
    ctx_.engine.FindTarifZone(structure, zone, s, z);
    // Stops a failed lookup here, since SelectTariffZone would read -1 as 0.
    if (s != -1 && z != -1) SelectTariffZone(s, z, Sender::Menu, true);
}

// Not forced: while the window is busy the pick has no effect.
void TariffZoneChoice::TarifItemClick(std::int32_t structure, std::int32_t zone) {
    if (!CheckUserRight(ctx_, kZoneRight)) return;
    SelectTariffZone(structure, zone, Sender::Menu, false);
}

void TariffZoneChoice::CurrRateLabelClick() { ctx_.actions.trigger("ShortInfoTarifzone1"); }

void TariffZoneChoice::Inhalt1Click() {
    if (ctx_.main.Busy() || !help_) return;
    help_->HelpCommand(hcFinder, 0);
}

// Switches the mode on, or off again if it is already on. The filter goes on the whole application
// because the next press may land on any widget, disabled ones included.
void TariffZoneChoice::ContextHelpBtnClick() {
    if (contextHelp_) return leaveContextHelp();
    contextHelp_ = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    ctx_.main.menuBar()->setEnabled(false);
    ctx_.main.MainPanel->setEnabled(false);
    ctx_.main.ToolBar1->setEnabled(false);
    ctx_.main.LeftPanel->setEnabled(false);
    if (QAction* a = ctx_.actions.action("ContextHelpBtn")) {
        // An action shows a check mark only when it is checkable, so this comes first.
        a->setCheckable(true);
        a->setChecked(true);
    }
    qApp->installEventFilter(this);
}

// Undoes each step of ContextHelpBtnClick. Override cursors form a stack, so this must run exactly
// once per entry into the mode.
void TariffZoneChoice::leaveContextHelp() {
    contextHelp_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    ctx_.main.menuBar()->setEnabled(true);
    ctx_.main.MainPanel->setEnabled(!ctx_.main.Busy()); // a busy command keeps it
    ctx_.main.ToolBar1->setEnabled(true);
    ctx_.main.LeftPanel->setEnabled(true);
    if (QAction* a = ctx_.actions.action("ContextHelpBtn")) a->setChecked(false);
}

bool TariffZoneChoice::eventFilter(QObject* watched, QEvent* event) {
    if (contextHelp_ && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // The mode ends before the help opens, so cursor and controls are back to normal whether
        // or not a topic is found.
        leaveContextHelp();
        // Disabled controls count too: the mode disabled them.
        const QWidget* target = QApplication::widgetAt(at);
        // No widget of the program lies at that point. If the receiver isn't a widget either, the
        // cast gives null, the context is 0 and no help opens.
        if (!target) target = qobject_cast<QWidget*>(watched);
        const std::uint32_t context = helpContextOf(target);
        if (context != 0 && help_) help_->HelpCommand(hcContextPopup, context);
        return true; // the click only chooses the control
    }
    if (!contextHelp_ && watched == &ctx_.main && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        // focusWidget may be null; the context is then 0 and the window's own topic is shown.
        std::uint32_t context = helpContextOf(ctx_.main.focusWidget());
        if (context == 0) context = help::kMainWindow;
        if (help_) help_->ShowHelpContext(context);
        return true;
    }
    // Any mouse button counts. The release is consumed, so the label doesn't see it.
    if (!contextHelp_ && event->type() == QEvent::MouseButtonRelease &&
        (watched == ctx_.main.CurrRateInfoLabel || watched == ctx_.main.CurrentValueLabel)) {
        CurrRateLabelClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kalmora
