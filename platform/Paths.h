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
// The configuration and runtime folders are used only when they are the user's own and 0700;
// otherwise the program keeps its own private folder ("config" or "run" in the state folder, or
// a folder made for the run with mkdtemp when even that is not the user's).
//
// Everything the program writes is the user's alone: files 0600, folders it makes 0700, whatever
// the umask; and no write follows a link planted at the name it writes (openOwnFile, or a
// replacement by rename).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kalmora::paths {

namespace fs = std::filesystem;

// The permissions of what the program writes.
inline constexpr unsigned PrivateFileMode = 0600;
inline constexpr unsigned PrivateFolderMode = 0700;

fs::path homeDir();
fs::path configDir();   // created on demand (0700); a private folder of the program's own when it is not the user's
fs::path programDir();
fs::path appDataDir();
fs::path defaultDataDir();
fs::path stateDir();    // created on demand (0700); throws std::runtime_error when owned by another user
fs::path runtimeDir();  // created on demand (0700); a private folder of the program's own when it is not the user's

// Ensures a private folder: creates it with mode 0700 and makes an existing one of the user's
// 0700. True only when it is then a folder (not a link) of the current user with mode 0700.
bool ensurePrivateDir(const fs::path& dir, std::string* error = nullptr);
// Creates a folder the program makes for its data: the folder itself 0700, missing parents as
// the umask gives them. An existing folder keeps its mode. True when it is a folder afterwards.
bool createPrivateFolder(const fs::path& dir);

// Opens a file the program writes (`flags` as for open(2): O_WRONLY or O_RDWR, O_CREAT, O_APPEND,
// O_TRUNC): never through a link at its name (O_NOFOLLOW) and never a FIFO or a device; a new
// file is created 0600, an existing one of the user's loses its group and other permissions.
// The descriptor, or -errno.
int openOwnFile(const fs::path& file, int flags);
// The same as a stdio stream, appending (`append`) or written anew; nullptr on failure.
std::FILE* openOwnStream(const fs::path& file, bool append);
// Gives an existing file its owner's write permission (a read-only file made writable), never
// through a link. False only when a file is there that stays read-only.
bool makeOwnerWritable(const fs::path& file);
// Takes the group and other permissions from a file or folder of the user's (only the owner's
// bits stay), never through a link. False when it is none or could not be changed.
bool makePrivate(const fs::path& path);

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
// to disk and renames it over the target (a link at the target's name is replaced, its target
// never written). The old file stays intact on any failure. The temporary is named
// temporaryPrefix(file name) + six characters (see interruptedWriteTarget). Private by default.
bool writeFileAtomic(const fs::path& file, std::string_view data, unsigned mode = PrivateFileMode,
                     ModeRule rule = ModeRule::Keep);
// The same with the content written by `fill` into the open temporary file (false: give up).
bool replaceFileAtomic(const fs::path& file, const std::function<bool(int fd)>& fill,
                       unsigned mode = PrivateFileMode, ModeRule rule = ModeRule::Keep);
// Copies `from` over `to` the same way (a ".bak" copy, a file moved to another file system).
bool copyFileReplacing(const fs::path& from, const fs::path& to, unsigned mode = PrivateFileMode,
                       ModeRule rule = ModeRule::Keep);
// The permissions a replacement of `file` gets under `rule` (see ModeRule).
unsigned replacementMode(const fs::path& file, unsigned mode, ModeRule rule = ModeRule::Keep);
// The process's umask, read without changing it.
unsigned currentUmask();

// Why a write failed (its errno), as the end of a German sentence: "auf dem Datenträger ist kein
// Platz mehr frei" for a full disk or quota.
std::string writeFailureReason(int err);

// Why `file` cannot be used, as a German sentence naming the file ("Die Datei „…“ ist nicht
// vorhanden."; a folder; not readable; with `execute`: not executable); empty when it can.
std::string whyUnusable(const fs::path& file, bool execute);

// The name of a copy of a damaged file beside it: its name + ".defekt-" + the local date and
// time of the program's clock as "yyyymmdd-hhmmss" (+ "-n" where that name is taken).
fs::path asidePath(const fs::path& file);
// Copies a damaged file aside under asidePath; an earlier copy is never overwritten. The copy's
// path, empty when no copy could be made.
fs::path copyAside(const fs::path& file);

// The start of the name of a temporary in which a write of ours prepares `fileName` beside it:
// "." + file name + "."; mkstemp adds six letters or digits (makeUniqueFile).
std::string temporaryPrefix(std::string_view fileName);
// The name of the file a temporary of a write of ours was made for: the temporary is
// temporaryPrefix(name) + six letters or digits, or "." + name + ".sort-" + six (the sort of a
// period file), where the name holds an extension. Nothing for any other name.
std::optional<std::string> interruptedWriteTarget(std::string_view tempName);
// Whether a file name is such a temporary. Such a file is never data.
bool isInterruptedWrite(std::string_view fileName);
// How long nobody must have written a temporary before a sweep takes it: a younger one may be
// written right now, by a second instance or by another computer on a shared folder.
inline constexpr std::chrono::minutes InterruptedWriteAge{10};
// Whether nobody has written `file` for `age` (by its modification time); false when it is gone.
bool untouchedFor(const fs::path& file, std::chrono::seconds age);
// Removes from a folder (not below) the regular files that are temporaries of interrupted writes
// made for a name `ours` accepts, when nobody has written them for `age`. Returns the number
// removed.
int removeInterruptedWrites(const fs::path& dir, const std::function<bool(std::string_view name)>& ours,
                            std::chrono::seconds age = InterruptedWriteAge);
// Writes all of `data` to `fd` (interrupted writes are resumed); false on an error.
bool writeAll(int fd, std::string_view data);
// Copies what is left to read of `in` to `out`; false on an error.
bool copyAll(int in, int out);
// Flushes a folder's entries (after a rename into it) to disk; errors are ignored.
void syncFolder(const fs::path& dir);
// A unique new file in `dir` (mkstemp); returns its path, empty on failure.
fs::path makeUniqueFile(const fs::path& dir, std::string_view prefix);

// Case-insensitive comparison of file names as of setting names (names::equalNoCase: ASCII
// letters and Ä, Ö, Ü), whatever the process locale.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace kalmora::paths
