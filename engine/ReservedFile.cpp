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
    reserved->mayBeOnDisk_ = {reserved->readInForce()};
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

ReservedFile::InForce ReservedFile::readInForce() const {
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

ReservedFile::InForce ReservedFile::latest() const {
    if (!staged_.empty()) return staged_.back();
    return mayBeOnDisk_.empty() ? InForce{} : mayBeOnDisk_.back();
}

bool ReservedFile::isFree(std::size_t at, std::size_t length) const {
    // Not what a header on the disk, or one still to be written, may name.
    const auto clear = [&](const InForce& h) { return h.length == 0 || at >= h.offset + h.length || h.offset >= at + length; };
    return std::all_of(mayBeOnDisk_.begin(), mayBeOnDisk_.end(), clear) && std::all_of(staged_.begin(), staged_.end(), clear);
}

std::size_t ReservedFile::freePlace(std::size_t length) const {
    // The front of the room, its second half, or after a content that is taken.
    std::vector<std::size_t> places{HeaderSize, HeaderSize + RoomBytes / 2};
    for (const InForce& h : mayBeOnDisk_) places.push_back(h.offset + h.length);
    for (const InForce& h : staged_) places.push_back(h.offset + h.length);
    std::sort(places.begin(), places.end());
    for (const std::size_t at : places)
        if (isFree(at, length)) return at;
    return places.back(); // after the last content: free
}

int ReservedFile::stage(std::string_view bytes, off_t at, const InForce& header, const WriteAt& write) {
    if (const int cause = write(fd_, bytes, at)) return cause;
    staged_.push_back(header);
    return 0;
}

int ReservedFile::Write(std::string_view content, const WriteAt& write) {
    std::lock_guard lock(mutex_);
    const std::size_t at = freePlace(content.size());
    return stage(content, static_cast<off_t>(at),
                 {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(content.size()), bytes::fnv1a(content)},
                 write);
}

int ReservedFile::Append(std::string_view more, const WriteAt& write) {
    std::lock_guard lock(mutex_);
    const InForce now = latest();
    const std::size_t end = now.offset + now.length;
    if (now.length > 0 && isFree(end, more.size()))
        return stage(more, static_cast<off_t>(end),
                     {now.offset, static_cast<std::uint32_t>(now.length + more.size()), bytes::fnv1a(more, now.sum)}, write);
    // A content that a header may name stands after it: the whole of it, with `more`, goes to a
    // free place.
    std::string whole(now.length, '\0');
    for (std::size_t done = 0; done < whole.size();) {
        const ssize_t n = ::pread(fd_, whole.data() + done, whole.size() - done, static_cast<off_t>(now.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    whole.append(more);
    const std::size_t at = freePlace(whole.size());
    return stage(whole, static_cast<off_t>(at),
                 {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(whole.size()), bytes::fnv1a(whole)}, write);
}

int ReservedFile::PutInForce(const std::function<void()>& inPlace) {
    InForce header;
    {
        std::lock_guard lock(mutex_);
        if (staged_.empty()) return 0;
        header = staged_.front();
    }
    // The content on the disk before the header that names it.
    if (const int cause = Flush()) {
        std::lock_guard lock(mutex_);
        staged_.pop_front();
        return cause;
    }
    {
        std::lock_guard lock(mutex_);
        staged_.pop_front();
        // One write within the file's first block: in force whole, or not at all.
        if (const int cause = PutBytesAt(fd_, reservedHeader(header.offset, header.length, header.sum), 0)) return cause;
        mayBeOnDisk_.push_back(header);
    }
    if (inPlace) inPlace();
    return Flush();
}

int ReservedFile::Empty() {
    std::lock_guard lock(mutex_);
    if (!staged_.empty()) return EBUSY;
    const InForce none{};
    if (const int cause = PutBytesAt(fd_, reservedHeader(none.offset, none.length, none.sum), 0)) return cause;
    mayBeOnDisk_.push_back(none);
    return 0;
}

std::optional<std::string> ReservedFile::Content() const {
    std::lock_guard lock(mutex_);
    const InForce now = latest();
    const auto bytes = ReadWholeFile(fd_);
    if (!bytes || now.length == 0 || now.offset + now.length > bytes->size()) return std::nullopt;
    std::string content = bytes->substr(now.offset, now.length);
    if (bytes::fnv1a(content) != now.sum) return std::nullopt;
    return content;
}

int ReservedFile::Flush() const {
    std::size_t written = 0;
    {
        std::lock_guard lock(mutex_);
        written = mayBeOnDisk_.size();
    }
    if (::fdatasync(fd_) != 0) return errno;
    // The last header written before the flush is the one on the disk; those before it no more.
    std::lock_guard lock(mutex_);
    if (written > 1) mayBeOnDisk_.erase(mayBeOnDisk_.begin(), mayBeOnDisk_.begin() + static_cast<std::ptrdiff_t>(written - 1));
    return 0;
}

bool ReservedFile::StillNamed() const {
    struct stat own {}, named {};
    return ::fstat(fd_, &own) == 0 && ::lstat(path_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
           own.st_ino == named.st_ino;
}

} // namespace kalmora
