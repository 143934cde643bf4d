#include "engine/DataDisk.h"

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
        if (!failure.Mark || !failure.Mark->WasAwaited()) return failure; // else its waiter's to tell
    }
    return std::nullopt;
}

void DataDisk::RemoveLater(const std::filesystem::path& file) {
    std::uint64_t asked = 0;
    {
        std::lock_guard lock(side_->mutex);
        asked = side_->written[file.string()].generation;
    }
    Post([file, asked, side = side_] {
        std::lock_guard lock(side->mutex);
        const auto& written = side->written[file.string()];
        if (written.generation != asked) return; // written again meanwhile
        // A replacement or copy failed since the file was written: a change it protects may not
        // be on disk, and the next start completes it.
        if (side->failures.load() != written.failures) return;
        std::error_code ec;
        std::filesystem::remove(file, ec);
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
