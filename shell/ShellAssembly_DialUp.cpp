// Binds the DialUpCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/DialUpCommands.h"

namespace kalmora {

void ShellAssembly::bindDialUpCommands() {
    dialUpCommands_ = std::make_unique<DialUpCommands>(*ctx_);
}

} // namespace kalmora
