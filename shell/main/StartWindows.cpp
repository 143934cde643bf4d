/*
 * Builds three windows of the main program: the splash, the tips and the list of command-line
 * switches. The splash keeps itself on screen for a minimum time: showing it starts a timer, and a
 * close that comes too early waits in a local event loop until the timer, a click or another
 * window of the program ends the wait. The tips dialog walks through a fixed table by a position
 * kept in the settings entries and stores its values through a callback. The switches dialog only
 * shows text and opens a help topic.
 */
#include "shell/main/StartWindows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

#include "dialogs/FormTools.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/main/AppIdentity.h"
#include "settings/HelpTopics.h"

namespace kalmora {

// ---- splash window ------------------------------------------------------------------------------

TStartWindow::TStartWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("StartWindow"));
    setWindowTitle(QStringLiteral("Kalmora"));
    // The size must be fixed before the centring below, which reads rect().
    setFixedSize(400, 247);
    setCursor(Qt::WaitCursor);
    // The timer is only prepared here; showEvent starts it, so the minimum time counts from the
    // showing and not from the construction.
    startUpWaitTimer_.setSingleShot(true);
    startUpWaitTimer_.setInterval(kMinimumShowMs);
    QObject::connect(&startUpWaitTimer_, &QTimer::timeout, this, [this] { StartUpWaitTimerTimer(); });
    // Half the window's size is taken off the middle of the area left free by task bars. With 1920
    // × 1040 available at the origin that is (959, 519) - (199, 123) = (760, 396). Without a
    // primary screen the position is left to the window system.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TStartWindow::~TStartWindow() {
    QCoreApplication::instance()->removeEventFilter(this);
    if (waiting_) waiting_->quit();
}

// Each showing begins a new minimum time: MayClose is reset and the timer restarted, so a window
// shown again is held again. The filter is installed on the application object because the windows
// that should displace the splash are not its children.
void TStartWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // repaint() asks for the painting directly, while update() would leave it to the event loop,
    // which start-up work may keep waiting.
    repaint();
    MayClose = false;
    startUpWaitTimer_.start();
    raise();
    activateWindow();
    QCoreApplication::instance()->installEventFilter(this);
}

// The application-wide filter is needed only while the splash is visible; without this it would go
// on looking at the events of the whole program.
void TStartWindow::hideEvent(QHideEvent* event) {
    QCoreApplication::instance()->removeEventFilter(this);
    QWidget::hideEvent(event);
}

// Watches for another top-level window being shown. It only observes: the result is false in every
// case, so the event still reaches its receiver.
bool TStartWindow::eventFilter(QObject* watched, QEvent* event) {
    // isWidgetType() has to be tested before the static_cast below, as objects that are not
    // widgets pass through an application filter too. The splash's own Show event is left out, or
    // it would hide itself.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        const auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        // Tool tips, popups and other splash screens are top-level windows as well, but their
        // window types differ from these three, so they leave the splash standing.
        if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)) {
            // A message, a dialog or the main window: the splash goes at once.
            StartUpWaitTimerTimer();
            // Hiding leads to hideEvent, which takes the filter off again, so the first such
            // window is also the last one examined.
            hide();
        }
    }
    return false;
}

// Ends the minimum time, whichever comes first: the timer's timeout, a click, or another window
// seen by eventFilter. MayClose lets later closes through at once, and quit() releases a close
// that is already waiting in closeEvent.
void TStartWindow::StartUpWaitTimerTimer() {
    startUpWaitTimer_.stop();
    MayClose = true;
    if (waiting_) waiting_->quit();
}

void TStartWindow::CancelClick() {
    // MayClose must be set before close(); otherwise closeEvent would find the timer still running
    // and start the very wait the click is meant to cut short.
    StartUpWaitTimerTimer();
    close();
}

// Delays an early close instead of refusing it. The caller of close() is held here while events
// are still handled, so a close t ms after the showing waits at most about kMinimumShowMs - t.
void TStartWindow::closeEvent(QCloseEvent* event) {
    // The wait needs a running timer, since otherwise nothing might ever quit the loop; this
    // covers a window closed without having been shown. A set waiting_ means a close is already
    // waiting, so a second one does not nest another loop.
    if (!MayClose && startUpWaitTimer_.isActive() && !waiting_) {
        QEventLoop loop;
        // StartUpWaitTimerTimer reaches the local loop through this pointer. It is valid only
        // while exec() runs and is cleared right after, before the loop object goes out of scope.
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
    }
    startUpWaitTimer_.stop();
    event->accept();
}

void TStartWindow::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    CancelClick();
}

void TStartWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    fill.setColorAt(1, QColor(0x0b, 0x1f, 0x3a));
    p.fillRect(rect(), fill);
    p.setPen(QColor(0x9c, 0xb8, 0xdc));
    // A one-pixel outline drawn with drawRect extends one pixel past the rectangle's width and
    // height. Shrunk to 399 × 246, it lands on the last column and row of the 400 × 247 window;
    // unshrunk, its right and bottom edges would be cut off.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(30);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 60, width(), 60), Qt::AlignCenter, QStringLiteral("Kalmora"));
    QFont line = font();
    line.setPointSize(10);
    p.setFont(line);
    p.drawText(QRect(0, 125, width(), 24), Qt::AlignCenter,
               QStringLiteral("Gebühren und Onlinezeiten im Blick"));
    // Placed from the bottom edge: with the height of 247 the line occupies the 24 pixels from y =
    // 207.
    p.drawText(QRect(0, height() - 40, width(), 24), Qt::AlignCenter, QString::fromUtf8(app::kProductTitle));
}

// ---- tips ---------------------------------------------------------------------------------------

namespace {

// Must equal the number of texts in kTips. More texts than this do not compile, but fewer do and
// would leave null entries at the end.
constexpr int kTipCount = 26;

// The settings remember a tip by its position, so inserting or reordering texts changes which one
// a stored number stands for.
const std::array<const char*, kTipCount> kTips = {
    "Hilfe zu einem Dialogelement erhalten Sie, indem Sie den Mauszeiger auf das Dialogelement halten und die Taste "
    "F1 drücken.\nAlternativ können Sie in Dialogfenstern auf \"?\" und anschließend auf das Dialogelement klicken.",
    "Damit die Telefongebühren korrekt erfasst werden, stellen Sie Vereinbarungs-/Vorlaufphase Ihres Modems/ISDN "
    "Adapters im Dialog Programmkonfiguration - Gebühren ein.",
    "Aktivieren Sie die Option \"wenn Anwendung minimiert, Anzeige Gebühren im aktiven Fenstertitel\" im Dialog "
    "Programmkonfiguration - Anzeigen & Warnungen, um die Telefon- und Providergebühren ständig in der Titelzeile der "
    "aktiven Anwendung anzeigen zu lassen.",
    "Nutzen Sie die integrierte Budgetfunktion, um ein Monatsbudget festzulegen. Kalmora wird Sie vor/bei "
    "Überschreitung des Budgets mit einem Warnton und/oder einem Hinweisfenster auf die Budgetüberschreitung "
    "hinweisen.\nSo behalten Sie Ihre Telefonrechnung wirklich im Griff!",
    "Legen Sie im Dialog Programmkonfiguration - Anzeigen & Warnungen, Warnungen die Grenzwerte für die Warnungen "
    "fest. Kalmora wird Sie bei Überschreitung eines Wertes hinweisen.",
    "Ihre PC Uhrzeit ist immer sehr ungenau? Dann lassen Sie Kalmora die Uhr stellen. Sie aktivieren diese Funktion "
    "im Dialog Netzdienste.",
    "Lassen Sie Kalmora während einer Internetverbindung nach neuen E-Mails suchen. Aktivieren Sie die Funktion "
    "Posteingangsprüfung im Dialog Netzdienste!",
    "Bei Verbindungen über das DFÜ-Netzwerk kann automatisch Ihr Web-Browser, Standard E-Mail Client oder beliebige "
    "andere Anwendung geöffnet werden. Diese Funktionen finden Sie im Menü DFÜ-Netzwerk, \"Bei "
    "Verbindungserkennung\".",
    "Schützen Sie Kalmora vor unbefugten Änderungen. Aktivieren Sie die Passwortoptionen im Dialog Masterpasswort.",
    "Warum auf das Ende des Downloads einer Datei warten? Aktivieren Sie die automatische Verbindungstrennung nach "
    "dem Download einer Datei.(nur DFÜ-Netzwerk)",
    "Lassen Sie sich die Monatsabrechnung zeigen. Klicken dazu im Menü Datei auf \"Monatsabrechnung zeigen\".",
    "Mehrere Familienmitglieder sollen Kalmora nutzen, dann richten Sie für jedes Familienmitglied einen Nutzer ein. "
    "Erstellen Sie für jeden Nutzer eine Verknüpfung mit Kalmora auf dem Desktop und geben Sie den "
    "Kommandozeilenparameter '/User:<name>' an.",
    "Sie möchten wissen, welcher Telefonanbieter im Moment am billigsten ist? Dann öffnen Sie den Dialog "
    "Tarifvergleich(Menü Extras).",
    "Lassen Sie sich die Jahres-/Monats-/Tagesstatistik anzeigen. Öffnen Sie dazu den Dialog Statistik.",
    "Um die Gebühren ständig im Blick zu behalten, aktivieren Sie die Option \"Anzeige Mini-StatusFenster\" oder "
    "\"Anzeige Status in Taskleiste\" im Dialog Programmkonfiguration - Anzeigen & Warnungen.",
    "Sie nutzen mehrere Provider? Dann aktivieren Sie im Menü DFÜ-Netzwerk den Least Cost Router. Kalmora wird den "
    "günstigsten Provider bestimmen und Sie mit diesem verbinden.",
    "Benutzen Sie das integrierte Adressbuch, um die wichtigsten Adressen, Telefonnummern und E-Mail Adressen zu "
    "speichern.",
    "Jetzt ins Internet oder noch nicht? Schauen Sie sich doch die grafische Darstellung der Tarife an. Sie sind "
    "sofort schlauer!",
    "Die Verbindungsliste im Kalmora Programmfenster ist zu klein? Dann öffnen Sie das Kontextmenü der "
    "Verbindungsliste und klicken Sie auf \"Liste\".",
    "Wieviele Freistunden sind diesen Monat noch übrig? Klicken Sie im Kalmora Programmfenster auf \"aktuelles "
    "Verbindungsentgelt\".",
    "Sie möchten auf den Ablauf der Freistunden hingewiesen werden? Dann aktivieren Sie \"Hinweis vor Ende der "
    "Freistunden\" im Dialog Programmkonfiguration - Anzeigen & Warnungen.",
    "Gibt es Neuigkeiten zu Kalmora? Schauen Sie ab und zu auf der Homepage von Kalmora vorbei: dort finden Sie "
    "Neuigkeiten, Programm- und Tarif-Updates.",
    "Eine Auswahl an Telefonunternehmen im WWW, finden Sie im Menü Hilfe (\"?\"), \"WWW\"",
    "Nach dieser Einheit möchten Sie das Internet verlassen? Dann aktivieren Sie \"Autom. Trennung vor Ende der "
    "Einheit\" im Menü DFÜ-Netzwerk.",
    "Welcher Call-by-Call Provider ist gerade am günstigsten? Kalmora sagt es Ihnen, klicken Sie im Menü Extras auf "
    "\"Günstigster Provider\".",
    "Die Gebühren werden falsch berechnet? Laden Sie das aktuelle Tarif-Update von der Homepage von Kalmora "
    "(\"Online-Update...\") oder prüfen Sie unter \"Verwaltung - Voreinstellungen f. Verbindungsziele\", ob den "
    "Verbindungszielen die richtigen Tarife zugewiesen sind.",
};

} // namespace

// Counts from 1, as the settings do: 26 gives the last entry, kTips[25], while 0 or 27 falls back
// to the first tip instead of reading outside the table.
QString TipText(int index) {
    if (index < 1 || index > kTipCount) index = 1;
    return QString::fromUtf8(kTips[static_cast<std::size_t>(index - 1)]);
}

TDoYouKnowDlg::TDoYouKnowDlg(TIniEntries& ini, std::function<void()> save, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), ini_(ini), save_(std::move(save)) {
    setObjectName(QStringLiteral("DoYouKnowDlg"));
    setWindowTitle(QStringLiteral("Kalmora Tipps & Tricks"));
    // Qt deletes the dialog once it is closed, so it has to be created with new, and a pointer to
    // it must not be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* panel = new QWidget(this);
    // A plain child widget does not paint its background by itself; without this the white set
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    // The text colour is set along with the background, so that a dark desktop theme does not give
    // light text on white.
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);
    auto* bulb = new QLabel(panel);
    bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    bulb->setAlignment(Qt::AlignTop);
    auto* heading = new QLabel(QStringLiteral("Wußten Sie schon?"), panel);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    tipLabel_ = new QLabel(panel);
    tipLabel_->setObjectName(QStringLiteral("TipLabel"));
    tipLabel_->setWordWrap(true);
    tipLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tipLabel_->setMinimumSize(320, 110);
    auto* panelLayout = new QGridLayout(panel);
    panelLayout->addWidget(bulb, 0, 0, 2, 1);
    panelLayout->addWidget(heading, 0, 1);
    panelLayout->addWidget(tipLabel_, 1, 1);
    panelLayout->setColumnStretch(1, 1);

    tipsChkBox_ = new QCheckBox(QStringLiteral(" Tipps bei jedem Start von Kalmora anzeigen"), this);
    tipsChkBox_->setObjectName(QStringLiteral("TipsChkBox"));
    // Starts ticked whatever ShowTipsTricks holds, so a plain "OK" stores true even if the tips
    // had been switched off before.
    tipsChkBox_->setChecked(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* next = new QPushButton(QStringLiteral("Nächster Tipp"), this);
    next->setObjectName(QStringLiteral("NextTipBtn"));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    QObject::connect(next, &QPushButton::clicked, this, [this] { NextTipBtnClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(tipsChkBox_);
    buttons->addStretch(1);
    buttons->addWidget(next);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
    ApplyFormFont(this, ini_);

    // The first tip comes through the button's own handler, so merely opening the dialog already
    // moves the position on by one.
    NextTipBtnClick();
}

// TipsTricksIndex names the tip to show next, not the one on display. From 26 the last tip is
// shown and 27 is left behind; the next call finds 27 out of range, shows tip 1 and leaves 2. The
// range check therefore belongs before the use, where it also catches a bad stored value.
void TDoYouKnowDlg::NextTipBtnClick() {
    if (ini_.TipsTricksIndex > kTipCount || ini_.TipsTricksIndex < 1) ini_.TipsTricksIndex = 1;
    tipLabel_->setText(TipText(ini_.TipsTricksIndex));
    ++ini_.TipsTricksIndex;
}

// The only place that takes over the check box and calls the save callback, which also gives the
// advanced tip position its chance to be stored. The callback may be empty. It runs before done(),
// which closes the dialog and so leads to its deletion.
void TDoYouKnowDlg::OKBtnClick() {
    ini_.ShowTipsTricks = tipsChkBox_->isChecked();
    if (save_) save_();
    done(QDialog::Accepted);
}

void TDoYouKnowDlg::keyPressEvent(QKeyEvent* event) {
    // Esc answers like "OK"; only the close box leaves without storing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        OKBtnClick();
        return;
    }
    // The base class handles the remaining keys, among them Enter, which presses the default
    // button "OK".
    QDialog::keyPressEvent(event);
}

// ---- command-line switches ----------------------------------------------------------------------

TCMDLineParamDlg::TCMDLineParamDlg(IHelp* help, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint),
      help_(help) {
    setObjectName(QStringLiteral("CMDLineParamDlg"));
    setWindowTitle(QStringLiteral("Wichtige Kommandozeilenparameter"));
    auto* grid = new QGridLayout;
    // Next free grid row, shared with addSwitch by reference: the path takes row 0, the syntax
    // line row 1 and the four switches rows 2 to 5.
    int row = 0;
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    auto* path = new QLabel(program.isEmpty() ? QStringLiteral("kalmora") : program, this);
    path->setObjectName(QStringLiteral("ProgramLabel"));
    grid->addWidget(path, row++, 0, 1, 2);
    auto* syntax = new QLabel(QStringLiteral("[/User:X]  [/UseTAPI]  [/UseCom:Y]  [/UseCAPIRAS]"), this);
    QFont bold = syntax->font();
    bold.setBold(true);
    syntax->setFont(bold);
    grid->addWidget(syntax, row++, 0, 1, 2);
    // Adds one switch as a pair of labels. `row` is advanced only with the second label, so that
    // name and description stand side by side. The texts are UTF-8 literals and need fromUtf8 for
    // their umlauts.
    auto addSwitch = [&](const char* name, const char* text) {
        auto* n = new QLabel(QString::fromUtf8(name), this);
        n->setFont(bold);
        auto* t = new QLabel(QString::fromUtf8(text), this);
        t->setWordWrap(true);
        grid->addWidget(n, row, 0, Qt::AlignTop);
        grid->addWidget(t, row++, 1);
    };
    addSwitch("/UseTAPI", "Aktiviert die Überwachung der TAPI-Schnittstelle.");
    addSwitch("/UseCom:Y",
              "Aktiviert die Überwachung der COM-Schnittstelle.\nY - Com-Anschluss 1..4, müssen im System "
              "hardwareseitig installiert sein!");
    addSwitch("/UseCAPIRAS", "Aktiviert die Überwachung der CAPI - und/oder RAS-Schnittstelle.");
    addSwitch("/User:X", "Der für X angegebene Nutzer wird beim Programmstart eingestellt.");
    // Extra width goes to the descriptions, which wrap, and not to the switch names.
    grid->setColumnStretch(1, 1);

    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("CloseBtn"));
    close->setDefault(true);
    close->setProperty("helpContext", help::kClose);
    auto* helpBtn = new QPushButton(QStringLiteral("Hilfe"), this);
    helpBtn->setObjectName(QStringLiteral("HelpBtn"));
    helpBtn->setProperty("helpContext", help::kHelpButton);
    // There is nothing to accept or store here, so closing by the button ends like Esc or the
    // close box.
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(helpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(helpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    InstallFormHelp(this, help_);
}

// Without a help service the button stays visible but does nothing.
void TCMDLineParamDlg::HelpBtnClick() {
    if (help_) help_->ShowHelpContext(help::kCommandLine);
}

} // namespace kalmora
