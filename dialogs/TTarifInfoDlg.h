#pragma once
// "Tarifzoneninformation": the time bands of one zone as two tables, working days and
// Saturday / Sunday / holiday, nine columns each.

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/TariffDialogContext.h"
#include "engine/TariffRecords.h"

class QComboBox;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace kalmora {

class THelpToolsClass;

// "Mo Di Mi Do Fr " for the bits 2..6, then "Sa " (7), "So " (1) and "Fei" (8).
std::string DayMaskText(std::uint16_t mask);
// Whether a band gets a row (bands with neither unit length nor start units do not).
bool TariffInfoRowShown(const TTariffBandRecord& band);
// The nine cells of a band's row.
std::array<std::string, 9> TariffInfoRow(const TTariffBandRecord& band, const THelpToolsClass& helpers);

class TTarifInfoDlg : public QDialog {
public:
    TTarifInfoDlg(const TariffDialogContext& ctx, QWidget* parent = nullptr);

    // The opener's part: the zones of a structure and the one shown, and its band lists. The
    // window keeps its own copy of the lists: the engine's are freed when the structures are
    // loaded again (through the zone tree or the graph opened from here).
    void SetStructure(const std::string& structureFile, const std::string& zone);
    void SetBandLists(const std::vector<TBandList>* weekday, const std::vector<TBandList>* weekend);
    void FillLists();
    void ClearLists();
    void TarifComboBoxChange();
    void TarifSelectBtnClick();
    const std::string& StructureFile() const { return structure_; }

    QComboBox* TarifComboBox;
    QToolButton* TarifSelectBtn;
    QTreeWidget* TarifList1;
    QTreeWidget* TarifList2;
    QPushButton* GraphBtn;
    QPushButton* KMXEditExecute;
    QPushButton* CloseBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TariffDialogContext ctx_;
    std::string structure_;
    std::vector<TBandList> weekday_, weekend_;
};

// Opens the zone information for a structure and zone (the engine's band lists of it).
void ShowTariffInfo(const TariffDialogContext& ctx, const std::string& structureFile, const std::string& zone,
                    QWidget* parent = nullptr);

} // namespace kalmora
