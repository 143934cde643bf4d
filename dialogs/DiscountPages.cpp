/*
 * Builds two pages of discount controls and carries their values between the settings and the
 * sliders. The constructor creates the sliders and boxes first and then lays them out on the
 * pages, which belong to the owner. Load and Store are inverse conversions between stored
 * fractions or seconds and whole slider positions. Labels follow their sliders through a signal,
 * and Load refreshes them once more itself.
 */
#include "dialogs/DiscountPages.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

#include "dialogs/FieldKeys.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
// Rounding matters because 0.29 * 100 is slightly below 29 in binary and a plain cast would give
// 28. An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int whole(double v) { return static_cast<int>(std::nearbyint(v)); } // halves to even

QLabel* wrapped(const QString& text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}
} // namespace

// Only %1 is replaced, and the percent sign after it stays: position 10 turns "%1%" into "10%".
void LabelledSlider::Refresh() const { label->setText(format.arg(bar->value())); }

DiscountPages::DiscountPages(QWidget* owner) : QObject(owner) {
    auto slider = [this](LabelledSlider& s, const char* name, const char* labelName, int min, int max, int tick,
                         const QString& format) {
        s.bar = new QSlider(Qt::Horizontal);
        s.bar->setObjectName(name);
        s.bar->setRange(min, max);
        // A tick of 0 leaves the slider without marks, as for the minutes.
        if (tick) {
            s.bar->setTickInterval(tick);
            s.bar->setTickPosition(QSlider::TicksBelow);
        }
        s.label = new QLabel;
        s.label->setObjectName(labelName);
        // The buddy makes the "&" shortcut in the label's text move the focus to the slider.
        s.label->setBuddy(s.bar);
        s.format = format;
        EnterMovesFocus(s.bar);
        // The lambda keeps a reference to s, which must therefore be a member of this object and
        // not a local.
        connect(s.bar, &QSlider::valueChanged, this, [&s] { s.Refresh(); });
    };
    slider(Rabatt, "RabattTrackBar", "RabattLabel", 1, 99, 5, QStringLiteral("Rabatt für &Verbindungen: %1%"));
    slider(Minutes, "MinTrackBar", "MinLabel", 1, 60, 0,
           QStringLiteral("Rabatt wird ab vollendeter %1. Gesprächs&minute gewährt."));
    slider(SR1, "SR1TrackBar", "SR1Label", 0, 99, 5, QStringLiteral("Verminderung des Preises am &Mo. - Fr. um %1%."));
    slider(SR2, "SR2TrackBar", "SR2Label", 0, 99, 5, QStringLiteral("Verminderung des Preises am &Wochenende um %1%."));
    slider(SR3, "SR3TrackBar", "SR3Label", 0, 99, 5, QStringLiteral("Verminderung des Preises an &Feiertagen um %1%."));
    RActiveChkBox = new QCheckBox(QStringLiteral(" &Rabatt aktivieren"));
    RActiveChkBox->setObjectName("RActiveChkBox");
    SRActiveChkBox = new QCheckBox(QStringLiteral(" Sofortrabatt &aktivieren"));
    SRActiveChkBox->setObjectName("SRActiveChkBox");
    EnterMovesFocus(RActiveChkBox);
    EnterMovesFocus(SRActiveChkBox);

    TenPlusPage = new QWidget(owner);
    TenPlusPage->setObjectName("_10Plus");
    auto* t = new QVBoxLayout(TenPlusPage);
    t->addWidget(wrapped(QStringLiteral(
        "Die Deutsche Telekom AG gewährt einen Rabatt von 10% für den T-Net-Telefonanschluss und 30% für den T-Net "
        "ISDN. Dieser Rabatt wird erst nach einer längeren Gesprächsdauer wirksam.\n"
        "Beachten Sie, dieser Rabatt wird nicht für jede Tarifzone gewährt.*")));
    // Adding the widgets to the layout also gives them the page as parent; they were created
    // without one.
    for (const LabelledSlider* s : {&Rabatt, &Minutes}) {
        t->addWidget(s->label);
        t->addWidget(s->bar);
    }
    t->addWidget(RActiveChkBox);
    t->addWidget(wrapped(QStringLiteral("* Mit Hilfe des Kalmora - Editors können Sie den Rabatt für die einzelnen "
                                        "Tarifzonen aktivieren bzw. deaktivieren.")));
    t->addStretch();

    InstantPage = new QWidget(owner);
    InstantPage->setObjectName("Rabatt");
    auto* i = new QVBoxLayout(InstantPage);
    i->addWidget(wrapped(QStringLiteral("Um die hier angegebenen Prozentsätze, wird der Preis einer Einheit bzw. der "
                                        "Sekundenpreis während der Berechnung der Telefongebühren gemindert.")));
    for (const LabelledSlider* s : {&SR1, &SR2, &SR3}) {
        i->addWidget(s->label);
        i->addWidget(s->bar);
    }
    i->addWidget(SRActiveChkBox);
    i->addStretch();
}

void DiscountPages::Load(const TIniEntries& s) {
    Rabatt.bar->setValue(whole(s.RABATT * 100));
    // Seconds to minutes: 600 gives position 10.
    Minutes.bar->setValue(whole(s.MINUTES / 60));
    RActiveChkBox->setChecked(s.RabatteActive);
    SR1.bar->setValue(whole(s.WDRabatt * 100));
    SR2.bar->setValue(whole(s.WERabatt * 100));
    SR3.bar->setValue(whole(s.FDRabatt * 100));
    SRActiveChkBox->setChecked(s.SRACTIVE);
    // A slider sends valueChanged only when its position changes. A stored 1% equals the starting
    // position of Rabatt, so its label would stay blank without this call.
    RefreshLabels();
}

void DiscountPages::Store(TIniEntries& s) const {
    // Dividing by 100.0 keeps the fraction: 15 gives 0.15, where an integer division would give 0.
    s.RABATT = Rabatt.bar->value() / 100.0;
    s.MINUTES = Minutes.bar->value() * 60.0;
    s.RabatteActive = RActiveChkBox->isChecked();
    s.WDRabatt = SR1.bar->value() / 100.0;
    s.WERabatt = SR2.bar->value() / 100.0;
    s.FDRabatt = SR3.bar->value() / 100.0;
    s.SRACTIVE = SRActiveChkBox->isChecked();
}

void DiscountPages::RefreshLabels() const {
    for (const LabelledSlider* s : {&Rabatt, &Minutes, &SR1, &SR2, &SR3}) s->Refresh();
}

} // namespace kalmora
