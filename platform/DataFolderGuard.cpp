// The data folder in use, known by its name and by what stands there.

#include "platform/DataFolderGuard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace kalmora::paths {

namespace {

struct HeldDataFolderState {
    std::mutex mutex;
    std::string path;      // ending in "/"; empty: none held
    bool link = false;     // a link of the user's stood at the name when it was held
    std::string linkText;  // what that link said
    uid_t owner = 0;       // the folder's owner when it was held
    bool gone = false;     // at the last look
    std::uint64_t spells = 0;
    std::uint64_t writesRefused = 0;
    std::uint64_t refusals = 0; // reads and writes
};

HeldDataFolderState& heldDataFolderState() {
    // Never destroyed: a disk's thread that outlives the end of main() still asks it.
    static HeldDataFolderState& state = *new HeldDataFolderState;
    return state;
}

std::string folderName(const std::string& held) {
    std::string name = held;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// Whether the held folder stands at its name now (the lock held).
bool heldFolderInPlace(const HeldDataFolderState& h) {
    const std::string name = folderName(h.path);
    struct stat at{};
    if (::lstat(name.c_str(), &at) != 0) return false;
    if (S_ISLNK(at.st_mode)) {
        // Only the user's own link that stood there when the folder was held, saying the same.
        if (!h.link || at.st_uid != ::getuid()) return false;
        std::error_code ec;
        const fs::path says = fs::read_symlink(name, ec);
        if (ec || says.string() != h.linkText) return false;
    }
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == ::getuid() || st.st_uid == h.owner;
}

// Looks at the held folder (the lock held) and counts a new spell of its absence.
void lookAtHeldFolder(HeldDataFolderState& h) {
    if (h.path.empty()) {
        h.gone = false;
        return;
    }
    const bool gone = !heldFolderInPlace(h);
    if (gone && !h.gone) ++h.spells;
    h.gone = gone;
}

bool inHeldFolder(const HeldDataFolderState& h, const std::string& path) {
    if (h.path.empty()) return false;
    return path.starts_with(h.path) || path == folderName(h.path);
}

} // namespace

void holdDataFolder(const fs::path& folder) {
    HeldDataFolderState& h = heldDataFolderState();
    std::lock_guard lock(h.mutex);
    h.gone = false;
    h.link = false;
    h.linkText.clear();
    std::string name = folder.string();
    struct stat st{};
    if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        h.path.clear();
        return;
    }
    if (name.back() != '/') name += '/';
    h.path = name;
    h.owner = st.st_uid;
    struct stat at{};
    if (::lstat(folderName(name).c_str(), &at) == 0 && S_ISLNK(at.st_mode)) {
        std::error_code ec;
        h.linkText = fs::read_symlink(folderName(name), ec).string();
        h.link = !ec;
    }
}

void releaseDataFolder() {
    HeldDataFolderState& h = heldDataFolderState();
    std::lock_guard lock(h.mutex);
    h.path.clear();
    h.gone = false;
    h.writesRefused = 0;
}

std::string heldDataFolder() {
    HeldDataFolderState& h = heldDataFolderState();
    std::lock_guard lock(h.mutex);
    return h.path;
}

DataFolderLook lookAtDataFolder() {
    HeldDataFolderState& h = heldDataFolderState();
    std::lock_guard lock(h.mutex);
    lookAtHeldFolder(h);
    return {h.gone, h.spells, h.writesRefused};
}

std::uint64_t dataFolderRefusals() {
    HeldDataFolderState& h = heldDataFolderState();
    std::lock_guard lock(h.mutex);
    return h.refusals;
}

bool dataFolderRefuses(const fs::path& path, bool write) {
    HeldDataFolderState& h = heldDataFolderState();
    std::lock_guard lock(h.mutex);
    if (!inHeldFolder(h, path.string())) return false;
    lookAtHeldFolder(h);
    if (!h.gone) return false;
    if (write) ++h.writesRefused;
    ++h.refusals;
    errno = ENOENT;
    return true;
}

} // namespace kalmora::paths
