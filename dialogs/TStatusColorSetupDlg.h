#pragma once
// "Farben der Statusanzeigen anpassen": the three zone colours, the two zone limits and the text
// colour of the three-colour status meters, with a live preview. The dialog keeps its own copy
// of the six values; StoreSettings hands them back (the caller calls it only after "Übernehmen").

#include <QColor>
#include <QDialog>

#include <functional>

#include "settings/TIniEntries.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kalmora {

class TColorStatusMeter;

class TStatusColorSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStatusColorSetupDlg(QWidget* parent = nullptr);

    void LoadSettings(const TStatusColors& colours);
    void StoreSettings(TStatusColors& colours) const;
    const TStatusColors& Values() const { return values_; }

    // The colour chooser behind "Andere..." (unset: QColorDialog); an invalid colour: cancelled.
    std::function<QColor(const QColor& start, QWidget* owner)> ChooseColor;

    // Selects a stored colour in a combo (a colour not in the list is added to it).
    void SelectColor(QComboBox* cb, std::int32_t stored);
    // Leaving a limit field: both limits are read again, then the preview's rule applies.
    void ValueExit();

    TColorStatusMeter* ShowStatusMeter;
    QComboBox *CB1, *CB2, *CB3, *FontColorCB;
    QLineEdit *Edit1, *Edit2;
    QPushButton *ApplyBtn, *CancelBtn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void colorChange(QComboBox* cb);
    void updatePreview();
    void showLimits();
    static std::int32_t colorOf(const QComboBox* cb);

    TStatusColors values_;
    bool loading_ = false;
};

} // namespace kalmora
