#pragma once
// The data file of the file layer: a descriptor opened for record-wise access.
// Internal to the TFileIO_*.cpp files.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TFileIO.h"

namespace kalmora {

class TFileIO::DataFile {
public:
    DataFile(TFileIO& io, int fd, std::string path) : io_(io), fd_(fd), path_(std::move(path)) {}
    ~DataFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const std::string& Path() const { return path_; }
    std::int64_t Size() const {
        struct stat st{};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    }
    // Reads exactly n bytes at off; false on a short read or an error.
    bool ReadAt(std::int64_t off, void* buf, std::size_t n) const { return ReadSome(off, buf, n) == n; }
    // Reads up to n bytes at off; the number read.
    std::size_t ReadSome(std::int64_t off, void* buf, std::size_t n) const {
        std::size_t done = 0;
        auto* p = static_cast<char*>(buf);
        while (done < n) {
            ssize_t r = ::pread(fd_, p + done, n - done, off + static_cast<std::int64_t>(done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }
    // Writes all n bytes at off; false on an error, whose errno Error() tells afterwards.
    bool WriteAt(std::int64_t off, const void* buf, std::size_t n) {
        error_ = io_.WriteAllAt(fd_, buf, n, off);
        return error_ == 0;
    }
    int Error() const { return error_; }
    bool Truncate(std::int64_t size) { return ::ftruncate(fd_, size) == 0; }
    bool Sync() { return ::fsync(fd_) == 0; }

private:
    TFileIO& io_;
    int fd_;
    std::string path_;
    int error_ = 0;
};

// Shows the main window's busy display from construction to destruction (when asked to).
class DataAccessShown {
public:
    explicit DataAccessShown(TFileIO& io, bool show = true) : io_(show ? &io : nullptr) {
        if (io_) io_->ShowDataAccess();
    }
    ~DataAccessShown() {
        if (io_) io_->HideDataAccess();
    }
    DataAccessShown(const DataAccessShown&) = delete;
    DataAccessShown& operator=(const DataAccessShown&) = delete;

private:
    TFileIO* io_;
};

template <std::size_t N, class Visit>
bool TFileIO::ForEachRecord(const DataFile& f, Visit&& visit) {
    constexpr std::int64_t Size = static_cast<std::int64_t>(N);
    constexpr std::int64_t BlockRecords = std::max<std::int64_t>(1, (256 * 1024) / Size);
    const std::int64_t whole = f.Size() / Size;
    // The records are read into the block and handed over where they lie; a record is valid
    // during its visit only.
    std::vector<std::array<std::uint8_t, N>> buf(static_cast<std::size_t>(std::min(whole, BlockRecords)));
    for (std::int64_t first = 0; first < whole; first += BlockRecords) {
        const std::int64_t n = std::min(BlockRecords, whole - first);
        const std::int64_t got =
            static_cast<std::int64_t>(f.ReadSome(first * Size, buf.data(), static_cast<std::size_t>(n * Size))) /
            Size;
        for (std::int64_t k = 0; k < got; ++k) {
            const std::array<std::uint8_t, N>& rec = buf[static_cast<std::size_t>(k)];
            if (!visit(first + k, rec)) return true;
        }
        if (got < n) return false;
    }
    return true;
}

template <std::size_t N>
std::vector<std::array<std::uint8_t, N>> TFileIO::ReadRecords(DataFile& f, bool* complete) {
    std::vector<std::array<std::uint8_t, N>> out;
    out.reserve(static_cast<std::size_t>(f.Size() / static_cast<std::int64_t>(N)));
    const bool whole = ForEachRecord<N>(f, [&](std::int64_t, const std::array<std::uint8_t, N>& r) {
        out.push_back(r);
        return true;
    });
    if (complete) *complete = whole;
    return out;
}

} // namespace kalmora
