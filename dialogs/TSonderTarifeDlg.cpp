/*
 * Shows the tabbed window for the special tariffs and discounts and carries its values between the
 * settings and the controls. LoadSettings copies the settings into a working copy, work_, and
 * fills the pages from it; StoreSettings reads the controls back into that copy, hands the whole
 * of it to the caller and drops it. The two zone lists depend on the tariff file kept beside each
 * of them, so a change of file means refilling the list and then choosing a zone again. While the
 * window is visible, an event filter checks fields as they are left. The CityPlus balance is
 * separate from the settings: it is read and written directly through the services.
 */
#include "dialogs/TSonderTarifeDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "components/Panels.h"
#include "dialogs/DiscountPages.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {
constexpr std::size_t kZoneNameMax = 100;
constexpr const char* kDefaultAllowance = "10:00:00";
} // namespace

// ---- the window ---------------------------------------------------------------------------------

TSonderTarifeDlg::TSonderTarifeDlg(ISpecialTariffsServices& services, SpecialTariffsOpening opening, QWidget* parent)
    : QDialog(parent), services_(services), env_(std::move(opening)) {
    setObjectName("TSonderTarifeDlg");
    setWindowTitle(QStringLiteral("Rabatt/Sondertarife"));
    const QString currency = toQ(env_.currencyString);
    // The configured separator decides the locale of the number fields: a comma gives German
    // formatting, anything else the C locale with a point.
    const QLocale numbers = env_.decimalSeparator == ',' ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
    // Each number field holds its value to 0..max and rounds it to its decimals, and this applies
    // to loaded values too: with two decimals 12.347 becomes 12.35.
    auto money = [&](const QString& name, double max, int decimals) {
        auto* e = new QDoubleSpinBox;
        e->setObjectName(name);
        e->setLocale(numbers);
        e->setDecimals(decimals);
        e->setRange(0, max);
        e->setButtonSymbols(QAbstractSpinBox::NoButtons);
        EnterMovesFocus(e);
        return e;
    };
    auto check = [](const char* text, const char* name) {
        auto* b = new QCheckBox(QString::fromUtf8(text));
        b->setObjectName(name);
        EnterMovesFocus(b);
        return b;
    };
    auto zoneList = [](const char* name) {
        auto* c = new QComboBox;
        c->setObjectName(name);
        NoTyping(c, true);
        return c;
    };
    auto treeButton = [](const char* name) {
        auto* b = new TMySpeedButton;
        b->setObjectName(name);
        b->setText(QStringLiteral("..."));
        b->setAutoRaise(true);
        b->setToolTip(QStringLiteral("Andere Telefonanbieter..."));
        return b;
    };

    // Has to exist before the tabs are put together, because two of them are pages that this
    // object supplies.
    Discounts = new DiscountPages(this);

    CityWeekendCheckBox = check(" City&Weekend Tarif an Wochenenden und Feiertagen verwenden", "CityWeekendCheckBox");
    TarifCWComboBox = zoneList("TarifCWComboBox");
    TarifSelectBtn1 = treeButton("TarifSelectBtn1");
    CWPriceEdit = money("CWPriceEdit", 99, 2);
    auto* cwPage = new QWidget;
    cwPage->setObjectName("CityWeekend");
    {
        auto* l = new QGridLayout(cwPage);
        l->addWidget(CityWeekendCheckBox, 0, 0, 1, 3);
        l->addWidget(TarifCWComboBox, 1, 0, 1, 2);
        l->addWidget(TarifSelectBtn1, 1, 2);
        l->addWidget(new QLabel(QStringLiteral("monatl. Kosten")), 2, 0);
        l->addWidget(CWPriceEdit, 2, 1);
        auto* c = new QLabel(currency);
        c->setObjectName("CurrencyStringLabel");
        l->addWidget(c, 2, 2);
        l->setRowStretch(3, 1);
    }

    CityPlusCheckBox = check(" City&Plus Tarif verwenden", "CityPlusCheckBox");
    TarifCPComboBox = zoneList("TarifCPComboBox");
    TarifSelectBtn2 = treeButton("TarifSelectBtn2");
    SumCPHours = new QLineEdit;
    SumCPHours->setObjectName("SumCPHours");
    // The mask is built with the configured time separator, so code that reads this field has to
    // strip or skip that same character.
    SetTimeMask(SumCPHours, env_.timeSeparator);
    DigitKeysOnly(SumCPHours, &services_.Messages());
    AvailHours = new QLabel;
    AvailHours->setObjectName("AvailHours");
    CPForAllUsersChkBox = check(" für alle &Nutzer ein CityPlus - Konto verwenden", "CPForAllUsersChkBox");
    CPPriceEdit = money("CPPriceEdit", 999, 2);
    CPAccountCorrBtn = new QPushButton(QStringLiteral("Konto korrigieren..."));
    CPAccountCorrBtn->setObjectName("CPAccountCorrBtn");
    // The opening parameters decide this first; showEvent can still switch the button off, but
    // never on.
    CPAccountCorrBtn->setEnabled(env_.accountCorrection);
    auto* cpPage = new QWidget;
    cpPage->setObjectName("CityPlus");
    {
        auto* l = new QGridLayout(cpPage);
        l->addWidget(CityPlusCheckBox, 0, 0, 1, 3);
        l->addWidget(TarifCPComboBox, 1, 0, 1, 2);
        l->addWidget(TarifSelectBtn2, 1, 2);
        l->addWidget(new QLabel(QStringLiteral("Anzahl Stunden gesamt")), 2, 0);
        l->addWidget(SumCPHours, 2, 1);
        l->addWidget(new QLabel(QStringLiteral("Anzahl Stunden verfügbar")), 3, 0);
        l->addWidget(AvailHours, 3, 1);
        l->addWidget(CPAccountCorrBtn, 3, 2);
        l->addWidget(CPForAllUsersChkBox, 4, 0, 1, 3);
        l->addWidget(new QLabel(QStringLiteral("monatl. Kosten")), 5, 0);
        l->addWidget(CPPriceEdit, 5, 1);
        auto* c = new QLabel(currency);
        c->setObjectName("CurrencyStringLabel1");
        l->addWidget(c, 5, 2);
        l->setRowStretch(6, 1);
    }

    auto* stepsPage = new QWidget;
    stepsPage->setObjectName("RabattMonthCalculation");
    {
        auto* l = new QGridLayout(stepsPage);
        // Tier k uses MEdit[k] for the monthly sales and PEdit[k] for the percentage. Object names
        // of the edits count from 1 and those of the currency labels from 0, so the first row has
        // MEdit1, PEdit1 and Currency0.
        for (int k = 0; k < 6; ++k) {
            MEdit[k] = money(QStringLiteral("MEdit%1").arg(k + 1), 1000000, 4);
            PEdit[k] = money(QStringLiteral("PEdit%1").arg(k + 1), 99, 2);
            l->addWidget(new QLabel(QStringLiteral("Rabattstufe %1").arg(k + 1)), k, 0);
            l->addWidget(new QLabel(QStringLiteral("Umsatz / Monat:")), k, 1);
            l->addWidget(MEdit[k], k, 2);
            auto* c = new QLabel(currency);
            c->setObjectName(QStringLiteral("Currency%1").arg(k));
            l->addWidget(c, k, 3);
            l->addWidget(new QLabel(QStringLiteral("Abschlag:")), k, 4);
            l->addWidget(PEdit[k], k, 5);
            l->addWidget(new QLabel(QStringLiteral("%")), k, 6);
        }
        // A threshold without a percentage: the monthly sales from which no line rental is
        // charged. It is kept in the seventh discount entry, Discount[6], after the six tiers.
        MonthChargeEdit = money("MonthChargeEdit", 100000, 4);
        l->addWidget(new QLabel(QStringLiteral("ab")), 6, 1);
        l->addWidget(MonthChargeEdit, 6, 2);
        auto* c6 = new QLabel(currency + QStringLiteral(" keine monatl. Telefonanschlussgebühr."));
        c6->setObjectName("Currency6");
        l->addWidget(c6, 6, 3, 1, 4);
        l->setRowStretch(7, 1);
    }

    SonderTarifeCfg = new QTabWidget;
    SonderTarifeCfg->setObjectName("SonderTarifeCfg");
    SonderTarifeCfg->addTab(Discounts->TenPlusPage, QStringLiteral("Rabatt 10plus"));
    SonderTarifeCfg->addTab(cwPage, QStringLiteral("CityWeekend"));
    SonderTarifeCfg->addTab(cpPage, QStringLiteral("CityPlus"));
    SonderTarifeCfg->addTab(Discounts->InstantPage, QStringLiteral("Sofortrabatt"));
    SonderTarifeCfg->addTab(stepsPage, QStringLiteral("Abschläge"));

    const SaveCancelHelp row = MakeSaveCancelHelp(this, &services_.Help(), help::kSpecialTariffs);
    SaveBtn = row.save;
    CancelBtn = row.cancel;
    HelpBtn = row.help;
    auto* top = new QVBoxLayout(this);
    top->addWidget(SonderTarifeCfg);
    top->addLayout(row.row);

    // The flag has the same meaning in all the zone methods: false is CityWeekend, true is
    // CityPlus.
    connect(TarifSelectBtn1, &QToolButton::clicked, this, [this] { TarifSelectBtnClick(false); });
    connect(TarifSelectBtn2, &QToolButton::clicked, this, [this] { TarifSelectBtnClick(true); });
    connect(CPAccountCorrBtn, &QPushButton::clicked, this, &TSonderTarifeDlg::CPAccountCorrBtnClick);
    InstallFormHelp(this, &services_.Help(), help::kSpecialTariffs);
    // Only these five fields are checked on leaving; eventFilter tells them apart by pointer, so a
    // further field needs both an entry here and a branch there.
    for (QWidget* w : {static_cast<QWidget*>(SumCPHours), static_cast<QWidget*>(TarifCWComboBox),
                       static_cast<QWidget*>(TarifCPComboBox), static_cast<QWidget*>(CWPriceEdit),
                       static_cast<QWidget*>(CPPriceEdit)})
        w->installEventFilter(this);
}

// Defined here, where TIniEntries is a complete type, as destroying the owned working copy
// requires.
TSonderTarifeDlg::~TSonderTarifeDlg() = default;

// Splits seconds into hours, minutes and seconds joined by the configured separator: with a colon,
// 5430 gives 1 hour, 30 minutes and 30 seconds, so 01:30:30. Hours are not wrapped into days.
std::string TSonderTarifeDlg::SecondsToHoursText(std::int64_t seconds) const {
    const std::string sep(1, env_.timeSeparator);
    return THelpToolsClass::IntToStr2(seconds / 3600) + sep + THelpToolsClass::IntToStr2(seconds % 3600 / 60) + sep +
           THelpToolsClass::IntToStr2(seconds % 60);
}

// Number of stored price units in one currency unit. Without a working copy, or with a configured
// base below 1, it is 100, which also keeps the divisions in LoadSettings away from zero.
double TSonderTarifeDlg::currencyBase() const {
    return work_ && work_->ExtendedCfg.CURRENCYBASE >= 1 ? work_->ExtendedCfg.CURRENCYBASE : 100;
}

// Rebuilds one zone list with the "no zone" entry at item 0, so the zone with index n sits at item
// n + 1. The selection is lost with the old items, so callers follow up with selectZone.
void TSonderTarifeDlg::fillZones(bool cityPlus) {
    QComboBox* box = cityPlus ? TarifCPComboBox : TarifCWComboBox;
    // A reference on purpose: if the file yields no zones, the fallback below also replaces the
    // remembered file name, and StoreSettings then saves the file whose zones are really listed.
    std::string& file = cityPlus ? CityPlusFile : CityWeekendFile;
    box->clear();
    box->addItem(QString::fromUtf8(kNoZone));
    std::vector<std::string> names = services_.ZoneNames(file);
    if (names.empty()) {
        file = services_.CurrentFile();
        names = services_.ZoneNames(file);
    }
    for (const auto& n : names) box->addItem(toQ(n));
}

// Takes a list item, not a zone index: item 3 asks about zone 2. Item 0 (no zone) and -1 (nothing
// selected) count as not prepared without asking the services.
bool TSonderTarifeDlg::isPrepared(bool cityPlus, int item) const {
    return item >= 1 && services_.Prepared(cityPlus ? CityPlusFile : CityWeekendFile, item - 1, cityPlus);
}

// Chooses the list entry after fillZones. With firstPreparedOnly false, an empty stored name
// selects "no zone" and a stored name that is found is taken, prepared or not; a name that is
// missing falls through to the first prepared zone. With firstPreparedOnly true, the stored name
// is ignored and the search starts at once.
void TSonderTarifeDlg::selectZone(bool cityPlus, const std::string& stored, bool firstPreparedOnly) {
    QComboBox* box = cityPlus ? TarifCPComboBox : TarifCWComboBox;
    if (!firstPreparedOnly) {
        if (stored.empty()) {
            box->setCurrentIndex(0);
            return;
        }
        const int found = box->findText(toQ(stored), Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A hit at item 0 is the "no zone" text and not a real zone, so it does not count as
        // found.
        if (found >= 1) {
            box->setCurrentIndex(found);
            return;
        }
    }
    for (int k = 1; k < box->count(); ++k)
        if (isPrepared(cityPlus, k)) {
            box->setCurrentIndex(k);
            return;
        }
    // No prepared zone exists. After a new choice of file the list goes to "no zone"; a stored
    // zone that has vanished leaves the list with no selection. StoreSettings writes an empty zone
    // name in both cases.
    box->setCurrentIndex(firstPreparedOnly ? 0 : -1);
}

// The order matters: the working copy comes first because currencyBase reads it, then the file
// names, then the lists built from those files, and last the zone selection, which needs filled
// lists.
void TSonderTarifeDlg::LoadSettings(const TIniEntries& settings) {
    work_ = std::make_unique<TIniEntries>();
    work_->Assign(settings);
    CityWeekendFile = work_->CityWeekend.PhoneProviderFileName;
    CityPlusFile = work_->CityPlus.PhoneProviderFileName;
    if (CityWeekendFile.empty()) CityWeekendFile = services_.CurrentFile();
    if (CityPlusFile.empty()) CityPlusFile = services_.CurrentFile();
    fillZones(false);
    fillZones(true);
    selectZone(false, work_->CityWeekend.Zone, false);
    selectZone(true, work_->CityPlus.Zone, false);

    CityWeekendCheckBox->setChecked(work_->CityWeekend.ACTIVE);
    // Prices are stored as whole units and shown in currency: with a base of 100, a stored 999
    // appears as 9.99.
    CWPriceEdit->setValue(work_->CityWeekend.CWMonthPrice / currencyBase());
    CityPlusCheckBox->setChecked(work_->CityPlus.ACTIVE);
    CPForAllUsersChkBox->setChecked(work_->CityPlus.CITYPLUSFORALLUSERS);
    CPPriceEdit->setValue(work_->CityPlus.CPMonthPrice / currencyBase());
    SumCPHours->setText(toQ(SecondsToHoursText(work_->CityPlus.SUMSECONDS)));
    AvailHours->setText(toQ(SecondsToHoursText(services_.CityPlusBalance())));
    for (int k = 0; k < 6; ++k) {
        MEdit[k]->setValue(work_->Discount[k].Sales);
        PEdit[k]->setValue(work_->Discount[k].Percent);
    }
    MonthChargeEdit->setValue(work_->Discount[6].Sales);
    Discounts->Load(*work_);
}

void TSonderTarifeDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Keeps the requested page within the existing tabs: with five tabs, 9 opens the last one
    // (index 4) and -1 the first.
    SonderTarifeCfg->setCurrentIndex(std::clamp(startPage_, 0, SonderTarifeCfg->count() - 1));
    // The CityPlus controls are disabled when either switch is off, the CityWeekend controls only
    // when their own is off. Turning off CityPlus alone therefore leaves the CityWeekend page
    // usable.
    if (!env_.cityPlusSwitchEnabled || !env_.cityWeekendSwitchEnabled) {
        for (QWidget* w : {static_cast<QWidget*>(CityPlusCheckBox), static_cast<QWidget*>(TarifCPComboBox),
                           static_cast<QWidget*>(SumCPHours), static_cast<QWidget*>(CPForAllUsersChkBox),
                           static_cast<QWidget*>(CPPriceEdit), static_cast<QWidget*>(CPAccountCorrBtn),
                           static_cast<QWidget*>(TarifSelectBtn2)})
            w->setEnabled(false);
        if (!env_.cityWeekendSwitchEnabled)
            for (QWidget* w : {static_cast<QWidget*>(CityWeekendCheckBox), static_cast<QWidget*>(TarifCWComboBox),
                               static_cast<QWidget*>(TarifSelectBtn1)})
                w->setEnabled(false);
        AvailHours->setVisible(false);
    }
}

// Writes the controls into the working copy and assigns all of it to the target, so settings this
// window does not show keep the values they were loaded with. It works once per LoadSettings: the
// copy is released at the end, and a further call returns without touching the target.
void TSonderTarifeDlg::StoreSettings(TIniEntries& settings) {
    if (!work_) return;
    TIniEntries& w = *work_;
    auto zoneOf = [](QComboBox* box) {
        // Both "no zone" (0) and no selection (-1) become an empty name, so the display text of
        // item 0 never gets into the settings.
        return box->currentIndex() > 0 ? fromQ(box->currentText()).substr(0, kZoneNameMax) : std::string();
    };
    w.CityWeekend.ACTIVE = CityWeekendCheckBox->isChecked();
    w.CityWeekend.Zone = zoneOf(TarifCWComboBox);
    w.CityWeekend.PhoneProviderFileName = CityWeekendFile;
    w.CityPlus.ACTIVE = CityPlusCheckBox->isChecked();
    w.CityPlus.Zone = zoneOf(TarifCPComboBox);
    w.CityPlus.PhoneProviderFileName = CityPlusFile;
    w.CityPlus.CITYPLUSFORALLUSERS = CPForAllUsersChkBox->isChecked();

    // An allowance left blank is replaced by the default of ten hours. It then goes through the
    // same comparison and questions as a typed value.
    if (SumCPHours->text().remove(QChar(env_.timeSeparator)).trimmed().isEmpty())
        SumCPHours->setText(QString::fromLatin1(kDefaultAllowance).remove(':'));
    long long total = 0;
    // Nothing is asked when the text cannot be read or the total is unchanged; the stored total
    // then stays. Otherwise a no to the first question keeps the old total, and a no to the second
    // changes the total but leaves the balance alone.
    if (ReadHoursText(SumCPHours->displayText(), total) && total != w.CityPlus.SUMSECONDS) {
        IMessages& box = services_.Messages();
        if (box.ProgMsgBox("Sind Sie sich sicher, dass Sie den Wert \"Anzahl Stunden gesamt\" des CityPlus Tarifs "
                           "verändern möchten?",
                           "", mkBestaetigung, mbYesNo) == mrYes) {
            if (box.ProgMsgBox("Möchten Sie die Anzahl verfügbarer Stunden, des CityPlus Tarifs, ebenfalls, angepasst, "
                               "auf diesen Wert setzen?\r Es wird keine Korrektur der Vorperioden vorgenommen, dies "
                               "können Sie nur durch eine Neuberechnung der gesamten Abrechnungsperiode erreichen!",
                               "", mkBestaetigung, mbYesNo) == mrYes) {
                // Moves the balance by the difference between the new and the old total, so hours
                // already used stay used. With 7200 s left, a change from 36000 to 54000 gives
                // 7200 + 54000 - 36000 = 25200 s. This must run before SUMSECONDS is overwritten
                // below, or the difference would be zero.
                const long long remaining = services_.CityPlusBalance();
                services_.SetCityPlusBalance(static_cast<std::int32_t>(remaining + total - w.CityPlus.SUMSECONDS));
            }
            w.CityPlus.SUMSECONDS = static_cast<std::int32_t>(total);
        }
    }

    // Rounds instead of truncating, since a product such as 19.99 * 100 can come out just below
    // 1999 in floating point and would lose a unit.
    w.CityWeekend.CWMonthPrice = static_cast<std::int32_t>(std::lround(CWPriceEdit->value() * currencyBase()));
    w.CityPlus.CPMonthPrice = static_cast<std::int32_t>(std::lround(CPPriceEdit->value() * currencyBase()));
    for (int k = 0; k < 6; ++k) {
        w.Discount[k].Sales = MEdit[k]->value();
        w.Discount[k].Percent = PEdit[k]->value();
    }
    w.Discount[6].Sales = MonthChargeEdit->value();
    Discounts->Store(w);
    settings.Assign(w);
    // From here on currencyBase falls back to 100, so all price conversions have to be finished by
    // now.
    work_.reset();
}

// Tidies the allowance when the field is left: a blank field gets the total of the working copy
// back, an unreadable one brings a message and the focus returns, and a readable one is rewritten
// with full digits.
void TSonderTarifeDlg::SumCPHoursExit() {
    const QString shown = SumCPHours->displayText();
    if (SumCPHours->text().remove(QChar(env_.timeSeparator)).trimmed().isEmpty()) {
        if (work_) SumCPHours->setText(toQ(SecondsToHoursText(work_->CityPlus.SUMSECONDS)).remove(QChar(env_.timeSeparator)));
        return;
    }
    long long seconds = 0;
    if (!ReadHoursText(shown, seconds)) {
        services_.Messages()
            .ProgMsgBox("Die Abgabe im Feld \"Anzahl Stunden gesamt\" ist ungültig! Wert in der Form HH:MM.SS angeben!",
                        "", mkFehler, mbOK);
        SumCPHours->setFocus();
        return;
    }
    // The parts as typed, each with two digits.
    const auto part = [&](int from) { return shown.mid(from, 2).trimmed().toInt(); };
    // Parts are taken at the fixed positions 0, 3 and 6 of the displayed text, which includes the
    // separators. The text is set without them because the mask supplies them: "1 :05:30" is set
    // as 010530. A part with no digits reads as 0.
    SumCPHours->setText(toQ(THelpToolsClass::IntToStr2(part(0)) + THelpToolsClass::IntToStr2(part(3)) +
                            THelpToolsClass::IntToStr2(part(6))));
}

// Returns false after warning about a zone that is not prepared for the tariff, and puts the focus
// back on the list. The selection itself is left as it is; "no zone" and an empty selection pass.
bool TSonderTarifeDlg::ZoneExit(bool cityPlus) {
    QComboBox* box = cityPlus ? TarifCPComboBox : TarifCWComboBox;
    if (box->currentIndex() < 1 || isPrepared(cityPlus, box->currentIndex())) return true;
    services_.Messages()
        .ProgMsgBox(cityPlus ? "Diese Tarifzone ist nicht für den CityPlus Tarif vorbereitet!"
                             : "Diese Tarifzone ist nicht für den CityWeekend Tarif vorbereitet!",
                    "", mkWarnung, mbOK);
    box->setFocus();
    return false;
}

void TSonderTarifeDlg::TarifSelectBtnClick(bool cityPlus) {
    QComboBox* box = cityPlus ? TarifCPComboBox : TarifCWComboBox;
    // Works on copies, so a cancelled selection leaves the remembered file and the list as they
    // were.
    std::string file = cityPlus ? CityPlusFile : CityWeekendFile;
    std::string zone = box->currentIndex() > 0 ? fromQ(box->currentText()) : std::string();
    if (!services_.SelectZone(file, zone)) return;
    (cityPlus ? CityPlusFile : CityWeekendFile) = file;
    fillZones(cityPlus);
    selectZone(cityPlus, {}, true); // the zone picked in the tree is not taken
}

void TSonderTarifeDlg::CPAccountCorrBtnClick() {
    if (!services_.MayCorrectAccount()) return;
    // Prefers the file in the working copy, so a structure picked in the tree during this session
    // is not used for the correction until it has been saved. The picked file serves only if the
    // stored name is empty or there is no working copy.
    const std::string file = work_ ? work_->CityPlus.PhoneProviderFileName : CityPlusFile;
    const std::string structure = file.empty() ? CityPlusFile : file;
    services_.CorrectAccount(services_.ZoneNames(structure), structure);
    // The correction may have changed the balance, so it is read again from the services.
    AvailHours->setText(toQ(SecondsToHoursText(services_.CityPlusBalance())));
}

// A monthly price of zero brings a message and returns the focus to the field; the value is not
// altered.
void TSonderTarifeDlg::priceExit(QDoubleSpinBox* edit) {
    if (edit->value() != 0) return;
    services_.Messages()
        .ProgMsgBox("Der monatliche Pauschalpreis darf nicht 0 " + env_.currencyString + " betragen.", "", mkFehler,
                    mbOK);
    edit->setFocus();
}

bool TSonderTarifeDlg::eventFilter(QObject* watched, QEvent* event) {
    // The visibility test keeps message boxes from appearing for focus changes while the window is
    // not on screen. The event is passed on in every case, so these checks never swallow it, and
    // the result of ZoneExit is not used here.
    if (IsLeavingField(event) && isVisible()) {
        if (watched == SumCPHours) SumCPHoursExit();
        else if (watched == TarifCWComboBox) ZoneExit(false);
        else if (watched == TarifCPComboBox) ZoneExit(true);
        else if (watched == CWPriceEdit || watched == CPPriceEdit) priceExit(static_cast<QDoubleSpinBox*>(watched));
    }
    return QDialog::eventFilter(watched, event);
}

// Runs the window once on a copy of the live settings. Returns false on cancel and leaves `result`
// untouched; a balance already changed by the account correction is not undone by that.
bool RunSonderTarifeDialog(ISpecialTariffsServices& services, const SpecialTariffsOpening& opening,
                           const TIniEntries& live, int startPage, TIniEntries& result, QWidget* parent) {
    TSonderTarifeDlg dlg(services, opening, parent);
    ApplyFormFont(&dlg, live);
    dlg.LoadSettings(live);
    // Has to be set before the window runs, because the page is selected in showEvent.
    dlg.SetStartPage(startPage);
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    // The questions about a changed allowance come up here, after the window has been accepted,
    // and answering no to them does not cancel the saving of the other values.
    dlg.StoreSettings(result);
    return true;
}

} // namespace kalmora
