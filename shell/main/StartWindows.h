#pragma once
// The small windows of start-up and the help menu: the splash window, the tips window
// "Kalmora Tipps & Tricks" and the list of command-line switches.

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QEventLoop;
class QLabel;
class QPushButton;

namespace kalmora {

class IHelp;
class TIniEntries;

// Borderless, 400 × 247, centred, always on top. Shown for at least 2.6 s unless `MayClose`
// is set: a close before that waits (the event loop keeps running) until the time is up. It
// never stands in front of another window of the program: it goes the moment one is shown.
class TStartWindow : public QWidget {
public:
    static constexpr int kMinimumShowMs = 2600;

    explicit TStartWindow(QWidget* parent = nullptr);
    ~TStartWindow() override;

    bool MayClose = false;
    QTimer& StartUpWaitTimer() { return startUpWaitTimer_; }

    // The timer's end: the splash may close from now on.
    void StartUpWaitTimerTimer();
    // A click on the window: it closes at once.
    void CancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override; // the other windows' show

private:
    QTimer startUpWaitTimer_;
    QEventLoop* waiting_ = nullptr; // the close waiting for the timer
};

// The tip with the number `index` (1 to 26); any other number gives tip 1.
QString TipText(int index);

// Modeless; shows the next tip at once. "OK" (and Esc) stores the check box and the index of the
// next tip through `save`; the window's close box stores nothing.
class TDoYouKnowDlg : public QDialog {
public:
    TDoYouKnowDlg(TIniEntries& ini, std::function<void()> save, QWidget* parent = nullptr);

    void NextTipBtnClick();
    void OKBtnClick();

    QLabel* TipLabel() const { return tipLabel_; }
    QCheckBox* TipsChkBox() const { return tipsChkBox_; }

protected:
    void keyPressEvent(QKeyEvent* event) override; // Esc is the OK button

private:
    TIniEntries& ini_;
    std::function<void()> save_;
    QLabel* tipLabel_;
    QCheckBox* tipsChkBox_;
};

// "Wichtige Kommandozeilenparameter": fixed texts, "Schließen" and "Hilfe".
class TCMDLineParamDlg : public QDialog {
public:
    TCMDLineParamDlg(IHelp* help, QWidget* parent = nullptr);
    void HelpBtnClick();

private:
    IHelp* help_;
};

} // namespace kalmora
