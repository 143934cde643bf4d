#pragma once
// The data folder in use, held from the start on by its name and by what it is, not by its inode:
// a folder restored from a backup, put back by a sync tool, a share mounted again or a copy
// bind-mounted over the name is the same folder. It is not in its place only while its name is
// missing or names no folder, while a link stands there that is not the user's or was not there
// (or said something else) when the folder was held, or while the folder there belongs to neither
// the user nor the owner it had. Every file function of Paths.h that reads or writes a file by its
// name asks first (dataFolderRefuses), on whatever thread it runs: nothing is read, created or
// written in a held folder that is not in its place, and nothing through a link planted at its
// name.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kalmora::paths {

namespace fs = std::filesystem;

// Holds nothing when `folder` is no folder; releaseDataFolder lets go.
void holdDataFolder(const fs::path& folder);
void releaseDataFolder();
// The held folder, ending in "/"; empty while none is held.
std::string heldDataFolder();
// What a look at the held folder found: whether it is not in its place now; how many times it
// was found gone after it had been in its place (a spell, counted once however many looks find
// it so); how many writes in it were refused since it was first held.
struct DataFolderLook {
    bool gone = false;
    std::uint64_t spells = 0;
    std::uint64_t writesRefused = 0;
};
// Looks at the held folder now (nothing held: never gone).
DataFolderLook lookAtDataFolder();
// Whether `path` lies in the held folder while that one is not in its place: true (errno ENOENT;
// a `write` refused is counted), false for every other path and while it is in its place.
bool dataFolderRefuses(const fs::path& path, bool write);
// How many reads and writes dataFolderRefuses has refused so far, without a look: work that
// compares it before and after knows that its folder was not in its place while it ran, however
// it stands now.
std::uint64_t dataFolderRefusals();

} // namespace kalmora::paths
