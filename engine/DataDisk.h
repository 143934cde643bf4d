#pragma once
// The disk's work of the file layer: what the engine hands to the disk's thread (DiskQueue)
// besides the crash-recovery file's own saves. The engine's whole files ("Provider.dat", the
// store's journal "Kalmora.bookings") are replaced in two steps, the copies made before a change
// ("CREATEBAK") likewise, the files written in place are flushed, and what protects a change (the
// journal, the summaries note) is removed only after the flushes of what it protects. Each piece
// tells how far it got through the DiskMark it hands back (staged, in place, flushed, or its
// failure). Without a queue (the engine's tests) everything is done at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReservedFile.h"
#include "platform/DiskQueue.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

namespace kalmora {

class DataDisk {
public:
    explicit DataDisk(std::shared_ptr<DiskQueue> queue = nullptr) : queue_(std::move(queue)) {}

    // Hands a piece of work to the disk's thread (done at once without a queue).
    void Post(std::function<void()> work, DiskWork kind = DiskWork::Any);
    bool HasQueue() const { return queue_ != nullptr; }

    // Files written in place that must be on disk before anything done after this call. The
    // mark is Flushed once they are (at once without a queue).
    DiskMarkRef FlushFirst(std::vector<std::string> files);
    // Replaces `file` with `bytes` as paths::replaceFileAtomic does: the temporary is written
    // here (false, errno set, when it cannot be), its flush, the rename and the folder's flush are
    // the disk's thread's, in order (paths::stageReplacement). `mark` (when given) tells how far
    // the disk has got: Staged on return, InPlace once renamed, Flushed once its folder is
    // flushed, or the failure and its cause. Without a queue the file is replaced at once.
    bool ReplaceLater(const std::filesystem::path& file, std::string bytes,
                      const std::function<bool(int fd)>& fill = {}, DiskMarkRef* mark = nullptr);
    // Copies `from` over `to` (a ".bak" copy) the same way: the copy is made here, its flush,
    // the rename and the folder's flush are the disk's thread's; false (errno set) when the copy
    // could not be made. `mark` as for ReplaceLater.
    bool CopyLater(const std::filesystem::path& from, const std::filesystem::path& to, DiskMarkRef* mark = nullptr);
    // Changes a file that other programs change too the same way: its lock, the read, `change`
    // and the temporary written through `fill` here (paths::stageSharedChange; false, errno set,
    // when a step failed), its flush, the rename and the folder's flush on the disk's thread, the
    // lock held until then. `mark` as for ReplaceLater. Without a queue done at once.
    bool ChangeLater(const std::filesystem::path& file, const paths::FileChange& change,
                     const paths::FileFill& fill = {}, DiskMarkRef* mark = nullptr);
    // A replacement or copy the disk's thread could not finish, or a removal of an own file
    // (RemoveOwnLater), told once (TakeFailure).
    struct Failure {
        std::filesystem::path File;
        int Cause = 0;
        DiskMarkRef Mark{}; // its work's mark
        bool Removal = false; // the file was to go, not to be written
    };
    // The earliest such failure not taken yet, each once; none for one whose mark a caller
    // waited for (DiskMark::Awaited) and saw: that caller tells it. One after the state the
    // caller waited for (a copy in place whose folder's flush failed) is taken here.
    std::optional<Failure> TakeFailure();
    // Removes a file that protects what was flushed before (a store's journal, a summaries
    // note), after that flush; a write of the file through Writing after this call keeps it, and
    // so does a replacement or copy on the disk's thread that failed after the file's last
    // write (ReplaceLater, CopyLater): what it protects is then completed at the next start.
    // The mark it hands back is Flushed once the file is removed or emptied, or written again
    // (the later write's to remove); failed when the file stays (kept by such a failure, or its
    // removal failed).
    DiskMarkRef RemoveLater(const std::filesystem::path& file);
    // A write of such a file on the calling thread: a removal asked for earlier that has not
    // been done yet leaves the file written now.
    template <class F>
    auto Writing(const std::filesystem::path& file, F&& write) {
        std::lock_guard lock(side_->mutex);
        auto& written = side_->written[file.string()];
        ++written.generation;
        written.failures = side_->failures.load();
        return write();
    }
    // The room of a file that protects a change (the store's journal, the summaries note)
    // reserved while there is room (ReservedFile::Reserve; its flush, with its folder's, the disk's
    // thread's): from then on it is written in place (WriteInPlace) and RemoveLater empties it.
    // 0 when it is reserved (or was already), else the errno.
    int Reserve(const std::filesystem::path& file);
    // The reserved file at `file`; nothing when none is, or when its name leads elsewhere now
    // (nobody's blocks would keep a write: the reservation goes, and the file is written whole).
    std::shared_ptr<ReservedFile> ReservedAt(const std::filesystem::path& file);
    // Writes `bytes` as the content of a reserved file (appended to it with `append`) in place at
    // once through `write`, inside Writing: a kill from the moment of the return finds it. `mark`
    // (when given) is InPlace on return and Flushed once the disk's thread has flushed it. False,
    // errno set, when it could not be written (the content before stays in force).
    bool WriteInPlace(const std::shared_ptr<ReservedFile>& file, std::string_view bytes, bool append,
                      const ReservedFile::WriteAt& write, DiskMarkRef* mark = nullptr);
    // Removes a file of this run's own that holds nothing any more (a held connection's state once
    // its connection is stored or saved elsewhere) on the disk's thread, after what was asked of
    // it before: the window never waits for it. A removal that fails (a file gone already is no
    // failure) is told once with its cause (TakeFailure); what protects a change stays unharmed.
    // With `when`: only if it is set once the disk's thread comes to the removal (work asked
    // before it decides), else the file stays.
    void RemoveOwnLater(const std::filesystem::path& file, std::shared_ptr<const std::atomic<bool>> when = nullptr);
    // A protecting file that holds nothing of ours goes now: emptied when reserved, else removed.
    void Discard(const std::filesystem::path& file);
    // Takes over `file`, a protecting file of a run that is gone (ProtectingFilesLeft): open and
    // locked by this run (flock) so that no other start takes it meanwhile; what it protects
    // (ProtectedContent: nothing for an emptied file) in `content`. False when it cannot be
    // opened or read, or a run that is alive holds it.
    bool TakeOver(const std::filesystem::path& file, std::optional<std::string>& content);
    // A file taken over is let go: with `done` (what it protects is complete) it is removed once
    // the disk has done everything asked of it before this call, its lock with it; else its lock
    // goes now and it stays for a later start.
    void LetGo(const std::filesystem::path& file, bool done);
    // Flushed once the disk's thread has done everything asked of it before this call (at once
    // without a queue).
    DiskMarkRef Drained();
    // Waits at most `bound` for the disk to do what it was asked; true when it has.
    bool Settle(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // The disk's last work at the end of the program ends by `deadline` (DiskQueue::EndBy).
    void EndBy(std::chrono::steady_clock::time_point deadline) {
        if (queue_) queue_->EndBy(deadline);
    }

private:
    struct SideFiles {
        ~SideFiles();
        std::mutex mutex;
        // Per protecting file: its writes so far, and the replacements failed before the last one.
        struct Written {
            std::uint64_t generation = 0, failures = 0;
        };
        std::map<std::string, Written> written;
        // Replacements and copies the disk's thread could not finish, and their failures not taken yet.
        std::atomic<std::uint64_t> failures{0};
        std::vector<Failure> untold;
        // The files whose room is reserved, by name.
        std::mutex reservedMutex;
        std::map<std::string, std::shared_ptr<ReservedFile>> reserved;
        // The files of gone runs taken over, by name: the descriptor that holds each one's lock.
        std::map<std::string, int> takenOver;
        std::shared_ptr<ReservedFile> reservedAt(const std::filesystem::path& file);
    };
    // A replacement or copy done at once (without a queue): `mark` is Flushed, or its failure.
    static bool doneAtOnce(bool done, DiskMarkRef* mark);
    // Hands the rest of a staged replacement to the disk's thread, which tells the mark it
    // hands back through `mark` how far it got; false (the failure's mark) when nothing was staged.
    bool finishLater(std::optional<paths::StagedReplacement> staged, DiskMarkRef* mark);
    // Hands `finish` (given what to call once the file is in place; false, errno set, when it
    // failed) of a staged replacement of `target` to the disk's thread, as above.
    bool finishOnDisk(std::filesystem::path target, std::function<bool(const std::function<void()>&)> finish,
                      DiskMarkRef* mark);

    std::shared_ptr<DiskQueue> queue_;
    std::shared_ptr<SideFiles> side_ = std::make_shared<SideFiles>();
};

} // namespace kalmora
