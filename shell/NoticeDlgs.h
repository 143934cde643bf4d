#pragma once
// Two small windows: the notice while the connection defaults are applied, and the traffic
// monitor's disconnect question.

#include <QDialog>
#include <QWidget>

namespace kalmora {

// A tool window without border icons: "Kalmora führt die Konfiguration für diese Verbindung
// durch...". Shown and closed by its caller without waiting.
class TCDefaultsUserInfoWnd : public QWidget {
public:
    explicit TCDefaultsUserInfoWnd(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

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
