/*
 * Runs the left command bar, the web commands and the Escape key of the main window. The
 * constructor binds the commands and hooks into the window, and the destructor takes these hooks
 * off again. The settings' ControlList names the bar's commands; showing the bar turns them into
 * items that carry their QAction, and a click triggers that action by name through the registry. A
 * changed list reaches a visible bar by hiding and showing it again. The web commands open the
 * address kept in their action's status tip.
 */
#include "shell/commands/NavigationCommands.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QToolButton>

#include <algorithm>

#include "components/Labels.h"
#include "components/TCheckBoxGrid.h"
#include "components/TRBBar.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/windows/LeftBarDlg.h"
#include "shell/main/MenuImages.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
// The expand button's arrows: the bar is shown (it can be hidden) or hidden.
const QString kArrowHide = QStringLiteral("\u25c0");
const QString kArrowShow = QStringLiteral("\u25b6");
} // namespace

// Only exactly 96 dpi gives 128; 120 and 144 dpi both give 138.
int LeftBarWidth(int dotsPerInch) { return dotsPerInch == 96 ? 128 : 138; }

// Shortens the captions that have an entry in the table. The comparison is exact and made after
// StripMenuCaption, so a menu text that is reworded without its entry here appears in full.
QString LeftBarCaption(const QString& menuCaption) {
    static const std::pair<const char*, const char*> kShort[] = {
        {"Voreinstellungen für Verbindungsziele", "Verbindungsziele"},
        {"Prüfung / Neuaufbau Verbindungsdaten", "Prüfung / Neuaufbau"},
        {"Neuberechnung der Verbindungsinformationen", "Neuberechnung"},
        {"Manuelle Trennung der CAPI Verbindung (Reset)", "Manuelle Trennung"},
        {"Monatsabrechnung zeigen", "Monatsabrechnung"},
    };
    const QString caption = toQ(THelpToolsClass::StripMenuCaption(fromQ(menuCaption)));
    for (const auto& [longer, shorter] : kShort)
        if (caption == QString::fromUtf8(longer)) return QString::fromUtf8(shorter);
    return caption;
}

NavigationCommands::NavigationCommands(ShellContext& ctx, IProcessLauncher& launcher)
    : ctx_(ctx), launcher_(launcher) {
    // Both commands run the same toggle, which goes by the state of the bar and not by the command
    // chosen.
    ctx_.actions.bind("ControlListActive", this, &NavigationCommands::PanelExpandBtnClick);
    ctx_.actions.bind("ControlListOff", this, &NavigationCommands::PanelExpandBtnClick);
    ctx_.actions.bind("mnuLVCfg", this, &NavigationCommands::mnuLVCfgClick);
    ctx_.actions.bind("LVConfigure", this, &NavigationCommands::mnuLVCfgClick);
    ctx_.actions.bind("WWW", this, &NavigationCommands::WWWClick);
    ctx_.actions.bind("FAQ1", this, &NavigationCommands::FAQ1Click);
    TMain& main = ctx_.main;
    QObject::connect(main.PanelExpandBtn, &QToolButton::clicked, this, [this] { PanelExpandBtnClick(); });
    main.LeftPanel->OnItemClick = [this](TRBBarItem& item) { LeftPanelItemClick(item); };
    // Escape in the window or in the month view's grid minimises the window.
    main.installEventFilter(this);
    // Qt hands a key press to the focused widget first, so the grid needs the filter too.
    main.Connections->installEventFilter(this);
    SetWebAddresses();
}

// The bar's click handler holds a pointer to this object and must be cleared. The main window with
// its bar and grid must therefore still exist at this point.
NavigationCommands::~NavigationCommands() {
    TMain& main = ctx_.main;
    main.LeftPanel->OnItemClick = nullptr;
    main.removeEventFilter(this);
    main.Connections->removeEventFilter(this);
}

// Escape is consumed only without modifiers and while minimize is set; otherwise the event goes on
// as usual.
bool NavigationCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && minimize) {
        minimize();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- the left bar --------------------------------------------------------------------------------

int NavigationCommands::leftBarWidth() const {
    // A set dotsPerInch function takes the place of the window's own resolution.
    return LeftBarWidth(dotsPerInch ? dotsPerInch() : ctx_.main.logicalDpiX());
}

// isHidden tells the bar's own state. isVisible would also be false while the main window itself
// is not shown yet.
bool NavigationCommands::LeftBarShown() const { return !ctx_.main.LeftPanel->isHidden(); }

// Toggles the bar. The window's minimum width grows by the bar's width on showing and shrinks by
// the same amount on hiding: with a bar of 150, a minimum of 600 becomes 750 and then 600 again.
// leftBarWidth_ keeps that amount in between, because a newly calculated width could differ.
void NavigationCommands::PanelExpandBtnClick() {
    TMain& main = ctx_.main;
    TRBBar& bar = *main.LeftPanel;
    const bool show = bar.isHidden();
    QAction* active = ctx_.actions.action("ControlListActive");
    if (show) {
        active->setChecked(true);
        main.PanelExpandBtn->setText(kArrowHide);
        // The items must be in place before the width is measured from their captions.
        fillLeftBar();
        // Its width by the screen's resolution, or wider where a caption needs it to be shown whole.
        const TRBBarGroup* group = bar.Groups().GetItem(0);
        // At 96 dpi, captions needing 150 give a width of 150, while captions needing 110 leave it
        // at 128.
        leftBarWidth_ = std::max(leftBarWidth(), group ? bar.WidthForCaptions(*group) : 0);
        bar.setFixedWidth(leftBarWidth_);
        main.setMinimumWidth(main.minimumWidth() + leftBarWidth_);
        bar.show();
    } else {
        active->setChecked(false);
        main.PanelExpandBtn->setText(kArrowShow);
        main.setMinimumWidth(std::max(0, main.minimumWidth() - leftBarWidth_));
        leftBarWidth_ = 0;
        if (TRBBarGroup* group = bar.Groups().GetItem(0)) group->Items.Clear();
        bar.hide();
        bar.setFixedWidth(0);
    }
    // Changes the live settings only; nothing is saved here.
    ctx_.ini.ControlListVisible = show;
}

// Rebuilds the first group from the settings' list, with the status entry always on top. Without a
// group nothing is filled.
void NavigationCommands::fillLeftBar() {
    TRBBar& bar = *ctx_.main.LeftPanel;
    TRBBarGroup* group = bar.Groups().GetItem(0);
    if (!group) return;
    TRBBarItems& items = group->Items;
    items.Clear();
    items.Add(QStringLiteral("Aktueller Status"), kCurrentStateImage);
    for (const std::string& stored : ctx_.ini.ControlList) {
        QAction* a = ctx_.actions.action(LeftBarCommandName(stored));
        // A stored name without an action is left out of the bar but stays in the list.
        if (!a) continue;
        const QVariant image = a->property("imageIndex");
        // An action without an image index gets -1.
        const int index = image.isValid() ? image.toInt() : -1;
        // The item keeps the action's address as its Data, which LeftPanelItemClick casts back.
        TRBBarItem* item = items.Add(LeftBarCaption(a->text()), index, reinterpret_cast<std::uintptr_t>(a));
        item->SetHotImageIndex(index);
    }
    if (bar.VisibleGroup() < 0) bar.ActivateGroup(0);
}

void NavigationCommands::LeftPanelItemClick(TRBBarItem& item) {
    // Data of 0 marks the status entry, the one item without an action behind it.
    if (item.Data == 0) {
        if (showCurrentState) showCurrentState();
        return;
    }
    auto* a = reinterpret_cast<QAction*>(item.Data);
    const std::string name = fromQ(a->objectName());
    // An action with no handler bound to its name is ignored.
    if (ctx_.actions.isBound(name)) ctx_.actions.trigger(name);
}

// Lets the user choose the bar's commands. The stored names go through LeftBarCommandName first,
// so that the dialog gets them in the form the action registry is asked with.
void NavigationCommands::mnuLVCfgClick() {
    std::vector<std::string> current;
    for (const std::string& stored : ctx_.ini.ControlList) current.push_back(LeftBarCommandName(stored));
    TMainLVCfgDlg dialog(*ctx_.main.menuBar(), ctx_.actions, current, &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    if (ExecModal(dialog) != QDialog::Accepted) return;
    ctx_.ini.ClearControlList();
    ctx_.ini.ControlList = dialog.CheckedCommands();
    // A list that cannot be stored is read back: the bar shows what the next start shows.
    if (!SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SaveControlList(ctx_.ini, reg); })) {
        ReloadControlList();
        return;
    }
    // Two toggles refill the bar and measure it anew. The first takes the old width off the
    // window's minimum, the second adds the new one, and ControlListVisible ends up true as
    // before.
    if (LeftBarShown()) {
        PanelExpandBtnClick();
        PanelExpandBtnClick();
    }
}

// Without a registry the list in memory stays and only its names are converted. Otherwise it is
// loaded with a test that tells which names are left bar commands of the present menu.
void NavigationCommands::ReloadControlList() {
    if (TTheRegIniFile* registry = ctx_.settingsEnv.Registry) {
        const QMenuBar& menuBar = *ctx_.main.menuBar();
        settings::LoadControlList(ctx_.ini, *registry, [&](const std::string& name) {
            return IsLeftBarCommand(menuBar, ctx_.actions, LeftBarCommandName(name));
        });
    }
    for (std::string& name : ctx_.ini.ControlList) name = LeftBarCommandName(name);
    if (LeftBarShown()) {
        PanelExpandBtnClick();
        PanelExpandBtnClick();
    }
}

// The list is loaded first because showing the bar fills it from there. The second condition
// matters since PanelExpandBtnClick toggles: it would hide a bar that is already shown.
void NavigationCommands::ShowAtStart() {
    ReloadControlList();
    if (ctx_.ini.ControlListVisible && !LeftBarShown()) PanelExpandBtnClick();
}

// ---- web ----------------------------------------------------------------------------------------

void NavigationCommands::SetWebAddresses() {
    // The settings' default address serves as long as homepage is not set, so this has to run
    // again once homepage is set or its result changes.
    QString home = toQ(homepage ? homepage() : ctx_.settingsEnv.Defaults.homePage);
    while (home.endsWith(QLatin1Char('/'))) home.chop(1);
    // The status tip is also the address openHint opens, so changing the tip changes the target.
    // Trailing slashes are gone by now, which keeps the FAQ address from getting a double one.
    ctx_.actions.action("WWW")->setStatusTip(home);
    ctx_.actions.action("FAQ1")->setStatusTip(home.isEmpty() ? QString() : home + QStringLiteral("/faq.htm"));
}

void NavigationCommands::openHint(const char* action) {
    // Captures the message service instead of this object; it serves both the refused address and
    // a launch that fails.
    auto failed = [&messages = ctx_.messages] {
        messages.ProgMsgBox(kBrowserNotOpened, "", mkInformation, mbOK);
    };
    const QString address = CompleteLink(ctx_.actions.action(action)->statusTip());
    // Only web pages and mail addresses are handed to the desktop, never files or programs.
    if (!IsOpenableLink(address)) return failed();
    launcher_.openDocument(fromQ(address), failed);
}

void NavigationCommands::WWWClick() { openHint("WWW"); }

// The FAQ page fails like the homepage: said, not swallowed.
void NavigationCommands::FAQ1Click() { openHint("FAQ1"); }

} // namespace kalmora
