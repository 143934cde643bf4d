#pragma once
// The left bar and the window, tool-bar and web commands of the main window.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "shell/main/ShellContext.h"

class QAction;

namespace kalmora {

class IProcessLauncher;
class TRBBarItem;

// The left bar's width: 128 pixels at 96 dots per inch, 138 at any other resolution.
int LeftBarWidth(int dotsPerInch);
// A command's caption as the left bar shows it: without "&", cut before "..", and the five long
// captions shortened.
QString LeftBarCaption(const QString& menuCaption);

class NavigationCommands : public QObject {
    Q_OBJECT
public:
    NavigationCommands(ShellContext& ctx, IProcessLauncher& launcher);
    ~NavigationCommands() override;

    // ---- hooks the assembly fills ----
    // Shows the "Aktueller Status" window, creating it when needed.
    std::function<void()> showCurrentState;
    // Minimises the window to the tray (as "Minimieren").
    std::function<void()> minimize;
    // The screen's resolution in dots per inch; the window's own when empty.
    std::function<int()> dotsPerInch;
    // The program's homepage; the built-in address when empty.
    std::function<std::string()> homepage;

    // ---- the left bar ----
    // "Aktiviert", "Ausschalten" and the expand button: shows or hides the left bar.
    void PanelExpandBtnClick();
    // "Konfiguration...", "Konfigurieren...": the choice of the bar's commands; on OK the list is
    // stored and a shown bar is rebuilt.
    void mnuLVCfgClick();
    // An item of the bar: "Aktueller Status" opens its window, any other runs its command when
    // that is bound and enabled.
    void LeftPanelItemClick(TRBBarItem& item);
    // Reads the bar's commands from the settings (names of no command of the menus are left
    // out) and rebuilds a shown bar. At start-up and after the dial-up menus were rebuilt.
    void ReloadControlList();
    // At the end of the start-up: the stored list, and the bar shown when it was shown last.
    void ShowAtStart();
    bool LeftBarShown() const;

    // ---- window, tool bar and web ----
    // "Kalmora im WWW": the homepage; a failure to open it is reported.
    void WWWClick();
    // "Frequently Asked Questions (WWW)": the homepage's FAQ page, without a message on failure.
    void FAQ1Click();
    // The homepage and its FAQ page as the two commands' hints.
    void SetWebAddresses();
    // The check mark of "Leiste sichtbar" follows the tool bar's visibility.
    void SyncToolbarCheck();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillLeftBar();
    // Opens the address in the command's hint when it is a web or mail address; says so when
    // it is none or no browser opens it.
    void openHint(const char* action);
    int leftBarWidth() const;

    ShellContext& ctx_;
    IProcessLauncher& launcher_;
    int leftBarWidth_ = 0; // the width the bar added to the window's minimum while shown
};

} // namespace kalmora
