#include "monitoring/ui/TConnectionDefaultsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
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
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kalmora {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

std::string fileNameOf(const std::string& path) { return QFileInfo(q(path)).fileName().toStdString(); }
} // namespace

std::string StoredParameters(const std::string& entered) {
    std::string s = entered;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s.empty() ? s : "\"" + s + "\"";
}

std::string ShownParameters(const std::string& stored) {
    std::string s = stored;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

// ---- program list -----------------------------------------------------------------------------

TUserDefAppsBox::TUserDefAppsBox(const ConnectionDefaultsServices& services, std::uint8_t phase, bool closeToggle,
                                 const char* objectName, QWidget* parent)
    : QWidget(parent), s_(services), phase_(phase), closeToggle_(closeToggle) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QListWidget;
    view_->setObjectName(objectName);
    view_->setViewMode(QListView::IconMode);
    layout->addWidget(view_);
    auto* row = new QHBoxLayout;
    add_ = new QPushButton("Anwendung suchen.");
    del_ = new QPushButton("Löschen");
    props_ = new QPushButton("Eigenschaften");
    add_->setObjectName(QStringLiteral("%1Add").arg(objectName));
    del_->setObjectName(QStringLiteral("%1Del").arg(objectName));
    props_->setObjectName(QStringLiteral("%1Prop").arg(objectName));
    for (auto* b : {add_, del_, props_}) row->addWidget(b);
    layout->addLayout(row);
    connect(add_, &QPushButton::clicked, this, &TUserDefAppsBox::AddProgram);
    connect(del_, &QPushButton::clicked, this, &TUserDefAppsBox::DeleteProgram);
    connect(view_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    auto menu = [this] {
        TUserDefAppContent* a = Selected();
        if (!a) return;
        QMenu m(this);
        QMenu* show = m.addMenu("Fensteranzeige");
        for (auto [text, cmd] : {std::pair{"Normal", 5}, {"Minimiert", 2}, {"Maximiert", 3}}) {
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
    connect(props_, &QPushButton::clicked, this, menu);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, menu);
    UpdateButtons();
}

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

TUserDefAppContent* TUserDefAppsBox::Selected() {
    const int row = view_->currentRow();
    if (row < 0 || row >= static_cast<int>(apps_.size())) return nullptr;
    return &apps_[static_cast<std::size_t>(row)];
}

void TUserDefAppsBox::AddProgram() {
    if (static_cast<int>(apps_.size()) >= kMaxPrograms) return;
    std::string path;
    if (s_.ChooseProgram) {
        path = s_.ChooseProgram();
    } else {
        QFileDialog dlg(this, "Benutzerdefinierte Anwendung öffnen");
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setFilter(QDir::Executable | QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().front().toStdString();
    }
    // Executable files stand where the original asked for "*.exe".
    const QFileInfo info(q(path));
    if (path.empty() || !info.isFile() || !info.isExecutable()) return;
    apps_.push_back({path, "", 5, false, phase_});
    view_->addItem(q(fileNameOf(path)));
    UpdateButtons();
    emit Changed();
}

void TUserDefAppsBox::DeleteProgram() {
    const int row = view_->currentRow();
    if (!Selected()) return;
    apps_.erase(apps_.begin() + row);
    delete view_->takeItem(row);
    UpdateButtons();
    emit Changed();
}

void TUserDefAppsBox::SetParameters() {
    TUserDefAppContent* a = Selected();
    if (!a) return;
    std::optional<std::string> entered;
    if (s_.AskParameters) {
        entered = s_.AskParameters(a->Program, ShownParameters(a->Params));
    } else {
        bool ok = false;
        const QString t = QInputDialog::getText(this, q(a->Program), "Kommandozeilenparameter", QLineEdit::Normal,
                                                q(ShownParameters(a->Params)), &ok);
        if (ok) entered = t.toStdString();
    }
    if (entered) a->Params = StoredParameters(*entered);
}

void TUserDefAppsBox::SetShowState(std::int32_t showCmd) {
    if (TUserDefAppContent* a = Selected()) a->ShowCmd = showCmd;
}

void TUserDefAppsBox::ToggleCloseAtEnd() {
    if (!closeToggle_) return;
    if (TUserDefAppContent* a = Selected()) a->CloseApp = !a->CloseApp;
}

// ---- editor ---------------------------------------------------------------------------------

TConnectionDefaultsEditDlg::TConnectionDefaultsEditDlg(const ConnectionDefaultsServices& services,
                                                       const ConnectionDefaultsEditorValues& values, bool change,
                                                       QWidget* parent)
    : QDialog(parent), s_(services), v_(values) {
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
    for (const char* n : {"Standardeinstellungen", "Manuelle Aufzeichnung", "CAPI - Überwachung", "COM - Überwachung",
                          "DFÜ-Netzwerk", "HyperTerminal", "Microsoft Fax", "Wahlhilfe"})
        name_->addItem(n);
    if (change && name_->findText(q(v_.Name)) < 0) name_->addItem(q(v_.Name));
    name_->setCurrentText(q(v_.Name));
    tl->addWidget(new QLabel("Verbindung zu/über/mit:"));
    tl->addWidget(name_);

    zone_ = new QComboBox;
    zone_->setObjectName("PhoneCB");
    if (s_.Zones)
        for (const auto& z : s_.Zones(v_.TariffFile)) zone_->addItem(q(z));
    const int zi = zone_->findText(q(v_.Zone));
    zone_->setCurrentIndex(zi >= 0 ? zi : (zone_->count() ? 0 : -1));
    tl->addWidget(zone_);

    providerBox_ = new QCheckBox(" Provider aktivieren");
    providerBox_->setObjectName("ProviderChkBox");
    providers_ = new QComboBox;
    providers_->setObjectName("ProvidersCB");
    FillProviders(v_.ProviderName, v_.ProviderIndex);
    providerBox_->setChecked(v_.ProviderTicked && providers_->currentIndex() >= 0);
    providers_->setEnabled(providerBox_->isChecked());
    connect(providerBox_, &QCheckBox::toggled, providers_, &QWidget::setEnabled);
    tl->addWidget(providerBox_);
    tl->addWidget(providers_);

    cat_ = new QComboBox;
    cat_->setObjectName("CatCB");
    cat_->addItem("Keine Kategorie", 0);
    for (const auto& [id, n] : s_.Categories) cat_->addItem(q(n), id);
    cat_->setCurrentIndex(std::min<int>(v_.Category, cat_->count() - 1));
    tl->addWidget(cat_);

    ctBox_ = new QCheckBox(" Eigene Vorlaufzeit");
    ctBox_->setObjectName("CTChkBox");
    ct_ = new QSpinBox;
    ct_->setObjectName("CTEdit");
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
    cp_->hide();
    cw_->hide();
    tl->addWidget(isdn_);
    tl->addWidget(cp_);
    tl->addWidget(cw_);
    tabs->addTab(tariff, "Tarif");

    auto* appsPage = new QWidget;
    auto* al = new QVBoxLayout(appsPage);
    std::vector<TUserDefAppContent> split[2];
    for (const auto& a : v_.Apps) split[a.Phase == 2 ? 1 : 0].push_back(a);
    const char* captions[] = {"Nach Aufbau der Verbindung folgende Anwendungen ausführen:",
                              "Nach Abbau der Verbindungen folgende Anwendungen ausführen:"};
    const char* names[] = {"ConnAppView", "DiscAppView"};
    for (int l = 0; l < 2; ++l) {
        al->addWidget(new QLabel(captions[l]));
        boxes_[l] = new TUserDefAppsBox(s_, static_cast<std::uint8_t>(l + 1), l == 0, names[l]);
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
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(name_, &QComboBox::currentTextChanged, this, [this] { UpdateButtons(); });
    connect(zone_, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

void TConnectionDefaultsEditDlg::FillProviders(const std::string& chosen, std::int32_t index) {
    providers_->clear();
    if (s_.UserProviders)
        for (const auto& [i, n] : s_.UserProviders(v_.User)) providers_->addItem(q(n), i);
    int pos = providers_->findData(index);
    if (pos < 0) pos = providers_->findText(q(chosen));
    providers_->setCurrentIndex(pos);
}

void TConnectionDefaultsEditDlg::UpdateButtons() {
    save_->setEnabled(!name_->currentText().trimmed().isEmpty() && zone_->currentIndex() >= 0);
}

ConnectionDefaultsEditorValues TConnectionDefaultsEditDlg::Values() const {
    ConnectionDefaultsEditorValues v = v_;
    v.Name = name_->currentText().toStdString();
    v.Zone = zone_->currentText().toStdString();
    v.ProviderTicked = providerBox_->isChecked() && providers_->currentIndex() >= 0;
    v.ProviderIndex = v.ProviderTicked ? providers_->currentData().toInt() : -1;
    v.ProviderName = v.ProviderTicked ? providers_->currentText().toStdString() : std::string();
    v.CityPlus = cp_->isChecked();
    v.CityWeekend = cw_->isChecked();
    v.ISDNDouble = isdn_->isChecked();
    v.OwnLeadTime = ctBox_->isChecked();
    v.LeadTime = ct_->value();
    v.Category = static_cast<std::uint8_t>(std::max(0, cat_->currentIndex()));
    v.Apps.clear();
    for (const auto* b : boxes_) v.Apps.insert(v.Apps.end(), b->Apps().begin(), b->Apps().end());
    return v;
}

// ---- list -----------------------------------------------------------------------------------

TConnectionDefaultsDlg::TConnectionDefaultsDlg(TConnectionDefaultsList& list, const ConnectionDefaultsServices& services,
                                               QWidget* parent)
    : QDialog(parent), list_(list), s_(services) {
    setObjectName("TConnectionDefaultsDlg");
    setWindowTitle("Voreinstellungen für Verbindungsziele");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    newBtn_ = new QPushButton("    Neu    ");
    editBtn_ = new QPushButton("  Ändern  ");
    delBtn_ = new QPushButton("  Löschen  ");
    userBtn_ = new QPushButton("  Ignorieren  ");
    noCalcBtn_ = new QPushButton("  Keine Aufzeichnung  ");
    newBtn_->setObjectName("NewCBtn");
    editBtn_->setObjectName("EditCBtn");
    delBtn_->setObjectName("DelCBtn");
    userBtn_->setObjectName("UserCBtn");
    noCalcBtn_->setObjectName("NoCalcBtn");
    for (auto* b : {newBtn_, editBtn_, delBtn_, userBtn_, noCalcBtn_}) bar->addWidget(b);
    layout->addLayout(bar);
    view_ = new QTreeWidget;
    view_->setObjectName("CDefaults");
    view_->setRootIsDecorated(false);
    view_->setHeaderLabels(
        {"Verbindung zu/über/mit", "Tarif/Telefonanbieter", "Provider", "Tarifoptionen", "Nutzer", "Kategorie"});
    layout->addWidget(view_);
    auto* close = new QPushButton("Schließen");
    close->setObjectName("CloseBtn");
    layout->addWidget(close);
    status_ = new QStatusBar;
    layout->addWidget(status_);

    connect(newBtn_, &QPushButton::clicked, this, &TConnectionDefaultsDlg::New);
    connect(editBtn_, &QPushButton::clicked, this, &TConnectionDefaultsDlg::Edit);
    connect(delBtn_, &QPushButton::clicked, this, &TConnectionDefaultsDlg::Delete);
    connect(userBtn_, &QPushButton::clicked, this, &TConnectionDefaultsDlg::Ignore);
    connect(noCalcBtn_, &QPushButton::clicked, this, &TConnectionDefaultsDlg::NoCalc);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(view_, &QTreeWidget::itemSelectionChanged, this, &TConnectionDefaultsDlg::SelectionChanged);
    connect(view_, &QTreeWidget::itemDoubleClicked, this, &TConnectionDefaultsDlg::Edit);

    RunEditor = [this](const ConnectionDefaultsEditorValues& start, bool change)
        -> std::optional<ConnectionDefaultsEditorValues> {
        TConnectionDefaultsEditDlg dlg(s_, start, change, this);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return dlg.Values();
    };
    Refresh();
}

void TConnectionDefaultsDlg::Refresh() {
    list_.Fill();
    view_->clear();
    for (std::size_t i = 0; i < list_.Rows.size(); ++i) {
        view_->addTopLevelItem(new QTreeWidgetItem(QStringList(6, QString())));
        UpdateRow(static_cast<int>(i));
    }
    SelectionChanged();
}

void TConnectionDefaultsDlg::UpdateRow(int row) {
    QTreeWidgetItem* item = view_->topLevelItem(row);
    if (!item) return;
    const auto v = ConnDef(list_.Rows[static_cast<std::size_t>(row)].Entry);
    item->setText(0, q(v.Name()));
    item->setText(1, q(v.Zone() + "/" + (s_.TariffTitle ? s_.TariffTitle(v.TariffFile()) : v.TariffFile())));
    const std::string provider = s_.ProviderName ? s_.ProviderName(v.ProviderIndex()) : std::string("n/a");
    item->setText(2, provider == "n/a" ? QStringLiteral("nein") : q(provider));
    item->setText(3, q(ConnectionOptionText(list_.Rows[static_cast<std::size_t>(row)].Entry)));
    item->setText(4, q(v.User()));
    std::string cat;
    for (const auto& [id, n] : s_.Categories)
        if (id == v.Category() && id != 0) cat = n;
    item->setText(5, q(cat));
}

void TConnectionDefaultsDlg::SelectionChanged() {
    const int row = view_->currentItem() && view_->currentItem()->isSelected()
                        ? view_->indexOfTopLevelItem(view_->currentItem())
                        : -1;
    const bool sel = row >= 0;
    editBtn_->setEnabled(sel);
    delBtn_->setEnabled(sel);
    userBtn_->setEnabled(sel);
    noCalcBtn_->setEnabled(sel && ConnDef(list_.Rows[static_cast<std::size_t>(row)].Entry).Name() !=
                                      kManualRecordingName);
    if (sel) {
        const std::string name = ConnDef(list_.Rows[static_cast<std::size_t>(row)].Entry).Name();
        std::string entry = s_.EntryNameOfNumber ? s_.EntryNameOfNumber(name) : std::string();
        status_->showMessage(q(entry.empty() ? name : entry));
    }
}

void TConnectionDefaultsDlg::New() {
    ConnectionDefaultsEditorValues start;
    start.User = s_.CurrentUser;
    start.TariffFile = s_.CurrentTariffFile;
    start.Discounts = s_.Discounts;
    start.CityPlus = s_.CityPlus;
    start.CityWeekend = s_.CityWeekend;
    start.ISDNDouble = s_.ISDNDouble;
    start.ProviderTicked = !s_.CurrentProvider.empty();
    start.ProviderName = s_.CurrentProvider;
    const auto v = RunEditor(start, false);
    if (!v) return;
    if (list_.AddNew(*v)) {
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
    start.Apps = list_.LoadApps(start.Name);
    const auto v = RunEditor(start, true);
    if (v && list_.Change(static_cast<std::size_t>(row), *v)) UpdateRow(row);
    SelectionChanged();
}

void TConnectionDefaultsDlg::Delete() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    for (auto* b : {newBtn_, editBtn_, delBtn_, userBtn_, noCalcBtn_}) b->setEnabled(false);
    if (list_.Delete(static_cast<std::size_t>(row))) {
        Refresh();
    }
    newBtn_->setEnabled(true);
    SelectionChanged();
}

void TConnectionDefaultsDlg::Ignore() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    list_.ToggleIgnore(static_cast<std::size_t>(row));
    UpdateRow(row);
}

void TConnectionDefaultsDlg::NoCalc() {
    QTreeWidgetItem* item = view_->currentItem();
    if (!item) return;
    const int row = view_->indexOfTopLevelItem(item);
    if (list_.ToggleNeverRecord(static_cast<std::size_t>(row))) UpdateRow(row);
}

} // namespace kalmora
