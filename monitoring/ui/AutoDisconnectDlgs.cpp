/*
 * Builds the dialogs for ending a dial-up connection automatically: a settings dialog with four
 * tabs, a picker for the download window to watch, a countdown the user can abort, and a plain
 * notice window. The settings dialog works only on its controls; Load copies a connection record
 * into them and Store copies them back, so a record changes only when Store is called. The picker
 * polls the foreground window by timer until the user brings another window to the front, then
 * shows its second page with the follow-up options. The countdown runs on its own timer and
 * reports through its result code whether it was aborted.
 */
#include "monitoring/ui/AutoDisconnectDlgs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "dialogs/TTimeCfgDlg.h"
#include "dialogs/ModalRun.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {

// Word wrap lets the long German explanations follow the width of the page instead of forcing the
// window wide. The parent owns the label, as with the other widgets here.
QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

QCheckBox* checkBox(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The range also guards later setValue calls: QSlider moves a value outside it to the nearest end,
// so a stored setting never puts the slider out of bounds.
QSlider* slider(const char* name, int low, int high, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    return s;
}

// Always German notation with two decimals, whatever the system locale: 1234.5 becomes "1.234,50".
// amountOf reads the same notation back.
QString amountText(double value) { return QLocale(QLocale::German).toString(value, 'f', 2); }

// Reads an amount in German notation and keeps it within 0 to 9999: "12,5" gives 12.5, "-3" gives
// 0 and "12000" gives 9999. Empty or unreadable text counts as 0 rather than as an error.
double amountOf(const QString& text) {
    bool ok = false;
    const double v = QLocale(QLocale::German).toDouble(text, &ok);
    return ok ? std::clamp(v, 0.0, 9999.0) : 0.0;
}

} // namespace

// ---- TDialupNetworkAutoDisconnectsDlg ------------------------------------------------------

TDialupNetworkAutoDisconnectsDlg::TDialupNetworkAutoDisconnectsDlg(std::function<std::string(double)> money,
                                                                   QString currency, QWidget* parent)
    : QDialog(parent), money_(std::move(money)) {
    setObjectName(QStringLiteral("TDialupNetworkAutoDisconnectsDlg"));
    setWindowTitle(QStringLiteral("Automatische Trennung..."));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setUsesScrollButtons(false); // the window as wide as its row of tabs: each one readable
    layout->addWidget(Pages);

    // vor Ende der Einheit
    auto* unit = new QWidget(Pages);
    auto* u = new QVBoxLayout(unit);
    u->addWidget(textLabel(QStringLiteral("Kalmora kann vor dem Ende einer Einheit die DFÜ-Netzwerk Verbindung trennen. "
                                          "\n\nDiese Funktion müssen Sie für jede Verbindung, durch Aktivieren der "
                                          "Option \"Autom. Trennung vor Ende der Einheit\", neu einschalten."),
                           unit));
    u->addWidget(new QLabel(QStringLiteral("Trennung der Verbindung, wenn nur noch"), unit));
    // The slider's unit is seconds; sliderLabels writes the value beside it.
    AvailTimeSlider = slider("AvailTimeSlider", 2, 20, unit);
    AvailTimeLabel = new QLabel(unit);
    AvailTimeLabel->setObjectName(QStringLiteral("AvailTimeLabel"));
    auto* row = new QHBoxLayout();
    row->addWidget(AvailTimeSlider);
    row->addWidget(AvailTimeLabel);
    u->addLayout(row);
    u->addWidget(new QLabel(QStringLiteral("der aktuellen Einheit übrig sind."), unit));
    TrayIconActiveChkBox =
        checkBox("TrayIconActiveChkBox", QStringLiteral(" Symbol für die autom. Trennung vor Ende der Einheit anzeigen"), unit);
    u->addWidget(TrayIconActiveChkBox);
    u->addStretch();
    Pages->addTab(unit, QStringLiteral("vor Ende der Einheit"));

    // nach
    auto* after = new QWidget(Pages);
    auto* a = new QVBoxLayout(after);
    a->addWidget(textLabel(QStringLiteral("Geben Sie an, nach wieviel Minuten oder ab welcher Gebührenhöhe, Kalmora Ihre "
                                          "DFÜ-Netzwerkverbindung automatisch trennen soll.\nDie Trennung erfolgt ohne "
                                          "Vorwarnung!"),
                           after));
    MinTrackBar = slider("MinTrackBar", 1, 90, after);
    MinLabel = new QLabel(after);
    MinLabel->setObjectName(QStringLiteral("MinLabel"));
    // One slider step is half a currency unit, so positions 1 to 20 stand for 0.50 to 10.00; see
    // sliderLabels.
    ChargeTrackBar = slider("ChargeTrackBar", 1, 20, after);
    ChargeLabel = new QLabel(after);
    ChargeLabel->setObjectName(QStringLiteral("ChargeLabel"));
    a->addWidget(MinLabel);
    a->addWidget(MinTrackBar);
    a->addWidget(ChargeLabel);
    a->addWidget(ChargeTrackBar);
    ActivateChkBox = checkBox("ActivateChkBox", QStringLiteral(" Automatische Trennung aktivieren"), after);
    a->addWidget(ActivateChkBox);
    a->addStretch();
    Pages->addTab(after, QStringLiteral("nach"));

    // zu einer bestimmten Zeit
    auto* at = new QWidget(Pages);
    auto* t = new QVBoxLayout(at);
    t->addWidget(textLabel(QStringLiteral("Kalmora kann die DFÜ-Netzwerk-Verbindung zu einem bestimmten Zeitpunkt trennen "
                                          "und den Rechner herunterfahren.\nDiese Funktion ist sinnvoll, wenn Sie z.B. "
                                          "nachts Mail & News austauschen möchten.\nBeachten Sie die Hilfe zu dieser "
                                          "Funktion!"),
                           at));
    auto* timeRow = new QHBoxLayout();
    DiscTimeChkBox = checkBox("DiscTimeChkBox", QStringLiteral(" Die Trennung der DFÜ-Netzwerk Verbindung soll immer um"), at);
    DiscTimeEdit = new QLineEdit(at);
    DiscTimeEdit->setObjectName(QStringLiteral("DiscTimeEdit"));
    // The mask fixes the colon at position 2 and the digits around it, which is the layout
    // TimeFieldSeconds cuts apart. It checks digits only, not ranges, so "25:70" can be typed and
    // is put right by NormaliseTimeField.
    DiscTimeEdit->setInputMask(QStringLiteral("99:99"));
    DiscTimeEdit->setEnabled(false);
    DiscTimeEdit->setMaximumWidth(60);
    timeRow->addWidget(DiscTimeChkBox);
    timeRow->addWidget(DiscTimeEdit);
    timeRow->addWidget(new QLabel(QStringLiteral("Uhr erfolgen."), at));
    t->addLayout(timeRow);
    ShutDownChkBox = checkBox("ShutDownChkBox", QStringLiteral(" Rechner herunterfahren"), at);
    ForceShutDownChkBox = checkBox("ForceShutDownChkBox", QStringLiteral(" Herunterfahren erzwingen!"), at);
    t->addWidget(ShutDownChkBox);
    t->addWidget(ForceShutDownChkBox);
    t->addStretch();
    Pages->addTab(at, QStringLiteral("zu einer bestimmten Zeit"));

    // bei Gebührenüberschreitung
    auto* budget = new QWidget(Pages);
    auto* b = new QGridLayout(budget);
    b->addWidget(textLabel(QStringLiteral("Kalmora kann die Verbindung sofort wieder trennen, sobald das Monatsbudget, "
                                          "Tagesgebühren oder Monatsgebühren überschritten worden. Beachten Sie beim "
                                          "Trennen der Verbindung fallen Gebühren an, da der Aufbau der Verbindung nicht "
                                          "verhindert werden kann."),
                           budget),
                 0, 0, 1, 3);
    discBudgetChkBox = checkBox("discBudgetChkBox", QStringLiteral(" Trennung aktivieren"), budget);
    b->addWidget(discBudgetChkBox, 1, 0, 1, 3);
    BudgetOverrunChkBox = new QRadioButton(QStringLiteral(" bei Überschreiten des Monatsbudgets"), budget);
    BudgetOverrunChkBox->setObjectName(QStringLiteral("BudgetOverrunChkBox"));
    // The three radio buttons share one parent and therefore exclude each other. One is ticked
    // from the start so that there is a choice even before Load runs.
    BudgetOverrunChkBox->setChecked(true);
    DayRateOverrunChkBox = new QRadioButton(QStringLiteral(" bei Überschreitung der Tagesgebühren von"), budget);
    DayRateOverrunChkBox->setObjectName(QStringLiteral("DayRateOverrunChkBox"));
    MonthRateOverrunChkBox = new QRadioButton(QStringLiteral(" bei Überschreitung der Monatsgebühren von"), budget);
    MonthRateOverrunChkBox->setObjectName(QStringLiteral("MonthRateOverrunChkBox"));
    auto amountEdit = [budget](const char* name) {
        auto* e = new QLineEdit(budget);
        e->setObjectName(QString::fromLatin1(name));
        // Eight characters are just enough for "9.999,00", the largest amount that amountOf lets
        // through, as amountText writes it.
        e->setMaxLength(8);
        return e;
    };
    DayBudgetEdit = amountEdit("DayBudgetEdit");
    MonthBudgetEdit = amountEdit("MonthBudgetEdit");
    DayCurrency = new QLabel(currency, budget);
    MonthCurrency = new QLabel(currency, budget);
    b->addWidget(BudgetOverrunChkBox, 2, 0, 1, 3);
    b->addWidget(DayRateOverrunChkBox, 3, 0);
    b->addWidget(DayBudgetEdit, 3, 1);
    b->addWidget(DayCurrency, 3, 2);
    b->addWidget(MonthRateOverrunChkBox, 4, 0);
    b->addWidget(MonthBudgetEdit, 4, 1);
    b->addWidget(MonthCurrency, 4, 2);
    b->setRowStretch(5, 1);
    Pages->addTab(budget, QStringLiteral("bei Gebührenüberschreitung"));

    auto* buttons = new QDialogButtonBox(this);
    auto* save = buttons->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("OKBtn"));
    auto* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* help = buttons->addButton(QStringLiteral("Hilfe"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("HelpBtn"));
    // Qt holds back editingFinished while a masked field is incomplete, so a half-typed time may
    // still stand here. Normalising it before accept makes the field show what Store will save.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        NormaliseTimeField();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // showHelp is an optional hook; without one the button does nothing. The topic is looked up at
    // the click, so it belongs to the page open at that moment.
    connect(help, &QPushButton::clicked, this, [this] {
        if (showHelp) showHelp(HelpTopic());
    });
    // F1 shows the open page's topic, as "Hilfe" does.
    setProperty("helpContext", HelpTopic());
    connect(Pages, &QTabWidget::currentChanged, this, [this] { setProperty("helpContext", HelpTopic()); });
    layout->addWidget(buttons);

    // Connected only after the ranges are set, so the constructor has to call sliderLabels once
    // itself to fill the labels.
    for (QSlider* s : {AvailTimeSlider, MinTrackBar, ChargeTrackBar})
        connect(s, &QSlider::valueChanged, this, [this] { sliderLabels(); });
    // Only the boxes that other controls depend on are listed. A new box that enables or disables
    // something must be added here and in UpdateState.
    for (QCheckBox* c : {DiscTimeChkBox, ShutDownChkBox, discBudgetChkBox})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateState(); });
    // Changing the choice toggles two buttons, so UpdateState runs twice. It derives everything
    // from the current ticks, so the second run settles the final state.
    for (QRadioButton* r : {BudgetOverrunChkBox, DayRateOverrunChkBox, MonthRateOverrunChkBox})
        connect(r, &QRadioButton::toggled, this, [this] { UpdateState(); });
    connect(DiscTimeEdit, &QLineEdit::editingFinished, this, [this] { NormaliseTimeField(); });
    // These controls send their key presses through eventFilter, which turns Enter into a step to
    // the next field. The radio buttons and the two amount fields are not in the list and keep the
    // normal handling of Enter.
    for (QWidget* w : std::initializer_list<QWidget*>{AvailTimeSlider, MinTrackBar, ChargeTrackBar, DiscTimeEdit,
                                                      TrayIconActiveChkBox, ActivateChkBox, DiscTimeChkBox,
                                                      ShutDownChkBox, ForceShutDownChkBox, discBudgetChkBox})
        w->installEventFilter(this);
    sliderLabels();
    UpdateState();
}

// Swallows Enter on the watched controls and moves the focus on; returning true keeps the key from
// the dialog, where it could press the default button and close the window.
bool TDialupNetworkAutoDisconnectsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The line edit never sees this key and so cannot emit editingFinished for it; the
            // time has to be normalised by hand before the focus moves.
            if (watched == DiscTimeEdit) NormaliseTimeField();
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rewrites all three labels from the slider positions, whichever slider moved.
void TDialupNetworkAutoDisconnectsDlg::sliderLabels() {
    AvailTimeLabel->setText(QStringLiteral("%1 Sekunden").arg(AvailTimeSlider->value()));
    MinLabel->setText(QStringLiteral("Trennung nach %1 Minuten.").arg(MinTrackBar->value()));
    // Position 7 stands for 3.50. Load and Store pass the position itself, not this amount, so the
    // factor must match whatever else reads DisconnectAfterCharge.
    const double charge = ChargeTrackBar->value() * 0.5;
    // The money formatter given to the constructor may be empty; the amount then appears in plain
    // German notation without a currency.
    const QString amount = money_ ? toQ(money_(charge)) : amountText(charge);
    ChargeLabel->setText(QStringLiteral("Trennung ab einer Gebührenhöhe von %1.").arg(amount));
}

// Derives which controls are usable from the current ticks. It only enables and disables, never
// clears, so a choice that is greyed out comes back unchanged when its master box is ticked again.
void TDialupNetworkAutoDisconnectsDlg::UpdateState() {
    const bool atTime = DiscTimeChkBox->isChecked();
    DiscTimeEdit->setEnabled(atTime);
    ShutDownChkBox->setEnabled(atTime);
    // Reads the enabled state set on the line before, so the order matters. With the time box off,
    // a shutdown box that is still ticked is disabled, and the force box is therefore disabled
    // too.
    ForceShutDownChkBox->setEnabled(ShutDownChkBox->isChecked() && ShutDownChkBox->isEnabled());
    const bool budget = discBudgetChkBox->isChecked();
    for (QRadioButton* r : {BudgetOverrunChkBox, DayRateOverrunChkBox, MonthRateOverrunChkBox}) r->setEnabled(budget);
    DayBudgetEdit->setEnabled(budget && DayRateOverrunChkBox->isChecked());
    MonthBudgetEdit->setEnabled(budget && MonthRateOverrunChkBox->isChecked());
    // Each currency label follows its amount field and so must come after it.
    DayCurrency->setEnabled(DayBudgetEdit->isEnabled());
    MonthCurrency->setEnabled(MonthBudgetEdit->isEnabled());
}

// Takes the hours from positions 0 and 1 and the minutes from 3 and 4: "07:30" gives 7 * 3600 + 30
// * 60 = 27000. If either part is not a number the result is 0, midnight. Ranges are not checked
// here: "12:75" gives 47700, which TimeFieldText then writes as 13:15.
std::int32_t TDialupNetworkAutoDisconnectsDlg::TimeFieldSeconds(const QString& text) {
    bool okH = false, okM = false;
    const int hours = text.mid(0, 2).trimmed().toInt(&okH);
    const int minutes = text.mid(3, 2).trimmed().toInt(&okM);
    if (!okH || !okM) return 0;
    return hours * 3600 + minutes * 60;
}

// Turns seconds since midnight into "HH:MM", dropping any seconds beyond the full minute. 27000
// gives "07:30". The argument is expected not to be negative.
QString TDialupNetworkAutoDisconnectsDlg::TimeFieldText(std::int32_t seconds) {
    int hours = seconds / 3600;
    // Only the hour falls back to 0, the minutes stay: 88200 seconds, 24 hours and 30 minutes,
    // gives "00:30".
    if (hours > 23) hours = 0;
    const int minutes = (seconds % 3600) / 60;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

// Sends the text through seconds and back, which carries excess minutes over and limits the hour.
// "25:70" becomes 94200 seconds, that is 26 hours and 10 minutes, and ends as "00:10". setText
// does not emit editingFinished, so this cannot call itself again.
void TDialupNetworkAutoDisconnectsDlg::NormaliseTimeField() {
    DiscTimeEdit->setText(TimeFieldText(TimeFieldSeconds(DiscTimeEdit->text())));
}

std::uint32_t TDialupNetworkAutoDisconnectsDlg::HelpTopic() const {
    // The topics stand in the order in which the constructor adds the tabs; moving or adding a tab
    // means changing this table and the upper limit of the clamp below.
    static const std::uint32_t topics[] = {help::kAutoDisconnectUnitEnd, help::kAutoDisconnectAfter,
                                          help::kAutoDisconnectAt, help::kAutoDisconnectCharges};
    // currentIndex is -1 when there is no current page; the clamp keeps the index inside the
    // table.
    const int page = std::clamp(Pages->currentIndex(), 0, 3);
    return topics[page];
}

// Fills the controls from the record. Sliders limit what they take: a stored interval of 0 shows
// as 2, and a following Store writes 2 back.
void TDialupNetworkAutoDisconnectsDlg::Load(const TDialUpNetworkConnection& d) {
    AvailTimeSlider->setValue(d.AutoDisconnectInterval);
    TrayIconActiveChkBox->setChecked(d.AutoDisconnectTrayIconEnabled);
    ActivateChkBox->setChecked(d.DisconnectAfterEnabled);
    MinTrackBar->setValue(d.DisconnectAfterMinutes);
    ChargeTrackBar->setValue(d.DisconnectAfterCharge);
    DiscTimeChkBox->setChecked(d.DisconnectAtEnabled);
    DiscTimeEdit->setText(TimeFieldText(d.DisconnectAt));
    ShutDownChkBox->setChecked(d.DisconnectAtShutdown);
    ForceShutDownChkBox->setChecked(d.DisconnectAtForceShutdown);
    discBudgetChkBox->setChecked(d.DisconnectBudgetEnabled);
    // Qt ignores unticking the checked button of an exclusive group; the button changes only when
    // another one is ticked. If all three flags are false, the previous choice therefore stays.
    BudgetOverrunChkBox->setChecked(d.DiscBudgetOverrun);
    DayRateOverrunChkBox->setChecked(d.DiscDayRateOverrun);
    MonthRateOverrunChkBox->setChecked(d.DiscMonthRateOverrun);
    DayBudgetEdit->setText(amountText(d.DiscDayOverrunRate));
    MonthBudgetEdit->setText(amountText(d.DiscMonthOverrunRate));
    // The controls signal only real changes. These two calls bring the labels and enabled states
    // into line even where a loaded value equals the one already shown.
    sliderLabels();
    UpdateState();
}

// Writes every setting, including those of disabled controls, so a time or an amount survives
// while its function is switched off. The record's flags decide what is active.
void TDialupNetworkAutoDisconnectsDlg::Store(TDialUpNetworkConnection& d) const {
    d.AutoDisconnectInterval = AvailTimeSlider->value();
    d.AutoDisconnectTrayIconEnabled = TrayIconActiveChkBox->isChecked();
    d.DisconnectAfterEnabled = ActivateChkBox->isChecked();
    d.DisconnectAfterMinutes = MinTrackBar->value();
    d.DisconnectAfterCharge = ChargeTrackBar->value();
    d.DisconnectAtEnabled = DiscTimeChkBox->isChecked();
    // The same round trip as NormaliseTimeField, but without touching the field, since this method
    // is const. The stored time is right even if the field still holds raw text such as "12:75",
    // saved as 47700.
    d.DisconnectAt = TimeFieldSeconds(TimeFieldText(TimeFieldSeconds(DiscTimeEdit->text())));
    d.DisconnectAtShutdown = ShutDownChkBox->isChecked();
    d.DisconnectAtForceShutdown = ForceShutDownChkBox->isChecked();
    d.DisconnectBudgetEnabled = discBudgetChkBox->isChecked();
    d.DiscBudgetOverrun = BudgetOverrunChkBox->isChecked();
    d.DiscDayRateOverrun = DayRateOverrunChkBox->isChecked();
    d.DiscMonthRateOverrun = MonthRateOverrunChkBox->isChecked();
    d.DiscDayOverrunRate = amountOf(DayBudgetEdit->text());
    d.DiscMonthOverrunRate = amountOf(MonthBudgetEdit->text());
}

// ---- TAutoDisconnectDlg --------------------------------------------------------------------

TAutoDisconnectDlg::TAutoDisconnectDlg(IWindowSystem& windows, IMessages* messages, WindowId mainWindow,
                                       QWidget* parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint), windows_(windows), messages_(messages), main_(mainWindow) {
    setObjectName(QStringLiteral("TAutoDisconnectDlg"));
    setWindowTitle(QStringLiteral("Automatische Verbindungstrennung"));
    auto* layout = new QVBoxLayout(this);
    InfoNotebook = new QStackedWidget(this);
    InfoNotebook->setObjectName(QStringLiteral("InfoNotebook"));
    layout->addWidget(InfoNotebook);

    auto* first = new QWidget(InfoNotebook);
    first->setObjectName(QStringLiteral("UserInfo"));
    auto* f = new QVBoxLayout(first);
    f->addWidget(textLabel(QStringLiteral("Kalmora kann Ihre DFÜ-Netzwerk Verbindung nach dem Download einer Datei trennen "
                                          "und, wenn gewünscht, Ihren Rechner herunterfahren."),
                           first));
    QString howTo = QStringLiteral("Klicken Sie auf \"Aktivieren\" und aktivieren Sie innerhalb von 5 Sekunden das "
                                   "Downloadfenster, welches beobachtet werden soll. \nKalmora zeigt Ihnen anschließend "
                                   "das gewählte Fenster und weitere Optionen.");
    // Where the desktop does not show other programs' windows, picking one cannot work: the
    // instructions are replaced and the start button stays off.
    const bool sees = windows_.SeesOtherWindows();
    if (!sees)
        howTo = QStringLiteral("Diese Arbeitsumgebung zeigt Kalmora die Fenster anderer Programme nicht, daher kann "
                               "hier kein Downloadfenster beobachtet werden.");
    UserInfoText = textLabel(howTo, first);
    UserInfoText->setObjectName(QStringLiteral("UserInfoText"));
    f->addWidget(UserInfoText);
    auto* firstButtons = new QDialogButtonBox(first);
    ActivateBtn = firstButtons->addButton(QStringLiteral("&Aktivieren"), QDialogButtonBox::ActionRole);
    ActivateBtn->setObjectName(QStringLiteral("ActivateBtn"));
    ActivateBtn->setEnabled(sees);
    auto* cancel1 = firstButtons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel1->setObjectName(QStringLiteral("CancelBtn1"));
    f->addWidget(firstButtons);
    // Added first and therefore index 0, the page shown at the start; the page added below is
    // index 1, which ShowChosen selects by number.
    InfoNotebook->addWidget(first);

    auto* second = new QWidget(InfoNotebook);
    second->setObjectName(QStringLiteral("ActivationInfo"));
    auto* s = new QVBoxLayout(second);
    s->addWidget(new QLabel(QStringLiteral("Sie haben das folgende Fenster gewählt:"), second));
    WindowName = new QLabel(second);
    WindowName->setObjectName(QStringLiteral("WindowName"));
    // The title comes from another program. Without this QLabel would guess the format and could
    // render a title containing tags as rich text.
    WindowName->setTextFormat(Qt::PlainText);
    s->addWidget(WindowName);
    auto* discRow = new QHBoxLayout();
    DisconnectChkBox = checkBox("DisconnectChkBox", QStringLiteral(" Verbindung nach Download &trennen"), second);
    DisconnectChkBox->setChecked(true);
    auto* discDelay = new QPushButton(QStringLiteral("..."), second);
    discDelay->setObjectName(QStringLiteral("DisconnectDelayBtn"));
    discDelay->setToolTip(QStringLiteral("Zeit bis zum Trennen der Verbindung \nnach dem Download einstellen.\n(Standard 10 "
                                         "Sekunden)"));
    discRow->addWidget(DisconnectChkBox);
    discRow->addWidget(discDelay);
    s->addLayout(discRow);
    auto* downRow = new QHBoxLayout();
    ShutdownChkBox = checkBox("ShutdownChkBox", QStringLiteral(" Rechner her&unterfahren"), second);
    auto* downDelay = new QPushButton(QStringLiteral("..."), second);
    downDelay->setObjectName(QStringLiteral("ShutdownDelayBtn"));
    downDelay->setToolTip(QStringLiteral("Zeit bis zum Herunterfahren des Rechners \neinstellen. (Standard 15 Sekunden)"));
    downRow->addWidget(ShutdownChkBox);
    downRow->addWidget(downDelay);
    s->addLayout(downRow);
    auto* secondButtons = new QDialogButtonBox(second);
    OKBtn = secondButtons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    auto* cancel2 = secondButtons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel2->setObjectName(QStringLiteral("CancelBtn"));
    s->addWidget(secondButtons);
    InfoNotebook->addWidget(second);

    selection_ = new QTimer(this);
    // The tick length and the limit of 12 ticks in AutoDisconnectShowTimerTimer together give the
    // waiting time; change them together.
    selection_->setInterval(500);
    connect(selection_, &QTimer::timeout, this, [this] { AutoDisconnectShowTimerTimer(); });
    connect(ActivateBtn, &QPushButton::clicked, this, [this] { Activate(); });
    connect(firstButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(secondButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(secondButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Shutting down is only offered together with disconnecting. Unticking the disconnect box
    // clears and locks the shutdown box, and it also locks OK, as nothing would be left to do.
    connect(DisconnectChkBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) ShutdownChkBox->setChecked(false);
        ShutdownChkBox->setEnabled(on);
        OKBtn->setEnabled(on);
    });
    // "Zeit festlegen" (5 to 60 seconds); a cancel keeps the time.
    connect(discDelay, &QPushButton::clicked, this, [this] { AskSeconds(DisconnectDelay, Office97Font, this); });
    connect(downDelay, &QPushButton::clicked, this, [this] { AskSeconds(ShutdownDelay, Office97Font, this); });
}

TAutoDisconnectDlg::~TAutoDisconnectDlg() = default;

// Puts the window in the upper right corner of its screen, 10 pixels from the right edge and 50
// from the top. On a screen 1920 wide starting at 0, a window 400 wide goes to x = 1919 - 400 - 10
// = 1509. The base class runs first because it may place the dialog itself.
void TAutoDisconnectDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        move(area.right() - frameGeometry().width() - 10, area.top() + 50);
    }
    // The picker must recognise its own window in order to ignore it. The id is taken once; a
    // value set beforehand is kept.
    if (SelfWindow == 0) SelfWindow = static_cast<WindowId>(winId());
}

// Starts one selection run. The button stays off until the run fails, so a second run cannot start
// over the first.
void TAutoDisconnectDlg::Activate() {
    ActivateBtn->setEnabled(false);
    ticks_ = 0;
    selection_->start();
}

bool TAutoDisconnectDlg::SelectionRunning() const { return selection_->isActive(); }

// One step of the selection. While this dialog is still in front it keeps waiting; the first tick
// that finds anything else in front stops the timer and judges that window. Called with the timer
// stopped, it skips the query and judges the Target already set.
void TAutoDisconnectDlg::AutoDisconnectShowTimerTimer() {
    if (selection_->isActive()) {
        Target = windows_.ForegroundWindow();
        // The test for 0 matters when SelfWindow is not known yet: no foreground window must not
        // pass for the dialog itself.
        if (Target == SelfWindow && Target != 0) {
            // The twelfth tick in a row with the dialog still in front gives up, after about 12 *
            // 500 ms = 6 seconds. Target is then the dialog's own window and is refused below.
            if (++ticks_ < 12) return;
            selection_->stop();
        } else {
            selection_->stop();
        }
    }
    ticks_ = 0;
    // The window may have closed between the query and this point, so it is checked again before
    // its title is read.
    const bool exists = Target != 0 && windows_.IsWindow(Target);
    const std::string title = exists ? windows_.GetCaption(Target) : std::string();
    // This dialog, the main window and windows without a title are refused as download windows.
    if (exists && Target != SelfWindow && Target != main_ && !title.empty()) {
        TargetStyle = windows_.WindowStyle(Target);
        ShowChosen();
        return;
    }
    // An existing but unsuitable window gets a hint on how to choose; a missing one gets the error
    // text. Both leave the first page open.
    if (exists) {
        if (messages_)
            messages_->ProgMsgBox("Wählen Sie das Downloadfenster aus, indem Sie es mit der Maus aktivieren!",
                                  "Fenster ist ungültig!", mkInformation, mbOK);
    } else if (messages_) {
        messages_->ProgMsgBox("Das Fenster ist ungültig, wahrscheinlich existiert es nicht mehr!", "", mkFehler, mbOK);
    }
    // Lets the user try again after a failed selection.
    ActivateBtn->setEnabled(windows_.SeesOtherWindows());
}

// Switches to the second page and signals the choice with a sound. The title is read again here
// and may have become empty meanwhile, hence the placeholder. The beep hook, if set, replaces the
// system sound.
void TAutoDisconnectDlg::ShowChosen() {
    const std::string title = windows_.GetCaption(Target);
    WindowName->setText(title.empty() ? QStringLiteral("<kein Fenstertitel>") : toQ(title));
    InfoNotebook->setCurrentIndex(1);
    if (beep)
        beep();
    else
        QApplication::beep();
}

// OK, cancel and closing the window all end here, so the timer cannot go on ticking in a hidden
// dialog. Shutdown is set before the base call, so it is ready when the dialog reports its end. It
// is also set on cancel, so a caller has to look at the result code first.
void TAutoDisconnectDlg::done(int r) {
    selection_->stop();
    Shutdown = ShutdownChkBox->isChecked() && ShutdownChkBox->isEnabled();
    QDialog::done(r);
}

// ---- TShutdownInfoDlg ----------------------------------------------------------------------

TShutdownInfoDlg::TShutdownInfoDlg(QWidget* parent) : QDialog(parent, Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TShutdownInfoDlg"));
    setWindowTitle(QStringLiteral("Computer herunterfahren"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    LeftLabel = new QLabel(QStringLiteral("Der Computer wird in"), this);
    LeftLabel->setObjectName(QStringLiteral("LeftLabel"));
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    QFont bold = CountLabel->font();
    bold.setBold(true);
    CountLabel->setFont(bold);
    RightLabel = new QLabel(QStringLiteral("heruntergefahren!"), this);
    RightLabel->setObjectName(QStringLiteral("RightLabel"));
    row->addWidget(LeftLabel);
    row->addWidget(CountLabel);
    row->addWidget(RightLabel);
    layout->addLayout(row);
    AbortBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    AbortBtn->setObjectName(QStringLiteral("AbortBtn"));
    layout->addWidget(AbortBtn, 0, Qt::AlignHCenter);
    // Ends with a code of its own, which ConfirmCountdown tells apart from a countdown that ran
    // out.
    connect(AbortBtn, &QPushButton::clicked, this, [this] { done(Aborted); });
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { Tick(); });
}

// An empty text keeps the default wording from the constructor, so a caller can replace single
// parts.
void TShutdownInfoDlg::SetTexts(const QString& caption, const QString& left, const QString& right) {
    if (!caption.isEmpty()) setWindowTitle(caption);
    if (!left.isEmpty()) LeftLabel->setText(left);
    if (!right.isEmpty()) RightLabel->setText(right);
}

// The countdown starts when the window appears, not at construction, so Seconds has to be set
// before the dialog is shown.
void TShutdownInfoDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CountLabel->setText(QStringLiteral("%1 Sekunden").arg(Seconds));
    Timer->start();
}

// Counts down first and then tests: starting from 10, the label shows 9 after one second and the
// dialog ends at 0 after ten. The test for <= 0 also ends a countdown that started at 0, on its
// first tick.
void TShutdownInfoDlg::Tick() {
    --Seconds;
    CountLabel->setText(QStringLiteral("%1 Sekunden").arg(Seconds));
    if (Seconds <= 0) {
        Timer->stop();
        done(CountdownOver);
    }
}

// Stops the timer on every way out, so no later tick can call done a second time.
void TShutdownInfoDlg::done(int r) {
    Timer->stop();
    QDialog::done(r);
}

// Shows the countdown modally and returns false only when it ended with Aborted; any other result,
// such as the countdown running out, means go ahead.
bool ConfirmCountdown(QWidget* parent, const QString& caption, const QString& left, const QString& right, int seconds) {
    TShutdownInfoDlg dlg(parent);
    dlg.SetTexts(caption, left, right);
    // Zero or a negative number keeps the dialog's own default. Only the low eight bits count, so
    // the range is 0 to 255: 60 stays 60, while 300 would become 44.
    if (seconds > 0) dlg.Seconds = seconds & 0xFF;
    // Written before the dialog is shown, so that its size already allows for the text; showEvent
    // writes the same text again.
    dlg.CountLabel->setText(QStringLiteral("%1 Sekunden").arg(dlg.Seconds));
    return ExecModal(dlg) != TShutdownInfoDlg::Aborted;
}

// ---- TUniversalDiscDlg ---------------------------------------------------------------------

TUniversalDiscDlg::TUniversalDiscDlg(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("UniversalDiscDlg"));
    setWindowTitle(caption);
    // The window deletes itself when closed, so it must be created with new and never on the
    // stack.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(caption, this);
    heading->setObjectName(QStringLiteral("HeadingLabel"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    QLabel* body = textLabel(text, this);
    body->setObjectName(QStringLiteral("TextLabel"));
    layout->addWidget(body);
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("CloseBtn"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(420, sizeHint().height());
}

// Shows the notice without blocking and returns at once. The pointer is valid only until the user
// closes the window or the parent is destroyed; a caller that keeps it longer needs a guarded
// pointer such as QPointer.
TUniversalDiscDlg* ShowUniversalDiscDlg(const QString& caption, const QString& text, QWidget* parent) {
    auto* dlg = new TUniversalDiscDlg(caption, text, parent);
    dlg->setModal(false);
    dlg->show();
    dlg->raise();
    return dlg;
}

} // namespace kalmora
