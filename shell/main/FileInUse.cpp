/*
 * Tells whether a program is running by resolving its path and comparing it with the "exe" link of
 * each process directory.
 */
#include "shell/main/FileInUse.h"

#include <cctype>
#include <system_error>

namespace kalmora {

bool IsFileInUse(const std::filesystem::path& file, const std::filesystem::path& procRoot) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    if (ec) return false;
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Process directories are named by their number, so entries such as "self" or "meminfo"
        // are skipped.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        // A separate error code keeps one unreadable link, such as that of another user's process,
        // from ending the loop.
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        if (!linkError && exe == target) return true;
    }
    return false;
}

} // namespace kalmora
