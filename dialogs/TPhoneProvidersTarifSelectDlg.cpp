/*
 * Shows the loaded tariff structures as a tree with their zones below them and returns the chosen
 * structure file and zone. FillTree caches the structures in entries_ and stores each one's index
 * in its top-level node; GetSelection follows that index back to the file name. The flag
 * clickRule_ mutes the selection handler while the tree is being rebuilt, after which the OK
 * button is evaluated once. FillTree appends to the tree and reuses a filled cache, so ClearTree
 * has to come first when the structures have changed.
 */
#include "dialogs/TPhoneProvidersTarifSelectDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {
// Data role for a top-level node's index into entries_; zone nodes do not carry it.
constexpr int kEntryRole = Qt::UserRole + 1;
} // namespace

TPhoneProvidersTarifSelectDlg::TPhoneProvidersTarifSelectDlg(const TariffDialogContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PhoneProvidersTarifSelectDlg"));
    setWindowTitle(QStringLiteral("Alle geladenen Telefonanbieter"));
    TarifTreeView = new QTreeWidget(this);
    TarifTreeView->setObjectName(QStringLiteral("TarifTreeView"));
    TarifTreeView->setHeaderHidden(true);
    TarifTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TarifTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TarifTreeView->setMouseTracking(true); // hot tracking
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    ChangePhoneProviderBtn = new QPushButton(QStringLiteral("Tarifstrukturen hinzufügen/entfernen"), this);
    ChangePhoneProviderBtn->setObjectName(QStringLiteral("ChangePhoneProviderBtn"));
    // Leaves OK as the one button that Enter triggers, wherever the focus is among the other
    // widgets.
    for (QPushButton* b : {OKBtn, CancelBtn, ChangePhoneProviderBtn}) b->setAutoDefault(false);
    OKBtn->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ChangePhoneProviderBtn);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TarifTreeView);
    layout->addLayout(buttons);
    resize(420, 460);

    // Reacts to the selection instead of mouse clicks, so moving through the tree with the
    // keyboard updates OK as well.
    connect(TarifTreeView, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (clickRule_) TarifTreeViewClick();
    });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ChangePhoneProviderBtn, &QPushButton::clicked, this,
            &TPhoneProvidersTarifSelectDlg::ChangePhoneProviderBtnClick);
}

void TPhoneProvidersTarifSelectDlg::FillTree(const std::string& structureFile, const std::string& zone) {
    // Filled from the engine just once; null structures are skipped, so an index here need not
    // match the one in Engine->Structures.
    if (entries_.empty() && ctx_.Engine)
        for (const auto& s : ctx_.Engine->Structures)
            if (s) entries_.push_back({ctx_.Engine->GetPhoneFileTitle(s->FileName), s->FileName});

    // Saved and restored instead of simply set to true, because ChangePhoneProviderBtnClick calls
    // this with the rule already off and needs it to stay off.
    const bool rule = clickRule_;
    clickRule_ = false;
    TarifTreeView->setUpdatesEnabled(false);
    const QIcon structureIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon zoneIcon = style()->standardIcon(QStyle::SP_FileIcon);
    QTreeWidgetItem* zoneNode = nullptr;
    // The tree names zones without the menu's accelerator, whichever way the caller names it.
    const std::string wanted = THelpToolsClass::StripAmpersand(zone);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto* root = new QTreeWidgetItem(TarifTreeView, QStringList{toQ(entries_[i].Name)});
        root->setData(0, kEntryRole, qulonglong(i));
        root->setIcon(0, structureIcon);
        const bool chosen = entries_[i].FileName == structureFile;
        // The structure is selected first and serves as fallback: if none of its zones matches, it
        // stays selected. A matching zone below takes the selection over.
        if (chosen) {
            TarifTreeView->clearSelection();
            root->setSelected(true);
            TarifTreeView->setCurrentItem(root);
        }
        std::vector<std::string> zones;
        if (ctx_.Engine) ctx_.Engine->GetZoneNames(entries_[i].FileName, zones);
        for (const std::string& z : zones) {
            auto* child = new QTreeWidgetItem(root, QStringList{toQ(z)});
            child->setIcon(0, zoneIcon);
            // The zone has to match within the chosen structure, since other structures may have a
            // zone of the same name.
            if (chosen && z == wanted) {
                TarifTreeView->clearSelection();
                child->setSelected(true);
                TarifTreeView->setCurrentItem(child);
                zoneNode = child;
            }
        }
    }
    TarifTreeView->setUpdatesEnabled(true);
    clickRule_ = rule;
    // Scrolling waits until the tree is complete and updates are on again, so the position is
    // worked out from the final contents.
    if (zoneNode) TarifTreeView->scrollToItem(zoneNode, QAbstractItemView::PositionAtTop);
    // Selection changes were muted during the fill, so the OK button is brought up to date here.
    TarifTreeViewClick();
    ChangePhoneProviderBtn->setEnabled(TarifTreeView->topLevelItemCount() > 0);
}

// Both results are cleared first, so they are empty when nothing is selected. A file name without
// a zone means that the structure node itself was selected.
void TPhoneProvidersTarifSelectDlg::GetSelection(std::string& structureFile, std::string& zone) const {
    structureFile.clear();
    zone.clear();
    const QList<QTreeWidgetItem*> selected = TarifTreeView->selectedItems();
    if (selected.isEmpty()) return;
    const QTreeWidgetItem* node = selected.first();
    // The tree has two levels, so a node with a parent is a zone and its parent is the structure
    // that carries the index.
    const QTreeWidgetItem* root = node->parent() ? node->parent() : node;
    const std::size_t entry = root->data(0, kEntryRole).toULongLong();
    if (entry >= entries_.size()) return;
    structureFile = entries_[entry].FileName;
    if (node->parent()) zone = fromQ(node->text(0));
}

// Cache and nodes go together because the nodes hold indexes into the cache. The empty cache is
// also what makes the next FillTree ask the engine again.
void TPhoneProvidersTarifSelectDlg::ClearTree() {
    const bool rule = clickRule_;
    clickRule_ = false;
    entries_.clear();
    TarifTreeView->clearSelection();
    TarifTreeView->clear();
    clickRule_ = rule;
}

// With nothing selected the OK button keeps its present state; callers that want it off in that
// case must disable it beforehand. Otherwise a zone enables it, and a structure does so just when
// AllowStructureOnly is set.
void TPhoneProvidersTarifSelectDlg::TarifTreeViewClick() {
    const QList<QTreeWidgetItem*> selected = TarifTreeView->selectedItems();
    if (selected.isEmpty()) return;
    OKBtn->setEnabled(AllowStructureOnly || selected.first()->parent() != nullptr);
}

void TPhoneProvidersTarifSelectDlg::ChangePhoneProviderBtnClick() {
    // Without a CheckUserRight callback the button works for everyone.
    if (ctx_.CheckUserRight && !ctx_.CheckUserRight(7)) return;
    {
        // Lives until the end of the inner block, so the pause covers the selection dialog, the
        // reload and the rebuilding of the tree.
        TariffHousekeepingPause pause(ctx_);
        clickRule_ = false;
        std::string structure, zone;
        // Remembered as text before the tree is cleared, since nodes and indexes do not survive
        // the reload; FillTree then looks for the same names again.
        GetSelection(structure, zone);
        if (ctx_.SelectTariffStructures && ctx_.SelectTariffStructures()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            setEnabled(false);
            // Saving comes before reloading, which also needs its own callback to succeed. If it
            // does not, the old tree stays as it is.
            if (ctx_.SavePhoneFiles) ctx_.SavePhoneFiles();
            if (ctx_.ReloadTariffs && ctx_.ReloadTariffs(false)) {
                ClearTree();
                FillTree(structure, zone);
            }
            setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
        // Covers a remembered structure that is gone after the reload: nothing is selected then,
        // TarifTreeViewClick returns early and OK stays disabled.
        OKBtn->setEnabled(false);
        clickRule_ = true;
        TarifTreeViewClick();
    }
}

void TPhoneProvidersTarifSelectDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and change nothing about the selection.
    if (!event->spontaneous()) TarifTreeViewClick();
}

// Both strings are input and output: they give the initial selection and are overwritten after OK.
// On cancel they keep the caller's values.
bool SelectPhoneProviderTariffs(const TariffDialogContext& ctx, std::string& structureFile, std::string& zone,
                                bool allowStructureOnly, bool showChangeButton, QWidget* parent) {
    TPhoneProvidersTarifSelectDlg dialog(ctx, parent);
    dialog.ChangePhoneProviderBtn->setVisible(showChangeButton);
    // Has to be set before FillTree, which already uses it to decide about the OK button.
    dialog.AllowStructureOnly = allowStructureOnly;
    dialog.FillTree(structureFile, zone);
    if (ExecModal(dialog) != QDialog::Accepted) return false;
    dialog.GetSelection(structureFile, zone);
    return true;
}

} // namespace kalmora
