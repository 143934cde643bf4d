// Binds the NavigationCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/LiveWindows.h"
#include "shell/NavigationCommands.h"
#include "shell/Tray.h"

namespace kalmora {

void ShellAssembly::bindNavigation() {
    navigationCommands_ = std::make_unique<NavigationCommands>(*ctx_, *services_.launcher);
    NavigationCommands& n = *navigationCommands_;
    n.showCurrentState = [this] { liveWindows_->ShowCurrentStateWindow(); };
    n.minimize = [this] { tray_->PopupMinimizeClick(); };
}

} // namespace kalmora
