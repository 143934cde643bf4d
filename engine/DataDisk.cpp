#include "engine/DataDisk.h"

#include "engine/CrashFilesAside.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kalmora {

void DataDisk::Post(std::function<void()> work, DiskWork kind) {
    if (queue_)
        queue_->Post(std::move(work), kind);
    else
        work();
}

DiskMarkRef DataDisk::FlushFirst(std::vector<std::string> files) {
    if (files.empty()) return DiskMark::Reached(DiskState::Flushed);
    auto mark = std::make_shared<DiskMark>(DiskState::InPlace);
    Post([files = std::move(files), mark] {
        flushFiles(files);
        mark->Set(DiskState::Flushed);
    });
    return mark;
}

bool DataDisk::ReplaceLater(const std::filesystem::path& file, std::string bytes,
                            const std::function<bool(int fd)>& fill, DiskMarkRef* mark) {
    if (!queue_)
        return doneAtOnce(paths::replaceFileAtomic(file, fill ? fill : [&](int fd) { return paths::writeAll(fd, bytes); }),
                          mark);
    return finishLater(paths::stageReplacement(file, std::move(bytes), fill), mark);
}

bool DataDisk::CopyLater(const std::filesystem::path& from, const std::filesystem::path& to, DiskMarkRef* mark) {
    if (!queue_) return doneAtOnce(paths::copyFileReplacing(from, to), mark);
    return finishLater(paths::stageCopy(from, to), mark);
}

bool DataDisk::ChangeLater(const std::filesystem::path& file, const paths::FileChange& change,
                           const paths::FileFill& fill, DiskMarkRef* mark) {
    if (!queue_) return doneAtOnce(paths::changeSharedFile(file, change, fill), mark);
    std::optional<paths::StagedSharedChange> staged = paths::stageSharedChange(file, change, fill);
    if (!staged) {
        if (mark) *mark = DiskMark::Failed(errno);
        return false;
    }
    std::filesystem::path target = staged->replacement.target;
    return finishOnDisk(std::move(target),
                        [s = *std::move(staged)](const std::function<void()>& inPlace) {
                            return paths::finishSharedChange(s, inPlace);
                        },
                        mark);
}

bool DataDisk::doneAtOnce(bool done, DiskMarkRef* mark) {
    if (mark) *mark = done ? DiskMark::Reached(DiskState::Flushed) : DiskMark::Failed(errno);
    return done;
}

bool DataDisk::finishLater(std::optional<paths::StagedReplacement> staged, DiskMarkRef* told) {
    if (!staged) {
        if (told) *told = DiskMark::Failed(errno);
        return false;
    }
    std::filesystem::path target = staged->target;
    return finishOnDisk(std::move(target),
                        [r = *std::move(staged)](const std::function<void()>& inPlace) {
                            return paths::finishReplacement(r, inPlace);
                        },
                        told);
}

bool DataDisk::finishOnDisk(std::filesystem::path target, std::function<bool(const std::function<void()>&)> finish,
                            DiskMarkRef* told) {
    auto mark = std::make_shared<DiskMark>(DiskState::Staged);
    if (told) *told = mark;
    Post([target = std::move(target), finish = std::move(finish), mark = std::move(mark), side = side_] {
        if (finish([&] { mark->Set(DiskState::InPlace); })) {
            mark->Set(DiskState::Flushed);
            return;
        }
        const int cause = errno;
        mark->Fail(cause);
        std::lock_guard lock(side->mutex);
        ++side->failures;
        side->untold.push_back(Failure{target, mark->Failure(), mark});
    });
    return true;
}

std::optional<DataDisk::Failure> DataDisk::TakeFailure() {
    std::lock_guard lock(side_->mutex);
    while (!side_->untold.empty()) {
        Failure failure = std::move(side_->untold.front());
        side_->untold.erase(side_->untold.begin());
        // One that its waiter saw is the waiter's to tell; one after the state it waited for
        // (a copy in place whose folder's flush failed) is told here.
        if (!failure.Mark || !failure.Mark->FailureToldByWaiter()) return failure;
    }
    return std::nullopt;
}

DiskMarkRef DataDisk::RemoveLater(const std::filesystem::path& file) {
    std::uint64_t asked = 0;
    {
        std::lock_guard lock(side_->mutex);
        asked = side_->written[file.string()].generation;
    }
    auto done = std::make_shared<DiskMark>(DiskState::Staged);
    Post([file, asked, side = side_, done] {
        std::shared_ptr<ReservedFile> emptied;
        {
            std::lock_guard lock(side->mutex);
            const auto& written = side->written[file.string()];
            if (written.generation != asked) {
                done->Set(DiskState::Flushed); // written again meanwhile: the later write's
                return;
            }
            // A replacement or copy failed since the file was written: a change it protects may
            // not be on disk, and the next start completes it.
            if (side->failures.load() != written.failures) {
                done->Fail(EIO);
                return;
            }
            // A reserved file keeps its room: it is emptied.
            emptied = side->reservedAt(file);
            if (!emptied) {
                // Never another instance's that is alive (it holds the file locked).
                std::error_code ec;
                if (!LockedByLiveRun(file)) std::filesystem::remove(file, ec);
                if (ec)
                    done->Fail(ec.value());
                else
                    done->Set(DiskState::Flushed);
                return;
            }
            if (const int failure = emptied->Empty()) {
                done->Fail(failure);
                return;
            }
        }
        // Flushed with no write of the window's waiting for it. A flush that failed leaves it
        // unknown whether the disk holds the file emptied: no removal, and told (a store's journal
        // is kept open by its owner).
        if (const int failure = emptied->Flush()) {
            done->Fail(failure);
            std::lock_guard lock(side->mutex);
            side->untold.push_back(Failure{file, failure, done, true});
            return;
        }
        done->Set(DiskState::Flushed);
    });
    return done;
}

void DataDisk::RemoveOwnLater(const std::filesystem::path& file, std::shared_ptr<const std::atomic<bool>> when) {
    if (file.empty()) return;
    Post([file, side = side_, when = std::move(when)] {
        if (when && !when->load()) return;
        if (::unlink(file.c_str()) == 0 || errno == ENOENT) return;
        const int cause = errno;
        std::lock_guard lock(side->mutex);
        side->untold.push_back(Failure{file, cause, nullptr, true});
    });
}

DataDisk::SideFiles::~SideFiles() {
    for (const auto& [file, fd] : takenOver) ::close(fd);
}

std::shared_ptr<ReservedFile> DataDisk::SideFiles::reservedAt(const std::filesystem::path& file) {
    std::lock_guard lock(reservedMutex);
    const auto at = reserved.find(file.string());
    if (at == reserved.end()) return nullptr;
    if (at->second->StillNamed()) return at->second;
    reserved.erase(at);
    return nullptr;
}

int DataDisk::Reserve(const std::filesystem::path& file) {
    if (ReservedAt(file)) return 0;
    int failure = 0;
    std::shared_ptr<ReservedFile> reserved;
    {
        // A removal asked earlier runs before or after, never between the file's making and its
        // reservation.
        std::lock_guard written(side_->mutex);
        reserved = ReservedFile::Reserve(file, failure);
        if (!reserved) return failure;
        std::lock_guard lock(side_->reservedMutex);
        side_->reserved[file.string()] = reserved;
    }
    // Flushed, with its folder, by the disk's thread: the window never waits for it.
    Post([reserved] {
        (void)reserved->Flush();
        paths::syncFolder(reserved->Path().parent_path());
    });
    return 0;
}

std::shared_ptr<ReservedFile> DataDisk::ReservedAt(const std::filesystem::path& file) { return side_->reservedAt(file); }

bool DataDisk::WriteInPlace(const std::shared_ptr<ReservedFile>& file, std::string_view bytes, bool append,
                            const ReservedFile::WriteAt& write, DiskMarkRef* mark) {
    const int cause = append ? file->Append(bytes, write) : file->Write(bytes, write);
    if (cause != 0) {
        if (mark) *mark = DiskMark::Failed(cause);
        errno = cause;
        return false;
    }
    auto placed = std::make_shared<DiskMark>(DiskState::InPlace);
    if (mark) *mark = placed;
    Post([file, placed] {
        if (const int failure = file->Flush())
            placed->Fail(failure);
        else
            placed->Set(DiskState::Flushed);
    });
    return true;
}

void DataDisk::Discard(const std::filesystem::path& file) {
    if (const auto reserved = ReservedAt(file)) {
        Writing(file, [&] { return reserved->Empty(); });
        return;
    }
    if (LockedByLiveRun(file)) return; // another instance's that is alive
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

bool DataDisk::TakeOver(const std::filesystem::path& file, std::optional<std::string>& content) {
    content.reset();
    int fd = -1;
    // Locked, then asked whether it is still the file at its name: another start that completed
    // it and let it go between this open and the lock leaves an inode nobody names, and what
    // stands at the name now (or nothing) is asked again.
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        fd = paths::openOwnFile(file, O_RDWR);
        if (fd < 0) return false;
        bool locked = false;
        while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && errno == EINTR) {
        }
        if (!locked) {
            ::close(fd);
            return false;
        }
        if (!StillAtItsName(fd, file)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    const auto bytes = ReadWholeFile(fd);
    if (!bytes) {
        ::close(fd);
        return false;
    }
    content = ProtectedContent(*bytes);
    if (content && content->empty()) content.reset();
    std::lock_guard lock(side_->reservedMutex);
    if (const auto at = side_->takenOver.find(file.string()); at != side_->takenOver.end()) ::close(at->second);
    side_->takenOver[file.string()] = fd;
    return true;
}

void DataDisk::LetGo(const std::filesystem::path& file, bool done) {
    int fd = -1;
    {
        std::lock_guard lock(side_->reservedMutex);
        const auto at = side_->takenOver.find(file.string());
        if (at == side_->takenOver.end()) return;
        fd = at->second;
        side_->takenOver.erase(at);
    }
    if (!done) {
        ::close(fd);
        return;
    }
    // Emptied and flushed, then removed, all while its lock is held: a start that opened it by
    // its name before and gets the lock once it is let go finds nothing to complete (and, asking
    // the name, that it is gone). Only the file this start took over goes, never one put at its
    // name since.
    Post([file, fd] {
        int emptied = 0;
        while ((emptied = ::ftruncate(fd, 0)) != 0 && errno == EINTR) {
        }
        if (emptied == 0) (void)::fdatasync(fd);
        if (StillAtItsName(fd, file)) ::unlink(file.c_str());
        paths::syncFolder(file.parent_path());
        ::close(fd);
    });
}

DiskMarkRef DataDisk::Drained() {
    if (!queue_) return DiskMark::Reached(DiskState::Flushed);
    auto mark = std::make_shared<DiskMark>(DiskState::Staged);
    Post([mark] { mark->Set(DiskState::Flushed); });
    return mark;
}

bool DataDisk::Settle(std::chrono::milliseconds bound) { return !queue_ || queue_->WaitIdle(bound); }

} // namespace kalmora
