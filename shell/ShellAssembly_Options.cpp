// Binds the OptionCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/OptionCommands.h"

namespace kalmora {

void ShellAssembly::bindOptionCommands() {
    optionCommands_ = std::make_unique<OptionCommands>(*ctx_);
}

} // namespace kalmora
