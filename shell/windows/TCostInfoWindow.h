#pragma once
// The window "Aktuelle Tarifeinstellung": the tariff band in force now with its billing method
// and price, the header of the current tariff file and the state of the current provider. It is
// filled by TMainMoreDlgs::ShowCurrentTariff and shown modally.

#include <QDialog>

#include <functional>

#include "engine/TariffRecords.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kalmora {

class IProcessLauncher;
class THTTPLabel;

class TCostInfoWindow : public QDialog {
public:
    TCostInfoWindow(IProcessLauncher* launcher, QWidget* parent = nullptr);

    QLineEdit* TarifName = nullptr;
    QLineEdit* CurrentCosts = nullptr;
    THTTPLabel* FileName = nullptr;
    QLabel *DateLabel = nullptr, *VersionLabel = nullptr, *ZoneCount = nullptr;
    QPushButton* PropertiesBtn = nullptr;
    QLabel *ProvName = nullptr, *cProvCosts = nullptr, *ProvFree = nullptr, *ProvAvail = nullptr;
    QPushButton *InfoBtn = nullptr, *GraphBtn = nullptr, *EditorBtn = nullptr, *CloseBtn = nullptr;

    // The header of the current tariff file, for the properties.
    TPhoneFileInfo FileInfo;
    // The buttons' events (the opener's commands); an empty one leaves its button without effect.
    std::function<void(const TPhoneFileInfo&)> OnProperties;
    std::function<void()> OnTariffInfo, OnGraph, OnEditor;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace kalmora
