#pragma once
// The tools and the user's own programs: the calculator, the desktop's connection editor, the
// maker's separate programs and the tray submenu "Programme" with its dialog.

#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/main/Homepage.h"
#include "shell/main/ShellContext.h"

class QAction;

namespace kalmora {

class IProcessLauncher;

class ToolCommands : public QObject {
    Q_OBJECT
public:
    ToolCommands(ShellContext& ctx, IProcessLauncher& launcher, std::filesystem::path programDir);

    void Taschenrechner1Click();
    // "IP-Konfiguration öffnen..." and "Modemeigenschaften öffnen...": NetworkManager's connection
    // editor, which holds both; where it is not installed, each says so in its own words.
    void OpenIPConfig();
    void OpenModemControlPanel();
    static constexpr const char* kConnectionEditor = "nm-connection-editor";

    // The maker's separate programs. The traffic monitor lives in its stored folder (the program
    // folder when none is stored; a stored path that names the program itself is taken as it
    // is), the other three in the folders their own settings name. One that is missing or does
    // not start is named, with where to get it.
    void KalmoraVolumetraClick();
    void VolumetraBtnClick() { KalmoraVolumetraClick(); }
    void Tresorix1Click();
    void Adrelia1Click();
    void Briefkron1Click();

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
    void startSeparate(const std::filesystem::path& program, const std::string& failure);
    // `missing`, and that `it` can be had from the maker's web site.
    std::string notFound(const std::string& missing, const char* it) const;
    void startConnectionEditor(const char* failure);

    ShellContext& ctx_;
    IProcessLauncher& launcher_;
    std::filesystem::path programDir_;
    TProductAddresses addresses_; // where the maker's programs are to be had
    std::vector<QAction*> programItems_;
    bool programsDialogOpen_ = false;
};

} // namespace kalmora
