/*
 * Lets the user choose which phonebook numbers take part in least cost routing and in which order,
 * and lists the priced candidates. RunLCRDialog stops the routing, loads the settings, runs the
 * dialog and stores them afterwards. Changes in the connection list do not wait for that: check
 * marks and moves go to lcr_ at once through storeEntry, and FillCheapestList then builds the
 * ranking anew. The member filling_ must be set whenever code writes rows, or the list's change
 * signal would store them as if the user had edited them.
 */
#include "dialogs/TLCRDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "components/ColumnFit.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/ConnDefFile.h"
#include "engine/TCalcFileIO.h"
#include "engine/TLCRClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {

// Both minute fields use this range, so the values written back lie between 120000 and 3600000
// milliseconds.
constexpr int kMinMinutes = 2, kMaxMinutes = 60;
constexpr int kMsPerMinute = 60000;
constexpr int kDefaultsRole = Qt::UserRole; // the row's connection has connection defaults

QSpinBox* minutesField(QWidget* parent, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(kMinMinutes, kMaxMinutes);
    s->setValue(kMinMinutes);
    s->setSuffix(QStringLiteral(" Minuten"));
    return s;
}

// The division drops started minutes, then the range applies: 150000 ms gives 2, 90000 gives 1 and
// is raised to 2, 7200000 gives 120 and is cut to 60.
int minutesOf(std::int32_t ms) { return std::clamp(ms / kMsPerMinute, kMinMinutes, kMaxMinutes); }

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps Enter in one of the fields from pressing a button of the dialog.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Keeps references to lcr and engine, so both must outlive the dialog. The lists are filled here,
// but the settings are not: the caller has to run LoadSettings before showing the dialog.
TLCRDlg::TLCRDlg(TLCRClass& lcr, TCalcFileIO& engine, std::string user, QWidget* parent)
    : QDialog(parent), lcr_(lcr), engine_(engine), user_(std::move(user)) {
    setObjectName(QStringLiteral("LCRDlg"));
    setWindowTitle(QStringLiteral("Least Cost Routing"));
    auto* v = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    v->addWidget(Pages);

    // ---- "Einstellungen"
    auto* settings = new QWidget(Pages);
    auto* sv = new QVBoxLayout(settings);
    ActivateLCRChkBox =
        checkBox(settings, "ActivateLCRChkBox", QStringLiteral(" Least Cost Routing für das DFÜ-Netzwerk aktivieren"));
    sv->addWidget(ActivateLCRChkBox);
    auto* listRow = new QHBoxLayout;
    LCRLV = new QTreeWidget(settings);
    LCRLV->setObjectName(QStringLiteral("LCRLV"));
    LCRLV->setRootIsDecorated(false);
    LCRLV->setHeaderLabels({QStringLiteral("Verbindung"), QStringLiteral("Tarifeinstellungen")});
    LCRLV->setSelectionMode(QAbstractItemView::SingleSelection);
    LCRLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The filter notices when the focus leaves the list and then disables the two priority
    // buttons.
    LCRLV->installEventFilter(this);
    listRow->addWidget(LCRLV);
    auto* prio = new QVBoxLayout;
    PriorityPlusBtn = button(settings, "PriorityPlusBtn", QStringLiteral("Priorität erhöhen."));
    PriorityMinusBtn = button(settings, "PriorityMinusBtn", QStringLiteral("Priorität verringern."));
    for (QPushButton* b : {PriorityPlusBtn, PriorityMinusBtn}) {
        b->setFocusPolicy(Qt::NoFocus); // pressing them does not leave the list
        // No row is selected yet; selectionChanged enables the buttons that fit the row.
        b->setEnabled(false);
        prio->addWidget(b);
    }
    prio->addStretch();
    listRow->addLayout(prio);
    sv->addLayout(listRow);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Günstigsten Tarif immer für eine"), settings), 0, 0);
    LCRCalcTariffEdit = minutesField(settings, "LCRCalcTariffEdit");
    grid->addWidget(LCRCalcTariffEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Verbindung berechnen."), settings), 0, 2);
    RefreshLabel = new QLabel(QStringLiteral("Aktualisierungstakt:"), settings);
    RefreshLabel->setObjectName(QStringLiteral("RefreshLabel"));
    grid->addWidget(RefreshLabel, 1, 0);
    LCRRefreshInterval = minutesField(settings, "LCRRefreshInterval");
    grid->addWidget(LCRRefreshInterval, 1, 1);
    sv->addLayout(grid);
    ShowLCRIconChkBox =
        checkBox(settings, "ShowLCRIconChkBox", QStringLiteral(" Least Cost Routing Symbol neben der Uhr zeigen"));
    // Only a starting value, set before the signals are connected; LoadSettings replaces it.
    ShowLCRIconChkBox->setChecked(true);
    AnimLCRIconChkBox = checkBox(settings, "AnimLCRIconChkBox", QStringLiteral(" Symbol animieren"));
    sv->addWidget(ShowLCRIconChkBox);
    sv->addWidget(AnimLCRIconChkBox);
    Pages->addTab(settings, QStringLiteral("Einstellungen"));

    // ---- "Derzeit günstigste Verbindung"
    auto* ranking = new QWidget(Pages);
    auto* rv = new QVBoxLayout(ranking);
    LV = new QTreeWidget(ranking);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setHeaderLabels({QStringLiteral("Verbindungskosten"), QStringLiteral("Verbindung zu")});
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FitColumnsToContents(*LV);
    rv->addWidget(LV);
    Pages->addTab(ranking, QStringLiteral("Derzeit günstigste Verbindung"));

    auto* h = new QHBoxLayout;
    h->addStretch();
    CloseBtn = button(this, "CloseBtn", QStringLiteral("Schließen"));
    HelpBtn = button(this, "HelpBtn", QStringLiteral("Hilfe"));
    h->addWidget(CloseBtn);
    h->addWidget(HelpBtn);
    v->addLayout(h);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    v->addWidget(StatusBar);

    for (QWidget* w : std::initializer_list<QWidget*>{ActivateLCRChkBox, LCRCalcTariffEdit, LCRRefreshInterval,
                                                      ShowLCRIconChkBox, AnimLCRIconChkBox})
        EnterMovesFocus(w);

    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (engine_.Services.help) engine_.Services.help->ShowHelpContext(help::kLeastCostRouting);
    });
    // The signal also fires for texts, flags and check marks set by code, which is why rowChanged
    // returns while filling_ is set.
    connect(LCRLV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { rowChanged(item); });
    connect(LCRLV, &QTreeWidget::itemSelectionChanged, this, &TLCRDlg::selectionChanged);
    connect(PriorityPlusBtn, &QPushButton::clicked, this, &TLCRDlg::PriorityPlusClick);
    connect(PriorityMinusBtn, &QPushButton::clicked, this, &TLCRDlg::PriorityMinusClick);
    // LCRCalcTariffEdit is not connected here; showEvent does that.
    connect(LCRRefreshInterval, &QSpinBox::valueChanged, this, [this] { FillCheapestList(); });
    connect(ActivateLCRChkBox, &QCheckBox::toggled, this, [this] {
        checkBoxRules();
        FillCheapestList();
    });
    connect(ShowLCRIconChkBox, &QCheckBox::toggled, this, &TLCRDlg::checkBoxRules);
    InstallFormHelp(this, engine_.Services.help, help::kLeastCostRouting);
    ApplyFormFont(this, engine_.Ini);

    // The connection list comes first because filling it reads the phonebook entries, and the
    // ranking then looks up names in the same phonebook.
    FillConnectionList();
    FillCheapestList();
    Pages->setCurrentIndex(0);
}

// Milliseconds become whole minutes within the field's range, so a stored length of 150000 shows
// as 2 minutes and goes back as 120000.
void TLCRDlg::LoadSettings(const TIniEntries& ini) {
    ActivateLCRChkBox->setChecked(ini.DialUp.LCRActivated);
    ShowLCRIconChkBox->setChecked(ini.DialUp.ShowLCRIcon);
    AnimLCRIconChkBox->setChecked(ini.DialUp.AnimLCRIcon);
    LCRCalcTariffEdit->setValue(minutesOf(ini.DialUp.LCRCalcInterval));
    LCRRefreshInterval->setValue(minutesOf(ini.DialUp.LCRCheckInterval));
    // A check box signals only a real change. Where the loaded value equals the present one no
    // handler has run, so the rules are applied here in any case.
    checkBoxRules();
}

// Reads disabled fields as well: a refresh interval or an animation mark that is greyed out keeps
// its value in the settings.
void TLCRDlg::StoreSettings(TIniEntries& ini) const {
    ini.DialUp.LCRActivated = ActivateLCRChkBox->isChecked();
    ini.DialUp.ShowLCRIcon = ShowLCRIconChkBox->isChecked();
    ini.DialUp.AnimLCRIcon = AnimLCRIconChkBox->isChecked();
    ini.DialUp.LCRCalcInterval = LCRCalcTariffEdit->value() * kMsPerMinute;
    ini.DialUp.LCRCheckInterval = LCRRefreshInterval->value() * kMsPerMinute;
}

void TLCRDlg::showEvent(QShowEvent* event) {
    // Connecting again at a later showing would run the handler several times for each change.
    if (!shownOnce_) {
        shownOnce_ = true;
        // The test length is bound only now, so that the caller's filling does not price twice.
        connect(LCRCalcTariffEdit, &QSpinBox::valueChanged, this, &TLCRDlg::calcLengthChanged);
        // Called once by hand, as values loaded before the connection have not reached the
        // ranking. From here on it uses the length shown in the field.
        calcLengthChanged();
    }
    checkBoxRules();
    QDialog::showEvent(event);
    // The window grows (as far as the screen allows) until the connection list shows its texts.
    FitWindowToColumns(*this, *LCRLV);
}

// The refresh interval counts only with routing active, the animation only with the icon shown.
// Values are left alone, so switching back brings the earlier choice back.
void TLCRDlg::checkBoxRules() {
    const bool active = ActivateLCRChkBox->isChecked();
    RefreshLabel->setEnabled(active);
    LCRRefreshInterval->setEnabled(active);
    AnimLCRIconChkBox->setEnabled(ShowLCRIconChkBox->isChecked());
}

void TLCRDlg::calcLengthChanged() {
    // BuildCandidates is given the user but no length, so the new length has to be in the engine's
    // settings before the ranking is filled. It therefore takes effect at once and not only with
    // StoreSettings.
    engine_.Ini.DialUp.LCRCalcInterval = LCRCalcTariffEdit->value() * kMsPerMinute;
    FillCheapestList();
}

// ---- the connection list -------------------------------------------------------------------

bool TLCRDlg::hasDefaults(const QTreeWidgetItem* item) const {
    // Reads the mark that setRow left in the row, with no new search for a template; a null item
    // counts as having none.
    return item && item->data(0, kDefaultsRole).toBool();
}

// Writes one row from the stored data. Column 0 holds the number itself, which rowChanged and
// swapRows read back as the key, so it must stay plain. Nearly each setter here fires itemChanged;
// callers set filling_ around the call.
void TLCRDlg::setRow(QTreeWidgetItem* item, const std::string& number) {
    item->setText(0, toQ(number));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    TConnectionDefault record{};
    const bool found = lcr_.FindTemplate(number, user_, record);
    item->setData(0, kDefaultsRole, found);
    bool active = false;
    if (found) {
        const auto rec = ConnDef(record);
        // Gives "title, zone", followed by "/provider" if the record carries that option.
        std::string text = engine_.GetPhoneFileTitle(rec.TariffFile()) + ", " + rec.Zone();
        if (rec.Has(conndef::OptProvider)) text += "/" + rec.ProviderName();
        item->setText(1, toQ(text));
        // The entry goes in with only its name set, as the key, and comes back filled. Without a
        // template this is skipped: the row shows no check mark, and a stored entry stays as it
        // is.
        TLCREntry stored;
        stored.Name = number;
        active = lcr_.GetLCREntry(user_, stored) && stored.Active;
    } else {
        item->setText(1, QString::fromUtf8(kLCRNoDefaultsText));
    }
    item->setCheckState(0, active ? Qt::Checked : Qt::Unchecked);
}

// Merges the stored order with the phonebook. With stored C, X, A and phonebook A, B, C, the X is
// dropped and B appended, which gives C, A, B. X leaves only this list; nothing is deleted from
// the stored entries here.
void TLCRDlg::FillConnectionList() {
    filling_ = true;
    LCRLV->clear();
    IPhonebook* book = engine_.Services.phonebook;
    std::vector<std::string> numbers;
    if (book) {
        book->ReadEntries();
        numbers = book->EntryPhoneNumbers();
    }
    // Without a phonebook, or with an empty one, the list stays empty and cannot be used.
    LCRLV->setEnabled(!numbers.empty());
    if (!numbers.empty()) {
        std::vector<std::string> list;
        lcr_.GetOrderedNumbers(user_, list);
        std::erase_if(list, [&](const std::string& n) {
            return std::find(numbers.begin(), numbers.end(), n) == numbers.end();
        });
        // After the removal each number left in the list is in the phonebook, so with no
        // duplicates equal sizes mean that none is missing and the search can be skipped.
        if (list.size() != numbers.size())
            for (const auto& n : numbers)
                if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
        for (const auto& n : list) setRow(new QTreeWidgetItem(LCRLV), n);
    }
    FitWindowToColumns(*this, *LCRLV);
    filling_ = false;
    // Clearing the list took the selection with it, so the priority buttons are set anew.
    selectionChanged();
}

// Updates the entry or adds it if the user has none for this number. The priority is the row's
// index, 0 being the top row.
void TLCRDlg::storeEntry(const std::string& number, bool active, int priority) {
    TLCREntry entry;
    entry.Name = number;
    // A separate probe is needed because GetLCREntry fills the entry it is given and would
    // overwrite the new mark and priority.
    TLCREntry probe;
    probe.Name = number;
    entry.Active = active;
    entry.Priority = priority;
    // Every row is a number of the phonebook the list was filled from.
    if (IPhonebook* book = engine_.Services.phonebook) entry.Phonebook = book->Source();
    if (lcr_.GetLCREntry(user_, probe))
        lcr_.SetLCREntry(user_, entry);
    else
        lcr_.AddLCREntry(user_, entry);
}

void TLCRDlg::rowChanged(QTreeWidgetItem* item) {
    if (filling_ || !item) return;
    // Taking the check mark back fires itemChanged again; the flag stops this second call at once.
    filling_ = true;
    // Without connection defaults a connection cannot be priced, so it cannot take part.
    if (!engine_.Ini.UseDefaultsForConnections || !hasDefaults(item)) item->setCheckState(0, Qt::Unchecked);
    filling_ = false;
    // Comes after the correction above, so a refused check mark is stored as inactive. Only the
    // changed row is written.
    storeEntry(fromQ(item->text(0)), item->checkState(0) == Qt::Checked, LCRLV->indexOfTopLevelItem(item));
    FillCheapestList();
}

void TLCRDlg::selectionChanged() {
    QTreeWidgetItem* item = LCRLV->currentItem();
    // The current item can exist without being selected, so both are tested; -1 means no row.
    const int row = item && item->isSelected() ? LCRLV->indexOfTopLevelItem(item) : -1;
    // The top row cannot rise and the last cannot fall. Of three rows, row 0 gets only the minus
    // button, row 1 both and row 2 only the plus button; a single row gets neither.
    PriorityPlusBtn->setEnabled(row > 0);
    PriorityMinusBtn->setEnabled(row >= 0 && row < LCRLV->topLevelItemCount() - 1);
    if (row >= 0) {
        IPhonebook* book = engine_.Services.phonebook;
        StatusBar->showMessage(book ? toQ(book->EntryNameOfNumber(fromQ(item->text(0)))) : QString());
    }
}

bool TLCRDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LCRLV && IsLeavingField(event)) {
        PriorityPlusBtn->setEnabled(false);
        PriorityMinusBtn->setEnabled(false);
    }
    return QDialog::eventFilter(watched, event);
}

// The two items stay where they are and exchange their contents. With A in row 2 and B in row 3, B
// is stored with priority 2 and A with 3, then both rows are written again.
void TLCRDlg::swapRows(int upper, int lower) {
    QTreeWidgetItem* a = LCRLV->topLevelItem(upper);
    QTreeWidgetItem* b = LCRLV->topLevelItem(lower);
    if (!a || !b) return;
    const std::string first = fromQ(a->text(0)), second = fromQ(b->text(0));
    // The two numbers keep their own check marks: a number without stored entry is stored as
    // not taking part, never with the mark of the row it moves into.
    auto activeOf = [&](const std::string& number) {
        TLCREntry e;
        e.Name = number;
        return lcr_.GetLCREntry(user_, e) && e.Active;
    };
    // The marks come from the stored entries, not from the check boxes, which also show off when a
    // number has no defaults.
    const bool firstActive = activeOf(first), secondActive = activeOf(second);
    // Storing comes before setRow, which reads the entry back to set the check mark.
    storeEntry(second, secondActive, upper);
    storeEntry(first, firstActive, lower);
    // Otherwise the first new text would call rowChanged, which would store the number with the
    // mark of the row's former one.
    filling_ = true;
    setRow(a, second);
    setRow(b, first);
    filling_ = false;
}

void TLCRDlg::PriorityPlusClick() {
    QTreeWidgetItem* item = LCRLV->currentItem();
    // The limits are tested here as well, so a call without a current item or from the top row
    // does nothing.
    const int row = item ? LCRLV->indexOfTopLevelItem(item) : -1;
    if (row <= 0) return;
    swapRows(row - 1, row);
    // The selection follows the moved number, so pressing the button again moves the same
    // connection further up.
    LCRLV->setCurrentItem(LCRLV->topLevelItem(row - 1));
    selectionChanged();
    FillCheapestList();
}

void TLCRDlg::PriorityMinusClick() {
    QTreeWidgetItem* item = LCRLV->currentItem();
    const int row = item ? LCRLV->indexOfTopLevelItem(item) : -1;
    // Mirror of the other direction: the last row has no neighbour below to change places with.
    if (row < 0 || row >= LCRLV->topLevelItemCount() - 1) return;
    swapRows(row, row + 1);
    LCRLV->setCurrentItem(LCRLV->topLevelItem(row + 1));
    selectionChanged();
    FillCheapestList();
}

// ---- the ranking ---------------------------------------------------------------------------

void TLCRDlg::FillCheapestList() {
    // Builds the ranking from nothing each time. The rows keep the order in which BuildCandidates
    // returns them; nothing is sorted here.
    LV->clear();
    IPhonebook* book = engine_.Services.phonebook;
    const auto candidates = lcr_.BuildCandidates(user_);
    // The costs are gathered first because the engine formats the column as a whole; text i
    // belongs to candidate i.
    std::vector<double> costs;
    for (const auto& c : candidates) costs.push_back(c.Cost);
    const std::vector<std::string> costTexts = engine_.CostColumnTexts(costs);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        std::string target = c.Name;
        if (book) {
            // The entry's name follows the number in brackets if the phonebook knows one;
            // otherwise the number stands alone.
            const std::string entry = book->EntryNameOfNumber(c.Name);
            if (!entry.empty()) target += " (" + entry + ")";
        }
        new QTreeWidgetItem(LV, {toQ(costTexts[i]), toQ(target)});
    }
    FitColumnsToContents(*LV);
}

// Runs the whole dialog for the logged-on user, or for an empty user name if the engine has no
// such callback.
void RunLCRDialog(TLCRClass& lcr, TCalcFileIO& engine, QWidget* parent, bool reactivate) {
    lcr.SetActive(false); // no refresh while the lists are edited
    const std::string user = engine.LoggedOnUser ? engine.LoggedOnUser() : std::string();
    TLCRDlg dlg(lcr, engine, user, parent);
    dlg.LoadSettings(engine.Ini);
    ExecModal(dlg);
    // The dialog's result is not asked for: the settings are stored however it was closed, with
    // Escape too.
    dlg.StoreSettings(engine.Ini);
    IShell* shell = engine.Services.shell;
    // Routing comes back only if the caller wants it, the setting just stored is on and no
    // connection is being metered; a missing shell counts as not metering. In the other cases it
    // stays off, even if it was running before.
    if (reactivate && engine.Ini.DialUp.LCRActivated && !(shell && shell->IsMetering())) lcr.SetActive(true);
}

} // namespace kalmora
