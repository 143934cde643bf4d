#include "engine/CrashFile.h"

#include <algorithm>
#include <fcntl.h>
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

    std::string out(reinterpret_cast<const char*>(img.data.data()), img.data.size());
    std::uint8_t pair[8];
    for (const auto& seg : s.Segments) {
        bytes::setI32(pair, 0, seg.Start);
        bytes::setI32(pair, 4, seg.End);
        out.append(reinterpret_cast<const char*>(pair), sizeof pair);
    }
    return out;
}

bool ParseCrashImage(std::string_view data, TCrashBuffer& buffer) {
    buffer.Segments.clear();
    if (data.size() < TCrashBuffer::ImageSize) return false;
    std::memcpy(buffer.Image.data.data(), data.data(), TCrashBuffer::ImageSize);
    if (!buffer.TextsValid()) return false;
    std::int32_t n = buffer.SegmentCount();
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

CrashRecoveryFile::CrashRecoveryFile(std::shared_ptr<DiskQueue> queue)
    : path_(CrashFilePath()), queue_(queue), disk_(std::move(queue)) {}

CrashRecoveryFile::CrashRecoveryFile(std::filesystem::path file, std::shared_ptr<DiskQueue> queue)
    : path_(std::move(file)), queue_(queue), disk_(std::move(queue)) {}

void CrashRecoveryFile::post(std::function<void()> work, DiskWork kind) { disk_.Post(std::move(work), kind); }

bool CrashRecoveryFile::WriteCrashFile(const CrashState& state) { return SaveCrashFile(state, lastWriteSecond_); }

bool CrashRecoveryFile::SaveCrashFile(const CrashState& state, std::int32_t& lastWriteSecond) {
    if (!queue_) {
        int failure = 0;
        const bool written = WriteCrashFileAt(path_, state, lastWriteSecond, &failure);
        *failure_ = failure;
        return written;
    }
    // A save that failed is tried again at the next tick, as a failed write on this thread was.
    if ((failure_->load() == 0 && !saveDue(state, lastWriteSecond)) || path_.empty()) return false;
    std::string image = BuildCrashImage(state);
    asked_ = image;
    lastWriteSecond = clock().now().secondOfDay();
    postFileWork(
        [file = path_, image = std::move(image), failure = failure_] {
            *failure = paths::writeFileAtomic(file, image, 0600) ? 0 : errno;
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
    if (!queue_ || done_->load() >= askedNumber_) return std::nullopt;
    return asked_;
}

bool CrashRecoveryFile::ReadCrashFile(TCrashBuffer& buffer) const {
    if (path_.empty()) return false;
    if (const Known file = known()) return *file && ParseCrashImage(**file, buffer);
    auto data = paths::readOwnFile(path_);
    if (!data) return false;
    return ParseCrashImage(*data, buffer);
}

bool CrashRecoveryFile::CrashFileExists() const {
    if (path_.empty()) return false;
    if (const Known file = known()) return file->has_value();
    // As it is read: a regular file of the user's at its name or behind a link of the user's.
    const auto target = paths::writeTarget(path_);
    std::error_code ec;
    return target && std::filesystem::is_regular_file(*target, ec);
}

bool CrashRecoveryFile::DeleteCrashFile() {
    if (path_.empty()) return true;
    const bool existed = CrashFileExists();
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
    std::uint8_t bytes4[4];
    bytes::setI32(bytes4, 0, endSecond);
    const std::string end(reinterpret_cast<const char*>(bytes4), sizeof bytes4);
    if (asked_ && *asked_ && (*asked_)->size() >= TCrashBuffer::ImageSize)
        (*asked_)->replace(TCrashBuffer::oTickSecond, end.size(), end);
    postFileWork(
        [file = path_, end] {
            const int fd = paths::openOwnFile(file, O_WRONLY);
            if (fd < 0) return;
            if (::pwrite(fd, end.data(), end.size(), TCrashBuffer::oTickSecond) == static_cast<ssize_t>(end.size()))
                (void)::fsync(fd);
            ::close(fd);
        },
        DiskWork::Any);
    return true;
}

bool CrashRecoveryFile::Settle(std::chrono::milliseconds bound) { return disk_.Settle(bound); }

} // namespace kalmora
