#pragma once
// "Verbindung herstellen": the choice of the device over which a new provider entry dials.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kalmora {

class TIniEntries;

class TDialUpDeviceSelectDlg : public QDialog {
    Q_OBJECT
public:
    // `ini` remembers the device last chosen; `saveDevice` stores that value at once.
    TDialUpDeviceSelectDlg(const std::vector<std::string>& devices, TIniEntries& ini,
                           std::function<void()> saveDevice, QWidget* parent = nullptr);

    QLabel* InfoLabel;
    QListWidget* DevicesLB;
    QCheckBox* AmtCheck;
    QLineEdit* AmtEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The chosen device; the outside-line prefix, empty when none is needed.
    std::string Device() const;
    std::string Prefix() const;

    static const char* kAVMDevice;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectionChanged();
    void updateOK();
    TIniEntries& ini_;
    std::function<void()> saveDevice_;
    bool presetting_ = false;
};

} // namespace kalmora
