#pragma once
// "Über Kalmora...": version, support links and the system information.

#include <QDialog>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace kalmora {

class IMessages;
class IProcessLauncher;
class ISound;
class TSystemInfo;
class THTTPLabel;

struct AboutInfo {
    // The program file's version a.b.c.d; none: unknown.
    std::optional<std::array<int, 4>> version;
    std::string compileDate;   // "vom " + this
    std::string supportEMail;  // the address behind "E-Mail an den Support"
    std::string homepage;      // the address behind "Kalmora im WWW"
    std::string resellerName;  // empty: none
};

// "Version 3.75 [3.75.0.1100]": b with at least two digits, d with at least four; unknown: "Version ".
QString AboutVersionText(const std::optional<std::array<int, 4>>& version);
// The processor clock behind the processor text: " %3.0f MHz" of `megahertz`, only for a
// processor text containing "Pentium"; otherwise "".
QString ProcessorClockText(const std::string& cpu, double megahertz);
// The clock of the first processor as /proc/cpuinfo gives it ("cpu MHz"); 0 when unknown.
double ReadProcessorMegahertz(const std::string& cpuinfoPath = "/proc/cpuinfo");

class TAboutDlg : public QDialog {
public:
    // `messages` tells why a link could not be opened.
    TAboutDlg(AboutInfo info, std::unique_ptr<TSystemInfo> system, IProcessLauncher* launcher, ISound* sound,
              IMessages& messages, QWidget* parent = nullptr);
    ~TAboutDlg() override;

    // "Geräte&information" (the caller may disable it); empty: the button is disabled.
    std::function<void()> deviceInformation;
    // The processor clock, measured at most once per about box (tests count the reads).
    std::function<double()> measureMegahertz = [] { return ReadProcessorMegahertz(); };

    void UpdateSystemInformation();
    // One step of the animation: the picture swaps.
    void AniTimerTimer();
    QTimer& AniTimer() { return aniTimer_; }
    int AnimationPhase() const { return phase_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:

    AboutInfo info_;
    std::unique_ptr<TSystemInfo> system_;
    QTimer aniTimer_;
    int phase_ = 0;
    std::optional<QString> clock_;
    QLabel* picture_;
    QLabel* systemText_;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    QPushButton* deviceBtn_;
};

} // namespace kalmora
