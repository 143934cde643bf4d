#pragma once
// "Zeit festlegen": asks for a number of seconds between 5 and 60 (the automatic-disconnect
// dialog's two time buttons use it).

#include <QDialog>

class QPushButton;
class QSpinBox;

namespace kalmora {

class TTimeCfgDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinSeconds = 5, kMaxSeconds = 60;
    explicit TTimeCfgDlg(QWidget* parent = nullptr);

    QSpinBox* TimeEdit; // 5..60, no wrap-around
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// The callers' protocol: shows the dialog with `seconds`; on OK `seconds` takes the chosen value
// and true is returned, otherwise `seconds` stays as it was.
bool AskSeconds(int& seconds, bool office97Font, QWidget* parent = nullptr);

} // namespace kalmora
