/*
 * Builds the program's configuration window from a page tree on the left and a stack of pages on
 * the right, and edits a private copy of the settings. SetIniEntries fills copy_ and loadPages
 * spreads it over the controls; GetIniEntries runs storePages, which reads the controls back into
 * copy_, and hands the copy out. RunProgramConfigDialog drives that cycle: load, run modally, and
 * fetch the result if the user saved. Sub-dialogs and the warnings write into the same copy, so
 * cancelling drops their changes too. The autostart entry and the global hot key lie outside the
 * copy and go through the services object.
 */
#include "dialogs/TProgCfgDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "components/ColumnFit.h"
#include "components/Panels.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgCfgRules.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/TExtendedCfgDlg.h"
#include "dialogs/TStatusColorSetupDlg.h"
#include "platform/qt/DocumentsFolder.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/QtText.h"
#include "settings/HelpTopics.h"
#include "settings/Services.h"
#include "settings/VersionFlags.h"

namespace kalmora {

namespace {

// In hexadecimal this is 0xC057: the low byte 0x57 is the letter W and the two top bits carry the
// modifiers. DefaultClick converts it with KeySequenceOfShortcut before showing it.
constexpr std::uint16_t kDefaultHotKey = 49239; // Ctrl+Alt+W

// The index of a caption is also the button id in MonitorOption and the mode number that
// loadPages, storePages and monitorOptionChanged compare with: 1 is CAPI/RAS, 3 is COM, 4 is no
// monitoring. Reordering the captions means changing those numbers as well.
const char* const kMonitorCaptions[5] = {
    " Überwachung der &TAPI-Schnittstelle",
    " Überwachung der &CAPI/RAS-Schnittstelle, AVM FRITZ!web DSL und Router",
    " Überwachung des &Vermittla Server",
    " Überwachung der C&OM-Schnittstelle",
    " &Keine Überwachung",
};

// One tick box of the holiday page. The row number is the index into both HolidayBoxes and the
// Holidays setting, so a row may not move without the stored settings changing their meaning.
struct HolidayBox {
    // Becomes the Qt object name by way of fromLatin1, so it has to stay plain ASCII.
    const char* name;
    // UTF-8 text, converted with fromUtf8 because of the umlauts.
    const char* caption;
    // Applied by DefaultClick alone; loadPages takes the ticks from the settings.
    bool byDefault;
};
// In the order of TIniEntries::Holidays.
constexpr HolidayBox kHolidayBoxes[kHolidayCount] = {
    {"ChkBox0101", " Neujahrstag, 01.01.", true},
    {"ChkBox0201", " 02.01.", false},
    {"ChkBox0105", " Maifeiertag, 01.05.", true},
    {"ChkBox0108", " 01.08.", false},
    {"ChkBox0310", " Tag der Dt. Einheit, 03.10.", true},
    {"ChkBox2512", " 1. Weihnachtstag, 25.12.", true},
    {"ChkBox2612", " 2 . Weihnachtstag, 26.12.", true},
    {"ChkBoxAT0601", " Hl. 3 Könige, 06.01.", false},
    {"ChkBoxAT1508", " Mariä Himmelfahrt, 15.08.", false},
    {"ChkBoxAT2610", " 26.10.", false},
    {"ChkBoxAT0111", " Allerheiligen, 01.11.", false},
    {"ChkBoxAT0812", " Mariä Empfängnis, 08.12.", false},
    {"ChkBoxEasternFriday", " Karfreitag", true},
    {"ChkBoxEastern", " Ostersonntag, Ostermontag", true},
    {"ChkBoxEasternSat", " Ostersamstag", false},
    {"ChkBoxAscensionDay", " Christi Himmelfahrt (Auffahrt)", true},
    {"ChkBoxWhitsun", " Pfingstsonntag, Pfingstmontag", true},
    {"ChkBoxFronleich", " Fronleichnam", false},
    {"ChkBoxBussUndBett", " Buß- und Bettag", false},
};
// Fixed dates first, then the computed ones, as the page shows them.
constexpr int kFixedHolidayOrder[] = {0, 1, 7, 2, 3, 8, 4, 9, 10, 11, 5, 6};
// Together the two order lists name each index from 0 to 18 once: 0 to 11 in the fixed list, 12 to
// 18 here. A new holiday must be added to one of them, or its box is created without a place in a
// layout.
constexpr int kComputedHolidayOrder[] = {12, 14, 13, 15, 16, 17, 18};

// The page tree: caption and page of each node in absolute order, and its parent.
struct TreeNode {
    // UTF-8 text, converted when the constructor makes the tree item.
    const char* caption;
    // Index of the page in ProgCFGNB, so it depends on the order in which the constructor adds the
    // pages.
    int page;
    // Index of the parent node in this same table, or -1 for the top level.
    int parent;
};
// A parent has to stand before its children, because the constructor looks the parent up among the
// items already made. Nodes 0 and 7 are headings that share the page of their first child, nodes 1
// and 8; onNodeChanged moves the selection on to that child.
constexpr TreeNode kTree[10] = {
    {"Programmkonfiguration", 0, -1}, {"Programmstart", 0, 0}, {"Gebühren", 1, 0},      {"Ansicht", 2, 0},
    {"Farben", 3, 0},                 {"Log-Funktion", 4, 0},  {"Feiertage", 5, 0},     {"Anzeigen & Warnungen", 6, 0},
    {"Statusanzeigen", 6, 7},         {"Warnungen", 7, 7},
};

// The constructor stores the node's index under this role, and onNodeChanged reads it back to find
// the row in kTree.
constexpr int kNodeRole = Qt::UserRole + 1; // absolute node index

// The parent passed in owns the box. Putting the box into a layout later can move it to the widget
// that carries that layout.
QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// QString::number writes a dot whatever the locale, so the dot is swapped for the configured
// separator afterwards. With a comma, 9.5 becomes "9,50"; no thousands separators are written.
QString fixed2(double v, char sep) { return QString::number(v, 'f', 2).replace(u'.', QChar(sep)); }

// An amount typed into a money field: either separator is read, thousands dots are dropped when
// the locale's comma is there too.
std::optional<double> moneyOf(const QString& text, char sep) {
    // With a comma as separator, "1.234,56" loses its dot and becomes "1234,56". In "1.234" there
    // is no comma, so the dot stays and is left to be read as the decimal separator.
    QString t = text.trimmed();
    if (sep == ',' && t.contains(u',')) t.remove(u'.');
    // The 4 here and the 10000 below belong together: 1234.56 is carried as 12345600 and divided
    // back.
    const auto scaled = progcfg::ScaledDecimal(t, 4);
    // Unreadable text gives no value, and storePages then keeps the amount it already had.
    if (!scaled) return std::nullopt;
    return static_cast<double>(*scaled) / 10000.0;
}

// "HotKey Testfenster".
class THotKeyTestForm : public QDialog {
public:
    // Opened by TestHotKeyPressed to prove that the key under test arrived; its return code is not
    // looked at there.
    explicit THotKeyTestForm(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("HotKeyTestForm"));
        setWindowTitle(QStringLiteral("HotKey Testfenster"));
        auto* l = new QVBoxLayout(this);
        l->addWidget(new QLabel(QStringLiteral("Wenn Sie dieses Fenster sehen können, funktioniert der eingestellte "
                                               "HotKey."),
                                this));
        auto* close = Named(new QPushButton(QStringLiteral("Fenster schließen"), this), "CloseBtn");
        l->addWidget(close, 0, Qt::AlignCenter);
        connect(close, &QPushButton::clicked, this, [this] { done(1); });
    }
};

} // namespace

// ---- frame ---------------------------------------------------------------------------------

TProgCfgDlg::TProgCfgDlg(IProgramConfigServices& services, QWidget* parent, ProgCfgFormats formats)
    : QDialog(parent), services_(services), formats_(std::move(formats)) {
    // The order in this constructor matters: the tree items come first, then the pages in the
    // order kTree numbers them, and the connections last, since they use controls that the build
    // methods create. The settings themselves arrive later through SetIniEntries.
    setObjectName(QStringLiteral("ProgCfgDlg"));
    setWindowTitle(QStringLiteral("Programmkonfiguration"));

    auto* outer = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Takes the member pointer by reference, so that the button made here ends up in the public
    // member that the connections and RunProgramConfigDialog use.
    auto tool = [&](QToolButton*& b, const char* name, const char* caption) {
        b = Named(new TMyToolButton(bar), name);
        b->setText(QString::fromUtf8(caption));
        b->setAutoRaise(true);
        bar->addWidget(b);
    };
    tool(SaveBtn, "SaveBtn", "Speichern");
    tool(CancelBtn, "CancelBtn", "Abbrechen");
    tool(DefaultBtn, "DefaultBtn", "Standardwerte");
    tool(SaveToIniBtn, "SaveToIniBtn", "Speichern unter...");
    tool(LoadFromIniBtn, "LoadFromIniBtn", "Laden...");
    tool(ExtendedBtn, "ExtendedBtn", "Erweitert...");
    outer->addWidget(bar);

    auto* split = new QSplitter(this);
    TV = Named(new QTreeWidget(split), "TV");
    TV->setHeaderHidden(true);
    // Stops the user from folding nodes with the mouse; the itemCollapsed connection further down
    // undoes a fold that comes about in another way.
    TV->setItemsExpandable(false);
    TV->setRootIsDecorated(false);
    for (int i = 0; i < 10; ++i) {
        // nodes_ grows in step with i, so nodes_[parent] is valid as long as the parent's index is
        // smaller than i.
        QTreeWidgetItem* item = kTree[i].parent < 0 ? new QTreeWidgetItem(TV) : new QTreeWidgetItem(nodes_[kTree[i].parent]);
        item->setText(0, QString::fromUtf8(kTree[i].caption));
        item->setData(0, kNodeRole, i);
        nodes_.push_back(item);
    }
    TV->expandAll();
    KeepRowsWhole(*TV);
    ProgCFGNB = Named(new QStackedWidget(split), "ProgCFGNB");
    // The position in this sequence is the page number used by kTree and by pageTopics below.
    // Inserting a page in the middle shifts the ones after it and requires both tables to follow.
    ProgCFGNB->addWidget(buildStartPage());
    ProgCFGNB->addWidget(buildChargesPage());
    ProgCFGNB->addWidget(buildViewPage());
    ProgCFGNB->addWidget(buildColoursPage());
    ProgCFGNB->addWidget(buildLogPage());
    ProgCFGNB->addWidget(buildHolidayPage());
    ProgCFGNB->addWidget(buildStatusPage());
    ProgCFGNB->addWidget(buildWarningsPage());
    split->setStretchFactor(1, 1);
    split->setSizes({210, 690});
    outer->addWidget(split, 1);

    // The topics of F1: each page's controls carry their page's (as their nearest parent's).
    const std::pair<QWidget*, std::uint32_t> topics[] = {
        {TV, help::kCfgPages},           {SaveBtn, help::kCfgSave},         {CancelBtn, help::kCancel},
        {DefaultBtn, help::kCfgDefaults}, {SaveToIniBtn, help::kCfgSaveToIni}, {LoadFromIniBtn, help::kCfgLoadFromIni},
        {ExtendedBtn, help::kCfgExtended}};
    // A dynamic property, so a control without a topic of its own can simply lack it and the
    // search can go on at its parent.
    for (const auto& [control, topic] : topics) control->setProperty("helpContext", topic);
    const std::uint32_t pageTopics[] = {help::kCfgStart,    help::kCfgCharges,  help::kCfgView,   help::kCfgColours,
                                        help::kCfgLogs,     help::kCfgHolidays, help::kCfgStatus, help::kCfgWarnings};
    // The loop runs over the pages, not over the table, so pageTopics needs one entry for each of
    // the eight pages; a ninth page without a topic would read past its end.
    for (int page = 0; page < ProgCFGNB->count(); ++page)
        ProgCFGNB->widget(page)->setProperty("helpContext", pageTopics[page]);

    // Connected after the items exist. The first node is chosen in showEvent, which calls
    // SelectNode.
    connect(TV, &QTreeWidget::currentItemChanged, this, [this] { onNodeChanged(); });
    connect(TV, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setExpanded(true); });
    connect(SaveBtn, &QToolButton::clicked, this, &TProgCfgDlg::SaveClick);
    // Result is set along with the dialog's return code because RunProgramConfigDialog reads
    // Result, not the value that the modal run returns.
    connect(CancelBtn, &QToolButton::clicked, this, [this] {
        Result = 2;
        done(2);
    });
    connect(DefaultBtn, &QToolButton::clicked, this, &TProgCfgDlg::DefaultClick);
    connect(SaveToIniBtn, &QToolButton::clicked, this, &TProgCfgDlg::SaveToIniClick);
    connect(LoadFromIniBtn, &QToolButton::clicked, this, &TProgCfgDlg::LoadFromIniClick);
    connect(ExtendedBtn, &QToolButton::clicked, this, &TProgCfgDlg::ExtendedClick);

    // Enter in the pages' fields moves on instead of closing the dialog.
    for (QWidget* w : ProgCFGNB->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QSlider*>(w) || qobject_cast<QRadioButton*>(w))
            if (!qobject_cast<QKeySequenceEdit*>(w->parentWidget())) EnterMovesFocus(w);

    // Follows the focus of the whole application, since the key field has an inner editor and the
    // field's own focus events would not tell enough. Entering is reported once, guarded by
    // hotKeyFocused_. Leaving counts when the focus lands on another widget inside this dialog: if
    // the application loses the focus, now is null, and if a message box takes it, now lies in
    // another window, so in both cases the field still counts as focused.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool inHotKey = now && (now == HotKey || HotKey->isAncestorOf(now));
        if (inHotKey && !hotKeyFocused_) {
            hotKeyFocused_ = true;
            hotKeyEnter();
        } else if (!inHotKey && hotKeyFocused_ && now && isAncestorOf(now)) {
            hotKeyFocused_ = false;
            hotKeyExit();
        }
    });
    resize(900, 560);
}

TProgCfgDlg::~TProgCfgDlg() {
    // The focus leaves the fields as they go: no longer a dialog to follow it.
    disconnect(focusWatch_);
    // The test key goes before the main key comes back, because both may be the same combination.
    if (testHotKey_) testHotKey_->Unregister();
    // registerMainHotKey uses copy_.HotKey. If the settings were saved just before, storePages has
    // already put the new key there, and that is the one registered here.
    if (hotKeyFocused_) registerMainHotKey(); // closed while the key field had the focus
}

// Converts the text to UTF-8 and passes it to the message service. The return value is the code of
// the button pressed, which DefaultClick compares with mrYes.
int TProgCfgDlg::ask(const QString& text, int kind, int buttons) {
    return services_.Messages().ProgMsgBox(text.toStdString(), "", kind, buttons);
}

// Works on a copy, so the caller's settings stay as they are until GetIniEntries. The warnings
// list is lengthened to at least kWarningCount entries so that it can be indexed by warning
// number; a longer list keeps its length.
void TProgCfgDlg::SetIniEntries(const TIniEntries& ini) {
    copy_.Assign(ini);
    if (copy_.Warnings.size() < static_cast<std::size_t>(kWarningCount)) copy_.Warnings.resize(kWarningCount);
    loadPages();
}

// More than a getter: storePages also switches the autostart entry if its box was changed. Call it
// when the user has saved, not to peek at the current state.
void TProgCfgDlg::GetIniEntries(TIniEntries& target) {
    storePages();
    target.Assign(copy_);
}

// Runs its set-up on the first show only; shown_ keeps a later show from moving the selection or
// refilling the port list. SetIniEntries should have run before, as the port list needs the port
// that loadPages remembered.
void TProgCfgDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (shown_) return;
    shown_ = true;
    TV->expandAll();
    // Node 1 rather than 0, because node 0 is just the heading over the pages.
    SelectNode(1);
    setupComPorts();
    // The flag is to report changes made while the dialog is open, so it starts out cleared.
    ColorsChanged = false;
    EventList->expandAll();
    WarningsNotebook->setCurrentIndex(4); // the blank value page
    EventList->scrollToTop();
}

// An index outside the tree leaves the selection where it is. The explicit call to onNodeChanged
// is needed because setCurrentItem emits no signal when the item is already the current one.
void TProgCfgDlg::SelectNode(int node) {
    if (node >= 0 && node < static_cast<int>(nodes_.size())) TV->setCurrentItem(nodes_[node]);
    onNodeChanged();
}

int TProgCfgDlg::CurrentPage() const { return ProgCFGNB->currentIndex(); }

// Turns the current tree item into a page. Headings are skipped: a click on node 7 moves the
// highlight to node 8 and shows page 6. Without a current item the node counts as 0, which becomes
// 1.
void TProgCfgDlg::onNodeChanged() {
    QTreeWidgetItem* item = TV->currentItem();
    int node = item ? item->data(0, kNodeRole).toInt() : 0;
    if (node == 0) node = 1;
    else if (node == 7) node = 8;
    if (TV->currentItem() != nodes_[node]) {
        // The tree's signals are blocked while the highlight moves from the heading to its child;
        // otherwise currentItemChanged would call this method again from within itself.
        const QSignalBlocker block(TV);
        TV->setCurrentItem(nodes_[node]);
    }
    ProgCFGNB->setCurrentIndex(kTree[node].page);
}

// Escape and the window's close button arrive here. Closing with Result instead of Qt's fixed 0
// keeps the return code and the member equal.
void TProgCfgDlg::reject() { done(Result); }

// Stores nothing itself. It marks the outcome as saved, and RunProgramConfigDialog then fetches
// the values with GetIniEntries while the dialog object still exists.
void TProgCfgDlg::SaveClick() {
    Result = 1;
    done(1);
}

// ---- pages: build ----------------------------------------------------------------------------

QWidget* TProgCfgDlg::buildStartPage() {
    // The page starts without a parent; adding it to ProgCFGNB in the constructor gives it its
    // owner.
    auto* page = Named(new QWidget, "ps");
    auto* l = new QVBoxLayout(page);
    AutoStartChkBox = checkBox("AutoStartChkBox", QStringLiteral(" &Kalmora bei jeder Anmeldung am Desktop automatisch ausführen"),
                               page);
    l->addWidget(AutoStartChkBox);
    auto* group = Named(new QGroupBox(QStringLiteral(" Überwachungsmodus beim Programmstart "), page), "MonitorOptionBox");
    auto* gl = new QGridLayout(group);
    MonitorOption = new QButtonGroup(this);
    MonitorOption->setObjectName(QStringLiteral("MonitorOption"));
    // The loop index doubles as the button id, so checkedId() returns the mode number directly.
    for (int i = 0; i < 5; ++i) {
        MonitorItems[i] = new QRadioButton(QString::fromUtf8(kMonitorCaptions[i]), group);
        MonitorItems[i]->setObjectName(QStringLiteral("MonitorOption%1").arg(i));
        MonitorOption->addButton(MonitorItems[i], i);
        gl->addWidget(MonitorItems[i], i, 0, 1, 2);
    }
    COMLabel = Named(new QLabel(QStringLiteral("Anschluss für die COM-Überwachung:"), group), "COMLabel");
    COMComboBox = Named(new QComboBox(group), "COMComboBox");
    ProbBtn = Named(new QPushButton(QStringLiteral("Erweitert..."), group), "ProbBtn");
    gl->addWidget(COMLabel, 5, 0);
    gl->addWidget(COMComboBox, 5, 1);
    // Placed in row 1, beside the CAPI/RAS option, because it is enabled for that mode alone.
    gl->addWidget(ProbBtn, 1, 2);
    l->addWidget(group);

    auto* zoneRow = new QHBoxLayout;
    auto* zoneLabel = new QLabel(QStringLiteral("einzustellende Tarifzone beim &Programmstart"), page);
    TarifeCB = Named(new QComboBox(page), "TarifeCB");
    zoneLabel->setBuddy(TarifeCB);
    TarifSelectBtn = Named(new TMySpeedButton(page), "TarifSelectBtn");
    TarifSelectBtn->setText(QStringLiteral("..."));
    TarifSelectBtn->setToolTip(QStringLiteral("Andere Telefonanbieter..."));
    TarifSelectBtn->setAutoRaise(true);
    l->addWidget(zoneLabel);
    zoneRow->addWidget(TarifeCB, 1);
    zoneRow->addWidget(TarifSelectBtn);
    l->addLayout(zoneRow);
    RecallLastTarifzone =
        checkBox("RecallLastTarifzone", QStringLiteral(" &Zuletzt verwendete Tarifzone wiederherstellen"), page);
    ReadDUNCsOnStartUpChkBox = checkBox(
        "ReadDUNCsOnStartUpChkBox",
        QStringLiteral(" DFÜ-Netzwerk Verbindungen beim Start von Kalmora einlesen (langsam!)."), page);
    l->addWidget(RecallLastTarifzone);
    l->addWidget(ReadDUNCsOnStartUpChkBox);
    l->addStretch(1);

    // idClicked reports clicks by the user but not setChecked. Code that switches the mode itself
    // therefore has to call monitorOptionChanged afterwards, as loadPages, DefaultClick and
    // setupComPorts do.
    connect(MonitorOption, &QButtonGroup::idClicked, this, [this] { monitorOptionChanged(); });
    // The extra monitoring settings are edited in the working copy, not in the settings the dialog
    // was opened with.
    connect(ProbBtn, &QPushButton::clicked, this, [this] { services_.EditAdvancedMonitoring(copy_, this); });
    connect(TarifSelectBtn, &QToolButton::clicked, this, [this] {
        // Entry 0 of the list is the "not set" placeholder, so it is passed on as an empty zone
        // instead of its caption.
        std::string zone = TarifeCB->currentIndex() > 0 ? TarifeCB->currentText().toStdString() : std::string();
        std::string structure = startStructure_;
        // On cancel nothing has changed yet: structure and zone are local copies up to this point.
        if (!services_.SelectTariffs(structure, zone, this)) return;
        startStructure_ = structure;
        structureFallback_ = false;
        fillZones(zone);
    });
    return page;
}

QWidget* TProgCfgDlg::buildChargesPage() {
    auto* page = Named(new QWidget, "charge");
    auto* l = new QVBoxLayout(page);
    auto* lead = new QGroupBox(QStringLiteral(" Vereinbarungs-/ Vorlaufphase "), page);
    auto* ll = new QGridLayout(lead);
    MCSlider = Named(new QSlider(Qt::Horizontal, lead), "MCSlider");
    // The slider holds the length without its sign, in seconds; the sign sits in negMCChkbox.
    // loadPages cuts stored values to the same limit of 90.
    MCSlider->setRange(0, 90);
    MCSlider->setPageStep(1);
    MCSlider->setTickInterval(2);
    MCSlider->setTickPosition(QSlider::TicksBelow);
    ModemConnectTime = Named(new QLabel(lead), "ModemConnectTime");
    negMCChkbox = checkBox("negMCChkbox", QStringLiteral(" Vorlaufphase ist &negativ"), lead);
    ll->addWidget(MCSlider, 0, 0);
    ll->addWidget(ModemConnectTime, 0, 1);
    ll->addWidget(negMCChkbox, 1, 0, 1, 2);
    auto* explain = new QLabel(QStringLiteral("Bei Verwendung eines Modems ist die Vorlaufphase immer positiv "
                                              "einzustellen. Bei ISDN Verbindungen kann die Vorlaufphase negativ sein, "
                                              "wenn die Anmeldung beim Provider eine gewisse Zeit in Anspruch nimmt.\n"
                                              "Die negative Vorlaufphase wird erst am Ende der Verbindung "
                                              "berücksichtigt!"),
                               lead);
    explain->setWordWrap(true);
    ll->addWidget(explain, 2, 0, 1, 2);
    l->addWidget(lead);

    auto* money = new QGridLayout;
    // Makes one row of the form: caption, input and unit. The unit label gets the field's name
    // with "Unit" appended, so for Tax it is "TaxUnit". The filter on the keys does not replace
    // the check in storePages, where an empty field still has to be dealt with.
    auto field = [&](QLineEdit*& e, const char* name, const QString& caption, const QString& unit, int row) {
        e = Named(new QLineEdit(page), name);
        auto* label = new QLabel(caption, page);
        label->setBuddy(e);
        money->addWidget(label, row, 0);
        money->addWidget(e, row, 1);
        money->addWidget(Named(new QLabel(unit, page), (std::string(name) + "Unit").c_str()), row, 2);
        progcfg::RefuseOtherKeys(e, &services_.Messages(), formats_.decimalSeparator, false);
    };
    field(TelConnectPrice, "TelConnectPrice", QStringLiteral("&Telefonanschluss monatlich"), formats_.currencySymbol, 0);
    field(OtherCosts, "OtherCosts", QStringLiteral("&Sonstige Kosten"), formats_.currencySymbol, 1);
    field(Tax, "Tax", QStringLiteral("&Umsatzsteuersatz"), QStringLiteral("%"), 2);
    l->addLayout(money);
    VoiceChkBox =
        checkBox("VoiceChkBox", QStringLiteral(" Provider bei Nicht-Datenverbindungen immer &deaktivieren"), page);
    ShowConnDiscDlgChkBox = checkBox(
        "ShowConnDiscDlgChkBox", QStringLiteral(" Verbindungs&zusammenfassung am Ende einer Verbindung anzeigen"), page);
    l->addWidget(VoiceChkBox);
    l->addWidget(ShowConnDiscDlgChkBox);
    l->addStretch(1);

    // The label shows length and sign together, so the slider and the sign box both have to
    // refresh it.
    connect(MCSlider, &QSlider::valueChanged, this, [this] { updateLeadLabel(); });
    connect(negMCChkbox, &QCheckBox::toggled, this, [this] { updateLeadLabel(); });
    return page;
}

QWidget* TProgCfgDlg::buildViewPage() {
    auto* page = Named(new QWidget, "view");
    auto* l = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral(" Kalmora "), page);
    auto* gl = new QVBoxLayout(group);
    auto add = [&](QCheckBox*& b, const char* name, const char* caption) {
        b = checkBox(name, QString::fromUtf8(caption), group);
        gl->addWidget(b);
    };
    add(ShowStartWndChkBox, "ShowStartWndChkBox", " Startfenster beim Programmstart anzeigen");
    add(DateAndTimeCheckBox, "DateAndTimeCheckBox", " Datum und Uhrzeit in Titelzeile anzeigen");
    add(Office97CheckBox, "Office97CheckBox", " Schriftart Tahoma verwenden");
    add(AnimIconCheckBox, "AnimIconCheckBox", " Animiertes Symbol bei Verbindung");
    add(NoIconChkBox, "NoIconChkBox", " Kein Symbol im Infobereich der Leiste anzeigen (HotKey beachten!)");
    add(DwnldIconChkBox, "DwnldIconChkBox", " Symbol für die Einrichtung der autom. Trennung nach Download anzeigen");
    add(AutoDiscBefEndUnitIconChkBox, "AutoDiscBefEndUnitIconChkBox",
        " Symbol für die autom. Trennung vor Ende der Einheit anzeigen");
    add(DiscDNCNowChkBox, "DiscDNCNowChkBox", " Symbol für die Trennung einer DFÜ-Netzwerk Verbindung anzeigen");
    add(IE5Chkbox, "IE5Chkbox", " Symbol für Trennung einer DFÜ-Netzwerk Verbindung im Internet Explorer zeigen");
    IE5Chkbox->hide(); // no browser here takes such a button
    auto* bRow = new QHBoxLayout;
    BChannelStateChkBox = checkBox(
        "BChannelStateChkBox", QStringLiteral(" Symbol für den Status der B-Kanäle anzeigen (nur bei AVM - ISDN-Karten)"),
        group);
    ISDNIconNumberCB = Named(new QComboBox(group), "ISDNIconNumberCB");
    // The order counts, since the index itself is stored as BChannelISDNIconNo: 0 for red, 1 for
    // green.
    ISDNIconNumberCB->addItems({QStringLiteral("in rot"), QStringLiteral("in grün")});
    bRow->addWidget(BChannelStateChkBox, 1);
    bRow->addWidget(ISDNIconNumberCB);
    gl->addLayout(bRow);
    l->addWidget(group);

    auto* hot = new QGroupBox(QStringLiteral(" HotKey (Tastenkürzel) "), page);
    auto* hl = new QHBoxLayout(hot);
    auto* hotLabel = new QLabel(QStringLiteral("Zu verwendender HotKey:"), hot);
    HotKey = Named(new QKeySequenceEdit(hot), "HotKey");
    hotLabel->setBuddy(HotKey);
    HotKeyTestBtn = Named(new QPushButton(QStringLiteral("HotKey testen"), hot), "HotKeyTestBtn");
    hl->addWidget(hotLabel);
    hl->addWidget(HotKey, 1);
    hl->addWidget(HotKeyTestBtn);
    l->addWidget(hot);
    l->addStretch(1);

    // One key with its modifiers: a second key of a sequence is dropped.
    connect(HotKey, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& keys) {
        // Setting the shortened sequence emits this signal again, but then with a single key, so
        // it ends after one more round.
        if (keys.count() > 1) HotKey->setKeySequence(QKeySequence(keys[0]));
    });
    connect(HotKeyTestBtn, &QPushButton::clicked, this, &TProgCfgDlg::HotKeyTestClick);
    return page;
}

QWidget* TProgCfgDlg::buildColoursPage() {
    auto* page = Named(new QWidget, "colors");
    auto* l = new QVBoxLayout(page);
    auto* colours = new QGroupBox(QStringLiteral(" Farben "), page);
    auto* cl = new QVBoxLayout(colours);
    MeterColorSetupBtn =
        Named(new QPushButton(QStringLiteral("Farben der Statusanzeigen anpassen..."), colours), "MeterColorSetupBtn");
    cl->addWidget(MeterColorSetupBtn);
    l->addWidget(colours);
    auto* transp = new QGroupBox(QStringLiteral(" Transparenz "), page);
    auto* tl = new QGridLayout(transp);
    // The lower limit of 5 is repeated in loadPages, which lifts smaller stored values to it. The
    // upper limit of 255 lets storePages narrow the value to eight bits without loss.
    auto bar = [&](QSlider*& s, const char* name) {
        s = Named(new QSlider(Qt::Horizontal, transp), name);
        s->setRange(5, 255);
        s->setTickInterval(5);
        s->setTickPosition(QSlider::TicksBelow);
    };
    MainWindowTransparenzChkBox =
        checkBox("MainWindowTransparenzChkBox", QStringLiteral(" Kalmora Hauptfenster transparent zeigen"), transp);
    bar(KalmoramainWindowTransparenz, "KalmoramainWindowTransparenz");
    transpLabel1 = Named(new QLabel(transp), "transpLabel1");
    MiniWindowTransparenzChkBox =
        checkBox("MiniWindowTransparenzChkBox", QStringLiteral(" Mini - Statusfenster transparent zeigen"), transp);
    bar(MiniWindowTransparenz, "MiniWindowTransparenz");
    transpLabel2 = Named(new QLabel(transp), "transpLabel2");
    tl->addWidget(MainWindowTransparenzChkBox, 0, 0, 1, 2);
    tl->addWidget(transpLabel1, 1, 0);
    tl->addWidget(KalmoramainWindowTransparenz, 1, 1);
    tl->addWidget(MiniWindowTransparenzChkBox, 2, 0, 1, 2);
    tl->addWidget(transpLabel2, 3, 0);
    tl->addWidget(MiniWindowTransparenz, 3, 1);
    l->addWidget(transp);
    l->addStretch(1);

    connect(MeterColorSetupBtn, &QPushButton::clicked, this, &TProgCfgDlg::MeterColorSetupClick);
    // Both signals lead to the same method: the boxes decide what is enabled, the sliders change
    // the numbers in the labels.
    for (QCheckBox* b : {MainWindowTransparenzChkBox, MiniWindowTransparenzChkBox})
        connect(b, &QCheckBox::toggled, this, [this] { updateTransparency(); });
    for (QSlider* s : {KalmoramainWindowTransparenz, MiniWindowTransparenz})
        connect(s, &QSlider::valueChanged, this, [this] { updateTransparency(); });
    return page;
}

QWidget* TProgCfgDlg::buildLogPage() {
    auto* page = Named(new QWidget, "log");
    auto* l = new QVBoxLayout(page);
    // The boxes of this page do not depend on one another, so no signal is connected; their state
    // is read when the pages are stored.
    auto add = [&](QCheckBox*& b, const char* name, const char* caption) {
        b = checkBox(name, QString::fromUtf8(caption), page);
        l->addWidget(b);
    };
    add(CheckBoxBAK, "CheckBoxBAK", " Sicherungs&kopie bei Änderung von Verbindungen");
    add(LogAllConnections, "LogAllConnections", " Speicherung aller Verbindungen zusätzlich in &Logdatei");
    add(LogTAPIActions, "LogTAPIActions", " Speicherung aller &TAPI - Ereignisse in Logdatei");
    add(LogRASActions, "LogRASActions", " Speicherung aller &RAS - Ereignisse in Logdatei");
    add(LogCAPIActions, "LogCAPIActions", " Speicherung aller &CAPI - Ereignisse in Logdatei");
    add(LogVermittlaActions, "LogVermittlaActions", " Speicherung aller Ver&mittla - Ereignisse in Logdatei");
    add(LogCOMActions, "LogCOMActions", " Speicherung aller C&OM - Ereignisse in Logdatei");
    l->addStretch(1);
    return page;
}

QWidget* TProgCfgDlg::buildHolidayPage() {
    auto* page = Named(new QWidget, "freed");
    auto* l = new QVBoxLayout(page);
    auto* fixed = new QGroupBox(QStringLiteral(" Kalmora soll die folgenden Daten als Feiertage annehmen "), page);
    auto* fl = new QGridLayout(fixed);
    auto* computed =
        new QGroupBox(QStringLiteral(" Kalmora soll die folgenden Feiertage berechnen und als Feiertag annehmen "), page);
    auto* cl = new QGridLayout(computed);
    // The boxes are created in settings order and placed in display order below, so
    // HolidayBoxes[i] matches Holidays[i] wherever a box appears on the page.
    for (int i = 0; i < kHolidayCount; ++i)
        HolidayBoxes[i] = checkBox(kHolidayBoxes[i].name, QString::fromUtf8(kHolidayBoxes[i].caption), page);
    int n = 0;
    for (int i : kFixedHolidayOrder) {
        // Fills column by column with six rows: the twelve fixed dates give two columns, and n = 7
        // lands in row 1 of the second one.
        fl->addWidget(HolidayBoxes[i], n % 6, n / 6);
        ++n;
    }
    n = 0;
    for (int i : kComputedHolidayOrder) {
        // The same scheme with four rows: of the seven computed holidays the fifth, n = 4, starts
        // the second column.
        cl->addWidget(HolidayBoxes[i], n % 4, n / 4);
        ++n;
    }
    l->addWidget(fixed);
    l->addWidget(computed);
    HolidayBtn = Named(new QPushButton(QStringLiteral("Feiertage &zeigen..."), page), "HolidayBtn");
    l->addWidget(HolidayBtn, 0, Qt::AlignRight);
    l->addStretch(1);
    connect(HolidayBtn, &QPushButton::clicked, this, [this] {
        services_.ShowHolidays(this);
    });
    return page;
}

QWidget* TProgCfgDlg::buildStatusPage() {
    auto* page = Named(new QWidget, "statusview");
    auto* l = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral(" wenn Kalmora minimiert und Gebührenzählung aktiv "), page);
    auto* gl = new QGridLayout(group);
    int row = 0;
    // The indent is the starting column, and the span of 3 - indent lets the box reach the right
    // edge of the three columns. row is shared with the pair helper, so the order of the calls is
    // the order on the page.
    auto add = [&](QCheckBox*& b, const char* name, const char* caption, int indent = 0) {
        b = checkBox(name, QString::fromUtf8(caption), group);
        gl->addWidget(b, row++, indent, 1, 3 - indent);
    };
    // Each pair gets a container of its own because Qt makes radio buttons with the same parent
    // exclusive. With the group box as common parent, the four buttons of the two pairs would form
    // one set, and choosing a provider unit would clear the telephone unit.
    auto pair = [&](QRadioButton*& a, const char* an, const char* ac, QRadioButton*& b, const char* bn, const char* bc) {
        auto* box = new QWidget(group);
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        a = Named(new QRadioButton(QString::fromUtf8(ac), box), an);
        b = Named(new QRadioButton(QString::fromUtf8(bc), box), bn);
        bl->addWidget(a);
        bl->addWidget(b);
        bl->addStretch(1);
        gl->addWidget(box, row++, 2);
    };
    add(MiniWindowCheckBox, "MiniWindowCheckBox", " An&zeige Mini - Statusfenster");
    add(ActiveWCheckBox, "ActiveWCheckBox", " Anzeige &Gebühren im Fenstertitel der aktiven Anwendung (empfohlen)");
    add(ShowUnitAvail, "ShowUnitAvail", " Anzeige des Wertes \"Telefoneinheit ü&brig\"", 1);
    pair(ShowUnitAvailPercentRB, "ShowUnitAvailPercentRB", " in &Prozent", ShowUnitAvailSecondsRB,
         "ShowUnitAvailSecondsRB", " in Se&kunden");
    add(TextDirectionRightChkBox, "TextDirectionRightChkBox", " Anzeige &hinter dem Fenstertitel", 1);
    add(InDlgWndsChckBox, "InDlgWndsChckBox", " Anzeige auch in &Dialogfenstern ", 1);
    add(provShowUnitAvail, "provShowUnitAvail", " &Anzeige des Wertes \"Providereinheit übrig\"", 1);
    pair(provShowUnitAvailPercentRB, "provShowUnitAvailPercentRB", " in P&rozent", provShowUnitAvailSecondsRB,
         "provShowUnitAvailSecondsRB", " in Sek&unden");
    add(ProviderShowAvailableFreeHoursChkBox, "ProviderShowAvailableFreeHoursChkBox",
        " Anzeige des Wertes \"Provider&freistunden übrig\"", 1);
    add(TrafficChkBox, "TrafficChkBox", " Anzeige der aktuellen &Übertragungsrate (erfordert Volumetra)", 1);
    add(showDaySumChkBox, "showDaySumChkBox", " Anzeige Tagesgebührens&umme", 1);
    add(showMonthSumsChkBox, "showMonthSumsChkBox", " Anzeige Periodengebührensumme", 1);
    add(TrayWndChkBox, "TrayWndChkBox", " Anzeige &Status in einem Fenster neben der Uhr der Leiste");
    l->addWidget(group);
    l->addStretch(1);
    // These three boxes govern the enabled state of others; the remaining ones have no dependants.
    for (QCheckBox* b : {ActiveWCheckBox, ShowUnitAvail, provShowUnitAvail})
        connect(b, &QCheckBox::toggled, this, [this] { updateStatusDependencies(); });
    return page;
}

// ---- pages: load, store, defaults ----------------------------------------------------------------

void TProgCfgDlg::fillZones(const std::string& zone) {
    // Rebuilds the list for startStructure_, so that member has to be set first. The placeholder
    // comes first and takes index 0, which is why the rest of the code tests for an index above 0.
    TarifeCB->clear();
    TarifeCB->addItem(QStringLiteral("<nicht festgelegt>"));
    for (const std::string& z : services_.ZoneNames(startStructure_)) TarifeCB->addItem(QString::fromStdString(z));
    // An empty zone, or one the structure does not contain, ends at the placeholder instead of
    // leaving the list without a selection.
    const int i = zone.empty() ? -1 : TarifeCB->findText(QString::fromStdString(zone), Qt::MatchExactly);
    TarifeCB->setCurrentIndex(i > 0 ? i : 0);
}

void TProgCfgDlg::loadPages() {
    // Copies the settings into the controls, page by page. It ends with the methods that enable
    // dependent controls, because setChecked and setValue emit nothing when the value stays the
    // same.
    const TIniEntries& c = copy_;
    // Programmstart
    AutoStartChkBox->setChecked(services_.IsAutoStartEnabled());
    // The first flag that is set wins, in the order of this chain. COM has no flag here and is the
    // result when none of the four is set; storePages writes it the same way.
    int mode = c.TAPISTART ? 0 : c.CAPIRASSTART ? 1 : c.VermittlaStart ? 2 : c.NoMonitoring ? 4 : 3;
    const bool capiRas = services_.AnyCapiRasSource();
    // Without a CAPI or RAS source the option is hidden, and a stored mode 1 falls back to TAPI
    // below so that the checked button is a visible one.
    MonitorItems[1]->setVisible(capiRas);
    if (mode == 1 && !capiRas) mode = 0;
    MonitorItems[mode]->setChecked(true);
    // Kept as text for setupComPorts, which fills the port list on the first show. A port outside
    // 1 to 4 gives an empty text, and the first available port is then chosen.
    storedComPort_ = c.ComPort >= 1 && c.ComPort <= 4 ? QStringLiteral("COM %1").arg(c.ComPort) : QString();
    monitorOptionChanged();
    startStructure_ = c.LastConfig.PhoneProviderOnStartup;
    // Remembers that no start structure was stored. The current one is then used just to have
    // zones to offer, and storePages decides by this flag whether to write it.
    structureFallback_ = startStructure_.empty();
    if (structureFallback_) startStructure_ = services_.CurrentStructure();
    fillZones(c.LastConfig.TarifZoneOnStartup);
    RecallLastTarifzone->setChecked(c.RECALLOPT1);
    ReadDUNCsOnStartUpChkBox->setChecked(c.DialUp.ReadDUNCsOnStartUp);

    // Gebühren
    {
        // Both controls are set silently, so the label is written once, by the call after this
        // block, and not from a half-updated state. CT = -20 gives the slider 20, a ticked box and
        // the text "-20 Sekunde(n)".
        const QSignalBlocker b1(MCSlider), b2(negMCChkbox);
        // A longer phase is cut to the end of the slider: a stored -120 is shown as -90 and saved
        // as -90.
        MCSlider->setValue(std::min(std::abs(c.CT), 90));
        negMCChkbox->setChecked(c.CT < 0);
    }
    updateLeadLabel();
    TelConnectPrice->setText(fixed2(c.PHONEPRICE, formats_.decimalSeparator));
    OtherCosts->setText(fixed2(c.OTHERCOSTS, formats_.decimalSeparator));
    Tax->setText(fixed2(c.TAX, formats_.decimalSeparator));
    VoiceChkBox->setChecked(c.VOICECHECK);
    ShowConnDiscDlgChkBox->setChecked(c.ShowConnDiscDlg);

    // Ansicht
    ShowStartWndChkBox->setChecked(c.SHOWSTARTWND);
    DateAndTimeCheckBox->setChecked(c.DATETIME);
    Office97CheckBox->setChecked(c.OFFICE97FONT);
    AnimIconCheckBox->setChecked(c.ANIMICON);
    // The box says "no symbol" while the setting says "visible", so the value is inverted here and
    // again in storePages.
    NoIconChkBox->setChecked(!c.TrayiconVisible);
    DwnldIconChkBox->setChecked(c.DialUp.AutoDiscDownlTrayIconEnabled);
    AutoDiscBefEndUnitIconChkBox->setChecked(c.DialUp.AutoDisconnectTrayIconEnabled);
    DiscDNCNowChkBox->setChecked(c.DialUp.DisconnectNowTrayIconEnabled);
    BChannelStateChkBox->setChecked(c.BChannelStateTrayIcon);
    // A number other than 1 selects the first entry, so an unknown value still shows a valid
    // choice.
    ISDNIconNumberCB->setCurrentIndex(c.BChannelISDNIconNo == 1 ? 1 : 0);
    HotKey->setKeySequence(KeySequenceOfShortcut(c.HotKey));

    // Farben
    MainWindowTransparenzChkBox->setChecked(c.showMainWindowTransparent);
    // Matches the lower end of the slider; a stored 0 appears as 5 and is saved as 5.
    KalmoramainWindowTransparenz->setValue(std::max<int>(5, c.MainWindowTransparentIntensity));
    MiniWindowTransparenzChkBox->setChecked(c.showMiniWindowTransparent);
    MiniWindowTransparenz->setValue(std::max<int>(5, c.MiniWindowTransparentIntensity));
    updateTransparency();

    // Log-Funktion
    CheckBoxBAK->setChecked(c.CREATEBAK);
    LogAllConnections->setChecked(c.LOGCONNECTIONS);
    LogTAPIActions->setChecked(c.LOGTAPI);
    LogRASActions->setChecked(c.LOGRAS);
    LogCAPIActions->setChecked(c.LOGCAPI);
    LogVermittlaActions->setChecked(c.LOGVermittla);
    LogCOMActions->setChecked(c.LOGCOM);

    // Feiertage
    for (int i = 0; i < kHolidayCount; ++i) HolidayBoxes[i]->setChecked(c.Holidays[i]);

    // Statusanzeigen
    MiniWindowCheckBox->setChecked(c.ShowMiniWindow);
    ActiveWCheckBox->setChecked(c.ShowInActiveWindow);
    ShowUnitAvail->setChecked(c.ShowUnitAvailable);
    (c.ShowUnitAvailablePercent ? ShowUnitAvailPercentRB : ShowUnitAvailSecondsRB)->setChecked(true);
    TextDirectionRightChkBox->setChecked(c.ShowTextRight);
    InDlgWndsChckBox->setChecked(c.ShowInDlgWnds);
    provShowUnitAvail->setChecked(c.ProviderShowUnitAvailable);
    (c.ProviderShowUnitAvailablePercent ? provShowUnitAvailPercentRB : provShowUnitAvailSecondsRB)->setChecked(true);
    ProviderShowAvailableFreeHoursChkBox->setChecked(c.ProviderShowAvailableFreeHours);
    TrafficChkBox->setChecked(c.showAvgTraffic);
    showDaySumChkBox->setChecked(c.showDaySum);
    showMonthSumsChkBox->setChecked(c.showMonthSums);
    // Under IsWinXP the box is cleared and locked, so saving there writes the setting as off.
    TrayWndChkBox->setChecked(c.ShowTrayIconClockWnd && !IsWinXP);
    TrayWndChkBox->setEnabled(!IsWinXP);
    updateStatusDependencies();

    loadWarnings();
}

void TProgCfgDlg::storePages() {
    // The counterpart of loadPages: a control added to one belongs in the other too, or its
    // setting is shown but not saved, or the reverse.
    TIniEntries& c = copy_;
    // Programmstart: the autostart entry changes at once.
    if (AutoStartChkBox->isChecked() != services_.IsAutoStartEnabled()) services_.SetAutoStart(AutoStartChkBox->isChecked());
    // Mode 3, COM, clears the four flags below, which is the state loadPages reads as COM.
    const int mode = MonitorOption->checkedId();
    c.TAPISTART = mode == 0;
    c.CAPIRASSTART = mode == 1;
    c.VermittlaStart = mode == 2;
    c.NoMonitoring = mode == 4;
    const QString port = COMComboBox->currentText();
    // Reads the digit at index 4 of a text such as "COM 3". The length is tested first because the
    // list is empty when there are no ports; the stored port then stays as it was.
    if (port.size() >= 5 && port[4] >= u'1' && port[4] <= u'4') c.ComPort = static_cast<std::uint8_t>(port[4].digitValue());
    // Covers the placeholder at 0 as well as the -1 that DefaultClick sets; both store an empty
    // zone.
    c.LastConfig.TarifZoneOnStartup = TarifeCB->currentIndex() > 0 ? TarifeCB->currentText().toStdString() : "";
    // The structure in use only stands in for a start structure that was never set: it is not
    // stored while no zone was chosen from it.
    if (!structureFallback_ || TarifeCB->currentIndex() > 0) c.LastConfig.PhoneProviderOnStartup = startStructure_;
    c.RECALLOPT1 = RecallLastTarifzone->isChecked();
    c.DialUp.ReadDUNCsOnStartUp = ReadDUNCsOnStartUpChkBox->isChecked();

    // Gebühren
    c.CT = negMCChkbox->isChecked() ? -MCSlider->value() : MCSlider->value();
    // Limits the amount to 0 up to max, so 12000 in a price field is saved as 9999. Text that
    // moneyOf cannot read leaves the former value in place.
    auto money = [&](QLineEdit* e, double& field, double max) {
        if (auto v = moneyOf(e->text(), formats_.decimalSeparator)) field = std::clamp(*v, 0.0, max);
    };
    money(TelConnectPrice, c.PHONEPRICE, 9999);
    money(OtherCosts, c.OTHERCOSTS, 9999);
    // A percentage, hence the smaller limit of 100.
    money(Tax, c.TAX, 100);
    c.VOICECHECK = VoiceChkBox->isChecked();
    c.ShowConnDiscDlg = ShowConnDiscDlgChkBox->isChecked();

    // Ansicht
    c.SHOWSTARTWND = ShowStartWndChkBox->isChecked();
    c.DATETIME = DateAndTimeCheckBox->isChecked();
    c.OFFICE97FONT = Office97CheckBox->isChecked();
    c.ANIMICON = AnimIconCheckBox->isChecked();
    c.TrayiconVisible = !NoIconChkBox->isChecked();
    c.DialUp.AutoDiscDownlTrayIconEnabled = DwnldIconChkBox->isChecked();
    c.DialUp.AutoDisconnectTrayIconEnabled = AutoDiscBefEndUnitIconChkBox->isChecked();
    c.DialUp.DisconnectNowTrayIconEnabled = DiscDNCNowChkBox->isChecked();
    c.BChannelStateTrayIcon = BChannelStateChkBox->isChecked();
    // currentIndex() is -1 when nothing is selected; without the max the conversion to eight bits
    // would turn that into 255.
    c.BChannelISDNIconNo = static_cast<std::uint8_t>(std::max(0, ISDNIconNumberCB->currentIndex()));
    // From here on registerMainHotKey works with the new key, since it takes the key from copy_.
    c.HotKey = ShortcutOfKeySequence(HotKey->keySequence());

    // Farben
    c.showMainWindowTransparent = MainWindowTransparenzChkBox->isChecked();
    c.MainWindowTransparentIntensity = static_cast<std::uint8_t>(KalmoramainWindowTransparenz->value());
    c.showMiniWindowTransparent = MiniWindowTransparenzChkBox->isChecked();
    c.MiniWindowTransparentIntensity = static_cast<std::uint8_t>(MiniWindowTransparenz->value());

    // Log-Funktion
    c.CREATEBAK = CheckBoxBAK->isChecked();
    c.LOGCONNECTIONS = LogAllConnections->isChecked();
    c.LOGTAPI = LogTAPIActions->isChecked();
    c.LOGRAS = LogRASActions->isChecked();
    c.LOGCAPI = LogCAPIActions->isChecked();
    c.LOGVermittla = LogVermittlaActions->isChecked();
    c.LOGCOM = LogCOMActions->isChecked();

    // Feiertage
    for (int i = 0; i < kHolidayCount; ++i) c.Holidays[i] = HolidayBoxes[i]->isChecked();

    // Statusanzeigen
    c.ShowMiniWindow = MiniWindowCheckBox->isChecked();
    c.ShowInActiveWindow = ActiveWCheckBox->isChecked();
    c.ShowUnitAvailable = ShowUnitAvail->isChecked();
    c.ShowUnitAvailablePercent = ShowUnitAvailPercentRB->isChecked();
    c.ShowTextRight = TextDirectionRightChkBox->isChecked();
    c.ShowInDlgWnds = InDlgWndsChckBox->isChecked();
    c.ProviderShowUnitAvailable = provShowUnitAvail->isChecked();
    c.ProviderShowUnitAvailablePercent = provShowUnitAvailPercentRB->isChecked();
    c.ProviderShowAvailableFreeHours = ProviderShowAvailableFreeHoursChkBox->isChecked();
    c.showAvgTraffic = TrafficChkBox->isChecked();
    c.showDaySum = showDaySumChkBox->isChecked();
    c.showMonthSums = showMonthSumsChkBox->isChecked();
    c.ShowTrayIconClockWnd = TrayWndChkBox->isChecked();
    // The warnings are stored in the copy as they are assigned.
}

void TProgCfgDlg::DefaultClick() {
    // Changes the controls but not copy_, so the defaults can still be discarded with Cancel.
    if (ask(QStringLiteral("Möchten Sie wirklich alle Einstellungen auf Standardwerte zurücksetzen?"), mkBestaetigung,
            mbYesNo) != mrYes)
        return;
    AutoStartChkBox->setChecked(true);
    MonitorItems[0]->setChecked(true);
    // Needed after setChecked, which does not trigger idClicked; otherwise the port list and the
    // extra button would keep the state of the former mode.
    monitorOptionChanged();
    // No entry at all is selected; storePages treats that like the placeholder.
    TarifeCB->setCurrentIndex(-1);
    RecallLastTarifzone->setChecked(false);
    // The sign box may stay ticked here: at 0 the label shows no minus, and negating 0 on saving
    // gives 0.
    MCSlider->setValue(0);
    TelConnectPrice->setText(fixed2(0, formats_.decimalSeparator));
    OtherCosts->setText(fixed2(0, formats_.decimalSeparator));
    Tax->setText(fixed2(16, formats_.decimalSeparator));
    VoiceChkBox->setChecked(false);
    ShowStartWndChkBox->setChecked(true);
    DateAndTimeCheckBox->setChecked(false);
    Office97CheckBox->setChecked(false);
    AnimIconCheckBox->setChecked(true);
    NoIconChkBox->setChecked(false);
    DwnldIconChkBox->setChecked(false);
    AutoDiscBefEndUnitIconChkBox->setChecked(false);
    DiscDNCNowChkBox->setChecked(false);
    HotKey->setKeySequence(KeySequenceOfShortcut(kDefaultHotKey));
    for (QCheckBox* b : {CheckBoxBAK, LogAllConnections, LogTAPIActions, LogRASActions, LogCAPIActions,
                         LogVermittlaActions, LogCOMActions})
        b->setChecked(false);
    // The defaults come from the table, in the same index order as the settings.
    for (int i = 0; i < kHolidayCount; ++i) HolidayBoxes[i]->setChecked(kHolidayBoxes[i].byDefault);
    ask(QStringLiteral("Alle Einstellungen wurden auf Standardwerte zurückgesetzt. Wählen Sie nun \"Speichern\" oder "
                       "ändern Sie die Konfiguration und speichern Sie danach."),
        mkInformation, mbOK);
}

void TProgCfgDlg::updateLeadLabel() {
    // The minus appears for lengths above 0 only, so a ticked box with the slider at 0 reads "0
    // Sekunde(n)".
    const int v = MCSlider->value();
    ModemConnectTime->setText((negMCChkbox->isChecked() && v != 0 ? QStringLiteral("-") : QString()) +
                              QString::number(v) + QStringLiteral(" Sekunde(n)"));
}

void TProgCfgDlg::updateTransparency() {
    // Disabling a slider leaves its value alone, so the strength is kept and saved while
    // transparency is off.
    KalmoramainWindowTransparenz->setEnabled(MainWindowTransparenzChkBox->isChecked());
    transpLabel1->setEnabled(MainWindowTransparenzChkBox->isChecked());
    MiniWindowTransparenz->setEnabled(MiniWindowTransparenzChkBox->isChecked());
    transpLabel2->setEnabled(MiniWindowTransparenzChkBox->isChecked());
    transpLabel1->setText(QStringLiteral("Stärke der Transparenz: %1").arg(KalmoramainWindowTransparenz->value()));
    transpLabel2->setText(QStringLiteral("Stärke der Transparenz: %1").arg(MiniWindowTransparenz->value()));
}

void TProgCfgDlg::updateStatusDependencies() {
    // Two levels: this box enables the options for the active window's title, and two of those
    // options enable their own pair of radio buttons. With this box off, a ticked ShowUnitAvail
    // still leaves its pair disabled. Ticks are kept, so switching back on restores the former
    // choice.
    const bool on = ActiveWCheckBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{TrafficChkBox, showDaySumChkBox, ProviderShowAvailableFreeHoursChkBox,
                                                      ShowUnitAvail, provShowUnitAvail, TextDirectionRightChkBox,
                                                      InDlgWndsChckBox, showMonthSumsChkBox})
        w->setEnabled(on);
    const bool own = on && ShowUnitAvail->isChecked();
    ShowUnitAvailPercentRB->setEnabled(own);
    ShowUnitAvailSecondsRB->setEnabled(own);
    const bool prov = on && provShowUnitAvail->isChecked();
    provShowUnitAvailPercentRB->setEnabled(prov);
    provShowUnitAvailSecondsRB->setEnabled(prov);
}

// Expects the mode to be checked already. Until setupComPorts has filled the list, the count is 0
// and the port list stays disabled even in COM mode.
void TProgCfgDlg::monitorOptionChanged() {
    const int mode = MonitorOption->checkedId();
    COMComboBox->setEnabled(mode == 3 && COMComboBox->count() > 0);
    ProbBtn->setEnabled(mode == 1);
}

void TProgCfgDlg::setupComPorts() {
    // Clears first, so that repeated calls do not double the ports. Ports above 4 are left out, in
    // line with the single digit that storePages reads back.
    COMComboBox->clear();
    for (int p : services_.ComPorts())
        if (p >= 1 && p <= 4) COMComboBox->addItem(QStringLiteral("COM %1").arg(p));
    if (COMComboBox->count() == 0) {
        MonitorItems[3]->setVisible(false);
        // A hidden option must not stay checked, so COM without a port becomes TAPI; that is also
        // the mode saved if the user does not choose another.
        if (MonitorItems[3]->isChecked()) MonitorItems[0]->setChecked(true);
    } else {
        MonitorItems[3]->setVisible(true);
        // A remembered port that is not there now, or an empty text, gives -1 and leads to the
        // first port found.
        const int i = COMComboBox->findText(storedComPort_);
        COMComboBox->setCurrentIndex(i >= 0 ? i : 0);
    }
    monitorOptionChanged();
}

// ---- hot key -----------------------------------------------------------------------------------

void TProgCfgDlg::registerMainHotKey() {
    // Takes the key from the working copy, not from the field. While an edited key has not been
    // stored, the former one comes back into force. A restricted run leaves the main key alone,
    // here and wherever it is released.
    if (!Restricted) services_.MainHotKey().Register(copy_.HotKey);
}

// While the main key is registered the system intercepts its combination, so it is released for
// the time the user types in the key field.
void TProgCfgDlg::hotKeyEnter() {
    if (!Restricted) services_.MainHotKey().Unregister();
}

// The main key is registered again before the check, so it is in force while the message is shown
// and even if the field was left empty.
void TProgCfgDlg::hotKeyExit() {
    registerMainHotKey();
    if (ShortcutOfKeySequence(HotKey->keySequence()) == 0) {
        ask(QStringLiteral("Sie müssen einen HotKey festlegen!"), mkFehler, mbOK);
        // The focus watcher has already cleared hotKeyFocused_, so going back to the field counts
        // as a fresh entry and releases the main key again.
        HotKey->setFocus();
    }
}

void TProgCfgDlg::HotKeyTestClick() {
    const std::uint16_t value = ShortcutOfKeySequence(HotKey->keySequence());
    // Released before the test key is registered, because the test often uses the very combination
    // the main key holds.
    if (!Restricted) services_.MainHotKey().Unregister();
    if (!testHotKey_) {
        // Made on the first test and reused later; the handler is attached once. The service may
        // return nothing, which the check below treats like a failed registration.
        testHotKey_ = services_.MakeTestHotKey();
        if (testHotKey_) testHotKey_->pressed = [this] { TestHotKeyPressed(); };
    }
    if (value == 0 || !testHotKey_ || !testHotKey_->Register(value)) {
        // Without a global key the test would wait for a key that never arrives.
        registerMainHotKey();
        ask(QStringLiteral("Diese Arbeitsumgebung erlaubt keine systemweiten Tastenkürzel."), mkFehler, mbOK);
        return;
    }
    // Reached with the test key registered and the main key still released. The press itself
    // arrives later in TestHotKeyPressed, which ends the test and swaps the keys back.
    ask(QStringLiteral("Klicken Sie auf \"OK\" und geben Sie den eingestellten HotKey ein!"), mkFehler, mbOK);
}

void TProgCfgDlg::TestHotKeyPressed() {
    // The test window runs its own event loop, so the key can arrive again while it is open; the
    // flag keeps a second window from being stacked on the first.
    if (testWindowShown_) return;
    testWindowShown_ = true;
    {
        // The inner block destroys the window before the flag is cleared.
        THotKeyTestForm form(this);
        ExecModal(form);
    }
    testWindowShown_ = false;
    // Releases the test key first, as the main key may use the same combination and could not be
    // registered beside it.
    if (testHotKey_) testHotKey_->Unregister();
    registerMainHotKey();
}

// ---- toolbar -----------------------------------------------------------------------------------

void TProgCfgDlg::SaveToIniClick() {
    // The service receives the file name and nothing else; the pages are not stored beforehand.
    const QString file = ChooseFile(this, QStringLiteral("Einstellungen in Ini-Datei speichern"),
                                    QStringLiteral("Ini-Dateien (*.ini)"), QStringLiteral("ini"), QString(), true);
    // An empty name means that the file choice was cancelled.
    if (file.isEmpty()) return;
    if (!services_.ExportSettings(file.toStdString()))
        ask(QStringLiteral("Die Einstellungen konnten nicht in die Datei \"%1\" gespeichert werden.").arg(file), mkFehler,
            mbOK);
}

void TProgCfgDlg::LoadFromIniClick() {
    // Where "Speichern unter..." saves them.
    const QString file = ChooseFile(this, QStringLiteral("Einstellungen aus Ini-Datei laden"),
                                    QStringLiteral("Ini-Dateien (*.ini)"), QStringLiteral("ini"),
                                    pathToQ(DocumentsFolder()), false);
    if (file.isEmpty()) return;
    // A failed import leaves the dialog open with its values unchanged.
    if (!services_.ImportSettings(file.toStdString())) return;
    Imported = true;
    for (QToolButton* b : {SaveBtn, ExtendedBtn, DefaultBtn, LoadFromIniBtn, SaveToIniBtn}) b->setEnabled(false);
    // Closes as cancelled on purpose: with Result 1 RunProgramConfigDialog would fetch the old
    // page values and offer them over the settings just imported. Imported tells the caller what
    // happened.
    Result = 2;
    done(2);
}

// Loads from the working copy and writes back to it on OK, so these settings too take effect only
// when the main dialog is saved.
void TProgCfgDlg::ExtendedClick() {
    TExtendedCfgDlg dlg(services_, this);
    ApplyFormFont(&dlg, copy_);
    dlg.LoadSettings(copy_.ExtendedCfg);
    if (ExecModal(dlg) == 1) dlg.StoreSettings(copy_.ExtendedCfg);
}

void TProgCfgDlg::MeterColorSetupClick() {
    TStatusColorSetupDlg dlg(this);
    ApplyFormFont(&dlg, copy_);
    dlg.LoadSettings(copy_.StatusColors);
    if (ExecModal(dlg) != 1) return;
    dlg.StoreSettings(copy_.StatusColors);
    // Set on OK without comparing old and new colours, so it means that the colours were
    // confirmed.
    ColorsChanged = true;
}

bool TProgCfgDlg::eventFilter(QObject* watched, QEvent* event) {
    // Runs the field's exit handling as the focus leaves, but does not swallow the event.
    if (watched == TimeEdit && IsLeavingField(event)) TimeEditExit();
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        // When one of the warning value controls gets the focus or a click, the event selected in
        // the list at that moment is remembered, so that the value can be tied to that event even
        // after the selection moves on. Without a selection the former one is kept.
        for (QWidget* w : std::initializer_list<QWidget*>{WarningUnitEdit, CurrencyEdit, TimeEdit, PercentEdit,
                                                          UnitEndSecEdit, UnitsWarnWindow, MoneyWarnWindow,
                                                          TimeWarnWindow, PercentWarnWindow})
            if (watched == w && EventList->currentItem()) lastWarningEvent_ = nodeOf(EventList->currentItem());
    }
    // The watching above consumes nothing; the base class decides what becomes of the event.
    return QDialog::eventFilter(watched, event);
}

// ---- entry ---------------------------------------------------------------------------------------

ProgCfgOutcome RunProgramConfigDialog(const TIniEntries& live, TIniEntries& edited, IProgramConfigServices& services,
                                      const ProgCfgOptions& options, QWidget* parent) {
    // live is read and left alone. The order matters: the settings are loaded first, the
    // restrictions are laid over the controls next, and the modal run comes last.
    TProgCfgDlg dlg(services, parent, options.Formats);
    ApplyFormFont(&dlg, live);
    dlg.SetIniEntries(live);
    // The box is locked but keeps its tick, so the stored font setting survives a save on a
    // machine without the font.
    if (options.TahomaMissing) dlg.Office97CheckBox->setEnabled(false);
    if (options.Recording) {
        dlg.ExtendedBtn->setEnabled(false);
        dlg.HolidayBtn->setEnabled(false);
    }
    if (options.Restricted) {
        dlg.ExtendedBtn->setEnabled(false);
        dlg.LoadFromIniBtn->setEnabled(false);
        // Has to be set before the dialog runs, because entering or leaving the key field then
        // already depends on it.
        dlg.Restricted = true;
    }
    // F1 shows the topic of the control (or of its nearest parent that has one); help asked
    // over a speed button with a context of its own shows that context.
    InstallFormHelp(&dlg, options.Help);
    ExecModal(dlg);
    ProgCfgOutcome out;
    out.Result = dlg.Result;
    out.Imported = dlg.Imported;
    // Passed on even after a cancel, when the new colours were not handed out, so it has to be
    // read together with Result.
    out.ColorsChanged = dlg.ColorsChanged;
    // edited is written on a save and stays as the caller passed it otherwise. The call comes
    // before dlg goes out of scope, since the values still sit in its controls.
    if (out.Result == 1) dlg.GetIniEntries(edited);
    return out;
}

} // namespace kalmora
