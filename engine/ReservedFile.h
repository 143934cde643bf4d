#pragma once
// A file that protects a change ("Kalmora.bookings", "Kalmora.summaries") with its room reserved
// while there is room: it always exists, keeps its blocks and is written in place, so that a full
// disk cannot refuse what protects a connection at the moment it is needed, and a kill finds what
// was written the moment the write returned. It stays open and locked (flock, which the kernel
// lets go with the process) by the run that reserved it.
//
// Layout (little-endian):
//      0   8  "KalmRsv" and a zero byte
//      8   4  u32  offset of the content
//     12   4  u32  length of the content (0: the file holds nothing)
//     16   4  u32  FNV-1a of the content
//     20  12  zero
//   then the reserved room: the content at its offset, the rest unused.
// A new content is written beside the one in force and put in force by the header, written last
// in one piece: a write cut short leaves the content before it. Appended bytes go after the
// content, and the header takes them in. Emptied by a zero length. A file that does not begin with
// the mark was written whole by an older program and is read as it stands.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kalmora {

// Writes all of `data` at `offset`; 0, or the errno (ENOSPC for a write that wrote nothing).
int PutBytesAt(int fd, std::string_view data, off_t offset);
// The whole file behind `fd`; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(int fd);

// The content of a protecting file's bytes: nothing for an emptied file or one whose header does
// not match its content (a write a power cut tore); the bytes as they stand (none, for an empty
// file) for a file an older program wrote whole.
std::optional<std::string> ProtectedContent(std::string_view bytes);
// The content of the protecting file at `file` (read as a file of the user's); nothing as above,
// and when it is not there or cannot be read.
std::optional<std::string> ReadProtectingFile(const std::filesystem::path& file);

class ReservedFile {
public:
    static constexpr std::size_t HeaderSize = 32;
    // The room reserved: two journals of a store side by side, or a note of a few hundred lines.
    static constexpr std::size_t RoomBytes = 32768;
    // How the content's bytes are written (the engine's SysWrite): 0, or the errno.
    using WriteAt = std::function<int(int fd, std::string_view data, off_t offset)>;

    // Reserves the room of `file`: made, or kept with what it holds, its blocks written, open and
    // locked by this run. Nothing and the errno in `failure` when it cannot be (EWOULDBLOCK: a run
    // that is alive holds it); the file is as it was then. Nothing and no failure for a file an
    // older program wrote whole that still protects a change: it stays as it is until the change
    // is complete, and is reserved at a later start.
    static std::shared_ptr<ReservedFile> Reserve(const std::filesystem::path& file, int& failure);
    ~ReservedFile();
    ReservedFile(const ReservedFile&) = delete;
    ReservedFile& operator=(const ReservedFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The content in force is replaced by `content` / has `more` appended, in place at once; 0, or
    // the errno (the content before stays in force then).
    int Write(std::string_view content, const WriteAt& write);
    int Append(std::string_view more, const WriteAt& write);
    // Holds nothing from now on (a zero length in the header); 0, or the errno.
    int Empty();
    // The content in force; nothing when it holds none.
    std::optional<std::string> Content() const;
    // Flushes what was written (fdatasync); 0, or the errno.
    int Flush() const;
    // Still the file at its name: nobody removed, renamed or replaced it.
    bool StillNamed() const;

private:
    ReservedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    struct InForce {
        std::uint32_t offset = HeaderSize, length = 0, sum = 2166136261u; // the sum of no bytes
    };
    InForce inForce() const;
    int putInForce(const InForce& header);

    std::filesystem::path path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
};

} // namespace kalmora
