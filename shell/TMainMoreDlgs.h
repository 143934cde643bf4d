#pragma once
// The main window's companion: its larger procedures and the dialogs they open. One object,
// made by ShellAssembly after the engine and handed to whoever needs it.

#include <string>

#include "shell/ShellContext.h"

namespace kalmora {

class TMainMoreDlgs {
public:
    explicit TMainMoreDlgs(ShellContext& ctx) : ctx_(ctx) {}

    // The new-user dialog; `forced`: no cancel (the first user). False when cancelled.
    bool AskNewUser(std::string& name, std::string& password, bool forced);
    // Asks for another data folder and stores it; false when the user cancelled.
    bool ChooseDataFolder();
    // The splash window is not shown in this build; closing it does nothing.
    void CloseStartWindow(bool /*wait*/) {}
    // The idle cost text below the month view.
    void UpdateCostText(double amount);
    // Whether the current user holds a right (administrators hold all).
    bool CheckUserRight(int right);

private:
    ShellContext& ctx_;
};

} // namespace kalmora
