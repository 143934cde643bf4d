#pragma once
// Record types and small holder classes that several parts of the program exchange:
// the holders in which the file layer keeps records in memory, the owning lists, the
// category list, and the records of settings, programs, warnings, mail accounts and
// least-cost routing.
//
// Flags are bool, "unsigned 8-bit" values std::uint8_t, numbers std::int32_t unless a
// width is given, floats double, texts UTF-8 std::string. Records that are the layout of
// a data file are byte buffers (std::array) read and written through platform/ByteRecord.h.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kalmora {

// ---------------------------------------------------------------------------------------
// Byte records of data files (field offsets are given by the files' own readers)

inline constexpr std::size_t kConnectionRecordSize = 637;  // one connection of a period file
inline constexpr std::size_t kUserYearRecordSize = 958;    // one user's year summary
inline constexpr std::size_t kUserPasswordFieldSize = 48;  // password field of the user record
inline constexpr int kUserRightsCount = 30;                // right flags of a user

using TConnectionRecord = std::array<std::uint8_t, kConnectionRecordSize>;
using TUserYearRecord = std::array<std::uint8_t, kUserYearRecordSize>;
using TUserPasswordField = std::array<std::uint8_t, kUserPasswordFieldSize>;

// The range check of every owning list: an index outside 0..count-1 throws std::out_of_range.
inline std::size_t checkListIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        throw std::out_of_range("list index out of bounds (" + std::to_string(index) + ")");
    return static_cast<std::size_t>(index);
}

// ---------------------------------------------------------------------------------------
// Owning string list: entries of (text, owned object), in insertion order unless sorted.
// An index outside 0..Count()-1 is the list's range error (std::out_of_range).

template <typename T>
class TOwningStringList {
public:
    struct Entry {
        std::string Key;
        std::unique_ptr<T> Object;  // may be null
    };

    TOwningStringList() = default;
    virtual ~TOwningStringList() = default;
    TOwningStringList(const TOwningStringList&) = delete;
    TOwningStringList& operator=(const TOwningStringList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

    // Appends an entry and takes the object; returns its index.
    int Add(std::string key, std::unique_ptr<T> object = nullptr) {
        FItems.push_back(Entry{std::move(key), std::move(object)});
        return Count() - 1;
    }

    const std::string& Strings(int index) const { return FItems.at(checked(index)).Key; }
    T* Objects(int index) const { return FItems.at(checked(index)).Object.get(); }
    Entry& At(int index) { return FItems.at(checked(index)); }
    const Entry& At(int index) const { return FItems.at(checked(index)); }

    // Index of the first entry whose text equals `key` exactly; -1 when there is none.
    int IndexOf(const std::string& key) const {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Key == key) return static_cast<int>(i);
        return -1;
    }

    // Frees the object of every entry, then empties the list.
    virtual void Clear() { FItems.clear(); }
    // Frees the object of the entry at a valid index, then deletes the entry.
    virtual void Delete(int index) {
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(checked(index)));
    }

    // Sorts the entries by their texts (byte order), stable.
    void Sort();

    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    std::size_t checked(int index) const { return checkListIndex(index, FItems.size()); }
    std::vector<Entry> FItems;
};

// ---------------------------------------------------------------------------------------
// Holders of the file layer

// One connection record in memory and its number in its period file.
class TFileRecordClass {
public:
    TFileRecordClass() = default;
    TFileRecordClass(const TConnectionRecord& rec, std::int32_t idx) : record(rec), index(idx) {}
    TConnectionRecord record{};  // zero
    std::int32_t index = -1;     // -1 = none
};

// Connection records in memory: one contiguous array of holders, each with the integer keys
// the file layer orders by. The table is kept in the order of the serials as the file layer
// has always listed them (the order of their ten-digit texts: negative serials first, by
// their size, then the others ascending).
class TEntryTable {
public:
    struct Entry : TFileRecordClass {
        Entry() = default;
        Entry(const TConnectionRecord& rec, std::int32_t idx, std::int32_t s, std::uint64_t key)
            : TFileRecordClass(rec, idx), serial(s), dateStart(key) {}
        std::int32_t serial = 0;
        // Date "yyyymmdd" and start second of the entry (date * 2^32 + start), the order of a
        // sorted period file; 0 when the date is not a real day.
        std::uint64_t dateStart = 0;
    };

    int Count() const { return static_cast<int>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }
    Entry& At(int index) { return entries_[checkListIndex(index, entries_.size())]; }
    const Entry& At(int index) const { return entries_[checkListIndex(index, entries_.size())]; }
    // The holder at a valid index; it stays in place until the table changes.
    TFileRecordClass* Objects(int index) { return &At(index); }
    const TFileRecordClass* Objects(int index) const { return &At(index); }

    // Appends an entry; Sort() restores the order when it was not appended in order.
    void Add(const TConnectionRecord& record, std::int32_t index, std::int32_t serial, std::uint64_t dateStart) {
        entries_.emplace_back(record, index, serial, dateStart);
    }
    // Appends an entry and keeps the order.
    void Insert(const TConnectionRecord& record, std::int32_t index, std::int32_t serial, std::uint64_t dateStart) {
        const bool inOrder = entries_.empty() || SerialOrder(entries_.back().serial) <= SerialOrder(serial);
        Add(record, index, serial, dateStart);
        if (!inOrder) Sort();
    }
    void Sort() {
        auto less = [](const Entry& a, const Entry& b) { return SerialOrder(a.serial) < SerialOrder(b.serial); };
        if (!std::is_sorted(entries_.begin(), entries_.end(), less))
            std::stable_sort(entries_.begin(), entries_.end(), less);
    }
    // Index of the first entry with the serial; -1 when there is none.
    int Find(std::int32_t serial) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), SerialOrder(serial),
                                   [](const Entry& e, std::int64_t k) { return SerialOrder(e.serial) < k; });
        if (it != entries_.end() && it->serial == serial) return static_cast<int>(it - entries_.begin());
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].serial == serial) return static_cast<int>(i);
        return -1;
    }
    void Delete(int index) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(checkListIndex(index, entries_.size())));
    }
    void Clear() { entries_.clear(); }
    void Reserve(std::size_t n) { entries_.reserve(n); }
    // Empties the table and takes the room of `other` (emptied too), so that loading the next
    // period does not fault in fresh memory.
    void TakeRoomOf(TEntryTable& other) {
        entries_ = std::move(other.entries_);
        entries_.clear();
        other.entries_.clear();
    }
    // Puts the entries into the order `order` (position k takes the entry at order[k]), in
    // place: each entry moves once along the cycles of the permutation.
    void Permute(const std::vector<std::uint32_t>& order) {
        std::vector<bool> placed(entries_.size());
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            if (placed[k]) continue;
            Entry held = std::move(entries_[k]);
            for (std::size_t j = k;;) {
                placed[j] = true;
                const std::size_t from = order[j];
                if (from == k) {
                    entries_[j] = std::move(held);
                    break;
                }
                entries_[j] = std::move(entries_[from]);
                j = from;
            }
        }
    }

    // The position of a serial in the order of the table.
    static std::int64_t SerialOrder(std::int32_t serial) {
        return serial >= 0 ? (std::int64_t{1} << 32) + serial : -static_cast<std::int64_t>(serial);
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

// The cached connection records of one (user, billing period, year).
class TCacheClass {
public:
    TCacheClass() = default;
    TCacheClass(const TCacheClass&) = delete;
    TCacheClass& operator=(const TCacheClass&) = delete;

    TEntryTable records;  // ordered by serial
    bool stale = true;                           // true: must be loaded again
    std::string user;                            // at most 128 characters
    std::int32_t period = 0;
    std::int32_t year = 0;
};

// One user's year summary with the data the user cache adds from the user list.
class TInternalInfoClass {
public:
    TUserYearRecord record{};
    TUserPasswordField password{};
    std::uint8_t administrator = 0;
    std::array<std::int32_t, kUserRightsCount> rights{};
    std::int32_t index = -1;   // number in the year file, -1 = none
    std::int32_t marker = 0;   // budget-completion marker: period * 65536 + year
};

// Owning list of user holders keyed by user name, with the (year, period) it was filled for.
class TInternalList : public TOwningStringList<TInternalInfoClass> {
public:
    TInternalList() = default;
    std::int32_t year = -1;
    std::int32_t period = -1;
};

// ---------------------------------------------------------------------------------------
// Categories

struct TCategory {
    std::uint8_t id = 0;  // 1..255, 0 = no category
    std::string Name;
    std::string Description;
    std::array<std::uint8_t, 4> Kept{};       // read and written unchanged
    std::array<std::uint8_t, 48> Reserved{};  // zero
};

// Owning list of categories; ids are one byte, so it holds at most 255 categories.
class TCategoryList {
public:
    TCategoryList() = default;
    virtual ~TCategoryList() { Clear(); }
    TCategoryList(const TCategoryList&) = delete;
    TCategoryList& operator=(const TCategoryList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCategory& Items(int index);
    const TCategory& Items(int index) const;

    virtual void Clear();
    // Appends a copy of the record as it is; returns its index.
    virtual int Add(const TCategory& record);
    // Frees the record at a valid index; std::out_of_range for any other index.
    virtual void Delete(int index);

    // Stores a copy under the lowest free id from 1 upward, with zero reserved bytes, and
    // writes the id into `record`. Refuses (false, nothing stored, record unchanged) when
    // every id 1..255 is in use.
    bool AddCategory(TCategory& record);
    // Deletes the first entry with this id; nothing when there is none.
    void DeleteCategory(std::uint8_t id);
    // Every entry with this id gets a copy of `record`, keeps its id and zero reserved bytes.
    void UpdateCategory(std::uint8_t id, const TCategory& record);
    // The name of the first entry with this id; empty when there is none.
    std::string GetCategoryName(std::uint8_t id) const;

private:
    std::vector<std::unique_ptr<TCategory>> FItems;
};

// ---------------------------------------------------------------------------------------
// Records of settings, programs, warnings, mail and least-cost routing

// One program of the programs menu.
struct TProgramEntry {
    std::string Description;  // the menu caption
    std::string CommandLine;
    std::string Parameters;
    std::int32_t Show = 1;    // 1 normal, 2 minimised, 3 maximised
};

// One of the 13 warning events.
struct TWarningEntry {
    std::string FileName;    // the sound file
    std::int32_t Value = 0;  // the event's value (amounts in minor units of CURRENCYBASE)
    bool Active = false;
    bool WarnWindow = false;
    bool Warned = false;     // not stored: raised during the current connection
};

// One least-cost-routing entry (a dial-up connection) of a user.
struct TLCREntry {
    std::string Name;
    bool Active = false;
    std::int32_t Priority = 0;  // 0 or more
    // The phonebook the entry was made from (the dial-up service's name, "NetworkManager" or
    // "pppd"); empty when not known (an entry stored before this was kept). Only that phonebook
    // can tell that the entry's connection is gone.
    std::string Phonebook;
};

// One billing period: first and last day as DDMM (at most 4 characters each).
struct TPeriodEntry {
    std::string Start;
    std::string End;
};

// The mail checker's settings.
struct TPOP3Check {
    bool NewMailMsg = false;
    bool CheckEnabled = false;
    std::int32_t CheckTime = 60;  // seconds, 60..1800
    std::string EMailClient;
};

// One mail account.
struct TPOP3AccountSettings {
    std::string Server;
    std::int32_t Port = 110;
    std::int32_t Retries = 1;  // 1..10
    std::string AccountName;
    std::string Password;      // held deciphered in memory only
    bool Failed = false;       // set by the mail check
    // The server offered TLS once (port 995 or STLS): no log-on without TLS from then on.
    bool TlsRequired = false;
};
using TPOP3Accounts = std::vector<TPOP3AccountSettings>;

// One line of the new-mail list.
struct TMailEntry {
    std::string Server;
    std::string AccountName;
    std::int32_t MessageNumber = -1;  // -1 = none
};

// A program started with a connection.
struct TUserDefAppContent {
    std::string Program;
    std::string Params;
    std::int32_t ShowCmd = 0;  // window show state
    bool CloseApp = false;     // close the program when the connection ends
    std::uint8_t Phase = 0;    // 1 after the connection is made, 2 after it ends
};
inline constexpr int kUserDefAppCount = 20;
using TUserDefApps = std::array<TUserDefAppContent, kUserDefAppCount>;
using TConnectionSpecificAppsContent = std::vector<TUserDefAppContent>;

// The programs of one connection ("ConnApps.dat").
struct TConnectionSpecificApps {
    std::string ConnectionName;
    TConnectionSpecificAppsContent Apps;
};

// A tariff file in the dialogs' lists.
struct TNameAndFileName {
    std::string Name;  // title of the tariff file, at most 150 characters
    std::string FileName;
};

// One provider entry of the older settings format (section "Provider").
struct TProviderForOneUser2x {
    bool ACTIVE = false;
    std::int32_t ProviderID = -1;  // -1 none
    std::string ProviderName;
    bool ISDNDouble = false;
    bool UsePhonePeriods = true;
    std::int32_t FillDay = 1;
};

// One channel-bundling segment of a connection.
struct TChannelBundleSegment {
    std::int32_t Start = 0;  // second
    std::int32_t End = 0;    // second; 0 = still running
};
using TChannelBundleInfoArray = std::vector<TChannelBundleSegment>;

// One template of "ConnTempEx.dat" (fields in file order); the two texts, integers and flags
// at the end are read and kept to stay in step with the file, nothing uses them.
struct TConnectionTemplate {
    std::string Caption, TariffFile, Numbers, Zone; // numbers separated by "#"
    bool CityWeekend = false, CityPlus = false, ISDNDouble = false, TenPlusActive = false;
    double Minutes = 0, Rabatt = 0; // 10plus threshold (seconds) and discount (fraction)
    bool SRActive = false;
    double WDRabatt = 0, WERabatt = 0, FDRabatt = 0;
    std::string Provider; // empty for none
    bool ProviderActive = false;
    std::string Text1, Text2;
    std::int32_t Value1 = 0, Value2 = 0;
    std::uint8_t Flag1 = 0, Flag2 = 0;
    bool operator==(const TConnectionTemplate&) const = default;
};

using TStringArray = std::vector<std::string>;
using TBooleanArray = std::vector<bool>;

// ---------------------------------------------------------------------------------------

template <typename T>
void TOwningStringList<T>::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const Entry& a, const Entry& b) { return a.Key < b.Key; });
}

} // namespace kalmora
