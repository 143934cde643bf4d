// Storing a finished connection as one unit that a crash cannot split: the booking journal is
// written, the record stored, the booked values set; the start-up completes a store that a
// crash interrupted (BookingJournal.h).

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "engine/CrashFilesAside.h"
#include "engine/TCalcFileIO.h"
#include "engine/TDataRebuild.h"
#include "engine/TProviderClass.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

fs::path TCalcFileIO::BookingJournalFile() const {
    return CrashKeeper ? BookingJournalPath(CrashKeeper->File().Path()) : fs::path();
}

void TCalcFileIO::PlanProviderMonthCosts(TBookingJournal& journal) {
    const ConnectionValues& v = journal.Values;
    if (!Providers || v.providerIndex < 0 || ProviderUsage != static_cast<IProviderMonthUsage*>(Providers)) return;
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(RemoveDateSeparators(v.date), period, year);
    journal.Month = TBookingJournal::MonthCosts{
        period, year, Providers->GetMonthValue(period, year, v.userName, v.providerIndex) + v.providerCharge};
}

bool TCalcFileIO::StoreRecord(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums) {
    // The month costs planned are set with the other bookings, not added by AddEntry.
    IProviderMonthUsage* const usage = ProviderUsage;
    if (journal.Month) ProviderUsage = nullptr;
    struct Restore {
        IProviderMonthUsage*& slot;
        IProviderMonthUsage* value;
        ~Restore() { slot = value; }
    } restore{ProviderUsage, usage};
    const bool stored = AddEntry(journal.Values, counts, sums);
    // Its states say so before anything of it is booked; flushed after the record.
    if (EntryAppended) MarkStoreStates({StoreMark::State::Stored, {}, 0, 0});
    return stored;
}

void TCalcFileIO::MarkStoreStates(const StoreMark& mark) {
    if (!CrashKeeper) return;
    const std::vector<std::string> written(WrittenFiles.begin(), WrittenFiles.end());
    for (const fs::path& file : storeStates_) {
        const int failure = file == CrashKeeper->File().Path()
                                ? CrashKeeper->File().Mark(mark, written)
                                : MarkStateInPlace(file, mark, CrashKeeper->File().Disk(), written);
        // A mark that could not be written leaves the file to the rule a file without one gets.
        if (failure == 0)
            unmarkedStates_.erase(file);
        else
            unmarkedStates_.insert(file);
    }
}

bool TCalcFileIO::StoredAsTheFileSays(TCrashBuffer crash, const fs::path& file) {
    if (unmarkedStates_.count(file)) crash.Mark.reset();
    return ConnectionStored(crash);
}

bool TCalcFileIO::ApplyBookings(const TBookingJournal& j) {
    const std::string& user = j.Values.userName;
    bool written = true;
    int failure = 0;
    auto keep = [&](bool ok) {
        if (ok) return;
        if (written) failure = WriteFailure;
        written = false;
    };
    bool provider = false;
    if (Providers && j.ProviderIndex >= 0) {
        for (const auto& f : j.FreeTimes)
            Providers->SetPeriodValue(f.Period, f.Year, user, j.ProviderIndex, f.FreeLeft, f.Date, false);
        provider = !j.FreeTimes.empty();
    }
    if (Providers && j.Month) {
        const int index = j.Values.providerIndex;
        const double now = Providers->GetMonthValue(j.Month->Period, j.Month->Year, user, index);
        if (now != j.Month->Costs)
            Providers->AddMonthUsage(j.Month->Period, j.Month->Year, user, index, j.Month->Costs - now, false);
        provider = true;
    }
    // Written whether or not memory changed: a write that failed before left memory ahead of the file.
    if (provider) keep(SaveUsageOf(*Providers));
    OnStoreStep(3);
    if (j.Budget) keep(SetBudgetUse(user, j.Budget->Period, j.Budget->Year, j.Budget->Used));
    OnStoreStep(4);
    for (const auto& c : j.CityPlusValues) keep(SetCityPlusValue(c.Period, c.Year, user, c.Value));
    OnStoreStep(5);
    if (!written) WriteFailure = failure;
    return written;
}

void TCalcFileIO::TakeBookingsFromMemory(TBookingJournal& j, const TBookingJournal* later) {
    const std::string& user = j.Values.userName;
    if (later && later->Values.userName == user) {
        if (!j.Budget) j.Budget = later->Budget;
        if (j.ProviderIndex < 0 || j.ProviderIndex == later->ProviderIndex) {
            j.ProviderIndex = later->ProviderIndex;
            for (const auto& f : later->FreeTimes) {
                const bool known = std::any_of(j.FreeTimes.begin(), j.FreeTimes.end(), [&](const auto& g) {
                    return g.Period == f.Period && g.Year == f.Year;
                });
                if (!known) j.FreeTimes.push_back(f);
            }
        }
        if (!j.Month && later->Month) {
            // The month costs are booked for the record's provider entry: only the same one.
            if (later->Values.providerIndex == j.Values.providerIndex) j.Month = later->Month;
        }
        for (const auto& c : later->CityPlusValues) {
            const bool known = std::any_of(j.CityPlusValues.begin(), j.CityPlusValues.end(),
                                           [&](const auto& d) { return d.Period == c.Period && d.Year == c.Year; });
            if (!known) j.CityPlusValues.push_back(c);
        }
    }
    if (j.Budget) {
        std::array<double, 12> budgets{}, used{};
        if (GetBudgets(j.Budget->Period, j.Budget->Year, user, budgets, used) >= 0 && j.Budget->Period >= 1 &&
            j.Budget->Period <= 12)
            j.Budget->Used = used[static_cast<std::size_t>(j.Budget->Period - 1)];
    }
    if (Providers && j.ProviderIndex >= 0)
        for (auto& f : j.FreeTimes)
            Providers->GetRemainingFreeTime(f.Period, f.Year, user, j.ProviderIndex, f.FreeLeft, f.Date);
    if (Providers && j.Month)
        j.Month->Costs = Providers->GetMonthValue(j.Month->Period, j.Month->Year, user, j.Values.providerIndex);
    for (auto& c : j.CityPlusValues) {
        const std::int32_t value = GetCityPlusValue(c.Period, c.Year, user);
        if (value >= 0) c.Value = value;
    }
}

bool TCalcFileIO::WriteBookingJournal(const TBookingJournal& journal, DiskMarkRef* placed) {
    const std::string text = SerializeBookingJournal(journal);
    // A value that would not read back as written gives no journal: the crash-recovery file
    // alone stands for the connection.
    if (text.empty()) return false;
    // A removal of the last store's journal that the disk has not done yet leaves this one.
    DataDisk& disk = CrashKeeper->File().Disk();
    const fs::path file = BookingJournalFile();
    return disk.Writing(file, [&] {
        // In its reserved room at once, beside the journal before it: a full disk cannot refuse it.
        if (const auto reserved = disk.ReservedAt(file)) {
            if (disk.WriteInPlace(reserved, text, false, WriteAtThrough(), placed)) return true;
            WriteFailure = errno;
            return false;
        }
        return WriteOwnFile(file, text, placed);
    });
}

bool TCalcFileIO::PutBookingJournalInPlace(const TBookingJournal& journal) {
    DiskMarkRef mark;
    errno = 0;
    if (!WriteBookingJournal(journal, &mark)) {
        if (WriteFailure == 0) WriteFailure = errno ? errno : EINVAL;
        return false;
    }
    if (WaitForDisk(mark, DiskState::InPlace)) return true;
    // Failed on the disk's thread, or the wait given up (the end of the program).
    WriteFailure = mark->Failure() ? mark->Failure() : ETIMEDOUT;
    return false;
}

bool TCalcFileIO::StoreWithBookings(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums) {
    // While an earlier store is still open, its journal stays and this connection is stored
    // without one. Without a journal the store goes on as before: the crash-recovery file alone
    // stands for the connection.
    const bool alone = !open_;
    bool written = false;
    storedJournal_.reset();
    if (CrashKeeper) {
        CrashKeeper->Hold();
        // In place before the record changes. A journal that cannot be written, or does not
        // reach its place, leaves the store open with nothing written: the crash-recovery file
        // keeps the connection, and the housekeeping, the next store or the next start stores it.
        // (A connection whose values would not read back from a journal has none: the
        // crash-recovery file alone stands for it, as ever.)
        if (alone && !SerializeBookingJournal(journal).empty()) {
            written = PutBookingJournalInPlace(journal);
            if (!written && StateNameRefused(WriteFailure)) {
                // Something not the program's stands at the journal's name (told at the start):
                // the store goes on without a journal, the crash-recovery file standing for it,
                // rather than storing nothing until the user has cleared the name.
                WriteFailure = 0;
            } else if (!written) {
                open_ = OpenStore{journal, false, false};
                OnStoreStep(1);
                return false;
            }
        }
    }
    OnStoreStep(1);
    bool stored = false;
    {
        // A journal on disk stands for the summaries note: it needs no flush of its own.
        struct Covered {
            bool& flag;
            ~Covered() { flag = false; }
        } covered{JournalOnDisk = written};
        stored = StoreRecord(journal, counts, sums);
    }
    int cause = stored ? 0 : WriteFailure;
    // A record whose year summary could not be written is stored all the same: its note keeps
    // the summary open, and its bookings follow as for any stored record.
    const bool recorded = stored || EntryAppended;
    OnStoreStep(2);
    if (recorded) {
        // The journal says that its record is stored before anything of it is booked: a change,
        // move or deletion of the record by hand while its bookings are open never has it stored
        // again by the completion. Its mark not in place, the completion finds the record itself.
        TBookingJournal marked = journal;
        if (alone) MarkRecordStored(marked, written);
        if (alone && written) storedJournal_ = marked;
        bool booked = false, applied = false;
        // An open store that has booked nothing yet follows what this one books.
        const std::optional<TBookingJournal> openBefore =
            !alone && !open_->Booked ? OpenStoreAccounts() : std::nullopt;
        try {
            booked = ApplyBookings(journal);
            applied = true;
        } catch (const std::exception&) {
        }
        if (!booked && cause == 0) cause = WriteFailure;
        if (openBefore) {
            OpenStoreFollows(*openBefore);
        } else if (!alone) {
            BookedBehindOpenStore(journal);
        } else if (!stored || !booked) {
            // The journal and the crash-recovery file stay, so that the housekeeping, the next
            // store or the next start writes what is missing. Bookings cut short are set anew.
            open_ = OpenStore{marked, written, applied};
            WriteFailure = cause;
            if (applied) TellOpenBookings();
        }
    } else if (alone) {
        // The record is kept (its journal, when it could be written, and the crash-recovery file
        // stay) and stored with its true end as soon as a write succeeds again.
        open_ = OpenStore{journal, written, false};
        // The program ends on the file it could not open: its journal says so, and the next
        // start that stores the connection tells it.
        if (written && EndingOnAccessError) {
            open_->Journal.EndedOnAccessError = true;
            WriteBookingJournal(open_->Journal);
        }
    }
    return recorded;
}

void TCalcFileIO::BookedBehindOpenStore(const TBookingJournal& journal) {
    if (!open_) return;
    // The open store's journal takes this store's values in, as memory holds them now, so that
    // completing it (here or after a restart) sets nothing older.
    TakeBookingsFromMemory(open_->Journal, &journal);
    if (open_->OnDisk) WriteBookingJournal(open_->Journal);
}

std::optional<TBookingJournal> TCalcFileIO::OpenStoreAccounts() {
    // A store done whose journal stayed after a failure on the disk's thread is followed as well.
    KeepStoreOpenAfterDiskFailure();
    if (!open_) return std::nullopt;
    TBookingJournal now = open_->Journal;
    TakeBookingsFromMemory(now);
    return now;
}

void TCalcFileIO::OpenStoreFollows(const TBookingJournal& before) {
    // The same store still open, its accounts the same ones.
    const auto now = OpenStoreAccounts();
    if (!now) return;
    TBookingJournal& j = open_->Journal;
    const ConnectionValues &v = j.Values, &b = before.Values;
    if (v.userName != b.userName || v.date != b.date || v.start != b.start) return;
    if (j.Budget && before.Budget && now->Budget) j.Budget->Used += now->Budget->Used - before.Budget->Used;
    // A balance moves only when the operation moved it, and never below 0.
    auto follow = [](std::int32_t& target, std::int32_t was, std::int32_t is) {
        if (is != was) target = std::max(0, target + is - was);
    };
    if (j.FreeTimes.size() == before.FreeTimes.size() && j.FreeTimes.size() == now->FreeTimes.size())
        for (std::size_t i = 0; i < j.FreeTimes.size(); ++i)
            follow(j.FreeTimes[i].FreeLeft, before.FreeTimes[i].FreeLeft, now->FreeTimes[i].FreeLeft);
    if (j.Month && before.Month && now->Month) j.Month->Costs += now->Month->Costs - before.Month->Costs;
    if (j.CityPlusValues.size() == before.CityPlusValues.size() && j.CityPlusValues.size() == now->CityPlusValues.size())
        for (std::size_t i = 0; i < j.CityPlusValues.size(); ++i)
            follow(j.CityPlusValues[i].Value, before.CityPlusValues[i].Value, now->CityPlusValues[i].Value);
    if (open_->OnDisk) WriteBookingJournal(j);
}

std::vector<std::string> TCalcFileIO::AddBookingLines(const TBookingJournal& j,
                                                      const std::optional<BudgetUseAfter>& budget) {
    const ConnectionValues& v = j.Values;
    std::vector<std::string> lines;
    if (budget)
        lines.push_back(BudgetNoteLine(budget->Period, budget->Year, v.date, v.start, budget->Before, budget->Used,
                                       v.userName));
    if (Providers && j.ProviderIndex >= 0)
        for (const auto& f : j.FreeTimes) {
            std::int32_t before = -1;
            Providers->GetRemainingFreeTime(f.Period, f.Year, v.userName, j.ProviderIndex, before, f.Date);
            if (const auto back = GivenBack("freetime " + std::to_string(j.ProviderIndex), v.userName, f.Period, f.Year))
                before = static_cast<std::int32_t>(*back);
            lines.push_back(BookingNoteLine({"freetime", f.Period, f.Year, v.date, v.start, double(before),
                                             double(f.FreeLeft), {std::to_string(j.ProviderIndex), f.Date},
                                             v.userName}));
        }
    for (const auto& c : j.CityPlusValues)
        lines.push_back(BookingNoteLine({"cityplus", c.Period, c.Year, v.date, v.start,
                                         double(CityPlusAsPlanned(c.Period, c.Year, v.userName)), double(c.Value), {},
                                         v.userName}));
    return lines;
}

bool TCalcFileIO::CompleteNotedBooking(const std::string& line) {
    // Set only while the record stands as its change leaves it (there for an add and the user who
    // gets a move, gone for a deletion and the user who loses a move) and the account holds the
    // value it was planned on.
    const std::string_view kind(line.data(), std::min(line.find(' '), line.size()));
    const bool gone = kind.ends_with("-gone");
    const std::string_view account = gone ? kind.substr(0, kind.size() - 5) : kind;
    double shift = 0;
    std::optional<NotedBooking> b;
    // The account holds the value the line was planned on; one not set yet (below 0) counts as
    // `fresh`, what it starts with.
    auto plannedOn = [&](std::int64_t now, std::int64_t fresh) {
        const std::int64_t planned = std::llround(b->Before + shift);
        return now == planned || (now < 0 && fresh == planned);
    };
    if (account == "freetime") {
        b = ReadBookingNoteLine(line, 2);
        std::int32_t index = -1;
        if (!b || !Providers) return true;
        const std::string& indexText = b->Extra[0];
        const auto read = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
        if (read.ec != std::errc() || !NotedBookingStands(*b, gone, shift)) return true;
        std::int32_t now = -1;
        Providers->GetRemainingFreeTime(b->Period, b->Year, b->User, index, now, b->Extra[1]);
        if (!plannedOn(now, Providers->GetFreeHours(index, b->User))) return true;
        Providers->SetPeriodValue(b->Period, b->Year, b->User, index,
                                  static_cast<std::int32_t>(std::max<long long>(0, std::llround(b->After + shift))),
                                  b->Extra[1], false);
        return SaveUsageOf(*Providers);
    }
    if (account == "cityplus") {
        b = ReadBookingNoteLine(line, 0);
        if (!b || !NotedBookingStands(*b, gone, shift) ||
            !plannedOn(GetCityPlusValue(b->Period, b->Year, b->User), Ini.CityPlus.SUMSECONDS))
            return true;
        return SetCityPlusValue(b->Period, b->Year, b->User,
                                static_cast<std::int32_t>(std::max<long long>(0, std::llround(b->After + shift))));
    }
    return TFileIO::CompleteNotedBooking(line);
}

bool TCalcFileIO::FreeTimeGoesBack(const TConnectionRecord& record, const std::string& user) const {
    const auto c = Conn(record);
    return (c.Flags() & cfProviderCharged) && Providers && Providers->CheckProviderIndex(c.ProviderIndex()) &&
           Providers->GetFreeHours(c.ProviderIndex(), user) > 0;
}

std::vector<TFileIO::EntryLine> TCalcFileIO::EntryAccountLines(const std::vector<RowEntry>& entries,
                                                                const std::string& fromUser,
                                                                const std::string& toUser, bool capped,
                                                                std::vector<std::int32_t>& overdrawn) {
    std::vector<EntryLine> lines;
    const bool move = !toUser.empty();
    // The value each record leaves in an account (account, user, period, year): the next one is
    // planned on it.
    std::map<std::tuple<std::string, std::string, int, int>, std::int64_t> planned;
    auto plan = [&](const std::string& account, const std::string& user, int period, int year, auto read) {
        const auto key = std::make_tuple(account, user, period, year);
        auto at = planned.find(key);
        if (at == planned.end()) at = planned.emplace(key, read()).first;
        return at;
    };
    const double unit = GetCityPlusUnitLength();
    for (const RowEntry& entry : entries) {
        const auto c = Conn(entry.Record);
        // The provider's free time the record used goes back to the user who loses it (never above
        // what the provider grants) and, for a move, is taken from the one who gets it.
        if (FreeTimeGoesBack(entry.Record, fromUser)) {
            const int index = c.ProviderIndex();
            auto freeTime = [&](const std::string& date, std::int32_t seconds) {
                if (seconds <= 0) return;
                std::int32_t period = 0, year = 0;
                GetPeriodOfDate(date, period, year);
                auto book = [&](const std::string& user, const char* kind, bool back) {
                    const std::int32_t granted = Providers->GetFreeHours(index, user);
                    auto at = plan("freetime " + std::to_string(index), user, period, year, [&] {
                        std::int32_t left = -1;
                        Providers->GetRemainingFreeTime(period, year, user, index, left, date);
                        return std::int64_t{left < 0 ? granted : left};
                    });
                    const std::int64_t before = at->second;
                    at->second = back ? std::min<std::int64_t>(before + seconds, granted)
                                      : std::max<std::int64_t>(before - seconds, 0);
                    lines.push_back({entry.Serial, BookingNoteLine({kind, period, year, c.Date(), c.Start(),
                                                                    double(before), double(at->second),
                                                                    {std::to_string(index), date}, user})});
                };
                book(fromUser, "freetime-gone", true);
                if (move) book(toUser, "freetime", false);
            };
            freeTime(c.Date(), std::max(c.FreeSecondsThis(), 0));
            if (c.FreeSecondsNext() > 0) freeTime(RemoveDateSeparators(NextDayText(c.Date())), c.FreeSecondsNext());
        }
        // The CityPlus time goes back to the period it was used in (split over two periods as it
        // was used); one account for all users keeps it where it is through a move. A move and
        // a change give back no more than the allowance to a balance that holds less.
        if (c.CityPlusUnits() <= 0 || unit < 0 || (move && Ini.CityPlus.CITYPLUSFORALLUSERS)) continue;
        auto cityPlus = [&](const std::string& date, std::int32_t units) {
            const std::int64_t seconds = std::llround(units * unit);
            if (seconds <= 0) return;
            std::int32_t period = 0, year = 0;
            GetPeriodOfDate(date, period, year);
            auto book = [&](const std::string& user, const char* kind, bool back) {
                auto at = plan("cityplus", user, period, year, [&] {
                    const std::int32_t balance = GetCityPlusValue(period, year, user);
                    return std::int64_t{balance < 0 ? Ini.CityPlus.SUMSECONDS : balance};
                });
                const std::int64_t before = at->second;
                std::int64_t value = before + (back ? seconds : -seconds);
                if (back && capped) value = std::min(value, std::max<std::int64_t>(before, CityPlusCap()));
                if (value < 0) {
                    overdrawn.push_back(entry.Serial);
                    value = 0;
                }
                at->second = std::min<std::int64_t>(value, INT32_MAX);
                lines.push_back({entry.Serial, BookingNoteLine({kind, period, year, c.Date(), c.Start(),
                                                                double(before), double(at->second), {}, user})});
            };
            book(fromUser, "cityplus-gone", true);
            if (move) book(toUser, "cityplus", false);
        };
        const std::int32_t next = (c.Flags() & cfCityPlusSplit) ? c.CityPlusUnitsNext() : 0;
        cityPlus(c.Date(), c.CityPlusUnits() - next);
        if (next > 0) cityPlus(RemoveDateSeparators(NextDayText(c.Date())), next);
    }
    return lines;
}

std::vector<std::string> TCalcFileIO::ChangeGiveBackLines(const TConnectionRecord& old, std::int32_t serial,
                                                          const std::string& user, bool samePeriod,
                                                          PlannedAccounts& after) {
    const auto c = Conn(old);
    std::vector<EntryLine> lines;
    if (samePeriod) lines = EntryBudgetLines({{user, c.Date(), c.Start(), serial, -(c.Charge() + c.ProviderCharge()), true}});
    std::vector<std::int32_t> overdrawn;
    for (EntryLine& line : EntryAccountLines({{serial, old}}, user, "", true, overdrawn)) lines.push_back(std::move(line));
    std::vector<std::string> noted;
    for (EntryLine& line : lines) {
        // The lines are planned in order: the last one of an account leaves its value.
        if (const auto b = ReadBookingNoteLine(line.Line, line.Line.starts_with("freetime") ? 2 : 0))
            after[NotedAccount(*b)] = b->After;
        noted.push_back(std::move(line.Line));
    }
    return noted;
}

std::optional<double> TCalcFileIO::GivenBack(const std::string& account, const std::string& user, int period,
                                             int year) const {
    if (!givenBack_) return std::nullopt;
    const auto at = givenBack_->find({account, user, period, year});
    if (at == givenBack_->end()) return std::nullopt;
    return at->second;
}

void TCalcFileIO::BookOpenStore() {
    if (!open_ || open_->Booked) return;
    // Bookings only with their record: a store whose record is not there books nothing now,
    // whether or not its journal is on disk (its completion sets them with the record). Later
    // stores move its targets by what they book (StoreWithBookings).
    if (!JournalRecordStored(open_->Journal)) return;
    if (!open_->Journal.RecordStored) MarkRecordStored(open_->Journal, open_->OnDisk);
    open_->Booked = true;
    try {
        ApplyBookings(open_->Journal);
    } catch (const std::exception&) {
    }
}

void TCalcFileIO::FlushBeforeSafeguardsGo() {
    if (CrashKeeper) CrashKeeper->File().Disk().FlushFirst(TakeWrittenFiles());
}

void TCalcFileIO::EndStore(bool stored) {
    std::optional<TBookingJournal> journal = std::move(storedJournal_);
    storedJournal_.reset();
    if (!CrashKeeper || open_) return;
    // The records and bookings are on disk before what protects them goes.
    FlushBeforeSafeguardsGo();
    // The crash-recovery file first: a journal left alone is completed again harmlessly, a
    // crash-recovery file left alone would offer a stored connection once more.
    if (stored) CrashKeeper->Stored();
    OnStoreStep(6);
    DiskMarkRef removal = CrashKeeper->File().Disk().RemoveLater(BookingJournalFile());
    // A removal that the disk refuses (a replacement of the store's failed there) opens it again.
    if (journal) closed_ = ClosedStore{*std::move(journal), std::move(removal)};
}

void TCalcFileIO::KeepStoreOpenAfterDiskFailure() {
    if (!closed_) return;
    const DiskMarkRef removal = closed_->Removal;
    // Gone as it should; or another store is open, whose journal took the file's place.
    if (open_ || !removal || removal->Has(DiskState::Flushed)) {
        closed_.reset();
        return;
    }
    if (removal->Failure() == 0) return; // the disk has not come to it yet
    // Its journal stays because what it booked may not be on disk: the store is open again, its
    // bookings as memory holds them now (whatever was booked or corrected since on top of them),
    // and its journal says so, so that completing it (now or at the next start) sets back nothing.
    open_ = OpenStore{std::move(closed_->Journal), true, true};
    closed_.reset();
    open_->Journal.RecordStored = true;
    open_->AfterDiskFailure = true;
    TakeBookingsFromMemory(open_->Journal);
    WriteBookingJournal(open_->Journal);
}

bool TCalcFileIO::TellsDiskFailure(const DataDisk::Failure& failure) {
    if (failure.Removal || !open_ || !open_->AfterDiskFailure) return false;
    // Told as the store's: its record is stored, its bookings are to be written once more.
    open_->AfterDiskFailure = false;
    noteWriteFailure(failure.File, failure.Cause);
    TellOpenBookings();
    return true;
}

bool TCalcFileIO::JournalRecordStored(const TBookingJournal& journal) {
    if (journal.RecordStored) return true;
    ConnectionValues plain = journal.Values;
    plain.date = RemoveDateSeparators(plain.date);
    // The entry and the times as the record keeps them (the target's width and code page).
    const TConnectionRecord built = BuildConnectionRecord(plain);
    const auto wanted = Conn(built);
    return HasRecordOf(plain.userName, wanted.Date(), wanted.Start(), wanted.End(), wanted.Target());
}

bool TCalcFileIO::MarkRecordStored(TBookingJournal& journal, bool onDisk) {
    journal.RecordStored = true;
    if (!onDisk || !CrashKeeper) return false;
    // Not told: without its mark the journal still completes (JournalRecordStored); a failure of
    // the store's own writes keeps its cause.
    const int failure = WriteFailure;
    const bool placed = PutBookingJournalInPlace(journal);
    WriteFailure = failure;
    return placed;
}

bool TCalcFileIO::CompleteJournal(OpenStore& open, bool own) {
    const TBookingJournal& journal = open.Journal;
    const ConnectionValues& v = journal.Values;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (JournalRecordStored(journal)) {
        // Stored before: its line in the connections log, unless the program ended before it.
        if (DiagnosticLogs) {
            ConnectionValues plain = v;
            plain.date = RemoveDateSeparators(v.date);
            const TConnectionRecord rec = BuildConnectionRecord(plain);
            DiagnosticLogs->WriteConnectsLogOnce(ConnectionLogViewOf(Conn(rec)));
        }
    } else if (!StoreRecord(journal, counts, sums) && !EntryAppended) {
        // A record stored without its summary is there all the same: it is not stored twice.
        return false;
    }
    if (!journal.RecordStored) MarkRecordStored(open.Journal, own && open.OnDisk);
    const bool booked = ApplyBookings(journal);
    open.Booked = true;
    if (!booked) return false;
    // A crash between the record and its year summary left the summary behind: counted afresh.
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(RemoveDateSeparators(v.date), period, year);
    return RecountPeriod(period, year, v.userName);
}

bool TCalcFileIO::CompleteOpenStore() {
    const StoreWrites store(*this);
    KeepStoreOpenAfterDiskFailure();
    if (!open_) return CompleteOpenSummaries();
    try {
        // What memory holds is written: a later store may have been booked on top of this one.
        if (open_->Booked) TakeBookingsFromMemory(open_->Journal);
        // A journal that could not be written is written now: from here on it survives the program.
        // Without it in place a record not stored yet is not stored (its bookings would have
        // nothing to complete them); one stored already gets its bookings all the same.
        if (!open_->OnDisk && CrashKeeper) {
            open_->OnDisk = PutBookingJournalInPlace(open_->Journal);
            if (!open_->OnDisk && !SerializeBookingJournal(open_->Journal).empty() &&
                !StateNameRefused(WriteFailure) && !JournalRecordStored(open_->Journal))
                return false;
        }
        if (!CompleteJournal(*open_, true)) return false;
    } catch (const std::exception&) {
        return false;
    }
    const auto summary = std::move(open_->Summary);
    std::optional<TBookingJournal> completed;
    if (open_->OnDisk) completed = std::move(open_->Journal);
    open_.reset();
    if (CrashKeeper) {
        FlushBeforeSafeguardsGo();
        DiskMarkRef removal = CrashKeeper->File().Disk().RemoveLater(BookingJournalFile());
        if (completed) closed_ = ClosedStore{*std::move(completed), std::move(removal)};
        // The crash-recovery file may keep an earlier connection that could not be stored (the
        // journal is then a later one's): that one stays to be offered.
        TCrashBuffer crash;
        if (!ReadCrashFile(crash) || StoredAsTheFileSays(crash, CrashKeeper->File().Path()))
            CrashKeeper->Release();
    }
    // The summary the record could not get when the connection ended, shown without waiting.
    if (summary && ShowConnDiscDlg) ShowConnDiscDlg(summary->first, summary->second);
    return CompleteOpenSummaries();
}

bool TCalcFileIO::CompleteInterruptedStore() {
    TellRefusedStateFiles();
    {
        std::optional<ProviderRebuildAdapter> providers;
        if (Providers) providers.emplace(*Providers);
        CompleteInterruptedRebuild(*this, providers ? &*providers : nullptr);
    }
    CompleteInterruptedSummaries();
    if (!CrashKeeper) return false;
    const bool theirs = CompleteGoneRunsStores();
    const fs::path file = BookingJournalFile();
    const auto text = ReadLeftProtection(file);
    if (!text || std::ranges::find(completedJournal_, *text) != completedJournal_.end()) {
        // No journal: a connection of the crash-recovery file that is stored already (its
        // journal could not be written) is not offered a second time.
        TCrashBuffer crash;
        // Another instance's that is alive is its own.
        if ((!CrashKeeper->File().Reserved() && LockedByLiveRun(CrashKeeper->File().Path())) ||
            !ReadCrashFile(crash) || !StoredAsTheFileSays(crash, CrashKeeper->File().Path()))
            return theirs;
        CrashKeeper->Release();
        return true;
    }
    const auto journal = ParseBookingJournal(*text);
    if (!journal) {
        // Written whole or not at all, a journal that does not parse is none of ours; the
        // crash-recovery file stands for the connection.
        CrashKeeper->File().Disk().Discard(file);
        return theirs;
    }
    open_ = OpenStore{*journal, true};
    const ConnectionValues kept = journal->Values;
    const bool endedOnAccessError = journal->EndedOnAccessError;
    if (!CompleteOpenStore()) {
        // Not now (a full disk): the journal keeps the connection with its true end, and the
        // crash-recovery file is not offered in its place; the store is completed once a write
        // succeeds again.
        CrashKeeper->KeepForNextStart();
        TellOpenStore();
        return true;
    }
    // The journal stays until the disk's thread empties it after the flushes, as it was read or
    // as its completion left it (marked stored): either is this completion's, told below once.
    completedJournal_ = {*text};
    if (closed_) completedJournal_.push_back(SerializeBookingJournal(closed_->Journal));
    // The run before ended on a file it could not open, its message the last word on the
    // connection: the user learns that it is stored now.
    if (endedOnAccessError)
        ShowMessage("Die Verbindung vom " + InsertDateSeparators(kept.date) + ", " +
                        SecondsToTimeText(true, kept.start) +
                        " Uhr konnte beim letzten Programmlauf nicht gespeichert werden, weil eine Datendatei nicht "
                        "geöffnet werden konnte. Sie ist jetzt gespeichert.",
                    mkInformation, StoredAtStartCaption);
    // The crash-recovery file may keep an earlier connection not yet stored: it is offered.
    return !CrashFileExists();
}

bool TCalcFileIO::CompleteGoneRunsStores() {
    DataDisk& disk = CrashKeeper->File().Disk();
    bool stored = false;
    for (const fs::path& file : ProtectingFilesLeft(CrashKeeper->File().Home(), "bookings")) {
        std::optional<std::string> text;
        if (!disk.TakeOver(file, text)) continue;
        // Emptied, or none of ours (written whole or not at all): nothing to complete.
        const auto journal = text ? ParseBookingJournal(*text) : std::nullopt;
        bool done = !journal;
        if (journal) {
            OpenStore open{*journal, true};
            try {
                done = CompleteJournal(open, false);
            } catch (const std::exception&) {
            }
            // Not now (a full disk): it stays for a later start, which completes it.
            if (done) {
                FlushBeforeSafeguardsGo();
                stored = true;
            }
        }
        disk.LetGo(file, done);
    }
    return stored;
}

bool TCalcFileIO::KeepOpenStoreEnd() {
    if (!open_ || open_->OnDisk || !CrashKeeper) return false;
    // The crash-recovery file has the start as metered, before a negative lead time moved it.
    ConnectionValues plain = open_->Journal.Values;
    plain.date = RemoveDateSeparators(plain.date);
    const TConnectionRecord record = BuildConnectionRecord(plain);
    const auto [date, start] = MeteredStart(Conn(record));
    return CrashKeeper->File().KeepEndInPlace(plain.userName, date, start, plain.end);
}

std::string TCalcFileIO::StoreFailureText() const {
    if (WriteFailure == 0 && !Refusal.empty()) return "Der Verbindungseintrag konnte nicht gespeichert werden. " + Refusal;
    if (WriteFailure == 0) return "Der Verbindungseintrag konnte aus irgendeinem Grund nicht gespeichert werden!";
    return "Der Verbindungseintrag konnte nicht gespeichert werden: " + WriteFailureReason() + ".";
}

std::string TCalcFileIO::StoreFailureCaption() const {
    return WriteFailure != 0 || !Refusal.empty() ? "Fehler beim Speichern" : "Unbekannter Fehler";
}

std::string TCalcFileIO::OpenStoreText() const {
    if (!open_) return {};
    const ConnectionValues& v = open_->Journal.Values;
    return "Die Verbindung vom " + InsertDateSeparators(v.date) + ", " + SecondsToTimeText(true, v.start) +
           " Uhr konnte noch nicht gespeichert werden" +
           (WriteFailure ? ": " + WriteFailureReason() : std::string()) + ".";
}

void TCalcFileIO::TellOpenBookings() {
    if (!open_ || !FirstTelling("open store:" + std::to_string(WriteFailure))) return;
    const ConnectionValues& v = open_->Journal.Values;
    ShowMessage("Die Verbindung vom " + InsertDateSeparators(v.date) + ", " + SecondsToTimeText(true, v.start) +
                    " Uhr ist gespeichert, ihre Summen und Buchungen konnten aber noch nicht vollständig geschrieben "
                    "werden" +
                    (WriteFailure ? ": " + WriteFailureReason() : std::string()) +
                    ". Kalmora holt das nach, sobald das Schreiben wieder gelingt.",
                mkFehler, "Fehler beim Speichern");
}

void TCalcFileIO::TellOpenStore() {
    if (WriteFailure == 0 || !FirstTelling("open store:" + std::to_string(WriteFailure))) return;
    ShowMessage(OpenStoreText() + " Sie bleibt gesichert und wird gespeichert, sobald das Schreiben wieder gelingt.",
                mkFehler, "Fehler beim Speichern");
}

} // namespace kalmora
