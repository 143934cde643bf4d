#pragma once
// The main window's automatic disconnect and shutdown: after a chosen download window closes,
// shortly before the end of a charge unit (a switch for the running connection, or after a
// minimum duration or charge), and at a fixed time of day ("DisconnectAt"), each after a
// countdown the user can abort and optionally followed by switching the computer off (through
// ShutdownWindows, which reaches systemd-logind). Also the immediate disconnect and the
// recognition of a dial-up connection that enables these commands.
//
// The two one-second timers are QTimers whose handlers are public; the countdown window, the
// settings dialog and the download dialog are hooks, so tests run the rules with a fake clock and
// scripted answers; what the rules reach elsewhere in the program is IAutoDisconnectLinks.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/qt/WindowSystem.h"
#include "shell/main/ShellContext.h"

class QString;
class QWidget;

namespace kalmora {

class TTrayIcon95;
struct TDialUpNetworkConnection;

// What the automatic disconnect reaches in the rest of the program; implemented once by the shell.
class IAutoDisconnectLinks {
public:
    virtual ~IAutoDisconnectLinks() = default;
    // The main window's tray icon of that name (null while there is none).
    virtual TTrayIcon95* NamedTrayIcon(const char* name) = 0;
    // True when the logged-on user holds `right`; a refusal has shown its message.
    virtual bool CheckUserRight(int right) = 0;
    // Saves the dial-up settings section.
    virtual void SaveDialUpSettings() = 0;
    // The services of a data connection (mail and clock checks).
    virtual void StartInternetServices() = 0;
    // Opens the local start page `url` (through the browser timer).
    virtual void OpenStartPage(const std::string& url) = 0;
    // "Alle Internetoptionen für die nächste Verbindung ausschalten" is on.
    virtual bool InternetOptionsOff() = 0;
    // The end-of-unit switch went off: a pending request of another program is forgotten.
    virtual void ClearVolumetraRequest() = 0;
};

class AutoDisconnect : public QObject {
    Q_OBJECT
public:
    AutoDisconnect(ShellContext& ctx, IWindowSystem* windows, IAutoDisconnectLinks& links);

    // ---- the windows: set by the assembly to the program's own, scripted by tests ----
    // The countdown window: true unless the user aborted. Empty texts keep the window's own.
    // Empty: no countdown is shown and it counts as confirmed.
    std::function<bool(const QString& caption, const QString& left, const QString& right, int seconds)> confirmCountdown;
    // The settings dialog "Automatische Trennung...": true on "Speichern" (the values are in ini).
    // Empty: the command changes nothing.
    std::function<bool(TDialUpNetworkConnection& values)> runSettingsDialog;
    // The download dialog: fills the chosen window; false when cancelled.
    struct DownloadChoice {
        IWindowSystem::WindowId window = 0;
        std::int32_t style = 0;
        bool shutdown = false;
        int disconnectSeconds = 10, shutdownSeconds = 15;
        bool armed = false; // a window is armed already (the dialog shows it)
    };
    // Empty: the command counts as cancelled.
    std::function<bool(DownloadChoice& choice)> runDownloadDialog;
    std::string programDir;

    // ---- commands ----
    void AutoDisconnectCfg1Click();
    void AutoDisconnectClick();
    void AutoDisconnectTimerTimer();
    void AutoDisconnectEndUnit1Click();
    // The metering tick's rule (while "Autom. Trennung nach Download..." is enabled and
    // "DisconnectAfterEnabled" is on). After the user aborted its countdown it is not asked
    // again for this connection.
    void AutoDisconnectBeforeUnitEnd(std::int32_t secondsLeft, std::int32_t duration, double total);
    void DiscTimeControledTimerTimer();
    void DataConnectionDetected();
    void mnuDisconnectNowClick();
    void DisconnectNowTrayIconDblClick();
    // The metering tick: the before-unit-end rule and the dial-up recognition.
    void Tick(std::int32_t secondsLeft, std::int32_t duration, double total);
    // The end of a connection: the per-connection state is cleared, the time-controlled
    // timer runs again when it is on.
    void ConnectionEnded();
    // Whether the time-controlled timer is armed (the settings at start-up).
    void ArmTimeControl();
    // The double clicks of the three tray icons (once they exist).
    void BindTrayIcons();

    QTimer AutoDisconnectTimer, DiscTimeControledTimer;

    // State of the running connection and of the download disconnect.
    IWindowSystem::WindowId DownloadWindow = 0;
    std::int32_t DownloadWindowStyle = 0;
    bool DownloadShutdown = false;
    int DownloadDisconnectSeconds = 10, DownloadShutdownSeconds = 15;
    bool StartPageOpened = false;
    std::string LocalStartURL;
    bool MinuteOnline = false, MinuteOnlineForServices = false;
    bool BeforeUnitEndDeclined = false;

private:
    bool connected() const;
    bool hangUp(bool report);
    bool countdown(const char* caption, const char* left, const char* right, int seconds);
    // The shutdown countdown of `seconds` and the power-off, whose refusal is told when logind
    // has answered; false when the user aborted.
    bool shutdown(bool force, int seconds);
    bool actionEnabled(const char* name) const;
    bool actionChecked(const char* name) const;
    TTrayIcon95* icon(const char* name) const;

    ShellContext& ctx_;
    IWindowSystem* windows_;
    IAutoDisconnectLinks& links_;
    bool settingsOpen_ = false, downloadOpen_ = false;
    bool powerOffPending_ = false; // asked for, logind has not answered yet
    bool flashOn_ = false;
    std::int64_t firedMinute_ = -1; // the minute "DisconnectAt" last fired (once per minute)
};

} // namespace kalmora
