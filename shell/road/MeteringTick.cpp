// The metering tick: every interval the running connection is priced from its start, the
// crash-recovery file kept current, warnings and the budget checked, the displays updated,
// and a connection that has lasted a day stored and begun again.

#include <QAction>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "components/Labels.h"
#include "components/TAWTC.h"
#include "components/TColorGauge95.h"
#include "components/TTrayIcon95.h"
#include "engine/RunningConnection.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "monitoring/MediaMode.h"
#include "monitoring/TApplicationMonitor.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "netservices/MailClientCommand.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/CommandLine.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/main/FileInUse.h"
#include "shell/main/MainState.h"
#include "shell/road/MonitorBinding.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMain.h"
#include "shell/main/Tray.h"

namespace kalmora {

namespace {

// The start page opens this long after the connection's programs.
constexpr int kBrowserDelayMs = 500;

// Split once 86395 seconds or more are metered.
constexpr std::int32_t kDaySplitSeconds = 86399 - 5;

std::string format(const char* pattern, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}

// Inserts `part` before the last "]" of `text`.
void insertBeforeBracket(std::string& text, const std::string& part) {
    const auto at = text.rfind(']');
    text.insert(at == std::string::npos ? text.size() : at, part);
}

} // namespace

std::string ConnectionRoad::tariffRangeText(std::int32_t from, std::int32_t to) const {
    return "Für den Bereich " + ctx_.engine.SecondsToTimeText(true, from) + " - " +
           ctx_.engine.SecondsToTimeText(true, to) + " existiert ";
}

void ConnectionRoad::RateTimerTimer() {
    if (parts_.rateTimer) parts_.rateTimer->SetEnabled(false);
    RateTimerTick();
}

void ConnectionRoad::RateTimerTick() {
    MainState& st = ctx_.state;
    TCalcFileIO& e = ctx_.engine;
    RunningConnection& r = e.Running;
    TIniEntries& ini = ctx_.ini;
    TMainMoreDlgs* more = parts_.more;

    try {
        if (more) {
            more->CheckToolbarAction();
            more->UpdateTitle();
        }
    } catch (const std::exception&) {
    }
    // A tick inside a tick (a message box of the engine), or no connection: nothing to do.
    if (e.PricingBusy || !st.Metering || !st.TickAllowed) {
        if (parts_.rateTimer) parts_.rateTimer->SetEnabled(false);
        if (!st.Metering) e.PricingBusy = 0;
        return;
    }
    e.PricingBusy = 1;

    bool gap = false;
    try {
        FollowClock();
        const LocalDateTime now = ctx_.clock.now();
        const std::int64_t nowMoment = road::MomentOf(now);
        r.EndSecond = now.secondOfDay();
        const bool holiday = isChecked("gesetzlicherFeiertag1");
        const bool cityWeekend = isChecked("CityWeekendTarifverwenden1");
        const bool cityPlus = isChecked("CityPlusTarifverwenden1");
        const bool bundling = isChecked("ISDNDoubleMenuItem1");
        TProviderClass* providers = e.Providers;
        const TUserProviderEntry* entry = providers ? providers->CurrentEntry : nullptr;
        const bool providerOn = isChecked("Providerverwenden1") && entry;

        // The crash-recovery state, at its interval.
        if (ini.ExtendedCfg.CrashRecoveryEnabled && st.ConnectionOpen) {
            // In place at once (its flush on the disk's thread); while the crash-recovery file
            // keeps an earlier connection, into a file of the connection's own.
            saveRunning(false, r.EndSecond);
            tellCrashWrite(keeper_.Kept() ? ownSaveFailure() : keeper_.File().LastSaveFailure());
        }

        // Telephone charge from the start of the connection.
        ChargeResult charge;
        TChargeBandList bands;
        try {
            const LiveChargeSwitches switches{.SofortrabattOn = ini.SRACTIVE,
                                              .HolidayTariffOn = holiday,
                                              .CityWeekendOn = cityWeekend,
                                              .CityPlusOn = cityPlus,
                                              .TwoChannels = bundling,
                                              .CityWeekendZone = ini.CityWeekend.Zone,
                                              .CityPlusZone = ini.CityPlus.Zone};
            if (cityPlus) {
                const std::string name = user();
                gap = e.RunningCharge(switches, &name, bands, charge);
            } else {
                gap = e.RunningCharge(switches, nullptr, bands, charge);
            }
        } catch (const std::exception&) {
            gap = false;
            charge = ChargeResult{};
        }
        const std::int32_t units = charge.Units, duration = charge.Duration, bandIndex = charge.BandIndex;
        const std::int32_t percentLeft = charge.LastUnitRestPercent, secondsLeft = charge.LastUnitRestSeconds;
        const std::int32_t cpUnits = charge.CityPlusUnits, cpSeconds = charge.CityPlusSecondsUsed;
        const std::int32_t cpUnitsFirst = charge.CityPlusUnitsFirstPeriod;
        const bool cpSplit = charge.PeriodChanged;
        double amount = charge.Amount;
        if (gap) {
            ctx_.messages.ProgMsgBox(tariffRangeText(r.StartSecond, r.EndSecond) +
                                         "kein gültiger Tarifeintrag. Zeitmessung wird an dieser Stelle unterbrochen.",
                                     "Fehler in Tarifstruktur", mkFehler, mbOK);
        } else {
            if (st.TickAllowed && st.Metering) amount = e.RoundCosts(e.CurrentStructure, e.CurrentZone, amount);

            // Provider charge.
            double providerCharge = 0;
            std::int32_t providerUnits = 0, providerSecondsLeft = -99, providerPercent = 0, freeLeft = 0;
            ProviderBandList lines;
            std::int32_t lineIndex = -1;
            if (providerOn && providers->HasUserProvider(user(), entry->ProviderIndex)) {
                const int index = entry->ProviderIndex;
                std::int32_t freeThis = r.ProviderFreeSecondsThis, freeNext = r.ProviderFreeSecondsNext;
                double soFar = -1;
                if (providers->GetCostLimit(index) != -1) {
                    std::int32_t period = 0, year = 0;
                    e.GetPeriodOfDate(r.ProviderDate, period, year);
                    std::array<double, 12> values{};
                    providers->GetMonthValues(period, year, user(), values, -1);
                    if (period >= 1 && period <= 12) soFar = values[static_cast<std::size_t>(period - 1)];
                }
                const bool entryBundling = providers->GetChannelBundling(user(), index);
                std::int32_t freeUsed = 0, freeBeforeMidnight = 0;
                bool stop = false;
                std::string name;
                auto price = [&](std::int32_t from, std::int32_t to, bool twoChannels, bool secondChannel) {
                    double total = 0, single = 0;
                    std::int32_t u = 0, used = 0, before = -1, idx = index;
                    bool limit = false;
                    providers->CalcConnectionCosts(user(), r.ProviderDate, r.ProviderNextDate, holiday, from, to, total,
                                                   single, u, idx, used, before, freeThis, freeNext,
                                                   providerSecondsLeft, providerPercent, name, twoChannels,
                                                   soFar == -1 ? -1.0 : soFar + providerCharge, limit, lines,
                                                   lineIndex, secondChannel);
                    providerCharge += total;
                    providerUnits += u;
                    freeUsed += used;
                    if (before > 0) freeBeforeMidnight += before;
                    stop = limit;
                    return used;
                };
                if (!r.Segments.empty() && (entryBundling || providers->GetFreeHoursAssigned(user(), index))) {
                    for (const ConnectionSegment& seg : r.Segments) {
                        const std::int32_t used = price(seg.Start, seg.End == 0 ? r.EndSecond : seg.End, false, true);
                        if (!entryBundling && freeThis > 0) freeThis = std::max(0, freeThis - used);
                        if (stop) break;
                    }
                }
                if (!stop) price(r.ProviderStartSecond, r.EndSecond, bundling && entryBundling && r.Segments.empty(), false);
                // Everything is priced from the start again: the free seconds used are this
                // connection's so far, in this period and (after midnight into a new one) the next.
                providerFreeSecondsUsed_ = freeUsed;
                if (freeBeforeMidnight > 0 && freeNext >= 0)
                    freeLeft = std::max(0, freeNext - (freeUsed - freeBeforeMidnight));
                else if (r.ProviderFreeSecondsThis > 0)
                    freeLeft = std::max(0, r.ProviderFreeSecondsThis - freeUsed);
            } else {
                providerSecondsLeft = -99;
            }

            if (more)
                more->CityPlusSecondsUsed =
                    cpSplit && cpUnits > 0
                        ? cpSeconds - static_cast<std::int32_t>(
                                          std::lround(static_cast<double>(cpSeconds) / cpUnits * (cpUnits - cpUnitsFirst)))
                        : cpSeconds;
            providerCost_ = providerCharge;

            // Warnings and the budget.
            const double total = amount + providerCharge;
            try {
                if (more)
                    more->CheckConnectionWarnings(units + cpUnits, duration + cpSeconds, total, secondsLeft,
                                                  providerSecondsLeft, freeLeft, bandIndex, lineIndex, &bands, &lines,
                                                  seen_);
                // Behind an operation over the stored connections it takes the budget read last
                // with what was stored since; its window opens without a loop of its own.
                e.CheckBudgetWarning(total);
            } catch (const std::exception&) {
            }
            try {
                IMonitorHub* hub = ctx_.monitors.hub;
                if (more && hub && hub->RASHoldsConnection() && hub->IsConnected() && ini.DialUp.DisconnectBudgetEnabled)
                    more->BudgetDisconnect(true, total);
            } catch (const std::exception&) {
            }

            // What the displays show.
            RunningFigures f;
            f.Units = units + cpUnits;
            f.Duration = duration;
            f.Charge = amount;
            f.ProviderCharge = providerCharge;
            f.Total = total;
            f.SecondsLeft = secondsLeft;
            f.PercentLeft = percentLeft;
            f.ProviderSecondsLeft = providerSecondsLeft;
            f.ProviderPercentLeft = providerPercent;
            f.ProviderFreeLeft = freeLeft;
            f.ShowProviderFree = providerOn && freeLeft > 0;
            f.CostText = e.CostText(total);
            f.DurationText = e.DurationText(duration);
            if (secondsLeft != -99)
                f.Hint = providerSecondsLeft < 0
                             ? format("noch %d Sek.; %d%% der Einheit übrig", secondsLeft, percentLeft)
                             : format("noch %d Sek.; %d%% der Telefoneinheit übrig; noch %d Sek.;\r%d%% der "
                                      "Providereinheit übrig",
                                      secondsLeft, percentLeft, providerSecondsLeft, providerPercent);
            st.NoUnitInfo = secondsLeft == -99;
            const std::string d = e.HoursMinutesText(duration), k = f.CostText;
            std::string tip = "Kalmora (aktiv) ";
            if (ini.ShowUnitAvailable) {
                if (secondsLeft == -99)
                    f.CaptionText = format("[%s; %s]", d.c_str(), k.c_str());
                else if (ini.ShowUnitAvailablePercent)
                    f.CaptionText = format("[%s; %s; ca. %d%% übrig]", d.c_str(), k.c_str(), percentLeft);
                else
                    f.CaptionText = format("[%s; %s; ca. %d Sek. übrig]", d.c_str(), k.c_str(), secondsLeft);
                tip += f.CaptionText;
            } else {
                tip += format("[%s; %s", d.c_str(), k.c_str());
                if (ini.ShowUnitAvailablePercent)
                    tip += format("; ca. %d%% übrig]", percentLeft);
                else if (secondsLeft == -99)
                    tip += "]";
                else
                    tip += format("; ca. %d Sek. übrig]", secondsLeft);
                f.CaptionText = format("[%s; %s]", d.c_str(), k.c_str());
            }
            f.ToolTip = tip;
            setToolTip(tip, ini.ANIMICON);

            const bool shown = mainWindowShown();
            if (shown) {
                if (more) more->UpdateCostText(road::DaysOf(now));
                ctx_.main.CurrentConnectionTimeLabel->setText(toQ(f.DurationText));
                TColorGauge95* gauge = ctx_.main.UnitAvailGauge;
                if (st.ShowCostValue) {
                    if (gauge && gauge->isVisibleTo(&ctx_.main)) gauge->hide();
                    ctx_.main.CurrRateInfoLabel->setText(QStringLiteral("aktuelle Gebühren"));
                    ctx_.main.CurrentValueLabel->setText(toQ(f.CostText));
                    ctx_.main.CurrentValueLabel->setToolTip(toQ(f.Hint));
                } else if (gauge) {
                    // The share of the unit left instead of the amount.
                    gauge->show();
                    std::string hint = f.Hint;
                    if (secondsLeft != -99 && providerSecondsLeft >= 0)
                        hint = format("noch %d Sek.; %d%% der Telefoneinheit übrig;\rnoch %d Sek.; %d%% der "
                                      "Providereinheit übrig",
                                      secondsLeft, percentLeft, providerSecondsLeft, providerPercent);
                    gauge->setToolTip(toQ(hint));
                    ctx_.main.CurrRateInfoLabel->setText(QStringLiteral("Einheit übrig"));
                    if (gauge->CurrValue() != percentLeft) gauge->SetCurrValue(percentLeft);
                }
            } else if (ini.ShowInActiveWindow) {
                // The caption text of other windows: provider unit, day and period sums.
                std::string p;
                if (ini.ProviderShowUnitAvailable) {
                    if (ini.ProviderShowUnitAvailablePercent)
                        p = providerSecondsLeft == -99 ? "; ca. 0% P-Einheit übrig"
                                                       : format("; ca. %d%% der P-Einheit übrig", providerPercent);
                    else if (providerSecondsLeft != -99)
                        p = format("; ca. %d Sek. der P-Einheit übrig", providerSecondsLeft);
                }
                if (ini.ProviderShowAvailableFreeHours && f.ShowProviderFree)
                    p += "; ca. " + e.SecondsToTimeText(true, freeLeft) + " Freistd. übrig";
                insertBeforeBracket(f.CaptionText, p);
                // The traffic monitor's receive and send rates, while it publishes them.
                if (ini.showAvgTraffic) {
                    try {
                        const std::string rates = e.GetVolumetraRates(ini.VolumetraDataKey);
                        if (!rates.empty()) insertBeforeBracket(f.CaptionText, "; " + rates);
                    } catch (const std::exception&) {
                    }
                }
                if (more && ini.showDaySum)
                    insertBeforeBracket(f.CaptionText,
                                        "; Heute: " + e.CostText(more->CostToday(user(), road::DaysOf(now)) + total));
                if (more && ini.showMonthSums)
                    insertBeforeBracket(f.CaptionText, "; Periode: " +
                                                           e.CostText(more->CostInPeriod(user(), road::DaysOf(now)) +
                                                                      total));
                if (parts_.captionText) parts_.captionText->SetTextToAdd(f.CaptionText);
            }
            figures_ = std::move(f);
            if (FiguresChanged) FiguresChanged(figures_);

            // Hang up before the end of the unit, when that is switched on in the tray menu; on
            // the traffic monitor's request without unit information (seconds left -99) at once.
            try {
                QAction* endUnit = ctx_.actions.action("AutoDisconnectEndUnit1");
                IMonitorHub* hub = ctx_.monitors.hub;
                // Asked on every tick until the link is gone: a link that stays is told once.
                const std::weak_ptr<bool> alive = alive_;
                auto told = [this, alive](bool ended) {
                    if (!alive.expired() && !ended && !std::exchange(hangUpFailureReported_, true))
                        ctx_.messages.ProgMsgBox(kLinkNotEnded, "", mkFehler, mbOK);
                };
                if (endUnit && endUnit->isEnabled() && endUnit->isChecked() &&
                    (secondsLeft != -99 || st.VolumetraDisconnectRequested) && hub && hub->IsConnected() &&
                    secondsLeft <= ini.DialUp.AutoDisconnectInterval && !hub->HangUp(told))
                    told(false);
            } catch (const std::exception&) {
            }

            try {
                if (parts_.autoDisconnectTick) parts_.autoDisconnectTick(secondsLeft, duration, total);
            } catch (const std::exception&) {
            }

            if (duration - r.LeadTime > 60) minuteOnline_ = true;
            startConnectionPrograms(duration);

            // A connection that has lasted a day is stored and begun again; the elapsed time is
            // taken from its start moment, so a slow tick cannot miss the split.
            const std::int64_t start = road::MomentOf(r.StartDate, r.StartSecond);
            // It stores the first day: never inside an operation over the stored connections
            // (the next tick after it has returned splits).
            if (start >= 0 && nowMoment - start > kDaySplitSeconds && road::DateText(now) != r.StartDate &&
                !e.OperationUnderWay())
                daySplit(nowMoment);
        }
    } catch (const std::exception& ex) {
        if (!tickFailureReported_) {
            tickFailureReported_ = true;
            ctx_.messages.ProgMsgBox(std::string("Bei der Gebührenberechnung ist ein Fehler aufgetreten: ") + ex.what() +
                                         "\rDie Zeitmessung läuft weiter.",
                                     "Fehler in der Gebührenberechnung", mkFehler, mbOK);
        }
    }

    if (gap) {
        // The metering stops here: the connection ends (and is stored when the engine can price it).
        setToolTip("Kalmora (inaktiv)", false);
        if (parts_.rateTimer) parts_.rateTimer->SetEnabled(false);
        e.PricingBusy = 0;
        if (!st.ManualRecording || !ctx_.actions.trigger("RealTimeBtn")) ConnectionEnded();
    } else if (st.Metering && st.TickAllowed) {
        if (parts_.rateTimer) parts_.rateTimer->SetEnabled(true);
        PlayHourChime();
    } else {
        setToolTip("Kalmora (inaktiv)", false);
        if (parts_.rateTimer) parts_.rateTimer->SetEnabled(false);
    }
    e.PricingBusy = 0;
}

void ConnectionRoad::startConnectionPrograms(std::int32_t duration) {
    if (connectionAppsStarted_) return;
    const MainState& st = ctx_.state;
    const RunningConnection& r = ctx_.engine.Running;
    const bool manual = r.Target == kManualRecordingName;
    // A data connection after its first ten seconds (with the mail program, the start page and
    // the settings' own list); a manual recording at once; a call the CAPI trace holds, that no
    // other way recognised as a data connection, after its first minute.
    const bool data = !manual && st.DataConnection && duration - r.LeadTime > 10;
    const auto from = static_cast<std::uint16_t>(st.CurrentSource);
    const bool traced = !st.DataConnection && !st.ManualRecording && minuteOnline_ && !connectionApps_ &&
                        (from & source::CAPITrace) != 0 && (from & source::FritzWeb) == 0;
    if (!data && !manual && !traced) return;
    connectionAppsStarted_ = true;
    if (data) startMailAndBrowser();
    try {
        TConnectionSpecificApps apps;
        ctx_.engine.LoadConnectionApps(r.Target, 1, apps);
        const bool ownList = data && ctx_.ini.DialUp.StartUserDefApp;
        if (!ownList && apps.Apps.empty()) return;
        connectionApps_ =
            std::make_unique<TApplicationMonitor>(ownList ? ctx_.ini.DialUp.UserDefApps : TUserDefApps{}, apps, memo_.get());
        connectionApps_->Start();
    } catch (const std::exception&) {
        // the connection is metered all the same
    }
}

void ConnectionRoad::startMailAndBrowser() {
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    IProcessLauncher* launcher = parts_.launcher;
    if (!launcher) return;
    try {
        // The desktop's mail program, unless it runs already.
        // The desktop is asked without waiting; its answer starts the program while this
        // connection is still metered.
        if (d.StartEMail)
            RequestEMailClientCommand(&BrowserExternalURLTimer, [this, serial = connectionSerial_](
                                                                    const MailClientAnswer& answer) {
                if (serial == connectionSerial_ && Metering() && parts_.launcher)
                    startMailProgram(*parts_.launcher, answer.command);
            });
        // The start page, half a second later; only web and mail addresses are handed on.
        if (d.StartBrowser && !d.StartUrl.empty()) {
            const QString url = CompleteLink(toQ(d.StartUrl));
            if (IsOpenableLink(url)) {
                ExternalStartURL = fromQ(url);
                BrowserExternalURLTimer.start(kBrowserDelayMs);
            }
        }
    } catch (const std::exception&) {
        // the connection is metered all the same
    }
}

void ConnectionRoad::startMailProgram(IProcessLauncher& launcher, const std::string& command) {
    try {
        const std::vector<std::string> args = SplitCommandLine(command);
        if (args.empty()) return;
        std::filesystem::path program = args.front();
        if (program.is_relative())
            if (const QString found = QStandardPaths::findExecutable(toQ(args.front())); !found.isEmpty())
                program = pathFromQ(found);
        if (!IsFileInUse(program)) StartCommandLine(launcher, command);
    } catch (const std::exception&) {
        // the connection is metered all the same
    }
}

void ConnectionRoad::BrowserExternalURLTimerTimer() {
    BrowserExternalURLTimer.stop();
    if (!ExternalStartURL.empty() && parts_.launcher) parts_.launcher->openDocument(ExternalStartURL, {});
}

void ConnectionRoad::BrowserLocalURLTimerTimer() {
    BrowserLocalURLTimer.stop();
    if (!LocalStartURL.empty() && parts_.launcher) parts_.launcher->openDocument(LocalStartURL, {});
}

void ConnectionRoad::OpenLocalStartPage(const std::string& url) {
    LocalStartURL = url;
    BrowserLocalURLTimer.start(kBrowserDelayMs);
}

void ConnectionRoad::StopOneShotTimers() {
    BrowserExternalURLTimer.stop();
    BrowserLocalURLTimer.stop();
    heldStartTimer_.stop();
}

void ConnectionRoad::PlayHourChime() {
    TMainMoreDlgs* more = parts_.more;
    if (!more) return;
    const double now = road::DaysOf(ctx_.clock.now());
    try {
        const TWarningEntry w = ctx_.ini.GetWarning(11);
        if (w.Active && more->NextHourAlarm > 0 && now >= more->NextHourAlarm) {
            if (parts_.sound) {
                if (!w.FileName.empty())
                    parts_.sound->play(w.FileName);
                else
                    parts_.sound->beep();
            }
            more->ScheduleNextHourAlarm(now);
        }
    } catch (const std::exception&) {
        more->ScheduleNextHourAlarm(now);
    }
}

void ConnectionRoad::daySplit(std::int64_t nowMoment) {
    // The stored part ends here; the resumed part starts at this very second.
    resumeMoment_ = nowMoment;
    // Its notices are told once the tick is through.
    const ProgramMessages::HeldNotices notices(parts_.messages);
    const bool keptBefore = keeper_.Kept();
    // Before its store writes anything: the part's end on disk (the very second the part after it
    // begins, however long the tick took), and the part after it in a file of its own. A kill at
    // any moment of the store leaves the part (unstored, or stored) and the part after it for the
    // next start, each once.
    std::string splitDate;
    std::int32_t splitSecond = 0;
    road::SplitMoment(nowMoment, splitDate, splitSecond);
    saveRunning(true, splitSecond);
    keepResumedPart(nowMoment);
    const KnownConnection* c = current();
    const std::uint64_t id = c ? c->id : 0;
    const std::filesystem::path ownFile = c ? c->file : std::filesystem::path();
    const std::shared_ptr<const std::atomic<int>> ownFailure =
        c ? c->saveFailure : std::make_shared<const std::atomic<int>>(0);
    c = nullptr;
    // A part that could not be stored stays in the crash-recovery file (or its own file) for the
    // next start; the resumed part neither writes over it nor deletes it when it is stored. The
    // store may wait (for the disk, for a lock) with the window going on: the part after it is
    // kept current in its file meanwhile (keepStatesCurrent), an end seen is written at once.
    const bool stored = storeConnection(splitSecond, ownFile);
    keepUnstored(stored, keptBefore, true, !ownFile.empty() && ownFailure->load() == 0);
    if (!ownFile.empty()) {
        if (stored) dropHeldFile(ownFile);
        if (KnownConnection* same = find(id)) same->file.clear(); // the resumed part has its own
    }
    try {
        if (parts_.classifier) parts_.classifier->ConfirmNewDefaults();
    } catch (const std::exception&) {
    }
    // Its begin takes the part's file over.
    ConnectionStarted(ctx_.state.CurrentSource, true, 0);
    if (resumedPart_) {
        // No part began after all: nothing of it is left to offer.
        dropHeldFile(resumedPart_->file);
        resumedPart_.reset();
    }
    resumeMoment_ = -1;
}

} // namespace kalmora
