/*
 * Starts helper programs as detached processes and maintains the user's own program entries in the
 * tray menu. Each starter works out a path, passes it to the launcher and shows a message if
 * nothing could be started. The program list lives in the settings: the dialog changes it, it is
 * saved or read back, and the menu is rebuilt from it. Menu items carry only an index into that
 * list, so the menu has to be rebuilt whenever the list changes.
 */
#include "shell/commands/ToolCommands.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MenuImages.h"
#include "shell/windows/ProgramsDlgs.h"
#include "shell/main/TMain.h"

namespace kalmora {

// The addresses are built from programDir_, since the parameter has already been moved from; this
// relies on programDir_ being declared first.
ToolCommands::ToolCommands(ShellContext& ctx, IProcessLauncher& launcher, std::filesystem::path programDir)
    : ctx_(ctx), launcher_(launcher), programDir_(std::move(programDir)), addresses_(programDir_) {
    // Qt returns an empty string for a program that is not in the search path, and the callers
    // test for that.
    findExecutable = [](const std::string& name) {
        return fromQ(QStandardPaths::findExecutable(toQ(name)));
    };
    ctx_.actions.bind("Taschenrechner1", this, &ToolCommands::Taschenrechner1Click);
    ctx_.actions.bind("IPKonfigurationstarten1", this, &ToolCommands::OpenIPConfig);
    ctx_.actions.bind("SystemsteuerungModemsffnen1", this, &ToolCommands::OpenModemControlPanel);
    ctx_.actions.bind("KalmoraVolumetra", this, &ToolCommands::KalmoraVolumetraClick);
    // Connected directly, since this is a tool button of the main window and not a named action.
    QObject::connect(ctx_.main.VolumetraBtn, &QToolButton::clicked, this, [this] { VolumetraBtnClick(); });
    ctx_.actions.bind("Tresorix1", this, &ToolCommands::Tresorix1Click);
    ctx_.actions.bind("Adrelia1", this, &ToolCommands::Adrelia1Click);
    ctx_.actions.bind("Briefkron1", this, &ToolCommands::Briefkron1Click);
    ctx_.actions.bind("mnuItemEditPrograms", this, &ToolCommands::mnuItemEditProgramsClick);
}

const std::vector<std::string>& ToolCommands::Calculators() {
    static const std::vector<std::string> names = {"gnome-calculator", "kcalc", "galculator", "xcalc"};
    return names;
}

void ToolCommands::Taschenrechner1Click() {
    // Takes the first calculator that is installed: without gnome-calculator but with kcalc, kcalc
    // is started. If the one found does not start, the loop ends and the message appears; later
    // names are not tried.
    for (const std::string& name : Calculators()) {
        const std::string path = findExecutable(name);
        if (path.empty()) continue;
        if (launcher_.startDetached(path, {}, "")) return;
        break;
    }
    ctx_.messages.ProgMsgBox("Konnte keinen Taschenrechner öffnen!", "", mkFehler, mbOK);
}

void ToolCommands::OpenIPConfig() { startConnectionEditor("Konnte IP-Konfiguration nicht öffnen!"); }

void ToolCommands::OpenModemControlPanel() {
    startConnectionEditor("Konnte \"Eigenschaften von Modems\" nicht öffnen!");
}

void ToolCommands::startConnectionEditor(const char* failure) {
    // Started and left alone: the window waits for nothing of it.
    const std::string editor = findExecutable(kConnectionEditor);
    // The launcher is asked only when a path was found; both failures lead to the caller's own
    // message.
    if (!editor.empty() && launcher_.startDetached(editor, {}, "")) return;
    ctx_.messages.ProgMsgBox(failure, "", mkFehler, mbOK);
}

// The second argument is the German object of the sentence and must fit the program's gender, as
// in "ihn" for "der Verkehrsmonitor" or the neutral "das Programm".
std::string ToolCommands::notFound(const std::string& missing, const char* it) const {
    return missing + "\rSie können " + it + " von der Webseite " + addresses_.GetHomepageURL() + " herunterladen.";
}

void ToolCommands::KalmoraVolumetraClick() {
    namespace fs = std::filesystem;
    const std::string& stored = ctx_.ini.VolumetraPath;
    // The overload with an error code does not throw; a path that cannot be examined simply counts
    // as no regular file.
    std::error_code ec;
    fs::path program = stored.empty() ? programDir_ / "Volumetra" : fs::path(stored);
    // A stored path that is not a file is taken as a folder: /opt/tools becomes
    // /opt/tools/Volumetra, while a path to an existing file is left alone.
    if (!stored.empty() && !fs::is_regular_file(program, ec)) program /= "Volumetra";
    startSeparate(program, notFound("Der Verkehrsmonitor Volumetra wurde nicht gefunden!", "ihn"));
}

namespace {
// The folder a sibling program's settings name (empty: not installed), with its file.
std::filesystem::path siblingProgram(const std::string& folder, const char* file) {
    // An empty folder must give an empty path. Appending the file name to it would make a relative
    // path that is looked up in the working directory.
    return folder.empty() ? std::filesystem::path() : std::filesystem::path(folder) / file;
}
} // namespace

void ToolCommands::Tresorix1Click() {
    startSeparate(siblingProgram(ctx_.engine.GetPasswordListPath(), "TrX"),
                  notFound("Tresorix wurde nicht gefunden!", "das Programm"));
}

void ToolCommands::Adrelia1Click() {
    startSeparate(siblingProgram(ctx_.engine.GetAddressBookPath(), "AdL"),
                  notFound("Adrelia wurde nicht gefunden!", "das Programm"));
}

void ToolCommands::Briefkron1Click() {
    startSeparate(siblingProgram(ctx_.engine.GetMailerPath(), "bk"),
                  notFound("Briefkron wurde nicht gefunden!", "das Programm"));
}

// An empty path, a missing file and a failed start all end in the same message.
void ToolCommands::startSeparate(const std::filesystem::path& program, const std::string& failure) {
    std::error_code ec;
    if (!program.empty() && std::filesystem::is_regular_file(program, ec) &&
        launcher_.startDetached(program.string(), {}, ""))
        return;
    ctx_.messages.ProgMsgBox(failure, "", mkFehler, mbOK);
}

void ToolCommands::mnuItemEditProgramsClick() {
    // The dialog runs its own event loop, in which the command can arrive again; the flag keeps a
    // second dialog from opening.
    if (programsDialogOpen_) return;
    programsDialogOpen_ = true;
    TProgramsEditDlg dialog(ctx_.ini.Programs, ctx_.messages, &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    ExecModal(dialog);
    // Reset before the check for changes, so that leaving early does not block the command for
    // good.
    programsDialogOpen_ = false;
    if (!dialog.Changed) return;
    // A list that cannot be stored is read back: the menu shows what the next start shows.
    SaveSettingsPart(
        ctx_, [this](TTheRegIniFile& reg) { return settings::SavePrograms(ctx_.ini, reg); },
        [this](TTheRegIniFile& reg) { settings::LoadPrograms(ctx_.ini, reg); });
    // Runs whether the list was saved or read back, because the old items may no longer match it.
    BuildProgramsMenu();
}

void ToolCommands::ClearProgramsMenu() {
    // Deleting a QAction also takes it out of the menus that show it.
    for (QAction* a : programItems_) delete a;
    programItems_.clear();
}

void ToolCommands::BuildProgramsMenu() {
    ClearProgramsMenu();
    QMenu* tray = ctx_.main.KalmoraTrayIconPopup;
    // The "UserPrograms" action marks the insertion point, and its parent is the submenu to fill.
    // If either is absent, the old items are gone and no new ones are added.
    QAction* marker = tray ? tray->findChild<QAction*>(QStringLiteral("UserPrograms")) : nullptr;
    auto* menu = marker ? qobject_cast<QMenu*>(marker->parent()) : nullptr;
    if (!menu) return;
    for (std::size_t i = 0; i < ctx_.ini.Programs.size(); ++i) {
        auto* item = new QAction(toQ(ctx_.ini.Programs[i].Description), menu);
        item->setProperty("tag", static_cast<int>(i));
        item->setIcon(MenuImage(kUserProgramImage));
        // Captures the index, not the entry, so the program is read from the settings at the time
        // of the click.
        QObject::connect(item, &QAction::triggered, this, [this, i] { RunUserProgram(i); });
        // Each item goes directly before the marker, which keeps the settings' order: A, then B,
        // then the marker.
        menu->insertAction(marker, item);
        programItems_.push_back(item);
    }
    // The separator right below "Verwalten...".
    const QList<QAction*> actions = menu->actions();
    // Stops one short of the end because each step also looks at the next action; an empty menu
    // gives no step.
    for (int k = 0; k + 1 < actions.size(); ++k)
        if (actions[k]->objectName() == QLatin1String("mnuItemEditPrograms") && actions[k + 1]->isSeparator())
            actions[k + 1]->setVisible(!ctx_.ini.Programs.empty());
}

void ToolCommands::RunUserProgram(std::size_t index) {
    // The index comes from a menu item and may lie past the end if the list has become shorter.
    if (index >= ctx_.ini.Programs.size()) return;
    const TProgramEntry& entry = ctx_.ini.Programs[index];
    std::vector<std::string> arguments;
    // Splits at spaces but keeps quoted parts together: -a "my file" gives the two arguments -a
    // and my file.
    for (const QString& a : QProcess::splitCommand(toQ(entry.Parameters))) arguments.push_back(fromQ(a));
    // An entry without a command line is not passed to the launcher and goes straight to the
    // message.
    if (!entry.CommandLine.empty() && launcher_.startDetached(entry.CommandLine, arguments, "")) return;
    ctx_.messages.ProgMsgBox("Konnte Programm nicht starten!", "", mkFehler, mbOK);
}

} // namespace kalmora
