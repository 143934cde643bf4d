/*
 * Lets the user choose which billing years to rebuild, asks for confirmation and runs the engine's
 * rebuild inside a progress window. RunRebuildCommand goes the whole way, with monitoring
 * suspended during the run, while BindRebuildDialog hands the engine a callback that opens the
 * progress window directly. That window is itself the progress and view object given to the
 * rebuild, so the run writes straight into its labels and gauge. The work is called from a timer
 * slot of the window and holds its thread, so repainting depends on pump. The year mode travels
 * unchanged from the radio button's id to Prepare.
 */
#include "dialogs/TReBuildDataDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {
const QString Caption = QStringLiteral("Verbindungsdaten prüfen und neu aufbauen");

// Creates the label without a parent; it gets one when the layout holding it is installed on the
// window, which then deletes it.
QLabel* label(const char* name, const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}
} // namespace

// ---- request --------------------------------------------------------------------------------

TRebuildDataRequestDlg::TRebuildDataRequestDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("TRebuildDataRequestDlg");
    setWindowTitle(Caption);
    auto* box = new QGroupBox(QStringLiteral(" Bitte wählen Sie eine Option: "));
    box->setObjectName("CheckOptions");
    box->setProperty("helpContext", help::kRebuildScope);
    // The group only ties the buttons together and maps them to ids; the box's layout places them.
    CheckOptions = new QButtonGroup(this);
    auto* boxLayout = new QVBoxLayout(box);
    const char* items[] = {" Prüfung / Neuaufbau für das &aktuelle Abrechnungsjahr",
                           " Prüfung / Neuaufbau für das aktuelle Abrechnungsjahr und &Vorjahr",
                           " Prüfung / Neuaufbau für alle ge&speicherten Abrechnungsjahre"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(items[i]));
        b->setObjectName(QStringLiteral("CheckOption%1").arg(i));
        // The index becomes the button's id and so the year mode: the third button yields 2 from
        // YearMode.
        CheckOptions->addButton(b, i);
        boxLayout->addWidget(b);
    }
    // The group is exclusive, so with one button checked here the user can change the choice but
    // not clear it.
    CheckOptions->button(0)->setChecked(true);
    CheckBoxResetUsage = new QCheckBox(QStringLiteral(" &Rücksetzen der Ausnutzung"));
    CheckBoxResetUsage->setObjectName("CheckBoxResetUsage");
    CheckBoxResetUsage->setProperty("helpContext", help::kRebuildResetUsage);
    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    CancelBtn->setObjectName("CancelBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(box);
    top->addWidget(CheckBoxResetUsage);
    top->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// checkedId gives -1 when no button is checked; that case counts as mode 0, the current year.
int TRebuildDataRequestDlg::YearMode() const { return CheckOptions->checkedId() < 0 ? 0 : CheckOptions->checkedId(); }
bool TRebuildDataRequestDlg::ResetUsage() const { return CheckBoxResetUsage->isChecked(); }

// ---- progress -------------------------------------------------------------------------------

TReBuildDataDlg::TReBuildDataDlg(TFileIO& io, IRebuildProviders* providers, int yearMode, bool resetUsage,
                                 std::int32_t selectedYear, QWidget* parent)
    : TBusyDialog(parent), rebuild_(io, providers, this, this), yearMode_(yearMode), resetUsage_(resetUsage),
      selectedYear_(selectedYear) {
    // rebuild_ was handed this window in the initialiser list, before the labels and the gauge
    // below exist. They must all be created before Prepare or Run may report anything.
    setObjectName("TReBuildDataDlg");
    setWindowTitle(Caption);

    auto* intro = label("IntroLabel", QStringLiteral("Alle Verbindungen werden den Abrechnungsperioden zugeordnet und "
                                                     "neu sortiert. Die Verbindungssummen und Budgetinformationen "
                                                     "werden neu berechnet."));
    intro->setWordWrap(true);
    auto* time = label("TimeLabel", QStringLiteral("Je nach Umfang der Verbindungsinformationen, kann dies eine gewisse "
                                                   "Zeit in Anspruch nehmen."));
    time->setWordWrap(true);
    PartNr = label("PartNr", QStringLiteral("1"));
    CurrentYear = label("CurrentYear", QString());
    CurrentMonth = label("CurrentMonth", QString());
    InfoLabel = label("InfoLabel", QStringLiteral("Bereite Datenbestand vor..."));
    StatusGauge = new QProgressBar;
    StatusGauge->setObjectName("StatusGauge");
    StatusGauge->setRange(0, 100);
    StatusGauge->setValue(0);
    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName("ShowTimer");
    // The delay lets the window appear and paint before the run takes over the thread.
    ShowTimer->setInterval(800);
    ShowTimer->setSingleShot(true);
    connect(ShowTimer, &QTimer::timeout, this, &TReBuildDataDlg::ShowTimerTimer);

    auto* grid = new QGridLayout;
    grid->addWidget(label("HeadingLabel", QStringLiteral("Neuorganisation:")), 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Teil:")), 1, 0);
    grid->addWidget(PartNr, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Jahr:")), 2, 0);
    grid->addWidget(CurrentYear, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Monat:")), 3, 0);
    grid->addWidget(CurrentMonth, 3, 1);
    auto* top = new QVBoxLayout(this);
    top->addWidget(intro);
    top->addWidget(time);
    top->addLayout(grid);
    top->addWidget(InfoLabel);
    top->addWidget(StatusGauge);
    ApplyFormFont(this, io.Ini.OFFICE97FONT);
}

// Qt can send more than one show event to a window, for instance after it was hidden or minimised.
// shown_ keeps the preparation and the timer start to the first one.
void TReBuildDataDlg::showEvent(QShowEvent* event) {
    TBusyDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Prepare is called here, ahead of the timer, and its result is kept to decide later whether
    // Run is called at all.
    yearsExist_ = rebuild_.Prepare(yearMode_, selectedYear_);
    // Busy from here until Finish, so the window can't be closed in the waiting time either.
    SetBusy(true);
    started_ = false;
    ShowTimer->start();
}

// Can be called by the timer or directly. Stopping the timer and testing started_ make the run
// happen once, whichever comes first.
void TReBuildDataDlg::ShowTimerTimer() {
    ShowTimer->stop();
    if (started_) return;
    // Set before Run, because pump handles events during the run and could otherwise let a second
    // call in.
    started_ = true;
    // When Prepare reported no years, the run is skipped and the window closes at once.
    if (yearsExist_) rebuild_.Run(resetUsage_);
    Finish();
}

void TReBuildDataDlg::setStepText(const std::string& text) { InfoLabel->setText(toQ(text)); }
// QProgressBar ignores a value outside its range, so 104 would leave the old position standing;
// clamped, it shows 100.
void TReBuildDataDlg::setPercent(int percent) { StatusGauge->setValue(std::clamp(percent, 0, 100)); }
// Keeps the window painted while the run holds the thread. It delivers other waiting events too,
// so slots can be entered in the middle of a run.
void TReBuildDataDlg::pump() { QCoreApplication::processEvents(); }
void TReBuildDataDlg::SetPass(int pass) { PartNr->setText(QString::number(pass)); }
void TReBuildDataDlg::SetYear(const std::string& year) { CurrentYear->setText(toQ(year)); }
void TReBuildDataDlg::SetMonth(const std::string& month) { CurrentMonth->setText(toQ(month)); }

// ---- callers --------------------------------------------------------------------------------

namespace {

// A shown year of 0 or less means none is selected; the year of the program's clock is used then.
std::int32_t selectedYearOf(const TCalcFileIO& engine) {
    return engine.ShownYear > 0 ? engine.ShownYear : clock().now().year;
}

void runInWindow(TCalcFileIO& engine, int yearMode, bool resetUsage, QWidget* parent) {
    // Declared before the dialog and so destroyed after it: the adapter outlives the window that
    // was given a pointer to it. Without providers the window gets a null pointer.
    std::optional<ProviderRebuildAdapter> providers;
    if (engine.Providers) providers.emplace(*engine.Providers);
    TReBuildDataDlg dlg(engine, providers ? &*providers : nullptr, yearMode, resetUsage, selectedYearOf(engine), parent);
    ExecModal(dlg);
}

} // namespace

// Returns false when the request is cancelled, the question is not answered with yes, or there is
// no message service to ask it. Nothing has been suspended or changed by then.
bool RunRebuildCommand(TCalcFileIO& engine, QWidget* parent) {
    TRebuildDataRequestDlg request(parent);
    ApplyFormFont(&request, engine.Ini.OFFICE97FONT);
    if (ExecModal(request) != QDialog::Accepted) return false;
    IMessages* messages = engine.Services.messages;
    if (!messages || messages->ProgMsgBox("Möchten Sie wirklich den Verbindungsbestand überprüfen und neu aufbauen "
                                          "lassen?\nSollten Sie mit \"JA\" antworten, dann können Sie den Vorgang "
                                          "NICHT abbrechen!",
                                          "", mkBestaetigung, mbYesNo) != mrYes)
        return false;
    IShell* shell = engine.Services.shell;
    if (shell) shell->SuspendMonitoring();
    // Shared by the normal and the failing path. The entry cache is reset after a failure too,
    // since the run may have changed data before it threw.
    auto after = [&] {
        if (shell) shell->ResumeMonitoring();
        engine.ResetEntryCache(true);
    };
    try {
        runInWindow(engine, request.YearMode(), request.ResetUsage(), parent);
    } catch (...) {
        after(); // monitoring comes back however the run ends
        throw;
    }
    after();
    return true;
}

// The engine keeps this callback with a reference to itself and the bare parent pointer, so the
// parent must live as long as the callback can be called. It neither asks for confirmation nor
// suspends monitoring, and it leaves the usage reset off.
void BindRebuildDialog(TCalcFileIO& engine, QWidget* parent) {
    engine.RunDataRebuild = [&engine, parent](int yearMode) { runInWindow(engine, yearMode, false, parent); };
}

} // namespace kalmora
