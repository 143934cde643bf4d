// Binds the EntryCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/EntryCommands.h"

namespace kalmora {

void ShellAssembly::bindEntryCommands() {
    entryCommands_ = std::make_unique<EntryCommands>(*ctx_);
}

} // namespace kalmora
