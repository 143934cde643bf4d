/*
 * Builds the main window and turns its few events into signals for whoever drives it. Commands
 * live in one action registry; the menu bar, tool bar, pop-up menus and month buttons are all made
 * from it, so a command's enabled state shows alike in each place. The widgets form one column
 * inside MainPanel, with the left bar beside it. Busy spells switch that whole panel off and on
 * through a depth counter, and the command states are worked out afresh at both ends. Closing and
 * first showing are reported as signals, each guarded by a flag.
 */
#include "shell/main/TMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "components/Panels.h"
#include "components/TCheckBoxGrid.h"
#include "components/TColorGauge95.h"
#include "components/TRBBar.h"
#include "components/TRePosApp.h"
#include "platform/qt/QtText.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MenuImages.h"
#include "shell/main/MenuTable.h"

namespace kalmora {

namespace {
// The object name gives the label an identity for findChild() and style sheets; the parent owns
// the label.
QLabel* namedLabel(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}
} // namespace

// The order is fixed: the actions come first because the month buttons and the menus look them up
// by name, and the widgets come before the menus because buildMenus() connects to MainPanel,
// Connections and LeftPanel, which are null until then.
TMain::TMain(QWidget* parent) : QMainWindow(parent), actions_(this) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QString::fromUtf8(app::kProductTitle));
    actions_.defineAll(MainActionTable());
    ApplyMenuImages(actions_);
    buildWidgets();
    buildMenus();
    // The first size: 760 x 520, or wider where the tool bar or the menu bar needs it to show
    // every command (a narrower window hides the last ones behind the bar's overflow button).
    ensurePolished();
    // The widest of the three wins: hints of 900 and 700 give 900 x 520, hints of 600 and 700 give
    // 760 x 520. Both bars must be filled by now, or their hints would be too small.
    resize(std::max({760, ToolBar1->sizeHint().width(), menuBar()->sizeHint().width()}), 520);
    RePosApp = new TRePosApp(this);
    RePosApp->SetInifileName(QStringLiteral("Software\\Ostrel Software\\Kalmora\\Initialization"));
    RePosApp->SectionName = QStringLiteral("MainWindowPosition");
    RePosApp->AllowMaximized = true;
}

// The widgets are held by plain pointers and deleted by Qt's parent chain in the base class
// destructor, which runs after the members, `actions_` among them, are gone.
TMain::~TMain() = default;

// Fills MainPanel from top to bottom: period and running figures, summary, grid, selection, cost,
// log, device panel. The grid is the one item of the column with a stretch, so it takes the height
// a larger window gains.
void TMain::buildWidgets() {
    MainPanel = new TMyPanel(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto* layout = new QVBoxLayout(MainPanel);

    auto* top = new QHBoxLayout();
    PanelExpandBtn = new TMySpeedButton(MainPanel);
    PanelExpandBtn->setObjectName(QStringLiteral("PanelExpandBtn"));
    PanelExpandBtn->setText(QStringLiteral("\u25b6"));
    PanelExpandBtn->setToolTip(QStringLiteral("Kontroll-Leiste ein-/ausblenden."));
    top->addWidget(PanelExpandBtn);
    MonthsComboBox = new QComboBox(MainPanel);
    MonthsComboBox->setObjectName(QStringLiteral("MonthsComboBox"));
    YearsComboBox = new QComboBox(MainPanel);
    YearsComboBox->setObjectName(QStringLiteral("YearsComboBox"));
    top->addWidget(MonthsComboBox);
    top->addWidget(YearsComboBox);
    top->addStretch(1);
    CurrRateInfoLabel = namedLabel("CurrRateInfoLabel", QStringLiteral("aktuelle Gebühren"), MainPanel);
    CurrentValueLabel = namedLabel("CurrentValueLabel", QString(), MainPanel);
    CurrentConnectionTimeLabel = namedLabel("CurrentConnectionTimeLabel", QString(), MainPanel);
    top->addWidget(CurrRateInfoLabel);
    top->addWidget(CurrentValueLabel);
    // The share of the running unit left, shown instead of the amount on demand.
    UnitAvailGauge = new TColorGauge95(MainPanel);
    UnitAvailGauge->setObjectName(QStringLiteral("UnitAvailGauge"));
    // The width is worked out from the gauge's own border, gap and spots and then fixed; a later
    // change to one of these needs the width set again.
    UnitAvailGauge->setFixedSize(SnapGaugeWidth(121, UnitAvailGauge->BorderSize(),
                                                UnitAvailGauge->HSpace(), UnitAvailGauge->Spots()),
                                 17);
    // A hidden widget takes no room in the row, so the gauge leaves no gap beside the amount until
    // it is shown.
    UnitAvailGauge->hide();
    top->addWidget(UnitAvailGauge);
    top->addWidget(CurrentConnectionTimeLabel);
    // The traffic monitor beside the running connection's figures.
    VolumetraBtn = new TMySpeedButton(MainPanel);
    VolumetraBtn->setObjectName(QStringLiteral("VolumetraBtn"));
    VolumetraBtn->setIcon(MenuImage(MenuImageIndex("KalmoraVolumetra")));
    VolumetraBtn->setToolTip(QStringLiteral("Öffnet den Volumetra."));
    top->addWidget(VolumetraBtn);
    layout->addLayout(top);

    auto* summary = new QHBoxLayout();
    NumberConnectionsLabel = namedLabel("NumberConnectionsLabel", QString(), MainPanel);
    SumValuesLabel = namedLabel("SumValuesLabel", QString(), MainPanel);
    // The summary's speed buttons (F1 on one falls back to the panel's help).
    auto toolButton = [this](const char* name, const QString& text, bool toggle) {
        auto* b = new TMySpeedButton(MainPanel);
        b->setObjectName(QString::fromUtf8(name));
        b->setText(text);
        b->setCheckable(toggle);
        return b;
    };
    MBtn1 = toolButton("MBtn1", QStringLiteral("P"), true);
    MBtn1->setToolTip(QStringLiteral("Umschaltung Telefon-/\nProvidergebühren."));
    infSumCsBtn = toolButton("infSumCsBtn", QStringLiteral("\u25b6"), false);
    infSumRateBtn = toolButton("infSumRateBtn", QStringLiteral("\u25b6"), false);
    summary->addWidget(new QLabel(QStringLiteral("Verbindungen:"), MainPanel));
    summary->addWidget(NumberConnectionsLabel);
    summary->addWidget(infSumCsBtn);
    summary->addSpacing(12);
    summary->addWidget(new QLabel(QStringLiteral("Gebühren:"), MainPanel));
    summary->addWidget(SumValuesLabel);
    summary->addWidget(infSumRateBtn);
    summary->addWidget(MBtn1);
    summary->addStretch(1);
    summary->addWidget(buildMonthToolBar());
    layout->addLayout(summary);

    Connections = new TCheckBoxGrid(MainPanel);
    Connections->setObjectName(QStringLiteral("Connections"));
    Connections->SetCheckBoxes(false);
    Connections->SetRadioButtons(false);
    Connections->ShowCellToolTips = true;
    // The positions in this list are what the two calls below refer to: 0 is the up arrow for
    // ascending, 1 the down arrow for descending. Reordering the list means changing both indices.
    Connections->SetImageList({style()->standardIcon(QStyle::SP_ArrowUp), style()->standardIcon(QStyle::SP_ArrowDown)});
    Connections->SetAscendingImageIndex(0);
    Connections->SetDescendingImageIndex(1);
    // Makes the grid emit customContextMenuRequested, which buildMenus() connects to the grid's
    // own pop-up menu.
    Connections->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Connections, 1);

    auto* selection = new QHBoxLayout();
    SelConnectinfoLabel = namedLabel("SelConnectinfoLabel", QStringLiteral("Auswahl - Verbindungsdauer"), MainPanel);
    SelectionTimeLabel = namedLabel("SelectionTimeLabel", QString(), MainPanel);
    SelRateinfoLabel = namedLabel("SelRateinfoLabel", QStringLiteral("Auswahl - Gebühren"), MainPanel);
    SelectionRateLabel = namedLabel("SelectionRateLabel", QString(), MainPanel);
    MBtn6 = toolButton("MBtn6", QStringLiteral("#"), true);
    MBtn7 = toolButton("MBtn7", QStringLiteral("\u20ac"), true);
    MBtn7->setEnabled(false); // while a connection is metered only
    // The casts give the braced list a single element type; labels and buttons mixed would not
    // compile. MBtn7 is left out because it goes behind the stretch, at the right edge.
    for (QWidget* w : {static_cast<QWidget*>(SelConnectinfoLabel), static_cast<QWidget*>(SelectionTimeLabel),
                       static_cast<QWidget*>(SelRateinfoLabel), static_cast<QWidget*>(SelectionRateLabel),
                       static_cast<QWidget*>(MBtn6)})
        selection->addWidget(w);
    selection->addStretch(1);
    selection->addWidget(MBtn7);
    layout->addLayout(selection);

    // The current-cost field: its caption (telephone, provider or CityPlus view) and its text.
    auto* cost = new QHBoxLayout();
    CRateTimeinfoLabel = namedLabel("CRateTimeinfoLabel", QStringLiteral("aktuelles Verbindungsentgelt"), MainPanel);
    CostTextLabel = namedLabel("CostTextLabel", QString(), MainPanel);
    CRateTimeinfoLabel->setBuddy(CostTextLabel);
    cost->addWidget(CRateTimeinfoLabel);
    cost->addWidget(CostTextLabel, 1);
    layout->addLayout(cost);

    Monitor = new QPlainTextEdit(MainPanel);
    Monitor->setObjectName(QStringLiteral("Monitor"));
    Monitor->setReadOnly(true);
    Monitor->setFocusPolicy(Qt::NoFocus); // the log never keeps the focus
    // 0 means no limit in Qt; the log's size is kept in check by AddMonitorLine() instead.
    Monitor->setMaximumBlockCount(0);
    Monitor->setFixedHeight(90);
    layout->addWidget(Monitor);

    // The device panel: a separator line above the monitoring mode and the channel labels.
    DevicePanel = new TPanelEx(MainPanel);
    DevicePanel->setObjectName(QStringLiteral("DevicePanel"));
    DevicePanel->SetLines(true, false, false, false, false, false);
    auto* status = new QHBoxLayout(DevicePanel);
    status->setContentsMargins(2, 3, 2, 1);
    // These labels are made as children of MainPanel, but adding them to DevicePanel's layout
    // below moves them under DevicePanel, so hiding that panel hides them too.
    CurrMonitorDevice = namedLabel("CurrMonitorDevice", QString(), MainPanel);
    ModemActivityLabel = namedLabel("ModemActivityLabel", QString(), MainPanel);
    B1Label = namedLabel("B1Label", QStringLiteral("B1"), MainPanel);
    B2Label = namedLabel("B2Label", QStringLiteral("B2"), MainPanel);
    ReadingLabel = namedLabel("ReadingLabel", QString(), MainPanel);
    // Hidden explicitly, so that showing the window does not bring them up with their parent.
    B1Label->setVisible(false);
    B2Label->setVisible(false);
    ModemActivityLabel->setVisible(false);
    ReadingLabel->setVisible(false);
    for (QLabel* l : {CurrMonitorDevice, ModemActivityLabel, B1Label, B2Label, ReadingLabel}) status->addWidget(l);
    status->addStretch(1);
    layout->addWidget(DevicePanel);

    // The left bar beside the month panel.
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("MainArea"));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Sets LeftPanel, which the next line puts into the row.
    buildLeftPanel(area);
    row->addWidget(LeftPanel);
    // Adding MainPanel here moves it from the window to `area`. With the only stretch in the row
    // it gets all the width the left bar leaves.
    row->addWidget(MainPanel, 1);
    setCentralWidget(area);
}

// Returns the bar as a child of MainPanel, so a busy spell disables its buttons together with the
// panel, whatever their actions say.
QWidget* TMain::buildMonthToolBar() {
    auto* bar = new QWidget(MainPanel);
    bar->setObjectName(QStringLiteral("MonthToolBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // A button of its own rather than the action's default button: the copy and save commands
    // have no menu picture, and the button keeps its picture when the action changes.
    auto button = [&](QToolButton*& field, const char* name, const char* action, int image, const char* hint) {
        // The name must be one the action table defines, since the result is used at once without
        // a check.
        QAction* a = actions_.action(action);
        auto* b = new TMyToolButton(bar);
        b->setObjectName(QString::fromUtf8(name));
        b->setAutoRaise(true);
        // An image of 0 or more is taken as it is, -1 looks up the picture of the action:
        // "Drucken1" with -1 uses its menu picture, "AllesKopieren1" brings kCopyAllImage.
        b->setIcon(MenuImage(image >= 0 ? image : MenuImageIndex(action)));
        b->setToolTip(QString::fromUtf8(hint));
        // changed() reports later changes only, so the state at the start has to be copied by
        // hand.
        b->setEnabled(a->isEnabled());
        connect(b, &QToolButton::clicked, a, &QAction::trigger);
        // `b` as the context object ends the connection when the button is deleted. If the action
        // is enabled while the panel is disabled, Qt keeps the request and the button comes alive
        // with the panel.
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        row->addWidget(b);
        // `field` refers to the member pointer passed in, so this line is what sets AddEntryBtn
        // and the others.
        field = b;
    };
    button(AddEntryBtn, "AddEntryBtn", "VerbindungseintragHinzufgen1", -1, "Eintrag hinzufügen");
    button(EditEntryBtn, "EditEntryBtn", "Verbindungseintragndern1", -1, "Eintrag ändern");
    button(DeleteEntryBtn, "DeleteEntryBtn", "VerbindungsEintraglschen1", -1, "Eintrag löschen");
    row->addSpacing(6);
    button(MonthCBtn, "MonthCBtn", "Monatsabrechnung1", -1, "Monatsabrechnung");
    button(OverviewBtn, "OverviewBtn", "Ueberblick1", -1, "Überblick");
    button(StatistikBtn, "StatistikBtn", "Statistik", -1, "Statistik");
    button(PrintBtn, "PrintBtn", "Drucken1", -1, "Drucken");
    row->addSpacing(6);
    button(SelCCpyToClipboardBtn, "SelCCpyToClipboardBtn", "AllesKopieren1", kCopyAllImage,
           "Alles in Zwischenablage kopieren");
    button(SaveToTextFileBtn, "SaveToTextFileBtn", "SpeichernalsDatei1", kSaveTextImage, "Alles als Text - Datei speichern");
    button(SaveToHTMLFileBtn, "SaveToHTMLFileBtn", "AllesalsHTMLDateispeichern1", kSaveHtmlImage,
           "Alles als HTML - Datei speichern");
    return bar;
}

// Must run before buildMenus(), which attaches the bar's context menu. The bar gets its single
// group here, still without entries.
void TMain::buildLeftPanel(QWidget* area) {
    LeftPanel = new TRBBar(area);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->AllowDragging = false;
    LeftPanel->ShowItemHints = true;
    LeftPanel->SetFlatBorder(true);
    LeftPanel->SetLargeImages(&MenuImageList());
    // Works on a copy, so only this bar's text colour changes: it takes the Base colour, while the
    // group below is filled with the Dark one. The colours are read once, here.
    QPalette pal = LeftPanel->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Base));
    LeftPanel->setPalette(pal);
    TRBBarGroup* group = LeftPanel->Groups().Add(QStringLiteral("Verknüpfungen"));
    const QColor shadow = palette().color(QPalette::Dark);
    group->SetStyle(TRBBGroupBackgroundStyle::gbColor);
    group->SetColor(shadow);
    // Start and end are the same colour as the fill, so no gradient could show.
    group->SetStartColor(shadow);
    group->SetEndColor(shadow);
    group->SetCaptionColor(palette().color(QPalette::Button));
    group->SetImageSize(TRBBImageSize::isLarge);
    // Width 0 and hidden go together: whoever shows the bar has to give it a width as well, or
    // nothing appears.
    LeftPanel->setFixedWidth(0);
    LeftPanel->hide();
}

// Hands the same registry to every builder, so the menus and the tool bar share the actions
// instead of holding copies. The pop-up menus are children of the window and live as long as it
// does.
void TMain::buildMenus() {
    menuBar()->setObjectName(QStringLiteral("ActionMainMenuBar"));
    BuildMenuBar(menuBar(), MainMenuRows(), actions_);
    ToolBar1 = addToolBar(QStringLiteral("Werkzeugleiste"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    BuildToolBar(ToolBar1, ToolBarRows(), actions_);

    KalmoraTrayIconPopup = new QMenu(this);
    KalmoraTrayIconPopup->setObjectName(QStringLiteral("KalmoraTrayIconPopup"));
    KalmoraTrayIconPopup->setTitle(QString::fromUtf8(app::kProductTitle));
    BuildMenu(KalmoraTrayIconPopup, TrayMenuRows(), actions_);
    MailPopupMenu = new QMenu(this);
    MailPopupMenu->setObjectName(QStringLiteral("MailPopupMenu"));
    BuildMenu(MailPopupMenu, MailPopupRows(), actions_);
    MainPopupMenu = new QMenu(this);
    MainPopupMenu->setObjectName(QStringLiteral("MainPopupMenu"));
    BuildMenu(MainPopupMenu, MainPopupRows(), actions_);
    StringGridPopupMenu = new QMenu(this);
    StringGridPopupMenu->setObjectName(QStringLiteral("StringGridPopupMenu"));
    BuildMenu(StringGridPopupMenu, GridPopupRows(), actions_);

    LeftPanelPopupMenu = new QMenu(this);
    LeftPanelPopupMenu->setObjectName(QStringLiteral("LeftPanelPopupMenu"));
    LeftPanelPopupMenu->addAction(actions_.action("LVConfigure"));
    LeftPanelPopupMenu->addAction(actions_.action("ControlListOff"));
    LeftPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the bar's own coordinates, while popup() wants screen coordinates.
    // popup() returns at once and does not wait for a choice.
    connect(LeftPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { LeftPanelPopupMenu->popup(LeftPanel->mapToGlobal(at)); });
    ToolBarPopupMenu = new QMenu(this);
    ToolBarPopupMenu->setObjectName(QStringLiteral("ToolBarPopupMenu"));
    ToolBarPopupMenu->addAction(actions_.action("MainMenuToolbar1Active"));
    ToolBar1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ToolBar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ToolBarPopupMenu->popup(ToolBar1->mapToGlobal(at)); });

    // A right click on a child that does not handle it, such as a plain label, travels up to the
    // panel and opens this menu too. The grid has its own policy and does not fall through.
    MainPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MainPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { MainPopupMenu->popup(MainPanel->mapToGlobal(at)); });
    // For a scroll area Qt gives the position relative to the viewport; mapping it from the grid
    // itself would shift the menu by frame and headers.
    connect(Connections, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        StringGridPopupMenu->popup(Connections->viewport()->mapToGlobal(at));
    });
}

// Being busy is part of the program's state: the commands follow it.
void TMain::BeginBusy() {
    // Only the step from 0 to 1 does the work. Two nested spells count 1, 2, 1, 0: the inner begin
    // and the inner end change nothing but the count.
    if (busyDepth_++ > 0) return;
    MainPanel->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Comes after the count is raised and the panel is off, so that the states are worked out with
    // Busy() already true.
    actions_.updateActionStates();
    emit busyBegun();
}

// An end without a begin is ignored, so the count cannot go below 0. The outermost end takes down
// every override cursor on Qt's stack, including one that other code pushed during the spell.
void TMain::EndBusy() {
    if (busyDepth_ == 0 || --busyDepth_ > 0) return;
    MainPanel->setEnabled(true);
    ReadingLabel->setVisible(false); // the work is done
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    // Busy() is false from here on, and the commands are up to date before the listeners of
    // busyEnded() run.
    actions_.updateActionStates();
    emit busyEnded();
}

// Counts the menu bar's entries from the left, starting at 0: with five entries 4 is the last,
// while -1 and 5 give null. An entry without a submenu gives null as well, so callers must check.
QMenu* TMain::MenuGroup(int group) const {
    const auto menus = menuBar()->actions();
    if (group < 0 || group >= menus.size()) return nullptr;
    return menus[group]->menu();
}

void TMain::AddMonitorLine(const QString& line) {
    // The test comes before the new line is added, so the log can reach 10001 blocks; the next
    // call then empties it entirely and starts again with its own line. Text with line breaks
    // counts as several blocks.
    if (Monitor->document()->blockCount() > 10000) Monitor->clear();
    Monitor->appendPlainText(line);
}

void TMain::SetUserCaption(const std::string& user) {
    // Both values go into one arg() call, so a "%1" inside a user name stays as it is. The user
    // "test" gives the product title followed by " [test]".
    setWindowTitle(QStringLiteral("%1 [%2]").arg(QString::fromUtf8(app::kProductTitle), toQ(user)));
}

// Qt calls this at each showing, also when the window comes back after being hidden; the flag lets
// firstShown() out once.
void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        // Set before the signal, so that a slot which hides and shows the window again does not
        // set it off a second time.
        shownOnce_ = true;
        emit firstShown();
    }
}

// Until AllowClose() has been called a close is refused, and QWidget::close() returns false to its
// caller.
void TMain::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) {
        event->accept();
        return;
    }
    // Closing the window puts it back into the tray; the program ends through "Beenden".
    event->ignore();
    // The window itself does not hide here; that is left to the receiver of the signal.
    emit closeRequested();
}

} // namespace kalmora
