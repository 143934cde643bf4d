/*
 * Lets the user edit the settings of one provider entry and writes them back to the provider data.
 * EditProviderProperties runs the properties dialog modally, and its Result goes to
 * WriteProviderProperties after OK; a cancelled dialog writes nothing. The properties dialog opens
 * two smaller ones, for the refill rule and for a correction of the remaining free hours, and
 * keeps their answers in its own fields until OK. Free time is handled in seconds and a correction
 * is a signed difference. The write-back depends on its order: the share first, then the
 * correction or full assignment, then the setters, the last of which saves.
 */
#include "dialogs/ProviderPropertiesDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/DateText.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace {
constexpr const char* kNoFreeHours = "Dieser Provider gewährt keine Freistunden!";
constexpr const char* kBadTime = "Die Zeitangabe ist nicht korrekt!";

// The button is created without a parent. It gets one when the row layout holding it is added to
// the dialog's top layout, and from then on the dialog deletes it.
QPushButton* button(const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(name);
    return b;
}
} // namespace

// ---- the write-back -------------------------------------------------------------------------------

void WriteProviderProperties(const ProviderDialogContext& ctx, int p, const ProviderProperties& props) {
    // The entry is looked up again by user and provider index, and without one nothing is written,
    // not even the refill rule. ctx is const, but providers is a reference in it, so the provider
    // data can still be changed through it.
    TProviderClass& pc = ctx.providers;
    TUserProviderEntry* entry = pc.FindUserProvider(ctx.user, p);
    if (!entry) return;
    std::int32_t month = 0, year = 0;
    TodaysPeriod(ctx.tools, month, year);
    const std::string today = DateTextOf(clock().now());
    // Takes an absolute figure, not a difference, and stores it for the billing period that holds
    // today. Callers add or cap in 64 bits first; the value is narrowed to 32 bits here.
    auto setLeft = [&](std::int64_t seconds) {
        pc.SetPeriodValue(month, year, ctx.user, p, static_cast<std::int32_t>(seconds), today);
    };

    // Runs only when the share is switched on or off, because the remaining time then has to be
    // converted to the new allowance. This must happen before ShareActive is changed below, since
    // both the remaining time and GetFreeHours are needed under the old setting.
    if (props.Share != (entry->ShareActive != 0)) {
        const std::int64_t remaining = RemainingFreeTimeToday(ctx, p); // still with the old share
        const std::int64_t granted = pc.GetGrantedFreeHours(p);
        // Switching the share off gives back the withheld part, so the time already used stays the
        // same. With 36000 s granted, 18000 s as the shared allowance and 10000 s left, the result
        // is 10000 + 36000 - 18000 = 28000 s, capped at 36000. Switching it on at 50 % only caps:
        // 30000 s left becomes 18000, while 10000 s stays 10000. The division drops fractions of a
        // second.
        if (entry->ShareActive)
            setLeft(std::min(remaining + granted - pc.GetFreeHours(p, ctx.user), granted));
        else
            setLeft(std::min(remaining, granted * props.SharePercent / 100));
        MessagesOr(ctx.messages)
            .ProgMsgBox("Es ist empfehlenswert im Menü Datei die Funktion Neuberechnung der Verbindungsinformationen "
                        "auszuführen, da Rundungsfehler auftreten können.",
                        "", mkInformation, mbOK);
    }
    // The entry must carry the new share before the lines below ask for the remaining time and the
    // allowance again. The percentage is stored even when the share is off, so it is still there
    // when the share is switched on later.
    entry->ShareActive = props.Share ? 1 : 0;
    entry->SharePercent = props.SharePercent;

    // A correction takes precedence over the full assignment. It is added to the remaining time as
    // read now, which includes a conversion made above. In the properties dialog the two exclude
    // each other, because clicking the assignment box resets the correction to 0.
    if (props.Correction != 0)
        setLeft(std::int64_t{RemainingFreeTimeToday(ctx, p)} + props.Correction);
    else if (props.AssignFreeHours)
        setLeft(pc.GetFreeHours(p, ctx.user));

    // The three setters run even if nothing changed. Keep SetChannelBundling last: its save then
    // also covers the share fields, which were written straight into the entry, and the two
    // settings before it.
    pc.SetPeriodsAsPhoneBill(ctx.user, p, props.FollowBilling);
    pc.SetRefillDay(ctx.user, p, props.RefillDay);
    pc.SetChannelBundling(ctx.user, p, props.DoubleFees); // saves in every case
}

// ---- refill rule ----------------------------------------------------------------------------------

TProviderPeriodsDlg::TProviderPeriodsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("TProviderPeriodsDlg");
    setWindowTitle(QStringLiteral("Auffüllung Freistunden"));
    auto* text = new QLabel(QStringLiteral(
        "Legen Sie fest, wann Ihr Provider/Online-Dienst die Freistunden auffüllt. Diese Einstellung wird natürlich "
        "nicht verwendet, wenn Ihr Provider/Online-Dienst keine Freistunden gewährt."));
    text->setWordWrap(true);
    PhonePeriodsChkBox = new QCheckBox(QStringLiteral(" Einstellungen wie bei Perioden der Telefonrechnung."));
    PhonePeriodsChkBox->setObjectName("PhonePeriodsChkBox");
    CBLabel1 = Named(new QLabel(QStringLiteral("Immer am:")), "CBLabel1");
    ProvDayCB = new QComboBox;
    ProvDayCB->setObjectName("ProvDayCB");
    // The list stops at 28, so the chosen day exists in every month, February included.
    for (int d = 1; d <= 28; ++d) ProvDayCB->addItem(QString::number(d) + QChar('.'));
    ProvDayCB->setCurrentIndex(0);
    CBLabel2 = Named(new QLabel(QStringLiteral("des Monats.")), "CBLabel2");
    ApplyBtn = button("Übernehmen", "ApplyBtn");
    CancelBtn = button("Abbrechen", "CancelBtn");
    auto* day = new QHBoxLayout;
    day->addWidget(CBLabel1);
    day->addWidget(ProvDayCB);
    day->addWidget(CBLabel2);
    day->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ApplyBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(text);
    top->addWidget(PhonePeriodsChkBox);
    top->addLayout(day);
    top->addLayout(buttons);
    connect(PhonePeriodsChkBox, &QCheckBox::toggled, this, &TProviderPeriodsDlg::followChanged);
    connect(ApplyBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The signal reports only later changes, so the initial enabled state has to be set by hand.
    followChanged();
}

// Shows a stored rule, to be called before the dialog runs. Day 15 is searched as "15." and found
// at index 14. A day that is not in the list, such as 31, falls back to the first item, so a later
// "Übernehmen" returns 1.
void TProviderPeriodsDlg::SetRule(bool followBilling, std::int32_t refillDay) {
    PhonePeriodsChkBox->setChecked(followBilling);
    const int i = ProvDayCB->findText(QString::number(refillDay) + QChar('.'));
    ProvDayCB->setCurrentIndex(i < 0 ? 0 : i);
    followChanged();
}

bool TProviderPeriodsDlg::FollowBilling() const { return PhonePeriodsChkBox->isChecked(); }

// Reverses the item text: "15." loses its dot and becomes 15. The day is returned even while the
// box is disabled because the billing periods are followed.
std::int32_t TProviderPeriodsDlg::RefillDay() const {
    QString t = ProvDayCB->currentText();
    t.chop(1);
    return t.toInt();
}

void TProviderPeriodsDlg::followChanged() {
    const bool own = !PhonePeriodsChkBox->isChecked();
    // The casts give the braced list a single element type; a mix of QLabel and QComboBox pointers
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(CBLabel1), static_cast<QWidget*>(ProvDayCB),
                       static_cast<QWidget*>(CBLabel2)})
        w->setEnabled(own);
}

// ---- free-hours correction ------------------------------------------------------------------------

TProviderFreeHoursEditDlg::TProviderFreeHoursEditDlg(THelpToolsClass& tools, IMessages* messages, QWidget* parent)
    : QDialog(parent), tools_(tools), messages_(messages) {
    setObjectName("TProviderFreeHoursEditDlg");
    setWindowTitle(QStringLiteral("Provider - verbrauchte Freistunden korrigieren"));
    setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
    FreeHoursLabel = Named(new QLabel, "FreeHoursLabel");
    AvailFreeHoursLabel = Named(new QLabel, "AvailFreeHoursLabel");
    DateLabel = Named(new QLabel, "DateLabel");
    AddSubEdit = new QLineEdit;
    AddSubEdit->setObjectName("AddSubEdit");
    SetTimeMask(AddSubEdit, tools.Locale.TimeSeparator);
    AddSubEdit->setText(QStringLiteral("000000"));
    const AddSubButtons pair =
        MakeAddSubButtons(this, QStringLiteral("Addiert die eingegebene Stunden-\nanzahl auf das Freistundenkonto."),
                          QStringLiteral("Subtrahiert die eingegebene Stunden-\nanzahl vom Freistundenkonto."));
    AddBtn = pair.add;
    MinBtn = pair.sub;
    // Choosing the sign computes nothing by itself. The cursor goes back to the field, and the
    // sign is read when the field is next checked.
    for (QToolButton* b : {AddBtn, MinBtn})
        connect(b, &QToolButton::clicked, this, [this] { AddSubEdit->setFocus(); });
    SaveBtn = button("Übernehmen", "SaveBtn");
    CancelBtn = button("Abbrechen", "CancelBtn");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Gewährte Freistunden pro Monat:")), 0, 0);
    grid->addWidget(FreeHoursLabel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Freistunden übrig:")), 1, 0);
    grid->addWidget(AvailFreeHoursLabel, 1, 1);
    grid->addWidget(DateLabel, 2, 1);
    auto* corr = new QHBoxLayout;
    corr->addWidget(new QLabel(QStringLiteral("Korrektur um:")));
    corr->addWidget(AddSubEdit);
    corr->addWidget(new QLabel(QStringLiteral("Stunde(n)")));
    corr->addWidget(AddBtn);
    corr->addWidget(MinBtn);
    corr->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(corr);
    top->addLayout(buttons);

    EnterMovesFocus(AddSubEdit);
    AddSubEdit->installEventFilter(this);
    // "Übernehmen" takes the field as it stands: an entry that is not taken keeps the dialog open.
    connect(SaveBtn, &QPushButton::clicked, this, [this] {
        if (AddSubEditExit()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets the opening figures in seconds and clears an earlier correction. Both later limits rest on
// them: adding may not go above granted, subtracting may not go below 0.
void TProviderFreeHoursEditDlg::SetValues(std::int32_t granted, std::int32_t available) {
    granted_ = granted;
    available_ = available;
    delta_ = 0;
    FreeHoursLabel->setText(toQ(tools_.DurationText(granted)));
    AvailFreeHoursLabel->setText(toQ(tools_.DurationText(available)));
}

// The focus is set after the message box has closed, so the user lands in the field that has to be
// corrected.
void TProviderFreeHoursEditDlg::error(const char* text) {
    MessagesOr(messages_).ProgMsgBox(text, "", mkFehler, mbOK);
    AddSubEdit->setFocus();
}

// Checks the entry and turns it into the signed difference. With 36000 s granted and 10000 s
// available, adding 7200 gives delta 7200 and shows 17200; subtracting 3600 afterwards gives delta
// -3600 and shows 6400, not 13600. A refused entry leaves the previous delta and label as they
// were. The sums are formed in long long, so a large entry cannot overflow before it is compared.
bool TProviderFreeHoursEditDlg::AddSubEditExit() {
    long long s = 0;
    // displayText keeps the blanks of the input mask, which text() would remove, so the reader
    // sees unfilled positions where they stand.
    if (!ReadHoursText(AddSubEdit->displayText(), s)) {
        error(kBadTime);
        return false;
    }
    // A new entry replaces the previous one: it counts from the opening figure.
    if (AddBtn->isChecked()) {
        if (available_ + s > granted_) {
            error("Sie können nicht mehr Freistunden angeben, als der Provider gewährt!");
            return false;
        }
        delta_ = static_cast<std::int32_t>(s);
    } else {
        if (available_ - s < 0) {
            error("Die Anzahl Freistunden muss immer größer / gleich 0 betragen!");
            return false;
        }
        delta_ = static_cast<std::int32_t>(-s);
    }
    AvailFreeHoursLabel->setText(toQ(tools_.DurationText(std::int64_t{available_} + delta_)));
    return true;
}

// Accept and reject both end here. Hiding the dialog takes the focus from the field, and without
// the flag that would start the check again and could raise an error box while the dialog closes.
void TProviderFreeHoursEditDlg::done(int result) {
    closing_ = true;
    QDialog::done(result);
    closing_ = false;
}

// The check's result is ignored and the event is passed on, so leaving the field is not blocked;
// after a bad entry it is error() that brings the focus back. Skipping the check over "Übernehmen"
// avoids reporting the same mistake twice.
bool TProviderFreeHoursEditDlg::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the field for another control checks it; the buttons check or discard it themselves.
    if (watched == AddSubEdit && !closing_ && IsLeavingField(event) && !SaveBtn->underMouse() &&
        !CancelBtn->underMouse())
        AddSubEditExit();
    return QDialog::eventFilter(watched, event);
}

// ---- properties -----------------------------------------------------------------------------------

TProviderPropertiesDlg::TProviderPropertiesDlg(ProviderDialogContext ctx, const TUserProviderEntry& entry,
                                               QWidget* parent)
    : QDialog(parent), ctx_(std::move(ctx)) {
    setObjectName("TProviderPropertiesDlg");
    setWindowTitle(QStringLiteral("Eigenschaften des Providers"));
    // An index the provider list does not accept becomes -1, which the button handlers below test
    // for.
    ProviderIndex = ctx_.providers.CheckProviderIndex(entry.ProviderIndex) ? entry.ProviderIndex : -1;
    RefillDay = entry.RefillDay;
    FollowBilling = entry.FollowBillingPeriods != 0;
    Correction = 0;
    const bool metering = ctx_.isMetering();

    const ProviderFigures f = ProviderFiguresOf(ctx_, ProviderIndex);
    FreeHoursLabel = Named(new QLabel(toQ(f.granted)), "FreeHoursLabel");
    AvailFreeHoursLabel = Named(new QLabel(toQ(f.left)), "AvailFreeHoursLabel");
    BaseValueLabel = Named(new QLabel(toQ(f.baseFee)), "BaseValueLabel");
    InfoLabel = Named(new QLabel(QStringLiteral("Änderung einiger Optionen nicht möglich, da gerade eine "
                                                "Gebührenberechnung läuft.")),
                      "InfoLabel");
    InfoLabel->setWordWrap(true);
    // Metering locks the three free-hours controls and shows the reason. Channel bundling and the
    // share stay editable.
    InfoLabel->setVisible(metering);
    FreeHoursChkBox = new QCheckBox(QStringLiteral(" Freistunden &zuweisen"));
    FreeHoursChkBox->setObjectName("FreeHoursChkBox");
    EditProvFreeHoursBtn = button("Verbrauchte Freistunden ändern...", "EditProvFreeHoursBtn");
    FillFreeHoursBtn = button("Auffüllung der Freistunden...", "FillFreeHoursBtn");
    for (QWidget* w : {static_cast<QWidget*>(FreeHoursChkBox), static_cast<QWidget*>(EditProvFreeHoursBtn),
                       static_cast<QWidget*>(FillFreeHoursBtn)})
        w->setEnabled(!metering);
    ISDNDoubleChkBox =
        new QCheckBox(QStringLiteral(" Bei aktivierter ISDN Kanalbündelung, Providergebühren doppelt berechnen."));
    ISDNDoubleChkBox->setObjectName("ISDNDoubleChkBox");
    ISDNDoubleChkBox->setChecked(entry.DoubleWhenBundled != 0);
    PartChkBox = new QCheckBox(QStringLiteral(" Freistunden und Grundgebühr nur anteilig berücksichtigen"));
    PartChkBox->setObjectName("PartChkBox");
    PartChkBox->setChecked(entry.ShareActive != 0);
    Label1 = Named(new QLabel(QStringLiteral("Höhe des Anteils in %:")), "Label1");
    PartEdit = new QSpinBox;
    PartEdit->setObjectName("PartEdit");
    PartEdit->setRange(1, 100);
    // A stored percentage outside 1 to 100 is pulled to the nearest limit. An entry holding 0
    // shows 1, and OK then writes 1 back.
    PartEdit->setValue(std::clamp(entry.SharePercent, 1, 100));
    OKBtn = button("OK", "OKBtn");
    CloseBtn = button("Abbrechen", "CloseBtn");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Gewährte Freistunden pro Monat:")), 0, 0);
    grid->addWidget(FreeHoursLabel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Freistunden übrig:")), 1, 0);
    grid->addWidget(AvailFreeHoursLabel, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Grundbetrag pro Monat:")), 2, 0);
    grid->addWidget(BaseValueLabel, 2, 1);
    auto* free = new QHBoxLayout;
    free->addWidget(FreeHoursChkBox);
    free->addWidget(EditProvFreeHoursBtn);
    free->addWidget(FillFreeHoursBtn);
    auto* part = new QHBoxLayout;
    part->addWidget(Label1);
    part->addWidget(PartEdit);
    part->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CloseBtn);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(InfoLabel);
    top->addLayout(free);
    top->addWidget(ISDNDoubleChkBox);
    top->addWidget(PartChkBox);
    top->addLayout(part);
    top->addLayout(buttons);

    for (QWidget* w : {static_cast<QWidget*>(ISDNDoubleChkBox), static_cast<QWidget*>(PartChkBox),
                       static_cast<QWidget*>(FreeHoursChkBox), static_cast<QWidget*>(PartEdit)})
        EnterMovesFocus(w);
    connect(PartChkBox, &QCheckBox::toggled, this, &TProviderPropertiesDlg::partChanged);
    connect(FreeHoursChkBox, &QCheckBox::clicked, this, &TProviderPropertiesDlg::FreeHoursChkBoxClick);
    connect(EditProvFreeHoursBtn, &QPushButton::clicked, this, &TProviderPropertiesDlg::EditProvFreeHoursBtnClick);
    connect(FillFreeHoursBtn, &QPushButton::clicked, this, &TProviderPropertiesDlg::FillFreeHoursBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The check box was set before its signal was connected, so the percentage field gets its
    // first enabled state here.
    partChanged();
}

void TProviderPropertiesDlg::partChanged() {
    const bool on = PartChkBox->isChecked();
    Label1->setEnabled(on);
    PartEdit->setEnabled(on);
}

// Combines the controls with three values that no control of this dialog holds: the correction and
// the two parts of the refill rule, which the smaller dialogs leave in fields.
ProviderProperties TProviderPropertiesDlg::Result() const {
    ProviderProperties r;
    r.DoubleFees = ISDNDoubleChkBox->isChecked();
    r.Share = PartChkBox->isChecked();
    r.SharePercent = PartEdit->value();
    r.AssignFreeHours = FreeHoursChkBox->isChecked();
    r.Correction = Correction;
    r.FollowBilling = FollowBilling;
    r.RefillDay = RefillDay;
    return r;
}

// The accepted rule goes into the dialog's fields and reaches the provider data only with OK here.
// With an unknown provider the allowance test is skipped and the rule can still be edited.
void TProviderPropertiesDlg::FillFreeHoursBtnClick() {
    if (ProviderIndex != -1 && ctx_.providers.GetFreeHours(ProviderIndex, ctx_.user) == 0) {
        MessagesOr(ctx_.messages).ProgMsgBox(kNoFreeHours, "", mkFehler, mbOK);
        return;
    }
    TProviderPeriodsDlg dlg(this);
    ApplyFormFont(&dlg, ctx_.office97Font);
    dlg.SetRule(FollowBilling, RefillDay);
    if (ExecModal(dlg) != QDialog::Accepted) return;
    FollowBilling = dlg.FollowBilling();
    RefillDay = dlg.RefillDay();
}

void TProviderPropertiesDlg::EditProvFreeHoursBtnClick() {
    IMessages& box = MessagesOr(ctx_.messages);
    if (ProviderIndex == -1) {
        box.ProgMsgBox("Der Provider konnte nicht gefunden werden!", "", mkFehler, mbOK);
        return;
    }
    const std::int32_t remaining = RemainingFreeTimeToday(ctx_, ProviderIndex);
    const std::int32_t granted = ctx_.providers.GetFreeHours(ProviderIndex, ctx_.user);
    if (granted <= 0) {
        box.ProgMsgBox(kNoFreeHours, "", mkFehler, mbOK);
        return;
    }
    TProviderFreeHoursEditDlg dlg(ctx_.tools, ctx_.messages, this);
    ApplyFormFont(&dlg, ctx_.office97Font);
    std::int32_t month = 0, year = 0;
    TodaysPeriod(ctx_.tools, month, year);
    dlg.DateLabel->setText(toQ(THelpToolsClass::IntToStr2(month) + "/" + std::to_string(year)));
    // The smaller dialog starts from the figure already corrected, so its result is added to the
    // earlier one. With 10000 s remaining and a correction of 2000 it opens at 12000; subtracting
    // 5000 there makes the correction -3000 and the label shows 7000. After a cancel the
    // correction stays at 2000.
    dlg.SetValues(granted, remaining + Correction);
    if (ExecModal(dlg) == QDialog::Accepted) Correction += dlg.GetCorrection();
    AvailFreeHoursLabel->setText(toQ(ctx_.tools.HoursText(true, std::int64_t{remaining} + Correction)));
}

// Either click, checking or unchecking, discards a correction entered before.
void TProviderPropertiesDlg::FreeHoursChkBoxClick() {
    Correction = 0;
    const bool assign = FreeHoursChkBox->isChecked();
    // While the full allowance is to be assigned a correction means nothing; unchecked, the
    // correction is offered again and the label shows the period's own figure.
    EditProvFreeHoursBtn->setEnabled(!assign && !ctx_.isMetering());
    const std::int64_t shown = assign ? ctx_.providers.GetFreeHours(ProviderIndex, ctx_.user)
                                      : RemainingFreeTimeToday(ctx_, ProviderIndex);
    AvailFreeHoursLabel->setText(toQ(ctx_.tools.HoursText(true, shown)));
}

// The dialog works on its own copy of the context, but the copy refers to the same provider data.
// The return value tells the caller whether OK was pressed, not whether a value changed.
bool EditProviderProperties(const ProviderDialogContext& ctx, TUserProviderEntry& entry, QWidget* parent) {
    TProviderPropertiesDlg dlg(ctx, entry, parent);
    ApplyFormFont(&dlg, ctx.office97Font);
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    WriteProviderProperties(ctx, entry.ProviderIndex, dlg.Result());
    return true;
}

} // namespace kalmora
