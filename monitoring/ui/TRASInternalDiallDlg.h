#pragma once
// The dial dialog "Verbinden mit": the user picks a dial-up entry, sees and may change its
// log-on data, sets the attempts and the pause between them and follows the dial in the
// protocol. The work is TDialSession's; the dialog is its window. At most one is open at a time.

#include <QDialog>

#include <memory>

#include "monitoring/TDialSession.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kalmora {

class IDialer;
class TMyTimer32;
class TRAS;

class TRASInternalDiallDlg : public QDialog {
public:
    // `index`: the entry to preselect; `automatic`: dial by itself when log-on data are there.
    TRASInternalDiallDlg(TRAS& ras, IDialer& dialer, int index, bool automatic, QWidget* parent = nullptr);
    ~TRASInternalDiallDlg() override;

    // The open dial dialog, null when there is none.
    static TRASInternalDiallDlg* Current();

    QComboBox* CCB;
    QLineEdit* UserNameEdit;
    QLineEdit* PasswordEdit;
    QToolButton* VisiblePWBtn;
    QLineEdit* PhoneNoEdit;
    QSpinBox* RedialEdit;
    QSpinBox* TimeOutEdit;
    QListWidget* Proto;
    QPushButton* ConnectBtn;
    QPushButton* CancelBtn;

    TDialSession& Session() { return session_; }
    TMyTimer32& AutoTimer() { return *autoTimer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void entryChosen();
    void connectPressed();

    TRAS& ras_;
    TDialSession session_;
    std::unique_ptr<TMyTimer32> autoTimer_;
    bool automatic_;
    bool shown_ = false;
};

} // namespace kalmora
