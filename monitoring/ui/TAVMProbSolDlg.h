#pragma once
// "Erweitert": the three switches that leave dial-up (beside the CAPI trace), FRITZ!web DSL or
// the router program out of the monitor hub.

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace kalmora {

class TIniEntries;

class TAVMProbSolDlg : public QDialog {
public:
    explicit TAVMProbSolDlg(QWidget* parent = nullptr);

    // The caller's mapping: `NoRASChkBox` is the inverse of "RASonCAPITrace".
    void Load(const TIniEntries& ini);
    void Store(TIniEntries& ini) const;

    QCheckBox* NoRASChkBox;
    QCheckBox* NoFRITZDSL;
    QCheckBox* NoRouter;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// Shows the dialog over the settings; true when "Übernehmen" stored them.
bool EditAdvancedMonitoring(TIniEntries& ini, QWidget* parent);

} // namespace kalmora
