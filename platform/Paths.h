#pragma once
// Where things live on Linux, and file helpers shared by every store.
//   configuration folder  $KALMORA_CONFIG_DIR, else $XDG_CONFIG_HOME/kalmora, else ~/.config/kalmora
//   program folder        $KALMORA_PROGRAM_DIR, else <prefix>/share/kalmora beside the executable,
//                         else resources/ of the source tree (read-only in every case)
//   "AppData"             $XDG_DATA_HOME, else ~/.local/share; default data folder "AppData"/Kalmora
//   documents folder      the desktop's (platform/qt/DocumentsFolder.h)
//   state folder          $XDG_STATE_HOME/kalmora, else ~/.local/state/kalmora (0700, owner checked);
//                         the temporary folder of the program, which survives a reboot
//   runtime folder        $XDG_RUNTIME_DIR/kalmora, else <state folder>/run (lock file, local socket)

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kalmora::paths {

namespace fs = std::filesystem;

fs::path homeDir();
fs::path configDir();   // created on demand (0700)
fs::path programDir();
fs::path appDataDir();
fs::path defaultDataDir();
fs::path stateDir();    // created on demand (0700); throws std::runtime_error when owned by another user
fs::path runtimeDir();  // created on demand (0700)

// Ensures a private folder: creates it with mode 0700, checks that the current user owns it.
bool ensurePrivateDir(const fs::path& dir, std::string* error = nullptr);

// Finds `name` in `dir`: exact spelling first, then without regard to case (see equalsNoCase).
std::optional<fs::path> findFileNoCase(const fs::path& dir, std::string_view name);
// The path to use for `name` in `dir`: the existing file of any case, else dir/name as spelled.
fs::path resolveNoCase(const fs::path& dir, std::string_view name);

// Reads a whole file; nullopt when it cannot be opened or read, or is a folder.
std::optional<std::string> readFile(const fs::path& file);
// How the permissions of a replacement are chosen.
//   Keep:  a file that is replaced keeps its mode; a new file gets `mode` less the umask. A
//          private `mode` (no group or other bits) also takes those bits from a kept mode.
//   Exact: the file gets `mode` as given (a copy that carries the mode of its source).
enum class ModeRule { Keep, Exact };
// Replaces a whole file atomically: writes a unique temporary file beside it, flushes it
// to disk and renames it over the target. The old file stays intact on any failure.
// The temporary is named "." + file name + "." + six characters (see isInterruptedWrite).
bool writeFileAtomic(const fs::path& file, std::string_view data, unsigned mode = 0666,
                     ModeRule rule = ModeRule::Keep);
// The same with the content written by `fill` into the open temporary file (false: give up).
bool replaceFileAtomic(const fs::path& file, const std::function<bool(int fd)>& fill, unsigned mode = 0666,
                       ModeRule rule = ModeRule::Keep);
// The permissions a replacement of `file` gets under `rule` (see ModeRule).
unsigned replacementMode(const fs::path& file, unsigned mode, ModeRule rule = ModeRule::Keep);
// The process's umask, read without changing it.
unsigned currentUmask();

// Why `file` cannot be used, as a German sentence naming the file ("Die Datei „…“ ist nicht
// vorhanden."; a folder; not readable; with `execute`: not executable); empty when it can.
std::string whyUnusable(const fs::path& file, bool execute);

// The name of a copy of a damaged file beside it: its name + ".defekt-" + the local date and
// time of the program's clock as "yyyymmdd-hhmmss" (+ "-n" where that name is taken).
fs::path asidePath(const fs::path& file);
// Copies a damaged file aside under asidePath; an earlier copy is never overwritten. The copy's
// path, empty when no copy could be made.
fs::path copyAside(const fs::path& file);

// Whether a file name is one of the temporaries that a write of ours leaves when it is
// interrupted: "." + name + "." + six characters (writeFileAtomic, makeUniqueFile with such a
// prefix) or "." + name + ".sort-" + six characters (the sort of a period file), where the
// name holds an extension. Such a file is never data.
bool isInterruptedWrite(std::string_view fileName);
// Removes the temporaries of interrupted writes (isInterruptedWrite) from a folder; only
// regular files, not below. Returns the number removed.
int removeInterruptedWrites(const fs::path& dir);
// Writes all of `data` to `fd` (interrupted writes are resumed); false on an error.
bool writeAll(int fd, std::string_view data);
// Flushes a folder's entries (after a rename into it) to disk; errors are ignored.
void syncFolder(const fs::path& dir);
// A unique new file in `dir` (mkstemp); returns its path, empty on failure.
fs::path makeUniqueFile(const fs::path& dir, std::string_view prefix);

// Case-insensitive comparison of file names as of setting names (names::equalNoCase: ASCII
// letters and Ä, Ö, Ü), whatever the process locale.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace kalmora::paths
