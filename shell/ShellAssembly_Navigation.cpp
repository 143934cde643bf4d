// Binds the NavigationCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/NavigationCommands.h"

namespace kalmora {

void ShellAssembly::bindNavigation() {
    navigationCommands_ = std::make_unique<NavigationCommands>(*ctx_);
}

} // namespace kalmora
