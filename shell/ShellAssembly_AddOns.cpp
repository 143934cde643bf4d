// Binds the AddOnCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/AddOnCommands.h"

namespace kalmora {

void ShellAssembly::bindAddOns() {
    addOnCommands_ = std::make_unique<AddOnCommands>(*ctx_);
}

} // namespace kalmora
