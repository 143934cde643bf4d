#include "engine/ReservedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <cstring>

#include "platform/ByteRecord.h"
#include "platform/Paths.h"

namespace kalmora {

namespace {

constexpr char kReservedMark[8] = {'K', 'a', 'l', 'm', 'R', 's', 'v', '\0'};

bool hasReservedMark(std::string_view bytes) {
    return bytes.size() >= sizeof kReservedMark && std::memcmp(bytes.data(), kReservedMark, sizeof kReservedMark) == 0;
}

std::string reservedHeader(std::uint32_t offset, std::uint32_t length, std::uint32_t sum) {
    std::string header(ReservedFile::HeaderSize, '\0');
    std::memcpy(header.data(), kReservedMark, sizeof kReservedMark);
    auto span = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
    bytes::setU32(span, 8, offset);
    bytes::setU32(span, 12, length);
    bytes::setU32(span, 16, sum);
    return header;
}

// The content a reserved file's bytes hold, checked against its header.
std::optional<std::string> reservedContent(std::string_view bytes, std::uint32_t* offset = nullptr) {
    if (bytes.size() < ReservedFile::HeaderSize || !hasReservedMark(bytes)) return std::nullopt;
    const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::uint32_t at = bytes::getU32(span, 8), length = bytes::getU32(span, 12), sum = bytes::getU32(span, 16);
    if (length == 0 || at < ReservedFile::HeaderSize || at > bytes.size() || length > bytes.size() - at)
        return std::nullopt;
    const std::string_view content = bytes.substr(at, length);
    if (bytes::fnv1a(content) != sum) return std::nullopt;
    if (offset) *offset = at;
    return std::string(content);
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
        if (bytes->empty()) rest.replace(0, HeaderSize, reservedHeader(HeaderSize, 0, InForce{}.sum));
        if (const int cause = PutBytesAt(fd, rest, static_cast<off_t>(bytes->size()))) {
            // What did not fit goes again: the file keeps what it held.
            while (::ftruncate(fd, static_cast<off_t>(bytes->size())) != 0 && errno == EINTR) {
            }
            if (bytes->empty()) ::unlink(file.c_str());
            failure = cause;
            return nullptr;
        }
    }
    return reserved;
}

ReservedFile::~ReservedFile() {
    if (fd_ >= 0) ::close(fd_);
}

ReservedFile::InForce ReservedFile::inForce() const {
    InForce header;
    const auto bytes = ReadWholeFile(fd_);
    if (!bytes) return header;
    if (const auto content = reservedContent(*bytes, &header.offset)) {
        header.length = static_cast<std::uint32_t>(content->size());
        header.sum = bytes::fnv1a(*content);
    } else {
        header.offset = HeaderSize;
    }
    return header;
}

int ReservedFile::putInForce(const InForce& header) {
    // One write within the file's first block: in force whole, or not at all.
    return PutBytesAt(fd_, reservedHeader(header.offset, header.length, header.sum), 0);
}

int ReservedFile::Write(std::string_view content, const WriteAt& write) {
    std::lock_guard lock(mutex_);
    const InForce now = inForce();
    // Beside the content in force: the front of the room, or its second half, or after it.
    const std::size_t half = HeaderSize + RoomBytes / 2;
    std::size_t at = HeaderSize;
    if (now.length > 0) {
        const std::size_t end = now.offset + now.length;
        if (now.offset == HeaderSize)
            at = std::max(half, end);
        else if (HeaderSize + content.size() > now.offset)
            at = end;
    }
    if (const int cause = write(fd_, content, static_cast<off_t>(at))) return cause;
    return putInForce({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(content.size()), bytes::fnv1a(content)});
}

int ReservedFile::Append(std::string_view more, const WriteAt& write) {
    std::lock_guard lock(mutex_);
    const InForce now = inForce();
    if (const int cause = write(fd_, more, static_cast<off_t>(now.offset + now.length))) return cause;
    return putInForce({now.offset, static_cast<std::uint32_t>(now.length + more.size()), bytes::fnv1a(more, now.sum)});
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

int ReservedFile::Flush() const { return ::fdatasync(fd_) == 0 ? 0 : errno; }

bool ReservedFile::StillNamed() const {
    struct stat own {}, named {};
    return ::fstat(fd_, &own) == 0 && ::lstat(path_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
           own.st_ino == named.st_ino;
}

} // namespace kalmora
