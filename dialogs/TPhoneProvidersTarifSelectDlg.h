#pragma once
// "Alle geladenen Telefonanbieter": every loaded tariff structure with its zones as a tree; the
// user picks a structure and zone, and may change the set of loaded structures from here.

#include <QDialog>

#include <string>
#include <vector>

#include "dialogs/TariffDialogContext.h"
#include "settings/TelTypes.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalmora {

class TPhoneProvidersTarifSelectDlg : public QDialog {
public:
    TPhoneProvidersTarifSelectDlg(const TariffDialogContext& ctx, QWidget* parent = nullptr);

    bool AllowStructureOnly = false;

    // Builds the tree of the engine's loaded structures (the entries are taken on the first
    // fill) and selects the given structure file and zone.
    void FillTree(const std::string& structureFile, const std::string& zone);
    // The selected structure's file and the selected zone (empty for a structure node); both
    // empty without a selection.
    void GetSelection(std::string& structureFile, std::string& zone) const;
    void ClearTree();
    // The OK rule of a click in the tree.
    void TarifTreeViewClick();
    void ChangePhoneProviderBtnClick();

    QTreeWidget* TarifTreeView;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* ChangePhoneProviderBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TariffDialogContext ctx_;
    std::vector<TNameAndFileName> entries_;
    bool clickRule_ = true;
};

// The zone tree: `structureFile` and `zone` in and out; true on OK (the names then hold the
// choice), false and the names unchanged otherwise.
bool SelectPhoneProviderTariffs(const TariffDialogContext& ctx, std::string& structureFile, std::string& zone,
                                bool allowStructureOnly, bool showChangeButton, QWidget* parent = nullptr);

} // namespace kalmora
