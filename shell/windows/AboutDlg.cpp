/*
 * Builds and runs a two-page dialog: version and support links on one page, system information on
 * the other, with a tab bar choosing between them. The constructor creates the widgets and wires
 * the callbacks; showing the dialog starts the animation timer, goes back to the first page and
 * refreshes the system values. New values from the TSystemInfo object arrive through OnNewValues
 * in UpdateSystemInformation, which rewrites the whole text label. Free functions at the top
 * format the version and the processor clock and read that clock from a cpuinfo file.
 */
#include "shell/windows/AboutDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include "components/Labels.h"
#include "components/Panels.h"
#include "components/TSystemInfo.h"
#include "platform/InFile.h"
#include "platform/SystemServices.h"
#include "platform/qt/QtText.h"

namespace kalmora {

// An unknown version leaves the bare word with its trailing blank. {4, 5, 2, 37} gives ab = "4.05"
// and the result "Version 4.05 [4.05.2.0037]"; %1 stands twice in the pattern, so the one arg(ab)
// fills both places.
QString AboutVersionText(const std::optional<std::array<int, 4>>& version) {
    if (!version) return QStringLiteral("Version ");
    const auto& v = *version;
    const QString ab = QStringLiteral("%1.%2").arg(v[0]).arg(v[1], 2, 10, QLatin1Char('0'));
    return QStringLiteral("Version %1 [%1.%2.%3]").arg(ab).arg(v[2]).arg(v[3], 4, 10, QLatin1Char('0'));
}

QString ProcessorClockText(const std::string& cpu, double megahertz) {
    // Written as !(megahertz > 0) so that NaN is turned away along with zero and negative values.
    if (cpu.find("Pentium") == std::string::npos || !(megahertz > 0)) return {};
    // The number is padded to three characters: 2793.4 gives " 2793 MHz", 90 gives two blanks
    // before "90 MHz".
    return QString::asprintf(" %3.0f MHz", megahertz);
}

// The first line beginning with "cpu MHz" decides the result: if it has no colon or no number
// after it, the answer is 0 and later lines are not tried. A file without such a line also gives
// 0.
double ReadProcessorMegahertz(const std::string& cpuinfoPath) {
    InFile in(cpuinfoPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) return 0;
        try {
            // std::stod skips the blanks before the number and throws when there is none or it is
            // out of range; the catch turns that into 0, for which ProcessorClockText shows no
            // clock.
            return std::stod(line.substr(colon + 1));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

namespace {

// The two pictures of the animation: the program's icon, lying and lifted.
QPixmap AnimationPicture(const QIcon& icon, bool lifted) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // A 32-pixel icon is centred across the 48 pixels (8 on either side) and moves between y = 12
    // and y = 4. Both positions fit into the pixmap, so the label keeps its size while the picture
    // changes.
    p.drawPixmap(8, lifted ? 4 : 12, icon.pixmap(32, 32));
    return pm;
}

} // namespace

TAboutDlg::TAboutDlg(AboutInfo info, std::unique_ptr<TSystemInfo> system, IProcessLauncher* launcher, ISound* sound,
                     IMessages& messages, QWidget* parent)
    : QDialog(parent), info_(std::move(info)), system_(std::move(system)) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("Über Kalmora..."));

    // Page "Version".
    auto* versionPage = new TMyPanel;
    // The page is created without a parent; pages_->addWidget further down makes the stacked
    // widget its owner.
    versionPage->setObjectName(QStringLiteral("VersionPanel"));
    picture_ = new QLabel(versionPage);
    picture_->setObjectName(QStringLiteral("ProgramIcon"));
    auto* product = new QLabel(QStringLiteral("Kalmora"), versionPage);
    QFont big = product->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    product->setFont(big);
    auto* version = new QLabel(AboutVersionText(info_.version), versionPage);
    version->setObjectName(QStringLiteral("Version"));
    auto* compiled = new QLabel(QStringLiteral("vom ") + toQ(info_.compileDate), versionPage);
    compiled->setObjectName(QStringLiteral("CompileDateLabel"));
    QString copyright = QStringLiteral("Kalmora für Linux – Gebühren- und Onlinezeiterfassung");
    if (!info_.resellerName.empty()) copyright += QStringLiteral("\nVertrieb: ") + toQ(info_.resellerName);
    auto* copyrightLabel = new QLabel(copyright, versionPage);
    copyrightLabel->setObjectName(QStringLiteral("Copyright"));
    auto* mail = new THTTPLabel(versionPage, launcher, sound);
    mail->setObjectName(QStringLiteral("MailLabel"));
    mail->setText(QStringLiteral("E-Mail an den Support"));
    mail->SetUrl(QStringLiteral("mailto:") + toQ(info_.supportEMail));
    mail->setToolTip(mail->Url());
    auto* web = new THTTPLabel(versionPage, launcher, sound);
    web->setObjectName(QStringLiteral("HTTPLabel"));
    web->setText(QStringLiteral("Kalmora im WWW"));
    web->SetUrl(toQ(info_.homepage));
    web->setToolTip(web->Url());
    // A link that cannot be opened says so, as the menu's "Kalmora im WWW" does.
    mail->OnOpenFailed = [&messages] { messages.ProgMsgBox(kMailProgramNotOpened, "", mkFehler, mbOK); };
    // Both handlers keep a reference to messages, so that object must live as long as the links
    // can report a failure.
    web->OnOpenFailed = [&messages] { messages.ProgMsgBox(kBrowserNotOpened, "", mkInformation, mbOK); };
    auto* versionLayout = new QHBoxLayout(versionPage);
    versionLayout->addWidget(picture_, 0, Qt::AlignTop);
    auto* versionTexts = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(product), static_cast<QWidget*>(version),
                       static_cast<QWidget*>(compiled), static_cast<QWidget*>(copyrightLabel),
                       static_cast<QWidget*>(mail), static_cast<QWidget*>(web)})
        versionTexts->addWidget(w);
    versionTexts->addStretch(1);
    versionLayout->addLayout(versionTexts, 1);

    // Page "Systeminformation".
    auto* systemPage = new TMyPanel;
    systemPage->setObjectName(QStringLiteral("SystemPanel"));
    systemText_ = new QLabel(systemPage);
    systemText_->setObjectName(QStringLiteral("SystemText"));
    systemText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    systemText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* systemLayout = new QVBoxLayout(systemPage);
    systemLayout->addWidget(systemText_);

    // Tabs and pages are matched by index alone, so a new tab needs its page at the same position
    // in pages_.
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("TabSet"));
    tabs_->addTab(QStringLiteral(" Version "));
    tabs_->addTab(QStringLiteral(" Systeminformation "));
    pages_ = new QStackedWidget(this);
    pages_->addWidget(versionPage);
    pages_->addWidget(systemPage);
    QObject::connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);

    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("CloseBtn"));
    close->setDefault(true);
    deviceBtn_ = new QPushButton(QStringLiteral("Geräte&information"), this);
    deviceBtn_->setObjectName(QStringLiteral("DeviceInfoBtn"));
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::close);
    QObject::connect(deviceBtn_, &QPushButton::clicked, this, [this] {
        // The callback is a public member that may be set or emptied after construction, so it is
        // tested at the click; calling an empty std::function throws.
        if (deviceInformation) deviceInformation();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(deviceBtn_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    aniTimer_.setInterval(1000);
    QObject::connect(&aniTimer_, &QTimer::timeout, this, [this] { AniTimerTimer(); });
    if (system_) system_->OnNewValues = [this] { UpdateSystemInformation(); };
}

TAboutDlg::~TAboutDlg() {
    // This runs before the members are destroyed, so system_ can no longer call into a dialog that
    // is being torn down.
    if (system_) system_->OnNewValues = nullptr;
}

void TAboutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Combined with the present state, so a button the caller has disabled stays disabled. The
    // callback has to be set before the dialog is shown, or the button goes grey.
    deviceBtn_->setEnabled(deviceBtn_->isEnabled() && static_cast<bool>(deviceInformation));
    // Phase 0 and the lying picture are set together, so the first tick shows the lifted one.
    phase_ = 0;
    picture_->setPixmap(AnimationPicture(QApplication::windowIcon().isNull()
                                             ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                             : QApplication::windowIcon(),
                                         false));
    aniTimer_.start();
    tabs_->setCurrentIndex(0);
    if (system_) system_->Refresh();
    // Called directly as well, so the label is filled with the texts as they stand without relying
    // on OnNewValues.
    UpdateSystemInformation();
}

void TAboutDlg::closeEvent(QCloseEvent* event) {
    aniTimer_.stop();
    QDialog::closeEvent(event);
}

// Flips the phase between 0 and 1. The icon is fetched again at each step, so a changed window
// icon shows up at the next tick.
void TAboutDlg::AniTimerTimer() {
    phase_ = 1 - phase_;
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                           : QApplication::windowIcon();
    picture_->setPixmap(AnimationPicture(icon, phase_ == 1));
}

void TAboutDlg::UpdateSystemInformation() {
    if (!system_) return;
    const SystemTexts& t = system_->Texts();
    // clock_ also remembers an empty result, so later updates do not measure again. Without
    // "Pentium" in the text, measureMegahertz is not called at all and 0 stands in for it.
    if (!clock_) clock_ = ProcessorClockText(t.CPU, t.CPU.find("Pentium") != std::string::npos ? measureMegahertz() : 0);
    const QStringList lines = {
        QStringLiteral("System: ") + toQ(t.FullWinVersion),
        QStringLiteral("Computername: ") + (t.ComputerName.empty() ? QStringLiteral("n/a") : toQ(t.ComputerName)),
        QStringLiteral("Physikalischer Speicher: ") + toQ(t.TotalPhys) + QStringLiteral(", frei: ") + toQ(t.AvailPhys),
        QStringLiteral("Speicherauslastung: ") + toQ(t.MemLoadPercent),
        QStringLiteral("Prozessoren: ") + toQ(t.NumCPUs),
        QStringLiteral("Virtueller Speicher: ") + toQ(t.TotalVirtual) + QStringLiteral(", frei: ") +
            toQ(t.AvailVirtual),
        QStringLiteral("Auslagerungsdatei: ") + toQ(t.TotalPageFile) + QStringLiteral(", frei: ") +
            toQ(t.AvailPageFile),
        QStringLiteral("Nutzer: ") + toQ(t.UserName),
        QStringLiteral("Prozessor: ") + toQ(t.CPU) + *clock_,
        QStringLiteral("Bildschirm: ") + toQ(t.ScreenWidth) + QStringLiteral("x") + toQ(t.ScreenHeight),
    };
    systemText_->setText(lines.join(QLatin1Char('\n')));
}

} // namespace kalmora
