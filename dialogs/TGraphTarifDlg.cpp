/*
 * Shows the tariff bands of one zone and day as a bar graph in a modal dialog. ShowTariffGraph
 * fills in zone, date and options, and the first showing draws through RefreshBtnClick, which
 * checks the input, locks the buttons and calls draw(). draw() has the engine deliver the bands,
 * has them laid out and painted into bitmap_, and leaves bars_ and dayWidth_ behind. The time
 * marker and the mouse handling read these two afterwards, so they must always belong to the
 * picture last drawn. One timer moves the marker, another keeps the clock running.
 */
#include "dialogs/TGraphTarifDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>

#include "components/Panels.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/MaskedEdit.h"
#include "platform/qt/PrivateImageFile.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/TariffGraphPainter.h"
#include "dialogs/TariffZoneBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/GermanNames.h"

namespace kalmora {

namespace {

// The picture label sits at (2, 2) in a panel 4 pixels larger each way, 602 by 282, which leaves a
// border of 2 pixels for the sunken frame.
constexpr int kPictureWidth = 598, kPictureHeight = 278;
constexpr const char* kCaption = "Grafische Darstellung der Tarife";
constexpr const char* kUnitLengthCaption = "Dauer TE - Uhrzeit";

// Blanks around the digits are dropped, so " 5" reads as 5. `value` is written on failure too, so
// callers must look at the result first.
bool readPart(const QString& part, int& value) {
    bool ok = false;
    value = part.trimmed().toInt(&ok);
    return ok && !part.trimmed().isEmpty();
}

} // namespace

// The positions of the two separators cut the text into its parts: in "24.12.2024" they stand at 2
// and 5, which gives 24, 12 and 2024. The three output values may already be changed when the
// result is Invalid; they count only with Ok.
GraphDateRead ReadGraphDate(const QString& text, char separator, int& day, int& month, int& year) {
    const QChar sep(separator);
    const QString empty = QStringLiteral("  ") + sep + QStringLiteral("  ") + sep + QStringLiteral("    ");
    // A blank mask still holds its separators and is 10 characters long, so the length test alone
    // would not catch it and it is compared as a whole.
    if (text == empty || text.size() != 10 || text.trimmed().isEmpty()) return GraphDateRead::Empty;
    const qsizetype first = text.indexOf(sep);
    if (first < 0) return GraphDateRead::Invalid;
    const qsizetype second = text.indexOf(sep, first + 1);
    if (second < 0) return GraphDateRead::Invalid;
    if (!readPart(text.left(first), day) || !readPart(text.mid(first + 1, 2), month) ||
        !readPart(text.mid(second + 1), year))
        return GraphDateRead::Invalid;
    // The order matters: the month is known to be 1 to 12 before DaysInMonth is asked. 29.02.2023
    // fails here because 29 is greater than 28.
    if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > THelpToolsClass::DaysInMonth(year, month))
        return GraphDateRead::Invalid;
    return GraphDateRead::Ok;
}

// Builds all widgets as children, so Qt deletes them with the dialog. No tariff is drawn yet: the
// picture stays empty until showEvent. The engine may be null, in which case the date separator
// falls back to a dot.
TGraphTarifDlg::TGraphTarifDlg(const TariffDialogContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("GraphTarifDlg"));
    setWindowTitle(QString::fromUtf8(kCaption));
    // Without tracking, Qt reports mouse moves only while a button is pressed, and the band name
    // in StatusLabel could not follow the pointer.
    setMouseTracking(true);
    const char sep = ctx_.Engine ? ctx_.Engine->Locale.DateSeparator : '.';

    TarifCB = new QComboBox(this);
    TarifCB->setObjectName(QStringLiteral("TarifCB"));
    TarifSelectBtn = new TMySpeedButton(this);
    TarifSelectBtn->setObjectName(QStringLiteral("TarifSelectBtn"));
    TarifSelectBtn->setText(QStringLiteral("..."));
    TarifSelectBtn->setToolTip(QStringLiteral("Andere Telefonanbieter..."));
    TarifSelectBtn->setAutoRaise(true);
    DateEdit = new QLineEdit(this);
    DateEdit->setObjectName(QStringLiteral("DateEdit"));
    SetDateMask(DateEdit, sep);
    EnterMovesFocus(TarifCB);
    EnterMovesFocus(DateEdit);

    auto* options = new QGroupBox(QStringLiteral(" Tarifoptionen (erzwingen) "), this);
    options->setObjectName(QStringLiteral("GroupBox1"));
    auto box = [&](const char* name, const char* caption) {
        auto* b = new QCheckBox(QString::fromUtf8(caption), options);
        b->setObjectName(QString::fromUtf8(name));
        return b;
    };
    WeekendChk = box("WeekendChk", " &Samstag");
    FeiertagChk = box("FeiertagChk", " &Feiertag");
    CWChk = box("CWChk", " City&Weekend");
    CPChk = box("CPChk", " City&Plus");
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->addWidget(WeekendChk, 0, 0);
    optionsLayout->addWidget(FeiertagChk, 0, 1);
    optionsLayout->addWidget(CWChk, 1, 0);
    optionsLayout->addWidget(CPChk, 1, 1);

    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromUtf8(name));
        // In a QDialog an auto-default button would be pressed by Enter in a field.
        b->setAutoDefault(false);
        return b;
    };
    yBtn = button("yBtn", kUnitLengthCaption);
    // The property mirrors mode_; setMode writes both, so change the mode through it alone.
    yBtn->setProperty("Tag", 1);
    RefreshBtn = button("RefreshBtn", "&Aktualisieren");
    PicSaveAsBtn = button("PicSaveAsBtn", "Darstellung speichern &unter...");
    CloseBtn = button("CloseBtn", "Schließen");

    PicGroundPanel = new QFrame(this);
    PicGroundPanel->setObjectName(QStringLiteral("PicGroundPanel"));
    PicGroundPanel->setFrameShape(QFrame::Panel);
    PicGroundPanel->setFrameShadow(QFrame::Sunken);
    PicGroundPanel->setFixedSize(kPictureWidth + 4, kPictureHeight + 4);
    PaintImage = new QLabel(PicGroundPanel);
    PaintImage->setObjectName(QStringLiteral("PaintImage"));
    PaintImage->setGeometry(2, 2, kPictureWidth, kPictureHeight);
    PaintImage->setMouseTracking(true);
    PaintImage->setContextMenuPolicy(Qt::CustomContextMenu);
    // The marker is a sibling of PaintImage in the same panel, one pixel wide and as high as the
    // picture. Its x() therefore counts from the panel's edge, not from the picture's.
    TimeMarker = new QLabel(PicGroundPanel);
    TimeMarker->setObjectName(QStringLiteral("TimeMarker"));
    TimeMarker->setGeometry(2, 2, 1, PicGroundPanel->height() - 4);
    // The label then paints its palette's Window colour, which TimeTimerTimer switches to make the
    // marker blink.
    TimeMarker->setAutoFillBackground(true);
    TimeMarker->setMouseTracking(true);
    TimeMarker->hide();
    // Mouse moves over the picture and the marker go to these labels, not to the dialog, so the
    // filter is what feeds HoverAt.
    PaintImage->installEventFilter(this);
    TimeMarker->installEventFilter(this);
    // Created once and painted over by each drawing; draw() takes the graph's width and height
    // from it.
    bitmap_ = NewTariffGraphImage(kPictureWidth, kPictureHeight);
    PaintImage->setPixmap(QPixmap::fromImage(bitmap_));

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QAction* saveAction = PopupMenu->addAction(QStringLiteral("Darstellung speichern unter..."));
    saveAction->setObjectName(QStringLiteral("Darstellungspeichernunter1"));
    PopupMenu->addSeparator();
    QAction* copyAction = PopupMenu->addAction(QStringLiteral("In die Zwischenablage kopieren"));
    copyAction->setObjectName(QStringLiteral("IndieZwischenablagekopieren1"));
    connect(PaintImage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(PaintImage->mapToGlobal(at)); });

    auto label = [&](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromUtf8(name));
        l->setMouseTracking(true);
        return l;
    };
    DayLabel = label("DayLabel");
    InfoLabel = label("InfoLabel");
    TarifInfoLabel = label("TarifInfoLabel");
    StatusLabel = label("StatusLabel");
    StatusLabel->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    ISDNChannelHint = label("ISDNChannelHint");
    ISDNChannelHint->setText(QStringLiteral("(Alle Angaben ohne ISDN Kanalbündelung!)"));
    ISDNChannelHint->hide();
    Clock = label("Clock");
    Clock->setFrameShape(QFrame::Panel);
    Clock->setAlignment(Qt::AlignCenter);

    // Not started here: RefreshBtnClick starts it after a drawing, when bars_ and dayWidth_ have
    // been brought up to date.
    TimeTimer = new QTimer(this);
    TimeTimer->setObjectName(QStringLiteral("TimeTimer"));
    TimeTimer->setInterval(1000);
    ClockTimer = new QTimer(this);
    ClockTimer->setObjectName(QStringLiteral("ClockTimer"));
    ClockTimer->setInterval(1000);

    // Layout.
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Tarifzone:"), this));
    top->addWidget(TarifCB, 1);
    top->addWidget(TarifSelectBtn);
    top->addWidget(new QLabel(QStringLiteral("Datum:"), this));
    top->addWidget(DateEdit);
    top->addWidget(DayLabel);
    top->addWidget(InfoLabel);
    top->addWidget(Clock);
    auto* side = new QVBoxLayout;
    side->addWidget(options);
    side->addWidget(yBtn);
    side->addWidget(RefreshBtn);
    side->addWidget(PicSaveAsBtn);
    side->addStretch(1);
    side->addWidget(CloseBtn);
    auto* middle = new QHBoxLayout;
    middle->addWidget(PicGroundPanel);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addWidget(StatusLabel);
    layout->addWidget(TarifInfoLabel);
    layout->addWidget(ISDNChannelHint);

    // Moving over one of these widgets has to clear the band name, since the pointer has then left
    // the picture. The element type is spelled out because the pointers have different classes and
    // a bare braced list would not compile.
    for (QWidget* w : std::initializer_list<QWidget*>{DayLabel, InfoLabel, TarifInfoLabel, StatusLabel, Clock,
                                                       DateEdit, TarifCB, yBtn, RefreshBtn, PicSaveAsBtn, CloseBtn,
                                                       WeekendChk, FeiertagChk, CWChk, CPChk}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    DateEdit->installEventFilter(this);

    connect(RefreshBtn, &QPushButton::clicked, this, &TGraphTarifDlg::RefreshBtnClick);
    connect(yBtn, &QPushButton::clicked, this, &TGraphTarifDlg::yBtnClick);
    connect(TarifSelectBtn, &QToolButton::clicked, this, &TGraphTarifDlg::TarifSelectBtnClick);
    connect(PicSaveAsBtn, &QPushButton::clicked, this, &TGraphTarifDlg::PicSaveAsBtnClick);
    connect(saveAction, &QAction::triggered, this, &TGraphTarifDlg::PicSaveAsBtnClick);
    connect(copyAction, &QAction::triggered, this, &TGraphTarifDlg::CopyToClipboard);
    // Goes through the overridden reject(), as Escape does, so the lock during a drawing holds for
    // both.
    connect(CloseBtn, &QPushButton::clicked, this, &TGraphTarifDlg::reject);
    connect(TimeTimer, &QTimer::timeout, this, &TGraphTarifDlg::TimeTimerTimer);
    connect(ClockTimer, &QTimer::timeout, this, &TGraphTarifDlg::ClockTimerTimer);
    ClockTimer->start();
    // The first timeout comes a second later; this call fills the clock at once.
    ClockTimerTimer();
}

// The timer is a child that QObject deletes after this class's own members are gone; stopping it
// first rules out a tick that would read them.
TGraphTarifDlg::~TGraphTarifDlg() { TimeTimer->stop(); }

// draw() hands the engine structure_ together with the index of the zone in the box, so the two
// must change together. Nothing is redrawn here; the caller refreshes.
void TGraphTarifDlg::SetStructure(const std::string& structureFile, const std::string& zone) {
    structure_ = structureFile;
    FillZoneBox(TarifCB, ctx_, structureFile, zone);
}

// Only writes the field. The graph follows with the next refresh or, before the dialog opens, with
// the first showing.
void TGraphTarifDlg::SetDate(int day, int month, int year) {
    DateEdit->setText(DateText(day, month, year, ctx_.Engine ? ctx_.Engine->Locale.DateSeparator : '.'));
}

std::string TGraphTarifDlg::currency() const { return ctx_.Engine ? ctx_.Engine->Locale.CurrencyString : "€"; }

void TGraphTarifDlg::fail(const std::string& text) { MessagesOr(ctx_.Messages).ProgMsgBox(text, "", mkFehler, mbOK); }

// A spontaneous event comes from the window system, for instance when a minimised window is
// restored; the picture is still valid then and is not drawn again. On other showings the marker
// is raised so that it lies above the picture, and setMode brings the button caption in line with
// mode_.
void TGraphTarifDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    ISDNChannelHint->setVisible(ctx_.Engine && ctx_.Engine->Ini.ISDNDouble);
    RefreshBtnClick();
    TimeMarker->show();
    TimeMarker->raise();
    setMode(mode_);
}

void TGraphTarifDlg::closeEvent(QCloseEvent* event) {
    // The disabled close button doubles as the sign that a drawing is running; RefreshBtnClick
    // sets it, and reject() tests the same sign.
    if (!CloseBtn->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TGraphTarifDlg::reject() {
    if (!CloseBtn->isEnabled()) return; // no closing during a drawing
    TimeTimer->stop();
    QDialog::reject();
}

// Checks zone and date first; a wrong entry gives a message and leaves the last picture, its bars
// and the running marker untouched. After that come the lock, the drawing, the unlock and the new
// window title, and this order must be kept.
void TGraphTarifDlg::RefreshBtnClick() {
    if (!ctx_.Engine) return;
    const char sep = ctx_.Engine->Locale.DateSeparator;
    // The text must be an entry of the box, letter for letter, because draw() passes its index on
    // to the engine.
    if (TarifCB->findText(TarifCB->currentText(), Qt::MatchExactly) < 0 || TarifCB->currentText().isEmpty()) {
        fail("Die Tarifzone ist ungültig!");
        return;
    }
    int day = 0, month = 0, year = 0;
    switch (ReadGraphDate(MaskedText(DateEdit), sep, day, month, year)) {
    case GraphDateRead::Empty:
        fail("Das angegebene Datum ist ungültig!");
        return;
    case GraphDateRead::Invalid:
        fail("Ungültiges Datum. Datum in der Form TT" + std::string(1, sep) + "MM" + std::string(1, sep) +
             "JJJJ angeben.");
        return;
    case GraphDateRead::Ok:
        break;
    }
    // draw() reads the field again, so what it gets is this normalised text and not what was
    // typed.
    DateEdit->setText(DateText(day, month, year, sep));

    // The tick reads bars_ and dayWidth_, which are replaced below.
    TimeTimer->stop();
    {
        // Lasts to the end of this block, so it is over before the marker timer starts again.
        TariffHousekeepingPause pause(ctx_);
        PicSaveAsBtn->setEnabled(false);
        CloseBtn->setEnabled(false);
        RefreshBtn->setEnabled(false);
        // While this is set, a focus loss of DateEdit does not start the date check, for example
        // when an error message from draw() takes the focus.
        drawing_ = true;
        // Emptied before the drawing, so when no new bands come, neither the mouse nor the marker
        // can name bands of the previous zone or day.
        bars_.clear();
        PaintImage->setToolTip(QString());
        try {
            // Must come before draw(), which asks for a holiday by month and day only and so
            // relies on the year set here.
            ctx_.Engine->UpdateHolidayYear(year);
            draw();
        } catch (const std::exception&) {
            // Catching here lets the code below run after a failure as well; otherwise the buttons
            // would stay disabled and the dialog could not be closed.
            fail(GraphFailedText(currency()));
        }
        drawing_ = false;
        PicSaveAsBtn->setEnabled(true);
        CloseBtn->setEnabled(true);
        RefreshBtn->setEnabled(true);
        // The index pointed into the old bar list and means nothing in the new one.
        hoverIndex_ = -1;
        StatusLabel->clear();
    }
    // Runs again after a failed drawing too; with an empty bar list the marker moves on but has no
    // tooltip.
    TimeTimer->start();

    QString caption = QString::fromUtf8(kCaption);
    TPhoneFileInfo info;
    if (ctx_.Engine->GetPhoneFileInfo(structure_, info) && !info.Title.empty()) caption += " - " + toQ(info.Title);
    setWindowTitle(caption);
}

// Expects input checked by RefreshBtnClick and bars_ already emptied. The bands pass from the
// engine through the request to the layout, and only a layout with the outcome Drawn is painted.
// In the other cases bitmap_ keeps the earlier picture.
void TGraphTarifDlg::draw() {
    TCalcFileIO& engine = *ctx_.Engine;
    TarifInfoLabel->clear();
    const QString text = MaskedText(DateEdit);
    const std::string dateText = fromQ(text);
    const ChargeDay day = ChargeDay::FromText(dateText);
    const LocalDateTime today = clock().now();
    // Today stands in only for the weekday and the holiday lookup when the text gives no valid
    // day; the engine's query below still receives dateText.
    const ChargeDay shown = day.Valid ? day : ChargeDay::FromDate(today.year, today.month, today.day);
    // Four digits and the terminator, "1224" for 24 December. The remainder by 100 holds each part
    // to two digits, so the text always fits the buffer.
    char mmdd[5];
    std::snprintf(mmdd, sizeof mmdd, "%02u%02u", static_cast<unsigned>(shown.Month) % 100u,
                  static_cast<unsigned>(shown.Day) % 100u);
    const bool holidayDate = engine.IsHoliday(mmdd);
    // The weekday counts from 1 and the array from 0: day 1 reads entry 0, day 7 entry 6. The
    // clamp keeps a value outside this range from reading past the names.
    DayLabel->setText(QString::fromUtf8(kGermanDayNames[std::size_t(std::clamp(shown.DayOfWeek, 1, 7) - 1)]));

    GraphRequest request;
    request.Day = MakeGraphDayView(shown.DayOfWeek, holidayDate, WeekendChk->isChecked(), FeiertagChk->isChecked());
    InfoLabel->setText(toQ(request.Day.InfoText));

    TChargeBandList list;
    // The four check boxes are passed as plain bools in the order CPChk, CWChk, FeiertagChk,
    // WeekendChk, which is the reverse of their order in the dialog. The compiler would not notice
    // a swap.
    engine.GetTariffGraphData(structure_, TarifCB->findText(TarifCB->currentText(), Qt::MatchExactly),
                              fromQ(TarifCB->currentText()), dateText, list, CPChk->isChecked(), CWChk->isChecked(),
                              FeiertagChk->isChecked(), WeekendChk->isChecked());
    request.Bands.assign(list.begin(), list.end());
    request.Mode = mode_ == 2 ? GraphMode::Price : GraphMode::UnitLength;
    request.Discount = {engine.Ini.SRACTIVE, engine.Ini.WDRabatt, engine.Ini.WERabatt, engine.Ini.FDRabatt};
    request.Width = bitmap_.width();
    request.Height = bitmap_.height();
    request.Metrics = TariffGraphMetrics(bitmap_);
    // Captures the engine by reference; the request is local to this call, and the engine outlives
    // it.
    request.Texts.CostText = [&engine](double v) { return engine.CostText(v); };
    request.Texts.Currency = engine.Locale.CurrencyString;
    request.Texts.DecimalSeparator = engine.Locale.DecimalSeparator;

    const GraphLayout layout = LayOutTariffGraph(request);
    switch (layout.Result) {
    case GraphLayout::Outcome::NoBands:
        // With a width of 0 the marker stands still at x = 35. The Failed case keeps the earlier
        // width.
        dayWidth_ = 0;
        fail(kGraphNoBandsText);
        return;
    case GraphLayout::Outcome::Failed:
        fail(GraphFailedText(currency()));
        return;
    case GraphLayout::Outcome::Drawn:
        break;
    }
    // Width, bars and picture come from one layout, so positions of the mouse and the marker fit
    // what is seen. The label holds its own pixmap and shows a change of bitmap_ only after
    // setPixmap.
    dayWidth_ = layout.DayWidth;
    bars_ = layout.Bars;
    PaintTariffGraph(bitmap_, layout);
    PaintImage->setPixmap(QPixmap::fromImage(bitmap_));
    TarifInfoLabel->setText(toQ(layout.BillingLine));
}

// An empty and an impossible date get the same message here. The focus goes back to the field, so
// the user stays there until the date can be read.
bool TGraphTarifDlg::DateEditExit() {
    const char sep = ctx_.Engine ? ctx_.Engine->Locale.DateSeparator : '.';
    int day = 0, month = 0, year = 0;
    if (ReadGraphDate(MaskedText(DateEdit), sep, day, month, year) != GraphDateRead::Ok) {
        fail("Das Datum ist ungültig.");
        DateEdit->setFocus();
        return false;
    }
    DateEdit->setText(DateText(day, month, year, sep));
    return true;
}

// Mode 1 draws unit lengths, 2 prices. The caption names the graph of the present mode, not the
// one a click would bring. The picture itself is not redrawn here.
void TGraphTarifDlg::setMode(int mode) {
    mode_ = mode;
    yBtn->setProperty("Tag", mode);
    yBtn->setText(mode == 1 ? QString::fromUtf8(kUnitLengthCaption) : toQ(currency() + " - Uhrzeit"));
}

void TGraphTarifDlg::yBtnClick() {
    setMode(mode_ == 1 ? 2 : 1);
    RefreshBtnClick();
}

void TGraphTarifDlg::TarifSelectBtnClick() {
    // The choice works on a copy, so structure_ and the graph stay as they are when PickOtherZone
    // returns false.
    std::string structure = structure_, zone;
    if (!PickOtherZone(ctx_, TarifCB, structure, zone)) return;
    SetStructure(structure, zone);
    RefreshBtnClick();
}

void TGraphTarifDlg::PicSaveAsBtnClick() {
    QFileDialog dialog(this, QStringLiteral("Darstellung speichern unter"));
    SetUpSaveDialog(dialog);
    dialog.setNameFilters({QStringLiteral("Bitmap Dateien (*.bmp)"), QStringLiteral("Alle Dateien (*)")});
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString name = dialog.selectedFiles().first();
    // A typed "graph" becomes "graph.bmp", while a name with an ending of its own keeps it. The
    // data is written as BMP in either case.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".bmp");
    if (!SavePrivateImage(bitmap_, name, "BMP"))
        fail("Die Datei " + fromQ(name) + " konnte nicht geschrieben werden!");
}

// QImage is implicitly shared: painting the next graph into bitmap_ detaches it and leaves the
// copied picture as it was.
void TGraphTarifDlg::CopyToClipboard() { QApplication::clipboard()->setImage(bitmap_); }

// Finds the band by x alone. On the marker the event's x counts from the marker's own edge and
// would be about 0, so the marker's position in the panel is used instead.
void TGraphTarifDlg::HoverAt(int x, int y, bool marker) {
    if (marker) x = TimeMarker->x();
    // Still inside the band already shown, so the label is left alone. The index is tested against
    // the list first, as a new drawing may have left fewer bars.
    if (hoverIndex_ >= 0 && hoverIndex_ < int(bars_.size()) && bars_[std::size_t(hoverIndex_)].X1 <= x &&
        x <= bars_[std::size_t(hoverIndex_)].X2)
        return;
    StatusLabel->clear();
    hoverIndex_ = -1;
    // The lowest 24 rows of the picture belong to no band: at a height of 278, y from 254 on
    // clears the name.
    if (bars_.empty() || y >= bitmap_.height() - 24) return;
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (bars_[i].X1 <= x && x <= bars_[i].X2) {
            StatusLabel->setText(toQ(bars_[i].Name));
            hoverIndex_ = int(i);
            return;
        }
}

void TGraphTarifDlg::TimeTimerTimer() {
    const int s = clock().now().secondOfDay();
    // Maps the second of the day, 0 to 86399, onto the day's width and adds the left offset of 35.
    // At noon with a width of 480 this is 43200 / 86399 * 480, rounded 240, so x is 275.
    const int left = int(std::nearbyint(s / 86399.0 * dayWidth_)) + 35;
    TimeMarker->move(left, TimeMarker->y());
    QPalette pal = TimeMarker->palette();
    pal.setColor(QPalette::Window, markerBlink_ ? QColor(0xFF, 0x00, 0xFF) : QColor(Qt::white));
    TimeMarker->setPalette(pal);
    markerBlink_ = !markerBlink_;
    // Stays empty when no bar lies under the marker, which removes the old tooltip. Where two bars
    // share an edge, the first one wins.
    QString hint;
    for (const GraphBar& bar : bars_)
        if (bar.X1 <= left && left <= bar.X2) {
            hint = toQ(bar.Name);
            break;
        }
    PaintImage->setToolTip(hint);
    TimeMarker->setToolTip(hint);
}

void TGraphTarifDlg::ClockTimerTimer() {
    const LocalDateTime t = clock().now();
    const QString sep(QChar::fromLatin1(ctx_.Engine ? ctx_.Engine->Locale.TimeSeparator : ':'));
    // Pads to two digits, so 9, 5 and 7 show as 09:05:07. %2 stands twice in the pattern because
    // one separator argument serves both places.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // One arg call: a chained one would read the first number's text as a further place holder.
    Clock->setText(QStringLiteral("%1%2%3%2%4").arg(two(t.hour), sep, two(t.minute), two(t.second)));
}

// Reached when the pointer is over the bare dialog surface, so the band name goes away there as
// well.
void TGraphTarifDlg::mouseMoveEvent(QMouseEvent* event) {
    StatusLabel->clear();
    hoverIndex_ = -1;
    QDialog::mouseMoveEvent(event);
}

// Only watches: the event is passed on afterwards, so the widgets work as usual. Positions are
// relative to the watched widget, which is why HoverAt must know when it was the marker.
bool TGraphTarifDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (watched == PaintImage || watched == TimeMarker) {
            HoverAt(at.x(), at.y(), watched == TimeMarker);
        } else {
            StatusLabel->clear();
            hoverIndex_ = -1;
        }
    } else if (event->type() == QEvent::FocusOut && watched == DateEdit && IsLeavingField(event) && !drawing_) {
        DateEditExit();
    }
    return QDialog::eventFilter(watched, event);
}

// Everything is filled in before ExecModal, because the first showing draws at once with what the
// fields hold. WeekendChk has no argument of its own and starts off.
void ShowTariffGraph(const TariffDialogContext& ctx, const std::string& structureFile, const std::string& zone,
                     bool holiday, bool cityWeekend, bool cityPlus, QWidget* parent) {
    TGraphTarifDlg dialog(ctx, parent);
    dialog.SetStructure(structureFile, zone);
    dialog.WeekendChk->setChecked(false);
    dialog.FeiertagChk->setChecked(holiday);
    dialog.CWChk->setChecked(cityWeekend);
    dialog.CPChk->setChecked(cityPlus);
    const LocalDateTime today = clock().now();
    dialog.SetDate(today.day, today.month, today.year);
    ExecModal(dialog);
}

} // namespace kalmora
