#pragma once
// The dialogs of the automatic disconnect:
//   TDialupNetworkAutoDisconnectsDlg  "Automatische Trennung...": the four kinds of rule.
//   TAutoDisconnectDlg                "Automatische Verbindungstrennung": the download window
//                                     whose closing ends the connection.
//   TShutdownInfoDlg                  "Computer herunterfahren": a countdown the user can abort.
//   TUniversalDiscDlg                 "Trennung der Verbindung": a budget rule hung up.
// The countdowns run on one-second timers whose handlers are public, so tests tick them.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/WindowSystem.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTabWidget;
class QTimer;

namespace kalmora {

class IMessages;
struct TDialUpNetworkConnection;

class TDialupNetworkAutoDisconnectsDlg : public QDialog {
    Q_OBJECT
public:
    // `money` formats an amount with the currency; `currency` is the symbol after the amounts.
    TDialupNetworkAutoDisconnectsDlg(std::function<std::string(double)> money, QString currency,
                                     QWidget* parent = nullptr);
    void Load(const TDialUpNetworkConnection& d);
    // Takes the values back (DisconnectAt from the time field, in seconds of the day).
    void Store(TDialUpNetworkConnection& d) const;
    // The time text as seconds (hours × 3600 + minutes × 60; no number gives 0), and back as
    // "hh:mm" with hours above 23 giving 0.
    static std::int32_t TimeFieldSeconds(const QString& text);
    static QString TimeFieldText(std::int32_t seconds);
    void NormaliseTimeField();
    void UpdateState();
    // The help topic of the page shown.
    std::uint32_t HelpTopic() const;
    std::function<void(std::uint32_t topic)> showHelp;

    QTabWidget* Pages = nullptr;
    QSlider *AvailTimeSlider = nullptr, *MinTrackBar = nullptr, *ChargeTrackBar = nullptr;
    QLabel *AvailTimeLabel = nullptr, *MinLabel = nullptr, *ChargeLabel = nullptr;
    QCheckBox *TrayIconActiveChkBox = nullptr, *ActivateChkBox = nullptr, *DiscTimeChkBox = nullptr,
              *ShutDownChkBox = nullptr, *ForceShutDownChkBox = nullptr, *discBudgetChkBox = nullptr;
    QLineEdit* DiscTimeEdit = nullptr;
    QRadioButton *BudgetOverrunChkBox = nullptr, *DayRateOverrunChkBox = nullptr, *MonthRateOverrunChkBox = nullptr;
    QLineEdit *DayBudgetEdit = nullptr, *MonthBudgetEdit = nullptr;
    QLabel *DayCurrency = nullptr, *MonthCurrency = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sliderLabels();
    std::function<std::string(double)> money_;
};

class TAutoDisconnectDlg : public QDialog {
    Q_OBJECT
public:
    using WindowId = IWindowSystem::WindowId;
    // `mainWindow`: the program's main window (never a download window).
    TAutoDisconnectDlg(IWindowSystem& windows, IMessages* messages, WindowId mainWindow, QWidget* parent = nullptr);
    ~TAutoDisconnectDlg() override;

    WindowId Target = 0;
    std::int32_t TargetStyle = 0;
    bool Shutdown = false;
    int DisconnectDelay = 10, ShutdownDelay = 15;
    // This dialog's own window on the desktop (its native id unless a test sets another).
    WindowId SelfWindow = 0;

    // "&Aktivieren".
    void Activate();
    bool SelectionRunning() const;
    // The selection timer's handler (every 500 ms while it runs).
    void AutoDisconnectShowTimerTimer();
    // Shows the second page for a window chosen before.
    void ShowChosen();
    // The form font of the seconds prompt behind the two time buttons.
    bool Office97Font = false;
    std::function<void()> beep;

    QStackedWidget* InfoNotebook = nullptr;
    QPushButton *ActivateBtn = nullptr, *OKBtn = nullptr;
    QLabel *WindowName = nullptr, *UserInfoText = nullptr;
    QCheckBox *DisconnectChkBox = nullptr, *ShutdownChkBox = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    IWindowSystem& windows_;
    IMessages* messages_;
    WindowId main_;
    QTimer* selection_ = nullptr;
    int ticks_ = 0;
};

class TShutdownInfoDlg : public QDialog {
    Q_OBJECT
public:
    // The results: the countdown ran out, or the user aborted.
    enum : int { CountdownOver = 2, Aborted = 3 };
    explicit TShutdownInfoDlg(QWidget* parent = nullptr);
    int Seconds = 15;
    // Caption and the texts left and right of the count; empty keeps the window's own.
    void SetTexts(const QString& caption, const QString& left, const QString& right);
    // One second of the countdown.
    void Tick();
    QLabel *LeftLabel = nullptr, *CountLabel = nullptr, *RightLabel = nullptr;
    QPushButton* AbortBtn = nullptr;
    QTimer* Timer = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
};

// The countdown as the main window asks it: true unless the user aborted. Seconds 0 keep 15.
bool ConfirmCountdown(QWidget* parent, const QString& caption, const QString& left, const QString& right, int seconds);

class TUniversalDiscDlg : public QDialog {
    Q_OBJECT
public:
    TUniversalDiscDlg(const QString& caption, const QString& text, QWidget* parent = nullptr);
};

// Shows the notice (why a connection was cut) without waiting; it frees itself when closed.
TUniversalDiscDlg* ShowUniversalDiscDlg(const QString& caption, const QString& text, QWidget* parent = nullptr);

} // namespace kalmora
