#pragma once
// A change of a data file that other programs change too: a data folder that a user shares with
// the group, or a second session of the same user. Each program keeps its own picture of the file
// in memory; a change written from that picture would put back what another program has changed
// since. Here the file is read again under an advisory lock on it (flock: whoever holds it, the
// kernel releases it when that program ends), the caller's change is applied to what it holds,
// and the result replaces the file before the lock goes.
//
// A change is staged on the calling thread (the lock, the read, the change and the temporary
// written, as stageReplacement does) and finished on any thread (the flushes and the rename, as
// finishReplacement does); the lock is held from the read until the file is in place. A change
// staged while one of this program's changes of the file is still to be finished is made to what
// that one holds: the lock stays held until the last of them is finished (the replacement itself
// is locked before it takes the file's name), so that no other program changes the file between
// them, and this program never waits for its own disk.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Paths.h"

namespace kalmora::paths {

// Makes the new contents from what the file holds now (nullopt: the file is missing); nullopt
// leaves the file as it is (and the change fails with errno as the maker leaves it, EINVAL when
// it leaves none).
using FileChange = std::function<std::optional<std::string>(const std::optional<std::string>& now)>;
// Writes `bytes` into the temporary `fd` (the caller's own write path); false, errno set, when it
// could not. Without one the bytes are written as writeAll does.
using FileFill = std::function<bool(int fd, std::string_view bytes)>;

// A change staged by stageSharedChange: its replacement, and the lock it holds.
struct StagedSharedChange {
    StagedReplacement replacement;
    std::string key; // the file's writeTarget
};

// How the program waits for another program's lock where the calling thread must not stand
// still (the window's, whose loop answers requests and meters connections meanwhile):
// `settled(away)` tries to take the lock without blocking and says whether waiting longer changes
// nothing (the lock is had, it failed, or the change's bound has passed). `away` is how long the
// waiter has stood aside so far for windows opened inside its wait: it does not try the lock
// under them (a lock taken there would be held until that window is answered), and the bound does
// not run meanwhile. The waiter asks again and again, letting the thread's other work run
// between, until it returns true. It returns true once it has waited: what is not settled then
// is given up (the end of the program: the waiter bounds its last step by the end's bound);
// false when it does not serve the calling thread, which then waits for the rest of the bound
// itself. Every change's lock wait goes through it; unset, the calling thread waits.
using LockWaiter = std::function<bool(const std::function<bool(std::chrono::steady_clock::duration away)>& settled)>;
void setLockWaiter(LockWaiter wait);

// Stages a change of `file` (see above): waits at most `bound` for another program's lock
// (through the LockWaiter; then nothing, errno EAGAIN), reads the file (at its writeTarget: a link planted by someone else is
// refused, errno ELOOP), applies `change` and writes the temporary through `fill`. A missing file
// is made (empty, with the rights of a new file of the program's) to be locked. Nothing, errno
// set, when any step failed: the file is as it was and no lock is left held.
std::optional<StagedSharedChange> stageSharedChange(const std::filesystem::path& file, const FileChange& change,
                                                    const FileFill& fill = {},
                                                    std::chrono::milliseconds bound = std::chrono::seconds(5));
// Finishes a staged change once, on any thread (finishReplacement; `inPlace` as there), and lets
// the lock go unless another change of the file is still to be finished. False, errno set, when
// the flush or the rename failed: the file is as it was.
bool finishSharedChange(const StagedSharedChange& staged, const std::function<void()>& inPlace = {});
// Both at once: false, errno set, when any step failed (the file is as it was).
bool changeSharedFile(const std::filesystem::path& file, const FileChange& change, const FileFill& fill = {},
                      std::chrono::milliseconds bound = std::chrono::seconds(5));

} // namespace kalmora::paths
