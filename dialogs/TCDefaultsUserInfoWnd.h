#pragma once
// The notice while the connection defaults of a connection are applied: a tool window without
// border icons, "Kalmora führt die Konfiguration für diese Verbindung durch...". Shown and
// closed by its caller without waiting.

#include <QWidget>

namespace kalmora {

class TCDefaultsUserInfoWnd : public QWidget {
public:
    explicit TCDefaultsUserInfoWnd(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kalmora
