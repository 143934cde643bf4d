/*
 * Compares what one call would cost with the chosen telephone providers and lists the results by
 * cost. ShowTimerTimer loads the providers' tariff structures into tool_, and the provider dialog
 * switches their Active flags. Leaving an entry field checks it, rewrites it in full form, sets
 * its valid flag and brings the dependent field into line: the start and end times give the
 * duration, the duration gives the end time. CalcBtnClick repeats these checks, prices the
 * selected region group and fills rows_ and the visible list together. During loading and pricing,
 * setBusy locks the controls, and with them FormCloseQuery.
 */
#include "dialogs/TTarifCompareDlg.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "components/Panels.h"
#include "components/TMyCheckListBox.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TTarifManagerClass.h"
#include "platform/Clock.h"
#include "settings/HelpTopics.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

// A part of a field read as a whole number: digits, blanks around them allowed.
std::optional<int> wholeNumber(const QString& part) {
    const QString t = part.trimmed();
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t)
        if (!c.isDigit()) return std::nullopt;
    return t.toInt();
}

} // namespace

// ---- TPhoneProviderSelectDlg ---------------------------------------------------------------

TPhoneProviderSelectDlg::TPhoneProviderSelectDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PhoneProviderSelectDlg"));
    setWindowTitle(QStringLiteral("Telefonanbieter wählen"));
    auto* text = new QLabel(
        QStringLiteral("Legen Sie die Telefonanbieter fest, die in die Berechnung einbezogen werden sollen."), this);
    text->setWordWrap(true);
    SelLB = Named(new TMyCheckListBox(this), "SelLB");
    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    CancelBtn = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    SelNoneBtn = Named(new QPushButton(QStringLiteral("Alle abwählen"), this), "SelNoneBtn");
    SelAllBtn = Named(new QPushButton(QStringLiteral("Alle auswählen"), this), "SelAllBtn");
    OKBtn->setDefault(true);
    auto* side = new QVBoxLayout;
    side->addWidget(SelAllBtn);
    side->addWidget(SelNoneBtn);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(SelLB, 1);
    middle->addLayout(side);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(middle);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(SelNoneBtn, &QPushButton::clicked, this, [this] { SelNoneBtnClick(); });
    connect(SelAllBtn, &QPushButton::clicked, this, [this] { SelAllBtnClick(); });
    SelLB->OnClickCheck = [this] { SelLBClick(); };
}

// Keeps OK available only while at least one provider is checked, so that the user cannot confirm
// an empty choice after unchecking the last one. An empty list leaves the button as it is.
void TPhoneProviderSelectDlg::SelLBClick() {
    if (SelLB->Count() == 0) return;
    bool any = false;
    for (int i = 0; i < SelLB->Count(); ++i) any = any || SelLB->GetChecked(i);
    OKBtn->setEnabled(any);
}

// Sets the OK state directly instead of going through SelLBClick, as the outcome for a filled list
// is known. SelAllBtnClick does the same the other way round.
void TPhoneProviderSelectDlg::SelNoneBtnClick() {
    if (SelLB->Count() == 0) return;
    for (int i = 0; i < SelLB->Count(); ++i) SelLB->SetChecked(i, false);
    OKBtn->setEnabled(false);
}

void TPhoneProviderSelectDlg::SelAllBtnClick() {
    if (SelLB->Count() == 0) return;
    for (int i = 0; i < SelLB->Count(); ++i) SelLB->SetChecked(i, true);
    OKBtn->setEnabled(true);
}

// ---- TTarifCompareDlg ----------------------------------------------------------------------

TTarifCompareDlg::TTarifCompareDlg(TTarifManagerClass& engine, TextPrinterChooser printer, QWidget* parent)
    : TariffToolDialog(engine, std::move(printer), parent), engine_(engine) {
    setObjectName(QStringLiteral("TarifCompareDlg"));
    setWindowTitle(QStringLiteral("Tarifvergleich"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setMinimumSize(626, 441);
    setSizeGripEnabled(true);

    GroupBox = Named(new QGroupBox(QStringLiteral(" Gesprächsoptionen "), this), "GroupBox");
    EntryDate = Named(new QLineEdit(GroupBox), "EntryDate");
    EntryTimeFrom = Named(new QLineEdit(GroupBox), "EntryTimeFrom");
    EntryTimeTo = Named(new QLineEdit(GroupBox), "EntryTimeTo");
    EntryConnectTime = Named(new QLineEdit(GroupBox), "EntryConnectTime");
    // The masks use the engine's separators because the same characters are expected again when
    // the fields are checked, rewritten and converted to seconds.
    const char dateSep = engine_.Locale.DateSeparator, timeSep = engine_.Locale.TimeSeparator;
    SetDateMask(EntryDate, dateSep);
    for (QLineEdit* e : {EntryTimeFrom, EntryTimeTo, EntryConnectTime}) SetTimeMask(e, timeSep, true);
    FTagBtn = Named(new TMySpeedButton(GroupBox), "FTagBtn");
    FTagBtn->setText(QStringLiteral("Feiertag"));
    FTagBtn->setToolTip(QStringLiteral("Tarife für gesetzliche\nFeiertage aktivieren."));
    CWBtn = Named(new TMySpeedButton(GroupBox), "CWBtn");
    CWBtn->setText(QStringLiteral("CityWeekend"));
    CWBtn->setToolTip(QStringLiteral("CityWeekend Tarif\nverwenden."));
    // Toggles that stay down: they keep their button face, so they do not read as labels.
    for (QToolButton* b : {FTagBtn, CWBtn}) {
        b->setCheckable(true);
        b->setAutoRaise(false);
    }

    auto* fields = new QGridLayout(GroupBox);
    fields->addWidget(new QLabel(QStringLiteral("Datum:"), GroupBox), 0, 0);
    fields->addWidget(EntryDate, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("von:"), GroupBox), 1, 0);
    fields->addWidget(EntryTimeFrom, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("bis:"), GroupBox), 1, 2);
    fields->addWidget(EntryTimeTo, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("Dauer:"), GroupBox), 2, 0);
    fields->addWidget(EntryConnectTime, 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("Stunde(n)"), GroupBox), 2, 2);
    fields->addWidget(FTagBtn, 0, 4);
    fields->addWidget(CWBtn, 1, 4);

    GB = Named(new QGroupBox(QStringLiteral(" Region "), this), "GB");
    RegionGroup = Named(new TMyCheckListBox(GB), "RegionGroup");
    RegionGroup->SetCheckKind(ckRadioButtons);
    // The row number is the group number that SelectedRegionGroup returns and CalcBtnClick passes
    // to PriceGroup, so the order of the captions must match the groups.
    for (const char* caption : kRegionGroupCaptions) RegionGroup->Add(QString::fromUtf8(caption));
    RegionGroup->SetCheckedIndex(0);
    (new QVBoxLayout(GB))->addWidget(RegionGroup);

    CheapList = Named(new QTreeWidget(this), "CheapList");
    SetUpResultList(CheapList, {QStringLiteral("Verbindungspreis"), QStringLiteral("Anbieter"), QStringLiteral("Tarifzone")},
                    {105, 140, 200});

    PhoneProviderSelectBtn = Named(new QPushButton(QStringLiteral("Anbieter wählen"), this), "PhoneProviderSelectBtn");
    CalcBtn = Named(new QPushButton(QStringLiteral("Berechnen"), this), "CalcBtn");
    PrintBtn = Named(new QPushButton(QStringLiteral("Drucken"), this), "PrintBtn");
    CloseBtn = Named(new QPushButton(QStringLiteral("Schließen"), this), "CloseBtn");
    // Off until there are results; from then on CheapListChange sets the state whenever the list's
    // model changes.
    PrintBtn->setEnabled(false);
    MomentLabel = Named(new QLabel(QStringLiteral("Bitte warten..."), this), "MomentLabel");
    ProgressBar = Named(new QProgressBar(this), "ProgressBar");
    ProgressBar->setRange(0, 100);
    MomentLabel->hide();
    ProgressBar->hide();
    // One adapter around the bar serves both long operations, the loading in ShowTimerTimer and
    // the pricing in CalcBtnClick.
    progress_ = std::make_unique<ToolProgressBar>(ProgressBar);

    auto* top = new QHBoxLayout;
    top->addWidget(GroupBox, 1);
    top->addWidget(GB, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MomentLabel);
    buttons->addWidget(ProgressBar, 1);
    for (QPushButton* b : {PhoneProviderSelectBtn, CalcBtn, PrintBtn, CloseBtn}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(CheapList, 1);
    layout->addLayout(buttons);

    connect(PhoneProviderSelectBtn, &QPushButton::clicked, this, [this] { PhoneProviderSelectBtnClick(); });
    connect(CalcBtn, &QPushButton::clicked, this, [this] { CalcBtnClick(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(2); });
    // Moving to another row, by mouse or by keyboard, also checks it, so the highlighted row and
    // the radio button agree.
    connect(RegionGroup, &QListWidget::currentRowChanged, this, [this] { RegionGroupClick(); });
    // Added rows, removed rows and a reset are separate model signals. QTreeWidget::clear reports
    // itself as a reset, so without the third connection the print button would stay enabled over
    // an emptied list.
    connect(CheapList->model(), &QAbstractItemModel::rowsInserted, this, [this] { CheapListChange(); });
    connect(CheapList->model(), &QAbstractItemModel::rowsRemoved, this, [this] { CheapListChange(); });
    connect(CheapList->model(), &QAbstractItemModel::modelReset, this, [this] { CheapListChange(); });
    for (QLineEdit* e : {EntryDate, EntryTimeFrom, EntryTimeTo, EntryConnectTime}) {
        EnterMovesFocus(e);
        e->installEventFilter(this);
    }

    // The date of today, the time now; the duration one minute.
    const LocalDateTime now = clock().now();
    EntryDate->setText(DateText(now.day, now.month, now.year, dateSep));
    EntryTimeFrom->setText(timeText(now.hour, now.minute, now.second));
    EntryTimeTo->setText(EntryTimeFrom->text());
    EntryConnectTime->setText(timeText(0, 1, 0));
    // The font has to be set before the minimum width below is worked out, because the size hint
    // of the captions depends on it.
    ApplyFormFont(this, engine_.Ini);
    // Every region's caption whole, also when a scroll bar appears beside them.
    RegionGroup->setMinimumWidth(RegionGroup->sizeHintForColumn(0) + 2 * RegionGroup->frameWidth() +
                                 RegionGroup->verticalScrollBar()->sizeHint().width());
    // F1: the topic of the control, else of its nearest parent that has one, else nothing.
    const std::pair<QWidget*, std::uint32_t> topics[] = {
        {EntryDate, help::kCompareDate},          {EntryTimeFrom, help::kCompareTimes},
        {EntryTimeTo, help::kCompareTimes},       {EntryConnectTime, help::kCompareTimes},
        {FTagBtn, help::kCompareOptions},         {CWBtn, help::kCompareOptions},
        {RegionGroup, help::kCompareRegion},      {CheapList, help::kCompareList},
        {PhoneProviderSelectBtn, help::kCompareProviders}, {CalcBtn, help::kCompareCalculate},
        {PrintBtn, help::kComparePrint},          {CloseBtn, help::kClose}};
    for (const auto& [control, topic] : topics) control->setProperty("helpContext", topic);
    InstallFormHelp(this, engine_.Services.help);
}

TTarifCompareDlg::~TTarifCompareDlg() {
    // The list's model empties itself when the list goes; this window is gone by then.
    CheapList->model()->disconnect(this);
}

// Pads each part to two digits, so 7, 5 and 0 with ':' give "07:05:00". The result has eight
// characters, which is the length the field checks insist on.
QString TTarifCompareDlg::timeText(int h, int m, int s) const {
    const QChar sep(engine_.Locale.TimeSeparator);
    return QStringLiteral("%1%2%3%4%5")
        .arg(h, 2, 10, QChar('0'))
        .arg(sep)
        .arg(m, 2, 10, QChar('0'))
        .arg(sep)
        .arg(s, 2, 10, QChar('0'));
}

std::int64_t TTarifCompareDlg::seconds(const QLineEdit* edit) const {
    return engine_.TimeTextToSeconds(MaskedText(edit).toStdString());
}

// True only for a field with no digit at all: the mask's separators stand between pairs of blanks.
// A partly filled field is not blank and is left to the validity checks.
bool TTarifCompareDlg::blankTime(const QLineEdit* edit) const {
    const QChar sep(engine_.Locale.TimeSeparator);
    return MaskedText(edit) == QStringLiteral("  ") + sep + QStringLiteral("  ") + sep + QStringLiteral("  ");
}

// Runs the check that belongs to the field being left. The check may rewrite the text, show a
// message or put the focus back into the field.
bool TTarifCompareDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && IsLeavingField(event)) {
        if (watched == EntryDate) EntryDateExit();
        else if (watched == EntryTimeFrom) EntryTimeFromExit();
        else if (watched == EntryTimeTo) EntryTimeToExit();
        else if (watched == EntryConnectTime) EntryConnectTimeExit();
    }
    return QDialog::eventFilter(watched, event);
}

// Disabling GroupBox also disables the entry fields and the two toggles inside it. CloseBtn does
// double duty, since its enabled state is what FormCloseQuery answers with. PrintBtn is left out
// because it follows the contents of the list.
void TTarifCompareDlg::setBusy(bool busy) {
    for (QWidget* w : {static_cast<QWidget*>(RegionGroup), static_cast<QWidget*>(CalcBtn),
                       static_cast<QWidget*>(PhoneProviderSelectBtn), static_cast<QWidget*>(CloseBtn),
                       static_cast<QWidget*>(GroupBox), static_cast<QWidget*>(CheapList)})
        w->setEnabled(!busy);
    MomentLabel->setVisible(busy);
    ProgressBar->setVisible(busy);
    if (busy) ProgressBar->setValue(0);
}

// There is no separate busy flag: the dialog may close exactly when setBusy has not disabled this
// button. Code that disables CloseBtn for another reason would block closing as well.
bool TTarifCompareDlg::FormCloseQuery() const { return CloseBtn->isEnabled(); }

void TTarifCompareDlg::ShowTimerTimer() {
    // Stopped before the load begins, so that one start of the timer leads to one load.
    ShowTimer->stop();
    setBusy(true);
    const bool loaded = tool_.Load(progress_.get());
    // Unlocked before the message and before closeIfPending, since FormCloseQuery answers no as
    // long as CloseBtn is disabled.
    setBusy(false);
    if (!loaded) {
        error("Konnte keine Telefonanbieter finden!");
        closePending_ = true;
    }
    closeIfPending();
}

// A readable date is written back in the form DateText gives it, which CalcBtnClick relies on when
// it cuts out the year. Otherwise dateValid_ turns false and, after the message, the focus returns
// to the field.
void TTarifCompareDlg::EntryDateExit() {
    const char sep = engine_.Locale.DateSeparator;
    int day = 0, month = 0, year = 0;
    dateValid_ = ReadDateText(MaskedText(EntryDate), sep, day, month, year);
    if (dateValid_) {
        EntryDate->setText(DateText(day, month, year, sep));
        return;
    }
    const std::string s(1, sep);
    error("Ungültiges Datum. Datum in der Form TT" + s + "MM" + s + "JJJJ angeben.");
    EntryDate->setFocus();
}

// Shared check for the start and end fields; valid refers to the caller's own flag. With ':' as
// separator, "9 : 5:0 " is read as 9, 5 and 0 and rewritten as "09:05:00". A part that is missing
// or out of range, such as hour 24, leads to the message at the end and puts the focus back.
void TTarifCompareDlg::timeExit(QLineEdit* edit, bool& valid, const char* field) {
    const QString text = MaskedText(edit);
    const auto h = wholeNumber(text.mid(0, 2)), m = wholeNumber(text.mid(3, 2)), s = wholeNumber(text.right(2));
    // The length and the presence of all three parts are tested first, so the range tests never
    // dereference an empty optional.
    valid = text.size() == 8 && h && m && s && *h <= 23 && *m <= 59 && *s <= 59;
    if (valid) {
        edit->setText(timeText(*h, *m, *s));
        // Zero duration is the default and stays when the other time field is still blank. Only
        // with both times filled does ComputeDuration decide, and an empty result from it means
        // the duration is not allowed.
        std::optional<std::string> duration = "00" + std::string(1, engine_.Locale.TimeSeparator) + "00" +
                                              std::string(1, engine_.Locale.TimeSeparator) + "00";
        if (!blankTime(EntryTimeFrom) && !blankTime(EntryTimeTo))
            duration = ComputeDuration(seconds(EntryTimeFrom), seconds(EntryTimeTo), engine_.Locale.TimeSeparator);
        if (duration) {
            EntryConnectTime->setText(q(*duration));
            return;
        }
        // The time itself was readable, but the pair is not usable, so the flag is withdrawn to
        // stop CalcBtnClick. The focus is not moved here, because either field may be the one to
        // change.
        valid = false;
        error("Die Verbindungsdauer darf 23 Stunden 59 Minuten und 59 Sekunden nicht überschreiten.");
        return;
    }
    const std::string sep(1, engine_.Locale.TimeSeparator);
    error(std::string("Ungültige Uhrzeit im Feld \"") + field + "\". Uhrzeit in der Form HH" + sep + "MM" + sep +
          "SS angeben.");
    edit->setFocus();
}

void TTarifCompareDlg::EntryTimeFromExit() { timeExit(EntryTimeFrom, fromValid_, "Von"); }

void TTarifCompareDlg::EntryTimeToExit() { timeExit(EntryTimeTo, toValid_, "Bis"); }

// Works in the opposite direction to timeExit: the start time stays fixed and the end time is
// derived from the duration. The same limits apply, up to 23:59:59.
void TTarifCompareDlg::EntryConnectTimeExit() {
    const QString text = MaskedText(EntryConnectTime);
    const auto h = wholeNumber(text.mid(0, 2)), m = wholeNumber(text.mid(3, 2)), s = wholeNumber(text.right(2));
    durationValid_ = text.size() == 8 && h && m && s && *h <= 23 && *m <= 59 && *s <= 59;
    if (durationValid_) {
        EntryConnectTime->setText(timeText(*h, *m, *s));
        // No end time can be derived without a start. durationValid_ stays true here; the blank
        // start field fails its own check when CalcBtnClick runs it.
        if (blankTime(EntryTimeFrom)) {
            EntryTimeTo->setText(timeText(0, 0, 0));
            error("Bitte geben Sie eine Uhrzeit im Feld \"Von\" an.");
            EntryTimeFrom->setFocus();
            return;
        }
        // The duration is passed in seconds: 01:30:15 becomes 3600 + 1800 + 15 = 5415.
        EntryTimeTo->setText(
            q(ComputeTimeTo(seconds(EntryTimeFrom), *h * 3600 + *m * 60 + *s, engine_.Locale.TimeSeparator)));
        return;
    }
    const std::string sep(1, engine_.Locale.TimeSeparator);
    error("Die Abgabe im Feld \"Verbindungsdauer\" ist ungültig! Verbindungsdauer in der Form HH" + sep + "MM" + sep +
          "SS angeben.");
    EntryConnectTime->setFocus();
}

void TTarifCompareDlg::RegionGroupClick() {
    // The current row is -1 when no row is current; the checked region is then kept.
    const int row = RegionGroup->currentRow();
    if (row >= 0) RegionGroup->SetCheckedIndex(row);
}

// A negative index, meaning no checked row, falls back to the first group, so the result can be
// used as a group number without a further test.
int TTarifCompareDlg::SelectedRegionGroup() const { return std::max(0, RegionGroup->CheckedIndex()); }

// Row i of the dialog stands for structures[i], both when filling the list and when reading it
// back, so the order must not change in between. The Active flags are written only after OK; any
// other way out leaves them untouched. Results already listed stay as they are until the next
// calculation.
void TTarifCompareDlg::PhoneProviderSelectBtnClick() {
    TPhoneProviderSelectDlg dlg(this);
    ApplyFormFont(&dlg, engine_.Ini);
    auto& structures = tool_.Structures();
    for (std::size_t i = 0; i < structures.size(); ++i) {
        dlg.SelLB->Add(q(structures[i].Info.FileInfo.Title));
        dlg.SelLB->SetChecked(static_cast<int>(i), structures[i].Info.Active);
    }
    if (ExecModal(dlg) != 1) return;
    for (std::size_t i = 0; i < structures.size(); ++i)
        structures[i].Info.Active = dlg.SelLB->GetChecked(static_cast<int>(i));
}

// The list items hold indices into rows_, so both are emptied together. Clearing the list also
// disables printing through CheapListChange.
void TTarifCompareDlg::ClearResultList() {
    CheapList->clear();
    rows_.clear();
}

void TTarifCompareDlg::CalcBtnClick() {
    ClearResultList();
    // All four checks run again because the flags may be out of date: a field may have been
    // changed without being left, or one time corrected after the pair was refused. The duration
    // comes last, as the two time checks rewrite it. Old results are already gone, so a failed
    // check leaves an empty list.
    EntryDateExit();
    EntryTimeFromExit();
    EntryTimeToExit();
    EntryConnectTimeExit();
    if (!dateValid_ || !fromValid_ || !toValid_ || !durationValid_) {
        error("Legen Sie zuerst die Werte für \"Datum\", \"von\" und \"bis\" fest!");
        return;
    }
    const QString date = MaskedText(EntryDate);
    // The last four characters of the checked date are the year; it has to be set before
    // PriceGroup runs.
    tool_.SetHolidayYear(date.right(4).toInt());
    const int group = SelectedRegionGroup();
    setBusy(true);
    ToolCall call;
    call.DateText = date.toStdString();
    // A valid time is at most 23:59:59, that is 86399 seconds, so the cast to 32 bits loses
    // nothing.
    call.StartSecond = static_cast<std::int32_t>(seconds(EntryTimeFrom));
    call.EndSecond = static_cast<std::int32_t>(seconds(EntryTimeTo));
    call.ForceHoliday = FTagBtn->isChecked();
    call.CityWeekend = CWBtn->isChecked();
    call.InstantDiscount = engine_.Ini.SRACTIVE;
    TTariffTool::Walk walk;
    walk.Progress = progress_.get();
    rows_ = tool_.PriceGroup(group, call, walk);
    // Sorted before the costs are collected, so that costTexts[i], rows_[i] and list row i all
    // belong to the same result.
    SortByCost(rows_);
    std::vector<double> costs;
    for (const TCalcInfo& r : rows_) costs.push_back(r.Cost);
    // The engine gets the whole column in one call and returns the texts in the order of the
    // costs.
    const std::vector<std::string> costTexts = engine_.CostColumnTexts(costs);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const TCalcInfo& r = rows_[i];
        // r.Structure is an index into the loaded structures and leads to the provider's title.
        auto* item = new QTreeWidgetItem(
            {q(costTexts[i]), q(tool_.Structures()[static_cast<std::size_t>(r.Structure)].Info.FileInfo.Title),
             q(r.Text)});
        // Ties the visible row to its full result in rows_.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
        CheapList->addTopLevelItem(item);
    }
    FitResultList();
    // The controls are released before the message about an empty result, so the dialog is usable
    // again once it is dismissed.
    setBusy(false);
    if (rows_.empty()) error("Keine passenden Tarife gefunden!");
    closeIfPending();
}

void TTarifCompareDlg::CheapListChange() { PrintBtn->setEnabled(CheapList->topLevelItemCount() > 0); }

void TTarifCompareDlg::PrintBtnClick() {
    // CheapListChange already keeps the button off for an empty list; this check also covers a
    // direct call.
    if (CheapList->topLevelItemCount() == 0) {
        messages().ProgMsgBox("Die Liste enthält keine Einträge!", "Kalmora 3.75", mkFehler, mbOK);
        return;
    }
    PrintList(CheapList, QStringLiteral("Kalmora druckt Tarifvergleich"),
              QStringLiteral("Kalmora Tarifvergleich für den ") + MaskedText(EntryDate) + ' ' + MaskedText(EntryTimeFrom) +
                  QStringLiteral(" - ") + MaskedText(EntryTimeTo) + QStringLiteral(" Uhr"),
              QStringLiteral("Anbieter"));
}

// The dialog lives on the stack for the length of the modal run and keeps a reference to the
// engine, which must outlive it. The return value is the code given to done, 2 for the close
// button.
int RunTarifCompareDialog(TTarifManagerClass& engine, const TextPrinterChooser& printer, QWidget* parent) {
    TTarifCompareDlg dlg(engine, printer, parent);
    return ExecModal(dlg);
}

} // namespace kalmora
