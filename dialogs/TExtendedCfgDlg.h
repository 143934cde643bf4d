#pragma once
// "Erweiterte Einstellungen": the extended settings block (section "PROGPARAMS") of the
// configuration's settings copy: currency base, intervals, priorities, the data folder, the crash
// buffer, the COM port addresses and a few switches. The dialog works on its own copy of the
// block; StoreSettings hands it back (the caller calls it only after "Übernehmen").

#include <QDialog>

#include <array>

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

// What the dialog needs of the program: its messages, the port dialog and the data-folder
// chooser. The program's is ShellProgramConfigServices (shell/); tests give fakes.
class IExtendedCfgServices {
public:
    virtual ~IExtendedCfgServices() = default;
    virtual IMessages& Messages() = 0;
    // "Anschlüsse": the port dialog on the given block (the COM base addresses and NoComCheck
    // of the dialog's copy); true on OK.
    virtual bool EditPorts(TEXTENDEDCFG& block, QWidget* owner) = 0;
    // "Durchsuchen": a new data folder; empty when cancelled.
    virtual QString BrowseDataFolder(QWidget* owner) = 0;
};

class TExtendedCfgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExtendedCfgDlg(IExtendedCfgServices& services, QWidget* parent = nullptr);

    void LoadSettings(const TEXTENDEDCFG& block);
    void StoreSettings(TEXTENDEDCFG& block);
    const TEXTENDEDCFG& Block() const { return block_; }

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

    IExtendedCfgServices& services_;
    TEXTENDEDCFG block_;
};

} // namespace kalmora
