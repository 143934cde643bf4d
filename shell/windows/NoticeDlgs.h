#pragma once
// The traffic monitor's disconnect question.

#include <QDialog>

namespace kalmora {

// "Trennungsanforderung Volumetra": the result is mrYes ("Verbindung trennen"), mrNo ("Verbindung
// nicht trennen") or mrCancel ("Nicht erneut fragen", also Escape).
class TVolumetraRequestDlg : public QDialog {
public:
    explicit TVolumetraRequestDlg(QWidget* parent = nullptr);

    void reject() override { done(2); } // Escape: "Nicht erneut fragen"

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kalmora
