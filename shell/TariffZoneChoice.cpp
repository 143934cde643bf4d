/*
 * Handles the choice of the current tariff zone, the clicks on the two rate labels and the context
 * help mode. Menu, dialog, start-up and other callers all end in SelectTariffZone, which has the
 * engine check the zone and then brings the two special-tariff menu ticks and the cost text into
 * line. In context help mode an application-wide event filter catches the next mouse press and
 * opens the help for the control under it.
 */
#include "shell/TariffZoneChoice.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolBar>

#include "dialogs/FormTools.h"
#include "engine/TCalcFileIO.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/ActionRegistry.h"
#include "shell/AppIdentity.h"
#include "shell/MainState.h"
#include "shell/TMain.h"

namespace kalmora {

namespace {
constexpr int kZoneRight = 7;
constexpr int kHelpContents = 11; // HELP_FINDER
constexpr int kHelpPopup = 8;     // HELP_CONTEXTPOPUP
} // namespace

TariffZoneChoice::TariffZoneChoice(ShellContext& ctx, IHelp* help) : ctx_(ctx), help_(help) {
    // Shared by the three bindings as their enabling condition.
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    ctx_.actions.bind("Tarifstrukturwhlen1", this, &TariffZoneChoice::Tarifstrukturwhlen1Click, notBusy);
    ctx_.actions.bind("Inhalt1", this, &TariffZoneChoice::Inhalt1Click, notBusy);
    ctx_.actions.bind("ContextHelpBtn", this, &TariffZoneChoice::ContextHelpBtnClick, notBusy);
    // The labels' mouse events are taken in eventFilter; these filters stay in place when context
    // help comes and goes.
    ctx_.main.CurrRateInfoLabel->installEventFilter(this);
    ctx_.main.CurrentValueLabel->installEventFilter(this);
}

// Returns false while the window is busy, unless force is set, and when the engine rejects the
// zone. Negative indices are raised to 0 first, so -1/-1 asks for the first zone of the first
// structure.
bool TariffZoneChoice::SelectTariffZone(std::int32_t structure, std::int32_t zone, Sender sender, bool force) {
    if (ctx_.main.Busy() && !force) return false;
    structure = std::max(structure, 0);
    zone = std::max(zone, 0);
    TCalcFileIO& e = ctx_.engine;
    if (!e.CheckZone(structure, zone)) {
        ctx_.messages.ProgMsgBox(kZoneSetFailed, app::kProductTitle, mkFehler, mbOK);
        return false;
    }
    // Segments collected so far do not survive a zone change during metering; the user is told,
    // but not asked.
    if (ctx_.state.Metering && !e.Running.Segments.empty()) {
        e.Running.Segments.clear();
        ctx_.messages.ProgMsgBox(kSegmentsReset, app::kProductTitle, mkInformation, mbOK);
    }
    // Read from the engine after the check, not taken from the arguments, so the ticks below
    // follow what the engine holds as current.
    const std::int32_t s = e.CurrentStructure, z = e.CurrentZone;
    // The settings name a zone by file and zone name, the engine by indices, so the names are
    // looked up before comparing.
    auto sameZone = [&e](const std::string& file, const std::string& zoneName) {
        std::int32_t fs = -1, fz = -1;
        e.FindTarifZone(file, zoneName, fs, fz);
        return fs == e.CurrentStructure && fz == e.CurrentZone;
    };
    const auto& cw = ctx_.ini.CityWeekend;
    const auto& cp = ctx_.ini.CityPlus;
    QAction* weekend = ctx_.actions.action("CityWeekendTarifverwenden1");
    QAction* plus = ctx_.actions.action("CityPlusTarifverwenden1");
    // The tick needs all three: the option active, its configured zone being the current one, and
    // a weekend band in that zone.
    if (weekend)
        weekend->setChecked(cw.ACTIVE && sameZone(cw.PhoneProviderFileName, cw.Zone) && e.HasWeekendSpecialBand(s, z));
    if (plus) plus->setChecked(cp.ACTIVE && sameZone(cp.PhoneProviderFileName, cp.Zone) && e.HasWeekdaySpecialBand(s, z));
    // Least-cost routing is the one sender that leaves the cost text alone.
    if (!ctx_.main.Busy() && sender != Sender::LeastCostRouting && updateCostText) updateCostText();
    return true;
}

// Later choices override earlier ones: the engine's current zone, then the last one used if recall
// is on, then the fixed start-up zone. If the start-up zone no longer exists, the recalled one
// stays. The final call is forced, so it works while the window is still busy.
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
    SelectTariffZone(s, z, Sender::Menu, true);
}

void TariffZoneChoice::Tarifstrukturwhlen1Click() {
    // Checked here again although the action is bound with notBusy, as the method can also be
    // called directly.
    if (ctx_.main.Busy() || !ctx_.engine.UserHasRight(ctx_.state.CurrentUser, kZoneRight) || !chooseZone) return;
    std::string structure = ctx_.engine.CurrentFileName, zone = ctx_.engine.CurrentZoneName;
    if (!chooseZone(structure, zone)) return;
    std::int32_t s = -1, z = -1;
    ctx_.engine.FindTarifZone(structure, zone, s, z);
    // Both indices start at -1 and must both be found; otherwise the current zone stays without a
    // message.
    if (s != -1 && z != -1) SelectTariffZone(s, z, Sender::Menu, true);
}

// Not forced, unlike the dialog's choice: a click while the window is busy changes nothing.
void TariffZoneChoice::TarifItemClick(std::int32_t structure, std::int32_t zone) {
    if (!ctx_.engine.UserHasRight(ctx_.state.CurrentUser, kZoneRight)) return;
    SelectTariffZone(structure, zone, Sender::Menu, false);
}

void TariffZoneChoice::CurrRateLabelClick() { ctx_.actions.trigger("ShortInfoTarifzone1"); }

void TariffZoneChoice::Inhalt1Click() {
    if (ctx_.main.Busy() || !help_) return;
    help_->HelpCommand(kHelpContents, 0);
}

void TariffZoneChoice::ContextHelpBtnClick() {
    // A second call while the mode is on ends it, so the button works as a toggle.
    if (contextHelp_) return leaveContextHelp();
    contextHelp_ = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    ctx_.main.menuBar()->setEnabled(false);
    // With menu, panel and toolbar disabled, the click that picks a control cannot also operate
    // it.
    ctx_.main.MainPanel->setEnabled(false);
    ctx_.main.ToolBar1->setEnabled(false);
    if (QAction* a = ctx_.actions.action("ContextHelpBtn")) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    // Installed on the application, since the click may land on any widget, not just on the
    // labels.
    qApp->installEventFilter(this);
}

// Undoes each step of ContextHelpBtnClick. Override cursors are stacked in Qt, so exactly one
// restore must match the one set there.
void TariffZoneChoice::leaveContextHelp() {
    contextHelp_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    ctx_.main.menuBar()->setEnabled(true);
    ctx_.main.MainPanel->setEnabled(true);
    ctx_.main.ToolBar1->setEnabled(true);
    if (QAction* a = ctx_.actions.action("ContextHelpBtn")) a->setChecked(false);
}

bool TariffZoneChoice::eventFilter(QObject* watched, QEvent* event) {
    if (contextHelp_ && event->type() == QEvent::MouseButtonPress) {
        // The cast relies on the type check above. The position is global, as widgetAt needs it.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        leaveContextHelp();
        // Disabled controls count too: the mode disabled them.
        const QWidget* target = QApplication::widgetAt(at);
        // Without a widget at that point, the receiver of the event is used; the cast gives null
        // if it is not a widget.
        if (!target) target = qobject_cast<QWidget*>(watched);
        const std::uint32_t context = GetControlHelpContext(target);
        // A context of 0 means the control has no help topic; the mode has ended all the same.
        if (context != 0 && help_) help_->HelpCommand(kHelpPopup, context);
        return true; // the click only chooses the control
    }
    if (!contextHelp_ && event->type() == QEvent::MouseButtonRelease &&
        (watched == ctx_.main.CurrRateInfoLabel || watched == ctx_.main.CurrentValueLabel)) {
        CurrRateLabelClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kalmora
