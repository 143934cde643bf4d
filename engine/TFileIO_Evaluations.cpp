// Whole period files for the evaluations that read the records of several users at once.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/PeriodFileImage.h"
#include "engine/TFileIO.h"

namespace kalmora {

// Maps a whole period file read-only and hands it out as an object that unmaps it when destroyed,
// or null if it can't be mapped.
static_assert(sizeof(TConnectionRecord) == kConnectionRecordSize && alignof(TConnectionRecord) == 1);

PeriodFileImage::~PeriodFileImage() { ::munmap(const_cast<void*>(data_), bytes_); }

std::unique_ptr<PeriodFileImage> TFileIO::MapPeriodFile(int period, int year) {
    if (period < 1 || period > 12) return nullptr;
    const std::string path = PeriodFilePath(period, year);
    // Asked as a read: a refusal here isn't counted as a lost write.
    if (InGoneDataFolder(path, false)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st{};
    void* data = MAP_FAILED;
    std::size_t bytes = 0;
    // Also keeps a zero length from mmap, which rejects it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kConnectionRecordSize)) {
        bytes = static_cast<std::size_t>(st.st_size);
        // The mapping outlasts the descriptor closed below.
        data = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    }
    ::close(fd);
    // Still the initial value if the checks above failed.
    if (data == MAP_FAILED) return nullptr;
    ::madvise(data, bytes, MADV_SEQUENTIAL);
    return std::make_unique<PeriodFileImage>(data, bytes);
}

} // namespace kalmora
