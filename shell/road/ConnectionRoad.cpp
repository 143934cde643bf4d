// The start and the end of a connection.

#include "shell/road/ConnectionRoad.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>
#include <QMenu>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "components/TAWTC.h"
#include "components/TColorGauge95.h"
#include "components/TTrayIcon95.h"
#include "engine/CrashFilesAside.h"
#include "engine/RunningConnection.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "monitoring/MediaMode.h"
#include "monitoring/TApplicationMonitor.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "platform/DataFolderGuard.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/CommandLine.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/FileInUse.h"
#include "shell/road/MonitorBinding.h"
#include "shell/main/MainState.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMain.h"
#include "shell/main/Tray.h"

namespace kalmora {

namespace {

constexpr const char* kInactiveToolTip = "Kalmora (inaktiv)";
constexpr const char* kManualDevice = "Echtzeit";

// A medium that carries data (no call, no fax, not unknown): it gets the lead time.
bool carriesData(const std::string& medium) {
    return medium.find("Voice") == std::string::npos && medium.find("Fax") == std::string::npos &&
           medium.find("Unbekannt") == std::string::npos;
}

std::int32_t secondOfDayPlus(std::int32_t second, std::int64_t seconds) {
    return static_cast<std::int32_t>(((second + seconds) % 86400 + 86400) % 86400);
}

} // namespace

ConnectionRoad::ConnectionRoad(ShellContext& ctx)
    : ctx_(ctx), keeper_(file_), memo_(std::make_unique<MonitorMemo>(*ctx.main.Monitor)) {
    if (!ctx_.monitors.media) throw std::logic_error("connection road without the connection's medium");
    media_ = ctx_.monitors.media;
    for (QTimer* t : {&BrowserExternalURLTimer, &BrowserLocalURLTimer, &heldStartTimer_}) t->setSingleShot(true);
    QObject::connect(&BrowserExternalURLTimer, &QTimer::timeout, [this] { BrowserExternalURLTimerTimer(); });
    QObject::connect(&BrowserLocalURLTimer, &QTimer::timeout, [this] { BrowserLocalURLTimerTimer(); });
    QObject::connect(&heldStartTimer_, &QTimer::timeout, [this] {
        if (keeping_ || current() || !anyHeld()) return;
        FollowClock();
        begin(connections_.front().id, false);
        // The next one once this one is through (a held start with its end is stored at once).
        if (!current()) takeUpHeld();
    });
    statesTimer_.SetInterval(1000);
    statesTimer_.SetOnTimer([this](TMyTimer32*) { keepStatesCurrent(); });
}

ConnectionRoad::~ConnectionRoad() {
    // Let go at the end of the program already (LetSpareStateGo); else now, still through the
    // disk's door: its queue goes only with this road's crash-recovery file, after this.
    LetSpareStateGo();
    if (parts_.rateTimer) parts_.rateTimer->SetOnTimer({});
    if (parts_.houseKeepingTimer) parts_.houseKeepingTimer->SetOnTimer({});
    statesTimer_.SetOnTimer({});
}

void ConnectionRoad::Bind(const RoadParts& parts) {
    parts_ = parts;
    if (parts_.rateTimer) parts_.rateTimer->SetOnTimer([this](TMyTimer32*) { RateTimerTimer(); });
}

bool ConnectionRoad::Metering() const { return ctx_.state.Metering; }

bool ConnectionRoad::ConnectionsUnstored() const {
    return std::any_of(connections_.begin(), connections_.end(),
                       [](const KnownConnection& c) { return c.state != ConnectionState::Stored; });
}

bool ConnectionRoad::ConnectionMetered() const {
    const KnownConnection* c = current();
    return c && c->state == ConnectionState::Metered;
}

RoadPhase ConnectionRoad::Phase() const {
    const KnownConnection* c = current();
    if (!c) return RoadPhase::Idle;
    switch (c->state) {
    case ConnectionState::Starting:
        return RoadPhase::Starting;
    case ConnectionState::Metered:
    case ConnectionState::EndWaits:
        return RoadPhase::Metering;
    default:
        return RoadPhase::Ending;
    }
}

ConnectionRoad::KnownConnection ConnectionRoad::seenNow(std::int16_t source, std::int64_t moment) {
    KnownConnection seen;
    seen.id = ++lastId_;
    seen.source = source;
    seen.moment = moment;
    seen.medium = TAPIMediaModeText(static_cast<std::int32_t>(media_->Get()));
    return seen;
}

ConnectionRoad::KnownConnection* ConnectionRoad::current() {
    return connections_.empty() || connections_.front().state == ConnectionState::Held ? nullptr
                                                                                         : &connections_.front();
}

const ConnectionRoad::KnownConnection* ConnectionRoad::current() const {
    return connections_.empty() || connections_.front().state == ConnectionState::Held ? nullptr
                                                                                         : &connections_.front();
}

ConnectionRoad::KnownConnection* ConnectionRoad::lastHeld() {
    return anyHeld() ? &connections_.back() : nullptr;
}

bool ConnectionRoad::anyHeld() const {
    return !connections_.empty() && connections_.back().state == ConnectionState::Held;
}

ConnectionRoad::KnownConnection* ConnectionRoad::find(std::uint64_t id) {
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [id](const KnownConnection& c) { return c.id == id; });
    return it == connections_.end() ? nullptr : &*it;
}

void ConnectionRoad::forget(std::uint64_t id) {
    std::erase_if(connections_, [id](const KnownConnection& c) { return c.id == id; });
}

void ConnectionRoad::DeleteCrashFileAtEnd() { keeper_.DeleteUnlessHeld(); }

void ConnectionRoad::LetSpareStateGo() {
    spareGone_ = true;
    // After the writes asked before it (its own flush among them), on the disk's thread. A removal
    // that does not come about leaves an empty file, which the next start removes unoffered.
    if (!spareState_.empty()) dropHeldFile(std::exchange(spareState_, {}));
}

std::string ConnectionRoad::user() const { return ctx_.state.CurrentUser; }

void ConnectionRoad::SyncCaptionText() {
    TAWTC* awtc = parts_.captionText;
    if (!awtc) return;
    const TIniEntries& ini = ctx_.ini;
    if (ctx_.state.Metering && !mainWindowShown()) {
        awtc->MainWindowHandle = static_cast<TAWTC::WindowId>(ctx_.main.internalWinId());
        awtc->TextDirection = ini.ShowTextRight ? tdRight : tdLeft;
        awtc->ShowInDlgWnds = ini.ShowInDlgWnds;
        awtc->SetEnabled(ini.ShowInActiveWindow);
    } else if (awtc->GetEnabled()) {
        awtc->SetEnabled(false); // the window in front gets its own caption back
    }
}

bool ConnectionRoad::mainWindowShown() const {
    if (MainWindowShown) return MainWindowShown();
    return ctx_.main.isVisible() && !ctx_.main.isMinimized();
}

void ConnectionRoad::setToolTip(const std::string& text, bool animate) {
    TTrayIcon95* icon = parts_.tray ? parts_.tray->KalmoraTrayicon() : nullptr;
    if (!icon) return;
    icon->SetToolTip(toQ(text));
    if (icon->GetActive() || !animate) icon->SetAnimate(animate);
}

void ConnectionRoad::fireWarning(int event) {
    if (ctx_.main.CurrMonitorDevice->text() == QLatin1String(kManualDevice)) return;
    if (IWarnings* w = ctx_.engine.Services.warnings) w->FireWarning(event, 0, nullptr, 0);
}

void ConnectionRoad::setStartMoment(std::int64_t moment) {
    RunningConnection& r = ctx_.engine.Running;
    std::string date, next;
    std::int32_t second = 0, nextSecond = 0;
    road::SplitMoment(moment, date, second);
    road::SplitMoment(moment + 86400, next, nextSecond);
    r.StartSecond = r.ProviderStartSecond = second;
    r.StartDate = r.ProviderDate = date;
    r.NextDate = r.ProviderNextDate = next;
}

void ConnectionRoad::readProviderFreeTime() {
    TCalcFileIO& e = ctx_.engine;
    RunningConnection& r = e.Running;
    r.ProviderFreeSecondsThis = 0;
    r.ProviderFreeSecondsNext = -1;
    TProviderClass* providers = e.Providers;
    if (!providers || !providers->CurrentEntry) return;
    const int index = providers->CurrentEntry->ProviderIndex;
    std::int32_t period = 0, year = 0, nextPeriod = 0, nextYear = 0;
    e.GetPeriodOfDate(r.ProviderDate, period, year);
    providers->GetRemainingFreeTime(period, year, user(), index, r.ProviderFreeSecondsThis, r.ProviderDate);
    e.GetPeriodOfDate(r.ProviderNextDate, nextPeriod, nextYear);
    if (nextPeriod != period || nextYear != year)
        providers->GetRemainingFreeTime(nextPeriod, nextYear, user(), index, r.ProviderFreeSecondsNext,
                                        r.ProviderNextDate);
}

bool ConnectionRoad::MeteringTimerRunning() const { return parts_.rateTimer && parts_.rateTimer->GetEnabled(); }

void ConnectionRoad::ConnectionStarted(std::int16_t source, bool resumed, std::int64_t seenMsAgo) {
    FollowClock();
    // The connection starts when its link was seen, whatever the look-ups of its name and
    // defaults cost (a link seen before its report, by how long before): in the second the link
    // was seen, counted from the present millisecond (a lag rounded to whole seconds would put it
    // a second early or late).
    const LocalDateTime now = ctx_.clock.now();
    const std::int64_t seenMs = road::MomentOf(now) * 1000 + now.millisecond - std::max<std::int64_t>(seenMsAgo, 0);
    const std::int64_t seenMoment = seenMs / 1000 - (seenMs % 1000 < 0 ? 1 : 0);
    // The next connection, while the one before is being stored (also an end that waits for an
    // operation over the stored connections), or once a connection whose start is still open
    // (the new-connection wizard, a box of its start) has ended, or behind starts held already:
    // it waits its turn.
    // Before metering begins (the start-up), every start is kept with its moment until it does.
    KnownConnection* c = current();
    if (!resumed && (keeping_ || anyHeld() || (c && (c->state == ConnectionState::Ending || c->state == ConnectionState::Stored ||
                                         c->state == ConnectionState::EndWaits ||
                                         (c->state == ConnectionState::Starting && c->end))))) {
        hold(source, seenMoment);
        return;
    }
    // A start reported while another one runs or a connection is metered changes nothing: not
    // even the warnings or the lead time of the running connection.
    if (!resumed && c) return;
    // The resumed part is the same connection, from where its stored part ended.
    if (resumed && c) {
        c->source = source;
        c->moment = seenMoment;
        // An end seen while the stored part waited for the disk is the resumed part's end: it
        // is stored up to it at once, under the stored part's name (its link is gone: a name
        // looked up now would find none). Else its name is looked up again.
        if (c->state != ConnectionState::EndWaits || !c->end) {
            c->end.reset();
            c->name.clear();
        }
    } else {
        connections_.push_front(seenNow(source, seenMoment));
    }
    begin(connections_.front().id, resumed);
}

void ConnectionRoad::hold(std::int16_t source, std::int64_t moment) {
    // Reported again while the last held one runs: the same connection.
    if (const KnownConnection* last = lastHeld(); last && !last->end) return;
    // Its name as its link is called now: the link may be gone when the start is taken up. What
    // it starts with is its own entry's, not what the menu has for the connection under way.
    KnownConnection seen = seenNow(source, moment);
    if (parts_.classifier) seen.name = parts_.classifier->NameBySource(static_cast<std::uint16_t>(source), false);
    takeOwnDefaults(seen);
    KnownConnection& held = connections_.emplace_back(std::move(seen));
    // Safe from now on: its own crash-recovery file, kept current until it is taken up.
    saveHeld(held, true);
    statesTimer_.SetEnabled(true);
    // Shown under way meanwhile: the commands a connection locks stay locked.
    showStarts();
    ctx_.actions.updateActionStates();
    tellConnectionsChanged();
}

bool ConnectionRoad::EndAwaited() const {
    // The end a monitor reports is the last held one's, else the one's on the road.
    if (anyHeld()) return !connections_.back().end;
    const KnownConnection* c = current();
    return c && ((c->state == ConnectionState::Starting && !c->end) || c->state == ConnectionState::Metered);
}

void ConnectionRoad::showStarts() {
    const KnownConnection* c = current();
    ctx_.state.ConnectionStarting =
        (anyHeld() && !connections_.back().end) || (c && c->state == ConnectionState::Starting && !c->end);
}

void ConnectionRoad::takeUpHeld() {
    if (!keeping_ && anyHeld() && !current()) heldStartTimer_.start(0);
}

void ConnectionRoad::KeepStartsUntilMetering() {
    keeping_ = true;
    // Room for a connection that needs a file of its own, before the first one comes.
    reserveSpareState();
}

void ConnectionRoad::BeginMetering() {
    // Beside the crash-recovery file, the journal and the note reserved by now (no room before:
    // tried again).
    reserveSpareState();
    if (!std::exchange(keeping_, false)) return;
    // What the kept ones start with is the logged-on user's now (their own entries as that user
    // has them, the user's provider): saved so before anything of them is metered or stored.
    for (KnownConnection& h : connections_) {
        if (h.state != ConnectionState::Held) continue;
        takeOwnDefaults(h);
        saveHeld(h, true);
    }
    // In the order they were seen, each with its moment and its end, once the event loop runs.
    takeUpHeld();
    tellConnectionsChanged();
}

void ConnectionRoad::EndEveryConnection() {
    const bool before = std::exchange(endingAll_, true);
    const struct Ending {
        bool& flag;
        bool before;
        ~Ending() { flag = before; }
    } ending{endingAll_, before};
    FollowClock();
    const std::int32_t now = ctx_.clock.now().secondOfDay();
    // Every connection known ends now, unless its end was seen already: the held ones, and the
    // one being classified or metered. A start that ended meanwhile is stored once the start is
    // through; an end that waits for an operation is stored once it has returned; one being
    // stored is stored by its end.
    for (KnownConnection& h : connections_)
        if (h.state == ConnectionState::Held && !h.end) {
            h.end = now;
            saveHeld(h, true);
        }
    endCurrent(now);
    // The held ones in their order, each with its end, once the road is free for them; else
    // the end of the program takes them up (StoreEveryConnectionAtEnd). Before metering began
    // they stay in their own files, ended now (BeginMetering takes them up, or the next start).
    heldStartTimer_.stop();
    while (!keeping_ && anyHeld() && !current()) begin(connections_.front().id, false);
    showStarts();
    tellConnectionsChanged();
}

void ConnectionRoad::StoreEveryConnectionAtEnd() {
    TConnectionsDefaultsChecker* classifier = parts_.classifier;
    const bool asked = classifier && std::exchange(classifier->AskNobody, true);
    EndEveryConnection();
    if (classifier) classifier->AskNobody = asked;
}

void ConnectionRoad::begin(std::uint64_t id, bool resumed) {
    MainState& st = ctx_.state;
    TCalcFileIO& e = ctx_.engine;
    RunningConnection& r = e.Running;
    TIniEntries& ini = ctx_.ini;
    // What the start needs of the connection: the list may change under a window of its start.
    KnownConnection* known = find(id);
    if (!known) return;
    const std::int16_t source = known->source;
    const std::string seenName = known->name;
    const std::int64_t seenMoment = known->moment;
    // The part after a day split has its state on disk in a file of its own since the split: the
    // file is its own from now on, handed over below like a held one's (or dropped when it is not
    // recorded after all).
    if (resumed && resumedPart_) {
        known->file = resumedPart_->file;
        known->lastSave = resumedPart_->lastSave;
        known->saveFailure = resumedPart_->failure;
        resumedPart_.reset();
    }

    seen_ = {};
    std::int32_t lead = kNoOwnLeadTime;
    bool neverRecord = false;
    try {
        if (parts_.classifier) neverRecord = parts_.classifier->GetRecordingOptions(static_cast<std::uint16_t>(source), lead, seenName);
    } catch (const std::exception&) {
        neverRecord = false;
    }
    if (neverRecord) {
        if (resumed) {
            finish(false);
        } else {
            // Never recorded: off the list, its held file with it.
            if (!known->file.empty()) dropHeldFile(known->file);
            forget(id);
            showStarts();
            ctx_.actions.updateActionStates();
            tellConnectionsChanged();
        }
        return;
    }
    r.LeadTime = lead;
    if (resumed)
        ctx_.main.AddMonitorLine(QStringLiteral("Verbindung wurde zwischengespeichert, Aufzeichnung wird neu fortgesetzt."));

    st.CurrentSource = source;
    r.Segments.clear();
    st.ConnectionOpen = true;
    known->state = ConnectionState::Starting; // at the front: the one before is through
    showStarts();
    st.LCRAllowed = false;
    st.MonitoringResumed = false;
    st.TariffOptionsFixed = false;
    // The commands a connection locks (ActionLocks.h): the monitor switches, the log-off, ...
    ctx_.actions.updateActionStates();
    // Known from now on: the delay lock is held while it is classified (the wizard may be open).
    tellConnectionsChanged();

    for (TWarningEntry& w : ini.Warnings) w.Warned = false;
    if (parts_.more) parts_.more->ResetConnectionWarnings();
    if (parts_.houseKeepingTimer) parts_.houseKeepingTimer->SetEnabled(false);
    connectionAppsStarted_ = false;
    ++connectionSerial_;
    minuteOnline_ = false;
    tickFailureReported_ = false;
    hangUpFailureReported_ = false;
    providerCost_ = 0;
    r.EndSecond = 0;
    if (parts_.more) parts_.more->CityPlusSecondsUsed = 0;

    st.DataConnection = carriesData(TAPIMediaModeText(static_cast<std::int32_t>(media_->Get())));

    if (r.LeadTime == kNoOwnLeadTime) r.LeadTime = ini.CT;
    // The resumed part starts where the stored part ended, without a lead time of its own.
    std::int64_t moment = seenMoment;
    if (resumed && resumeMoment_ >= 0) {
        moment = resumeMoment_;
        r.LeadTime = 0;
    } else if (st.DataConnection && r.LeadTime > 0) {
        moment -= r.LeadTime;
    }
    setStartMoment(moment);
    r.Target.clear();
    // Its states name it from the first save on: by the name it was seen by until its start looks
    // up its own. The name the classifier holds from before is the connection's before (the
    // resumed part's own).
    if (parts_.classifier && !resumed) parts_.classifier->ConnectionName = seenName;
    // Safe before it is needed: its state is on disk the moment it is seen (a held one's file, or
    // the file the day split wrote for the part after it, handed over to the crash-recovery file),
    // kept current while it is classified (the wizard or a box of its start may be open), and
    // nothing but its own store lets it go. A resumed part whose crash-recovery file keeps the
    // part before for the next start goes on in its own file.
    keeper_.Running(true);
    reserveSpareState();
    lastCrashWriteSecond_ = r.StartSecond;
    if (!known->file.empty() && !(resumed && keeper_.Kept()))
        takeOverHeldFile(*known);
    else
        saveRunning(true);
    statesTimer_.SetEnabled(true);
    known = nullptr; // a window of its start may open from here on

    try {
        if (parts_.classifier) {
            std::int32_t own = kNoOwnLeadTime;
            const bool ignore =
                parts_.classifier->CheckConnection(static_cast<std::uint16_t>(source), own, !resumed, seenName);
            if (ignore) {
                if (resumed) {
                    finish(false);
                } else {
                    restoreIdle();
                }
                return;
            }
            // The start as it stands now: the clock check may have moved it while the wizard was open.
            moment = road::MomentOf(r.StartDate, r.StartSecond);
            const std::int32_t newLead = own == kNoOwnLeadTime ? ini.CT : own;
            if (!resumed && newLead != r.LeadTime) {
                if (st.DataConnection && r.LeadTime > 0) moment += r.LeadTime;
                r.LeadTime = newLead;
                if (st.DataConnection && r.LeadTime > 0) moment -= r.LeadTime;
                setStartMoment(moment);
            }
            r.Target = parts_.classifier->ConnectionName;
        }
    } catch (const std::exception&) {
        ctx_.messages.ProgMsgBox("Kann Werte für Voreinstellungen nicht abfragen!", app::kProductTitle, mkFehler,
                                 mbOK);
    }
    known = current();
    if (!known || known->id != id || known->state != ConnectionState::Starting) return; // settled meanwhile
    if (!r.Target.empty()) known->name = r.Target;
    known = nullptr;
    readProviderFreeTime();
    int startYear = 0;
    {
        std::string date;
        std::int32_t second = 0;
        road::SplitMoment(moment, date, second, &startYear);
    }
    e.UpdateHolidayYear(startYear);

    // The end came before the start was through (the wizard was open, or the start was held
    // while the connection before was being ended): the connection was real and is stored at
    // once, up to the moment its end was seen. None of the start's steps runs for it: no
    // warning, no delay lock, no "Kalmora (aktiv)", nothing for the time online (the start
    // pages, the mail and clock checks, the connection's programs, the first tick's rules, the
    // provider switched off for a call).
    known = find(id);
    if (!known) return;
    if (known->end) {
        finish(true);
        return;
    }

    // CityPlus with an allowance left fixes the tariff options for the connection.
    const bool cityPlusFixed = [&] {
        return isChecked("CityPlusTarifverwenden1") && ini.CityPlus.Zone == e.CurrentZoneNameStripped &&
               ini.CityPlus.PhoneProviderFileName == e.CurrentFileName && e.GetCityPlusBalance(user(), r.StartDate) > 0;
    }();
    // The tariff options stay as they are until the end (ActionLocks.h).
    st.TariffOptionsFixed = cityPlusFixed;

    // Metering begins.
    lastCrashWriteSecond_ = r.StartSecond;
    st.Metering = true;
    st.TickAllowed = true;
    if ((known = find(id)) != nullptr) known->state = ConnectionState::Metered;
    known = nullptr; // its tick, warnings and boxes may end it
    providerFreeSecondsUsed_ = 0;
    SyncCaptionText();
    if (MeteringChanged) MeteringChanged(true);
    ctx_.actions.updateActionStates();
    // The running-cost switch: the amount, or the gauge of the unit left while it is down.
    if (ctx_.main.MBtn7) ctx_.main.MBtn7->setEnabled(true);
    st.ShowCostValue = !(ctx_.main.MBtn7 && ctx_.main.MBtn7->isChecked());
    setToolTip("Kalmora (aktiv)", ini.ANIMICON);
    if (!resumed) fireWarning(0);
    try {
        if (st.DataConnection && parts_.dataConnectionDetected) parts_.dataConnectionDetected();
    } catch (const std::exception&) {
        // the services never stop a start
    }
    e.LoadBudgetState(user(), ctx_.clock.now());

    RateTimerTick();
    if (st.Metering && st.TickAllowed && parts_.rateTimer) parts_.rateTimer->SetEnabled(true);
    // A zone that charges nothing with a provider in use (Internet by call): the cost field
    // shows the provider's charges.
    QToolButton* providerView = ctx_.main.MBtn1;
    if (st.Metering && providerView && providerView->isEnabled() && !providerView->isChecked() && e.Providers &&
        e.Providers->CurrentEntry && e.IsCurrentZoneFree()) {
        providerView->click();
        if (parts_.more) parts_.more->UpdateCostText(0);
    }
    // A call that is no data connection is charged without the provider, when so configured.
    if (st.Metering && ini.VOICECHECK && !st.DataConnection) {
        QAction* provider = ctx_.actions.action("Providerverwenden1");
        if (provider && provider->isChecked()) {
            if (!ctx_.actions.trigger("Providerverwenden1")) provider->setChecked(false);
            ctx_.messages.ProgMsgBox(
                "Kalmora hat festgestellt, dass Sie keine Datenverbindung aufgebaut haben, daher wurde der Provider "
                "abgeschaltet.Sie können den Provider natürlich wieder aktivieren, wenn Sie dies wünschen.\r\rDiese "
                "Erkennung können Sie im Dialog Programmkonfiguration, Registerkarte Gebühren, Option \"Provider bei "
                "Nicht-Datenverbindungen immer deaktivieren\" abschalten.",
                "", mkInformation, mbOK);
        }
    }
    showStarts(); // metered, or through meanwhile
}

bool ConnectionRoad::isChecked(const char* name) const {
    QAction* a = ctx_.actions.action(name);
    return a && a->isChecked();
}

bool ConnectionRoad::storeConnection(std::optional<std::int32_t> endSecond, const std::filesystem::path& ownFile) {
    TCalcFileIO& e = ctx_.engine;
    const TIniEntries& ini = ctx_.ini;
    e.ConnectionView.LeadTimeSwitch = ctx_.state.DataConnection;
    e.ConnectionView.MediaMode = static_cast<std::int32_t>(media_->Get());
    e.ConnectionView.NewDefaults = parts_.classifier && parts_.classifier->NewDefaults;
    // Held until the record is stored: a connection that could not be stored (the engine has
    // said why) stays in the crash-recovery file for the next start.
    keeper_.Hold();
    storing_ = true;
    storeFailure_.clear();
    storeFailureCaption_.clear();
    const std::uint64_t refusals = paths::dataFolderRefusals();
    const struct Stored {
        bool& flag;
        bool& refused;
        std::uint64_t refusals;
        ~Stored() {
            flag = false;
            refused = paths::dataFolderRefusals() != refusals;
        }
    } stored{storing_, storeRefusedInGoneFolder_, refusals};
    try {
        // The tick's sums read last count the record from what the engine stored, the moment it
        // is stored: a read behind a box of the booking counts it already.
        TMainMoreDlgs* more = parts_.more;
        return e.BookConnection(isChecked("gesetzlicherFeiertag1"), isChecked("CityWeekendTarifverwenden1"),
                                isChecked("CityPlusTarifverwenden1"), ini.SRACTIVE, isChecked("Providerverwenden1"),
                                ini.CityWeekend.Zone, ini.CityPlus.Zone, isChecked("ISDNDoubleMenuItem1"),
                                TCalcFileIO::BookingOptions{.EndSecond = endSecond,
                                                            .Stored = [more](const StoredCharges& charges) {
                                                                if (more) more->ConnectionStored(charges);
                                                            },
                                                            .FailureText = &storeFailure_,
                                                            .FailureCaption = &storeFailureCaption_,
                                                            .StateFiles = ownFile.empty()
                                                                              ? std::vector<std::filesystem::path>{}
                                                                              : std::vector{ownFile}});
    } catch (const std::exception&) {
        ctx_.messages.ProgMsgBox("Der Verbindungseintrag konnte aus irgendeinem Grund nicht gespeichert werden!",
                                 "Unbekannter Fehler", mkFehler, mbOK);
        return false;
    }
}

void ConnectionRoad::keepUnstored(bool stored, bool keptBefore, bool part, bool ownStateKept) {
    // Why the store failed (the engine left it untold) opens the one message that says what
    // became of the connection; told alone where nothing more is said.
    const std::string failure = std::exchange(storeFailure_, {});
    // A cause that is not known is captioned as such ("Unbekannter Fehler").
    std::string caption = std::exchange(storeFailureCaption_, {});
    if (failure.empty() || caption.empty()) caption = "Fehler beim Speichern";
    const auto tell = [&](const std::string& text) {
        ctx_.messages.ProgMsgBox(failure.empty() ? text : failure + " " + text, caption, mkFehler, mbOK);
    };
    const auto tellFailureAlone = [&] {
        if (!failure.empty() && !stored) ctx_.messages.ProgMsgBox(failure, caption, mkFehler, mbOK);
    };
    if (keptBefore) {
        if (stored) return;
        // The file keeps an earlier connection; this one stays in a file of its own.
        if (ownStateKept) {
            tell(part ? "Der bisherige Teil der Verbindung konnte nicht gespeichert werden. Er bleibt für den nächsten "
                        "Programmstart gesichert; die Zeitmessung läuft weiter."
                      : "Die Verbindung bleibt für den nächsten Programmstart gesichert.");
            return;
        }
        // Not even its own file could be written.
        tell(std::string(part ? "Auch dieser Teil der Verbindung" : "Auch diese Verbindung") +
             " konnte nicht gespeichert werden. Die Sicherung für den nächsten Programmstart enthält bereits eine "
             "frühere, nicht gespeicherte Verbindung; dieser Eintrag geht verloren.");
        return;
    }
    // Stored with its bookings: the file has gone. A stored record whose bookings are open keeps
    // the file beside its journal; both are completed at the next start.
    if (!keeper_.Held()) {
        tellFailureAlone();
        return;
    }
    keeper_.KeepForNextStart();
    if (stored) return;
    // Kept is what is on disk: the journal of the open store (with the true end), else the
    // crash-recovery file. A store the engine keeps only in memory (a full disk took both) is
    // stored once a write succeeds again, as long as the program runs.
    const TCalcFileIO& e = ctx_.engine;
    const bool crashFileKept = keeper_.File().CrashFileExists();
    const bool kept = e.OpenStoreKept() || (!e.StoreOpen() && crashFileKept);
    // Refused while the data folder was not in its place: its message said that a connection
    // stays kept (the folder may be back by now, while a box of the store was open).
    if (kept && storeRefusedInGoneFolder_) {
        tellFailureAlone();
        return;
    }
    std::string text;
    if (kept) {
        text = part ? "Der bisherige Teil der Verbindung konnte nicht gespeichert werden. Er bleibt für den nächsten "
                      "Programmstart gesichert; die Zeitmessung läuft weiter."
                    : "Die Verbindung bleibt für den nächsten Programmstart gesichert.";
    } else if (e.StoreOpen() && crashFileKept) {
        // The crash-recovery file of the last save is on disk and offered at the next start: it
        // keeps the connection up to the moment it was written, not its true end.
        TCrashBuffer saved;
        const std::string until = keeper_.File().ReadCrashFile(saved)
                                      ? " bis " + e.SecondsToTimeText(true, saved.TickSecond()) + " Uhr"
                                      : std::string();
        text = std::string(part ? "Der bisherige Teil der Verbindung konnte nicht gespeichert werden. Kalmora "
                                  "speichert ihn, sobald das Schreiben wieder gelingt. Wird Kalmora vorher beendet, "
                                  "bleibt er"
                                : "Die Verbindung konnte nicht gespeichert werden. Kalmora speichert sie, sobald das "
                                  "Schreiben wieder gelingt. Wird Kalmora vorher beendet, bleibt sie") +
               until + " für den nächsten Programmstart gesichert.";
    } else if (e.StoreOpen())
        text = std::string(part ? "Der bisherige Teil der Verbindung" : "Die Verbindung") +
               " konnte auch für den nächsten Programmstart nicht gesichert werden. Kalmora speichert " +
               (part ? "ihn" : "sie") + ", sobald das Schreiben wieder gelingt; bis dahin geht " + (part ? "er" : "sie") +
               " verloren, wenn Kalmora beendet wird.";
    else
        text = std::string(part ? "Der bisherige Teil der Verbindung" : "Die Verbindung") +
               " konnte auch für den nächsten Programmstart nicht gesichert werden und geht verloren.";
    tell(text);
}

void ConnectionRoad::tellCrashWrite(int failure) {
    if (failure == crashWriteFailure_) return;
    crashWriteFailure_ = failure;
    if (failure == 0) return;
    // A name the program does not use (a FIFO, a folder, a link planted there) is named as such.
    const std::filesystem::path file = keeper_.File().Path();
    std::string why;
    const std::string cause = paths::writeTarget(file, &why) ? ": " + paths::writeFailureReason(failure) + "."
                                                              : ". " + paths::refusalText(file, why);
    // A warning in the middle of nothing: told from the event loop once the tick has returned,
    // as a notice, so that the connection's end and the next start go on while it is open.
    const ProgramMessages::HeldNotices later(parts_.messages);
    ctx_.messages.ProgMsgBox("Die laufende Verbindung kann nicht für den Fall eines Programmabbruchs gesichert werden" +
                                 cause,
                             "Fehler beim Speichern", mkFehler, mbOK);
}

void ConnectionRoad::restoreIdle() {
    MainState& st = ctx_.state;
    // Not recorded: what was saved of it goes.
    keeper_.Running(false);
    keeper_.DeleteUnlessHeld();
    if (const KnownConnection* c = current()) {
        if (!c->file.empty()) dropHeldFile(c->file);
        forget(c->id);
    }
    st.MonitoringResumed = true;
    st.ConnectionOpen = false;
    st.TariffOptionsFixed = false;
    st.LCRAllowed = true;
    showStarts();
    ctx_.actions.updateActionStates();
    if (parts_.houseKeepingTimer) parts_.houseKeepingTimer->SetEnabled(true);
    takeUpHeld();
    tellConnectionsChanged();
    if (WentIdle) WentIdle();
}

void ConnectionRoad::ConnectionEnded() {
    FollowClock();
    const std::int32_t second = ctx_.clock.now().secondOfDay();
    // The end of the last held start: kept with it.
    if (KnownConnection* last = lastHeld()) {
        if (!last->end) {
            last->end = second;
            saveHeld(*last, true);
        }
        showStarts();
        return;
    }
    endCurrent(second);
}

void ConnectionRoad::endCurrent(std::int32_t second) {
    // The start is still classifying the connection (the new-connection wizard or a box of its
    // start is open): it ended now. Nothing of the file layer is touched: the end is the road's
    // own, whatever operation is under way, and a start after it is held in its turn.
    KnownConnection* c = current();
    if (c && c->state == ConnectionState::Starting) {
        if (!c->end) c->end = second;
        showStarts();
        saveRunning(true);
        return;
    }
    // Nothing under way (an end reported twice, or of a start that was not recorded), or the
    // metered connection's end waits already.
    if (!c || c->state != ConnectionState::Metered) return;
    if (storing_) {
        // The day split is storing the first part (its store waits for the disk): the end is
        // the resumed part's, which is stored up to it as soon as it begins; its file has it now.
        c->state = ConnectionState::EndWaits;
        c->end = second;
        saveResumedPart(true);
        return;
    }
    TCalcFileIO& e = ctx_.engine;
    if (!e.OperationUnderWay()) {
        ended(second, false);
        return;
    }
    // Ended now, stored with this end once the operation under way has returned: nothing is
    // metered meanwhile, the crash-recovery file keeps the connection until it is stored, and
    // the next start is held until then.
    if (parts_.rateTimer) parts_.rateTimer->SetEnabled(false);
    keeper_.Hold();
    c->state = ConnectionState::EndWaits;
    c->end = second;
    saveRunning(true, second); // its end, as the next start would store it
    e.WhenNoWalk([this, alive = std::weak_ptr<bool>(alive_), id = c->id] {
        if (alive.expired()) return;
        KnownConnection* waiting = find(id);
        if (!waiting || waiting->state != ConnectionState::EndWaits || !waiting->end) return;
        waiting->state = ConnectionState::Metered;
        ended(*waiting->end, true); // as seen, moved with the clock since
    });
}

void ConnectionRoad::ended(std::int32_t second, bool waited) {
    // The end asked for while the connection is being stored or ended (a data file that cannot
    // be opened ends the program): the store decides, and what it cannot store stays in the
    // crash-recovery file.
    KnownConnection* c = current();
    if (!c || storing_ || c->state == ConnectionState::Ending || c->state == ConnectionState::Stored) return;
    if (c->state == ConnectionState::Starting) {
        // The start is still classifying the connection (the wizard is open): it ended now.
        if (!c->end) c->end = second;
        saveRunning(true);
        return;
    }
    if (c->state != ConnectionState::Metered) return;
    // An end that waited is the connection's end; one taken at once is the tick's.
    c->end = second;
    finish(true, !waited);
}

void ConnectionRoad::finish(bool store, bool tickEnd) {
    MainState& st = ctx_.state;
    TCalcFileIO& e = ctx_.engine;
    KnownConnection* ending = current();
    if (!ending) return;
    // The list may change under a box of the store: the connection is found again by its id.
    const std::uint64_t id = ending->id;
    const std::optional<std::int32_t> endSeen = tickEnd ? std::nullopt : ending->end;
    // Its end on disk the moment it is seen, before any write of its store.
    if (store) saveRunning(true, endSeen);
    const std::filesystem::path ownFile = ending->file;
    const std::shared_ptr<const std::atomic<int>> ownFailure = ending->saveFailure;
    ending->state = store ? ConnectionState::Ending : ConnectionState::Stored;
    ending = nullptr;
    const auto settled = [this, id] {
        if (KnownConnection* c = find(id)) {
            c->state = ConnectionState::Stored;
            c->file.clear();
        }
    };
    // What the end tells (the new defaults entry, a store that failed) waits until the road is
    // idle: only the store itself holds the next connection up. At the program's end no
    // connection comes any more: told as it happens.
    const ProgramMessages::HeldNotices notices(endingAll_ ? nullptr : parts_.messages);
    st.ConnectionOpen = st.Metering = st.TickAllowed = false;
    showStarts();
    // Once the record is stored (or kept for the next start) nothing is metered any more and the
    // delay lock goes, whatever the end's notices wait for.
    bool endTold = false;
    const auto tellEnd = [&] {
        if (!std::exchange(endTold, true) && MeteringChanged) MeteringChanged(false);
    };
    try {
        if (parts_.rateTimer) parts_.rateTimer->SetEnabled(false);
        e.PricingBusy = 0;
        minuteOnline_ = false;
        try {
            if (parts_.connectionServicesEnd) parts_.connectionServicesEnd();
        } catch (const std::exception&) {
        }
        fireWarning(1);
        if (parts_.captionText) parts_.captionText->SetEnabled(false);

        if (store) {
            FollowClock(); // the end is read by the clock the start was moved to
            const bool keptBefore = keeper_.Kept();
            // An end seen while the start still ran is the connection's end.
            const bool stored = storeConnection(endSeen, ownFile);
            keepUnstored(stored, keptBefore, false, !ownFile.empty() && ownFailure->load() == 0);
            // A held file it kept as its own goes with the record; unstored, the next start offers it.
            if (stored && !ownFile.empty()) dropHeldFile(ownFile);
        } else if (!ownFile.empty()) {
            // A resumed part that is not recorded after all: nothing of it is left to offer.
            dropHeldFile(ownFile);
        }
        keeper_.Running(false);
        settled(); // stored, or kept for the next start
        tellEnd();
        ctx_.main.CurrRateInfoLabel->setText(QStringLiteral("aktuelle Gebühren"));
        ctx_.main.CurrentValueLabel->setToolTip(QString());
        if (ctx_.main.UnitAvailGauge) ctx_.main.UnitAvailGauge->hide();
        if (ctx_.main.MBtn7) ctx_.main.MBtn7->setEnabled(false);
        st.ShowCostValue = true;
        if (parts_.classifier) parts_.classifier->ConfirmNewDefaults();
        setToolTip(kInactiveToolTip, false);

        providerFreeSecondsUsed_ = 0;
        providerCost_ = 0;
        keeper_.DeleteUnlessHeld();

        // The programs started with the connection: those marked so are closed.
        if (connectionApps_) {
            connectionApps_->Terminate();
            connectionApps_->CloseApplications();
            connectionApps_.reset();
        }
        // The programs of the connection's end, unless they run already.
        if (parts_.launcher && !e.Running.Target.empty()) {
            TConnectionSpecificApps apps;
            e.LoadConnectionApps(e.Running.Target, 2, apps);
            for (const TUserDefAppContent& app : apps.Apps) {
                if (app.Program.empty() || IsFileInUse(app.Program)) continue;
                parts_.launcher->startDetached(app.Program, TApplicationMonitor::Arguments(app.Params), {});
            }
        }

        st.MonitoringResumed = true;
        keeper_.DeleteUnlessHeld();
        st.CrashFileCleared = false;
        st.LCRAllowed = true;
        if (parts_.houseKeepingTimer) parts_.houseKeepingTimer->SetEnabled(true);
    } catch (const std::exception&) {
        keeper_.Running(false);
        settled();
        keeper_.DeleteUnlessHeld();
    }
    // The commands locked for the connection follow their rules again (the log-off command,
    // the tariff options, the data rebuild, the manual recording).
    st.TariffOptionsFixed = false;
    ctx_.actions.updateActionStates();
    e.Running.Segments.clear();
    seen_ = {};
    st.ConnectionOpen = false;
    keeper_.DeleteUnlessHeld();
    if (st.ExitAfterConnection && !st.ManualRecording) st.DelayedClose = true;
    tellEnd();
    forget(id); // through: off the list, the road is idle
    showStarts();
    tellConnectionsChanged();
    if (WentIdle) WentIdle();
    // The next connection, seen meanwhile, from the event loop: this end's callers finish first.
    takeUpHeld();
}

void ConnectionRoad::ShiftConnectionStart(double) {
    ctx_.state.TickAllowed = false; // the clock checker lets the tick run again
    FollowClock();
}

void ConnectionRoad::FollowClock() {
    const LocalDateTime now = ctx_.clock.now();
    const std::int64_t offset = LocalToUtc(now) * 1000 + now.millisecond - ctx_.clock.sinceBootMs();
    if (!clockBase_) {
        clockBase_ = offset;
        return;
    }
    const std::int64_t step = offset - *clockBase_;
    // Readings a moment apart, and a clock slewed by its time service, stay within a second.
    if (step >= -1000 && step <= 1000) return;
    clockBase_ = offset;
    const std::int64_t seconds = (step + (step < 0 ? -500 : 500)) / 1000;
    if (Phase() == RoadPhase::Starting || Phase() == RoadPhase::Metering) shiftRunningStart(seconds);
    shiftHeldStarts(seconds);
}

void ConnectionRoad::shiftHeldStarts(std::int64_t seconds) {
    for (KnownConnection& h : connections_) {
        if (h.state != ConnectionState::Held) continue;
        h.moment += seconds;
        if (h.end) h.end = secondOfDayPlus(*h.end, seconds);
        if (!h.file.empty()) saveHeld(h, true);
    }
}

void ConnectionRoad::shiftRunningStart(std::int64_t seconds) {
    try {
        RunningConnection& r = ctx_.engine.Running;
        const std::int64_t start = road::MomentOf(r.StartDate, r.StartSecond);
        if (start < 0) return;
        const std::int64_t moved = start + seconds;
        setStartMoment(moved);
        readProviderFreeTime();
        lastCrashWriteSecond_ = r.StartSecond;
        if (r.EndSecond != 0) r.EndSecond = secondOfDayPlus(r.EndSecond, seconds);
        // Its end once seen moves with it: one seen while it was classified, or one that waits for
        // an operation (its crash-recovery state given the moved times at once).
        if (KnownConnection* c = current()) {
            c->moment += seconds;
            if (c->end && (c->state == ConnectionState::Starting || c->state == ConnectionState::EndWaits))
                c->end = secondOfDayPlus(*c->end, seconds);
            // While a day split stores its first part, the crash-recovery file holds that part up
            // to the split, with its store's mark: the end seen is the part after it's, whose own
            // file is given the moved times below.
            if (c->end && c->state == ConnectionState::EndWaits && !storing_) saveRunning(true, c->end);
        }
        // The part after a day split that is being stored starts where that part ends, by the
        // same clock: its file with it.
        if (resumeMoment_ >= 0) resumeMoment_ += seconds;
        if (resumedPart_ && resumeMoment_ >= 0) {
            CrashState& part = resumedPart_->state;
            road::SplitMoment(resumeMoment_, part.StartDate, part.StartSecond);
            part.SecondDate = part.StartDate;
            part.SecondStartSecond = part.StartSecond;
            saveResumedPart(true);
        }
        std::string date;
        std::int32_t second = 0;
        int year = 0;
        road::SplitMoment(moved, date, second, &year);
        ctx_.engine.UpdateHolidayYear(year);
    } catch (const std::exception&) {
        // the connection goes on from its old start
    }
}

// ---- the crash-recovery state of every connection known ----------------------------------------

namespace {

// What a crash-recovery state takes from the menu and the settings as they are now.
CrashState switchesNow(const ShellContext& ctx, const std::function<bool(const char*)>& checked) {
    const TCalcFileIO& e = ctx.engine;
    CrashState cs;
    cs.UserName = ctx.state.CurrentUser;
    const TUserProviderEntry* entry = e.Providers ? e.Providers->CurrentEntry : nullptr;
    if (entry) cs.ProviderEntry = std::make_pair(entry->ProviderName, entry->ProviderIndex);
    cs.Holiday = checked("gesetzlicherFeiertag1");
    cs.CityWeekend = checked("CityWeekendTarifverwenden1");
    cs.CityPlus = checked("CityPlusTarifverwenden1");
    cs.ProviderUse = checked("Providerverwenden1") && entry;
    cs.ZoneName = e.CurrentZoneName;
    cs.ZoneIndex = e.CurrentZone;
    cs.StructureIndex = e.CurrentStructure;
    cs.Interval = ctx.ini.ExtendedCfg.CrashRecoveryInterval;
    cs.Sofortrabatt = ctx.ini.SRACTIVE;
    cs.Bundling = checked("ISDNDoubleMenuItem1");
    return cs;
}

} // namespace

CrashState ConnectionRoad::runningCrashState(std::int32_t second) const {
    const RunningConnection& r = ctx_.engine.Running;
    CrashState cs = switchesNow(ctx_, [this](const char* name) { return isChecked(name); });
    cs.StartDate = r.StartDate;
    cs.SecondDate = r.ProviderDate;
    cs.StartSecond = r.StartSecond;
    cs.SecondStartSecond = r.ProviderStartSecond;
    cs.CurrentSecond = second;
    cs.Medium = TAPIMediaModeText(static_cast<std::int32_t>(media_->Get()));
    // Being classified, it has the name its start looked up.
    cs.Target = Phase() == RoadPhase::Starting && r.Target.empty() && parts_.classifier
                    ? parts_.classifier->ConnectionName
                    : r.Target;
    cs.Segments = r.Segments;
    return cs;
}

void ConnectionRoad::takeOwnDefaults(KnownConnection& held) {
    const TCalcFileIO& e = ctx_.engine;
    // The user and the holiday as they are now; the rest as the connection's start will set it.
    CrashState cs = switchesNow(ctx_, [this](const char* name) { return isChecked(name); });
    held.lead = ctx_.ini.CT;
    held.own = cs;
    TConnectionsDefaultsChecker* classifier = parts_.classifier;
    if (!classifier) return;
    try {
        const TConnectionsDefaultsChecker::StartDefaults d = classifier->DefaultsAtStart(held.name);
        held.neverRecorded = d.neverRecord;
        if (d.leadTime != kNoOwnLeadTime) held.lead = d.leadTime;
        const auto v = ConnDef(d.settings);
        // The zone its entry names; one that is not loaded leaves the user's own, as its start does.
        std::int32_t structure = -1, zone = -1;
        e.FindTarifZone(v.TariffFile(), v.Zone(), structure, zone);
        if (!e.ZoneRecord(structure, zone)) {
            const TConnectionsDefaultsChecker::StartDefaults mine = classifier->DefaultsAtStart({});
            e.FindTarifZone(ConnDef(mine.settings).TariffFile(), ConnDef(mine.settings).Zone(), structure, zone);
        }
        if (const TTariffZoneRecord* record = e.ZoneRecord(structure, zone)) {
            cs.ZoneName = record->Name();
            cs.ZoneIndex = zone;
            cs.StructureIndex = structure;
        }
        const TUserProviderEntry* provider = v.Has(conndef::OptProvider) && e.Providers
                                                 ? e.Providers->FindUserProviderByName(cs.UserName, v.ProviderName())
                                                 : nullptr;
        cs.ProviderEntry.reset();
        if (provider) cs.ProviderEntry = std::make_pair(provider->ProviderName, provider->ProviderIndex);
        cs.ProviderUse = provider != nullptr;
        cs.CityWeekend = v.Has(conndef::OptCityWeekend);
        cs.CityPlus = v.Has(conndef::OptCityPlus);
        cs.Bundling = v.Has(conndef::OptBundling);
        cs.Sofortrabatt = v.SofortrabattActive();
        held.own = cs;
    } catch (const std::exception&) {
        // the menu's, as before its entry was known
    }
}

CrashState ConnectionRoad::heldCrashState(const KnownConnection& held) const {
    CrashState cs = held.own;
    // Seen before anyone logged on: kept as the user the log-on proposes (the next start offers it);
    // before any user exists (the first user's window) with none: the offer gives it to the user
    // logged on then.
    if (cs.UserName.empty()) cs.UserName = ctx_.state.ProposedUser;
    cs.Interval = ctx_.ini.ExtendedCfg.CrashRecoveryInterval;
    std::int64_t moment = held.moment;
    if (carriesData(held.medium) && held.lead > 0) moment -= held.lead;
    road::SplitMoment(moment, cs.StartDate, cs.StartSecond);
    cs.SecondDate = cs.StartDate;
    cs.SecondStartSecond = cs.StartSecond;
    cs.CurrentSecond = held.end ? *held.end : ctx_.clock.now().secondOfDay();
    cs.Medium = held.medium;
    cs.Target = held.name;
    return cs;
}

void ConnectionRoad::saveHeld(KnownConnection& held, bool now) {
    const std::filesystem::path crashFile = keeper_.File().Home();
    if (!ctx_.ini.ExtendedCfg.CrashRecoveryEnabled || crashFile.empty() || held.neverRecorded) return;
    try {
        const CrashState cs = heldCrashState(held);
        const std::int32_t elapsed = secondOfDayPlus(cs.CurrentSecond, -static_cast<std::int64_t>(held.lastSave));
        if (!now && !held.file.empty() && elapsed <= cs.Interval) return;
        if (held.file.empty()) held.file = ownStateFile();
        held.lastSave = cs.CurrentSecond;
        // On disk at once, in place: a kill from now on finds it.
        *held.saveFailure = WriteStateInPlace(held.file, cs, keeper_.File().Disk(), held.saveFailure);
    } catch (const std::exception&) {
        // saved at the next second
    }
}

bool ConnectionRoad::saveRunning(bool now, std::optional<std::int32_t> endSecond) {
    MainState& st = ctx_.state;
    if (!ctx_.ini.ExtendedCfg.CrashRecoveryEnabled || !st.ConnectionOpen) return false;
    try {
        KnownConnection* c = current();
        const std::int32_t second = endSecond              ? *endSecond
                                    : c && c->end ? *c->end
                                                  : ctx_.clock.now().secondOfDay();
        const CrashState cs = runningCrashState(second);
        if (keeper_.Kept()) {
            // The crash-recovery file keeps an earlier connection for the next start: this one
            // has a file of its own, as a held one has, which goes with its record.
            if (!c) return false;
            const std::int32_t elapsed = secondOfDayPlus(second, -static_cast<std::int64_t>(c->lastSave));
            if (!now && !c->file.empty() && elapsed <= cs.Interval) return false;
            const std::filesystem::path home = keeper_.File().Home();
            if (home.empty()) return false;
            if (c->file.empty()) c->file = ownStateFile();
            c->lastSave = second;
            *c->saveFailure = WriteStateInPlace(c->file, cs, keeper_.File().Disk(), c->saveFailure);
            return c->saveFailure->load() == 0;
        }
        if (now) lastCrashWriteSecond_ = secondOfDayPlus(second, -(static_cast<std::int64_t>(cs.Interval) + 1));
        if (!keeper_.File().SaveCrashFile(cs, lastCrashWriteSecond_)) return false;
        st.CrashFileCleared = false;
        return true;
    } catch (const std::exception&) {
        // saved at the next second
        return false;
    }
}

int ConnectionRoad::ownSaveFailure() const {
    const KnownConnection* c = current();
    return c && !c->file.empty() ? c->saveFailure->load() : 0;
}

void ConnectionRoad::takeOverHeldFile(KnownConnection& taken) {
    if (keeper_.Kept()) return; // its file stays its own
    // Saved into the crash-recovery file first; its own file is marked and goes only behind that
    // save, so that the connection is on disk all the while. A save that failed keeps the held
    // file the connection's own until its record is stored.
    if (!saveRunning(true)) return;
    // In place at once (its room reserved): the held file goes now.
    if (keeper_.File().Reserved()) {
        dropHeldFile(std::exchange(taken.file, {}));
        return;
    }
    // Only handed to the disk's thread, which holds nothing yet: the held file goes there once
    // that save is done. Until then, and when the save fails, it stays the connection's own: its
    // store marks it and lets it go with its record (a file the disk removed already is no file).
    keeper_.File().HandOver(taken.file);
}

std::filesystem::path ConnectionRoad::ownStateFile() {
    if (!spareState_.empty()) {
        const std::filesystem::path taken = std::exchange(spareState_, {});
        // The next one reserved now, while there is room: the next connection that needs a file
        // of its own may come when there is none.
        reserveSpareState();
        return taken;
    }
    const std::filesystem::path home = keeper_.File().Home();
    return HeldCrashFile(home, OwnRun(home), ++heldFiles_);
}

void ConnectionRoad::reserveSpareState() {
    const std::filesystem::path home = keeper_.File().Home();
    if (spareGone_ || !spareState_.empty() || home.empty() || !ctx_.ini.ExtendedCfg.CrashRecoveryEnabled) return;
    const std::filesystem::path file = HeldCrashFile(home, OwnRun(home), ++heldFiles_);
    // No room now: the next one that needs a file of its own makes it then.
    if (ReserveStateFile(file, keeper_.File().Disk()) == 0) spareState_ = file;
}

void ConnectionRoad::keepResumedPart(std::int64_t splitMoment) {
    resumedPart_.reset();
    if (!ctx_.ini.ExtendedCfg.CrashRecoveryEnabled || keeper_.File().Home().empty() || !ctx_.state.ConnectionOpen)
        return;
    try {
        ResumedPart part;
        // The running connection's entry, zone, switches, provider, name and medium; its own start
        // (no lead time: it goes on from the part before) and no channel-bundling segment yet.
        part.state = runningCrashState(0);
        road::SplitMoment(splitMoment, part.state.StartDate, part.state.StartSecond);
        part.state.SecondDate = part.state.StartDate;
        part.state.SecondStartSecond = part.state.StartSecond;
        part.state.CurrentSecond = part.state.StartSecond;
        part.state.Segments.clear();
        part.file = ownStateFile();
        resumedPart_ = std::move(part);
        saveResumedPart(true);
        statesTimer_.SetEnabled(true);
    } catch (const std::exception&) {
        // the resumed part is saved when it begins
    }
}

void ConnectionRoad::saveResumedPart(bool now) {
    if (!resumedPart_) return;
    ResumedPart& part = *resumedPart_;
    try {
        // Up to now, or up to the end seen while the part before is stored.
        const KnownConnection* c = current();
        const std::int32_t second = c && c->state == ConnectionState::EndWaits && c->end
                                        ? *c->end
                                        : ctx_.clock.now().secondOfDay();
        const std::int32_t elapsed = secondOfDayPlus(second, -static_cast<std::int64_t>(part.lastSave));
        if (!now && elapsed <= part.state.Interval) return;
        part.state.CurrentSecond = second;
        part.lastSave = second;
        // On disk at once, in place: a kill from now on finds it.
        const int failure = WriteStateInPlace(part.file, part.state, keeper_.File().Disk(), part.failure);
        *part.failure = failure;
        if (failure != 0) tellCrashWrite(failure);
    } catch (const std::exception&) {
        // saved at the next second
    }
}

void ConnectionRoad::dropHeldFile(const std::filesystem::path& file) {
    // The connection is stored, saved elsewhere already or not recorded: the file says so first,
    // in place, so that a file left over (its removal failed) is not offered by the next start.
    (void)MarkStateInPlace(file, {StoreMark::State::Stored, {}, 0, 0}, keeper_.File().Disk());
    // After its saves, on the disk's thread; a removal that fails is told once, with its cause,
    // by the housekeeping.
    keeper_.File().Disk().RemoveOwnLater(file);
}

void ConnectionRoad::keepStatesCurrent() {
    for (KnownConnection& h : connections_)
        if (h.state == ConnectionState::Held && !h.end) saveHeld(h, false);
    // The part after a day split while the part before is stored.
    saveResumedPart(false);
    const KnownConnection* c = current();
    const bool starting = c && c->state == ConnectionState::Starting;
    if (starting && !c->end) saveRunning(false);
    // While nothing is metered the tick tells no failed save: told here.
    if (Phase() != RoadPhase::Metering && (starting || anyHeld())) {
        // Each file by its own saves: the first held one that failed, else the one classified.
        int failure = 0;
        for (const KnownConnection& h : connections_)
            if (h.state == ConnectionState::Held && (failure = h.saveFailure->load()) != 0) break;
        if (failure == 0 && starting) failure = keeper_.Kept() ? ownSaveFailure() : keeper_.File().LastSaveFailure();
        tellCrashWrite(failure);
    }
    if (!anyHeld() && !starting && !resumedPart_) statesTimer_.SetEnabled(false);
}

} // namespace kalmora
