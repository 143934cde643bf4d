#include "engine/CrashFile.h"
#include "engine/ReservedFile.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "platform/Paths.h"

namespace kalmora {

namespace {

constexpr const char* kCrashFileName = "Kalmora.crash";

struct TextField {
    std::size_t off, width;
};
constexpr TextField kTextFields[] = {
    {TCrashBuffer::oHeader, TCrashBuffer::wHeader},
    {TCrashBuffer::oUserName, TCrashBuffer::wUserName},
    {TCrashBuffer::oStartDate, TCrashBuffer::wDate},
    {TCrashBuffer::oSecondDate, TCrashBuffer::wDate},
    {TCrashBuffer::oProviderName, TCrashBuffer::wProviderName},
    {TCrashBuffer::oZoneName, TCrashBuffer::wZoneName},
    {TCrashBuffer::oMedium, TCrashBuffer::wMedium},
    {TCrashBuffer::oTarget, TCrashBuffer::wTarget},
};

// More than the interval has passed since the last write (across midnight the time wraps).
bool saveDue(const CrashState& state, std::int32_t lastWriteSecond) {
    std::int32_t elapsed = state.CurrentSecond - lastWriteSecond;
    if (elapsed < 0) elapsed += 86400;
    return elapsed > state.Interval;
}

constexpr char kChecksumMark[4] = {'K', 'S', 'U', 'M'};

std::uint32_t checksumOf(std::string_view text) { return bytes::fnv1a(text); }

// The end of the image and its segment pairs as the header counts them.
std::size_t pairsEnd(std::int32_t count) {
    return TCrashBuffer::ImageSize + 8 * static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
}

// The checksum after the image and its pairs (see the layout), for `image` without it.
void appendChecksum(std::string& image) {
    std::uint8_t sum[4];
    bytes::setI32(sum, 0, static_cast<std::int32_t>(checksumOf(image)));
    image.append(kChecksumMark, sizeof kChecksumMark);
    image.append(reinterpret_cast<const char*>(sum), sizeof sum);
}

constexpr char kMarkTag[4] = {'K', 'R', 'E', 'C'};
constexpr std::size_t kMarkBytes = 28;
constexpr std::size_t kMarkDate = 8;

// The store mark after the checksum (see the layout).
void appendMark(std::string& out, const StoreMark& mark) {
    std::uint8_t m[kMarkBytes - 4] = {};
    std::memcpy(m, kMarkTag, sizeof kMarkTag);
    m[4] = static_cast<std::uint8_t>(mark.Is);
    std::memcpy(m + 8, mark.Date.data(), std::min(mark.Date.size(), kMarkDate));
    bytes::setI32(m, 16, mark.Start);
    bytes::setI32(m, 20, mark.End);
    out.append(reinterpret_cast<const char*>(m), sizeof m);
    appendChecksum(out);
    out.erase(out.size() - 8, 4); // the checksum alone: the tag is the mark's own
}

// The store mark at `at` (after the checksum), when there is one that checks.
std::optional<StoreMark> readMark(std::string_view data, std::size_t at) {
    if (data.size() < at + kMarkBytes || data.compare(at, sizeof kMarkTag, kMarkTag, sizeof kMarkTag) != 0)
        return std::nullopt;
    const auto b = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    if (static_cast<std::uint32_t>(bytes::getI32(b, at + 24)) != checksumOf(data.substr(0, at + 24)) ||
        b[at + 4] > static_cast<std::uint8_t>(StoreMark::State::Stored))
        return std::nullopt;
    StoreMark mark;
    mark.Is = static_cast<StoreMark::State>(b[at + 4]);
    mark.Date = std::string(data.substr(at + 8, kMarkDate));
    mark.Date.resize(std::min(mark.Date.find('\0'), kMarkDate));
    mark.Start = bytes::getI32(b, at + 16);
    mark.End = bytes::getI32(b, at + 20);
    return mark;
}

// The file's bytes: the image, its segment pairs, the checksum and the store mark (none: as an
// older version wrote it).
std::string fileBytes(const std::uint8_t* image, const TChannelBundleInfoArray& segments,
                      const std::optional<StoreMark>& mark) {
    std::string out(reinterpret_cast<const char*>(image), TCrashBuffer::ImageSize);
    std::uint8_t pair[8];
    for (const auto& seg : segments) {
        bytes::setI32(pair, 0, seg.Start);
        bytes::setI32(pair, 4, seg.End);
        out.append(reinterpret_cast<const char*>(pair), sizeof pair);
    }
    appendChecksum(out);
    if (mark) appendMark(out, *mark);
    return out;
}

// The header's bytes as every save writes them (its length byte and its text).
const std::string& headerBytes() {
    static const std::string header = [] {
        ByteRecord<TCrashBuffer::ImageSize> img;
        bytes::setShortString(img.span(), TCrashBuffer::oHeader, TCrashBuffer::wHeader, TCrashBuffer::Header);
        return std::string(reinterpret_cast<const char*>(img.data.data()), 1u + img.data[TCrashBuffer::oHeader]);
    }();
    return header;
}

// The copies of the state in the second half of a reserved file's room (see the layout): each
// "KCPY", a generation (u32, one more at each copy written), the length of the state's bytes
// (u32; 0: the file holds no connection) and their FNV-1a (u32), then the bytes.
constexpr char kCopyTag[4] = {'K', 'C', 'P', 'Y'};
constexpr std::size_t kCopyHead = 16;
constexpr std::size_t kCopyCount = 3;

std::size_t copyAt(std::size_t slot) { return CrashRecoveryFile::StateBytes + slot * CrashRecoveryFile::CopyBytes; }

struct StateCopy {
    std::uint32_t generation = 0;
    std::string_view bytes;
};

// The copy in `slot` of a file's bytes, when it is whole.
std::optional<StateCopy> copyIn(std::string_view data, std::size_t slot) {
    const std::size_t at = copyAt(slot);
    if (data.size() < at + kCopyHead || data.compare(at, sizeof kCopyTag, kCopyTag, sizeof kCopyTag) != 0)
        return std::nullopt;
    const auto b = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const auto generation = static_cast<std::uint32_t>(bytes::getI32(b, at + 4));
    const auto length = static_cast<std::uint32_t>(bytes::getI32(b, at + 8));
    const auto sum = static_cast<std::uint32_t>(bytes::getI32(b, at + 12));
    if (generation == 0 || length > CrashRecoveryFile::CopyBytes - kCopyHead || data.size() < at + kCopyHead + length)
        return std::nullopt;
    const std::string_view bytes = data.substr(at + kCopyHead, length);
    if (checksumOf(bytes) != sum) return std::nullopt;
    return StateCopy{generation, bytes};
}

// The newest whole copy of a file's bytes.
std::optional<StateCopy> newestCopy(std::string_view data) {
    std::optional<StateCopy> newest;
    for (std::size_t slot = 0; slot < kCopyCount; ++slot)
        if (const auto copy = copyIn(data, slot); copy && (!newest || copy->generation > newest->generation))
            newest = copy;
    return newest;
}

// What this process knows of the copies of each state file it writes in place (by the file's
// identity): which copy each slot holds, and which of them a flush has put on the disk, or is
// putting there right now. A new copy never goes into the slot of the newest copy on the disk,
// nor into the one a flush under way may be putting there: whatever part of the writes since the
// last flush a power cut keeps, one of those two stays whole.
struct CopyBook {
    std::array<std::uint32_t, kCopyCount> generation{};
    std::array<std::uint64_t, kCopyCount> writtenAt{}; // the file's write count at the copy's write
    std::uint32_t lastGeneration = 0;
    std::uint64_t writes = 0, flushed = 0, flushing = 0;
    int flushesUnderWay = 0;
};
std::mutex copyBooksMutex;
std::map<std::pair<dev_t, ino_t>, CopyBook> copyBooks;

std::optional<std::pair<dev_t, ino_t>> identityOf(int fd, off_t* size = nullptr) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (size) *size = st.st_size;
    return std::make_pair(st.st_dev, st.st_ino);
}

// The slot of the newest copy among those written by write count `upTo` (none: -1).
int newestSlotBy(const CopyBook& book, std::uint64_t upTo) {
    int newest = -1;
    for (std::size_t slot = 0; slot < kCopyCount; ++slot)
        if (book.generation[slot] != 0 && book.writtenAt[slot] <= upTo &&
            (newest < 0 || book.generation[slot] > book.generation[static_cast<std::size_t>(newest)]))
            newest = static_cast<int>(slot);
    return newest;
}

// Writes a state in place: a copy of `state` (its whole bytes; none: the file holds no
// connection) into a slot that no flush still needs, then `bytes` at `at` (the image at the
// file's start, or the part of it that changes). A file without the room for copies (written
// whole, or by an older version) and a state too long for a copy get only `bytes`. 0, or the errno.
int putState(int fd, std::string_view state, std::string_view bytes, off_t at) {
    off_t size = 0;
    const auto id = identityOf(fd, &size);
    if (id && static_cast<std::size_t>(size) >= CrashRecoveryFile::ReservedBytes &&
        state.size() <= CrashRecoveryFile::CopyBytes - kCopyHead) {
        std::lock_guard lock(copyBooksMutex);
        auto [entry, made] = copyBooks.try_emplace(*id);
        CopyBook& book = entry->second;
        if (made) {
            // What the file holds now is taken as on the disk.
            const auto data = ReadWholeFile(fd);
            for (std::size_t slot = 0; data && slot < kCopyCount; ++slot)
                if (const auto copy = copyIn(*data, slot)) {
                    book.generation[slot] = copy->generation;
                    book.lastGeneration = std::max(book.lastGeneration, copy->generation);
                }
        }
        const int onDisk = newestSlotBy(book, book.flushed);
        const int underWay = book.flushesUnderWay > 0 ? newestSlotBy(book, book.flushing) : -1;
        int target = -1;
        for (std::size_t slot = 0; slot < kCopyCount; ++slot) {
            if (static_cast<int>(slot) == onDisk || static_cast<int>(slot) == underWay) continue;
            if (target < 0 || book.generation[slot] < book.generation[static_cast<std::size_t>(target)])
                target = static_cast<int>(slot);
        }
        const auto slot = static_cast<std::size_t>(target);
        std::string copy(kCopyHead, '\0');
        std::memcpy(copy.data(), kCopyTag, sizeof kCopyTag);
        auto head = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size());
        bytes::setI32(head, 4, static_cast<std::int32_t>(++book.lastGeneration));
        bytes::setI32(head, 8, static_cast<std::int32_t>(state.size()));
        bytes::setI32(head, 12, static_cast<std::int32_t>(checksumOf(state)));
        copy.append(state);
        // A copy that cannot be written (a limit on the file's size, a failing disk) leaves
        // nothing whole in its slot; the state is written all the same, as one without a copy.
        const bool copied = PutBytesAt(fd, copy, static_cast<off_t>(copyAt(slot))) == 0;
        book.generation[slot] = copied ? book.lastGeneration : 0;
        book.writtenAt[slot] = ++book.writes;
    }
    return PutBytesAt(fd, bytes, at);
}

// Flushes a state file written in place, and notes which copies are on the disk. 0, or the errno.
int flushState(int fd) {
    const auto id = identityOf(fd);
    {
        std::lock_guard lock(copyBooksMutex);
        if (const auto entry = id ? copyBooks.find(*id) : copyBooks.end(); entry != copyBooks.end()) {
            entry->second.flushing = std::max(entry->second.flushing, entry->second.writes);
            ++entry->second.flushesUnderWay;
        }
    }
    const int flushed = ::fdatasync(fd) == 0 ? 0 : errno;
    std::lock_guard lock(copyBooksMutex);
    if (const auto entry = id ? copyBooks.find(*id) : copyBooks.end(); entry != copyBooks.end()) {
        CopyBook& book = entry->second;
        if (flushed == 0) book.flushed = std::max(book.flushed, book.flushing);
        if (--book.flushesUnderWay == 0) book.flushing = book.flushed;
    }
    return flushed;
}

} // namespace

bool TCrashBuffer::TextsValid() const {
    for (const auto& f : kTextFields)
        if (Image.data[f.off] > f.width - 1) return false;
    return true;
}

std::string BuildCrashImage(const CrashState& s) {
    using B = TCrashBuffer;
    ByteRecord<B::ImageSize> img;
    auto b = img.span();
    bytes::setShortString(b, B::oHeader, B::wHeader, B::Header);
    bytes::setShortString(b, B::oUserName, B::wUserName, s.UserName);
    bytes::setShortString(b, B::oStartDate, B::wDate, s.StartDate);
    bytes::setI32(b, B::oStartSecond, s.StartSecond);
    bytes::setShortString(b, B::oSecondDate, B::wDate, s.SecondDate);
    bytes::setI32(b, B::oSecondStartSecond, s.SecondStartSecond);
    if (s.ProviderEntry) {
        bytes::setShortString(b, B::oProviderName, B::wProviderName, s.ProviderEntry->first);
        bytes::setI32(b, B::oProviderIndex, s.ProviderEntry->second);
    }
    bytes::setI32(b, B::oTickSecond, s.CurrentSecond);
    b[B::oHoliday] = s.Holiday ? 1 : 0;
    b[B::oCityPlus] = s.CityPlus ? 1 : 0;
    b[B::oCityWeekend] = s.CityWeekend ? 1 : 0;
    b[B::oProviderUse] = (s.ProviderUse && s.ProviderEntry) ? 1 : 0;
    bytes::setShortString(b, B::oZoneName, B::wZoneName, s.ZoneName);
    bytes::setI32(b, B::oZoneIndex, s.ZoneIndex);
    bytes::setI32(b, B::oStructureIndex, s.StructureIndex);
    bytes::setShortString(b, B::oMedium, B::wMedium, s.Medium);
    b[B::oSofortrabatt] = s.Sofortrabatt ? 1 : 0;
    b[B::oBundling] = s.Bundling ? 1 : 0;
    bytes::setShortString(b, B::oTarget, B::wTarget, s.Target); // the first 46 characters
    bytes::setI32(b, B::oSegmentCount, static_cast<std::int32_t>(s.Segments.size()));

    return fileBytes(img.data.data(), s.Segments, StoreMark{});
}

namespace {

// The state at the start of a file's bytes (see ParseCrashImage); `whole` tells a state with its
// checksum and no store mark cut short (every save of this version writes both), `summed` one
// with a checksum.
bool parseState(std::string_view data, TCrashBuffer& buffer, bool& whole, bool* summed = nullptr) {
    whole = false;
    if (summed) *summed = false;
    buffer.Segments.clear();
    buffer.Mark.reset();
    if (data.size() < TCrashBuffer::ImageSize) return false;
    std::memcpy(buffer.Image.data.data(), data.data(), TCrashBuffer::ImageSize);
    // An emptied file (a zero length), or a write cut short in its header, holds no connection.
    if (!buffer.TextsValid() || data.compare(0, headerBytes().size(), headerBytes()) != 0) return false;
    std::int32_t n = buffer.SegmentCount();
    // The checksum, where the file has one: a write a power cut tore is no connection.
    const std::size_t end = pairsEnd(n);
    if (data.size() >= end + 8 && data.compare(end, sizeof kChecksumMark, kChecksumMark, sizeof kChecksumMark) == 0) {
        const auto sum = static_cast<std::uint32_t>(bytes::getI32(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), end + 4));
        if (sum != checksumOf(data.substr(0, end))) return false;
        // Only in the pairs the header counts: a file of fewer pairs than the count is an older
        // version's.
        buffer.Mark = readMark(data, end + 8);
        if (summed) *summed = true;
        whole = buffer.Mark || data.size() < end + 8 + sizeof kMarkTag ||
                data.compare(end + 8, sizeof kMarkTag, kMarkTag, sizeof kMarkTag) != 0;
    }
    std::size_t fit = (data.size() - TCrashBuffer::ImageSize) / 8;
    std::size_t count = n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), fit) : 0;
    auto rest = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    buffer.Segments.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t off = TCrashBuffer::ImageSize + 8 * i;
        buffer.Segments.push_back({bytes::getI32(rest, off), bytes::getI32(rest, off + 4)});
    }
    return true;
}

} // namespace

bool ParseCrashImage(std::string_view data, TCrashBuffer& buffer) {
    bool whole = false;
    if (parseState(data, buffer, whole) && whole) return true;
    // The state at the start torn (a power cut kept part of its last write: no checksum that
    // checks, or a store mark cut short): the newest whole copy stands for it; a copy of no
    // connection holds none.
    if (const auto copy = newestCopy(data)) {
        TCrashBuffer fromCopy;
        if (copy->bytes.empty()) return false;
        if (parseState(copy->bytes, fromCopy, whole)) {
            buffer = std::move(fromCopy);
            return true;
        }
    }
    // Without a copy: as an older version wrote it (no checksum; never a file of a reserved
    // room, whose every save had one), or a mark cut short that leaves the state as such a
    // version's.
    bool summed = false;
    return parseState(data, buffer, whole, &summed) && (summed || data.size() < CrashRecoveryFile::StateBytes);
}

std::filesystem::path CrashFilePath() {
    try {
        return paths::stateDir() / kCrashFileName;
    } catch (const std::exception&) {
        return {}; // no private folder: every operation fails quietly
    }
}

bool WriteCrashFileAt(const std::filesystem::path& file, const CrashState& state, std::int32_t& lastWriteSecond,
                      int* failure) {
    if (failure) *failure = 0;
    if (!saveDue(state, lastWriteSecond) || file.empty()) return false;
    if (!paths::writeFileAtomic(file, BuildCrashImage(state), 0600)) {
        if (failure) *failure = errno;
        return false;
    }
    lastWriteSecond = clock().now().secondOfDay();
    return true;
}

int ReserveStateFile(const std::filesystem::path& file, DataDisk& disk) {
    if (file.empty()) return ENOENT;
    const int fd = paths::openOwnFile(file, O_RDWR | O_CREAT);
    if (fd < 0) return -fd;
    const int written = PutBytesAt(fd, std::string(CrashRecoveryFile::ReservedBytes, '\0'), 0);
    ::close(fd);
    if (written != 0) {
        ::unlink(file.c_str());
        return written;
    }
    disk.Post([file] {
        const int fd = paths::openOwnFile(file, O_RDONLY);
        if (fd < 0) return;
        (void)::fsync(fd);
        ::close(fd);
        paths::syncFolder(file.parent_path());
    });
    return 0;
}

namespace {
// The flush of a state written in place, on the disk's thread (with its folder's, for a file
// made new); its failure lands in `failure` when given.
void postStateFlush(DataDisk& disk, const std::filesystem::path& file, bool made,
                    std::shared_ptr<std::atomic<int>> failure) {
    disk.Post([file, made, failure = std::move(failure)] {
        const int fd = paths::openOwnFile(file, O_RDONLY);
        if (fd < 0) return; // gone meanwhile: nothing left to flush
        if (const int cause = flushState(fd); cause != 0 && failure) *failure = cause;
        ::close(fd);
        if (made) paths::syncFolder(file.parent_path());
    });
}
} // namespace

int MarkStateInPlace(const std::filesystem::path& file, const StoreMark& mark, DataDisk& disk,
                     std::vector<std::string> before) {
    if (file.empty()) return ENOENT;
    const int fd = paths::openOwnFile(file, O_RDWR);
    // No file holds the connection (none was written, or it has gone): nothing to mark.
    if (fd == -ENOENT) return 0;
    if (fd < 0) return -fd;
    TCrashBuffer buffer;
    const auto data = ReadWholeFile(fd);
    int written = 0;
    if (data && ParseCrashImage(*data, buffer)) {
        // Only what follows the pairs (the checksum and the mark): the state itself is not
        // written again, so a write cut short leaves it whole, with a mark that does not check.
        const std::string bytes = fileBytes(buffer.Image.data.data(), buffer.Segments, mark);
        const std::size_t from = TCrashBuffer::ImageSize + 8 * buffer.Segments.size();
        written = putState(fd, bytes, std::string_view(bytes).substr(from), static_cast<off_t>(from));
    } else if (!data)
        written = errno ? errno : EIO;
    ::close(fd);
    if (written != 0) return written;
    // On disk after what it speaks of.
    disk.FlushFirst(std::move(before));
    postStateFlush(disk, file, false, nullptr);
    return 0;
}

int WriteStateInPlace(const std::filesystem::path& file, const CrashState& state, DataDisk& disk,
                      std::shared_ptr<std::atomic<int>> failure) {
    if (file.empty()) return ENOENT;
    std::error_code ec;
    const bool made = !std::filesystem::exists(std::filesystem::symlink_status(file, ec));
    const int fd = paths::openOwnFile(file, O_RDWR | O_CREAT);
    if (fd < 0) return -fd;
    const std::string image = BuildCrashImage(state);
    const int written = putState(fd, image, image, 0);
    ::close(fd);
    if (written != 0) {
        // A file made for it that holds nothing (no block for it) goes again: no empty leftover.
        if (made) ::unlink(file.c_str());
        return written;
    }
    postStateFlush(disk, file, made, std::move(failure));
    return 0;
}

CrashRecoveryFile::CrashRecoveryFile(std::shared_ptr<DiskQueue> queue)
    : path_(CrashFilePath()), home_(path_), queue_(queue), disk_(std::move(queue)) {}

CrashRecoveryFile::CrashRecoveryFile(std::filesystem::path file, std::shared_ptr<DiskQueue> queue)
    : path_(std::move(file)), home_(path_), queue_(queue), disk_(std::move(queue)) {}

CrashRecoveryFile::~CrashRecoveryFile() = default;

CrashRecoveryFile::Handle::~Handle() {
    if (fd >= 0) ::close(fd);
}

void CrashRecoveryFile::post(std::function<void()> work, DiskWork kind) { disk_.Post(std::move(work), kind); }

int CrashRecoveryFile::Reserve() {
    if (handle_) return 0;
    if (path_.empty()) return ENOENT;
    const int fd = paths::openOwnFile(path_, O_RDWR | O_CREAT);
    if (fd < 0) return -fd;
    auto handle = std::make_shared<Handle>();
    handle->fd = fd;
    // This run's own from now on; a run that is alive keeps its own.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Its blocks written (what it holds stays): a save never asks the disk for a new block.
    if (static_cast<std::size_t>(st.st_size) < ReservedBytes) {
        const std::string zeros(ReservedBytes - static_cast<std::size_t>(st.st_size), '\0');
        if (const int failure = PutBytesAt(fd, zeros, st.st_size)) {
            // What did not fit goes again: the file keeps what it held.
            while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
            }
            return failure;
        }
    }
    handle_ = std::move(handle);
    // Flushed, with its folder, by the disk's thread: the window never waits for it.
    post([handle = handle_, folder = path_.parent_path()] {
        (void)flushState(handle->fd);
        paths::syncFolder(folder);
    });
    return 0;
}

int CrashRecoveryFile::writeInPlace(std::string_view image) {
    // A state (none: emptied, zeros over the state's room) with its copy.
    const int failure = image.empty() ? putState(handle_->fd, {}, std::string(StateBytes, '\0'), 0)
                                      : putState(handle_->fd, image, image, 0);
    // Flushed by the disk's thread; a later flush makes one not yet begun needless.
    post(
        [handle = handle_, result = failure_, failure] {
            if (failure == 0) {
                if (const int cause = flushState(handle->fd)) *result = cause;
            }
        },
        DiskWork::CrashFileSave);
    return failure;
}

void CrashRecoveryFile::keepReservationHonest() {
    if (!handle_) return;
    struct stat own {}, named {};
    if (::fstat(handle_->fd, &own) == 0 && ::lstat(path_.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino)
        return;
    // A save into blocks no name leads to would be lost with the process. What stands at the name
    // now (the file put back, or none) gets its room reserved again while there is room.
    handle_.reset();
    (void)Reserve();
}

bool CrashRecoveryFile::WriteCrashFile(const CrashState& state) { return SaveCrashFile(state, lastWriteSecond_); }

bool CrashRecoveryFile::SaveCrashFile(const CrashState& state, std::int32_t& lastWriteSecond) {
    keepReservationHonest();
    if (!queue_ && !handle_) {
        int failure = 0;
        const bool written = WriteCrashFileAt(path_, state, lastWriteSecond, &failure);
        *failure_ = failure;
        return written;
    }
    // A save that failed is tried again at the next tick, as a failed write on this thread was.
    if ((failure_->load() == 0 && !saveDue(state, lastWriteSecond)) || path_.empty()) return false;
    std::string image = BuildCrashImage(state);
    if (handle_) {
        // In place at once: a kill from now on finds it, a full disk cannot refuse it.
        const int failure = writeInPlace(image);
        *failure_ = failure;
        if (failure != 0) return false;
        lastWriteSecond = clock().now().secondOfDay();
        return true;
    }
    asked_ = image;
    lastWriteSecond = clock().now().secondOfDay();
    // Its bytes stay open to a store mark of its connection until the disk has written them.
    auto save = std::make_shared<PendingSave>();
    save->bytes = std::move(image);
    save->number = askedNumber_ + 1;
    std::erase_if(pending_, [done = done_->load()](const auto& p) { return p->number <= done; });
    pending_.push_back(save);
    postFileWork(
        [file = path_, save, failure = failure_] {
            std::string bytes;
            {
                std::lock_guard lock(save->mutex);
                bytes = save->bytes;
            }
            *failure = paths::writeFileAtomic(file, bytes, 0600) ? 0 : errno;
        },
        DiskWork::CrashFileSave);
    return true;
}

void CrashRecoveryFile::postFileWork(std::function<void()> work, DiskWork kind) {
    const std::uint64_t number = ++askedNumber_;
    post(
        [work = std::move(work), number, done = done_] {
            work();
            *done = number; // a piece skipped before it is done by this later one
        },
        kind);
}

CrashRecoveryFile::Known CrashRecoveryFile::known() const {
    if (!queue_ || handle_ || done_->load() >= askedNumber_) return std::nullopt;
    return asked_;
}

bool CrashRecoveryFile::ReadCrashFile(TCrashBuffer& buffer) const {
    if (path_.empty()) return false;
    if (const Known file = known()) return *file && ParseCrashImage(**file, buffer);
    auto data = handle_ ? ReadWholeFile(handle_->fd) : paths::readOwnFile(path_);
    if (!data) return false;
    return ParseCrashImage(*data, buffer);
}

bool CrashRecoveryFile::CrashFileExists() const {
    if (path_.empty()) return false;
    if (const Known file = known()) return file->has_value();
    if (handle_) {
        // Reserved, it always exists: it holds a connection, or it is empty.
        TCrashBuffer buffer;
        return ReadCrashFile(buffer);
    }
    // As it is read: a regular file of the user's at its name or behind a link of the user's,
    // unless its room was reserved and it holds no connection (a zero length in its header).
    const auto target = paths::writeTarget(path_);
    std::error_code ec;
    if (!target || !std::filesystem::is_regular_file(*target, ec)) return false;
    const int fd = paths::openOwnFile(path_, O_RDONLY);
    if (fd < 0) return true; // there, and told when it is read
    char first = 0;
    const ssize_t n = ::pread(fd, &first, 1, 0);
    ::close(fd);
    return n == 1 && first != 0;
}

bool CrashRecoveryFile::DeleteCrashFile() {
    if (path_.empty()) return true;
    keepReservationHonest();
    const bool existed = CrashFileExists();
    if (handle_) {
        // Emptied in place: a copy that holds no connection, then zeros over the state's room,
        // the header's length byte first, so that no write cut short later can make the old
        // connection whole again.
        if (existed) *failure_ = writeInPlace({});
        return !existed;
    }
    if (queue_) asked_ = std::optional<std::string>();
    postFileWork(
        [file = path_] {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        },
        DiskWork::CrashFileSave);
    return !existed;
}

bool CrashRecoveryFile::KeepEndInPlace(const std::string& user, const std::string& startDate,
                                       std::int32_t startSecond, std::int32_t endSecond) {
    TCrashBuffer buffer;
    if (!ReadCrashFile(buffer) || buffer.UserName() != user || buffer.StartDate() != startDate ||
        buffer.StartSecond() != startSecond)
        return false;
    // The image with the new end and its checksum, the same length: the file's own blocks take it.
    std::uint8_t bytes4[4];
    bytes::setI32(bytes4, 0, endSecond);
    std::memcpy(buffer.Image.data.data() + TCrashBuffer::oTickSecond, bytes4, sizeof bytes4);
    const std::string image = fileBytes(buffer.Image.data.data(), buffer.Segments, buffer.Mark);
    if (handle_) {
        *failure_ = writeInPlace(image);
        return failure_->load() == 0;
    }
    if (asked_ && *asked_) *asked_ = image;
    postFileWork(
        [file = path_, image] {
            const int fd = paths::openOwnFile(file, O_RDWR);
            if (fd < 0) return;
            if (putState(fd, image, image, 0) == 0) (void)flushState(fd);
            ::close(fd);
        },
        DiskWork::Any);
    return true;
}

int CrashRecoveryFile::Mark(const StoreMark& mark, std::vector<std::string> before) {
    if (path_.empty()) return ENOENT;
    keepReservationHonest();
    if (handle_ || !queue_) return MarkStateInPlace(path_, mark, disk_, std::move(before));
    // No reserved room: the saves replace the file whole on the disk's thread, and the file at the
    // name may still hold an older state of the connection (one saved before its entry was known,
    // which no record names). A mark only handed to the disk protects nothing: the newest state
    // with the mark goes in place at once into the file as it stands when that holds the
    // connection, and the saves of it not yet done carry the mark that a store begun gives.
    int failure = 0;
    TCrashBuffer newest;
    if (asked_ && *asked_ && ParseCrashImage(**asked_, newest)) {
        const std::string bytes = fileBytes(newest.Image.data.data(), newest.Segments, mark);
        *asked_ = bytes;
        const auto same = [&newest](const TCrashBuffer& b) {
            return b.UserName() == newest.UserName() && b.StartDate() == newest.StartDate() &&
                   b.StartSecond() == newest.StartSecond();
        };
        // "Stored" only behind the flush of what it speaks of (the queued mark below); a save
        // carries "store begun", which holds before anything is written.
        if (mark.Is == StoreMark::State::Storing) {
            const std::uint64_t done = done_->load();
            for (const auto& save : pending_) {
                if (save->number <= done) continue;
                std::lock_guard lock(save->mutex);
                if (TCrashBuffer b; ParseCrashImage(save->bytes, b) && same(b)) save->bytes = bytes;
            }
        }
        const int fd = paths::openOwnFile(path_, O_RDWR);
        if (fd >= 0) {
            TCrashBuffer onDisk;
            const auto data = ReadWholeFile(fd);
            if (!data)
                failure = errno ? errno : EIO;
            else if (ParseCrashImage(*data, onDisk) && same(onDisk))
                // Only into the file's own bytes: a disk that has no block for more leaves it whole.
                failure = data->size() < bytes.size() ? ENOSPC : putState(fd, bytes, bytes, 0);
            ::close(fd);
            if (failure == 0) {
                disk_.FlushFirst(before);
                postStateFlush(disk_, path_, false, nullptr);
            }
        } else if (fd != -ENOENT)
            failure = -fd;
    }
    // After the saves asked for, which replace the file whole.
    disk_.FlushFirst(before);
    postFileWork(
        [file = path_, mark] {
            DataDisk here; // on the disk's thread: flushed at once
            (void)MarkStateInPlace(file, mark, here);
        },
        DiskWork::Any);
    return failure;
}

void CrashRecoveryFile::HandOver(const std::filesystem::path& held) {
    if (held.empty()) return;
    // Decided on the disk's thread behind the save, which has set the failure by then.
    auto saved = std::make_shared<std::atomic<bool>>(false);
    post([held, saved, failure = failure_] {
        if (failure->load() != 0) return;
        DataDisk here; // on the disk's thread: flushed at once
        (void)MarkStateInPlace(held, {StoreMark::State::Stored, {}, 0, 0}, here);
        saved->store(true);
    });
    disk_.RemoveOwnLater(held, saved);
}

bool CrashRecoveryFile::Settle(std::chrono::milliseconds bound) { return disk_.Settle(bound); }

} // namespace kalmora
