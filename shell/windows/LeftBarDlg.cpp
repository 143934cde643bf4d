/*
 * Decides which menu commands a configurable bar may carry and lets the user pick and order them.
 * A walk over the menu bar feeds two queries: CollectLeftBarRows lists the commands on offer now,
 * and IsLeftBarCommand checks a single name. The dialog fills a checkable, draggable list from
 * those rows, keeping each action's object name as item data, and moves the current commands to
 * the top. CheckedCommands then reads the choice back from the list itself, so row order and check
 * marks are the only record of the edit.
 */
#include "shell/windows/LeftBarDlg.h"

#include <QAction>
#include <QEvent>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "components/ColumnFit.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"
#include "shell/main/ActionRegistry.h"

namespace kalmora {

const std::vector<std::string>& DefaultLeftBarCommands() {
    static const std::vector<std::string> names = {"Monatsabrechnungzeigen1", "VoreinstellungenfrVerbindungen1",
                                                   "Statistik",               "Tarifvergleich1",
                                                   "GnstigsterProvider1",     "ProgrammKonfiguration1"};
    return names;
}

// Maps one stored name to another and passes the rest through unchanged. StandardClick applies it
// to both sides of its comparison, so either spelling matches.
std::string LeftBarCommandName(const std::string& stored) {
    return stored == "GnstigsterProvider1" ? std::string("CheapestProviderBtn") : stored;
}

namespace {

// Calls `offer` for every command of the menu bar's menus but the second and the sixth
// ("Überwachung" and "Extras"), and of their submenus, in menu order.
template <class F>
void forEachMenuCommand(const QMenuBar& menuBar, F&& offer) {
    const QList<QAction*> top = menuBar.actions();
    for (int m = 0; m < top.size(); ++m) {
        // Positions count the menu bar's actions from 0, so adding or moving a top-level menu
        // changes which ones are left out.
        if (m == 1 || m == 5 || !top[m]->menu()) continue;
        for (QAction* entry : top[m]->menu()->actions()) {
            if (QMenu* sub = entry->menu()) {
                // The walk goes one submenu deep. An entry here that opens a further menu is still
                // offered, and barCommand then turns it down.
                for (QAction* inner : sub->actions()) offer(inner);
            } else {
                offer(entry);
            }
        }
    }
}

// A command the bar can carry, whether or not it is enabled right now.
bool barCommand(const QAction* a, const ActionRegistry& actions) {
    if (!a || a->isSeparator() || a->menu()) return false;
    const QString name = a->objectName();
    // The object name is the key under which a command is bound and later stored, so an action
    // without one cannot be used.
    if (name.isEmpty() || !actions.isBound(fromQ(name))) return false;
    // Members of an exclusive group are choices among alternatives, not commands of their own.
    if (a->actionGroup() && a->actionGroup()->isExclusive()) return false;
    if (!a->isVisible() || a->icon().isNull()) return false;
    // An action without the property yields 0 here and therefore passes.
    return a->property("tag").toInt() != 99;
}

} // namespace

std::vector<LeftBarRow> CollectLeftBarRows(const QMenuBar& menuBar, const ActionRegistry& actions) {
    std::vector<LeftBarRow> rows;
    forEachMenuCommand(menuBar, [&](QAction* a) {
        // Disabled commands are left out of the list here, while IsLeftBarCommand accepts them.
        if (!barCommand(a, actions) || !a->isEnabled()) return;
        const QString caption = toQ(THelpToolsClass::StripMenuCaption(fromQ(a->text())));
        // The caption is compared after StripMenuCaption; of several commands with the same
        // caption, the first in menu order is kept.
        if (std::any_of(rows.begin(), rows.end(), [&](const LeftBarRow& r) { return r.caption == caption; })) return;
        rows.push_back({a, caption});
    });
    return rows;
}

// The walk cannot be stopped early, so found guards against a later action of the same name
// undoing a match.
bool IsLeftBarCommand(const QMenuBar& menuBar, const ActionRegistry& actions, const std::string& name) {
    bool found = false;
    forEachMenuCommand(menuBar, [&](QAction* a) {
        if (!found && a && fromQ(a->objectName()) == name) found = barCommand(a, actions);
    });
    return found;
}

TMainLVCfgDlg::TMainLVCfgDlg(const QMenuBar& menuBar, const ActionRegistry& actions,
                             const std::vector<std::string>& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("MainLVCfgDlg"));
    setWindowTitle(QStringLiteral("Kontroll-Leiste konfigurieren"));
    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setHeaderLabels({QStringLiteral("Menüeintrag (Drag'n Drop um die Reihenfolge zu ändern)")});
    LV->setDragDropMode(QAbstractItemView::InternalMove);
    LV->setDefaultDropAction(Qt::MoveAction);
    const std::vector<LeftBarRow> rows = CollectLeftBarRows(menuBar, actions);
    for (const LeftBarRow& r : rows) {
        auto* item = new QTreeWidgetItem(LV, {r.caption});
        item->setIcon(0, r.action->icon());
        // The object name travels with the row, so reordering or sorting out captions does not
        // affect which command it stands for.
        item->setData(0, Qt::UserRole, r.action->objectName());
        const bool inBar = std::find(current.begin(), current.end(), fromQ(r.action->objectName())) != current.end();
        item->setCheckState(0, inBar ? Qt::Checked : Qt::Unchecked);
        // Without the drop flag a row cannot be dropped onto another and become its child. The
        // rows thus stay at top level, the only level the loops in this class visit.
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    }
    // The bar's current commands lead the list, in their order.
    int position = 0;
    // position advances only for names found in the list, so an unknown name leaves no gap. With
    // rows A, B, C, D and the current commands C, A, the row C moves from 2 to 0, A already stands
    // at 1, and the result is C, A, B, D.
    for (const std::string& name : current) {
        for (int i = 0; i < LV->topLevelItemCount(); ++i) {
            if (fromQ(LV->topLevelItem(i)->data(0, Qt::UserRole).toString()) != name) continue;
            if (i != position) LV->insertTopLevelItem(position, LV->takeTopLevelItem(i));
            ++position;
            break;
        }
    }

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* standard = new QPushButton(QStringLiteral("Standard"), this);
    standard->setObjectName(QStringLiteral("StandardBtn"));
    QObject::connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(standard, &QPushButton::clicked, this, [this] { StandardClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(standard);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LV, 1);
    layout->addLayout(buttons);
    resize(360, 420);
    // The column is the list's width less 30 pixels, at every size of the list; the list is at
    // least as wide as that column needs for its caption and its rows.
    KeepRowsWhole(*LV, kBesideColumn);
    // A stretched last section would fill the list's width and override the size that eventFilter
    // sets.
    LV->header()->setStretchLastSection(false);
    // The filter and the itemChanged connection come after the filling, so building the rows does
    // not trigger updateOk; the call at the end sets the button's first state.
    LV->installEventFilter(this);
    // OK follows the checked rows.
    QObject::connect(LV, &QTreeWidget::itemChanged, this, [this] { updateOk(); });
    updateOk();
}

// Sets the column width on each resize of the list, but not below 40 pixels. The event is then
// passed on, so the list still handles it itself.
bool TMainLVCfgDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LV && event->type() == QEvent::Resize)
        LV->header()->resizeSection(0, std::max(40, LV->width() - kBesideColumn));
    return QDialog::eventFilter(watched, event);
}

// Resets the check marks only; the rows stay in the order the user has given them. A default
// command that is not in the list is passed over.
void TMainLVCfgDlg::StandardClick() {
    std::vector<std::string> defaults;
    for (const std::string& name : DefaultLeftBarCommands()) defaults.push_back(LeftBarCommandName(name));
    for (int i = 0; i < LV->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LV->topLevelItem(i);
        const std::string name = LeftBarCommandName(fromQ(item->data(0, Qt::UserRole).toString()));
        const bool on = std::find(defaults.begin(), defaults.end(), name) != defaults.end();
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    updateOk();
}

// Names come from top to bottom, so the order of the dragged rows becomes the order of the
// commands.
std::vector<std::string> TMainLVCfgDlg::CheckedCommands() const {
    std::vector<std::string> names;
    for (int i = 0; i < LV->topLevelItemCount(); ++i)
        if (LV->topLevelItem(i)->checkState(0) == Qt::Checked)
            names.push_back(fromQ(LV->topLevelItem(i)->data(0, Qt::UserRole).toString()));
    return names;
}

// An empty selection cannot be confirmed with OK. The state is derived from the list each time and
// not kept separately.
void TMainLVCfgDlg::updateOk() { OKBtn->setEnabled(!CheckedCommands().empty()); }

} // namespace kalmora
