/*
 * Works out which tariff applies right now and shows it in a modal window, together with the
 * tariff file's header and the current provider's figures. CurrentTariffTexts gathers everything
 * as plain strings without touching a widget; ShowCurrentTariff then creates the window, copies
 * the strings in, sets the callbacks and runs it. The steps inside try blocks may fail one by one,
 * and the texts then fall back to an unknown tariff or to what was read so far. The window knows
 * no commands itself: its buttons call the std::function members that the opener has set.
 */
#include "shell/windows/TCostInfoWindow.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "components/Labels.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"

namespace kalmora {

namespace {
// The parent owns the label, so the returned pointer must not be deleted.
QLabel* named(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
QLineEdit* readOnly(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}
QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default at first, so Enter would press whichever has the
    // focus or comes next. Switching it off leaves Enter to CloseBtn, the one default button.
    b->setAutoDefault(false);
    return b;
}
// The result is cut at 511 bytes plus the closing zero. The arguments go through C varargs, so a
// std::string has to be passed as c_str() and each type must fit its place in the pattern.
std::string format(const char* pattern, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}
} // namespace

TCostInfoWindow::TCostInfoWindow(IProcessLauncher* launcher, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CostInfoWindow"));
    setWindowTitle(QStringLiteral("Aktuelle Tarifeinstellung"));
    auto* outer = new QVBoxLayout(this);

    auto* zone = new QGroupBox(QStringLiteral(" Aktuelle Tarifzone / Abrechnungsverfahren "), this);
    (new QVBoxLayout(zone))->addWidget(TarifName = readOnly(zone, "TarifName"));
    outer->addWidget(zone);
    auto* costs = new QGroupBox(QStringLiteral(" Aktuelle Gebühren / Zeittakt "), this);
    (new QVBoxLayout(costs))->addWidget(CurrentCosts = readOnly(costs, "CurrentCosts"));
    outer->addWidget(costs);

    auto* file = new QGroupBox(QStringLiteral(" Telefongebühreninformation  "), this);
    auto* fg = new QGridLayout(file);
    FileName = new THTTPLabel(file, launcher, nullptr);
    FileName->setObjectName(QStringLiteral("FileName"));
    DateLabel = named(file, "DateLabel");
    VersionLabel = named(file, "VersionLabel");
    ZoneCount = named(file, "ZoneCount");
    PropertiesBtn = button(file, "PropertiesBtn", "...");
    PropertiesBtn->setToolTip(QStringLiteral("Eigenschaften der Tarifdatei."));
    fg->addWidget(FileName, 0, 0);
    fg->addWidget(PropertiesBtn, 0, 1);
    fg->addWidget(DateLabel, 1, 0);
    fg->addWidget(VersionLabel, 2, 0);
    fg->addWidget(ZoneCount, 3, 0, 1, 2);
    outer->addWidget(file);

    auto* prov = new QGroupBox(QStringLiteral(" Provider "), this);
    auto* pg = new QVBoxLayout(prov);
    // These four texts are what the user sees without a current provider; ShowCurrentTariff
    // replaces them only if it has a provider name.
    pg->addWidget(ProvName = named(prov, "ProvName", QStringLiteral("keiner festgelegt oder ausgewählt")));
    pg->addWidget(cProvCosts = named(prov, "cProvCosts", QStringLiteral("n/a")));
    pg->addWidget(ProvFree = named(prov, "ProvFree", QStringLiteral("n/a")));
    pg->addWidget(ProvAvail = named(prov, "ProvAvail", QStringLiteral("n/a")));
    cProvCosts->setWordWrap(true);
    outer->addWidget(prov);

    auto* buttons = new QHBoxLayout();
    InfoBtn = button(this, "InfoBtn", "Tarif&information...");
    GraphBtn = button(this, "GraphBtn", "Gra&fik...");
    EditorBtn = button(this, "EditorBtn", "&Editor...");
    CloseBtn = button(this, "CloseBtn", "Schließen");
    CloseBtn->setDefault(true);
    for (QPushButton* b : {InfoBtn, GraphBtn, EditorBtn}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    outer->addLayout(buttons);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The callback and FileInfo are looked up at the click, not here, so the opener can set both
    // after construction.
    connect(PropertiesBtn, &QPushButton::clicked, this, [this] {
        if (OnProperties) OnProperties(FileInfo);
    });
    connect(InfoBtn, &QPushButton::clicked, this, [this] {
        if (OnTariffInfo) OnTariffInfo();
    });
    connect(GraphBtn, &QPushButton::clicked, this, [this] {
        if (OnGraph) OnGraph();
    });
    connect(EditorBtn, &QPushButton::clicked, this, [this] {
        if (OnEditor) OnEditor();
    });
}

// The widths are compared here because the constructor runs before the texts are set and the
// layout has given the labels their sizes.
void TCostInfoWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A file link with a target is underlined and no wider than the date below it.
    if (!FileName->Url().isEmpty()) {
        QFont f = FileName->font();
        f.setUnderline(true);
        FileName->setFont(f);
    }
    if (FileName->width() > DateLabel->width()) FileName->setMaximumWidth(DateLabel->width());
}

// ---- TMainMoreDlgs::ShowCurrentTariff ----------------------------------------------------------

CostInfoTexts TMainMoreDlgs::CurrentTariffTexts() {
    TCalcFileIO& e = ctx_.engine;
    const TIniEntries& ini = ctx_.ini;
    const ActionRegistry& actions = ctx_.actions;
    // An action that is not registered counts as unchecked, so a missing menu entry simply
    // switches its option off.
    auto checked = [&actions](const char* name) {
        const QAction* a = actions.action(name);
        return a && a->isChecked();
    };
    CostInfoTexts t;
    const bool bundling = checked("ISDNDoubleMenuItem1");
    // Bundling uses two channels at once, so units and prices below are doubled; the length of a
    // unit stays as it is.
    const int factor = bundling ? 2 : 1;
    const LocalDateTime now = ctx_.clock.now();
    try {
        e.UpdateCityPlusPeriod();
    } catch (const std::exception&) {
    }

    // The list and the three flags are filled by BuildDayTariffList. FindTariffInterval then needs
    // them to pick the entry for the current second of the day, so the order of the two calls is
    // fixed.
    TChargeBandList list;
    bool isHoliday = false, isWeekend = false, cityPlusInUse = false;
    const bool holiday = checked("gesetzlicherFeiertag1"), cityWeekend = checked("CityWeekendTarifverwenden1"),
               cityPlus = checked("CityPlusTarifverwenden1");
    std::int32_t index = -1;
    double discount = 0;
    try {
        e.BuildDayTariffList(list, isHoliday, isWeekend, cityPlusInUse, CityPlusSecondsUsed, holiday, cityWeekend,
                             cityPlus, ini.CityWeekend.Zone, ini.CityPlus.Zone);
        index = e.FindTariffInterval(list, now.secondOfDay(), road::DateText(now), isHoliday, isWeekend, ini.SRACTIVE,
                                     cityWeekend, cityPlus, discount);
    } catch (const std::exception&) {
        index = -1;
    }
    // The sign is tested before the cast, since a negative index would become a huge unsigned
    // number. The last test skips an empty list entry, which must not be dereferenced.
    const bool valid = index >= 0 && static_cast<std::size_t>(index) < list.size() && list[static_cast<std::size_t>(index)];
    // Without a band in force the window shows an empty one.
    ChargeBand band;
    band.Label = "Unbekannt";
    if (valid)
        band = *list[static_cast<std::size_t>(index)];
    else
        discount = 0;
    const std::string zone = valid ? e.CurrentZoneNameStripped : "N/A";
    // A holiday takes precedence: one that falls on a Sunday reads "am Feiertag", not "am Sa. /
    // So.". The %s is filled with the zone name further down.
    const char* dayForm = isHoliday ? "%s - am Feiertag" : isWeekend ? "%s - am Sa. / So." : "%s - am Werktag";
    const char sep = e.Locale.DecimalSeparator;
    const std::string length = text::fixedNumber(band.UnitLength, 4, sep);
    // Both values must be above zero for billing by time. TimeStep 1 with MinDuration 60 gives the
    // "S-Takt" text, while TimeStep 1 with MinDuration 0 gives "taktbezogene Abrechnung".
    const std::string method = band.TimeStep > 0 && band.MinDuration > 0
                                   ? "zeitbezogene Abrechnung  (" + text::fixedNumber(band.TimeStep, 4, sep, 5) +
                                         " S-Takt ab der " + text::fixedNumber(band.MinDuration, 4, sep, 5) + "s)"
                                   : std::string("taktbezogene Abrechnung");
    t.TarifName = format(dayForm, zone.c_str()) + "; " + method;

    // A band counts as CityPlus by its label alone. Its price is shown as zero, so neither
    // discount nor bundling factor enters here; a connect price can still be appended below.
    if (band.Label.find("CityPlus") != std::string::npos) {
        t.CurrentCosts = length + " Sekunden / " + e.MoneyText(0) + " " + band.Label;
    } else {
        // The discount comes off the single unit before doubling: 0.12 less 0.02 with bundling
        // gives 2 * 0.10 = 0.20.
        const std::string price = e.MoneyToText4(false, factor * (band.UnitPrice - discount));
        // Three forms follow from the start units and the unit length. Start units 2 and length 60
        // with bundling begin with "4 TE u. á"; the same units with length 0 show only "4
        // Einheit(en)" and the label; without start units only length and price remain.
        if (band.UnitsAtStart != 0 && band.UnitLength != 0)
            t.CurrentCosts = format("%d TE u. á %s Sek. / %s %s", factor * band.UnitsAtStart, length.c_str(),
                                    price.c_str(), band.Label.c_str());
        else if (band.UnitsAtStart != 0)
            t.CurrentCosts = format("%d  Einheit(en) %s", factor * band.UnitsAtStart, band.Label.c_str());
        else
            t.CurrentCosts = length + " Sek. / " + price + " " + band.Label;
    }
    // The price for starting a call is doubled by bundling as well, but the discount does not
    // reduce it.
    if (band.ConnectPrice > 0)
        t.CurrentCosts += " " + e.MoneyToText4(false, factor * band.ConnectPrice) + " beim Gesprächsbeginn";
    if (bundling) t.CurrentCosts += " (ISDN Kanalbündelung)";

    // Without a loaded file header the name, link, date and version stay empty. The header is
    // copied, so the window works on its own data.
    if (e.CurrentFileInfo) {
        t.FileInfo = *e.CurrentFileInfo;
        t.FileName = t.FileInfo.Title;
        t.FileUrl = t.FileInfo.WWW;
        t.Date = e.SwapDayMonth(t.FileInfo.FileDate);
        t.Version = t.FileInfo.StrVersion;
    }
    std::vector<std::string> zones;
    try {
        e.GetZoneNames(e.CurrentFileName, zones);
    } catch (const std::exception&) {
    }
    // If reading the zone names failed, this counts what the list holds by then, which is 0 if
    // nothing was added.
    t.ZoneCount = "Es stehen " + std::to_string(zones.size()) + " Tarifzone(n) zur Verfügung.";

    TProviderClass* providers = e.Providers;
    const std::string& user = ctx_.state.CurrentUser;
    // Without a current provider ProvName stays empty, and that is how ShowCurrentTariff
    // recognises the case.
    if (providers && providers->CurrentEntry) {
        const int p = providers->CurrentEntry->ProviderIndex;
        const bool perDay = providers->GetFreeHoursPerDay(p);
        t.ProvName = providers->CurrentEntry->ProviderName;
        providers->GetTariffDetails(user, ini.ISDNDouble, road::DaysOf(now), t.ProvCosts);
        const std::int32_t granted = providers->GetFreeHours(p, user);
        t.ProvFree = e.DurationText(granted) + (perDay ? " pro Tag" : "");
        std::int32_t period = 0, year = 0;
        e.GetPeriodOfDate(road::DateText(now), period, year);
        std::int32_t left = 0;
        providers->GetRemainingFreeTime(period, year, user, p, left, road::DateText(now));
        // A result of -1 is taken as the full allowance. With 36000 seconds granted, -1 returned
        // and 600 seconds used by the running connection, the window shows 36000 - 600 = 35400
        // seconds.
        if (left == -1) left = granted;
        t.ProvAvail = e.DurationText(left - main_.ProviderFreeSecondsUsed()) + (perDay ? " heute noch übrig" : "");
    }
    return t;
}

// The action is disabled while the window is open. Its earlier state is remembered, so one that
// was already disabled does not come back enabled.
void TMainMoreDlgs::ShowCurrentTariff(IProcessLauncher* launcher) {
    QAction* shortInfo = ctx_.actions.action("ShortInfoTarifzone1");
    const bool wasEnabled = shortInfo && shortInfo->isEnabled();
    if (shortInfo) shortInfo->setEnabled(false);
    const CostInfoTexts t = CurrentTariffTexts();
    TCostInfoWindow w(launcher, &ctx_.main);
    ApplyFormFont(&w, ctx_.ini);
    w.TarifName->setText(toQ(t.TarifName));
    w.CurrentCosts->setText(toQ(t.CurrentCosts));
    w.FileName->setText(toQ(t.FileName));
    w.FileName->SetUrl(CompleteLink(toQ(t.FileUrl)));
    w.DateLabel->setText(toQ(t.Date));
    w.VersionLabel->setText(toQ(t.Version));
    w.ZoneCount->setText(toQ(t.ZoneCount));
    w.FileInfo = t.FileInfo;
    // An empty name means no provider, and the window then keeps the texts from its constructor.
    if (!t.ProvName.empty()) {
        w.ProvName->setText(toQ(t.ProvName));
        w.cProvCosts->setText(toQ(t.ProvCosts));
        w.ProvFree->setText(toQ(t.ProvFree));
        w.ProvAvail->setText(toQ(t.ProvAvail));
    }
    // The callbacks capture this object and are called only while ExecModal runs below; the window
    // is local and ends with this method.
    w.OnProperties = [this](const TPhoneFileInfo& info) { ShowPhoneFileProperties(info); };
    // The inner lambda keeps only the pointer to the name, so viaAction must be given string
    // literals, which live as long as the program.
    auto viaAction = [this](const char* name) { return [this, name] { ctx_.actions.trigger(name); }; };
    w.OnTariffInfo = viaAction("Tarifzoneninformation1");
    w.OnGraph = viaAction("GrafischeAnzeige1");
    w.OnEditor = viaAction("Gebhreneditorstarten1");
    ExecModal(w);
    if (shortInfo) shortInfo->setEnabled(wasEnabled);
}

} // namespace kalmora
