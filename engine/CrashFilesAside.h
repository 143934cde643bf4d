#pragma once
// Connections of earlier runs that wait for their offer. The crash-recovery file that a run left
// behind (it did not end, or kept a connection it could not store) is set aside under a name of
// its own, "Kalmora.<n>.crash" beside it, before anything is metered again: the running
// connection's crash-recovery file then never writes over a connection that is not stored yet,
// whether its offer waits for the user, is refused while a connection runs, or comes only at a
// later start. Each file set aside goes once its connection is stored or declined.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kalmora {

// Sets `crashFile` aside under the first free number; the path it has now, empty when there was
// no file or it could not be moved (it then stays where it is, and `failure` gets the cause:
// EEXIST when every number is taken, else the rename's errno).
std::filesystem::path SetCrashFileAside(const std::filesystem::path& crashFile, int* failure = nullptr);
// The files set aside beside `crashFile`, the oldest (lowest number) first.
std::vector<std::filesystem::path> CrashFilesSetAside(const std::filesystem::path& crashFile);

// This run's mark on the files it owns beside `crashFile`: a number of its own, drawn at random,
// and the lock file "Kalmora.run.<number>.lock" there, which the run keeps locked (flock) while
// it lives; the kernel lets the lock go with the process, however it ends. The same number for
// every call of a run. No decision rests on a process number: runs in their own process
// namespaces (sandboxes, containers) may share one.
std::uint64_t OwnRun(const std::filesystem::path& crashFile);
// The run has ended (the program's shell is gone): its lock goes, as with the process, and a
// later run in this process draws a number of its own.
void LetOwnRunGo();
// Whether another run than this one is alive beside `crashFile` (its lock file locked): another
// instance ("/MULTI") that may be writing a file of the state folder right now.
bool OtherRunAlive(const std::filesystem::path& crashFile);
// Whether a run that is alive holds `file` locked (flock): a file of another instance, never
// taken over or set aside. False for a file that is not there or cannot be opened.
bool LockedByLiveRun(const std::filesystem::path& file);
// Whether the open file behind `fd` is still the one at `file`'s name: not removed (its links
// counted), renamed or replaced since it was opened. A lock taken on a descriptor holds what the
// name names only while this is so: a lock is taken, then the name asked.
bool StillAtItsName(int fd, const std::filesystem::path& file);

// The crash-recovery file of a connection a run holds while another is classified, metered or
// ended: "Kalmora.held.<run>.<n>.crash" beside `crashFile`, the n-th of the run numbered `run`.
std::filesystem::path HeldCrashFile(const std::filesystem::path& crashFile, std::uint64_t run, std::uint64_t n);
// Sets aside every such file of a run that is no longer alive (its lock file free or gone), in
// the order each run saw them, after what is set aside already: the next start offers them as it
// offers the crash-recovery file. The files of a run that is alive (this one, or another
// instance) stay. A file that cannot be moved stays and is tried at the next start: the first
// such file is returned with the cause (`error`, 0: every file was set aside). The lock files of
// the runs that are gone go.
struct HeldFileNotSetAside {
    std::filesystem::path file;
    int error = 0;
};
HeldFileNotSetAside SetHeldCrashFilesAside(const std::filesystem::path& crashFile);

// The file of `kind` ("bookings": the store's journal, "summaries": the summaries note) that
// protects the changes of the run saving into `crashFile`: "Kalmora.<kind>" beside it; for a run
// that saves into a file of its own because another instance that is alive holds the
// crash-recovery file ("Kalmora.held.<run>.0.crash"), one of its own beside that
// ("Kalmora.held.<run>.0.<kind>"). Each run reserves and locks its own: no instance writes over,
// empties or removes another's.
std::filesystem::path ProtectingFileOf(const std::filesystem::path& crashFile, std::string_view kind);
// The files of `kind` of other runs beside `crashFile` (the crash-recovery file's own name) that
// no run that is alive holds (their lock free), the oldest name first: what they protect is left
// for a start to complete.
std::vector<std::filesystem::path> ProtectingFilesLeft(const std::filesystem::path& crashFile, std::string_view kind);

} // namespace kalmora
