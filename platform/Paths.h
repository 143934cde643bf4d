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
// The configuration folder is the user's: a link of the user's to a folder of the user's is used,
// a folder of the user's that is open to others is closed (nothing is added: a read-only folder
// stays read-only), and any other (another user's, no folder) is refused with a German message:
// the program does not run with settings it cannot keep. The runtime folder falls back to "run"
// in the state folder, the same at every start, so that every instance meets at its lock.
//
// Everything the program writes is the user's alone: files it creates 0600, folders it makes 0700,
// whatever the umask; an existing file loses the rights of others. A folder the user shares with
// its group on purpose (one that lets its group in further than everyone else: 2770, 0750) gives
// the group its rights in the program's files there, new ones included and whatever the umask:
// read where the group may enter, read and write where it may write; a new file there belongs to
// the folder's group. The configuration and state folders stay the user's alone (ensurePrivateDir).
// No write follows a link planted at the name it writes: a link is followed only when it is the
// user's and leads to a file of the user's in a folder of the user's (writeTarget); any other is
// refused, as is another user's file (but one of the group in a folder shared with that group)
// and a folder at a file's name.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmora::paths {

namespace fs = std::filesystem;

// The permissions of what the program writes.
inline constexpr unsigned PrivateFileMode = 0600;
inline constexpr unsigned PrivateFolderMode = 0700;

fs::path homeDir();
fs::path configDir(); // created on demand (0700); throws std::runtime_error (a German message) when it cannot
                      // be the user's
fs::path programDir();
fs::path appDataDir();
fs::path defaultDataDir();
fs::path stateDir();    // created on demand (0700); throws std::runtime_error when owned by another user
fs::path runtimeDir();  // created on demand (0700); "run" in the state folder when it is not the user's;
                        // throws as stateDir

// Ensures a private folder: creates it with mode 0700 and takes the group and other rights from
// an existing one of the user's (nothing added). A link of the user's to a folder of the user's
// counts as that folder. False (with a German sentence naming the folder, and its owner where
// that is the cause, in `error`) for anything else.
bool ensurePrivateDir(const fs::path& dir, std::string* error = nullptr);
// Creates a folder the program makes for its data: the folder itself 0700, missing parents as
// the umask gives them. An existing folder keeps its mode. True when it is a folder afterwards.
bool createPrivateFolder(const fs::path& dir);

// Where a write of `file` goes: the name itself when nothing or a regular file of the user's is
// there (or of the folder's group, in a folder shared with the group the user is in); the file a
// link there leads to when the link is the user's and its target a regular file of the user's in
// a folder of the user's. Nothing for any other link (another user's, dangling, to another user's
// file or folder), for another user's file and for a FIFO, device or folder, with the reason as a
// German clause in `why` ("sie verweist auf …", "sie gehört dem Benutzer …").
std::optional<fs::path> writeTarget(const fs::path& file, std::string* why = nullptr);
// The German message of a file refused for `why` (writeTarget): "Die Datei „…“ wird nicht verwendet: …".
std::string refusalText(const fs::path& file, const std::string& why);

// Opens a file the program reads or writes (`flags` as for open(2): O_RDONLY, O_WRONLY or O_RDWR,
// O_CREAT, O_APPEND, O_TRUNC) at its writeTarget: never through a link that target refuses (-ELOOP),
// never a FIFO or a device (-EINVAL), never blocking; a new file is created 0600, an existing one
// of the user's opened for writing loses the rights of others; in a folder shared with its group
// both carry the group's share of the folder (see above). The descriptor, or -errno.
int openOwnFile(const fs::path& file, int flags);
// The same as a stdio stream, appending (`append`) or written anew; nullptr on failure.
std::FILE* openOwnStream(const fs::path& file, bool append);
// Gives an existing file its owner's write permission (a read-only file made writable), never
// through a link. False only when a file is there that stays read-only.
bool makeOwnerWritable(const fs::path& file);
// Takes the group and other permissions from a file or folder of the user's (only the owner's
// bits stay), never through a link. False when it is none or could not be changed.
bool makePrivate(const fs::path& path);
// Gives a file of the user's the mode an existing file gets when it is written (openOwnFile): the
// owner's rights as they are, none for others, the group's share of its folder; never through a
// link. False when it is none or could not be changed.
bool makeOwnFilePrivate(const fs::path& file);
// Takes from a folder of the user's the rights of others, and those of its group unless it shares
// with the group (see above); never through a link. False when it is none or could not be changed.
bool makeOwnFolderPrivate(const fs::path& dir);
// The rights a folder gives its group in the program's files there (0, 040 or 060; see above).
unsigned groupShare(const fs::path& dir);

// Finds `name` in `dir`: exact spelling first, then without regard to case (see equalsNoCase).
std::optional<fs::path> findFileNoCase(const fs::path& dir, std::string_view name);
// The path to use for `name` in `dir`: the existing file of any case, else dir/name as spelled.
fs::path resolveNoCase(const fs::path& dir, std::string_view name);

// Reads a whole file; nullopt when it cannot be opened or read, or is a folder.
std::optional<std::string> readFile(const fs::path& file);
// Reads a whole file of the program's at its writeTarget; nullopt as readFile, and when the name
// is refused (a link planted by someone else, a FIFO).
std::optional<std::string> readOwnFile(const fs::path& file);
// How the permissions of a replacement are chosen.
//   Keep:  a file that is replaced keeps its mode and its group; a new file gets `mode` less the
//          umask. A private `mode` (no group or other bits) takes the other bits from a kept mode
//          and gives the group the share of a folder shared with it (see above), to a new file too.
//   Exact: the file gets `mode` as given (a copy that carries the mode of its source).
enum class ModeRule { Keep, Exact };
// Replaces a whole file atomically: writes a unique temporary file beside its writeTarget, flushes
// it to disk and renames it over that target (a link of the user's keeps leading to the new file;
// a refused name is not written: false, errno ELOOP or EINVAL). The old file stays intact on any
// failure. The temporary is named
// temporaryPrefix(file name) + six characters (see interruptedWriteTarget). Private by default.
bool writeFileAtomic(const fs::path& file, std::string_view data, unsigned mode = PrivateFileMode,
                     ModeRule rule = ModeRule::Keep);
// The same with the content written by `fill` into the open temporary file (false: give up).
bool replaceFileAtomic(const fs::path& file, const std::function<bool(int fd)>& fill,
                       unsigned mode = PrivateFileMode, ModeRule rule = ModeRule::Keep);
// A replacement in two steps, for a caller that leaves the disk's slow work to another thread:
// stageReplacement writes the temporary beside the file's writeTarget on the calling thread (a
// refusal or a full disk is known at once: nothing, errno set) without flushing it;
// finishReplacement, once, on any thread, flushes it, renames it over the target and flushes the
// folder. Until then readFile and readOwnFile of the file give the staged bytes. A later
// replacement of the file (staged, or replaceFileAtomic) makes one not finished yet needless: its
// finish only removes its temporary. `fill` (when given) writes the bytes into the temporary;
// without `bytes` a read of the file meanwhile gives what is on disk.
struct StagedReplacement {
    fs::path temp, target;
    std::uint64_t number = 0;
};
std::optional<StagedReplacement> stageReplacement(const fs::path& file, std::optional<std::string> bytes,
                                                  const std::function<bool(int fd)>& fill = {},
                                                  unsigned mode = PrivateFileMode, ModeRule rule = ModeRule::Keep);
// A copy of `from` over `to` staged the same way (a ".bak" copy); reads of `to` meanwhile give
// the copy before.
std::optional<StagedReplacement> stageCopy(const fs::path& from, const fs::path& to);
// False (errno set) when the flush or the rename failed: the file is as it was; or when the
// folder's flush failed after `inPlace`: the file is in place, not flushed. `inPlace` (when
// given) is called once the file stands under its name, before its folder is flushed (also when
// a later replacement made this one needless: that one is on its way).
bool finishReplacement(const StagedReplacement& replacement, const std::function<void()>& inPlace = {});
// Copies `from` over `to` the same way (a ".bak" copy, a file moved to another file system).
bool copyFileReplacing(const fs::path& from, const fs::path& to, unsigned mode = PrivateFileMode,
                       ModeRule rule = ModeRule::Keep);
// The permissions a replacement of `file` gets under `rule` (see ModeRule).
unsigned replacementMode(const fs::path& file, unsigned mode, ModeRule rule = ModeRule::Keep);
// Gives a temporary of the user's that will replace `file` (a sorted period file) the private
// replacement's mode and group, as replaceFileAtomic gives them; never through a link.
bool prepareReplacement(const fs::path& temp, const fs::path& file);
// The process's umask, read without changing it.
unsigned currentUmask();
// A file that a replacement could not give the group of the file it replaced (a folder shared
// with a group the user is not in): the group's members can no longer read it. Noted on whatever
// thread the replacement ran; takeLostGroups hands out each one noted since the last call once.
struct LostGroup {
    fs::path file;
    unsigned group = 0; // the group it had
    int cause = 0;      // the errno of the change that failed
};
std::vector<LostGroup> takeLostGroups();
// Why a file could not keep its group (a LostGroup), as the end of a German sentence.
std::string lostGroupText(const LostGroup& lost);

// Why a write failed (its errno), as the end of a German sentence: "auf dem Datenträger ist kein
// Platz mehr frei" for a full disk or quota.
std::string writeFailureReason(int err);
// The same for a write of `file`: a name the program refuses to write through (writeTarget: a
// link planted by someone else or leading nowhere, another user's file, a folder at the name)
// says so in words, naming the file and what the user can do; ENOENT in a folder that is there
// (a replacement whose temporary was removed before it was put in place) says that; any other
// failure as above.
std::string writeFailureReason(const fs::path& file, int err);

// The German sentence of an open of `file` that failed with `err`, naming the cause: "Fehler beim
// Öffnen von … . Greift gerade eine andere Anwendung darauf zu?" only where another program holds
// it (EBUSY, ETXTBSY, EAGAIN); "Fehler beim Öffnen von …: keine Berechtigung für diese Datei." and
// the like otherwise.
std::string openFailureText(const fs::path& file, int err);

// Why `file` cannot be used, as a German sentence naming the file ("Die Datei „…“ ist nicht
// vorhanden."; a folder; not readable; with `execute`: not executable); empty when it can.
std::string whyUnusable(const fs::path& file, bool execute);

// The name of a copy of a damaged file beside it: its name + ".defekt-" + the local date and
// time of the program's clock as "yyyymmdd-hhmmss" (+ "-n" where that name is taken).
fs::path asidePath(const fs::path& file);
// Copies a damaged file aside under asidePath; an earlier copy is never overwritten. The copy's
// path, empty when no copy could be made.
fs::path copyAside(const fs::path& file);
// Copies `from` to the new file `to` with the mode of `from`, its descriptors close-on-exec
// (std::filesystem::copy_file's are not); a copy cut short is removed. False, errno set, when it
// could not be made (EEXIST: something is at `to`, a link too, and stays as it is).
bool copyToNewFile(const fs::path& from, const fs::path& to);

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
// Flushes a folder's entries (after a rename into it) to disk; false (errno set) when the flush
// failed (a file system that flushes no folders is no failure).
bool syncFolder(const fs::path& dir);
// A unique new file in `dir` (mkstemp); returns its path, empty on failure.
fs::path makeUniqueFile(const fs::path& dir, std::string_view prefix);

// Case-insensitive comparison of file names as of setting names (names::equalNoCase: ASCII
// letters and Ä, Ö, Ü), whatever the process locale.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace kalmora::paths
