#pragma once
// The tools and the user's own programs: the calculator, the maker's separate programs and the
// tray submenu "Programme" with its dialog.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/main/ShellContext.h"

class QAction;

namespace kalmora {

class IProcessLauncher;

class ToolCommands : public QObject {
    Q_OBJECT
public:
    ToolCommands(ShellContext& ctx, IProcessLauncher& launcher, std::filesystem::path programDir);

    void Taschenrechner1Click();
    // The maker's separate programs, looked for by base name in the program folder.
    void KalmoraVolumetraClick() { startSeparate("Volumetra"); }
    void Tresorix1Click() { startSeparate("TrX"); }
    void Adrelia1Click() { startSeparate("AdL"); }
    void Briefkron1Click() { startSeparate("bk"); }

    // "Verwalten...": the programs dialog; a changed list is saved and the menu rebuilt.
    void mnuItemEditProgramsClick();
    // The user programs under "Programme", in the settings' order; the separator below
    // "Verwalten..." shows only with at least one program.
    void BuildProgramsMenu();
    void ClearProgramsMenu();
    void RunUserProgram(std::size_t index);

    // The calculators looked for, in order, and how a name is found (tests replace it).
    static const std::vector<std::string>& Calculators();
    std::function<std::string(const std::string&)> findExecutable;

private:
    void startSeparate(const std::string& baseName);

    ShellContext& ctx_;
    IProcessLauncher& launcher_;
    std::filesystem::path programDir_;
    std::vector<QAction*> programItems_;
    bool programsDialogOpen_ = false;
};

} // namespace kalmora
