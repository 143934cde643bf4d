/*
 * Turns the time bands of one tariff zone into text rows and shows them in two tables.
 * SetStructure loads the zone names into the combo box and copies the band lists, but draws
 * nothing; FillLists then builds the rows for the zone chosen in the box. The box index is also
 * the index into both band lists, so names and lists must come from the same structure. Showing
 * the window, choosing a zone and picking another structure all end in FillLists.
 */
#include "dialogs/TTarifInfoDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "components/ColumnFit.h"
#include "components/Panels.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TariffZoneBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// Pads the number to five places so that the figures line up: 12 becomes three blanks, "12" and
// the unit text.
std::string units(std::int32_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%5d", n);
    return std::string(buffer) + " Einheit(en)";
}

// Swaps month and day and puts the separator after both: "0315" with '.' gives "15.03.". Text
// shorter than four characters is returned unchanged, which also keeps substr within its range.
std::string dayMonth(const std::string& mmdd, char sep) {
    if (mmdd.size() < 4) return mmdd;
    return mmdd.substr(2, 2) + sep + mmdd.substr(0, 2) + sep;
}

QTreeWidget* bandTable(QWidget* parent, const char* name) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromUtf8(name));
    t->setRootIsDecorated(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->header()->setSectionsClickable(false);
    // The order of these headings must match the cell order in TariffInfoRow, since the cells are
    // placed by position alone.
    t->setHeaderLabels({QStringLiteral("von"), QStringLiteral("bis"), QStringLiteral("Zeittakt"),
                        QStringLiteral("zusätzl. TE"), QStringLiteral("Tarifname"), QStringLiteral("Gültig vom / bis"),
                        QStringLiteral("Preis pro Einheit"), QStringLiteral("Wochentage"),
                        QStringLiteral("Abrechnungsmodus")});
    return t;
}

} // namespace

std::string DayMaskText(std::uint16_t mask) {
    static const char* const names[] = {"Mo ", "Di ", "Mi ", "Do ", "Fr "};
    std::string text;
    for (int bit = 2; bit <= 6; ++bit)
        if ((mask >> bit) & 1u) text += names[bit - 2];
    // Sunday has the lowest of the day bits but is tested after Saturday, so the text runs from
    // Monday to Sunday with the holiday last. The mask 0x182 (bits 1, 7 and 8) gives "Sa So Fei";
    // a mask of 0 gives an empty text.
    if ((mask >> 7) & 1u) text += "Sa ";
    if ((mask >> 1) & 1u) text += "So ";
    if ((mask >> 8) & 1u) text += "Fei";
    return text;
}

bool TariffInfoRowShown(const TTariffBandRecord& band) { return band.UnitLength() != 0 || band.StartUnits() != 0; }

std::array<std::string, 9> TariffInfoRow(const TTariffBandRecord& band, const THelpToolsClass& helpers) {
    std::array<std::string, 9> row;
    row[0] = helpers.SecondsToTimeText(false, band.FromSecond()) + " Uhr";
    row[1] = helpers.SecondsToTimeText(false, band.ToSecond()) + " Uhr";
    // A band without a unit length shows its start units in this column instead. With unit length
    // 0 and 3 start units, this cell reads 3 units and the next one 0.
    if (band.UnitLength() != 0) {
        row[2] = text::fixedNumber(band.UnitLength(), 4, helpers.Locale.DecimalSeparator) + " Sekunde(n)";
    } else {
        row[2] = units(band.StartUnits());
    }
    // Start units appear here only beside a unit length; otherwise the column before already holds
    // them, and they would be shown twice.
    row[3] = units(band.UnitLength() != 0 && band.StartUnits() != 0 ? band.StartUnits() : 0);
    row[4] = band.Label();
    // ValidFrom is either a date as month and day or one of three markers. The markers cannot
    // clash with a date, as there is no month 77, 88 or 99. For real dates, "0101" to "1231" with
    // '.' gives "01.01. / 31.12.".
    const std::string from = band.ValidFrom();
    if (from == "9999") row[5] = "Feiertag";
    else if (from == "8888") row[5] = "CityWeekend";
    else if (from == "7777") row[5] = "CityPlus";
    else
        row[5] = dayMonth(from, helpers.Locale.DateSeparator) + " / " +
                 dayMonth(band.ValidTo(), helpers.Locale.DateSeparator);
    row[6] = helpers.MoneyToText4(false, band.UnitPrice());
    row[7] = DayMaskText(band.DayMask());
    // Both values must be above zero for the time-based mode; if either is zero or less, the band
    // counts as unit-based.
    row[8] = band.Step() > 0 && band.Threshold() > 0 ? "zeitbezogen" : "taktbezogen";
    return row;
}

TTarifInfoDlg::TTarifInfoDlg(const TariffDialogContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("TarifInfoDlg"));
    setWindowTitle(QStringLiteral("Tarifzoneninformation"));
    TarifComboBox = new QComboBox(this);
    TarifComboBox->setObjectName(QStringLiteral("TarifComboBox"));
    auto* zoneLabel = new QLabel(QStringLiteral("Tarifzone"), this);
    zoneLabel->setObjectName(QStringLiteral("LTarifzone"));
    zoneLabel->setBuddy(TarifComboBox);
    TarifSelectBtn = new TMySpeedButton(this);
    TarifSelectBtn->setObjectName(QStringLiteral("TarifSelectBtn"));
    TarifSelectBtn->setText(QStringLiteral("..."));
    TarifSelectBtn->setToolTip(QStringLiteral("Andere Telefonanbieter..."));
    TarifSelectBtn->setAutoRaise(true);
    TarifList1 = bandTable(this, "TarifList1");
    TarifList2 = bandTable(this, "TarifList2");
    GraphBtn = new QPushButton(QStringLiteral("Gra&fische Darstellung..."), this);
    GraphBtn->setObjectName(QStringLiteral("GraphBtn"));
    KMXEditExecute = new QPushButton(QStringLiteral("&Editor starten..."), this);
    KMXEditExecute->setObjectName(QStringLiteral("KMXEditExecute"));
    CloseBtn = new QPushButton(QStringLiteral("Schließen"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the zone box
    // or a table would then press one of them.
    for (QPushButton* b : {GraphBtn, KMXEditExecute, CloseBtn}) b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(zoneLabel);
    top->addWidget(TarifComboBox, 1);
    top->addWidget(TarifSelectBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GraphBtn);
    buttons->addWidget(KMXEditExecute);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel(QStringLiteral("Werktag"), this));
    layout->addWidget(TarifList1);
    layout->addWidget(new QLabel(QStringLiteral("Samstag / Sonntag / Feiertag"), this));
    layout->addWidget(TarifList2);
    layout->addLayout(buttons);
    resize(1000, 480); // the nine columns of the usual bands side by side

    // activated is emitted only for a choice by the user, so the setCurrentIndex calls in this
    // class do not start another fill through this connection.
    connect(TarifComboBox, &QComboBox::activated, this, [this] { TarifComboBoxChange(); });
    connect(TarifSelectBtn, &QToolButton::clicked, this, &TTarifInfoDlg::TarifSelectBtnClick);
    connect(GraphBtn, &QPushButton::clicked, this, [this] {
        // The callback is optional; when it is not set, the click does nothing. The editor button
        // works the same way.
        if (ctx_.ShowTariffGraph) ctx_.ShowTariffGraph();
    });
    connect(KMXEditExecute, &QPushButton::clicked, this, [this] {
        if (ctx_.StartTariffEditor) ctx_.StartTariffEditor();
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Prepares the data only; the caller has to show the window or call FillLists afterwards. Without
// an engine both pointers stay null, and SetBandLists turns null into an empty list, so no bands
// of the former structure remain.
void TTarifInfoDlg::SetStructure(const std::string& structureFile, const std::string& zone) {
    structure_ = structureFile;
    FillZoneBox(TarifComboBox, ctx_, structureFile, zone);
    const std::vector<TBandList>* weekday = nullptr;
    const std::vector<TBandList>* weekend = nullptr;
    if (ctx_.Engine) ctx_.Engine->GetBandLists(structureFile, weekday, weekend);
    SetBandLists(weekday, weekend);
}

void TTarifInfoDlg::SetBandLists(const std::vector<TBandList>* weekday, const std::vector<TBandList>* weekend) {
    weekday_ = weekday ? *weekday : std::vector<TBandList>{};
    weekend_ = weekend ? *weekend : std::vector<TBandList>{};
}

void TTarifInfoDlg::ClearLists() {
    TarifList1->clear();
    TarifList2->clear();
}

void TTarifInfoDlg::FillLists() {
    // The box has zones but none is chosen: the first one is selected. setCurrentIndex does not
    // emit activated, so the handler is called directly; it calls FillLists again, and this outer
    // call has nothing left to do.
    if (TarifComboBox->count() > 0 && TarifComboBox->currentText().isEmpty()) {
        TarifComboBox->setCurrentIndex(0);
        TarifComboBoxChange();
        return;
    }
    ClearLists();
    QString caption = QStringLiteral("Tarifzoneninformation");
    TPhoneFileInfo info;
    if (ctx_.Engine && ctx_.Engine->GetPhoneFileInfo(structure_, info) && !info.Title.empty())
        caption += " - " + toQ(info.Title);
    setWindowTitle(caption);
    const int k = TarifComboBox->currentIndex();
    // The tables are already cleared and the title is set by now, so an empty zone box leaves
    // blank tables rather than old rows.
    if (k < 0 || !ctx_.Engine) return;
    auto fill = [&](const std::vector<TBandList>& lists, QTreeWidget* table) {
        // The two lists are checked separately, because one may have fewer zones than the box has
        // entries; its table then stays empty.
        if (std::size_t(k) >= lists.size()) return;
        for (const TTariffBandRecord& band : lists[std::size_t(k)]) {
            if (!TariffInfoRowShown(band)) continue;
            const auto row = TariffInfoRow(band, *ctx_.Engine);
            QStringList cells;
            for (const std::string& c : row) cells << toQ(c);
            table->addTopLevelItem(new QTreeWidgetItem(cells));
        }
        // The window grows until both tables show every column.
        FitWindowToColumns(*this, *table);
    };
    fill(weekday_, TarifList1);
    fill(weekend_, TarifList2);
    TarifList1->setFocus();
}

void TTarifInfoDlg::TarifComboBoxChange() {
    // A text that matches no entry falls back to the first zone, so that the index read in
    // FillLists is a valid one.
    if (TarifComboBox->findText(TarifComboBox->currentText(), Qt::MatchExactly) < 0 && TarifComboBox->count() > 0)
        TarifComboBox->setCurrentIndex(0);
    FillLists();
}

void TTarifInfoDlg::TarifSelectBtnClick() {
    // The picker starts from the current structure and works on local copies, so a cancelled
    // choice leaves structure, lists and tables as they were.
    std::string structure = structure_, zone;
    if (!PickOtherZone(ctx_, TarifComboBox, structure, zone)) return;
    SetStructure(structure, zone);
    FillLists();
}

void TTarifInfoDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored; the rows are still there then and need no rebuilding.
    if (!event->spontaneous()) FillLists();
}

void ShowTariffInfo(const TariffDialogContext& ctx, const std::string& structureFile, const std::string& zone,
                    QWidget* parent) {
    TTarifInfoDlg dialog(ctx, parent);
    // Must come before the dialog runs, because its show event fills the tables from this data.
    dialog.SetStructure(structureFile, zone);
    ExecModal(dialog);
}

} // namespace kalmora
