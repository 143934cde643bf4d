#pragma once
// A file that protects a change ("Kalmora.bookings", "Kalmora.summaries") with its room reserved
// while there is room: it always exists, keeps its blocks and is written in place, so that a full
// disk cannot refuse what protects a connection at the moment it is needed, and a kill finds what
// was written the moment the write returned. It stays open and locked (flock, which the kernel
// lets go with the process) by the run that reserved it.
//
// Layout (little-endian):
//      0   8  "KalmRsv" and a zero byte
//      8  12  the content in force: u32 offset, u32 length (0: the file holds nothing), u32 FNV-1a
//     20  12  the first content to fall back on, as above (all zero: none); the offset's top bit
//             set when the second follows
//     32  12  the second content to fall back on (only when told so)
//     44  20  zero
//   then the reserved room: the contents at their offsets, the rest unused.
// A new content is written beside the one in force and put in force by the header, written last
// in one write within the file's first sector: a write cut short leaves the content before it.
// Appended bytes go after the content, and the header takes them in. Emptied by a zero length.
// The header is written with no flush after the content it names (the window never waits for the
// disk), so it also names what a power cut that keeps it but not all of that content falls back
// on: the content in force when the flush under way began, and the one in force when the last
// finished flush began. No content is written over either of them, nor over the one in force, so
// a reader that takes the first of the named contents whose bytes sum right finds the content
// last flushed or a later one, never nothing. A file that does not begin with the mark was written
// whole by an older program and is read as it stands; an earlier version's header names only the
// content in force (at offset 32 or later), and while that content stands where the second
// content to fall back on goes, the header names the first only, as long as that version's.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The header; contents stand after it (an earlier version's, after its first 32 bytes).
    static constexpr std::size_t HeaderSize = 64;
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
    // The content in force is replaced by `content` / has `more` appended, in place at once (never
    // over a content a power cut may fall back on); 0, or the errno (the content before stays in
    // force then).
    int Write(std::string_view content, const WriteAt& write);
    int Append(std::string_view more, const WriteAt& write);
    // Holds nothing from now on (a zero length in the header); 0, or the errno.
    int Empty();
    // The content in force; nothing when it holds none.
    std::optional<std::string> Content() const;
    // Flushes what was written (fdatasync); 0, or the errno. Once it has, the content in force when
    // it began is the one a power cut falls back on, and those before it may be written over.
    // Called by one thread at a time (the disk's); writes go on meanwhile.
    int Flush();
    // Still the file at its name: nobody removed, renamed or replaced it.
    bool StillNamed() const;

private:
    ReservedFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    // One content a header names (offset 0: none named).
    struct State {
        std::uint32_t offset = HeaderSize, length = 0, sum = 2166136261u; // the sum of no bytes
        std::size_t End() const { return std::size_t{offset} + length; }
    };
    // A place for `length` bytes that overlaps no content a reader or a power cut may need.
    std::size_t freePlace(std::size_t length) const;
    bool isFree(std::size_t at, std::size_t length) const;
    // Writes the header putting `state` in force, naming what a power cut falls back on.
    int putInForce(const State& state);

    std::filesystem::path path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::mutex flushing_; // one flush at a time
    State inForce_;                     // the content the last header put in force
    State lastFlushed_;                 // the content in force when the last finished flush began
    std::optional<State> beingFlushed_; // the content in force when the flush under way began
    // Contents a header found at the start may fall back on: kept until the first flush.
    std::vector<State> found_;
};

} // namespace kalmora
