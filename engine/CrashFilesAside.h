#pragma once
// Connections of earlier runs that wait for their offer. The crash-recovery file that a run left
// behind (it did not end, or kept a connection it could not store) is set aside under a name of
// its own, "Kalmora.<n>.crash" beside it, before anything is metered again: the running
// connection's crash-recovery file then never writes over a connection that is not stored yet,
// whether its offer waits for the user, is refused while a connection runs, or comes only at a
// later start. Each file set aside goes once its connection is stored or declined.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kalmora {

// Sets `crashFile` aside under the first free number; the path it has now, empty when there was
// no file or it could not be moved (it then stays where it is, and `failure` gets the cause:
// EEXIST when every number is taken, else the rename's errno).
std::filesystem::path SetCrashFileAside(const std::filesystem::path& crashFile, int* failure = nullptr);
// The files set aside beside `crashFile`, the oldest (lowest number) first.
std::vector<std::filesystem::path> CrashFilesSetAside(const std::filesystem::path& crashFile);

// The crash-recovery file of a connection a run holds while another is classified, metered or
// ended: "Kalmora.held.<process>.<n>.crash" beside `crashFile`, the n-th of that process.
std::filesystem::path HeldCrashFile(const std::filesystem::path& crashFile, long process, std::uint64_t n);
// Sets aside every such file of another process than `ownProcess` (a run that did not end), in
// the order each run saw them, after what is set aside already: the next start offers them as it
// offers the crash-recovery file. A file that cannot be moved stays and is tried at the next start.
void SetHeldCrashFilesAside(const std::filesystem::path& crashFile, long ownProcess);

} // namespace kalmora
