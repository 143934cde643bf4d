#include "engine/ReservedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <cstring>
#include <vector>

#include "platform/ByteRecord.h"
#include "platform/Paths.h"

namespace kalmora {

namespace {

constexpr char kReservedMark[8] = {'K', 'a', 'l', 'm', 'R', 's', 'v', '\0'};
// Where an earlier version's contents could begin (its header was 32 bytes long).
constexpr std::size_t kFirstContent = 32;
// The states a header names: the one in force, then the two to fall back on.
constexpr std::size_t kNamedAt[3] = {8, 20, 32};
// Set in the offset of the first to fall back on when the second follows it.
constexpr std::uint32_t kSecondFollows = 0x80000000u;

bool hasReservedMark(std::string_view bytes) {
    return bytes.size() >= sizeof kReservedMark && std::memcmp(bytes.data(), kReservedMark, sizeof kReservedMark) == 0;
}

struct Named {
    std::uint32_t offset = 0, length = 0, sum = 0;
    bool Given() const { return offset != 0 || length != 0 || sum != 0; }
};

void putNamed(std::string& header, std::size_t at, const Named& named) {
    auto span = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
    bytes::setU32(span, at, named.offset);
    bytes::setU32(span, at + 4, named.length);
    bytes::setU32(span, at + 8, named.sum);
}

// The states a reserved file's header names, the one in force first (a header of an earlier
// version names only that one, and its content may stand where the second to fall back on goes).
std::vector<Named> namedStates(std::string_view bytes) {
    std::vector<Named> named;
    const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto at = [&](std::size_t i) {
        return Named{bytes::getU32(span, kNamedAt[i]), bytes::getU32(span, kNamedAt[i] + 4), bytes::getU32(span, kNamedAt[i] + 8)};
    };
    if (bytes.size() < kNamedAt[1] + 12) return named;
    named.push_back(at(0));
    Named first = at(1);
    if (!first.Given()) return named;
    const bool secondFollows = (first.offset & kSecondFollows) != 0;
    first.offset &= ~kSecondFollows;
    named.push_back(first);
    if (secondFollows && bytes.size() >= kNamedAt[2] + 12) named.push_back(at(2));
    return named;
}

// The content a reserved file's bytes hold: the first state its header names whose bytes sum
// right (nothing when that one holds nothing, or when none does). `chosen` gets that state.
std::optional<std::string> reservedContent(std::string_view bytes, Named* chosen = nullptr) {
    if (bytes.size() < kFirstContent || !hasReservedMark(bytes)) return std::nullopt;
    for (const Named& n : namedStates(bytes)) {
        if (n.length == 0) {
            if (chosen) *chosen = n;
            return std::nullopt; // holds nothing
        }
        if (n.offset < kFirstContent || n.offset > bytes.size() || n.length > bytes.size() - n.offset) continue;
        const std::string_view content = bytes.substr(n.offset, n.length);
        if (bytes::fnv1a(content) != n.sum) continue; // torn: the one before it
        if (chosen) *chosen = n;
        return std::string(content);
    }
    return std::nullopt;
}

} // namespace

int PutBytesAt(int fd, std::string_view data, off_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::optional<std::string> ReadWholeFile(int fd) {
    std::string out;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

std::optional<std::string> ProtectedContent(std::string_view bytes) {
    if (hasReservedMark(bytes)) return reservedContent(bytes);
    // Written whole by an older program (or without room): its bytes are its content, none at all
    // an empty one that its reader lets go.
    return std::string(bytes);
}

std::optional<std::string> ReadProtectingFile(const std::filesystem::path& file) {
    const auto bytes = paths::readOwnFile(file);
    if (!bytes) return std::nullopt;
    return ProtectedContent(*bytes);
}

std::shared_ptr<ReservedFile> ReservedFile::Reserve(const std::filesystem::path& file, int& failure) {
    failure = 0;
    if (file.empty()) {
        failure = ENOENT;
        return nullptr;
    }
    const int fd = paths::openOwnFile(file, O_RDWR | O_CREAT);
    if (fd < 0) {
        failure = -fd;
        return nullptr;
    }
    std::shared_ptr<ReservedFile> reserved(new ReservedFile(file, fd));
    // This run's own from now on; a run that is alive keeps its own.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) {
            failure = errno;
            return nullptr;
        }
    const auto bytes = ReadWholeFile(fd);
    if (!bytes) {
        failure = errno ? errno : EIO;
        return nullptr;
    }
    // An older program's file (or one written whole without room) that still protects a
    // change stays as it is until that change is complete: its reservation waits for the
    // next start.
    if (!bytes->empty() && !hasReservedMark(*bytes)) return nullptr;
    // Its blocks written (what it holds stays): a write within its room never asks the disk
    // for a new block.
    const std::size_t room = HeaderSize + RoomBytes;
    if (bytes->size() < room) {
        std::string rest(room - bytes->size(), '\0');
        if (bytes->empty()) {
            std::string header(HeaderSize, '\0');
            std::memcpy(header.data(), kReservedMark, sizeof kReservedMark);
            const State none;
            putNamed(header, kNamedAt[0], {none.offset, none.length, none.sum});
            rest.replace(0, HeaderSize, header);
        }
        if (const int cause = PutBytesAt(fd, rest, static_cast<off_t>(bytes->size()))) {
            // What did not fit goes again: the file keeps what it held.
            while (::ftruncate(fd, static_cast<off_t>(bytes->size())) != 0 && errno == EINTR) {
            }
            if (bytes->empty()) ::unlink(file.c_str());
            failure = cause;
            return nullptr;
        }
    }
    // What it holds counts as the disk's (the run before flushed it at its end, or the kernel
    // writes out what a kill left); nothing a header found names is written over until this
    // run's first flush.
    Named chosen{State{}.offset, 0, State{}.sum};
    (void)reservedContent(*bytes, &chosen);
    reserved->inForce_ = {chosen.offset, chosen.length, chosen.sum};
    reserved->lastFlushed_ = reserved->inForce_;
    for (const Named& n : namedStates(*bytes))
        if (n.length > 0) reserved->found_.push_back({n.offset, n.length, n.sum});
    return reserved;
}

ReservedFile::~ReservedFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ReservedFile::isFree(std::size_t at, std::size_t length) const {
    const auto clear = [&](const State& s) { return s.length == 0 || at >= s.End() || s.offset >= at + length; };
    return at >= HeaderSize && clear(inForce_) && clear(lastFlushed_) && (!beingFlushed_ || clear(*beingFlushed_)) &&
           std::all_of(found_.begin(), found_.end(), clear);
}

std::size_t ReservedFile::freePlace(std::size_t length) const {
    // The front of the room, its second half, or after a content that must stay.
    std::vector<std::size_t> places{HeaderSize, HeaderSize + RoomBytes / 2, inForce_.End(), lastFlushed_.End()};
    if (beingFlushed_) places.push_back(beingFlushed_->End());
    for (const State& s : found_) places.push_back(s.End());
    std::sort(places.begin(), places.end());
    for (const std::size_t at : places)
        if (isFree(at, length)) return at;
    return std::max(places.back(), HeaderSize); // after every content: free
}

int ReservedFile::putInForce(const State& state) {
    // A power cut that keeps this header but not all of the content it names falls back on the
    // content the flush under way covers, and when that is torn too (the flush did not finish),
    // on the one the last finished flush covered.
    const State& first = beingFlushed_ ? *beingFlushed_ : lastFlushed_;
    std::string header(HeaderSize, '\0');
    std::memcpy(header.data(), kReservedMark, sizeof kReservedMark);
    putNamed(header, kNamedAt[0], {state.offset, state.length, state.sum});
    // An earlier version's content that must stay where the second to fall back on goes (right
    // after its 32-byte header): this header names the first only, and is that long.
    const auto inTheWay = [&](const State& s) { return s.length > 0 && s.offset < HeaderSize; };
    const bool roomForSecond = !inTheWay(state) && !inTheWay(inForce_) && !inTheWay(lastFlushed_) &&
                               !(beingFlushed_ && inTheWay(*beingFlushed_)) && std::none_of(found_.begin(), found_.end(), inTheWay);
    const bool second = beingFlushed_ && roomForSecond;
    putNamed(header, kNamedAt[1], {first.offset | (second ? kSecondFollows : 0u), first.length, first.sum});
    if (second) putNamed(header, kNamedAt[2], {lastFlushed_.offset, lastFlushed_.length, lastFlushed_.sum});
    if (!roomForSecond) header.resize(kFirstContent);
    // One write within the file's first sector: in force whole, or not at all.
    if (const int cause = PutBytesAt(fd_, header, 0)) return cause;
    inForce_ = state;
    return 0;
}

int ReservedFile::Write(std::string_view content, const WriteAt& write) {
    std::lock_guard lock(mutex_);
    const std::size_t at = freePlace(content.size());
    if (const int cause = write(fd_, content, static_cast<off_t>(at))) return cause;
    return putInForce({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(content.size()), bytes::fnv1a(content)});
}

int ReservedFile::Append(std::string_view more, const WriteAt& write) {
    std::lock_guard lock(mutex_);
    const State now = inForce_;
    if (now.length > 0 && isFree(now.End(), more.size())) {
        if (const int cause = write(fd_, more, static_cast<off_t>(now.End()))) return cause;
        return putInForce({now.offset, static_cast<std::uint32_t>(now.length + more.size()), bytes::fnv1a(more, now.sum)});
    }
    // What follows the content must stay (or it holds nothing): the whole of it, with `more`, goes
    // to a free place.
    std::string whole(now.length, '\0');
    for (std::size_t done = 0; done < whole.size();) {
        const ssize_t n = ::pread(fd_, whole.data() + done, whole.size() - done, static_cast<off_t>(now.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    whole.append(more);
    const std::size_t at = freePlace(whole.size());
    if (const int cause = write(fd_, whole, static_cast<off_t>(at))) return cause;
    return putInForce({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(whole.size()), bytes::fnv1a(whole)});
}

int ReservedFile::Empty() {
    std::lock_guard lock(mutex_);
    return putInForce({});
}

std::optional<std::string> ReservedFile::Content() const {
    std::lock_guard lock(mutex_);
    const auto bytes = ReadWholeFile(fd_);
    if (!bytes) return std::nullopt;
    return reservedContent(*bytes);
}

int ReservedFile::Flush() {
    std::lock_guard one(flushing_);
    {
        std::lock_guard lock(mutex_);
        beingFlushed_ = inForce_;
    }
    const int failure = ::fdatasync(fd_) == 0 ? 0 : errno;
    std::lock_guard lock(mutex_);
    // Done: what was in force when it began is on the disk, and a header that a power cut may
    // keep names it or a later content. Failed: nothing more is known to be there.
    if (failure == 0) {
        lastFlushed_ = *beingFlushed_;
        found_.clear();
    }
    beingFlushed_.reset();
    return failure;
}

bool ReservedFile::StillNamed() const {
    struct stat own {}, named {};
    return ::fstat(fd_, &own) == 0 && ::lstat(path_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
           own.st_ino == named.st_ino;
}

} // namespace kalmora
