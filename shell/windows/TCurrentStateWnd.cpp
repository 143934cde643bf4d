/*
 * Shows the running connection, the totals for today, this period and this year, the budget and
 * the providers' free time in a small window that stays on top. UpdateValues takes in the running
 * figures, keeps them in units_, seconds_, cost_ and freeSeconds_ and then calls RebuildTotals.
 * That method reads the stored totals and adds the running figures for display, so the members
 * have to be set first. It also refreshes budget_ and used_, on which showBudget relies, and
 * finishes with the provider list. Nothing is written to the stored totals here.
 */
#include "shell/windows/TCurrentStateWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "components/Labels.h"
#include "components/TRePosApp.h"
#include "engine/ConnectionRecord.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {

// Column 0 of each provider row keeps the provider's index under this role, so a row can be found
// without relying on its position.
constexpr int kDataRole = Qt::UserRole;

QLabel* valueLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// A running count or unit figure behind the stored one.
QString withRunning(std::int64_t stored, std::int32_t running, std::int32_t runningSeconds, bool count) {
    // A running connection is shown apart from the stored figure: 12 stored units and 3 running
    // ones give "12 (+3)", while a count of 12 gives "12 (+1)", as one connection is running. With
    // no running seconds the units are simply added and a count stays as stored.
    if (runningSeconds <= 0) return QString::number(stored + (count ? 0 : running));
    return count ? QStringLiteral("%1 (+1)").arg(stored) : QStringLiteral("%1 (+%2)").arg(stored).arg(running);
}

// The user's entries of a calendar day: count, durations, units and charges.
struct DayTotals {
    std::int64_t entries = 0, durations = 0, units = 0;
    double charges = 0;
};
DayTotals dayTotals(TCalcFileIO& e, const std::string& user, const LocalDateTime& day) {
    DayTotals t;
    TFileIO::TEntryList list;
    // If the entries cannot be collected, the day counts as zero throughout.
    if (!e.CollectPeriodRangeEntries(user, day.day, day.month, day.year, list, true)) return t;
    for (int i = 0; i < list.Count(); ++i) {
        const auto c = Conn(list.Objects(i)->record);
        ++t.entries;
        t.durations += c.Duration();
        t.units += c.Units();
        // The provider's share is part of the day's charges, in line with the period and year
        // totals, which add it too.
        t.charges += c.Charge() + c.ProviderCharge();
    }
    return t;
}

// Hourglass while the totals are read.
struct WaitCursor {
    // Qt stacks override cursors, so each set needs its own restore. Leaving that to the
    // destructor covers early returns and exceptions as well.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Builds the groups from top to bottom, then restores the window's position. The totals are not
// read here but when the window is shown.
TCurrentStateWnd::TCurrentStateWnd(ShellContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ctx_(ctx) {
    setObjectName(QStringLiteral("CurrentStateWnd"));
    setWindowTitle(QStringLiteral("Aktueller Status"));
    auto* outer = new QVBoxLayout(this);

    // The running connection.
    auto* running = new QGroupBox(QStringLiteral(" Aktuelle Verbindung "), this);
    auto* rg = new QGridLayout(running);
    CurrTariffLbl = new THTTPLabel(running, nullptr, nullptr);
    CurrTariffLbl->setObjectName(QStringLiteral("CurrTariffLbl"));
    CurrTariffLbl->HighLightOnBlankURL = true;
    // The label has no launcher to open a link with; a click on the tariff runs this action
    // instead.
    CurrTariffLbl->OnClick = [this] { ctx_.actions.trigger("ShortInfoTarifzone1"); };
    CurrentValueLabel = valueLabel(running, "CurrentValueLabel");
    CurrentConnectionTimeLabel = valueLabel(running, "CurrentConnectionTimeLabel");
    CurrentConnectionTEsLabel = valueLabel(running, "CurrentConnectionTEsLabel");
    CurrFreeHLbl = valueLabel(running, "CurrFreeHLbl");
    rg->addWidget(new QLabel(QStringLiteral("Tarif:"), running), 0, 0);
    rg->addWidget(CurrTariffLbl, 0, 1);
    // The array copies the label pointers, so the four labels must have been created before this
    // point.
    const std::array<std::pair<const char*, QLabel*>, 4> runningRows{{{"Gebühren:", CurrentValueLabel},
                                                                      {"Verbindungsdauer:", CurrentConnectionTimeLabel},
                                                                      {"Tarifeinheiten:", CurrentConnectionTEsLabel},
                                                                      {"Freistunden übrig:", CurrFreeHLbl}}};
    for (int i = 0; i < 4; ++i) {
        rg->addWidget(new QLabel(QString::fromUtf8(runningRows[static_cast<std::size_t>(i)].first), running), i + 1, 0);
        rg->addWidget(runningRows[static_cast<std::size_t>(i)].second, i + 1, 1);
    }
    outer->addWidget(running);

    // Today, this period, this year.
    auto* totals = new QGroupBox(this);
    auto* tg = new QGridLayout(totals);
    const char* rows[] = {"Gebühren:", "Verbindungsdauer:", "Verbindungsanzahl:", "Tarifeinheiten:"};
    for (int i = 0; i < 4; ++i) tg->addWidget(new QLabel(QString::fromUtf8(rows[i]), totals), i + 1, 0);
    const char* columns[] = {"Heute", "Diesen Monat", "Dieses Jahr"};
    // The table holds the addresses of the members, so that the loop below can assign the new
    // labels to them. The order inside each line must match the captions in rows, and names must
    // follow the same layout.
    QLabel** cells[3][4] = {{&DayChargeLbl, &DayConnectTimeLbl, &DaySumCsLbl, &TodayTEsLbl},
                            {&MonthChargeLbl, &MonthConnectTimeLbl, &MonthSumCsLbl, &MonthTEsLbl},
                            {&YearChargeLbl, &YearConnectTimeLbl, &YearSumCsLbl, &YearTEsLbl}};
    const char* names[3][4] = {{"DayChargeLbl", "DayConnectTimeLbl", "DaySumCsLbl", "TodayTEsLbl"},
                               {"MonthChargeLbl", "MonthConnectTimeLbl", "MonthSumCsLbl", "MonthTEsLbl"},
                               {"YearChargeLbl", "YearConnectTimeLbl", "YearSumCsLbl", "YearTEsLbl"}};
    // Row 0 holds the headings and column 0 the captions, hence the + 1 on both. For c = 1 and r =
    // 2, MonthSumCsLbl lands in row 3, column 2, under "Diesen Monat" and beside
    // "Verbindungsanzahl:".
    for (int c = 0; c < 3; ++c) {
        tg->addWidget(new QLabel(QString::fromUtf8(columns[c]), totals), 0, c + 1, Qt::AlignRight);
        for (int r = 0; r < 4; ++r) {
            *cells[c][r] = valueLabel(totals, names[c][r]);
            tg->addWidget(*cells[c][r], r + 1, c + 1);
        }
    }
    outer->addWidget(totals);

    // The budget and the indicators.
    auto* budget = new QGroupBox(QStringLiteral(" Budget "), this);
    auto* bg = new QGridLayout(budget);
    BudgetLabel = valueLabel(budget, "BudgetLabel");
    UsedBudgetLabel = valueLabel(budget, "UsedBudgetLabel");
    AvailBudgetLabel = valueLabel(budget, "AvailBudgetLabel");
    bg->addWidget(new QLabel(QStringLiteral("Höhe:"), budget), 0, 0);
    bg->addWidget(BudgetLabel, 0, 1);
    bg->addWidget(new QLabel(QStringLiteral("Verbraucht:"), budget), 1, 0);
    bg->addWidget(UsedBudgetLabel, 1, 1);
    bg->addWidget(new QLabel(QStringLiteral("übrig:"), budget), 2, 0);
    bg->addWidget(AvailBudgetLabel, 2, 1);
    outer->addWidget(budget);

    // The indicators of the main window and the refresh, on a line of their own below the budget.
    auto* indicators = new QHBoxLayout;
    B1Label = new QLabel(QStringLiteral("B1"), this);
    B1Label->setObjectName(QStringLiteral("B1Label"));
    B2Label = new QLabel(QStringLiteral("B2"), this);
    B2Label->setObjectName(QStringLiteral("B2Label"));
    CurrMonitorDevice = new QLabel(this);
    CurrMonitorDevice->setObjectName(QStringLiteral("CurrMonitorDevice"));
    RefreshImage = new QToolButton(this);
    RefreshImage->setObjectName(QStringLiteral("RefreshImage"));
    RefreshImage->setText(QStringLiteral("↻"));
    RefreshImage->setToolTip(QStringLiteral("Aktualisieren"));
    QObject::connect(RefreshImage, &QToolButton::clicked, this, [this] {
        const WaitCursor wait;
        // With -1 no provider is treated as the running one, so the remaining time of each is read
        // afresh.
        RebuildTotals(-1);
    });
    indicators->addWidget(B1Label);
    indicators->addWidget(B2Label);
    indicators->addWidget(CurrMonitorDevice, 1);
    indicators->addWidget(RefreshImage);
    outer->addLayout(indicators);

    // The providers.
    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setHeaderLabels({QStringLiteral("Provider"), QStringLiteral("Freistunden gesamt"),
                         QStringLiteral("Freistunden verfügbar")});
    LV->setColumnWidth(0, 180);
    LV->setColumnWidth(1, 150);
    LV->setColumnWidth(2, 150);
    // With sorting on, rows can change places when a text changes or the user clicks a heading.
    // Code that looks for a row therefore goes by name or by the stored index.
    LV->setSortingEnabled(true);
    LV->sortByColumn(0, Qt::AscendingOrder);
    QObject::connect(LV, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem*, int) { ctx_.actions.trigger("Providerzuweisen1"); });
    outer->addWidget(LV, 1);

    ShowOnMainFormShowChkBox =
        new QCheckBox(QStringLiteral(" Jedesmal beim Klick auf Symbol neben der Uhr anzeigen."), this);
    ShowOnMainFormShowChkBox->setObjectName(QStringLiteral("ShowOnMainFormShowChkBox"));
    QObject::connect(ShowOnMainFormShowChkBox, &QCheckBox::toggled, this, [this](bool on) {
        // The signal also comes when the box is set by code. If box and setting already agree,
        // there is nothing to store.
        if (ctx_.ini.ShowStateWindowOnIconClick == on) return;
        ctx_.ini.ShowStateWindowOnIconClick = on;
        // A choice that cannot be stored is taken back: the box shows what is stored.
        if (!SaveSettingsPart(
                ctx_, [this](TTheRegIniFile& reg) { return settings::SaveDisplaySettings(ctx_.ini, reg); },
                [this](TTheRegIniFile& reg) {
                    settings::LoadDisplaySettings(ctx_.ini, reg, settings::contextFor(reg, ctx_.settingsEnv.Defaults));
                })) {
            // Blocking the signals keeps this correction from starting the handler a second time.
            const QSignalBlocker quiet(ShowOnMainFormShowChkBox);
            ShowOnMainFormShowChkBox->setChecked(ctx_.ini.ShowStateWindowOnIconClick);
        }
    });
    outer->addWidget(ShowOnMainFormShowChkBox);

    // Its own way to close, also without a window manager's title bar; closing only hides it.
    CloseBtn = new QPushButton(QStringLiteral("Schließen"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    QObject::connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    outer->addLayout(buttons);

    resize(520, 480);
    // The names are set before loading because they tell where the position is kept. Loading comes
    // after resize, so the default size cannot override what is restored.
    RePos = new TRePosApp(this);
    RePos->SetInifileName(QStringLiteral("Software\\Ostrel Software\\Kalmora\\Initialization"));
    RePos->SectionName = QStringLiteral("ConStateWindowPosition");
    LV->clear();
    RePos->LoadAppPosition(false);
}

// Closing only hides the window, so its position is saved once, at the end of its life. The body
// runs before the QWidget base is taken down, while the geometry can still be read.
TCurrentStateWnd::~TCurrentStateWnd() { RePos->SaveAppPosition(false); }

// A plain QWidget does not close on Escape as a QDialog does, so it is handled here. Escape with a
// modifier and other keys go on to the base class.
void TCurrentStateWnd::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TCurrentStateWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    const WaitCursor wait;
    RebuildTotals(-1);
    // Passing true for notMetering puts the connection group to "offline" and clears the running
    // figures. If a connection is running, the next call of UpdateValues with false brings its
    // values back.
    UpdateValues(0, 0, true, 0, -1, 0);
}

void TCurrentStateWnd::CopyIndicators() {
    const TMain& m = ctx_.main;
    auto copy = [](const QLabel* from, QLabel* to) {
        if (!from) return;
        // isVisibleTo asks whether the label would show if its parent did. isVisible would be
        // false as long as the main window is hidden, and the indicators would vanish here too.
        to->setVisible(from->isVisibleTo(from->parentWidget()));
        to->setEnabled(from->isEnabled());
        to->setPalette(from->palette());
        to->setText(from->text());
    };
    copy(m.B1Label, B1Label);
    copy(m.B2Label, B2Label);
    if (m.CurrMonitorDevice) CurrMonitorDevice->setText(m.CurrMonitorDevice->text());
}

// Takes the running figures and brings the whole window up to date. They are stored before
// anything else, since showBudget and RebuildTotals read the members and not the parameters.
void TCurrentStateWnd::UpdateValues(std::int32_t units, std::int32_t seconds, bool notMetering, double cost,
                                    int providerIndex, std::int32_t freeSeconds) {
    CopyIndicators();
    units_ = units;
    seconds_ = seconds;
    cost_ = cost;
    freeSeconds_ = freeSeconds;
    // All zero while metering only reads the totals again; the labels of the connection group keep
    // their texts.
    if (units == 0 && seconds == 0 && freeSeconds == 0 && !notMetering) {
        RebuildTotals(-1);
        return;
    }
    const TCalcFileIO& e = ctx_.engine;
    const TProviderClass* providers = e.Providers;
    const bool metering = !notMetering;
    if (!metering) {
        // The cast gives the list a single element type, which the loop needs because
        // CurrTariffLbl is of a derived class.
        for (QLabel* l : {static_cast<QLabel*>(CurrTariffLbl), CurrentValueLabel, CurrentConnectionTimeLabel,
                          CurrentConnectionTEsLabel, CurrFreeHLbl})
            l->setText(QStringLiteral("offline"));
        // The figures stored above are cleared again, so that nothing is added to the totals while
        // offline, whatever the caller passed.
        units_ = seconds_ = 0;
        cost_ = 0;
    } else {
        std::string tariff = e.CurrentZoneNameStripped;
        if (providers && providers->CurrentEntry) tariff += " + " + providers->CurrentEntry->ProviderName;
        CurrTariffLbl->setText(toQ(tariff));
        CurrentValueLabel->setText(toQ(e.MoneyText(cost)));
        CurrentConnectionTimeLabel->setText(toQ(e.DurationTextWithUnit(seconds)));
        CurrentConnectionTEsLabel->setText(QString::number(units));
    }
    // An index of -1 stands for no provider; while metering, the free time then shows "-".
    if (providerIndex != -1 && metering) {
        const QString free = toQ(e.DurationText(freeSeconds));
        CurrFreeHLbl->setText(free);
        for (int i = 0; i < LV->topLevelItemCount(); ++i)
            if (LV->topLevelItem(i)->data(0, kDataRole).toInt() == providerIndex) LV->topLevelItem(i)->setText(2, free);
    } else if (metering) {
        CurrFreeHLbl->setText(QStringLiteral("-"));
    }
    // Shows the new cost against the budget read last time. RebuildTotals then reads the budget
    // again and repeats the display.
    showBudget();
    RebuildTotals(providerIndex);
}

void TCurrentStateWnd::setColour(QLabel* label, bool red) {
    QPalette p = label->palette();
    // The normal colour comes from the window's palette and not from the label's, which may still
    // be red from an earlier call.
    p.setColor(QPalette::WindowText, red ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    label->setPalette(p);
}

void TCurrentStateWnd::showBudget() {
    const TCalcFileIO& e = ctx_.engine;
    BudgetLabel->setText(toQ(e.MoneyTextPadded(budget_)).trimmed());
    // Without a budget above zero there is nothing to exceed: both figures show zero and lose any
    // red.
    if (budget_ > 0) {
        // The running cost counts as spent. With a budget of 50, 45 used and 5 running, used is 50
        // and left is 0, so both labels turn red; with 4 running, used is 49, left is 1 and
        // neither does.
        const double used = used_ + cost_;
        const double left = budget_ - used_ - cost_;
        UsedBudgetLabel->setText(toQ(e.MoneyTextPadded(used)).trimmed());
        setColour(UsedBudgetLabel, used >= budget_);
        AvailBudgetLabel->setText(toQ(e.MoneyTextPadded(left)).trimmed());
        setColour(AvailBudgetLabel, !(left > 0));
    } else {
        UsedBudgetLabel->setText(toQ(e.MoneyText(0)));
        AvailBudgetLabel->setText(toQ(e.MoneyText(0)));
        setColour(UsedBudgetLabel, false);
        setColour(AvailBudgetLabel, false);
    }
}

void TCurrentStateWnd::RebuildTotals(int providerIndex) {
    TCalcFileIO& e = ctx_.engine;
    const std::string& user = ctx_.state.CurrentUser;
    // The reading is done before the first label is set, so if it fails, the labels still show one
    // consistent older state.
    try {
        const LocalDateTime now = ctx_.clock.now();
        std::int32_t period = 0, year = 0;
        e.GetPeriodOfDate(road::DateText(now), period, year);
        // Periods count from 1 and the arrays from 0, so period 3 uses slot 2. The clamp keeps the
        // index within 0 to 11 even for a period outside 1 to 12.
        const std::size_t slot = static_cast<std::size_t>(std::clamp(period, 1, 12) - 1);

        const DayTotals day = dayTotals(e, user, now);
        TPeriodCounts counts{};
        TPeriodSums sums{};
        std::int64_t periodSeconds = 0, periodUnits = 0;
        e.GetPeriodState(period, year, user, counts, sums, periodSeconds, periodUnits);
        std::array<double, 12> providerMonths{};
        if (e.Providers) e.Providers->GetMonthValues(period, year, user, providerMonths, -1);
        std::int64_t yearEntries = 0, yearSeconds = 0, yearUnits = 0;
        double yearCharges = 0, yearProvider = 0;
        e.GetYearState(user, year, yearEntries, yearSeconds, yearUnits, yearCharges, yearProvider);
        std::array<double, 12> budgets{}, used{};
        e.GetBudgets(period, year, user, budgets, used);
        // Kept in members because UpdateValues shows the budget before these values are read
        // again.
        budget_ = budgets[slot];
        used_ = used[slot];

        auto money = [&](double v) { return toQ(e.MoneyTextPadded(v)).trimmed(); };
        // The running seconds are added to the stored ones: 3600 stored and 120 running are shown
        // as 3720 seconds.
        auto duration = [&](std::int64_t s) { return toQ(e.DurationText(s + seconds_)); };
        DayChargeLbl->setText(money(day.charges + cost_));
        DayConnectTimeLbl->setText(duration(day.durations));
        DaySumCsLbl->setText(withRunning(day.entries, 0, seconds_, true));
        TodayTEsLbl->setText(withRunning(day.units, units_, seconds_, false));
        // Connection charges and provider charges are kept apart for the period, so they are added
        // here, and the running cost on top.
        MonthChargeLbl->setText(money(sums[slot] + providerMonths[slot] + cost_));
        MonthConnectTimeLbl->setText(duration(periodSeconds));
        MonthSumCsLbl->setText(withRunning(counts[slot], 0, seconds_, true));
        MonthTEsLbl->setText(withRunning(periodUnits, units_, seconds_, false));
        YearChargeLbl->setText(money(yearCharges + yearProvider + cost_));
        YearConnectTimeLbl->setText(duration(yearSeconds));
        YearSumCsLbl->setText(withRunning(yearEntries, 0, seconds_, true));
        YearTEsLbl->setText(withRunning(yearUnits, units_, seconds_, false));
    } catch (const std::exception&) {
        // the labels keep what they show
    }
    // Both steps run even if the reading above failed; the budget then shows the values from the
    // last successful read.
    showBudget();
    RefreshProviderList(providerIndex);
}

void TCurrentStateWnd::RefreshProviderList(int providerIndex) {
    TCalcFileIO& e = ctx_.engine;
    TProviderClass* providers = e.Providers;
    if (!providers) return;
    const std::string& user = ctx_.state.CurrentUser;
    try {
        const auto entries = providers->GetUserProviders(user);
        // Rows are kept and updated in place as long as their number fits, which preserves the
        // selection. A different number of providers empties the list, and the loop below fills it
        // again.
        if (static_cast<int>(entries.size()) != LV->topLevelItemCount()) LV->clear();
        const LocalDateTime now = ctx_.clock.now();
        std::int32_t period = 0, year = 0;
        e.GetPeriodOfDate(road::DateText(now), period, year);
        for (const auto& [name, index] : entries) {
            QTreeWidgetItem* item = nullptr;
            // The name in column 0 identifies an existing row; only a new row needs its index and
            // alignment set.
            const auto found = LV->findItems(toQ(name), Qt::MatchExactly, 0);
            if (!found.isEmpty()) {
                item = found.front();
            } else {
                // Passing LV as the parent puts the item into the list at once and makes the tree
                // its owner.
                item = new QTreeWidgetItem(LV, {toQ(name), QString(), QString()});
                item->setData(0, kDataRole, index);
                item->setTextAlignment(1, Qt::AlignRight);
                item->setTextAlignment(2, Qt::AlignRight);
            }
            item->setText(1, toQ(e.DurationTextWithUnit(providers->GetFreeHours(index, user))));
            // The running provider's row shows the free time last handed to UpdateValues. The
            // other rows have left overwritten by the engine's figure, for which the current time
            // is passed along.
            std::int32_t left = freeSeconds_;
            if (index != providerIndex) providers->GetRemainingFreeTimeAt(period, year, user, index, left, now);
            item->setText(2, toQ(e.DurationTextWithUnit(left)));
        }
    } catch (const std::exception&) {
    }
}

} // namespace kalmora
