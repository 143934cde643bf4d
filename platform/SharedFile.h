#pragma once
// A change of a data file that other programs change too: a data folder that a user shares with
// the group, or a second session of the same user. Each program keeps its own picture of the file
// in memory; a change written from that picture would put back what another program has changed
// since. Here the file is read again under an advisory lock on it (flock: whoever holds it, the
// kernel releases it when that program ends), the caller's change is applied to what it holds,
// and the result replaces the file before the lock goes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kalmora::paths {

// Makes the new contents from what the file holds now (nullopt: the file is missing); nullopt
// leaves the file as it is (and the change fails with errno as the maker leaves it, EINVAL when
// it leaves none).
using FileChange = std::function<std::optional<std::string>(const std::optional<std::string>& now)>;

// Changes `file` under its lock: waits at most `bound` for another program's lock (then false,
// errno EAGAIN), reads the file (at its writeTarget: a link planted by someone else is refused,
// errno ELOOP), applies `change` and replaces the file as replaceFileAtomic does (flushed, the
// folder too), all while the lock is held. A missing file is made (empty, with the rights of a
// new file of the program's) to be locked. False, errno set, when any step failed: the file is
// as it was.
bool changeSharedFile(const std::filesystem::path& file, const FileChange& change,
                      std::chrono::milliseconds bound = std::chrono::seconds(5));

} // namespace kalmora::paths
