/*
 * Compiles stale tariff sources inside a window's own timer tick, so the user sees progress
 * instead of a frozen program. Sources has to be filled before the window is shown, by
 * CheckRateFiles or by the caller. The window passes itself to CompileRateSources as the progress
 * receiver, and busy_ makes closeEvent and done refuse to close until the compile has returned.
 */
#include "dialogs/TTarifConvertUserInfoWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/FormTools.h"

namespace kalmora {

TTarifConvertUserInfoWnd::TTarifConvertUserInfoWnd(const std::filesystem::path& programDir,
                                                   const std::filesystem::path& dataDir, const CoreServices& services,
                                                   QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      reader_(std::make_unique<TRateReaderClass>(programDir, dataDir, services)) {
    setObjectName(QStringLiteral("TarifConvertUserInfoWnd"));
    setWindowTitle(QStringLiteral("Vorbereitung der Tarifinformationen"));
    setFixedSize(433, 81);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bevel);
    auto* layout = new QVBoxLayout(bevel);
    InfoLabel = new QLabel(
        QStringLiteral("Kalmora bereitet die Tarifinformationen vor. Bitte haben Sie etwas Geduld!"), bevel);
    InfoLabel->setWordWrap(true);
    layout->addWidget(InfoLabel);
    ProgressBar = new QProgressBar(bevel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);

    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setInterval(200);
    // The timer repeats, so it is stopped before the compile: pump() runs pending events, and
    // another tick there would start a second compile inside the first.
    connect(ShowTimer, &QTimer::timeout, this, [this] {
        ShowTimer->stop();
        compile();
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centre minus half the window: a 1920 x 1040 area at 0,0 has its centre at 959,519, the
        // 433 x 81 window at 216,40, so it moves to 743,479.
        move(area.center() - rect().center());
    }
}

TTarifConvertUserInfoWnd::~TTarifConvertUserInfoWnd() = default;

bool TTarifConvertUserInfoWnd::CheckRateFiles() {
    reader_->ListStaleRateFiles(Sources);
    return Sources.empty();
}

void TTarifConvertUserInfoWnd::setPercent(int percent) { ProgressBar->setValue(percent); }

void TTarifConvertUserInfoWnd::pump() { QCoreApplication::processEvents(); }

void TTarifConvertUserInfoWnd::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowTimer->start();
}

void TTarifConvertUserInfoWnd::compile() {
    busy_ = true;
    CompileRateSources(*reader_, Sources, this);
    // accept() ends in done(), which returns at once while busy_ is set, so the flag is cleared
    // first.
    busy_ = false;
    accept();
}

void TTarifConvertUserInfoWnd::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TTarifConvertUserInfoWnd::done(int result) {
    if (busy_) return;
    ShowTimer->stop();
    QDialog::done(result);
}

// Takes only the two folders from the given reader. Sources and interval must be set before
// exec(), because the show event starts the timer.
void TariffConvertWindow::ShowModal(TRateReaderClass& reader, const std::vector<std::string>& sources) {
    TTarifConvertUserInfoWnd window(reader.ProgramDir(), reader.DataDir(), services_);
    window.Sources = sources;
    window.ShowTimer->setInterval(ShowDelayMs);
    ApplyFormFont(&window, ini_);
    window.exec();
}

} // namespace kalmora
