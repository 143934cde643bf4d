#pragma once
// "Erweiterte Einstellungen": the extended settings block (section "PROGPARAMS") of the
// configuration's settings copy: currency base, intervals, priorities, the data folder, the crash
// buffer, the COM port addresses and a few switches. The dialog works on its own copy of the
// block; StoreSettings hands it back (the caller calls it only after "Übernehmen").

#include <QDialog>

#include <array>
#include <functional>

#include "settings/TIniEntries.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace kalmora {

class IMessages;

class TExtendedCfgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExtendedCfgDlg(IMessages* messages = nullptr, QWidget* parent = nullptr);

    void LoadSettings(const TEXTENDEDCFG& block);
    void StoreSettings(TEXTENDEDCFG& block);
    const TEXTENDEDCFG& Block() const { return block_; }

    // The port dialog on the dialog's copy (true on OK); unset: "Anschlüsse" is disabled.
    std::function<bool(TEXTENDEDCFG& block, QWidget* owner)> EditPorts;
    // The data-folder chooser; unset: BrowseForDataFolder.
    std::function<QString(QWidget* owner)> BrowseDataFolder;

    // "Standardwerte" (asks first).
    void DefaultClick();
    // Leaving the data-folder field: false (with the message, focus back) when the text is refused.
    bool DataPathExit();

    QTabWidget* ExtCfg;
    QLineEdit* CurrencyBaseEdit;
    QSlider* MISlider;
    QLabel* MInterval;
    QSpinBox *SysTimeCheckTimerTimeEdit, *COMIntervalEdit, *RASIntervalEdit;
    QComboBox *MIntervalCB, *SysTimeCheckCB, *COMCB, *RASCB;
    QCheckBox *CacheChkBox, *ScreenDimChckBox, *DecimalPlacesChkBox, *UserDefDataPathChkBox, *CrashBufferChkBox,
        *RequestOnCrashRecChkBox, *WarnOnExitWhileCalculationChkBox, *DontCheckRatesFilesChkBox,
        *InetActivateOnNotDUNConnectionChkBox;
    QLineEdit* UserDefDataPathEdit;
    QLabel* FolderLabel;
    QPushButton* BrowseBtn;
    QSlider* CrashBufferTrackBar;
    QLabel* CrashBufferInterval;
    QPushButton* PortsBtn;
    QPushButton *ApplyBtn, *CancelBtn, *DefaultBtn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void dataPathBoxChanged();
    void crashBoxChanged();
    void updateLabels();
    void selectPriority(QComboBox* cb, int priority);

    IMessages* messages_;
    TEXTENDEDCFG block_;
};

} // namespace kalmora
