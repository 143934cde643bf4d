/*
 * Shows the stored connection defaults in a list dialog and edits one entry at a time in a second
 * dialog, which holds two small lists of programs to start. The list dialog keeps row i of its
 * tree equal to Rows[i] of the list object it was given; that object makes the changes, and the
 * dialog redraws a row only when it reports success. An entry travels as a value struct: copied
 * into the editor, kept there as v_ with the parts that have no control of their own, and read
 * back through Values() after acceptance. Tariffs, providers, categories, users and messages come
 * through the services interface. That interface and the list are held by reference and must
 * outlive the dialogs.
 */
#include "monitoring/ui/TConnectionDefaultsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "components/ColumnFit.h"
#include "components/Panels.h"
#include "dialogs/EntryDialogs.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/UserDialogs.h"
#include "monitoring/ui/ConnectionDiscounts.h"
#include "engine/TFileIO.h"
#include "engine/TProviderClass.h"
#include "engine/TTarifManagerClass.h"
#include "platform/NameCase.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// Only the last part of the path is shown in the lists: "/usr/bin/xterm" gives "xterm". The full
// path stays in Program.
std::string fileNameOf(const std::string& path) { return QFileInfo(q(path)).fileName().toStdString(); }

// Offered in the name box ahead of an entry's own name, and the spelling that ConnectionNameExit()
// restores. Two of these names are repeated there as literals, so changing their spelling here
// also means changing it there, or their messages no longer appear.
const char* const kFixedNames[] = {"Standardeinstellungen", "Manuelle Aufzeichnung", "CAPI - Überwachung",
                                   "COM - Überwachung",     "DFÜ-Netzwerk",          "HyperTerminal",
                                   "Microsoft Fax",         "Wahlhilfe"};

// The icon comes from the parent's style, so the parent must not be null.
QToolButton* speedButton(const char* name, const QString& hint, QStyle::StandardPixmap icon, QWidget* parent) {
    auto* b = new TMySpeedButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    return b;
}
} // namespace

std::vector<std::pair<std::uint8_t, std::string>> CategoriesOf(TTarifManagerClass& engine) {
    std::vector<std::pair<std::uint8_t, std::string>> out;
    for (int i = 0; i < engine.GetCategoryCount(); ++i) {
        const TCategory c = engine.GetCategory(i);
        out.emplace_back(c.id, c.Name);
    }
    return out;
}

// The returned functions keep a reference to io and the bare providers pointer, so both must live
// as long as the checks are used. With a null providers the third function is left as the
// default-constructed Checks has it.
TConnectionDefaultsList::Checks ConnectionDefaultsChecks(TFileIO& io, const TProviderClass* providers) {
    TConnectionDefaultsList::Checks c;
    c.UserExists = [&io](const std::string& user) { return io.UserExists(user); };
    c.FirstUserName = [&io] { return io.GetFirstUserName(); };
    if (providers)
        c.HasUserProvider = [providers](const std::string& user, std::int32_t index) {
            return providers->HasUserProvider(user, index);
        };
    return c;
}

// Removes every quote and then puts one pair around the whole text, so -a "b c" is stored as "-a b
// c" with the quotes at the outer ends only. Empty input, or input of nothing but quotes, is
// stored as an empty string and not as an empty pair. Storing an already stored text again changes
// nothing.
std::string StoredParameters(const std::string& entered) {
    std::string s = entered;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s.empty() ? s : "\"" + s + "\"";
}

// The counterpart for the input field: the outer pair disappears before the user sees the text,
// and StoredParameters() puts it back. Quotes typed inside the text do not survive the way there
// and back.
std::string ShownParameters(const std::string& stored) {
    std::string s = stored;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

// ---- program list -----------------------------------------------------------------------------

TUserDefAppsBox::TUserDefAppsBox(std::uint8_t phase, bool closeToggle, const char* objectName, QWidget* parent)
    : QWidget(parent), phase_(phase), closeToggle_(closeToggle) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QListWidget;
    view_->setObjectName(objectName);
    view_->setViewMode(QListView::IconMode);
    layout->addWidget(view_);
    auto* row = new QHBoxLayout;
    // Flat speed buttons with captions.
    auto speed = [](const char* caption) {
        auto* b = new TMySpeedButton;
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    add_ = speed("Anwendung suchen.");
    del_ = speed("Löschen");
    props_ = speed("Eigenschaften");
    add_->setObjectName(QStringLiteral("%1Add").arg(objectName));
    del_->setObjectName(QStringLiteral("%1Del").arg(objectName));
    props_->setObjectName(QStringLiteral("%1Prop").arg(objectName));
    for (auto* b : {add_, del_, props_}) row->addWidget(b);
    layout->addLayout(row);
    connect(add_, &QToolButton::clicked, this, &TUserDefAppsBox::AddProgram);
    connect(del_, &QToolButton::clicked, this, &TUserDefAppsBox::DeleteProgram);
    connect(view_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    // Serves both the properties button and the right click. The menu is built anew each time it
    // opens, so its check marks show the present state of the chosen program; without a chosen
    // program nothing opens.
    auto menu = [this] {
        TUserDefAppContent* a = Selected();
        if (!a) return;
        QMenu m(this);
        QMenu* show = m.addMenu("Fensteranzeige");
        // The number beside each caption goes into ShowCmd unchanged. AddProgram() starts with 5,
        // so a new program appears as "Normal"; a stored number other than these three leaves all
        // three entries unticked.
        for (auto [text, cmd] : {std::pair{"Normal", 5}, {"Minimiert", 2}, {"Maximiert", 3}}) {
            // cmd is a structured binding, so it is copied into the lambda by an init capture;
            // C++17 does not allow capturing it directly.
            QAction* act = show->addAction(text, this, [this, cmd = cmd] { SetShowState(cmd); });
            act->setCheckable(true);
            act->setChecked(a->ShowCmd == cmd);
        }
        m.addAction("Kommandozeilenparameter", this, &TUserDefAppsBox::SetParameters);
        if (closeToggle_) {
            QAction* c =
                m.addAction("Bei Verbindungsende automatisch schließen", this, &TUserDefAppsBox::ToggleCloseAtEnd);
            c->setCheckable(true);
            c->setChecked(a->CloseApp);
        }
        m.exec(QCursor::pos());
    };
    connect(props_, &QToolButton::clicked, this, menu);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, menu);
    // Nothing is chosen yet, so this leaves only the add button enabled.
    UpdateButtons();
}

// Replaces the whole content. Entries without a program and those beyond kMaxPrograms are dropped,
// and Values() of the editor will then not return them. apps_ and view_ must grow together,
// because Selected() uses the row of the view as the index into apps_. Changed() is not emitted
// for a load.
void TUserDefAppsBox::SetApps(const std::vector<TUserDefAppContent>& apps) {
    apps_.clear();
    view_->clear();
    for (const auto& a : apps) {
        if (a.Program.empty() || static_cast<int>(apps_.size()) >= kMaxPrograms) continue;
        apps_.push_back(a);
        view_->addItem(q(fileNameOf(a.Program)));
    }
    UpdateButtons();
}

void TUserDefAppsBox::SetListEnabled(bool on) {
    // Remembered apart from the widget's own state, so that a later UpdateButtons() after a change
    // of row does not switch the buttons back on.
    listEnabled_ = on;
    view_->setEnabled(on);
    UpdateButtons();
}

void TUserDefAppsBox::UpdateButtons() {
    add_->setEnabled(listEnabled_ && static_cast<int>(apps_.size()) < kMaxPrograms);
    const bool sel = listEnabled_ && view_->currentRow() >= 0;
    del_->setEnabled(sel);
    props_->setEnabled(sel);
}

// Gives a pointer into apps_, or null when no row is chosen. Adding, deleting or loading programs
// may move the elements, so the pointer must not be kept across those calls.
TUserDefAppContent* TUserDefAppsBox::Selected() {
    const int row = view_->currentRow();
    if (row < 0 || row >= static_cast<int>(apps_.size())) return nullptr;
    return &apps_[static_cast<std::size_t>(row)];
}

void TUserDefAppsBox::AddProgram() {
    // The button is already off when the list is full; the test is repeated so that a direct call
    // keeps the limit too.
    if (static_cast<int>(apps_.size()) >= kMaxPrograms) return;
    const std::string path =
        ChooseFile(this, QStringLiteral("Benutzerdefinierte Anwendung öffnen"), QStringLiteral("Anwendungen (*)"), {},
                   {}, false)
            .toStdString();
    // Any executable file may be chosen: programs here have no name ending of their own.
    const QFileInfo info(q(path));
    // An empty path, a directory or a file without execute permission ends the call without a
    // message and without a change.
    if (path.empty() || !info.isFile() || !info.isExecutable()) return;
    // Starts without parameters, with the show state the menu calls "Normal" and without closing
    // at the end. The phase is that of this box, by which the editor later sorts the program into
    // the right list again.
    apps_.push_back({path, "", 5, false, phase_});
    view_->addItem(q(fileNameOf(path)));
    UpdateButtons();
    emit Changed();
}

void TUserDefAppsBox::DeleteProgram() {
    const int row = view_->currentRow();
    if (!Selected()) return;
    apps_.erase(apps_.begin() + row);
    // takeItem() takes the item out of the view and hands over its ownership, so it has to be
    // deleted here. The same row has just left apps_, which keeps the two in step.
    delete view_->takeItem(row);
    UpdateButtons();
    emit Changed();
}

void TUserDefAppsBox::SetParameters() {
    TUserDefAppContent* a = Selected();
    if (!a) return;
    QInputDialog ask(this);
    ask.setObjectName("ParametersInput");
    ask.setWindowTitle(q(a->Program));
    ask.setLabelText("Kommandozeilenparameter");
    ask.setTextValue(q(ShownParameters(a->Params)));
    ask.setOkButtonText("OK");
    ask.setCancelButtonText("Abbrechen");
    if (ExecModal(ask) == QDialog::Accepted) a->Params = StoredParameters(ask.textValue().toStdString());
}

void TUserDefAppsBox::SetShowState(std::int32_t showCmd) {
    if (TUserDefAppContent* a = Selected()) a->ShowCmd = showCmd;
}

void TUserDefAppsBox::ToggleCloseAtEnd() {
    // Only a box made with closeToggle offers this in its menu; a direct call on the other box
    // must leave the flag alone.
    if (!closeToggle_) return;
    if (TUserDefAppContent* a = Selected()) a->CloseApp = !a->CloseApp;
}

// ---- editor ---------------------------------------------------------------------------------

TConnectionDefaultsEditDlg::TConnectionDefaultsEditDlg(IConnectionDefaultsServices& services,
                                                       const ConnectionDefaultsEditorValues& values, bool change,
                                                       QWidget* parent)
    : QDialog(parent), s_(services), v_(values) {
    // v_ is a copy of the given values, so cancelling leaves the caller's values as they were. The
    // controls are filled first and most signals connected near the end, which keeps the handlers
    // from running on a half-built dialog.
    setObjectName("TConnectionDefaultsEditDlg");
    setWindowTitle(change ? "Verbindungseintrag ändern" : "Neuer Verbindungseintrag");
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget;
    layout->addWidget(tabs);

    auto* tariff = new QWidget;
    auto* tl = new QVBoxLayout(tariff);
    name_ = new QComboBox;
    name_->setObjectName("ConnectionName");
    name_->setEditable(true);
    name_->lineEdit()->setMaxLength(160);
    for (const char* n : kFixedNames) name_->addItem(n);
    // An entry with a name of its own gets that name added to the drop-down list, so the user can
    // return to it after picking a fixed one. A new entry has only the fixed names to pick from.
    if (change && name_->findText(q(v_.Name)) < 0) name_->addItem(q(v_.Name));
    name_->setCurrentText(q(v_.Name));
    // Each box under the label that names it.
    auto labelled = [tl](const char* caption, QWidget* box) {
        auto* label = new QLabel(caption);
        label->setBuddy(box);
        tl->addWidget(label);
    };
    labelled("Verbindung zu/über/mit:", name_);
    tl->addWidget(name_);

    zone_ = new QComboBox;
    zone_->setObjectName("PhoneCB");
    // Reads v_.TariffFile and fills zone_, so the box has to exist by now.
    FillZones(v_.Zone);
    tariffBtn_ = speedButton("TarifSelectBtn", "Andere Telefonanbieter...", QStyle::SP_FileDialogContentsView, this);
    auto* zoneRow = new QHBoxLayout;
    zoneRow->addWidget(zone_, 1);
    zoneRow->addWidget(tariffBtn_);
    labelled("Tarifzone:", zone_);
    tl->addLayout(zoneRow);

    providerBox_ = new QCheckBox(" Provider aktivieren");
    providerBox_->setObjectName("ProviderChkBox");
    providers_ = new QComboBox;
    providers_->setObjectName("ProvidersCB");
    FillProviders(v_.ProviderName, v_.ProviderIndex);
    // The tick is shown only if the stored provider was found among those of the entry's user; a
    // provider that is gone opens as unticked.
    providerBox_->setChecked(v_.ProviderTicked && providers_->currentIndex() >= 0);
    providers_->setEnabled(providerBox_->isChecked());
    // Connected after the tick was set, so loading does not choose a provider on its own. When the
    // user ticks the box with none chosen, the first one is taken, so that a ticked box has a
    // provider whenever the list has one.
    connect(providerBox_, &QCheckBox::toggled, this, [this](bool on) {
        providers_->setEnabled(on);
        if (on && providers_->currentIndex() < 0 && providers_->count() > 0) providers_->setCurrentIndex(0);
    });
    providerCfgBtn_ =
        speedButton("ProviderCfgBtn", "Provider hinzufügen/entfernen", QStyle::SP_FileDialogDetailedView, this);
    tl->addWidget(providerBox_);
    auto* providerRow = new QHBoxLayout;
    providerRow->addWidget(providers_, 1);
    providerRow->addWidget(providerCfgBtn_);
    tl->addLayout(providerRow);

    cat_ = new QComboBox;
    cat_->setObjectName("CatCB");
    categories_ = s_.Categories();
    FillCategories();
    cat_->setCurrentIndex(std::min<int>(v_.Category, cat_->count() - 1));
    addCatBtn_ = new QPushButton("Hinzufügen...");
    addCatBtn_->setObjectName("AddCatBtn");
    addCatBtn_->setAutoDefault(false);
    auto* catRow = new QHBoxLayout;
    catRow->addWidget(cat_, 1);
    catRow->addWidget(addCatBtn_);
    labelled("Kategorie:", cat_);
    tl->addLayout(catRow);

    ctBox_ = new QCheckBox(" Eigene Vorlaufzeit");
    ctBox_->setObjectName("CTChkBox");
    ct_ = new QSpinBox;
    ct_->setObjectName("CTEdit");
    // The range must be set before the value: a spin box starts with 0 to 99 and would cut a
    // larger lead time to 99.
    ct_->setRange(kMinOwnLeadTime, kMaxOwnLeadTime);
    ctBox_->setChecked(v_.OwnLeadTime);
    ct_->setValue(v_.OwnLeadTime ? v_.LeadTime : 0);
    ct_->setEnabled(v_.OwnLeadTime);
    connect(ctBox_, &QCheckBox::toggled, ct_, &QWidget::setEnabled);
    tl->addWidget(ctBox_);
    tl->addWidget(ct_);

    isdn_ = new QCheckBox(" ISDN Kanalbündelung");
    isdn_->setObjectName("ISDNDoubleChkBox");
    isdn_->setChecked(v_.ISDNDouble);
    cp_ = new QCheckBox(" CityPlus, wenn möglich");
    cp_->setObjectName("CPChkBox");
    cp_->setChecked(v_.CityPlus);
    cw_ = new QCheckBox(" CityWeekend, wenn möglich");
    cw_->setObjectName("CWChkBox");
    cw_->setChecked(v_.CityWeekend);
    // Hidden but still in use: the boxes carry the entry's two flags through the dialog, Values()
    // reads them back, and the discounts editor is told whether either is set. Removing them would
    // lose the stored flags.
    cp_->hide();
    cw_->hide();
    tl->addWidget(isdn_);
    tl->addWidget(cp_);
    tl->addWidget(cw_);
    // The entry's own discounts: the button is there but hidden, like CityPlus and CityWeekend;
    // a new entry takes the live discounts, a changed one keeps its own.
    rsCfgBtn_ = new QPushButton("Rabatt 10plus && Sofortrabatt für diese Verbindung festlegen...");
    rsCfgBtn_->setObjectName("RSCfgBtn");
    rsCfgBtn_->setAutoDefault(false);
    rsCfgBtn_->hide();
    tl->addWidget(rsCfgBtn_);
    userBtn_ = new QPushButton("Nutzer wechseln...");
    userBtn_->setObjectName("UserChangeBtn");
    userBtn_->setAutoDefault(false);
    tl->addWidget(userBtn_);
    // The page is as tall as the programs page: the room left over stays below its fields.
    tl->addStretch(1);
    tabs->addTab(tariff, "Tarif");

    auto* appsPage = new QWidget;
    auto* al = new QVBoxLayout(appsPage);
    std::vector<TUserDefAppContent> split[2];
    // Phase 2 goes to the second list and every other value to the first. The entries keep their
    // own Phase; only newly added programs get the number of the box.
    for (const auto& a : v_.Apps) split[a.Phase == 2 ? 1 : 0].push_back(a);
    const char* captions[] = {"Nach Aufbau der Verbindung folgende Anwendungen ausführen:",
                              "Nach Abbau der Verbindungen folgende Anwendungen ausführen:"};
    const char* names[] = {"ConnAppView", "DiscAppView"};
    for (int l = 0; l < 2; ++l) {
        al->addWidget(new QLabel(captions[l]));
        // The boxes have phases 1 and 2. Closing at the end of the connection is offered only in
        // the first, whose programs start after the connection is made.
        boxes_[l] = new TUserDefAppsBox(static_cast<std::uint8_t>(l + 1), l == 0, names[l]);
        boxes_[l]->SetApps(split[l]);
        al->addWidget(boxes_[l]);
    }
    tabs->addTab(appsPage, "Anwendungen");

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton("Speichern");
    save_->setObjectName("SaveBtn");
    auto* cancel = new QPushButton("Abbrechen");
    cancel->setObjectName("CancelBtn");
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Otherwise Enter in a field would press one of the buttons; here Enter moves the focus, see
    // EnterMovesFocus() below.
    for (QPushButton* b : {save_, cancel}) b->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // These two connections must come after save_ is made, because UpdateButtons() uses it.
    // Filling the boxes above therefore did not set the button's state, and the call at the end of
    // the constructor does.
    connect(name_, &QComboBox::currentTextChanged, this, [this] { UpdateButtons(); });
    connect(zone_, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    connect(tariffBtn_, &QToolButton::clicked, this, &TConnectionDefaultsEditDlg::TarifSelectBtnClick);
    connect(providerCfgBtn_, &QToolButton::clicked, this, &TConnectionDefaultsEditDlg::ProviderCfgBtnClick);
    connect(addCatBtn_, &QPushButton::clicked, this, &TConnectionDefaultsEditDlg::AddCatBtnClick);
    connect(userBtn_, &QPushButton::clicked, this, &TConnectionDefaultsEditDlg::UserChangeBtnClick);
    connect(rsCfgBtn_, &QPushButton::clicked, this, &TConnectionDefaultsEditDlg::RSCfgBtnClick);
    for (QWidget* w : std::initializer_list<QWidget*>{name_, zone_, providerBox_, providers_, cat_, ctBox_, ct_, isdn_})
        EnterMovesFocus(w);
    // Only the name and the zone are checked on leaving, so only these two are watched.
    name_->installEventFilter(this);
    zone_->installEventFilter(this);
    InstallFormHelp(this, &s_.Help());
    UpdateButtons();
}

int TConnectionDefaultsEditDlg::Say(const std::string& text, int kind) {
    return s_.Messages().ProgMsgBox(text, {}, kind, mbOK);
}

bool TConnectionDefaultsEditDlg::eventFilter(QObject* watched, QEvent* event) {
    // A field is checked when the user leaves it for another control of this window; a message
    // box that takes the focus does not count as leaving.
    if (!leaving_ && IsLeavingField(event)) {
        // The checks may open a message box, which moves the focus and sends further leave events.
        // The flag keeps a second check from starting while the first still waits for its message.
        leaving_ = true;
        if (watched == name_) ConnectionNameExit();
        else if (watched == zone_) ZoneExit();
        leaving_ = false;
    }
    return QDialog::eventFilter(watched, event);
}

// Trims the name and, if it equals a fixed name apart from case, takes over the fixed spelling: "
// wahlhilfe " becomes "Wahlhilfe". Two of the fixed names also bring a message, each time the
// field is left with them.
void TConnectionDefaultsEditDlg::ConnectionNameExit() {
    QString name = name_->currentText();
    for (const char* fixed : kFixedNames)
        if (name.trimmed().compare(QString::fromUtf8(fixed), Qt::CaseInsensitive) == 0) {
            name = QString::fromUtf8(fixed);
            if (name == QStringLiteral("Standardeinstellungen"))
                Say("Wenn Sie diese Voreinstellung verwenden, dann werden alle anderen gespeicherten "
                    "Voreinstellungen nicht mehr berücksichtigt!",
                    mkWarnung);
            else if (name == QStringLiteral("DFÜ-Netzwerk"))
                Say("Diese Voreinstellung wird nur verwendet, wenn Kalmora den Namen der DFÜ-Netzwerk Verbindung "
                    "nicht erkennen kann.",
                    mkInformation);
            break;
        }
    name = name.trimmed();
    // Written back only when something changed, so an ordinary name does not set off another text
    // change.
    if (name != name_->currentText()) name_->setCurrentText(name);
}

void TConnectionDefaultsEditDlg::ZoneExit() {
    // An empty list is left without a message, since there is nothing to fall back on; Save stays
    // disabled in that case because the index is -1.
    if (zone_->currentIndex() >= 0 || zone_->count() == 0) return;
    zone_->setCurrentIndex(0);
    Say("Die Tarifzone ist ungültig!", mkFehler);
}

// Chooses the given zone by its exact text. If the tariff file does not have it, the first zone is
// taken; if there are no zones at all, the index is -1 and UpdateButtons() keeps Save disabled.
void TConnectionDefaultsEditDlg::FillZones(const std::string& zone) {
    zone_->clear();
    for (const auto& z : s_.Zones(v_.TariffFile)) zone_->addItem(q(z));
    const int zi = zone_->findText(q(zone));
    zone_->setCurrentIndex(zi >= 0 ? zi : (zone_->count() ? 0 : -1));
}

void TConnectionDefaultsEditDlg::TarifSelectBtnClick() {
    // Both strings go in with the present choice and are read again after the call. They are
    // locals so that a refusal leaves v_ and the zone box untouched.
    std::string file = v_.TariffFile, zone = zone_->currentText().toStdString();
    if (!s_.SelectTariffs(file, zone)) return;
    // Has to be set before FillZones(), which reads the zones of v_.TariffFile.
    v_.TariffFile = file;
    FillZones(zone);
}

void TConnectionDefaultsEditDlg::ProviderCfgBtnClick() {
    // Read before the list is rebuilt, because FillProviders() clears the box and with it the
    // chosen text.
    const std::string chosen = providers_->currentText().toStdString();
    s_.ConfigureProviders();
    // Only the name is known here, so -2 is passed as an index that should match no entry, and the
    // search goes on by name.
    FillProviders(chosen, -2);
    if (providers_->currentIndex() < 0 && providers_->count() > 0) providers_->setCurrentIndex(0);
    providerBox_->setChecked(providers_->count() > 0);
    // Needed besides the toggled handler: if the tick was already in the right state, setChecked()
    // sends no signal.
    providers_->setEnabled(providerBox_->isChecked());
}

void TConnectionDefaultsEditDlg::FillCategories() {
    const int at = cat_->currentIndex();
    cat_->clear();
    // Row 0 carries id 0 and stands for no category; the list dialog shows an empty column for
    // that id.
    cat_->addItem("Keine Kategorie", 0);
    for (const auto& [id, n] : categories_) cat_->addItem(q(n), id);
    cat_->setCurrentIndex(at >= 0 && at < cat_->count() ? at : 0);
}

// The categories are read again however the editor was closed. The list dialog later takes them
// over from here, even when this dialog is cancelled.
void TConnectionDefaultsEditDlg::AddCatBtnClick() {
    s_.EditCategories(this);
    categories_ = s_.Categories();
    FillCategories();
}

void TConnectionDefaultsEditDlg::UserChangeBtnClick() {
    const std::vector<std::string> users = s_.Users();
    // The dialog for deleting a user is borrowed as a plain user chooser, with its captions
    // changed; nothing is deleted here.
    TUserDelDlg dlg(this);
    dlg.setWindowTitle("Nutzer wechseln");
    dlg.UsersLabel->setText("Voreinstellung für Nutzer");
    dlg.OKBtn->setText("OK");
    dlg.SetUsers(users);
    const int at = dlg.UsersComboBox->findText(q(v_.User));
    dlg.UsersComboBox->setCurrentIndex(at >= 0 ? at : (users.empty() ? -1 : 0));
    if (ExecModal(dlg) != QDialog::Accepted || dlg.UsersComboBox->currentIndex() < 0) return;
    const std::string chosen = dlg.ChosenUser();
    // The same user again must not touch the provider settings.
    if (chosen == v_.User) return;
    const std::string provider = providers_->currentText().toStdString();
    // Taken before FillProviders() empties the box. It decides whether the user is told about a
    // lost provider.
    const bool hadProvider = providerBox_->isChecked() && !provider.empty();
    // Must come before FillProviders(), which lists the providers of v_.User.
    v_.User = chosen;
    FillProviders(provider, -2);
    providerBox_->setChecked(providers_->count() > 0);
    // The provider chosen for the old user must be one of the new user's as well.
    if (providers_->findText(q(provider)) < 0) {
        // With "A" ticked for the old user and only "B" available to the new one, the toggled
        // handler may already have chosen "B". Unticking makes Values() return no provider instead
        // of one the user never chose, and the message appears because "A" was active.
        providerBox_->setChecked(false);
        providers_->setEnabled(false);
        if (hadProvider) Say("Prüfen Sie die Providereinstellungen!", mkWarnung);
    } else {
        providers_->setEnabled(providerBox_->isChecked());
    }
}

void TConnectionDefaultsEditDlg::RSCfgBtnClick() {
    // The discounts have no control of their own; they sit in v_ and leave the dialog with the
    // copy that Values() makes of it.
    EditConnectionDiscounts(v_.Discounts, cp_->isChecked() || cw_->isChecked(), s_.Office97Font(), &s_.Help(), this);
}

// Looks for the provider by index first and by name second; if neither is found, none is chosen.
// With the providers 3 "A" and 7 "B", index -2 and the name "B", the first search fails and the
// second chooses row 1. Each item carries its provider index as data, which Values() reads back.
void TConnectionDefaultsEditDlg::FillProviders(const std::string& chosen, std::int32_t index) {
    providers_->clear();
    for (const auto& [i, n] : s_.UserProviders(v_.User)) providers_->addItem(q(n), i);
    int pos = providers_->findData(index);
    if (pos < 0) pos = providers_->findText(q(chosen));
    providers_->setCurrentIndex(pos);
}

void TConnectionDefaultsEditDlg::UpdateButtons() {
    // A name of blanks alone counts as missing. Save accepts the dialog directly, so this
    // condition is what holds back an entry without name or zone.
    save_->setEnabled(!name_->currentText().trimmed().isEmpty() && zone_->currentIndex() >= 0);
}

ConnectionDefaultsEditorValues TConnectionDefaultsEditDlg::Values() const {
    // Starting from v_ keeps what no control shows: the user, the tariff file and the discounts.
    // The handlers write those into v_ as soon as they change.
    ConnectionDefaultsEditorValues v = v_;
    v.Name = name_->currentText().toStdString();
    v.Zone = zone_->currentText().toStdString();
    // A ticked box without a chosen provider counts as unticked, and then the index is -1 and the
    // name empty, whatever the disabled box still shows.
    v.ProviderTicked = providerBox_->isChecked() && providers_->currentIndex() >= 0;
    v.ProviderIndex = v.ProviderTicked ? providers_->currentData().toInt() : -1;
    v.ProviderName = v.ProviderTicked ? providers_->currentText().toStdString() : std::string();
    v.CityPlus = cp_->isChecked();
    v.CityWeekend = cw_->isChecked();
    v.ISDNDouble = isdn_->isChecked();
    v.OwnLeadTime = ctBox_->isChecked();
    // Passed on even when the box is off. OwnLeadTime is the flag to ask first; the constructor
    // ignores the number without it.
    v.LeadTime = ct_->value();
    v.Category = static_cast<std::uint8_t>(std::max(0, cat_->currentIndex()));
    v.Apps.clear();
    // The programs of the first box come before those of the second, each with its Phase, so the
    // constructor can split them again.
    for (const auto* b : boxes_) v.Apps.insert(v.Apps.end(), b->Apps().begin(), b->Apps().end());
    return v;
}

// ---- list -----------------------------------------------------------------------------------

TConnectionDefaultsDlg::TConnectionDefaultsDlg(TConnectionDefaultsList& list, IConnectionDefaultsServices& services,
                                               QWidget* parent)
    : QDialog(parent), list_(list), s_(services) {
    setObjectName("TConnectionDefaultsDlg");
    setWindowTitle("Voreinstellungen für Verbindungsziele");
    auto* layout = new QVBoxLayout(this);
    // The tool bar: flat buttons with captions.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(1);
    auto tool = [](const char* caption) {
        auto* b = new TMyToolButton;
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        return b;
    };
    newBtn_ = tool("    Neu    ");
    editBtn_ = tool("  Ändern  ");
    delBtn_ = tool("  Löschen  ");
    userBtn_ = tool("  Ignorieren  ");
    noCalcBtn_ = tool("  Keine Aufzeichnung  ");
    newBtn_->setObjectName("NewCBtn");
    editBtn_->setObjectName("EditCBtn");
    delBtn_->setObjectName("DelCBtn");
    userBtn_->setObjectName("UserCBtn");
    noCalcBtn_->setObjectName("NoCalcBtn");
    for (auto* b : {newBtn_, editBtn_, delBtn_, userBtn_, noCalcBtn_}) bar->addWidget(b);
    bar->addStretch(1);
    layout->addLayout(bar);
    view_ = new QTreeWidget;
    view_->setObjectName("CDefaults");
    view_->setRootIsDecorated(false);
    view_->setHeaderLabels(
        {"Verbindung zu/über/mit", "Tarif/Telefonanbieter", "Provider", "Tarifoptionen", "Nutzer", "Kategorie"});
    layout->addWidget(view_);
    NeverUseDefaultsChkBox = new QCheckBox(" &Niemals Voreinstellungen benutzen");
    NeverUseDefaultsChkBox->setObjectName("NeverUseDefaultsChkBox");
    NeverUseDefaultsChkBox->hide();
    layout->addWidget(NeverUseDefaultsChkBox);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    closeBtn_ = new QPushButton("Schließen");
    closeBtn_->setObjectName("CloseBtn");
    auto* help = new QPushButton("Hilfe");
    help->setObjectName("HelpBtn");
    for (QPushButton* b : {closeBtn_, help}) b->setAutoDefault(false);
    bottom->addWidget(closeBtn_);
    bottom->addWidget(help);
    layout->addLayout(bottom);
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);

    // The pop-up menu; its shortcuts act in the list.
    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenu");
    // Each action belongs to the menu and to the list view. A widget shortcut works only while a
    // widget that holds the action has the focus, so without view_->addAction() the keys would do
    // nothing in the list, and with a wider context Space or Return would be taken from the
    // buttons.
    auto action = [this](const char* name, const char* caption, QKeySequence key, void (TConnectionDefaultsDlg::*slot)()) {
        auto* a = popup_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        view_->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    newAct_ = action("NewItem", "Neue Verbindung...", QKeySequence(Qt::Key_Insert), &TConnectionDefaultsDlg::New);
    editAct_ = action("EditItem", "Verbindung ändern...", QKeySequence(Qt::Key_Return), &TConnectionDefaultsDlg::Edit);
    delAct_ = action("DelItem", "Verbindung löschen", QKeySequence(Qt::Key_Delete), &TConnectionDefaultsDlg::Delete);
    userAct_ = action("UserItem", "Voreinstellungen ignorieren", QKeySequence(Qt::Key_Space),
                      &TConnectionDefaultsDlg::Ignore);
    noCalcAct_ = action("NoCalcItem", "Verbindung nicht aufzeichnen", QKeySequence(Qt::Key_F10),
                        &TConnectionDefaultsDlg::NoCalc);
    // The keypad's Enter changes as well.
    auto* enter = new QAction(view_);
    enter->setShortcut(QKeySequence(Qt::Key_Enter));
    enter->setShortcutContext(Qt::WidgetShortcut);
    view_->addAction(enter);
    // Goes through editAct_ and not straight to Edit(), because triggering a disabled action does
    // nothing; the keypad key thus obeys the same state as Return.
    connect(enter, &QAction::triggered, editAct_, &QAction::trigger);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(view_->viewport()->mapToGlobal(at)); });

    connect(newBtn_, &QToolButton::clicked, this, &TConnectionDefaultsDlg::New);
    connect(editBtn_, &QToolButton::clicked, this, &TConnectionDefaultsDlg::Edit);
    connect(delBtn_, &QToolButton::clicked, this, &TConnectionDefaultsDlg::Delete);
    connect(userBtn_, &QToolButton::clicked, this, &TConnectionDefaultsDlg::Ignore);
    connect(noCalcBtn_, &QToolButton::clicked, this, &TConnectionDefaultsDlg::NoCalc);
    connect(closeBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(help, &QPushButton::clicked, this, [this] {
        s_.Help().ShowHelpContext(help::kConnectionDefaults);
    });
    connect(view_, &QTreeWidget::itemSelectionChanged, this, &TConnectionDefaultsDlg::SelectionChanged);
    connect(view_, &QTreeWidget::itemDoubleClicked, this, &TConnectionDefaultsDlg::Edit);
    // Read before Refresh(), since fillRow() looks up the category names here.
    categories_ = s_.Categories();
    InstallFormHelp(this, &s_.Help(), help::kConnectionDefaults);
    // Comes last because it ends in SelectionChanged(), which uses the buttons, the actions and
    // the status bar made above.
    Refresh();
}

std::optional<ConnectionDefaultsEditorValues> TConnectionDefaultsDlg::RunEditor(const ConnectionDefaultsEditorValues& start,
                                                                                bool change) {
    TConnectionDefaultsEditDlg dlg(s_, start, change, this);
    // Without acceptance the caller gets nullopt and must leave its entry alone. The values are
    // read from the dialog's controls, so this has to happen while dlg still exists.
    const bool ok = ExecModal(dlg) == QDialog::Accepted;
    categories_ = dlg.Categories(); // "Hinzufügen..." may have added some
    if (!ok) return std::nullopt;
    return dlg.Values();
}

// Rebuilds everything from the list object. Row i of the view must stand for Rows[i], because the
// handlers turn the view's row straight into that index. The window is fitted once after the loop
// rather than for each row.
void TConnectionDefaultsDlg::Refresh() {
    list_.Fill();
    view_->clear();
    for (std::size_t i = 0; i < list_.Rows.size(); ++i) {
        // Six empty texts, one for each column; fillRow() sets them.
        view_->addTopLevelItem(new QTreeWidgetItem(QStringList(6, QString())));
        fillRow(static_cast<int>(i));
    }
    fitWindowToList();
    SelectionChanged();
}

void TConnectionDefaultsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The fit made in the constructor ran before the window was shown, so it is repeated here.
    fitWindowToList();
}

void TConnectionDefaultsDlg::fitWindowToList() {
    // The window grows (as far as the screen allows) until its list shows the captions and rows of
    // every column; the list scrolls sideways only beyond that.
    FitWindowToColumns(*this, *view_);
}

void TConnectionDefaultsDlg::UpdateRow(int row) {
    fillRow(row);
    fitWindowToList();
}

// Writes the texts of one row from its entry and leaves the window size alone; UpdateRow() is the
// variant that fits the window too. A row the view does not have is ignored.
void TConnectionDefaultsDlg::fillRow(int row) {
    QTreeWidgetItem* item = view_->topLevelItem(row);
    if (!item) return;
    const auto v = ConnDef(list_.Rows[static_cast<std::size_t>(row)].Entry);
    item->setText(0, q(v.Name()));
    item->setText(1, q(v.Zone() + "/" + s_.TariffTitle(v.TariffFile())));
    const std::string provider = s_.ProviderName(v.ProviderIndex());
    item->setText(2, provider == "n/a" ? QStringLiteral("nein") : q(provider));
    item->setText(3, q(ConnectionOptionText(list_.Rows[static_cast<std::size_t>(row)].Entry)));
    item->setText(4, q(v.User()));
    std::string cat;
    // Id 0 means no category, and an id that is no longer in the list leaves the column empty as
    // well.
    for (const auto& [id, n] : categories_)
        if (id == v.Category() && id != 0) cat = n;
    item->setText(5, q(cat));
}

void TConnectionDefaultsDlg::SelectionChanged() {
    // An item can be the current one without being selected, for example after the selection was
    // cleared, so both are asked. The result is -1 when there is no usable row.
    const int row = view_->currentItem() && view_->currentItem()->isSelected()
                        ? view_->indexOfTopLevelItem(view_->currentItem())
                        : -1;
    const bool sel = row >= 0;
    editBtn_->setEnabled(sel);
    delBtn_->setEnabled(sel);
    userBtn_->setEnabled(sel);
    // The entry for manual recording cannot be excluded from recording. The test of sel comes
    // first and keeps -1 from being used as an index.
    noCalcBtn_->setEnabled(sel && ConnDef(list_.Rows[static_cast<std::size_t>(row)].Entry).Name() !=
                                      kManualRecordingName);
    // The menu actions follow the buttons, so the keys and the menu offer just what the tool bar
    // offers.
    newAct_->setEnabled(newBtn_->isEnabled());
    editAct_->setEnabled(sel && editBtn_->isEnabled());
    delAct_->setEnabled(sel && delBtn_->isEnabled());
    userAct_->setEnabled(sel && userBtn_->isEnabled());
    noCalcAct_->setEnabled(noCalcBtn_->isEnabled());
    if (sel) {
        const std::string name = ConnDef(list_.Rows[static_cast<std::size_t>(row)].Entry).Name();
        // If an entry name is known for the number, it is shown in the status bar; otherwise the
        // name of the default itself.
        const std::string entry = s_.EntryNameOfNumber(name);
        status_->showMessage(q(entry.empty() ? name : entry));
    }
}

void TConnectionDefaultsDlg::New() {
    // The live settings, their discount block included: a new entry keeps the discounts it was
    // made under.
    const ConnectionDefaultsStart live = s_.LiveSettings();
    // Name and zone are not preset: the editor takes the first zone and keeps Save disabled until
    // a name is entered.
    ConnectionDefaultsEditorValues start;
    start.User = live.User;
    start.TariffFile = live.TariffFile;
    start.Discounts = live.Discounts;
    start.CityPlus = live.CityPlus;
    start.CityWeekend = live.CityWeekend;
    start.ISDNDouble = live.ISDNDouble;
    start.ProviderTicked = !live.Provider.empty();
    start.ProviderName = live.Provider;
    const auto v = RunEditor(start, false);
    if (!v) return;
    if (list_.AddNew(*v)) {
        // Only an entry that the list accepted gets a row. This counts on AddNew() putting it at
        // the end of Rows, where the new view row is too.
        view_->addTopLevelItem(new QTreeWidgetItem(QStringList(6, QString())));
        UpdateRow(static_cast<int>(list_.Rows.size()) - 1);
    }
}

void TConnectionDefaultsDlg::Edit() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    const auto& r = list_.Rows[static_cast<std::size_t>(row)];
    ConnectionDefaultsEditorValues start = EditorValuesOf(r.Entry);
    // The programs are not part of what EditorValuesOf() gets from the entry; they are loaded by
    // the entry's name, and this must happen before the user can change that name.
    start.Apps = list_.LoadApps(start.Name);
    const auto v = RunEditor(start, true);
    if (v && list_.Change(static_cast<std::size_t>(row), *v)) UpdateRow(row);
    // The name may have changed, and the state of the recording button and the status text depend
    // on it.
    SelectionChanged();
}

void TConnectionDefaultsDlg::Delete() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    // Blocks the tool bar, the menu and the closing of the dialog while the deletion runs, so no
    // second command can work with a row that is about to go.
    SetToolbarEnabled(false);
    if (list_.Delete(static_cast<std::size_t>(row))) Refresh(); // the indexes that follow shift
    SetToolbarEnabled(true);
    // Must follow SetToolbarEnabled(true), which switches on even the buttons that need a
    // selection; this call takes those back if no row is selected.
    SelectionChanged();
}

void TConnectionDefaultsDlg::SetToolbarEnabled(bool on) {
    for (auto* b : {newBtn_, editBtn_, delBtn_, userBtn_, noCalcBtn_}) b->setEnabled(on);
    closeBtn_->setEnabled(on);
    popup_->setEnabled(on);
    for (QAction* a : {newAct_, editAct_, delAct_, userAct_, noCalcAct_}) a->setEnabled(on);
}

void TConnectionDefaultsDlg::reject() {
    // The state of the "Neu" button tells whether a deletion is running. Escape and the window's
    // close button both end up here, so neither can close the dialog in the middle of it.
    if (newBtn_->isEnabled()) QDialog::reject();
}

void TConnectionDefaultsDlg::Ignore() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    // No row moves when the mark is toggled, so redrawing this one is enough, unlike after a
    // deletion.
    if (list_.ToggleIgnore(static_cast<std::size_t>(row))) UpdateRow(row);
}

void TConnectionDefaultsDlg::NoCalc() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    // The entry for manual recording is kept out by SelectionChanged(), which disables the button
    // and the action; it is not tested again here.
    if (list_.ToggleNeverRecord(static_cast<std::size_t>(row))) UpdateRow(row);
}

} // namespace kalmora
