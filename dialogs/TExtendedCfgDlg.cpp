/*
 * Builds the tabbed settings dialog in code and moves values between its widgets and block_, the
 * dialog's copy of the settings block. The constructor creates the pages and connects the signals,
 * LoadSettings fills block_ and the widgets from it, and StoreSettings reads the widgets back into
 * block_ and copies the whole block out. The port dialog is the exception: it works on block_
 * directly, without a widget here. "Übernehmen" closes the dialog only after DataPathExit has
 * accepted the data folder. Two check boxes steer other controls, so their state has to be applied
 * after loading as well as on a click.
 */
#include "dialogs/TExtendedCfgDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ProgCfgRules.h"
#include "dialogs/ProgMsgBox.h"
#include "platform/Paths.h"
#include "settings/SettingsTable.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

// Index into the priority names that DefaultClick selects in the four priority boxes; it has to
// stay within 0..6, the entries those boxes have.
constexpr int kHigher = 4;

// The range is also the limit for loaded values, because QSpinBox pulls setValue into it: a stored
// 20 shows as 500 in a box of 500..10000, and StoreSettings then writes 500 back.
QSpinBox* spin(const char* name, int lo, int hi, QWidget* parent) {
    auto* s = Named(new QSpinBox(parent), name);
    s->setRange(lo, hi);
    s->setSuffix(QStringLiteral(" ms"));
    return s;
}

} // namespace

// The widget pointers have no initial values, so each has to be assigned here before another
// method touches it. Signals are connected only after the widgets are built and put in their first
// state; nothing set before that point reaches a handler.
TExtendedCfgDlg::TExtendedCfgDlg(IExtendedCfgServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
    setObjectName(QStringLiteral("ExtendedCfgDlg"));
    setWindowTitle(QStringLiteral("Erweiterte Einstellungen"));
    auto* outer = new QVBoxLayout(this);
    ExtCfg = Named(new QTabWidget(this), "ExtCfg");
    outer->addWidget(ExtCfg, 1);

    // "Hinweis"
    auto* note = new QWidget;
    auto* nl = new QVBoxLayout(note);
    auto* noteText = new QLabel(QStringLiteral("Die Einstellungen in diesem Dialog sollten nur von erfahrenen Nutzern "
                                               "geändert werden!\n\nDas Ändern einer der Einstellungen, kann das "
                                               "Laufzeitverhalten von Kalmora beeinflussen.\nFalsche Einstellungen "
                                               "können zu einer fehlerhaften Gebührenberechnung führen!"),
                                note);
    noteText->setWordWrap(true);
    nl->addWidget(noteText);
    nl->addStretch(1);
    ExtCfg->addTab(note, QStringLiteral("Hinweis"));

    // "Gebührenberechnung"
    auto* charge = new QWidget;
    auto* cl = new QGridLayout(charge);
    CurrencyBaseEdit = Named(new QLineEdit(charge), "CurrencyBaseEdit");
    progcfg::RefuseOtherKeys(CurrencyBaseEdit, &services_.Messages(), ',', true);
    cl->addWidget(new QLabel(QStringLiteral("Währungsbasis"), charge), 0, 0);
    cl->addWidget(CurrencyBaseEdit, 0, 1);
    auto* interval = new QGroupBox(QStringLiteral(" Gebührenberechnungsintervall "), charge);
    auto* il = new QHBoxLayout(interval);
    MISlider = Named(new QSlider(Qt::Horizontal, interval), "MISlider");
    // These bounds are also the limits of the stored MINTERVAL, since StoreSettings takes the
    // slider's value unchecked.
    MISlider->setRange(1, 10);
    MInterval = Named(new QLabel(interval), "MInterval");
    il->addWidget(MISlider, 1);
    il->addWidget(MInterval);
    il->addWidget(new QLabel(QStringLiteral("Sekunde(n)"), interval));
    cl->addWidget(interval, 1, 0, 1, 2);
    CrashBufferChkBox =
        Named(new QCheckBox(QStringLiteral(" &Zwischenpufferung während der Berechnung"), charge), "CrashBufferChkBox");
    CrashBufferTrackBar = Named(new QSlider(Qt::Horizontal, charge), "CrashBufferTrackBar");
    // DefaultClick uses the lower bound as the default, so changing the 10 changes "Standardwerte"
    // too.
    CrashBufferTrackBar->setRange(10, 600);
    // Page keys and clicks in the groove move by one second instead of QSlider's usual ten.
    CrashBufferTrackBar->setPageStep(1);
    CrashBufferInterval = Named(new QLabel(charge), "CrashBufferInterval");
    RequestOnCrashRecChkBox = Named(new QCheckBox(QStringLiteral(" Rückfrage bei Wiederherstellung des Puffers"), charge),
                                    "RequestOnCrashRecChkBox");
    DecimalPlacesChkBox = Named(
        new QCheckBox(QStringLiteral(" aktuelle Gebühren mit bis zu &4 Nachkommastellen zeigen"), charge),
        "DecimalPlacesChkBox");
    cl->addWidget(CrashBufferChkBox, 2, 0, 1, 2);
    cl->addWidget(CrashBufferTrackBar, 3, 0);
    cl->addWidget(CrashBufferInterval, 3, 1);
    cl->addWidget(RequestOnCrashRecChkBox, 4, 0, 1, 2);
    cl->addWidget(DecimalPlacesChkBox, 5, 0, 1, 2);
    cl->setRowStretch(6, 1);
    ExtCfg->addTab(charge, QStringLiteral("Gebührenberechnung"));

    // "Intervalle"
    auto* intervals = new QWidget;
    auto* vl = new QVBoxLayout(intervals);
    // The spin boxes are created as children of the page and move into their group box here.
    // Captions arrive as plain char pointers holding umlauts, hence fromUtf8 rather than
    // QStringLiteral, which takes literals only.
    auto group = [&](const char* caption, QSpinBox* box) {
        auto* g = new QGroupBox(QString::fromUtf8(caption), intervals);
        auto* gl = new QHBoxLayout(g);
        box->setParent(g);
        gl->addWidget(box);
        gl->addStretch(1);
        vl->addWidget(g);
    };
    SysTimeCheckTimerTimeEdit = spin("SysTimeCheckTimerTimeEdit", 500, 10000, intervals);
    COMIntervalEdit = spin("COMIntervalEdit", 5, 5000, intervals);
    RASIntervalEdit = spin("RASIntervalEdit", 5, 5000, intervals);
    group(" Aktualisierung/Prüfung der Tarifparameter ", SysTimeCheckTimerTimeEdit);
    group(" Prüfintervall für Überwachung der COM - Schnittstelle ", COMIntervalEdit);
    group(" Prüfintervall für Überwachung der RAS-Schnittstelle ", RASIntervalEdit);
    vl->addStretch(1);
    ExtCfg->addTab(intervals, QStringLiteral("Intervalle"));

    // "Prioritäten"
    auto* prio = new QWidget;
    auto* pl = new QGridLayout(prio);
    QStringList names;
    // The position in the list is the stored priority value: entry 0 is priority 0, entry 6 is
    // priority 6. Sorting the names or leaving one out would change the meaning of what
    // StoreSettings writes.
    for (std::uint8_t i = 0; i <= 6; ++i) names << QString::fromLatin1(settings::priorityName(i));
    // Takes the member pointer by reference because it creates the box and assigns it; `names` has
    // to be filled before the first call.
    auto combo = [&](QComboBox*& cb, const char* name, const char* caption, int row) {
        cb = Named(new QComboBox(prio), name);
        cb->addItems(names);
        pl->addWidget(new QLabel(QString::fromUtf8(caption), prio), row, 0);
        pl->addWidget(cb, row, 1);
    };
    combo(MIntervalCB, "MIntervalCB", "Gebührenberechnung", 0);
    combo(SysTimeCheckCB, "SysTimeCheckCB", "Aktualisierung/Prüfung der Tarifparameter", 1);
    combo(COMCB, "COMCB", "Prüfung der COM - Schnittstelle", 2);
    combo(RASCB, "RASCB", "Prüfung der RAS-Schnittstelle", 3);
    PortsBtn = Named(new QPushButton(QStringLiteral("Anschlüsse"), prio), "PortsBtn");
    pl->addWidget(PortsBtn, 4, 1, Qt::AlignRight);
    pl->setRowStretch(5, 1);
    ExtCfg->addTab(prio, QStringLiteral("Prioritäten"));

    // "Sonstiges"
    auto* misc = new QWidget;
    auto* ml = new QGridLayout(misc);
    // Spans three columns because the folder row of the same grid holds a label, an edit and a
    // button side by side.
    auto box = [&](QCheckBox*& b, const char* name, const char* caption, int row) {
        b = Named(new QCheckBox(QString::fromUtf8(caption), misc), name);
        ml->addWidget(b, row, 0, 1, 3);
    };
    box(CacheChkBox, "CacheChkBox", " Verbindungs&cache nach jedem Lese-/Schreibvorgang leeren", 0);
    box(ScreenDimChckBox, "ScreenDimChckBox", " Überprüfung der &Bildschirmparameter", 1);
    box(UserDefDataPathChkBox, "UserDefDataPathChkBox", " Die Ablage der Datendateien erfolgt im &Standard-Datenordner.", 2);
    // Without a folder of its own the program keeps its data in the user's data folder.
    UserDefDataPathChkBox->setToolTip(QString::fromStdString(paths::defaultDataDir().string()));
    FolderLabel = Named(new QLabel(QStringLiteral("Ordner:"), misc), "FolderLabel");
    UserDefDataPathEdit = Named(new QLineEdit(misc), "UserDefDataPathEdit");
    UserDefDataPathEdit->setMaxLength(4096);
    BrowseBtn = Named(new QPushButton(QStringLiteral("Durchsuchen"), misc), "BrowseBtn");
    ml->addWidget(FolderLabel, 3, 0);
    ml->addWidget(UserDefDataPathEdit, 3, 1);
    ml->addWidget(BrowseBtn, 3, 2);
    box(WarnOnExitWhileCalculationChkBox, "WarnOnExitWhileCalculationChkBox",
        " &Warnmeldung beim Beenden, falls Gebührenberechnung läuft", 4);
    box(DontCheckRatesFilesChkBox, "DontCheckRatesFilesChkBox", " Keine Prüfung auf &Dateiupdates", 5);
    box(InetActivateOnNotDUNConnectionChkBox, "InetActivateOnNotDUNConnectionChkBox",
        " Internetzugriffe auch bei Nicht - DFÜ-Netzwerk Verbindungen", 6);
    ml->setRowStretch(7, 1);
    ExtCfg->addTab(misc, QStringLiteral("Sonstiges"));

    auto* buttons = new QHBoxLayout;
    ApplyBtn = Named(new QPushButton(QStringLiteral("Übernehmen"), this), "ApplyBtn");
    CancelBtn = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    DefaultBtn = Named(new QPushButton(QStringLiteral("Standardwerte"), this), "DefaultBtn");
    // Push buttons in a QDialog are auto-default from the start; switched off here so that the
    // dialog does not pick "Übernehmen" as the button Enter presses.
    ApplyBtn->setAutoDefault(false);
    buttons->addWidget(DefaultBtn);
    buttons->addStretch(1);
    buttons->addWidget(ApplyBtn);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);

    // The form's state before loading: the standard-folder box checked, the folder controls off.
    UserDefDataPathChkBox->setChecked(true);
    // Called by hand because the box's toggled signal is not connected yet.
    dataPathBoxChanged();

    // Result 1 means the settings are to be taken. A refused folder keeps the dialog open.
    connect(ApplyBtn, &QPushButton::clicked, this, [this] {
        if (DataPathExit()) done(1);
    });
    // Result 2 is neither QDialog's Accepted (1) nor its Rejected (0), which Escape gives. A
    // caller therefore has to compare with 1; a test for non-zero would take "Abbrechen" as
    // consent.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(DefaultBtn, &QPushButton::clicked, this, &TExtendedCfgDlg::DefaultClick);
    connect(MISlider, &QSlider::valueChanged, this, [this] { updateLabels(); });
    connect(CrashBufferTrackBar, &QSlider::valueChanged, this, [this] { updateLabels(); });
    connect(CrashBufferChkBox, &QCheckBox::toggled, this, [this] { crashBoxChanged(); });
    connect(UserDefDataPathChkBox, &QCheckBox::toggled, this, [this] { dataPathBoxChanged(); });
    connect(BrowseBtn, &QPushButton::clicked, this, [this] {
        const QString folder = services_.BrowseDataFolder(this);
        if (!folder.isEmpty()) UserDefDataPathEdit->setText(folder);
    });
    // The port dialog gets block_ itself, so its changes sit in the copy at once and reach the
    // caller through the final assignment in StoreSettings.
    connect(PortsBtn, &QPushButton::clicked, this, [this] { services_.EditPorts(block_, this); });
    UserDefDataPathEdit->installEventFilter(this);
    // Has to run after the pages are added: they are created without a parent and become
    // descendants of the dialog through addTab. The search is recursive, so it also finds the line
    // edits inside the spin boxes.
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QSlider*>(w) || qobject_cast<QSpinBox*>(w))
            EnterMovesFocus(w);
}

// Returns to the "Hinweis" page on each showing, whichever page was open before.
void TExtendedCfgDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ExtCfg->setCurrentIndex(0);
}

// A stored 9 selects entry 6. Without the clamp an index past the list would leave the box with no
// selection (-1), which StoreSettings would cast to 255.
void TExtendedCfgDlg::selectPriority(QComboBox* cb, int priority) { cb->setCurrentIndex(std::clamp(priority, 0, 6)); }

// Copies the whole block first, so that fields without a widget survive until StoreSettings.
// Values outside a widget's range are limited by the widget, while block_ keeps the loaded value
// until storing.
void TExtendedCfgDlg::LoadSettings(const TEXTENDEDCFG& block) {
    block_ = block;
    const TEXTENDEDCFG& b = block_;
    CurrencyBaseEdit->setText(QString::number(b.CURRENCYBASE));
    MISlider->setValue(b.MINTERVAL);
    SysTimeCheckTimerTimeEdit->setValue(b.SYSTIMECHECKINT);
    COMIntervalEdit->setValue(b.COMCHECKINT);
    RASIntervalEdit->setValue(b.RASCHECKINT);
    selectPriority(MIntervalCB, b.MINTPRIORITY);
    selectPriority(SysTimeCheckCB, b.SYSTIMECHECKPRIORITY);
    selectPriority(COMCB, b.COMCHECKPRIORITY);
    selectPriority(RASCB, b.RASCHECKPRIORITY);
    CacheChkBox->setChecked(b.CLRCACHE);
    ScreenDimChckBox->setChecked(b.SCREENDIMCHECK);
    DecimalPlacesChkBox->setChecked(b.DECIMALPLACES4);
    // There is no separate flag for the standard folder: an empty path stands for it, here and in
    // StoreSettings.
    UserDefDataPathChkBox->setChecked(b.USERDEFDATAPATH.empty());
    UserDefDataPathEdit->setText(QString::fromStdString(b.USERDEFDATAPATH));
    CrashBufferChkBox->setChecked(b.CrashRecoveryEnabled);
    CrashBufferTrackBar->setValue(b.CrashRecoveryInterval);
    RequestOnCrashRecChkBox->setChecked(b.RequestOnCrashRecovery);
    WarnOnExitWhileCalculationChkBox->setChecked(b.WarnOnExitWhileCalculating);
    DontCheckRatesFilesChkBox->setChecked(b.DontCheckRatesFiles);
    InetActivateOnNotDUNConnectionChkBox->setChecked(b.InetActivateOnNotDUNConnection);
    // Both calls are needed because setChecked and setValue signal only a change. A new check box
    // is already unchecked, so loading "off" would leave the crash buffer controls enabled, and
    // loading an interval of 1 would leave its label empty.
    crashBoxChanged();
    updateLabels();
}

// Overwrites the caller's block completely, including fields that have no widget; those come from
// the last LoadSettings or the port dialog.
void TExtendedCfgDlg::StoreSettings(TEXTENDEDCFG& block) {
    TEXTENDEDCFG& b = block_;
    // Text that yields no number keeps the former currency base. Otherwise the value is limited
    // while still 64 bits wide, so a huge entry cannot wrap when narrowed: 0 becomes 1 and 250000
    // becomes 100000.
    if (auto v = progcfg::IntegralOf(CurrencyBaseEdit->text()))
        b.CURRENCYBASE = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 1, 100000));
    b.MINTERVAL = MISlider->value();
    b.SYSTIMECHECKINT = SysTimeCheckTimerTimeEdit->value();
    b.COMCHECKINT = COMIntervalEdit->value();
    b.RASCHECKINT = RASIntervalEdit->value();
    b.MINTPRIORITY = static_cast<std::uint8_t>(MIntervalCB->currentIndex());
    b.SYSTIMECHECKPRIORITY = static_cast<std::uint8_t>(SysTimeCheckCB->currentIndex());
    b.COMCHECKPRIORITY = static_cast<std::uint8_t>(COMCB->currentIndex());
    b.RASCHECKPRIORITY = static_cast<std::uint8_t>(RASCB->currentIndex());
    b.CLRCACHE = CacheChkBox->isChecked();
    b.SCREENDIMCHECK = ScreenDimChckBox->isChecked();
    b.DECIMALPLACES4 = DecimalPlacesChkBox->isChecked();
    QString folder;
    // Checked again here, so the result does not depend on DataPathExit having run. A refused path
    // is stored as empty, which means the standard folder; an accepted one is stored in the form
    // CheckDataFolder returned.
    const bool usable = progcfg::CheckDataFolder(UserDefDataPathEdit->text(), folder);
    b.USERDEFDATAPATH = UserDefDataPathChkBox->isChecked() || !usable ? std::string() : folder.toStdString();
    b.CrashRecoveryEnabled = CrashBufferChkBox->isChecked();
    b.CrashRecoveryInterval = CrashBufferTrackBar->value();
    b.RequestOnCrashRecovery = RequestOnCrashRecChkBox->isChecked();
    b.WarnOnExitWhileCalculating = WarnOnExitWhileCalculationChkBox->isChecked();
    b.DontCheckRatesFiles = DontCheckRatesFilesChkBox->isChecked();
    b.InetActivateOnNotDUNConnection = InetActivateOnNotDUNConnectionChkBox->isChecked();
    block = block_;
}

// Changes the widgets only; block_ stays as it was until StoreSettings, so "Abbrechen" still drops
// the defaults.
void TExtendedCfgDlg::DefaultClick() {
    IMessages& m = services_.Messages();
    if (m.ProgMsgBox("Möchten Sie wirklich alle Einstellungen auf Standardwerte zurücksetzen?", "", mkBestaetigung,
                     mbYesNo) != mrYes)
        return;
    CurrencyBaseEdit->setText(QStringLiteral("100"));
    MISlider->setValue(1);
    SysTimeCheckTimerTimeEdit->setValue(1000);
    COMIntervalEdit->setValue(500);
    RASIntervalEdit->setValue(1000);
    for (QComboBox* cb : {MIntervalCB, SysTimeCheckCB, COMCB, RASCB}) selectPriority(cb, kHigher);
    CacheChkBox->setChecked(false);
    ScreenDimChckBox->setChecked(true);
    DecimalPlacesChkBox->setChecked(true);
    CrashBufferChkBox->setChecked(true);
    CrashBufferTrackBar->setValue(CrashBufferTrackBar->minimum());
    RequestOnCrashRecChkBox->setChecked(true);
    WarnOnExitWhileCalculationChkBox->setChecked(true);
    DontCheckRatesFilesChkBox->setChecked(false);
    crashBoxChanged();
    updateLabels();
    m.ProgMsgBox("Alle Einstellungen wurden auf Standardwerte zurückgesetzt. Wählen Sie nun \"Speichern\" oder ändern "
                 "Sie die Konfiguration und speichern Sie danach.",
                 "", mkInformation, mbOK);
}

// Serves both "Übernehmen" and leaving the field. With the standard folder chosen there is nothing
// to check, as the edit is empty and disabled.
bool TExtendedCfgDlg::DataPathExit() {
    if (UserDefDataPathChkBox->isChecked()) return true;
    QString folder;
    if (!progcfg::CheckDataFolder(UserDefDataPathEdit->text(), folder)) {
        services_.Messages().ProgMsgBox(progcfg::kDataFolderMessage, "", mkFehler, mbOK);
        // "Übernehmen" can be clicked from any page, so the edit's page is brought to the front
        // before it gets the focus. This relies on the edit being a direct child of its tab page.
        ExtCfg->setCurrentWidget(UserDefDataPathEdit->parentWidget());
        UserDefDataPathEdit->setFocus();
        return false;
    }
    // Shows the path in the form StoreSettings will save. The comparison avoids a needless
    // setText, which would reset the cursor and the undo history.
    if (folder != UserDefDataPathEdit->text()) UserDefDataPathEdit->setText(folder);
    return true;
}

// The event is passed on even when the path is refused; DataPathExit sets the focus back itself.
bool TExtendedCfgDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == UserDefDataPathEdit && IsLeavingField(event)) DataPathExit();
    return QDialog::eventFilter(watched, event);
}

// Checking the box erases the typed path, and unchecking it again does not bring it back. The
// focus moves only when the dialog is visible, so loading before it is shown leaves the focus
// alone. The list type is spelled out because the three pointers differ in type and could not be
// deduced.
void TExtendedCfgDlg::dataPathBoxChanged() {
    const bool own = !UserDefDataPathChkBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{UserDefDataPathEdit, FolderLabel, BrowseBtn}) w->setEnabled(own);
    if (!own) UserDefDataPathEdit->clear();
    else if (isVisible()) UserDefDataPathEdit->setFocus();
}

// Only enables or disables: the interval and the query box keep their values while the buffer is
// off, and StoreSettings saves them all the same.
void TExtendedCfgDlg::crashBoxChanged() {
    const bool on = CrashBufferChkBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CrashBufferTrackBar, CrashBufferInterval, RequestOnCrashRecChkBox})
        w->setEnabled(on);
}

// The first label gets the bare number because a fixed "Sekunde(n)" stands beside it; the second
// carries its own unit. Slider values of 5 and 30 give "5" and "30 Sekunden".
void TExtendedCfgDlg::updateLabels() {
    MInterval->setText(QString::number(MISlider->value()));
    CrashBufferInterval->setText(QString::number(CrashBufferTrackBar->value()) + QStringLiteral(" Sekunden"));
}

} // namespace kalmora
