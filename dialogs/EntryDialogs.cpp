/*
 * Lets the user edit one telephone connection and the categories it can be filed under. Fill puts
 * the values into the form, Values reads them back, and ApplyEntryForm copies such values into a
 * connection record. Start, end and duration depend on each other: leaving a time field recomputes
 * the duration, and leaving the duration recomputes the end. SaveBtnClick repeats the checks in a
 * fixed order before it accepts. Category changes go straight to the engine and are saved when the
 * category window closes.
 */
#include "dialogs/EntryDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "components/Panels.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/ConnectionRecord.h"
#include "engine/TTarifManagerClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

namespace kalmora {

// ---- field rules -------------------------------------------------------------------------------

namespace entryform {

namespace {
// Accepts plain digits only, so a sign, a blank or an empty text fails. On failure value may hold
// the digits read so far. The callers pass at most eight characters, which cannot overflow an int.
bool digits(const std::string& s, int& value) {
    if (s.empty()) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}
// Reads the digits at positions 0, 3 and 6 and does not look at the characters between them. The
// size test comes first, because substr throws when it starts behind the end of the text.
bool clockParts(const std::string& text, int& h, int& m, int& s) {
    return text.size() == 8 && digits(text.substr(0, 2), h) && digits(text.substr(3, 2), m) &&
           digits(text.substr(6, 2), s);
}
} // namespace

// Takes a ten-character text such as "05.03.2001", with the separators found at 2 and 5. The three
// outputs may already be overwritten when the result is false, so a caller must test the result
// before using them.
bool ParseDate(const std::string& text, char sep, int& day, int& month, int& year) {
    if (text.size() != 10) return false;
    const auto first = text.find(sep);
    if (first == std::string::npos) return false;
    const auto second = text.find(sep, first + 1);
    if (second == std::string::npos) return false;
    if (!digits(text.substr(0, first), day) || !digits(text.substr(first + 1, 2), month) ||
        !digits(text.substr(second + 1), year) || text.size() - second - 1 != 4)
        return false;
    // IsPlausibleEntryDate receives the date as digits without separators: 5, 3 and 2001 become
    // "05032001".
    char ddmmyyyy[16];
    std::snprintf(ddmmyyyy, sizeof ddmmyyyy, "%02d%02d%04d", day, month, year);
    return day > 0 && day < 100 && month > 0 && year >= 1000 && IsPlausibleEntryDate(ddmmyyyy);
}

// "01:02:03" gives 3600 + 120 + 3 = 3723. On failure seconds keeps its old value; Values,
// computeDuration and computeEnd rely on that and start from a default. The largest result is
// 86399, since "24:00:00" is refused.
bool ParseTimeOfDay(const std::string& text, int& seconds) {
    int h = 0, m = 0, s = 0;
    if (!clockParts(text, h, m, s) || h > 23 || m > 59 || s > 59) return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

bool ParseDuration(const std::string& text, int& seconds) { return ParseTimeOfDay(text, seconds); }

// Hours above 23 are written as 00, so 86400, which EndOf can return, appears as "00:00:00".
std::string ClockText(int seconds, char sep) {
    int h = seconds / 3600;
    if (h > 23) h = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", h, sep, seconds / 60 % 60, sep, seconds % 60);
    return buf;
}

// An end before the start is taken to lie on the next day: from 86370 (23:59:30) to 10 (00:00:10)
// the difference is -86360, plus 86400 gives 40 seconds. Equal times give 0. A span longer than
// 86399 gives -1, as from 0 to 86400.
int DurationBetween(int start, int end) {
    int d = end - start;
    if (d < 0) d += 86400;
    return d > 86399 ? -1 : d;
}

// The counterpart of DurationBetween: 86370 + 40 = 86410 wraps to 10. A sum of exactly 86400 is
// not wrapped, and ClockText shows it as midnight.
int EndOf(int start, int duration) {
    int end = start + duration;
    if (end > 86400) end -= 86400;
    return end;
}

// Works by exclusion and is case-sensitive: a name without one of these three words counts as
// data, and so does an empty name. SaveBtnClick uses the answer to decide whether the lead time
// matters.
bool IsDataMedium(const std::string& medium) {
    return medium.find("Voice") == std::string::npos && medium.find("Fax") == std::string::npos &&
           medium.find("Unbekannt") == std::string::npos;
}

} // namespace entryform

// Overwrites just the parts of the record that the form edits. The lists of zones, media and
// providers, the chosen provider entry and the tariff file are not copied from here.
void ApplyEntryForm(const EntryFormValues& form, ConnectionValues& v) {
    v.date = StripDateSeparators(form.date);
    v.start = form.start;
    v.end = form.end;
    v.zoneName = form.zone;
    v.medium = form.medium;
    v.target = form.target;
    v.categoryId = form.category;
    // Changes one bit and leaves the others alone, so flags that the form does not show survive.
    // With flags 5, switching bit 4 off gives 1, and switching bit 2 on gives 7.
    auto set = [&](std::uint8_t bit, bool on) { v.flags = on ? (v.flags | bit) : (v.flags & ~bit); };
    set(cfHoliday, form.holiday);
    set(cfCityWeekend, form.cityWeekend);
    set(cfCityPlus, form.cityPlus);
    set(cfSofortrabatt, form.sofortrabatt);
    set(cfIsdnBundling, form.isdnBundling);
    set(cfProviderCharged, form.provider);
    // The instant discount is held twice in the record, as a flag bit and as this number, and both
    // must agree.
    v.sofortrabatt = form.sofortrabatt ? 1 : 0;
}

// ---- TEntryEditDlg -----------------------------------------------------------------------------

namespace {

// With a mask, QLineEdit::text() drops unfilled places but keeps the separators. A half-filled
// clock is therefore shorter than eight characters and fails to parse.
QLineEdit* maskedField(QWidget* parent, const char* name, const QString& mask) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setInputMask(mask);
    return e;
}

QComboBox* combo(QWidget* parent, const char* name, bool editable = false) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    return c;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QToolButton* speedButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon) {
    auto* b = new TMySpeedButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}

// A text that is not in the list gives index -1 and clears the selection, which for the zone and
// medium boxes also keeps the save button disabled.
void chooseText(QComboBox* box, const std::string& text) {
    box->setCurrentIndex(box->findText(toQ(text)));
}

} // namespace

// Builds the form and fills what does not depend on an entry: the phonebook targets and the
// categories. The zone, medium and provider boxes stay empty until Fill loads them.
TEntryEditDlg::TEntryEditDlg(TTarifManagerClass& engine, IEntryFormServices& services, QWidget* parent)
    : QDialog(parent), engine_(engine), services_(services) {
    setObjectName(QStringLiteral("EntryEditDlg"));
    setWindowTitle(QStringLiteral("Eintrag"));
    const QChar ds = QLatin1Char(engine_.Locale.DateSeparator), ts = QLatin1Char(engine_.Locale.TimeSeparator);
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto label = [&](const QString& text, int r, int c) { grid->addWidget(new QLabel(text, this), r, c); };

    label(QStringLiteral("Datum:"), row, 0);
    // With "." as separator the mask is "99.99.9999;_"; the part after the semicolon is the
    // character shown for an unfilled place.
    EntryDate = maskedField(this, "EntryDate", QStringLiteral("99") + ds + QStringLiteral("99") + ds + QStringLiteral("9999;_"));
    grid->addWidget(EntryDate, row++, 1);
    const QString clockMask = QStringLiteral("99") + ts + QStringLiteral("99") + ts + QStringLiteral("99;_");
    label(QStringLiteral("von:"), row, 0);
    EntryTimeFrom = maskedField(this, "EntryTimeFrom", clockMask);
    grid->addWidget(EntryTimeFrom, row, 1);
    label(QStringLiteral("bis:"), row, 2);
    EntryTimeTo = maskedField(this, "EntryTimeTo", clockMask);
    grid->addWidget(EntryTimeTo, row++, 3);
    label(QStringLiteral("Verbindungsdauer:"), row, 0);
    EntryConnectTime = maskedField(this, "EntryConnectTime", clockMask);
    grid->addWidget(EntryConnectTime, row, 1);
    label(QStringLiteral("Stunde(n)"), row++, 2);

    label(QStringLiteral("Tarifzone"), row, 0);
    EntryTarifzoneCB = combo(this, "EntryTarifzoneCB");
    grid->addWidget(EntryTarifzoneCB, row, 1, 1, 2);
    TarifSelectBtn = speedButton(this, "TarifSelectBtn", QStringLiteral("Andere Telefonanbieter..."),
                                 QStyle::SP_FileDialogContentsView);
    grid->addWidget(TarifSelectBtn, row++, 3);
    label(QStringLiteral("Medium"), row, 0);
    MediaTypeCB = combo(this, "MediaTypeCB");
    grid->addWidget(MediaTypeCB, row++, 1, 1, 3);
    label(QStringLiteral("Ziel der Verbindung:"), row, 0);
    // This box is editable, so a target that is not in the phonebook can be typed in.
    TargetNameEdit = combo(this, "TargetNameEdit", true);
    grid->addWidget(TargetNameEdit, row++, 1, 1, 3);
    label(QStringLiteral("Kategorie:"), row, 0);
    CatCB = combo(this, "CatCB");
    grid->addWidget(CatCB, row, 1, 1, 2);
    AddBtn = new QPushButton(QStringLiteral("Hinzufügen..."), this);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    AddBtn->setAutoDefault(false);
    grid->addWidget(AddBtn, row++, 3);

    CPCheckBox = check(this, "CPCheckBox", QStringLiteral(" City&Plus, wenn möglich"));
    FeiertagCheckBox = check(this, "FeiertagCheckBox", QStringLiteral(" Tarif für gesetzliche &Feiertage"));
    CWCheckBox = check(this, "CWCheckBox", QStringLiteral(" City&Weekend, wenn möglich "));
    SRabattCheckBox = check(this, "SRabattCheckBox", QStringLiteral(" &Sofortrabatt aktivieren"));
    ISDNDoubleCheckBox = check(this, "ISDNDoubleCheckBox", QStringLiteral(" &ISDN Kanalbündelung"));
    grid->addWidget(CPCheckBox, row, 0, 1, 2);
    grid->addWidget(FeiertagCheckBox, row++, 2, 1, 2);
    grid->addWidget(CWCheckBox, row, 0, 1, 2);
    grid->addWidget(SRabattCheckBox, row++, 2, 1, 2);
    grid->addWidget(ISDNDoubleCheckBox, row++, 0, 1, 2);
    ProviderCheckBox = check(this, "ProviderCheckBox", QStringLiteral(" Provider &aktivieren"));
    grid->addWidget(ProviderCheckBox, row, 0);
    ProvidersCB = combo(this, "ProvidersCB");
    grid->addWidget(ProvidersCB, row, 1, 1, 2);
    ProviderCfgBtn = speedButton(this, "ProviderCfgBtn", QStringLiteral("Provider hinzufügen/entfernen"),
                                 QStyle::SP_FileDialogDetailedView);
    grid->addWidget(ProviderCfgBtn, row++, 3);
    ChannelBundlingLabel = new QLabel(
        QStringLiteral("Genaue Nachberechnung unmöglich, da teilweise die Kanalbündelung verwendet wurde!"), this);
    ChannelBundlingLabel->setObjectName(QStringLiteral("ChannelBundlingLabel"));
    ChannelBundlingLabel->setWordWrap(true);
    ChannelBundlingLabel->setVisible(false);
    grid->addWidget(ChannelBundlingLabel, row++, 0, 1, 4);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    SaveBtn = new QPushButton(QStringLiteral("Speichern"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    // No button of the form takes Enter as its own, so pressing Enter in a field cannot save or
    // cancel by accident.
    SaveBtn->setAutoDefault(false);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, row, 0, 1, 4);

    // The exit checks in eventFilter depend on this registration. A new field that needs a check
    // must be added here as well as there.
    for (QWidget* w : std::initializer_list<QWidget*>{EntryDate, EntryTimeFrom, EntryTimeTo, EntryConnectTime,
                                                      EntryTarifzoneCB, MediaTypeCB, TargetNameEdit, CatCB}) {
        EnterMovesFocus(w);
        w->installEventFilter(this);
    }

    // The target box lists the phonebook's entries as "number - name".
    if (IPhonebook* book = engine_.Services.phonebook) {
        const auto names = book->EntryNames();
        const auto numbers = book->EntryPhoneNumbers();
        // Names and numbers are two lists paired by position; the loop stops at the end of the
        // shorter one.
        for (std::size_t i = 0; i < names.size() && i < numbers.size(); ++i)
            TargetNameEdit->addItem(toQ(numbers[i] + " - " + names[i]));
    }
    // A combo box selects its first item when it is filled, so the selection is taken back here
    // and the target starts empty.
    TargetNameEdit->setCurrentIndex(-1);
    FillCategories();
    CatCB->setCurrentIndex(-1);

    connect(EntryTarifzoneCB, &QComboBox::currentIndexChanged, this, &TEntryEditDlg::updateSaveEnabled);
    connect(MediaTypeCB, &QComboBox::currentIndexChanged, this, &TEntryEditDlg::updateSaveEnabled);
    // The provider box can be used only while the switch is on. Switching it on also picks the
    // first provider if none is chosen, so that an active switch has a provider whenever the list
    // has one.
    connect(ProviderCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        ProvidersCB->setEnabled(on);
        if (on && ProvidersCB->currentIndex() < 0 && ProvidersCB->count() > 0) ProvidersCB->setCurrentIndex(0);
    });
    connect(SaveBtn, &QPushButton::clicked, this, &TEntryEditDlg::SaveBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(TarifSelectBtn, &QToolButton::clicked, this, &TEntryEditDlg::TarifSelectBtnClick);
    connect(AddBtn, &QPushButton::clicked, this, &TEntryEditDlg::AddBtnClick);
    connect(ProviderCfgBtn, &QToolButton::clicked, this, &TEntryEditDlg::ProviderCfgBtnClick);
    // Help over a speed button shows the button's own context ("helpContext"), F1 elsewhere the
    // focused control's.
    InstallFormHelp(this, engine_.Services.help);
    ApplyFormFont(this, engine_.Ini);
}

// There is just an OK button, so the answer carries no information and is dropped.
void TEntryEditDlg::say(const std::string& text, int kind) {
    MessagesOr(engine_.Services.messages).ProgMsgBox(text, {}, kind, mbOK);
}

void TEntryEditDlg::Fill(const EntryFormValues& v) {
    const char ds = engine_.Locale.DateSeparator, ts = engine_.Locale.TimeSeparator;
    // Separators are stripped first, so the date may come with or without them. Eight characters
    // are regrouped, "05032001" to "05.03.2001"; a text of another length leaves the field empty.
    const std::string date = StripDateSeparators(v.date);
    EntryDate->setText(date.size() == 8 ? toQ(date.substr(0, 2) + ds + date.substr(2, 2) + ds + date.substr(4))
                                        : QString());
    EntryTimeFrom->setText(toQ(entryform::ClockText(v.start, ts)));
    EntryTimeTo->setText(toQ(entryform::ClockText(v.end, ts)));
    // The duration is derived from start and end, not taken from the values; a span that is too
    // long appears as 00:00:00.
    const int d = entryform::DurationBetween(v.start, v.end);
    EntryConnectTime->setText(toQ(entryform::ClockText(d < 0 ? 0 : d, ts)));
    EntryTarifzoneCB->clear();
    for (const auto& z : v.zones) EntryTarifzoneCB->addItem(toQ(z));
    chooseText(EntryTarifzoneCB, v.zone);
    MediaTypeCB->clear();
    for (const auto& m : v.media) MediaTypeCB->addItem(toQ(m));
    chooseText(MediaTypeCB, v.medium);
    TargetNameEdit->setEditText(toQ(v.target));
    // An unknown category id gives -1, which max turns into row 0, "Keine Kategorie". Values would
    // then return category 0 for this entry.
    CatCB->setCurrentIndex(std::max(0, CatCB->findData(v.category)));
    CPCheckBox->setChecked(v.cityPlus);
    FeiertagCheckBox->setChecked(v.holiday);
    CWCheckBox->setChecked(v.cityWeekend);
    SRabattCheckBox->setChecked(v.sofortrabatt);
    ISDNDoubleCheckBox->setChecked(v.isdnBundling);
    // The providers must be loaded before the switch is set, because the next line lets it be on
    // only if the list has entries.
    fillProviders(v.providerEntries, v.providerEntry);
    ProviderCheckBox->setChecked(v.provider && ProvidersCB->count() > 0);
    // No control shows the tariff file. It is kept here so that Values can hand it back, unless
    // TarifSelectBtnClick replaces it in the meantime.
    tariffFile_ = v.tariffFile;
    updateSaveEnabled();
}

// Reads the controls as they stand and checks nothing. A time that does not parse leaves the
// default of EntryFormValues, so the result is meant for use after a successful save.
EntryFormValues TEntryEditDlg::Values() const {
    EntryFormValues v;
    // The date still has its separators at this point; ApplyEntryForm strips them.
    v.date = fromQ(EntryDate->text());
    entryform::ParseTimeOfDay(fromQ(EntryTimeFrom->text()), v.start);
    entryform::ParseTimeOfDay(fromQ(EntryTimeTo->text()), v.end);
    for (int i = 0; i < EntryTarifzoneCB->count(); ++i) v.zones.push_back(fromQ(EntryTarifzoneCB->itemText(i)));
    v.zone = fromQ(EntryTarifzoneCB->currentText());
    for (int i = 0; i < MediaTypeCB->count(); ++i) v.media.push_back(fromQ(MediaTypeCB->itemText(i)));
    v.medium = fromQ(MediaTypeCB->currentText());
    v.target = fromQ(TargetNameEdit->currentText().trimmed());
    // Without a selection currentData() is invalid and converts to 0, the id of "Keine Kategorie".
    v.category = static_cast<std::uint8_t>(CatCB->currentData().toInt());
    v.cityPlus = CPCheckBox->isChecked();
    v.holiday = FeiertagCheckBox->isChecked();
    v.cityWeekend = CWCheckBox->isChecked();
    v.provider = ProviderCheckBox->isChecked();
    for (int i = 0; i < ProvidersCB->count(); ++i) v.providerEntries.push_back(fromQ(ProvidersCB->itemText(i)));
    v.providerEntry = fromQ(ProvidersCB->currentText());
    v.sofortrabatt = SRabattCheckBox->isChecked();
    v.isdnBundling = ISDNDoubleCheckBox->isChecked();
    v.tariffFile = tariffFile_;
    return v;
}

void TEntryEditDlg::fillProviders(const std::vector<std::string>& entries, const std::string& choose) {
    ProvidersCB->clear();
    for (const auto& e : entries) ProvidersCB->addItem(toQ(e));
    // Keeps the wanted provider if it is still listed, else takes the first one, and -1 when the
    // list is empty.
    int i = ProvidersCB->findText(toQ(choose));
    ProvidersCB->setCurrentIndex(i >= 0 ? i : (ProvidersCB->count() > 0 ? 0 : -1));
    ProviderCheckBox->setEnabled(ProvidersCB->count() > 0);
    ProvidersCB->setEnabled(ProviderCheckBox->isChecked());
}

void TEntryEditDlg::showEvent(QShowEvent* event) {
    // Results of an earlier showing must not count, so the check flags start as false and are set
    // again by the exit checks.
    dateOk_ = fromOk_ = toOk_ = durationOk_ = result_ = false;
    updateSaveEnabled();
    ProvidersCB->setEnabled(ProviderCheckBox->isChecked());
    if (ProvidersCB->currentIndex() < 0 && ProvidersCB->count() > 0) ProvidersCB->setCurrentIndex(0);
    ProviderCheckBox->setEnabled(ProvidersCB->count() > 0);
    QDialog::showEvent(event);
}

void TEntryEditDlg::updateSaveEnabled() {
    // Only zone and medium decide here. Date and times are tested at the click, where a message
    // can explain what is wrong.
    SaveBtn->setEnabled(EntryTarifzoneCB->currentIndex() >= 0 && MediaTypeCB->currentIndex() >= 0);
}

bool TEntryEditDlg::eventFilter(QObject* watched, QEvent* event) {
    // A field is checked when the user leaves it for another control of this window; a message
    // box that takes the focus does not count as leaving.
    if (!checking_ && IsLeavingField(event)) {
        checking_ = true;
        if (watched == EntryDate) EntryDateExit();
        else if (watched == EntryTimeFrom) EntryTimeFromExit();
        else if (watched == EntryTimeTo) EntryTimeToExit();
        else if (watched == EntryConnectTime) EntryConnectTimeExit();
        else if (watched == TargetNameEdit) TargetNameEditExit();
        else if (watched == EntryTarifzoneCB && EntryTarifzoneCB->currentIndex() < 0 && EntryTarifzoneCB->count())
            EntryTarifzoneCB->setCurrentIndex(0);
        else if (watched == MediaTypeCB && MediaTypeCB->currentIndex() < 0 && MediaTypeCB->count())
            MediaTypeCB->setCurrentIndex(0);
        checking_ = false;
    }
    // The event is passed on after the check, so the field still handles its own loss of focus.
    return QDialog::eventFilter(watched, event);
}

// An untouched clock field reads as "::" and counts as empty, while "00:00:00" does not, because a
// zero is an entry.
bool TEntryEditDlg::empty(const QLineEdit* field) const {
    const QChar sep = QLatin1Char(engine_.Locale.TimeSeparator);
    for (QChar c : field->text())
        if (c != sep && c != QLatin1Char(' ')) return false;
    return true;
}

// Sets dateOk_ and returns the same value, so that SaveBtnClick can chain the checks. On failure
// the focus goes back to the field; on success the date is written back in two-digit form.
bool TEntryEditDlg::EntryDateExit() {
    const char sep = engine_.Locale.DateSeparator;
    int d = 0, m = 0, y = 0;
    if (!entryform::ParseDate(fromQ(EntryDate->text()), sep, d, m, y)) {
        const std::string s(1, sep);
        say("Ungültiges Datum. Datum in der Form TT" + s + "MM" + s + "JJJJ angeben.");
        EntryDate->setFocus();
        return dateOk_ = false;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", d, sep, m, sep, y);
    EntryDate->setText(QString::fromLatin1(buf));
    return dateOk_ = true;
}

// Shared by the start and end fields; flag is the member that belongs to the field. The cleaned
// text is written back before computeDuration runs, because that method reads the times from the
// fields again.
bool TEntryEditDlg::timeExit(QLineEdit* field, bool& flag, const char* fieldName) {
    const char sep = engine_.Locale.TimeSeparator;
    int seconds = 0;
    if (!entryform::ParseTimeOfDay(fromQ(field->text()), seconds)) {
        const std::string s(1, sep);
        say(std::string("Ungültige Uhrzeit im Feld \"") + fieldName + "\". Uhrzeit in der Form HH" + s + "MM" + s +
            "SS angeben.");
        field->setFocus();
        return flag = false;
    }
    field->setText(toQ(entryform::ClockText(seconds, sep)));
    // Must be set before computeDuration, which receives the flag by reference and may clear it.
    // For that reason the flag is returned at the end, not a fixed true.
    flag = true;
    computeDuration(field, flag);
    return flag;
}

bool TEntryEditDlg::EntryTimeFromExit() { return timeExit(EntryTimeFrom, fromOk_, "Von"); }
bool TEntryEditDlg::EntryTimeToExit() { return timeExit(EntryTimeTo, toOk_, "Bis"); }

void TEntryEditDlg::computeDuration(QLineEdit* changed, bool& changedFlag) {
    const char sep = engine_.Locale.TimeSeparator;
    // As long as one of the two times is missing there is no span, so the duration shows zero and
    // the user gets no message while still filling in the form.
    if (empty(EntryTimeFrom) || empty(EntryTimeTo)) {
        EntryConnectTime->setText(toQ(entryform::ClockText(0, sep)));
        return;
    }
    // A time that is filled in but does not parse counts as 0 here; its own exit check reports it.
    int start = 0, end = 0;
    entryform::ParseTimeOfDay(fromQ(EntryTimeFrom->text()), start);
    entryform::ParseTimeOfDay(fromQ(EntryTimeTo->text()), end);
    const int d = entryform::DurationBetween(start, end);
    if (d < 0) {
        EntryConnectTime->setText(toQ(entryform::ClockText(0, sep)));
        say("Die Verbindungsdauer darf 23 Stunden 59 Minuten und 59 Sekunden nicht überschreiten.");
        changed->setFocus();
        changedFlag = false;
        return;
    }
    // Setting the text does not move the focus, so the exit check of the duration is not started
    // and the end is not computed back.
    EntryConnectTime->setText(toQ(entryform::ClockText(d, sep)));
}

// The duration's exit check. A valid duration is taken as the user's wish, and the end is moved to
// fit it while the start stays.
bool TEntryEditDlg::EntryConnectTimeExit() {
    const char sep = engine_.Locale.TimeSeparator;
    int seconds = 0;
    if (!entryform::ParseDuration(fromQ(EntryConnectTime->text()), seconds)) {
        const std::string s(1, sep);
        say("Die Abgabe im Feld \"Verbindungsdauer\" ist ungültig! Verbindungsdauer in der Form HH" + s + "MM" + s +
            "SS angeben.");
        EntryConnectTime->setFocus();
        return durationOk_ = false;
    }
    if (seconds >= 86400) {
        say("Die Verbindungsdauer darf 23 Stunden 59 Minuten und 59 Sekunden nicht überschreiten.");
        EntryConnectTime->setFocus();
        return durationOk_ = false;
    }
    EntryConnectTime->setText(toQ(entryform::ClockText(seconds, sep)));
    durationOk_ = true;
    // Runs after the text was written back, since computeEnd reads the duration from the field.
    computeEnd();
    return durationOk_;
}

void TEntryEditDlg::computeEnd() {
    const char sep = engine_.Locale.TimeSeparator;
    // An end cannot be computed without a start, so the user is sent to that field. A save does
    // not get this far with an empty start, because EntryTimeFromExit fails earlier in the chain.
    if (empty(EntryTimeFrom)) {
        EntryTimeTo->setText(toQ(entryform::ClockText(0, sep)));
        say("Bitte geben Sie eine Uhrzeit im Feld \"Von\" an.");
        EntryTimeFrom->setFocus();
        return;
    }
    int start = 0, duration = 0;
    entryform::ParseTimeOfDay(fromQ(EntryTimeFrom->text()), start);
    entryform::ParseDuration(fromQ(EntryConnectTime->text()), duration);
    // A start of 23:59:30 and a duration of 00:00:40 give an end of 00:00:10.
    EntryTimeTo->setText(toQ(entryform::ClockText(entryform::EndOf(start, duration), sep)));
}

void TEntryEditDlg::TargetNameEditExit() { TargetNameEdit->setEditText(TargetNameEdit->currentText().trimmed()); }

// Rebuilds the list from the engine, sorted by name without regard to case. "Keine Kategorie" is
// added outside the sorted part, so it stays in row 0, where Fill expects it. Each item carries
// the category id as its data, since the row says nothing about the id.
void TEntryEditDlg::FillCategories() {
    const int remembered = CatCB->currentIndex();
    std::vector<TCategory> cats;
    for (int i = 0; i < engine_.GetCategoryCount(); ++i) cats.push_back(engine_.GetCategory(i));
    std::sort(cats.begin(), cats.end(),
              [](const TCategory& a, const TCategory& b) { return toQ(a.Name).compare(toQ(b.Name), Qt::CaseInsensitive) < 0; });
    CatCB->clear();
    CatCB->addItem(QStringLiteral("Keine Kategorie"), 0);
    for (const auto& c : cats) CatCB->addItem(toQ(c.Name), static_cast<int>(c.id));
    CatCB->setCurrentIndex(remembered >= 0 && remembered < CatCB->count() ? remembered : -1);
}

void TEntryEditDlg::SaveBtnClick() {
    // The checks may show messages and move the focus; while checking_ is set, eventFilter does
    // not run them a second time.
    checking_ = true;
    // The chain stops at the first failure, so the user sees one message and lands in that field.
    // The order matters: the time checks bring the duration up to date before the duration check
    // derives the end from it.
    result_ = EntryDateExit() && EntryTimeFromExit() && EntryTimeToExit() && EntryConnectTimeExit();
    result_ = result_ && dateOk_ && fromOk_ && toOk_ && durationOk_;
    checking_ = false;
    if (!result_) return;
    if (MediaTypeCB->currentIndex() < 0 && MediaTypeCB->count() > 0) MediaTypeCB->setCurrentIndex(0);
    const std::string medium = fromQ(MediaTypeCB->currentText());
    int duration = 0;
    entryform::ParseDuration(fromQ(EntryConnectTime->text()), duration);
    const std::string target = fromQ(TargetNameEdit->currentText().trimmed());
    const int lead = services_.LeadTimeOf(target);
    // Only data connections have to last at least as long as the lead time of their target. With a
    // lead of 30 seconds and a duration of 10, the user is offered 40.
    if (entryform::IsDataMedium(medium) && duration < lead) {
        const int answer = MessagesOr(engine_.Services.messages)
                               .ProgMsgBox("Die Verbindungsdauer ist kleiner als die Vereinbarungs-/ Vorlaufphase. "
                                           "Verbindungsdauer um die Vereinbarungs-/ Vorlaufphase erhöhen?",
                                           {}, mkWarnung, mbYesNo);
        // Without a yes nothing is changed and the form stays open for a correction.
        if (answer != mrYes) {
            durationOk_ = result_ = false;
            return;
        }
        EntryConnectTime->setText(toQ(entryform::ClockText(duration + lead, engine_.Locale.TimeSeparator)));
        checking_ = true;
        // Running the duration check again moves the end to match the longer duration. Without it
        // the old end would be saved.
        result_ = EntryConnectTimeExit();
        checking_ = false;
        if (!result_) return;
    }
    // The instant discount is never combined with CityWeekend or CityPlus.
    if (CWCheckBox->isChecked() || CPCheckBox->isChecked()) SRabattCheckBox->setChecked(false);
    accept();
}

void TEntryEditDlg::TarifSelectBtnClick() {
    // Local copies are passed to the service, so a refusal leaves both tariffFile_ and the zone
    // box as they were.
    std::string file = tariffFile_, zone = fromQ(EntryTarifzoneCB->currentText());
    if (!services_.SelectTariffs(file, zone)) return;
    tariffFile_ = file;
    std::vector<std::string> zones;
    engine_.GetZoneNames(file, zones);
    EntryTarifzoneCB->clear();
    for (const auto& z : zones) EntryTarifzoneCB->addItem(toQ(z));
    const int i = EntryTarifzoneCB->findText(toQ(zone));
    // A zone name that also exists in the new tariff file stays selected, else the first one is
    // taken. An empty list leaves no selection, and the save button is then disabled.
    EntryTarifzoneCB->setCurrentIndex(i >= 0 ? i : (EntryTarifzoneCB->count() ? 0 : -1));
}

void TEntryEditDlg::AddBtnClick() {
    TCatsEditDlg cats(engine_, this);
    // The result does not matter: the category window changes the engine directly, so the list is
    // refilled however it was closed.
    ExecModal(cats);
    FillCategories();
}

void TEntryEditDlg::ProviderCfgBtnClick() {
    // The choice is remembered by its text, because positions may shift when providers are added
    // or removed.
    const std::string remembered = fromQ(ProvidersCB->currentText());
    const auto entries = services_.ConfigureProviders();
    fillProviders(entries, remembered);
    // The switch goes on as soon as there is a provider, even if it was off before, and off when
    // the list is empty.
    ProviderCheckBox->setChecked(!entries.empty());
    // toggled is not sent when the switch keeps its state, so the box is set here explicitly.
    ProvidersCB->setEnabled(ProviderCheckBox->isChecked());
}

// ---- TNewEditCatDlg ----------------------------------------------------------------------------

TNewEditCatDlg::TNewEditCatDlg(IMessages* messages, QWidget* parent) : QDialog(parent), messages_(messages) {
    setObjectName(QStringLiteral("NewEditCatDlg"));
    setWindowTitle(QStringLiteral("Neue Kategorie"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Bezeichnung der Kategorie:"), this));
    CategoryNameEdit = new QLineEdit(this);
    CategoryNameEdit->setObjectName(QStringLiteral("CategoryNameEdit"));
    CategoryNameEdit->setMaxLength(64);
    v->addWidget(CategoryNameEdit);
    v->addWidget(new QLabel(QStringLiteral("Zusätzliche Beschreibung der Kategorie:"), this));
    CategoryDescrEdit = new QLineEdit(this);
    CategoryDescrEdit->setObjectName(QStringLiteral("CategoryDescrEdit"));
    CategoryDescrEdit->setMaxLength(255);
    v->addWidget(CategoryDescrEdit);
    EnterMovesFocus(CategoryNameEdit);
    EnterMovesFocus(CategoryDescrEdit);
    auto* h = new QHBoxLayout;
    h->addStretch();
    SaveBtn = new QPushButton(QStringLiteral("Speichern"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Enter in a text field must not press one of these buttons.
    for (QPushButton* b : {SaveBtn, CancelBtn}) b->setAutoDefault(false);
    h->addWidget(SaveBtn);
    h->addWidget(CancelBtn);
    v->addLayout(h);
    connect(SaveBtn, &QPushButton::clicked, this, &TNewEditCatDlg::save);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Trimming comes first, so a name of blanks counts as empty. The trimmed name is written back to
// the field, where TCatsEditDlg reads it after acceptance. The description is taken as typed.
void TNewEditCatDlg::save() {
    CategoryNameEdit->setText(CategoryNameEdit->text().trimmed());
    if (CategoryNameEdit->text().isEmpty()) {
        MessagesOr(messages_).ProgMsgBox("Es muss eine Bezeichnung für die Kategorie eingegeben werden!", {}, mkFehler,
                                         mbOK);
        CategoryNameEdit->setFocus();
        return;
    }
    accept();
}

// ---- TCatsEditDlg ------------------------------------------------------------------------------

namespace {
// An id is held in eight bits, and the entry form uses 0 for "Keine Kategorie", which leaves 255
// ids.
constexpr int kMaxCategories = 255;
// The category id is stored under this role in column 0. The list is sorted by name, so a row's
// position does not tell which category it shows.
constexpr int kIdRole = Qt::UserRole;
} // namespace

TCatsEditDlg::TCatsEditDlg(TTarifManagerClass& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
    setObjectName(QStringLiteral("CatsEditDlg"));
    setWindowTitle(QStringLiteral("Kategorien verwalten"));
    auto* v = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    auto tool = [&](const char* name, const QString& caption) {
        auto* b = new TMyToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    NewBtn = tool("NewBtn", QStringLiteral(" Neue Kategorie "));
    EditBtn = tool("EditBtn", QStringLiteral(" Kategorie ändern "));
    DelBtn = tool("DelBtn", QStringLiteral(" Kategorie löschen "));
    v->addWidget(bar);
    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setHeaderLabels({QStringLiteral("Kategoriebezeichnung"), QStringLiteral("Beschreibung")});
    LV->setColumnWidth(0, 300);
    LV->setColumnWidth(1, 300);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setSortingEnabled(true);
    LV->sortByColumn(0, Qt::AscendingOrder);
    v->addWidget(LV);
    auto* h = new QHBoxLayout;
    h->addStretch();
    CloseBtn = new QPushButton(QStringLiteral("Schließen"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    h->addWidget(CloseBtn);
    v->addLayout(h);

    // The engine's categories must be loaded before the loop below turns them into rows.
    engine_.LoadCategories();
    for (int i = 0; i < engine_.GetCategoryCount(); ++i) addRow(engine_.GetCategory(i));
    connect(LV, &QTreeWidget::itemSelectionChanged, this, &TCatsEditDlg::updateButtons);
    connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] { EditBtnClick(); });
    connect(NewBtn, &QToolButton::clicked, this, &TCatsEditDlg::NewBtnClick);
    connect(EditBtn, &QToolButton::clicked, this, &TCatsEditDlg::EditBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TCatsEditDlg::DelBtnClick);
    // Accepting leads to done(), which saves the categories.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    updateButtons();
    ApplyFormFont(this, engine_.Ini);
}

void TCatsEditDlg::addRow(const TCategory& c) {
    // Passing the list as parent inserts the row at once, and the sorting puts it in its place.
    auto* item = new QTreeWidgetItem(LV, {toQ(c.Name), toQ(c.Description)});
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    item->setData(0, kIdRole, static_cast<int>(c.id));
}

void TCatsEditDlg::showEvent(QShowEvent* event) {
    updateButtons();
    QDialog::showEvent(event);
}

void TCatsEditDlg::updateButtons() {
    // Editing and deleting need a selected row, and a new category needs room below the limit.
    // This has to run after a row is added or removed, because the count may have changed.
    const bool any = !LV->selectedItems().isEmpty();
    EditBtn->setEnabled(any);
    DelBtn->setEnabled(any);
    NewBtn->setEnabled(LV->topLevelItemCount() < kMaxCategories);
}

void TCatsEditDlg::NewBtnClick() {
    // The button's state normally prevents this case; the limit is tested here too so that the
    // method does not depend on it.
    if (LV->topLevelItemCount() >= kMaxCategories) return;
    TNewEditCatDlg dlg(engine_.Services.messages, this);
    ApplyFormFont(&dlg, engine_.Ini);
    if (ExecModal(dlg) != QDialog::Accepted) return;
    const QString name = dlg.CategoryNameEdit->text();
    // Names must differ in more than case: "Privat" is refused when "privat" exists. The new name
    // has already been trimmed by the input dialog.
    for (int i = 0; i < LV->topLevelItemCount(); ++i)
        if (LV->topLevelItem(i)->text(0).compare(name, Qt::CaseInsensitive) == 0) {
            MessagesOr(engine_.Services.messages).ProgMsgBox("Die Kategorie existiert bereits!", {}, mkFehler, mbOK);
            return;
        }
    TCategory c;
    if (!engine_.SetCategory(c, fromQ(name), fromQ(dlg.CategoryDescrEdit->text()))) return; // every id taken
    // The row is built from c after SetCategory has run, so that it carries the id under which the
    // category can later be changed or deleted.
    addRow(c);
    updateButtons();
}

void TCatsEditDlg::EditBtnClick() {
    const auto selected = LV->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    TNewEditCatDlg dlg(engine_.Services.messages, this);
    ApplyFormFont(&dlg, engine_.Ini);
    dlg.setWindowTitle(QStringLiteral("Kategorie ändern"));
    dlg.CategoryNameEdit->setText(item->text(0));
    // The name is shown but cannot be changed, so no test for duplicates is needed here.
    dlg.CategoryNameEdit->setEnabled(false);
    dlg.CategoryDescrEdit->setText(item->text(1));
    if (ExecModal(dlg) != QDialog::Accepted) return;
    TCategory c;
    // The id from the row tells the engine which category is meant.
    c.id = static_cast<std::uint8_t>(item->data(0, kIdRole).toInt());
    if (!engine_.SetCategory(c, fromQ(dlg.CategoryNameEdit->text()), fromQ(dlg.CategoryDescrEdit->text()))) return;
    item->setText(0, toQ(c.Name));
    item->setText(1, toQ(c.Description));
}

void TCatsEditDlg::DelBtnClick() {
    const auto selected = LV->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    // The id is read before the row is deleted, since it is stored in the row. Deleting the item
    // also takes it out of the list.
    engine_.DeleteCategory(static_cast<std::uint8_t>(item->data(0, kIdRole).toInt()));
    delete item;
    updateButtons();
}

// Accept, Esc and the window's close button all end in done(), so each of them saves; there is no
// way to discard changes. saved_ is set before the call so that a repeated done() does not save
// twice.
void TCatsEditDlg::done(int result) {
    if (!saved_) {
        saved_ = true;
        engine_.SaveCategories();
    }
    QDialog::done(result);
}

} // namespace kalmora
