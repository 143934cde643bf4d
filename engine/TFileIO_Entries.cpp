// Connection records in the period files: adding, changing, deleting and moving entries,
// and the lookups of one entry, with the year-summary bookkeeping (counts, charge sums,
// last serials) and the provider's month usage.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "engine/CrashFilesAside.h"
#include "engine/SideFiles.h"
#include "engine/TDataRebuild.h"
#include "engine/TFileIO.h"
#include "engine/TFileIO_DataFile.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBudgetNote = "budget ";
constexpr std::string_view kBudgetGoneNote = "budget-gone ";
constexpr std::string_view kChangeNote = "change ";
// A booking of an add, a deletion or a move with the identity of the record it follows as the
// operation leaves it and how many records of that identity the user has then ("record
// identity:held booking"; an older run wrote "record identity booking"): it is set only while
// the user has that many at least (for an add and the user who gets a move), or at most (a
// "-gone" booking).
constexpr std::string_view kRecordNote = "record ";
// A change's line that names the date its record had ("change date start identity from date"):
// no booking of its own.
constexpr std::string_view kChangedFrom = "from ";

bool parseSerial(const std::string& text, std::int32_t& serial) {
    try {
        std::size_t used = 0;
        long long v = std::stoll(text, &used);
        if (used != text.size() || v < INT32_MIN || v > INT32_MAX) return false;
        serial = static_cast<std::int32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// A count of a year record moved by `delta`, kept within 32 bits: the stored value comes from
// a file and may be anything.
std::int32_t shifted(std::int32_t value, std::int64_t delta) {
    // Never below 0: a year record with a negative count does not read right (ReadsRight).
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value + delta, 0, INT32_MAX));
}

// The serial after `serial`. Serials are positive (-1 marks a deleted entry): after the largest
// one, or after a damaged negative one, the numbering starts again at 1.
std::int32_t nextSerial(std::int32_t serial) { return serial < 0 || serial == INT32_MAX ? 1 : serial + 1; }

// Whether the record at `index` lies wholly inside the file.
bool recordInside(const auto& f, std::int32_t index) {
    return index >= 0 && (static_cast<std::int64_t>(index) + 1) * ConnectionRecordBytes <= f.Size();
}

// Reads, or writes over, the record at `index`, which must lie wholly inside the file.
bool readRecordAt(const auto& f, std::int32_t index, TConnectionRecord& rec) {
    return recordInside(f, index) && f.ReadAt(static_cast<std::int64_t>(index) * ConnectionRecordBytes, rec.data(), rec.size());
}
bool writeRecordAt(auto& f, std::int32_t index, const TConnectionRecord& rec) {
    return recordInside(f, index) && f.WriteAt(static_cast<std::int64_t>(index) * ConnectionRecordBytes, rec.data(), rec.size());
}
// Writes over the record at `index` only while the file still holds there the record `was`
// names (its serial and date): an index taken from the cache is checked against the file.
bool overwriteRecordAt(auto& f, std::int32_t index, const TConnectionRecord& was, const TConnectionRecord& rec) {
    TConnectionRecord there{};
    if (!readRecordAt(f, index, there)) return false;
    const auto a = Conn(there);
    const auto b = Conn(was);
    return a.Serial() == b.Serial() && a.Date() == b.Date() && writeRecordAt(f, index, rec);
}

} // namespace

bool TFileIO::IsUnknownCategory(std::uint8_t id) const {
    if (id == 0) return true; // "no category" is not an entry of the list
    for (int i = 0; i < Categories.Count(); ++i)
        if (Categories.Items(i).id == id) return false;
    return true;
}

void TFileIO::ForEachLoadedRow(const std::vector<TEntryRow>& rows,
                               const std::function<void(int at, std::int32_t serial)>& fn) {
    for (const TEntryRow& row : rows) {
        std::int32_t serial = 0;
        if (!parseSerial(row.serial, serial)) continue;
        const int at = FindCachedSerial(serial);
        if (at >= 0) fn(at, serial);
    }
}

bool TFileIO::OpenPeriodFileForWriting(const std::string& path, std::unique_ptr<DataFile>& f) {
    f = OpenDataFile(path, Access::ReadWriteCreate);
    return f != nullptr;
}

namespace {
// The first line of each change's note in "Kalmora.summaries".
constexpr std::string_view kNoteBegins = "note";
} // namespace

fs::path TFileIO::SummaryNoteFile() {
    // A run that saves into a crash-recovery file of its own (another instance holds the usual
    // one) notes into a file of its own beside it.
    if (CrashKeeper && !CrashKeeper->File().Path().empty() && CrashKeeper->File().Path() != CrashKeeper->File().Home())
        return ProtectingFileOf(CrashKeeper->File().Path(), "summaries");
    return StateFolder() / "Kalmora.summaries";
}

std::uint64_t TFileIO::NoteSummaries(int period, int year, const std::vector<std::string>& users,
                                     const std::vector<std::string>& also) {
    OpenSummaryNote note{++lastSummaryNote_, {}};
    std::string text;
    for (const auto& user : users) note.Lines.push_back(std::to_string(period) + " " + std::to_string(year) + " " + user);
    note.Lines.insert(note.Lines.end(), also.begin(), also.end());
    // Each change's note begins with a line of its own: the start reads the file note by note,
    // so that what one change's lines plan stays inside it.
    text = std::string(kNoteBegins) + "\n";
    for (const auto& line : note.Lines) text += line + "\n";
    openSummaries_.push_back(std::move(note));
    try {
        // Appended before the records change: a note cut short names no change made yet, and
        // the notes of other changes still open stay. On disk before the records change, unless
        // a journal on disk stands for the change; a removal of the file asked earlier that the
        // disk has not done yet leaves it.
        const fs::path file = SummaryNoteFile();
        auto write = [&] {
            // In its reserved room at once: a full disk cannot refuse it.
            if (const auto reserved = CrashKeeper ? CrashKeeper->File().Disk().ReservedAt(file) : nullptr)
                return CrashKeeper->File().Disk().WriteInPlace(reserved, text, true, WriteAtThrough());
            const int fd = paths::openOwnFile(file, O_WRONLY | O_CREAT | O_APPEND);
            if (fd < 0) {
                errno = -fd;
                return false;
            }
            // At the end (O_APPEND), through SysWrite as every write of the engine's files.
            struct stat st {};
            const bool written = ::fstat(fd, &st) == 0 &&
                                 (errno = WriteAllAt(fd, text.data(), text.size(), st.st_size)) == 0;
            if (written && !JournalOnDisk && !CrashKeeper) (void)::fdatasync(fd);
            ::close(fd);
            return written;
        };
        bool inPlace = false;
        int cause = 0;
        if (!CrashKeeper) {
            inPlace = write();
            if (!inPlace) cause = errno;
        } else if (CrashKeeper->File().Disk().Writing(file, write)) {
            // The disk's thread flushes it (with its folder, for a note made new); the records
            // change once it has.
            auto flushed = CrashKeeper->File().Disk().FlushFirst({file.string()});
            inPlace = JournalOnDisk || WaitForDisk(flushed, DiskState::Flushed);
            if (!inPlace) cause = flushed->Failure() ? flushed->Failure() : ETIMEDOUT;
        } else {
            cause = errno;
        }
        if (!inPlace && !JournalOnDisk && !StateNameRefused(cause)) {
            // Nothing is written unprotected: the change is not made (the cause in WriteFailure).
            WriteFailure = cause ? cause : EIO;
            openSummaries_.pop_back();
            return 0;
        }
    } catch (const std::exception&) {
        // No state folder: the change goes on without its note.
    }
    return lastSummaryNote_;
}

bool TFileIO::WaitForDisk(const DiskMarkRef& mark, DiskState wanted) {
    if (!mark) return false;
    // What comes of the work is this caller's to tell, once.
    mark->Awaited(wanted);
    // AwaitDisk is asked even for a mark settled already: it returns at once then.
    if (AwaitDisk) {
        AwaitDisk(mark, wanted);
    } else {
        while (!mark->Settled(wanted)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reached is reached: a failure after it (a copy in place whose folder's flush failed) is the
    // disk's to tell, not this waiter's.
    return mark->Passed(wanted);
}

void TFileIO::SummariesWritten(std::uint64_t note) {
    std::erase_if(openSummaries_, [&](const OpenSummaryNote& n) { return n.Number == note; });
    if (!openSummaries_.empty()) return; // another change still needs the note
    std::error_code ec;
    try {
        if (CrashKeeper) {
            // After the records and summaries are on disk.
            CrashKeeper->File().Disk().FlushFirst(TakeWrittenFiles());
            CrashKeeper->File().Disk().RemoveLater(SummaryNoteFile());
        } else {
            fs::remove(SummaryNoteFile(), ec);
        }
    } catch (const std::exception&) {
    }
}

bool TFileIO::CompleteOpenSummaries() {
    // The notes are taken out first: a recount that shows a message lets other work run.
    std::vector<OpenSummaryNote> notes;
    notes.swap(openSummaries_);
    std::vector<OpenSummaryNote> left;
    for (auto& note : notes) {
        bool written = true;
        notedShift_.clear();
        changedFrom_.clear();
        for (const auto& line : note.Lines) {
            if (!line.empty() && !std::isdigit(static_cast<unsigned char>(line.front()))) {
                written = CompleteNotedLine(line) && written;
                continue;
            }
            int period = 0, year = 0, used = 0;
            if (std::sscanf(line.c_str(), "%d %d %n", &period, &year, &used) != 2 || used <= 0) continue;
            written = RecountPeriod(period, year, line.substr(static_cast<std::size_t>(used))) && written;
        }
        if (!written) left.push_back(std::move(note));
    }
    for (auto& note : left) openSummaries_.push_back(std::move(note));
    const std::uint64_t done = ++lastSummaryNote_;
    openSummaries_.push_back({done, {}});
    SummariesWritten(done); // the file goes once no note is left open
    return openSummaries_.empty();
}

void TFileIO::CompleteInterruptedSummaries() {
    std::vector<std::optional<std::string>> texts(1);
    try {
        texts[0] = ReadLeftProtection(SummaryNoteFile());
    } catch (const std::exception&) {
    }
    // The notes of runs that are gone (another instance's), taken over for as long as they are
    // completed: no other start completes them meanwhile.
    std::vector<fs::path> takenOver;
    if (CrashKeeper)
        for (const fs::path& file : ProtectingFilesLeft(CrashKeeper->File().Home(), "summaries")) {
            std::optional<std::string> theirs;
            if (!CrashKeeper->File().Disk().TakeOver(file, theirs)) continue;
            takenOver.push_back(file);
            texts.push_back(std::move(theirs));
        }
    bool any = false;
    for (const auto& text : texts) {
        if (!text) continue;
        any = true;
        // Note by note (each begins with its line; what comes before the first is one note, as
        // an older program wrote the file), so that one change's planned lines never shift
        // another's.
        std::vector<OpenSummaryNote> notes;
        std::size_t from = 0;
        // Whole lines only: a line cut short was being noted when the program ended, before its
        // change began.
        for (std::size_t end; (end = text->find('\n', from)) != std::string::npos; from = end + 1) {
            std::string line = text->substr(from, end - from);
            if (line == kNoteBegins || notes.empty()) notes.push_back({++lastSummaryNote_, {}});
            if (line == kNoteBegins) continue;
            auto& lines = notes.back().Lines;
            if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
        }
        for (auto& note : notes)
            if (!note.Lines.empty()) openSummaries_.push_back(std::move(note));
    }
    const bool done = !any || CompleteOpenSummaries();
    // Another run's note goes once every note is complete and on disk; else it stays for a later
    // start, which completes it again.
    for (const fs::path& file : takenOver) CrashKeeper->File().Disk().LetGo(file, done);
}

std::string TFileIO::BookingNoteLine(const NotedBooking& b) {
    auto number = [](double v) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v); // the shortest text that reads back exactly
        return std::string(buf, r.ptr);
    };
    std::string line = b.Kind + " " + std::to_string(b.Period) + " " + std::to_string(b.Year) + " " + b.Date + " " +
                       std::to_string(b.Start) + " " + number(b.Before) + " " + number(b.After) + " ";
    for (const std::string& extra : b.Extra) line += (extra.empty() ? std::string("-") : extra) + " ";
    return line + b.User;
}

std::optional<TFileIO::NotedBooking> TFileIO::ReadBookingNoteLine(const std::string& line, std::size_t extras) {
    // "kind period year date start before after extra… user"; the user name last, as it may hold
    // blanks. A line cut short was being noted when the program ended: nothing of it was booked.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t i = 0; i < 7 + extras; ++i) {
        const std::size_t blank = line.find(' ', from);
        if (blank == std::string::npos) return std::nullopt;
        fields.push_back(line.substr(from, blank - from));
        from = blank + 1;
    }
    NotedBooking b;
    b.Kind = fields[0];
    b.Date = fields[3];
    b.User = line.substr(from);
    auto read = [](const std::string& text, auto& value) {
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        return r.ec == std::errc() && r.ptr == text.data() + text.size();
    };
    if (!read(fields[1], b.Period) || !read(fields[2], b.Year) || !read(fields[4], b.Start) ||
        !read(fields[5], b.Before) || !read(fields[6], b.After) || b.Period < 1 || b.Period > 12 || b.User.empty())
        return std::nullopt;
    for (std::size_t i = 7; i < fields.size(); ++i) b.Extra.push_back(fields[i] == "-" ? std::string() : fields[i]);
    return b;
}

bool TFileIO::NotedRecordStands(const NotedBooking& b, bool gone) {
    // A line of an older run names no record: the user's record of its date and start second.
    if (!notedRecord_) return EntryExists(b.User, b.Date, b.Start) != gone;
    const std::string date = RemoveDateSeparators(b.Date);
    const std::int32_t held = RecordsNamed(b.User, date, {{date, b.Start, notedRecord_->Identity}}).front();
    // A line without the number: the record is there, or not.
    if (!notedRecord_->Held) return (held > 0) != gone;
    return gone ? held <= *notedRecord_->Held : held >= *notedRecord_->Held;
}

std::string TFileIO::RecordNoteLine(const TConnectionRecord& record, std::int32_t held, const std::string& booking) {
    return std::string(kRecordNote) + RecordIdentity(record) + ":" + std::to_string(held) + " " + booking;
}

std::vector<std::string> TFileIO::RecordNoteLines(const std::vector<EntryLine>& lines,
                                                  const std::vector<RowEntry>& entries, const std::string& fromUser,
                                                  const std::string& toUser) {
    // Each record as the user who loses it had it and as the one who gets it has it, and how
    // many alike each user has once it and the records before it went: a twin that goes after
    // it is still there then.
    struct Side {
        std::vector<TConnectionRecord> records;
        std::vector<NamedRecord> named;
        std::vector<std::int32_t> held;
    } lost, got;
    for (const RowEntry& entry : entries) {
        for (Side* side : {&lost, &got}) {
            TConnectionRecord& record = side->records.emplace_back(entry.Record);
            if (side == &got && !toUser.empty()) Conn(record).SetUserName(toUser);
            const auto c = Conn(record);
            side->named.push_back({c.Date(), c.Start(), RecordIdentity(record)});
        }
    }
    if (!entries.empty()) {
        // The user who gets them is read from the file: the entries loaded stay those of the
        // user who loses them, which the operation goes on with.
        const std::string date = lost.named.front().Date;
        got.held = toUser.empty() ? std::vector<std::int32_t>(entries.size())
                                  : RecordsNamed(toUser, date, got.named, /*cached*/ false);
        lost.held = RecordsNamed(fromUser, date, lost.named);
    }
    std::map<std::string, std::int32_t> left, come; // of each identity: the records through so far
    for (std::size_t i = 0; i < entries.size(); ++i) {
        lost.held[i] = std::max(lost.held[i] - ++left[lost.named[i].Identity], 0);
        got.held[i] += ++come[got.named[i].Identity];
    }
    std::vector<std::string> noted;
    for (const EntryLine& line : lines) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const RowEntry& e) { return e.Serial == line.Serial; });
        if (entry == entries.end()) {
            noted.push_back(line.Line);
            continue;
        }
        // A booking of the user who loses the record follows the record as it was; one of the
        // user who gets it, the record with its new user.
        const std::string_view kind(line.Line.data(), std::min(line.Line.find(' '), line.Line.size()));
        const Side& side = kind.ends_with("-gone") || toUser.empty() ? lost : got;
        const std::size_t at = static_cast<std::size_t>(entry - entries.begin());
        noted.push_back(RecordNoteLine(side.records[at], side.held[at], line.Line));
    }
    return noted;
}

std::string TFileIO::BudgetNoteLine(int period, int year, const std::string& date, std::int32_t start, double before,
                                    double after, const std::string& user, bool gone) {
    const std::string_view kind = gone ? kBudgetGoneNote : kBudgetNote;
    return BookingNoteLine({std::string(kind.substr(0, kind.size() - 1)), period, year, date, start, before, after, {},
                            user});
}

TFileIO::NotedAccountKey TFileIO::NotedAccount(const NotedBooking& b) {
    std::string account = b.Kind;
    if (account.ends_with("-gone")) account.resize(account.size() - 5);
    if (!b.Extra.empty()) account += " " + b.Extra.front();
    return {account, b.User, b.Period, b.Year};
}

bool TFileIO::NotedBookingStands(const NotedBooking& b, bool gone, double& shift) {
    // A record the change did not reach (its write failed) books nothing: the lines after it in
    // its account were planned on its amount, which they leave out.
    double& left = notedShift_[NotedAccount(b)];
    const bool stands = knownStanding_    ? *knownStanding_
                        : changedRecord_ ? ChangedRecordStands(b.User, *changedRecord_, b.Date)
                                         : NotedRecordStands(b, gone);
    if (!stands) {
        left -= b.After - b.Before;
        return false;
    }
    shift = left;
    return true;
}

std::vector<TFileIO::EntryLine> TFileIO::EntryAccountLines(const std::vector<RowEntry>&, const std::string&,
                                                           const std::string&, bool, std::vector<std::int32_t>&) {
    return {};
}

std::string TFileIO::RecordIdentity(const TConnectionRecord& record) {
    TConnectionRecord plain = record;
    Conn(plain).SetSerial(0);
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const auto byte : plain) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<std::int32_t> TFileIO::RecordsNamed(const std::string& user, const std::string& periodDate,
                                                const std::vector<NamedRecord>& records, bool cached) {
    std::vector<std::int32_t> held(records.size(), 0);
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(periodDate, period, year);
    // The records asked for by their date and start second: only those of the user that share
    // them are hashed.
    std::multimap<std::pair<std::string, std::int32_t>, std::size_t> asked;
    for (std::size_t i = 0; i < records.size(); ++i) asked.emplace(std::make_pair(records[i].Date, records[i].Start), i);
    auto count = [&](const TConnectionRecord& record) {
        const auto c = Conn(record);
        const auto [from, to] = asked.equal_range({c.Date(), c.Start()});
        if (from == to) return true;
        const std::string identity = RecordIdentity(record);
        for (auto i = from; i != to; ++i)
            if (records[i->second].Identity == identity) ++held[i->second];
        return true;
    };
    if (!cached) {
        // The user's records as the load takes them, the loaded entries left as they are.
        if (period < 1 || period > 12) return held;
        std::error_code ec;
        const std::string path = PeriodFilePath(period, year);
        const auto f = fs::exists(path, ec) ? OpenDataFile(path, Access::Read) : nullptr;
        const std::string nameBytes = cp1252::fromUtf8(user);
        if (f)
            ForEachRecord<ConnectionRecordSize>(*f, [&](std::int64_t, const TConnectionRecord& record) {
                const auto c = Conn(record);
                return !(c.IsLive() && c.BelongsToBytes(nameBytes) && c.IsReadable()) || count(record);
            });
        return held;
    }
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(user, period, year, counts, sums, false)) return held;
    const auto& list = EntryCache->records;
    for (int at = 0; at < list.Count(); ++at) count(list.Objects(at)->record);
    return held;
}

bool TFileIO::ChangedRecordStands(const std::string& user, const ChangedRecord& changed,
                                  const std::string& alsoDate) {
    auto inPeriodOf = [&](const std::string& date) {
        return RecordsNamed(user, date, {{changed.Date, changed.Start, changed.Identity}}).front() > 0;
    };
    if (inPeriodOf(changed.Date)) return true;
    std::int32_t period = 0, year = 0, otherPeriod = 0, otherYear = 0;
    GetPeriodOfDate(changed.Date, period, year);
    GetPeriodOfDate(alsoDate, otherPeriod, otherYear);
    if ((otherPeriod != period || otherYear != year) && inPeriodOf(alsoDate)) return true;
    if (changed.From.empty()) return false;
    std::int32_t fromPeriod = 0, fromYear = 0;
    GetPeriodOfDate(changed.From, fromPeriod, fromYear);
    return (fromPeriod != period || fromYear != year) && (fromPeriod != otherPeriod || fromYear != otherYear) &&
           inPeriodOf(changed.From);
}

bool TFileIO::CompleteNotedLine(const std::string& line) {
    if (line.starts_with(kRecordNote)) {
        // "record identity:held booking" ("record identity booking" of an older run): a line cut
        // short or damaged books nothing.
        const std::size_t blank = line.find(' ', kRecordNote.size());
        if (blank == std::string::npos) return true;
        NotedRecord noted{line.substr(kRecordNote.size(), blank - kRecordNote.size()), {}};
        if (const std::size_t colon = noted.Identity.find(':'); colon != std::string::npos) {
            const std::string_view text = std::string_view(noted.Identity).substr(colon + 1);
            std::int32_t held = 0;
            const auto read = std::from_chars(text.data(), text.data() + text.size(), held);
            if (read.ec != std::errc() || read.ptr != text.data() + text.size() || held < 0) return true;
            noted.Held = held;
            noted.Identity.resize(colon);
        }
        struct Of {
            std::optional<NotedRecord>& slot;
            ~Of() { slot.reset(); }
        } of{notedRecord_ = std::move(noted)};
        return CompleteNotedBooking(line.substr(blank + 1));
    }
    if (!line.starts_with(kChangeNote)) return CompleteNotedBooking(line);
    // "change date start identity booking…": a line cut short or damaged books nothing.
    ChangedRecord changed;
    std::size_t from = kChangeNote.size();
    std::array<std::string, 3> fields;
    for (std::string& field : fields) {
        const std::size_t blank = line.find(' ', from);
        if (blank == std::string::npos) return true;
        field = line.substr(from, blank - from);
        from = blank + 1;
    }
    const auto read = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), changed.Start);
    if (read.ec != std::errc() || read.ptr != fields[1].data() + fields[1].size()) return true;
    changed.Date = fields[0];
    changed.Identity = fields[2];
    const std::string key = fields[0] + " " + fields[1] + " " + fields[2];
    const std::string booking = line.substr(from);
    if (booking.starts_with(kChangedFrom)) {
        changedFrom_[key] = booking.substr(kChangedFrom.size());
        return true;
    }
    if (const auto was = changedFrom_.find(key); was != changedFrom_.end()) changed.From = was->second;
    struct Of {
        std::optional<ChangedRecord>& slot;
        ~Of() { slot.reset(); }
    } of{changedRecord_ = changed};
    return CompleteNotedBooking(booking);
}

bool TFileIO::BookEntryLines(const std::vector<EntryLine>& lines, const std::vector<std::int32_t>& done) {
    notedShift_.clear();
    bool written = true;
    for (const EntryLine& line : lines) {
        knownStanding_ = std::find(done.begin(), done.end(), line.Serial) != done.end();
        written = CompleteNotedBooking(line.Line) && written;
    }
    knownStanding_.reset();
    return written;
}

bool TFileIO::CompleteNotedBooking(const std::string& line) {
    const bool gone = line.starts_with(kBudgetGoneNote);
    if (!gone && !line.starts_with(kBudgetNote)) return true; // a booking of another kind: not of the files
    const auto b = ReadBookingNoteLine(line, 0);
    // Booked only for a record that is there (that is gone from the user, for a deletion or a
    // move), and only over the amount it was planned on: set already, or changed since by another
    // booking, it stays.
    double shift = 0;
    if (!b || !NotedBookingStands(*b, gone, shift)) return true;
    std::array<double, 12> budgets{}, used{};
    if (GetBudgets(b->Period, b->Year, b->User, budgets, used) < 0) return true;
    double& now = used[static_cast<std::size_t>(b->Period - 1)];
    if (std::abs(now - (b->Before + shift)) > 1e-6) return true; // a cent is far above the rounding of a sum
    now = b->After + shift;
    return WriteBudgets(b->Period, b->Year, b->User, nullptr, &used, nullptr);
}

std::vector<TFileIO::EntryLine> TFileIO::EntryBudgetLines(const std::vector<EntryBudget>& bookings) {
    std::vector<EntryLine> lines;
    std::map<std::tuple<std::string, int, int>, double> planned; // the used amount each record leaves
    for (const EntryBudget& b : bookings) {
        std::int32_t period = 0, year = 0;
        GetPeriodOfDate(b.Date, period, year);
        if (period < 1 || period > 12) continue;
        const auto key = std::make_tuple(b.User, period, year);
        auto at = planned.find(key);
        if (at == planned.end()) {
            std::array<double, 12> budgets{}, used{};
            if (GetBudgets(period, year, b.User, budgets, used) < 0 || budgets[static_cast<std::size_t>(period - 1)] == 0)
                continue; // no budget, no use collected
            at = planned.emplace(key, used[static_cast<std::size_t>(period - 1)]).first;
        }
        const double before = at->second;
        at->second += b.Amount;
        lines.push_back({b.Serial, BudgetNoteLine(period, year, b.Date, b.Start, before, at->second, b.User, b.Gone)});
    }
    return lines;
}

bool TFileIO::RecountPeriod(int period, int year, const std::string& user) {
    std::error_code ec;
    if (period < 1 || period > 12 || !fs::exists(YearFilePath(year), ec)) return true;
    if (!LoadUsers(period, year)) return false;
    if (!FindCachedUser(user, true)) return true;
    const std::string name = *CachedUserName(user);
    // Read afresh: the records are what counts.
    ResetEntryCache(true);
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(name, period, year, counts, sums, false)) return false;
    std::int32_t found = 0, last = 0;
    double sum = 0;
    std::map<int, double> usage; // provider entry -> charges
    WalkCachedEntries([&](const TFileRecordClass& e) {
        const auto c = Conn(e.record);
        ++found;
        sum += c.Charge();
        last = std::max(last, c.Serial());
        usage[c.ProviderIndex()] += c.ProviderCharge();
        return true;
    });
    for (const std::int32_t s : UnreadableSerials) last = std::max(last, s);
    ResetEntryCache(true);

    WriteFailure = 0;
    std::unique_ptr<DataFile> yf;
    if (!OpenYearFileForWriting(year, name, yf)) return false;
    TUserYearRecord yr{};
    const int idx = FindYearRecord(*yf, name, yr);
    bool written = true;
    if (idx >= 0) {
        auto y = Year(yr);
        y.SetEntryCount(period, found);
        y.SetChargeSum(period, sum);
        y.SetLastSerial(period, last);
        written = WriteYearRecord(*yf, idx, yr);
        if (written) UpdateCachedYearRecord(name, yr);
    }
    yf.reset();
    UserCache->year = UserCache->period = -1;
    if (ProviderUsage) {
        const std::vector<int> entries = ProviderUsage->ProviderEntriesOf(user);
        for (const int index : entries) {
            const double now = ProviderUsage->MonthUsage(period, year, user, index);
            const double target = usage.count(index) ? usage[index] : 0.0;
            if (now != target) ProviderUsage->AddMonthUsage(period, year, false, target - now, index, user);
        }
        if (!entries.empty()) {
            const int failure = WriteFailure;
            written = SaveProviderUsage() && written;
            if (failure) WriteFailure = failure;
        }
    }
    return written;
}

bool TFileIO::RefusedInGoneDataFolder(const fs::path& file, DiskMarkRef* done) {
    if (!InGoneDataFolder(file.string())) return false;
    WriteFailure = ENOENT;
    if (done) *done = DiskMark::Failed(ENOENT);
    return true;
}

bool TFileIO::WriteOwnFile(const fs::path& file, std::string_view bytes, DiskMarkRef* done) {
    if (RefusedInGoneDataFolder(file, done)) return false;
    const auto fill = [bytes, write = WriteThrough()](int fd) { return write(fd, bytes); };
    bool written = false;
    if (CrashKeeper) {
        written = CrashKeeper->File().Disk().ReplaceLater(file, std::string(bytes), fill, done);
    } else {
        written = paths::replaceFileAtomic(file, fill);
        if (done) *done = written ? DiskMark::Reached(DiskState::Flushed) : DiskMark::Failed(errno);
    }
    if (!written) noteWriteFailure(file, errno);
    return written;
}

bool TFileIO::ChangeOwnFile(const fs::path& file, paths::FileChange change, DiskMarkRef* done) {
    if (RefusedInGoneDataFolder(file, done)) return false;
    bool changed = false;
    if (CrashKeeper) {
        changed = CrashKeeper->File().Disk().ChangeLater(file, change, WriteThrough(), done);
    } else {
        changed = paths::changeSharedFile(file, change, WriteThrough());
        if (done) *done = changed ? DiskMark::Reached(DiskState::Flushed) : DiskMark::Failed(errno);
    }
    if (!changed) noteWriteFailure(file, errno);
    return changed;
}

void TFileIO::noteWriteFailure(const fs::path& file, int cause) {
    WriteFailure = cause;
    WriteFailureFile = file;
    WriteFailureFileCause = cause;
}

std::string TFileIO::WriteFailureReason(int cause) const {
    if (cause == 0) cause = WriteFailure;
    return cause == WriteFailureFileCause ? paths::writeFailureReason(WriteFailureFile, cause)
                                          : paths::writeFailureReason(cause);
}

bool TFileIO::SaveProviderUsage() {
    return !ProviderUsage || SaveUsageOf(*ProviderUsage);
}

bool TFileIO::SaveUsageOf(IProviderMonthUsage& usage) {
    bool writing = false;
    errno = 0;
    DiskMarkRef mark;
    const bool saved = usage.SaveMonthUsage([&](const fs::path& file, paths::FileChange change) {
        writing = true;
        return ChangeOwnFile(file, std::move(change), &mark);
    });
    if (saved && mark) usage.HandedToDisk(mark);
    // Refused before its write (a name not ours to write through, a file that cannot be read):
    // the cause names the file of the month costs.
    if (!saved && !writing) {
        const int cause = errno;
        const fs::path file = paths::resolveNoCase(GetDataPath(), sidefiles::ProvidersFile);
        if (!paths::writeTarget(file))
            noteWriteFailure(file, cause != 0 ? cause : EINVAL);
        else if (cause != 0)
            WriteFailure = cause;
    }
    return saved;
}

bool TFileIO::SaveBookedUsage(bool writtenSoFar) {
    const int failure = WriteFailure;
    const bool saved = SaveProviderUsage();
    if (!writtenSoFar && failure) WriteFailure = failure; // the first cause is told
    return saved && writtenSoFar;
}

TFileIO::StoreWrites::StoreWrites(TFileIO& io) : io_(io) {
    if (io_.StoresUnderWay++ == 0) before_ = paths::lookAtDataFolder().writesRefused;
}

TFileIO::StoreWrites::~StoreWrites() {
    if (--io_.StoresUnderWay == 0) io_.StoreWritesRefused += paths::lookAtDataFolder().writesRefused - before_;
}

bool TFileIO::AddEntry(const ConnectionValues& values, TPeriodCounts& counts, TPeriodSums& sums) {
    const StoreWrites store(*this);
    // The connection as its record keeps it.
    ConnectionValues plain = values;
    plain.date = RemoveDateSeparators(values.date);
    TConnectionRecord rec = BuildConnectionRecord(plain);
    NormaliseForStore(rec);
    const auto c = Conn(std::as_const(rec));
    const auto connection = std::make_tuple(values.userName, c.Date(), c.Start(), c.End(), c.Target());
    // Refused while the folder was away, however it stands by now (back while a box of the store
    // was open): unstored until a later AddEntry stores it (the open store's completion).
    const std::uint64_t refusals = paths::dataFolderRefusals();
    const bool added = addEntry(values, counts, sums);
    if (added || EntryAppended)
        UnstoredRefused.erase(connection);
    else if (paths::dataFolderRefusals() != refusals)
        UnstoredRefused.insert(connection);
    return added;
}

bool TFileIO::addEntry(const ConnectionValues& values, TPeriodCounts& counts, TPeriodSums& sums) {
    const DataAccessShown busy(*this);
    WriteFailure = 0;
    EntryAppended = false;
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(values.date, period, year);
    const std::string& user = values.userName;
    if (!LoadUsers(period, year) || !LoadPeriodEntries(user, period, year, counts, sums, false)) return false;

    ConnectionValues v = values;
    v.date = RemoveDateSeparators(values.date); // the locale's separator, whatever it is
    TConnectionRecord rec = BuildConnectionRecord(v);
    NormaliseForStore(rec); // as it is appended: its identity is the stored record's

    std::unique_ptr<DataFile> yf;
    if (!OpenYearFileForWriting(year, user, yf)) return false;
    TUserYearRecord yr{};
    int idx = FindYearRecord(*yf, user, yr);
    std::array<std::int32_t, 12> last{};
    if (idx >= 0)
        for (int p = 1; p <= 12; ++p) last[static_cast<std::size_t>(p - 1)] = Year(yr).LastSerial(p);

    const bool shown = ShownPeriod == period && ShownYear == year;
    // The caller's bookings, each noted with the record they follow: a completion tells it from
    // another of the same date and start second.
    std::vector<std::string> also = std::exchange(NoteWithNextAdd, {});
    if (!also.empty()) {
        // With the records alike the user has already (the same connection entered before).
        const auto c = Conn(rec);
        const std::int32_t held = RecordsNamed(user, v.date, {{c.Date(), c.Start(), RecordIdentity(rec)}}).front() + 1;
        for (std::string& line : also) line = RecordNoteLine(rec, held, line);
    }
    const std::uint64_t note = NoteSummaries(period, year, {user}, also);
    if (note == 0) return false; // its note could not be put in place: nothing is written
    if (!AppendRecord(user, period, year, rec, last, counts, sums, shown)) {
        SummariesWritten(note); // nothing appended
        return false;
    }
    EntryAppended = true;

    // The append may have told something: the summary is read again, as it is now.
    idx = FindYearRecord(*yf, user, yr);
    bool written = true;
    if (idx >= 0) {
        auto y = Year(yr);
        const std::int32_t serial = Conn(rec).Serial();
        y.SetEntryCount(period, shifted(y.EntryCount(period), 1));
        y.SetChargeSum(period, y.ChargeSum(period) + values.charge);
        y.SetLastSerial(period, serial);
        written = WriteYearRecord(*yf, idx, yr);
        if (ProviderUsage) {
            ProviderUsage->AddMonthUsage(period, year, false, values.providerCharge, values.providerIndex, user);
            written = SaveBookedUsage(written);
        }
    }
    yf.reset();
    AddYearToList(year);
    if (!written) {
        // The record is stored, its summary is not: the note stays open and completes it.
        UserCache->year = UserCache->period = -1;
        ResetEntryCache(false);
        return false;
    }
    if (also.empty())
        SummariesWritten(note);
    else
        AddNoteOpen = note; // the caller's bookings follow

    if (shown && idx >= 0) CopyYearTotals(yr, counts, sums);
    if (year == ShownYear && idx >= 0)
        UpdateCachedYearRecord(user, yr);
    else
        UserCache->year = UserCache->period = -1;
    ResetEntryCache(false);
    return true;
}

void TFileIO::NormaliseForStore(TConnectionRecord& record) const {
    auto c = Conn(record);
    if (IsUnknownCategory(c.CategoryId())) c.SetCategoryId(0);
    c.ClearReserved();
}

bool TFileIO::AppendRecord(const std::string& userName, int period, int year, TConnectionRecord& record,
                           std::array<std::int32_t, 12>& lastSerials, TPeriodCounts& counts, TPeriodSums& sums,
                           bool check) {
    if (period < 1 || period > 12) return false;
    if (!LoadPeriodEntries(userName, period, year, counts, sums, check)) return false;
    NormaliseForStore(record);
    auto c = Conn(record);

    std::int32_t& last = lastSerials[static_cast<std::size_t>(period - 1)];
    std::int32_t serial = nextSerial(last);
    auto unreadable = [&](std::int32_t s) {
        return std::find(UnreadableSerials.begin(), UnreadableSerials.end(), s) != UnreadableSerials.end();
    };
    while (FindCachedSerial(serial) >= 0 || unreadable(serial)) serial = nextSerial(serial);
    last = serial;
    c.SetSerial(serial);

    const std::string path = PeriodFileOfDate(c.Date());
    std::unique_ptr<DataFile> f;
    if (!OpenPeriodFileForWriting(path, f)) return false;
    // Appended after the whole records: a trailing partial record (reported by the load) is
    // overwritten, so the records after it stay aligned. A write that fails part-way (a full
    // disk) is cut off again: the file holds whole records only.
    const std::int64_t index = f->Size() / ConnectionRecordBytes;
    const bool written = f->WriteAt(index * ConnectionRecordBytes, record.data(), record.size());
    WriteFailure = written ? 0 : f->Error();
    f->Truncate((written ? index + 1 : index) * ConnectionRecordBytes);
    f.reset();
    DeleteIfEmpty(path);
    if (!written) return false;
    // Logged once stored: an append that failed and is tried again leaves one line.
    if (DiagnosticLogs) DiagnosticLogs->WriteConnectsLog(ConnectionLogViewOf(Conn(record)));
    try {
        AddToCache(record, static_cast<std::int32_t>(index));
    } catch (const std::bad_alloc&) {
        ShowMessage("Nicht genügend Speicher, um alle Einträge anzuzeigen. Löschen Sie Verbindungen.", mkFehler);
    }
    return true;
}

bool TFileIO::RewriteEntry(std::int32_t serial, int period, int year, const std::string& oldDate,
                           const std::string& userName, TConnectionRecord& record, TPeriodCounts& counts,
                           TPeriodSums& sums, double& oldCharge, double& oldProviderCharge,
                           std::int32_t* oldProviderIndex) {
    // The file is opened first: its questions and refusals come before a cached record is taken.
    const std::string path = PeriodFileOfDate(oldDate);
    std::unique_ptr<DataFile> f;
    if (!OpenPeriodFileForWriting(path, f)) return false;
    const bool loadedNow = LoadPeriodEntries(userName, period, year, counts, sums, true);
    NormaliseForStore(record);
    auto c = Conn(record);

    // The load may have told something: the record is looked up once it has returned.
    const int at = loadedNow ? FindCachedSerial(serial) : -1;
    TFileRecordClass* holder = at >= 0 ? EntryCache->records.Objects(at) : nullptr;
    const bool found = holder && Conn(holder->record).Date() == RemoveDateSeparators(oldDate);
    bool written = false;
    if (found) {
        const auto loaded = Conn(holder->record);
        oldCharge = loaded.Charge();
        oldProviderCharge = loaded.ProviderCharge();
        if (oldProviderIndex) *oldProviderIndex = loaded.ProviderIndex();
        c.SetSerial(loaded.Serial());
        written = overwriteRecordAt(*f, holder->index, holder->record, record);
        if (written) holder->record = record;
        else if (f->Error() != 0) WriteFailure = f->Error();
    }
    f.reset();
    DeleteIfEmpty(path);
    return written;
}

bool TFileIO::ChangeEntry(std::int32_t serial, const std::string& userName, const std::string& oldDate,
                          const ConnectionValues& values, TPeriodCounts& counts, TPeriodSums& sums, bool& rebuilt) {
    rebuilt = false;
    WriteFailure = 0;
    EntryRewritten = false;
    std::int32_t oldPeriod = 0, oldYear = 0, newPeriod = 0, newYear = 0;
    GetPeriodOfDate(oldDate, oldPeriod, oldYear);
    GetPeriodOfDate(values.date, newPeriod, newYear);
    if (!LoadUsers(oldPeriod, oldYear) || !LoadPeriodEntries(userName, oldPeriod, oldYear, counts, sums, false))
        return false;

    ConnectionValues v = values;
    v.userName = userName;
    v.date = RemoveDateSeparators(values.date);
    TConnectionRecord rec = BuildConnectionRecord(v);
    NormaliseForStore(rec);
    double oldCharge = 0, oldProviderCharge = 0;
    std::int32_t oldProviderIndex = -1;
    // The caller's bookings, each noted with the record the change writes: a completion tells it
    // from the old one of the same date and start.
    std::vector<EntryLine> bookings;
    std::vector<std::string> noted;
    {
        const std::string changed = std::string(kChangeNote) + v.date + " " + std::to_string(v.start) + " " +
                                    RecordIdentity(rec) + " ";
        for (std::string& line : std::exchange(NoteWithNextChange, {})) {
            noted.push_back(changed + line);
            bookings.push_back({serial, std::move(line)});
        }
        // Into another period: until the rebuild moves it, the record is found in the old one's file.
        if (!noted.empty() && (oldPeriod != newPeriod || oldYear != newYear))
            noted.insert(noted.begin(), changed + std::string(kChangedFrom) + RemoveDateSeparators(oldDate));
    }
    // An entry dated into another billing period is put in place by the rebuild: its years are
    // noted before the entry changes, so that a run stopped anywhere is completed at the next start.
    if ((oldPeriod != newPeriod || oldYear != newYear) && RunDataRebuild && !NoteRebuildYears(*this, {oldYear, newYear})) {
        WriteFailure = errno != 0 ? errno : EIO; // nothing changed: the cause is told
        return false;
    }
    const std::uint64_t note = NoteSummaries(oldPeriod, oldYear, {userName}, noted);
    if (note == 0) return false; // its note could not be put in place: nothing is written
    if (!RewriteEntry(serial, oldPeriod, oldYear, oldDate, userName, rec, counts, sums, oldCharge,
                      oldProviderCharge, &oldProviderIndex)) {
        SummariesWritten(note); // nothing rewritten
        return false;
    }
    EntryRewritten = true;

    AddYearToList(newYear);
    std::unique_ptr<DataFile> yf;
    if (!OpenYearFileForWriting(oldYear, userName, yf)) return false; // the note stays open
    const std::size_t op = static_cast<std::size_t>(oldPeriod - 1);
    counts[op] = 0;
    sums[op] = 0;
    TUserYearRecord yr{};
    const int idx = FindYearRecord(*yf, userName, yr);
    bool written = true;
    if (idx >= 0) {
        auto y = Year(yr);
        y.SetChargeSum(oldPeriod, y.ChargeSum(oldPeriod) - oldCharge + values.charge);
        written = WriteYearRecord(*yf, idx, yr);
        if (ProviderUsage) {
            // The old charge leaves the provider that carried it; the new one goes to the new provider.
            ProviderUsage->AddMonthUsage(oldPeriod, oldYear, false, -oldProviderCharge, oldProviderIndex, userName);
            ProviderUsage->AddMonthUsage(oldPeriod, oldYear, false, values.providerCharge, values.providerIndex,
                                         userName);
            written = SaveBookedUsage(written);
        }
        CopyYearTotals(yr, counts, sums);
    }
    yf.reset();
    PutTotalsIntoUserCache(userName, counts, sums);
    // The bookings follow the record, the record being the change's now; their writes of the
    // year record take the summary from the users' cache, set above.
    const bool booked = bookings.empty() || BookEntryLines(bookings, {serial});
    // Summaries or bookings not written keep the note open: it completes them. The change is
    // stored all the same once its record and summary are.
    if (written && booked) SummariesWritten(note);
    written = written && booked;
    ResetEntryCache(false);

    if (oldPeriod != newPeriod || oldYear != newYear) {
        if (Services.shell) {
            Services.shell->SuspendMonitoring();
            Services.shell->SetHousekeepingTimer(false);
        }
        if (Services.messages)
            Services.messages->ProgMsgBox("Die Änderung wirkt sich auf eine andere Abrechnungsperiode aus. Der "
                                          "Datenbestand muss daher neu aufgebaut werden!\r\rBitte haben Sie etwas "
                                          "Geduld!",
                                          "", mkInformation, mbOK);
        if (RunDataRebuild) {
            ChangeAwaitsRebuild = true;
            struct Awaits {
                bool& flag;
                ~Awaits() { flag = false; }
            } awaits{ChangeAwaitsRebuild};
            RunDataRebuild(oldYear == newYear ? 0 : 2);
        }
        rebuilt = true;
        if (Services.shell) {
            Services.shell->ResumeMonitoring();
            if (!Services.shell->IsMetering()) Services.shell->SetHousekeepingTimer(true);
        }
        ResetEntryCache(true);
    }
    return written;
}

bool TFileIO::OpenPeriodForChange(const std::string& userName, const std::string& date, TPeriodCounts& counts,
                                  TPeriodSums& sums, std::int32_t& period, std::int32_t& year, std::string& path,
                                  std::unique_ptr<DataFile>& f, std::unique_ptr<DataFile>& yf) {
    GetPeriodOfDate(date, period, year);
    if (!LoadUsers(period, year) || !LoadPeriodEntries(userName, period, year, counts, sums, false)) return false;
    path = PeriodFilePath(period, year);
    WriteFailure = 0;
    return BackupFiles(YearFilePath(year), path) && OpenPeriodFileForWriting(path, f) && OpenYearFileForWriting(year, userName, yf);
}

bool TFileIO::DeleteEntries(const std::string& userName, const std::vector<TEntryRow>& rows, TPeriodCounts& counts,
                            TPeriodSums& sums, std::vector<std::int32_t>* done) {
    if (done) done->clear();
    if (rows.empty()) return false;
    std::int32_t period = 0, year = 0;
    std::string path;
    std::unique_ptr<DataFile> f, yf;
    // Refused before its first write (its copies or its note not in place): told with the cause.
    auto refused = [&] {
        if (WriteFailure != 0) TellEntriesNotDone("gelöscht", static_cast<int>(rows.size()), 0, true, WriteFailure);
        return false;
    };
    if (!OpenPeriodForChange(userName, rows.front().date, counts, sums, period, year, path, f, yf)) return refused();
    TUserYearRecord yr{};
    const int idx = FindYearRecord(*yf, userName, yr);
    auto y = Year(yr);
    // The used budget of the records that go: noted with the summaries, booked after them.
    std::vector<EntryBudget> budget;
    std::vector<RowEntry> entries;
    ForEachLoadedRow(rows, [&](int at, std::int32_t serial) {
        const TConnectionRecord& record = EntryCache->records.Objects(at)->record;
        const auto c = Conn(record);
        budget.push_back({userName, c.Date(), c.Start(), serial, -(c.Charge() + c.ProviderCharge()), true});
        entries.push_back({serial, record});
    });
    std::vector<std::int32_t> overdrawn;
    std::vector<EntryLine> lines = EntryBudgetLines(budget);
    for (EntryLine& line : EntryAccountLines(entries, userName, "", false, overdrawn)) lines.push_back(std::move(line));
    const std::uint64_t note = NoteSummaries(period, year, {userName}, RecordNoteLines(lines, entries, userName, ""));
    if (note == 0) return refused(); // its note could not be put in place: nothing is written
    // The note's flush lets events run: the entries are the period's as they are now.
    if (!LoadPeriodEntries(userName, period, year, counts, sums, false)) {
        SummariesWritten(note);
        return false;
    }
    std::vector<std::int32_t> gone;

    Step("Lösche Daten...");
    Gauge(0);
    WriteFailure = 0;
    int deleted = 0, cause = 0;
    ForEachLoadedRow(rows, [&](int at, std::int32_t serial) {
        TFileRecordClass* holder = EntryCache->records.Objects(at);
        TConnectionRecord tomb = holder->record;
        Conn(tomb).MakeTombstone();
        if (!overwriteRecordAt(*f, holder->index, holder->record, tomb)) {
            if (cause == 0) cause = f->Error();
            return;
        }
        ++deleted;
        gone.push_back(serial);
        const auto gone = Conn(holder->record);
        if (idx >= 0) {
            y.SetEntryCount(period, shifted(y.EntryCount(period), -1));
            double s = y.ChargeSum(period) - gone.Charge();
            y.SetChargeSum(period, s < 0 ? 0 : s);
        }
        if (ProviderUsage)
            ProviderUsage->AddMonthUsage(period, year, false, -gone.ProviderCharge(), gone.ProviderIndex(), userName);
        EntryCache->records.Delete(at);
    });
    Gauge(100);
    bool written = true;
    if (idx >= 0 && deleted > 0) {
        // The last serial goes down by one with each entry that carries it, in the rows' order;
        // none left, it is 0 (or the highest serial an unreadable record keeps). No serial is
        // handed out twice: an added entry takes the next after the highest one loaded.
        std::int32_t last = y.LastSerial(period);
        for (const std::int32_t s : gone)
            if (s == last) --last;
        if (EntryCache->records.Count() == 0) {
            last = 0;
            for (const std::int32_t s : UnreadableSerials) last = std::max(last, s);
        }
        y.SetLastSerial(period, last);
        written = WriteYearRecord(*yf, idx, yr);
        CopyYearTotals(yr, counts, sums);
        if (written) UpdateCachedYearRecord(userName, yr);
    }
    if (ProviderUsage && deleted > 0) written = SaveBookedUsage(written);
    f.reset();
    yf.reset();
    if (done) *done = gone;
    if (deleted > 0) {
        written = BookEntryLines(lines, gone) && written;
    }
    // Summaries not written keep the note open: it completes them.
    if (written) SummariesWritten(note);
    else UserCache->year = UserCache->period = -1;
    DeleteIfEmpty(path);
    Step("Lese Daten...");
    ResetEntryCache(false);
    // Told once the operation is through: a message box lets the event loop run.
    if (cause == 0 && !written) cause = WriteFailure;
    if (deleted == 0 && cause == 0)
        ShowMessage("Es konnte kein Eintrag gelöscht werden. \rPrüfen Sie die Abrechnungsperioden und führen Sie "
                    "einen Neuaufbau durch!",
                    mkFehler);
    else
        TellEntriesNotDone("gelöscht", static_cast<int>(entries.size()), deleted, written, cause);
    if (cause != 0) WriteFailure = cause;
    return deleted > 0 && written;
}

bool TFileIO::MoveEntries(const std::string& fromUser, const std::string& toUser, const std::vector<TEntryRow>& rows,
                          std::vector<std::int32_t>* done, std::vector<std::int32_t>* overdrawn) {
    if (done) done->clear();
    if (overdrawn) overdrawn->clear();
    if (rows.empty()) return false;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    std::int32_t period = 0, year = 0;
    std::string path;
    std::unique_ptr<DataFile> f, yf;
    // Refused before its first write (its copies or its note not in place): told with the cause.
    auto refused = [&] {
        if (WriteFailure != 0) TellEntriesNotDone("verschoben", static_cast<int>(rows.size()), 0, true, WriteFailure);
        return false;
    };
    if (!OpenPeriodForChange(fromUser, rows.front().date, counts, sums, period, year, path, f, yf)) return refused();

    TUserYearRecord toRec{};
    const int toIdx = FindYearRecord(*yf, toUser, toRec);
    if (toIdx < 0) {
        ShowMessage("Konnte Nutzer " + toUser + " nicht finden. Verschieben der Eintrag(e) nicht möglich.", mkFehler);
        return false;
    }
    auto to = Year(toRec);
    // The used budget moves with the records: noted with the summaries, booked after them.
    std::vector<EntryBudget> budget;
    std::vector<RowEntry> entries;
    ForEachLoadedRow(rows, [&](int at, std::int32_t serial) {
        const TConnectionRecord& record = EntryCache->records.Objects(at)->record;
        const auto c = Conn(record);
        const double amount = c.Charge() + c.ProviderCharge();
        budget.push_back({fromUser, c.Date(), c.Start(), serial, -amount, true});
        budget.push_back({toUser, c.Date(), c.Start(), serial, amount, false});
        entries.push_back({serial, record});
    });
    std::vector<std::int32_t> overdrawing;
    std::vector<EntryLine> lines = EntryBudgetLines(budget);
    for (EntryLine& line : EntryAccountLines(entries, fromUser, toUser, true, overdrawing)) lines.push_back(std::move(line));
    const std::uint64_t note = NoteSummaries(period, year, {fromUser, toUser}, RecordNoteLines(lines, entries, fromUser, toUser));
    if (note == 0) return refused(); // its note could not be put in place: nothing is written
    if (!LoadPeriodEntries(fromUser, period, year, counts, sums, false)) {
        SummariesWritten(note);
        return false;
    }
    std::vector<std::int32_t> gone;

    Step("Übernehme Daten...");
    Gauge(0);
    std::int32_t last = to.LastSerial(period);
    WriteFailure = 0;
    int moved = 0, cause = 0;
    double movedCharges = 0;
    ForEachLoadedRow(rows, [&](int at, std::int32_t oldSerial) {
        const TFileRecordClass* holder = EntryCache->records.Objects(at);
        const std::int32_t index = holder->index;
        TConnectionRecord rec = holder->record;
        auto c = Conn(rec);
        c.SetUserName(toUser);
        const std::int32_t serial = nextSerial(last);
        c.SetSerial(serial);
        if (!overwriteRecordAt(*f, index, holder->record, rec)) {
            if (cause == 0) cause = f->Error();
            return;
        }
        to.SetEntryCount(period, shifted(to.EntryCount(period), 1));
        to.SetChargeSum(period, to.ChargeSum(period) + c.Charge());
        if (ProviderUsage) {
            ProviderUsage->AddMonthUsage(period, year, false, c.ProviderCharge(), c.ProviderIndex(), toUser);
            ProviderUsage->AddMonthUsage(period, year, false, -c.ProviderCharge(), c.ProviderIndex(), fromUser);
        }
        EntryCache->records.Delete(at);
        ++moved;
        gone.push_back(oldSerial);
        movedCharges += c.Charge();
        last = serial;
    });
    Gauge(100);
    to.SetLastSerial(period, last);
    bool written = WriteYearRecord(*yf, toIdx, toRec);
    if (written) UpdateCachedYearRecord(toUser, toRec);

    TUserYearRecord fromRec{};
    const int fromIdx = FindYearRecord(*yf, fromUser, fromRec);
    if (fromIdx >= 0) {
        auto from = Year(fromRec);
        from.SetEntryCount(period, shifted(from.EntryCount(period), -moved));
        from.SetChargeSum(period, from.ChargeSum(period) - movedCharges);
        std::int32_t highest = 0;
        for (const auto& e : EntryCache->records) highest = std::max(highest, e.serial);
        from.SetLastSerial(period, highest);
        const bool fromWritten = WriteYearRecord(*yf, fromIdx, fromRec);
        if (fromWritten) UpdateCachedYearRecord(fromUser, fromRec);
        written = written && fromWritten;
    }
    if (ProviderUsage && moved > 0) written = SaveBookedUsage(written);
    EntryCache->stale = true;
    Step("Lese Daten...");
    f.reset();
    yf.reset();
    if (done) *done = gone;
    if (moved > 0) {
        written = BookEntryLines(lines, gone) && written;
    }
    if (overdrawn)
        for (const std::int32_t serial : gone)
            if (std::find(overdrawing.begin(), overdrawing.end(), serial) != overdrawing.end())
                overdrawn->push_back(serial);
    // Summaries not written keep the note open: it completes them.
    if (written || moved == 0) SummariesWritten(note);
    if (!written) UserCache->year = UserCache->period = -1;
    ResetEntryCache(false);
    if (cause == 0 && !written && moved > 0) cause = WriteFailure;
    TellEntriesNotDone("verschoben", static_cast<int>(entries.size()), moved, written || moved == 0, cause);
    if (cause != 0) WriteFailure = cause;
    return moved > 0 && written;
}

void TFileIO::TellEntriesNotDone(const std::string& done, int asked, int went, bool written, int cause) {
    if (cause == 0 || (went == asked && written)) return;
    const std::string why = WriteFailureReason(cause);
    std::string text;
    if (went == 0) {
        text = std::string(asked == 1 ? "Der Eintrag konnte nicht " : "Es konnte kein Eintrag ") + done + " werden: " +
               why + ".";
    } else {
        text = went < asked ? std::to_string(went) + " von " + std::to_string(asked) + " Einträgen wurden " + done +
                                  ", die übrigen konnten nicht " + done + " werden: " + why + "."
               : std::string(went == 1 ? "Der Eintrag wurde " : "Die Einträge wurden ") + done + ".";
        if (!written)
            text += std::string(went < asked ? " Die Summen und Buchungen" : " Ihre Summen und Buchungen") +
                    " konnten noch nicht vollständig geschrieben werden" + (went < asked ? "" : ": " + why) +
                    ". Kalmora holt das nach, sobald das Schreiben wieder gelingt.";
    }
    ShowMessage(text, mkFehler, "Fehler beim Speichern");
}

bool TFileIO::GetEntry(const std::string& userName, const std::string& date, std::int32_t serial,
                       TConnectionRecord& record) {
    record = TConnectionRecord{};
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(date, period, year);
    TPeriodCounts counts{};
    TPeriodSums sums{};
    bool found = false;
    if (LoadPeriodEntries(userName, period, year, counts, sums, false)) {
        const int at = FindCachedSerial(serial);
        if (at >= 0 && Conn(EntryCache->records.Objects(at)->record).Date() == RemoveDateSeparators(date)) {
            record = EntryCache->records.Objects(at)->record;
            found = true;
        }
    }
    ResetEntryCache(false);
    return found;
}

int TFileIO::LoadEntryByStart(const std::string& userName, const std::string& date, std::int32_t startSecond) {
    const std::string plain = RemoveDateSeparators(date);
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(plain, period, year);
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(userName, period, year, counts, sums, false)) return -1;
    const auto& list = EntryCache->records;
    for (int at = list.Count() - 1; at >= 0; --at) {
        const auto c = Conn(list.Objects(at)->record);
        if (c.Date() == plain && c.Start() == startSecond) return at;
    }
    return -1;
}

bool TFileIO::EntryExists(const std::string& userName, const std::string& date, std::int32_t startSecond) {
    return LoadEntryByStart(userName, date, startSecond) >= 0;
}

bool TFileIO::HasRecordOf(const std::string& userName, const std::string& date, std::int32_t start,
                          std::int32_t end, const std::string& target) {
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(date, period, year);
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(userName, period, year, counts, sums, false)) return false;
    const auto& list = EntryCache->records;
    for (int at = list.Count() - 1; at >= 0; --at) {
        const auto c = Conn(list.Objects(at)->record);
        if (c.Date() == date && c.Start() == start && c.End() == end && c.Target() == target) return true;
    }
    return false;
}

bool TFileIO::ConnectionStored(const TCrashBuffer& crash) {
    const std::string userName = crash.UserName();
    // The entry as a record keeps it (its width and code page).
    TConnectionRecord probe{};
    Conn(probe).SetTarget(crash.Target());
    const std::string target = Conn(std::as_const(probe)).Target();
    // The file says it once its store has begun: its record is stored, or the store appends the
    // user's record of the date, start and end second it names, of the file's entry.
    if (crash.Mark && crash.Mark->Is == StoreMark::State::Stored) return true;
    if (crash.Mark && crash.Mark->Is == StoreMark::State::Storing)
        return HasRecordOf(userName, crash.Mark->Date, crash.Mark->Start, crash.Mark->End, target);
    // No store begun that the file could say (its mark may have failed), or a file of an older
    // version: guessed from the records.
    const std::string plain = RemoveDateSeparators(crash.StartDate());
    const std::string next = RemoveDateSeparators(NextDayText(plain));
    const std::int32_t startSecond = crash.StartSecond();
    const std::pair<std::string, std::int32_t> metered{plain, startSecond};
    // The seconds from the metered start to `second`, over midnight into the next day.
    const auto since = [startSecond](std::int32_t second) {
        const std::int64_t d = (static_cast<std::int64_t>(second) - startSecond) % 86400;
        return d < 0 ? d + 86400 : d;
    };
    const std::int64_t meteredFor = since(crash.TickSecond());
    // The billing periods of the day and of the next (a record moved past midnight).
    std::vector<std::pair<std::int32_t, std::int32_t>> periods(1);
    GetPeriodOfDate(plain, periods[0].first, periods[0].second);
    std::pair<std::int32_t, std::int32_t> nextPeriod;
    GetPeriodOfDate(next, nextPeriod.first, nextPeriod.second);
    if (nextPeriod != periods[0]) periods.push_back(nextPeriod);
    for (const auto& [period, year] : periods) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        if (!LoadPeriodEntries(userName, period, year, counts, sums, false)) continue;
        const auto& list = EntryCache->records;
        for (int at = list.Count() - 1; at >= 0; --at) {
            const auto c = Conn(list.Objects(at)->record);
            if ((c.DateBytes() != plain && c.DateBytes() != next) || MeteredStart(c) != metered) continue;
            // Another connection that began in that second (the next one, after one that ended
            // in it; another entry's): it has metered beyond this record's end, or is another entry.
            if (c.Target() != target || meteredFor > since(c.End()) + ConnectionEndLag) continue;
            return true;
        }
    }
    return false;
}

TFileIO::CategoryWrite TFileIO::SetEntryCategory(const std::string& userName, const std::string& date,
                                                 std::int32_t startSecond, std::uint8_t was, std::uint8_t category) {
    // The file is opened first: its questions and refusals come before a cached record is taken.
    const std::string path = PeriodFileOfDate(RemoveDateSeparators(date));
    std::unique_ptr<DataFile> f;
    if (!OpenPeriodFileForWriting(path, f)) return CategoryWrite::Unwritable;
    const auto outcome = [&] {
        const int at = LoadEntryByStart(userName, date, startSecond);
        if (at < 0) return CategoryWrite::Missing;
        TFileRecordClass* holder = EntryCache->records.Objects(at);
        TConnectionRecord record = holder->record;
        if (Conn(record).CategoryId() != was) return CategoryWrite::Changed;
        Conn(record).SetCategoryId(IsUnknownCategory(category) ? 0 : category);
        if (!overwriteRecordAt(*f, holder->index, holder->record, record)) return CategoryWrite::Unwritable;
        holder->record = record;
        return CategoryWrite::Written;
    }();
    f.reset();
    DeleteIfEmpty(path);
    ResetEntryCache(false);
    return outcome;
}

} // namespace kalmora
