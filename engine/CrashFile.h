#pragma once
// The crash-recovery file "Kalmora.crash": the state of the running connection, rewritten
// at the crash-recovery interval while a connection is metered, so that an interrupted run
// can store the connection at the next start.
//
// Layout (little-endian, 1120 bytes, then the segment pairs):
//      0  84  short string  fixed header
//     84 256  short string  user name
//    340  21  short string  start date "ddmmyyyy"
//    361   4  i32           start second
//    365   4  i32           second of the metering tick that wrote the file
//    369  21  short string  second date
//    390   4  i32           second start second
//    394 145  short string  provider name of the current provider entry
//    539   4  i32           provider index of that entry (0 without entry)
//    543   1  byte          holiday switch
//    544   1  byte          CityPlus switch
//    545   1  byte          CityWeekend switch
//    546   1  byte          provider switch (only with a current provider entry)
//    547 256  short string  tariff zone name
//    803   4  i32           zone index
//    807   4  i32           structure index
//    811 256  short string  medium text
//   1067   1  byte          Sofortrabatt switch
//   1068   1  byte          ISDN channel bundling switch
//   1069  47  short string  target (first 46 characters)
//   1116   4  i32           number n of channel-bundling segments
//   1120 8×n  i32 pairs     start second, end second (0: the segment still running)
//   then   8  "KSUM", u32   the checksum of everything before it (FNV-1a); a file without it
//                           (written by an older version) is read as it stands
//   then  28  the store mark (StoreMark): "KREC", the state (byte, 3 zero bytes), the record's
//             date "ddmmyyyy" (8 bytes), start second and end second (i32), and the checksum of
//             everything before it (u32, FNV-1a). Readers of older versions pass over it; a file
//             without it, or with one that does not check (a write cut short), is an older
//             version's: whether its connection is stored is then guessed from the records.
// A file whose room is reserved (32 KiB) keeps the state above in its first 16 KiB and, from
// 16384 on, three slots of 5120 bytes, each a copy of a state written in place: "KCPY", a
// generation (u32, one more at each copy), the length of the state's bytes (u32; 0: the file
// holds no connection) and their FNV-1a (u32), then the bytes as they stand at the file's start.
// Every write of a state in place writes its copy first, into a slot that holds neither the
// newest copy a flush has put on the disk nor one a flush under way may be putting there; then
// the state at the start. A reader takes the state at the start; when that does not check (a
// power cut kept part of its last write: a checksum or a store mark that does not check), the
// newest copy that does. A power cut thus finds the state flushed last or a later one.
//
// The file lives in the private state folder, which survives a reboot. The running program
// reserves its room while there is room (Reserve): the file always exists, holds its blocks and
// is written in place, so a full disk never refuses a save, and a kill finds what was written
// the moment it was written. A file whose header is not the header text holds no connection: it
// is emptied by a copy of no connection and zeros over the state's room. Without a reservation (an
// engine alone, a file of another run) the file is replaced atomically (temporary file and
// rename) and removed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/DataDisk.h"
#include "platform/ByteRecord.h"
#include "platform/DiskQueue.h"
#include "platform/Paths.h"
#include "settings/TelTypes.h"

namespace kalmora {

// What a crash-recovery state says of its connection's record (the store mark): no store has
// begun (every save writes this; a store whose mark cannot be written leaves it, so it proves
// nothing, and the records are asked as for a file without a mark); a record is being stored
// (written before the store writes anything: the record it appends is the user's record of this
// date, start and end second and of the file's entry); the record is stored (written once it is,
// before any of its bookings and before the file is emptied or removed), or the file holds
// nothing to offer any more (a held file whose connection went on in another file, or was not
// recorded, before its removal).
struct StoreMark {
    enum class State : std::uint8_t { Metering = 0, Storing = 1, Stored = 2 };
    State Is = State::Metering;
    std::string Date; // "ddmmyyyy", Storing only
    std::int32_t Start = 0, End = 0;
};

// The 1120-byte image followed by the segment list.
class TCrashBuffer {
public:
    static constexpr std::size_t ImageSize = 1120;
    static constexpr const char* Header =
        "Kalmora Crash Recovery File. Löschen Sie nicht diese Datei. Don't delete this file!";

    // Field offsets and widths.
    enum : std::size_t {
        oHeader = 0, wHeader = 84,
        oUserName = 84, wUserName = 256,
        oStartDate = 340, wDate = 21,
        oStartSecond = 361,
        oTickSecond = 365,
        oSecondDate = 369,
        oSecondStartSecond = 390,
        oProviderName = 394, wProviderName = 145,
        oProviderIndex = 539,
        oHoliday = 543, oCityPlus = 544, oCityWeekend = 545, oProviderUse = 546,
        oZoneName = 547, wZoneName = 256,
        oZoneIndex = 803,
        oStructureIndex = 807,
        oMedium = 811, wMedium = 256,
        oSofortrabatt = 1067, oBundling = 1068,
        oTarget = 1069, wTarget = 47,
        oSegmentCount = 1116,
    };

    ByteRecord<ImageSize> Image;
    TChannelBundleInfoArray Segments;
    // The file's store mark; none in a file of an older version (or one whose mark does not check).
    std::optional<StoreMark> Mark;

    std::string UserName() const { return text(oUserName, wUserName); }
    std::string StartDate() const { return text(oStartDate, wDate); }
    std::int32_t StartSecond() const { return bytes::getI32(Image.span(), oStartSecond); }
    std::int32_t TickSecond() const { return bytes::getI32(Image.span(), oTickSecond); }
    std::string SecondDate() const { return text(oSecondDate, wDate); }
    std::int32_t SecondStartSecond() const { return bytes::getI32(Image.span(), oSecondStartSecond); }
    std::string ProviderName() const { return text(oProviderName, wProviderName); }
    std::int32_t ProviderIndex() const { return bytes::getI32(Image.span(), oProviderIndex); }
    bool Holiday() const { return Image.data[oHoliday] != 0; }
    bool CityPlus() const { return Image.data[oCityPlus] != 0; }
    bool CityWeekend() const { return Image.data[oCityWeekend] != 0; }
    bool ProviderUse() const { return Image.data[oProviderUse] != 0; }
    std::string ZoneName() const { return text(oZoneName, wZoneName); }
    std::int32_t ZoneIndex() const { return bytes::getI32(Image.span(), oZoneIndex); }
    std::int32_t StructureIndex() const { return bytes::getI32(Image.span(), oStructureIndex); }
    std::string Medium() const { return text(oMedium, wMedium); }
    bool Sofortrabatt() const { return Image.data[oSofortrabatt] != 0; }
    bool Bundling() const { return Image.data[oBundling] != 0; }
    std::string Target() const { return text(oTarget, wTarget); }
    std::int32_t SegmentCount() const { return bytes::getI32(Image.span(), oSegmentCount); }

    // True when every short string of the image fits its field.
    bool TextsValid() const;

private:
    std::string text(std::size_t off, std::size_t width) const { return bytes::getShortString(Image.span(), off, width); }
};

// What the metering tick hands over for one write.
struct CrashState {
    std::string UserName;
    std::string StartDate;  // ddmmyyyy
    std::string SecondDate; // ddmmyyyy
    // The user's current provider entry: its name and index; none when the user has none.
    std::optional<std::pair<std::string, std::int32_t>> ProviderEntry;
    std::int32_t StartSecond = 0;
    std::int32_t SecondStartSecond = 0;
    std::int32_t CurrentSecond = 0; // second of the day of this tick
    bool Holiday = false;
    bool CityWeekend = false;
    bool CityPlus = false;
    bool ProviderUse = false;
    std::string ZoneName;
    std::int32_t ZoneIndex = 0;
    std::int32_t StructureIndex = 0;
    std::string Medium;
    std::int32_t Interval = 30; // seconds
    bool Sofortrabatt = false;
    bool Bundling = false;
    std::string Target;
    TChannelBundleInfoArray Segments;
};

// Builds the file's bytes for a state (the image and the segment pairs).
std::string BuildCrashImage(const CrashState& state);
// Parses a file's bytes; false for a file shorter than the image, with a damaged text field, a
// header other than the header text (an emptied file) or a checksum that does not match, unless
// its newest whole copy (see the layout) holds a state: that one is taken then. Only
// complete segment pairs are taken, never more than the count and the file allow.
bool ParseCrashImage(std::string_view data, TCrashBuffer& buffer);

// The path of the crash-recovery file: "Kalmora.crash" in the private state folder; empty when
// that folder cannot be used.
std::filesystem::path CrashFilePath();
// Writes the file when more than the interval has passed since `lastWriteSecond` (the second of
// the day of the last write; across midnight the elapsed time wraps) and then sets it to the
// wall-clock second of the day. Returns the written flag. A failed write leaves it unchanged and
// puts its errno into `failure` (0 when the file was written or not due).
bool WriteCrashFileAt(const std::filesystem::path& file, const CrashState& state, std::int32_t& lastWriteSecond,
                      int* failure = nullptr);

// Makes `file` (a name not in use) with the room of a crash-recovery state reserved and no
// connection in it; its flush is handed to `disk`. 0, or the errno (nothing is left then).
int ReserveStateFile(const std::filesystem::path& file, DataDisk& disk);
// Writes `mark` into the state of `file` at once, in place (a file that holds no connection is
// left as it is): the image's bytes stay as they are, only the mark changes. Its flush is handed
// to `disk`, after the flush of `before` (the data files the mark speaks of). 0, or the errno.
int MarkStateInPlace(const std::filesystem::path& file, const StoreMark& mark, DataDisk& disk,
                     std::vector<std::string> before = {});
// Writes a connection's state into `file` at once, in place (the file made when it is not there):
// a kill from the moment of the call finds it. Its flush (with the folder's, for a file made new)
// is handed to `disk`, whose failure lands in `failure`. 0, or the errno of the write.
int WriteStateInPlace(const std::filesystem::path& file, const CrashState& state, DataDisk& disk,
                      std::shared_ptr<std::atomic<int>> failure);

// The crash-recovery file of the file layer.
//
// With a disk queue (the running program) every save and delete is done on the queue's worker,
// in the order they were asked for: the window never waits for the disk's flushes, and an older
// save never lands after a newer one. While the worker has not done the last save, delete or
// end asked of it, the program knows the file as it asked for it (CrashFileExists,
// ReadCrashFile); once it has, the disk tells (a save that failed left what was there). The
// same queue carries the disk's work of the file layer (Disk()). Without a queue (tests of the
// engine alone) everything is done at once.
class CrashRecoveryFile {
public:
    // The file in the private state folder.
    explicit CrashRecoveryFile(std::shared_ptr<DiskQueue> queue = nullptr);
    // A file at a given place (tests).
    explicit CrashRecoveryFile(std::filesystem::path file, std::shared_ptr<DiskQueue> queue = nullptr);

    ~CrashRecoveryFile();
    CrashRecoveryFile(const CrashRecoveryFile&) = delete;
    CrashRecoveryFile& operator=(const CrashRecoveryFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The crash-recovery file's own name, which the files set aside and held are named after,
    // wherever this run saves (UsePath).
    const std::filesystem::path& Home() const { return home_; }

    // The room of the file reserved while there is room: the file is made (or kept, with what it
    // holds), its blocks written, and it stays open and locked by this run (flock, which the
    // kernel lets go with the process) for every save, read and emptying from then on. 0 when it
    // is reserved (or was already), else the cause (errno; EWOULDBLOCK: another run that is alive
    // holds it). Without a reservation the file is replaced and removed as a whole.
    int Reserve();
    // Another place for the file, before it is reserved (the crash-recovery file that another
    // instance that is alive holds is left to it).
    void UsePath(std::filesystem::path file) {
        if (!handle_) path_ = std::move(file);
    }
    bool Reserved() const { return handle_ != nullptr; }
    // The room a reserved state file keeps: the state's own (the image, the segments of a long
    // bundled call), then the copies of the state (see the layout).
    static constexpr std::size_t StateBytes = 16384;
    static constexpr std::size_t CopyBytes = 5120;
    static constexpr std::size_t ReservedBytes = 32768;

    // Writes the file when more than the interval has passed since the last write
    // (across midnight the elapsed time wraps). Returns the written flag.
    bool WriteCrashFile(const CrashState& state);
    // The same with the caller's second of the last write (see WriteCrashFileAt); the write is
    // handed to the queue. True when a save was due and handed over.
    bool SaveCrashFile(const CrashState& state, std::int32_t& lastWriteSecond);
    // The errno of the last save the disk has done (0: it succeeded, or none failed yet).
    int LastSaveFailure() const { return failure_ ? failure_->load() : 0; }
    bool ReadCrashFile(TCrashBuffer& buffer) const;
    bool CrashFileExists() const;
    // Deletes the file; true when no file existed before the call.
    bool DeleteCrashFile();
    // Writes `endSecond` as the second of the last metering tick into the file as it stands, in
    // place (a full disk gives no block to a new file, but the file's own blocks take it), when
    // the file holds the connection of `user` started at `startDate`, `startSecond`. True when it
    // was handed over (or written, without a queue).
    bool KeepEndInPlace(const std::string& user, const std::string& startDate, std::int32_t startSecond,
                        std::int32_t endSecond);
    // Writes `mark` into the file's state (MarkStateInPlace): at once in place when its room is
    // reserved or no queue carries its saves. Else the newest state asked for, with the mark, at
    // once in place into the file as it stands when that holds the same connection (within the
    // file's own bytes), the saves of it not yet done carrying a "store begun" mark, and the mark
    // once more after the saves asked for. 0, or the errno of the write at once (the mark is then
    // not claimed: the file is judged as one without a mark).
    int Mark(const StoreMark& mark, std::vector<std::string> before = {});

    // A held state (`held`) whose connection the save just asked of this file holds from now on:
    // marked as holding nothing and removed on the disk's thread behind that save, once it is
    // done; a save that failed leaves it as it is (the connection's own still). For a save handed
    // to the queue (no reserved room): before then it is only asked for, which holds nothing.
    void HandOver(const std::filesystem::path& held);

    // The disk's work of the file layer, on the same queue as the file's saves.
    DataDisk& Disk() { return disk_; }
    // Waits at most `bound` for the disk to do what it was asked; true when it has.
    bool Settle(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Second of the day of the last write; 0 after creation.
    std::int32_t LastWriteSecond() const { return lastWriteSecond_; }

private:
    void post(std::function<void()> work, DiskWork kind = DiskWork::Any);
    // The reserved file: `bytes` written in place at its start (at once, on this thread: into
    // the file's own blocks), its flush handed to the disk's thread. The errno, 0 when written.
    int writeInPlace(std::string_view image);
    // The reserved file still stands at its name (nobody removed, renamed or replaced it); else
    // the reservation goes and what stands at the name now gets its room reserved again (Reserve);
    // without room the saves are replaced as whole files (their failures told).
    void keepReservationHonest();

    struct Handle {
        int fd = -1;
        ~Handle();
    };
    std::shared_ptr<Handle> handle_;
    std::filesystem::path path_, home_;
    std::int32_t lastWriteSecond_ = 0;
    std::shared_ptr<DiskQueue> queue_;
    // What the file is while the disk's thread has not done the last save, delete or end asked
    // of it: its bytes, or nothing for no file; unset (the disk tells) once it has, or without
    // a queue.
    using Known = std::optional<std::optional<std::string>>;
    Known known() const;
    Known asked_;
    // Hands a save, delete or end of the file to the queue, numbered: the disk has done it once
    // `done_` has reached its number.
    void postFileWork(std::function<void()> work, DiskWork kind);
    std::uint64_t askedNumber_ = 0;
    // A whole-file save handed to the queue (no reserved room), numbered as postFileWork numbers
    // it: its bytes, which a store mark of its connection rewrites until the disk has taken them.
    struct PendingSave {
        std::mutex mutex;
        std::string bytes;
        std::uint64_t number = 0;
    };
    std::vector<std::shared_ptr<PendingSave>> pending_;
    std::shared_ptr<std::atomic<std::uint64_t>> done_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<int>> failure_ = std::make_shared<std::atomic<int>>(0);
    DataDisk disk_;
};

// Decides when the crash-recovery file may be deleted. The file is deleted when the connection
// it holds has been stored, when it was offered at start-up and declined, or when no
// connection is running. While a connection is being stored, and after storing it failed, the
// file is held: every other delete (engine destruction, program end, exception handler, the
// main window's end of a connection) is skipped, so the connection can be restored at the
// next start. A file kept for the next start (a part of a connection that could not be stored
// while the rest is metered on) is deleted by no later store either, only at the next start.
class CrashFileKeeper {
public:
    explicit CrashFileKeeper(CrashRecoveryFile& file) : file_(file) {}

    CrashRecoveryFile& File() { return file_; }
    bool Held() const { return held_; }
    // True while the file holds a connection that waits for the next start: nothing may
    // write over it or delete it before then.
    bool Kept() const { return kept_; }

    // A connection is about to be stored: hold the file until it is.
    void Hold() { held_ = true; }
    // The file holds a connection that could not be stored while metering goes on: it stays
    // for the next start, whatever is stored before then.
    void KeepForNextStart() { kept_ = held_ = true; }
    // The connection held was stored: the file goes, unless it keeps an earlier one.
    void Stored() {
        held_ = kept_;
        if (!kept_) file_.DeleteCrashFile();
    }
    // A connection is under way on the file (classified, metered, its end waiting or being
    // stored): its state stays until its own store lets it go (Stored), whatever else asks.
    void Running(bool on) { running_ = on; }
    bool IsRunning() const { return running_; }
    // Any other delete; skipped while the file holds a connection not yet stored. True when
    // the file was deleted (or did not exist).
    bool DeleteUnlessHeld() {
        if (held_ || running_) return false;
        file_.DeleteCrashFile();
        return true;
    }
    // The connection was offered at start-up and declined, or restored and stored: the file goes.
    void Release() {
        held_ = kept_ = false;
        file_.DeleteCrashFile();
    }

private:
    CrashRecoveryFile& file_;
    bool held_ = false;
    bool kept_ = false;
    bool running_ = false;
};

} // namespace kalmora
