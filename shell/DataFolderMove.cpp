/*
 * Answers false for every request and leaves both folders as they are.
 */
#include "shell/TMainMoreDlgs.h"

namespace kalmora {

bool TMainMoreDlgs::MoveDataFolder(const std::string&, const std::string&, bool) {
    return false;
}

} // namespace kalmora
