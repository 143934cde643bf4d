/*
 * Lets the user pick four colours and two percentage limits for a three-colour status meter, with
 * a sample meter that follows each change. Everything ends up in values_: LoadSettings fills it,
 * colorChange takes the colours from the combos, ValueExit takes the limits from the fields, and
 * StoreSettings copies it out. Each change runs updatePreview before showLimits, because the meter
 * can alter the limits and the fields must show what it settled on. While loading_ is set,
 * selections made by the code itself do not count as edits.
 */
#include "dialogs/TStatusColorSetupDlg.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "components/Panels.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/ProgCfgRules.h"

namespace kalmora {

namespace {

// Negative, so it cannot be mistaken for a colour: SelectColor masks to 24 bits, which would turn
// -1 into 0xFFFFFF, plain white.
constexpr int kOtherColour = -1; // the "Andere..." item

// The sixteen standard colours, stored form (red in the low byte), and their names.
struct NamedColour {
    std::int32_t stored;
    const char* name;
};
constexpr NamedColour kStandardColours[] = {
    {0x000000, "Schwarz"}, {0x000080, "Kastanienbraun"}, {0x008000, "Grün"},   {0x008080, "Olivgrün"},
    {0x800000, "Marineblau"}, {0x800080, "Violett"},     {0x808000, "Blaugrün"}, {0x808080, "Grau"},
    {0xC0C0C0, "Silber"},  {0x0000FF, "Rot"},           {0x00FF00, "Hellgrün"}, {0x00FFFF, "Gelb"},
    {0xFF0000, "Blau"},    {0xFF00FF, "Fuchsie"},       {0xFFFF00, "Aquamarin"}, {0xFFFFFF, "Weiß"},
};

QIcon swatch(std::int32_t stored) {
    QPixmap p(28, 14);
    p.fill(ColorOfStored(stored));
    QPainter painter(&p);
    painter.setPen(Qt::black);
    // A one-pixel pen covers one pixel more than the size given, so 27 by 13 just fits the 28 by
    // 14 pixmap and keeps the right and bottom edges.
    painter.drawRect(0, 0, p.width() - 1, p.height() - 1);
    return QIcon(p);
}

// The item data holds the stored colour, which findData and currentData rely on. "Andere..." has
// to stay the last item, since SelectColor inserts new colours at the last position.
QComboBox* colourCombo(const char* name, QWidget* parent) {
    auto* cb = new QComboBox(parent);
    cb->setObjectName(QString::fromLatin1(name));
    cb->setIconSize(QSize(28, 14));
    for (const NamedColour& c : kStandardColours) {
        cb->addItem(swatch(c.stored), QString(), c.stored);
        cb->setItemData(cb->count() - 1, QString::fromUtf8(c.name), Qt::ToolTipRole);
        cb->setItemData(cb->count() - 1, QString::fromUtf8(c.name), Qt::AccessibleTextRole);
    }
    cb->addItem(QStringLiteral("Andere..."), kOtherColour);
    return cb;
}

} // namespace

TStatusColorSetupDlg::TStatusColorSetupDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StatusColorSetupDlg"));
    setWindowTitle(QStringLiteral("Farben der Statusanzeigen anpassen"));
    setWindowFlag(Qt::Tool);
    auto* outer = new QVBoxLayout(this);
    ShowStatusMeter = new TColorStatusMeter(this);
    ShowStatusMeter->setObjectName(QStringLiteral("ShowStatusMeter"));
    ShowStatusMeter->SetCaption(QStringLiteral("100%"));
    ShowStatusMeter->SetPosition(100);
    ShowStatusMeter->setMinimumHeight(22);
    outer->addWidget(ShowStatusMeter);

    auto* grid = new QGridLayout;
    CB1 = colourCombo("CB1", this);
    CB2 = colourCombo("CB2", this);
    CB3 = colourCombo("CB3", this);
    FontColorCB = colourCombo("FontColorCB", this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    auto label = [&](const char* text, int row, int col) { grid->addWidget(new QLabel(QString::fromUtf8(text), this), row, col); };
    label("niedrigster Wert:", 0, 0);
    grid->addWidget(CB1, 0, 1);
    label("bis zu einem %-Wert von:", 0, 2);
    grid->addWidget(Edit1, 0, 3);
    label("mittlerer Wert:", 1, 0);
    grid->addWidget(CB2, 1, 1);
    label("bis zu einem %-Wert von:", 1, 2);
    grid->addWidget(Edit2, 1, 3);
    label("höchster Wert:", 2, 0);
    grid->addWidget(CB3, 2, 1);
    label("Farbe der Schrift:", 3, 0);
    grid->addWidget(FontColorCB, 3, 1);
    outer->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    ApplyBtn = new QPushButton(QStringLiteral("Übernehmen"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    ApplyBtn->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ApplyBtn);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);
    CancelBtn->setFocus();

    // Reads the limit fields once more, so a number still being typed counts even if its field
    // never lost the focus. Only this button ends with 1; Escape gives 0 through QDialog::reject.
    connect(ApplyBtn, &QPushButton::clicked, this, [this] {
        ValueExit();
        done(1);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    // Connected after the combos are filled, because adding the first item makes it current and
    // would already emit the signal. lastIndex starts at 0 to match that item.
    for (QComboBox* cb : {CB1, CB2, CB3, FontColorCB}) {
        connect(cb, &QComboBox::currentIndexChanged, this, [this, cb] { colorChange(cb); });
        cb->setProperty("lastIndex", 0);
    }
    for (QLineEdit* e : {Edit1, Edit2}) {
        e->installEventFilter(this);
        progcfg::RefuseOtherKeys(e, nullptr, ',', true);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{CB1, CB2, CB3, FontColorCB, Edit1, Edit2}) EnterMovesFocus(w);
}

std::int32_t TStatusColorSetupDlg::colorOf(const QComboBox* cb) { return cb->currentData().toInt(); }

// Bits above the low 24 are dropped before the search. In a fresh combo the colours sit at 0 to 15
// and "Andere..." at 16, so the first new colour goes in at 16 and pushes "Andere..." to 17;
// smaller indices, and so lastIndex, stay valid.
void TStatusColorSetupDlg::SelectColor(QComboBox* cb, std::int32_t stored) {
    stored &= 0xFFFFFF;
    int i = cb->findData(stored);
    if (i < 0) {
        i = cb->count() - 1; // before "Andere..."
        cb->insertItem(i, swatch(stored), QString(), stored);
        cb->setItemData(i, ColorOfStored(stored).name(), Qt::ToolTipRole);
    }
    cb->setProperty("lastIndex", i);
    cb->setCurrentIndex(i);
}

void TStatusColorSetupDlg::LoadSettings(const TStatusColors& colours) {
    values_ = colours;
    // Without this guard the first selection would run colorChange, which copies all four combos
    // into values_ and would overwrite the colours not yet selected.
    loading_ = true;
    SelectColor(CB1, values_.ColorLeft);
    SelectColor(CB2, values_.ColorMiddle);
    SelectColor(CB3, values_.ColorRight);
    SelectColor(FontColorCB, values_.FontColor);
    loading_ = false;
    updatePreview();
    showLimits();
}

void TStatusColorSetupDlg::StoreSettings(TStatusColors& colours) const { colours = values_; }

void TStatusColorSetupDlg::colorChange(QComboBox* cb) {
    if (loading_) return;
    if (cb->currentData().toInt() == kOtherColour) {
        // The combo already stands on "Andere..." here, so the chooser starts from the previous
        // colour, which lastIndex still points to.
        const QColor start = ColorOfStored(cb->itemData(cb->property("lastIndex").toInt()).toInt());
        const QColor chosen = ChooseColor ? ChooseColor(start, this)
                                          : QColorDialog::getColor(start, this, QStringLiteral("Farbe"));
        // Both branches move the selection again, and the guard stops that from re-entering this
        // method. Either way the combo leaves "Andere...", so colorOf does not pick up -1 below.
        loading_ = true;
        if (chosen.isValid()) SelectColor(cb, StoredOfColor(chosen));
        else cb->setCurrentIndex(cb->property("lastIndex").toInt());
        loading_ = false;
    }
    cb->setProperty("lastIndex", cb->currentIndex());
    values_.ColorLeft = colorOf(CB1);
    values_.ColorMiddle = colorOf(CB2);
    values_.ColorRight = colorOf(CB3);
    values_.FontColor = colorOf(FontColorCB);
    updatePreview();
    showLimits();
}

void TStatusColorSetupDlg::updatePreview() {
    ShowStatusMeter->SetBarColorLeft(ColorOfStored(values_.ColorLeft));
    ShowStatusMeter->SetBarColorMiddle(ColorOfStored(values_.ColorMiddle));
    ShowStatusMeter->SetBarColorRight(ColorOfStored(values_.ColorRight));
    // The first limit first, the second last: the second wins where both do not fit.
    ShowStatusMeter->SetValueLeft(values_.ValueLeft);
    ShowStatusMeter->SetValueMiddle(values_.ValueMiddle);
    // Taken back from the meter, so that values_ and the caller get the limits actually shown.
    values_.ValueLeft = ShowStatusMeter->ValueLeft();
    values_.ValueMiddle = ShowStatusMeter->ValueMiddle();
    QPalette palette = ShowStatusMeter->palette();
    palette.setColor(QPalette::WindowText, ColorOfStored(values_.FontColor));
    ShowStatusMeter->setPalette(palette);
}

void TStatusColorSetupDlg::showLimits() {
    Edit1->setText(QString::number(values_.ValueLeft));
    Edit2->setText(QString::number(values_.ValueMiddle));
}

// Where IntegralOf yields nothing the old limit stays, and showLimits writes it back over the
// text. Clamping comes before the cast to 32 bits: 250 becomes 100, and a huge number cannot wrap.
void TStatusColorSetupDlg::ValueExit() {
    if (auto v = progcfg::IntegralOf(Edit1->text()))
        values_.ValueLeft = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 0, 100));
    if (auto v = progcfg::IntegralOf(Edit2->text()))
        values_.ValueMiddle = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 0, 100));
    updatePreview();
    showLimits();
}

bool TStatusColorSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Edit1 || watched == Edit2) && IsLeavingField(event)) ValueExit();
    return QDialog::eventFilter(watched, event);
}

} // namespace kalmora
