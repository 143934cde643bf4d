#pragma once
// The two discount pages that the 10plus dialog and the special-tariffs dialog share: "Rabatt
// 10plus" (discount percent, minute from which it applies, the switch) and "Sofortrabatt" (the
// price reductions of weekdays, weekends and holidays, and the switch).
//
// The settings hold the percentages as fractions and the minutes as seconds; the sliders show
// whole percentages and minutes (a stored value outside a slider's range shows at its end).

#include <QObject>
#include <QString>

class QCheckBox;
class QLabel;
class QSlider;
class QWidget;

namespace kalmora {

class TIniEntries;

// A slider with the label above it; the label shows `format` with %1 replaced by the position.
struct LabelledSlider {
    QSlider* bar = nullptr;
    QLabel* label = nullptr;
    QString format;
    void Refresh() const;
};

class DiscountPages : public QObject {
public:
    // Creates the controls (object names as the settings dialogs name them) owned by `owner`.
    explicit DiscountPages(QWidget* owner);

    QWidget* TenPlusPage;  // "Rabatt 10plus"
    QWidget* InstantPage;  // "Sofortrabatt"
    LabelledSlider Rabatt, Minutes, SR1, SR2, SR3;
    QCheckBox* RActiveChkBox;
    QCheckBox* SRActiveChkBox;

    // Sliders and boxes from the settings, then every label.
    void Load(const TIniEntries& settings);
    // RABATT, MINUTES, the 10plus switch, the three reductions and SRACTIVE from the controls.
    void Store(TIniEntries& settings) const;
    void RefreshLabels() const;
};

} // namespace kalmora
