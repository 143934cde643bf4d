// Binds the NavigationCommands group into the program.
#include "shell/assembly/ShellAssembly.h"
#include "shell/commands/LiveWindows.h"
#include "shell/commands/NavigationCommands.h"
#include "shell/main/Tray.h"

namespace kalmora {

// Makes the navigation command group and fills its two callbacks. The context and the launcher are
// dereferenced at once; the live windows and the tray must exist by the time a callback runs.
void ShellAssembly::bindNavigation() {
    navigationCommands_ = std::make_unique<NavigationCommands>(*ctx_, *services_.launcher);
    NavigationCommands& n = *navigationCommands_;
    n.showCurrentState = [this] { liveWindows_->ShowCurrentStateWindow(); };
    n.minimize = [this] { tray_->PopupMinimizeClick(); };
}

} // namespace kalmora
