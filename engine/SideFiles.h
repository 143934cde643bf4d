#pragma once
// The three small side files of the data folder, read and rewritten whole:
//   "ConnApps.dat"  the programs started when a given connection begins or ends
//   "Cats.dat"      the categories that stored connections can be filed under
//   "Provider.dat"  the users' provider entries
// Every length and count read from these files is checked against the bytes that remain;
// a violation ends the reading as at the end of a damaged file.
//
// "ConnApps.dat", one block per connection name:
//   u16 L, L bytes name (L = 0: the block is only these two bytes and is skipped),
//   u16 M, then M programs: u16 P, P bytes path, u16 Q, Q bytes parameters,
//   i32 show state, u8 close flag, u8 phase (1 after the connection begins, 2 after it ends)
// "Cats.dat", one record per category:
//   u8 id, u16 + name, u16 + description, 4 kept bytes, 48 reserved bytes
// "Provider.dat", one record per provider entry:
//   i32 129, 129 bytes user name; i32 144, 144 bytes provider name (zero-terminated);
//   i32 ProviderIndex, i32 EntryNo, u8 FollowBillingPeriods, i32 RefillDay,
//   u8 DoubleWhenBundled, u8 ShareActive, i32 SharePercent, 4 single bytes, 48 bytes,
//   i32 N, N year items of 386 bytes, 48 bytes.
//   A year item: i16 Year, 12 × i32 FreeLeft, 12 × f64 MonthCosts, 5 × 48 bytes.
// Texts are Windows-1252 in the files and UTF-8 in memory.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SharedFile.h"
#include "settings/TelTypes.h"

namespace kalmora {

class IMessages;

// One year of a user's provider entry.
struct TUserProviderEntryForYear {
    static constexpr std::size_t Size = 386;
    std::int16_t Year = 0;
    std::array<std::int32_t, 12> FreeLeft{};   // free seconds left per month; -1 = untouched
    std::array<double, 12> MonthCosts{};       // provider costs booked per month
    std::array<std::array<std::uint8_t, 48>, 5> Reserved{};
    // A new year item: zero except Year and FreeLeft, whose months are all -1.
    static TUserProviderEntryForYear New(std::int16_t year) {
        TUserProviderEntryForYear y;
        y.Year = year;
        y.FreeLeft.fill(-1);
        return y;
    }
};
using TUserProviderEntryForYearArray = std::vector<TUserProviderEntryForYear>;

// One user's assignment of one provider. A default-made entry is zero throughout.
struct TUserProviderEntry {
    static constexpr std::size_t UserNameWidth = 129;
    static constexpr std::size_t ProviderNameWidth = 144;
    std::string UserName;       // compared exactly
    std::string ProviderName;   // display name when the entry was made
    std::int32_t ProviderIndex = 0;
    std::int32_t EntryNo = 0;
    std::uint8_t FollowBillingPeriods = 0;
    std::int32_t RefillDay = 0;
    std::uint8_t DoubleWhenBundled = 0;
    bool FreeHoursAssigned = false; // not stored
    std::uint8_t ShareActive = 0;
    std::int32_t SharePercent = 0;
    std::array<std::uint8_t, 4> SingleBytes{};
    std::array<std::uint8_t, 48> Block1{};
    TUserProviderEntryForYearArray Years;
    std::array<std::uint8_t, 48> Block2{};
};
// The entries own their records; references into the list stay valid while an entry lives.
using TUserProviderList = std::vector<std::unique_ptr<TUserProviderEntry>>;

namespace sidefiles {

inline constexpr const char* ConnAppsFile = "ConnApps.dat";
inline constexpr const char* CategoriesFile = "Cats.dat";
inline constexpr const char* ProvidersFile = "Provider.dat";

// Codecs. The parsers return what was read completely; `damaged` tells whether the bytes
// ended inside a record or held a length or count that the rest cannot hold.
std::vector<TConnectionSpecificApps> ParseConnectionApps(std::string_view bytes, bool* damaged = nullptr);
std::string SerializeConnectionApps(const std::vector<TConnectionSpecificApps>& blocks);
std::vector<TCategory> ParseCategories(std::string_view bytes, bool* damaged = nullptr);
std::string SerializeCategories(const TCategoryList& list);
// Entries read so far are kept; the last may be incomplete when the data is damaged.
void ParseUserProviders(std::string_view bytes, TUserProviderList& list, bool* damaged = nullptr);
std::string SerializeUserProviders(const TUserProviderList& list);

// File operations in a data folder (file names found without regard to case).
// Loads the programs of a connection: one slot per program of the first block of that name;
// slots whose phase does not match `phaseFilter` (0: every phase) stay empty. A missing file
// leaves the record as given.
void LoadConnectionApps(const std::filesystem::path& dataDir, const std::string& name, int phaseFilter,
                        TConnectionSpecificApps& record);
// Rewrites the file without the blocks of that name and appends the record's block when it
// holds programs. Reports a write error with the file's message.
bool SaveConnectionApps(const std::filesystem::path& dataDir, const TConnectionSpecificApps& record,
                        IMessages* messages);
// Loads "Cats.dat"; a missing file gives an empty list. A damaged or unreadable file keeps
// what could be read and is reported (false).
bool LoadCategories(const std::filesystem::path& dataDir, TCategoryList& list, IMessages* messages = nullptr);
// A side file that is rewritten (ConnApps.dat, Cats.dat, Provider.dat) and was damaged is first copied
// aside, so that what could not be read is not lost (the user is told where); one that
// cannot be read at all stays as it is and the save fails after its message.
bool SaveCategories(const std::filesystem::path& dataDir, const TCategoryList& list, IMessages* messages);
// The categories another program's file holds, with this program's changes since `base` (what
// it last read or wrote) applied: known by id, one removed here goes, one changed here takes its
// place, one added here comes last (under the lowest free id when the other program added one
// under the same id), every other stays as the file has it.
std::vector<TCategory> MergeCategories(std::vector<TCategory> now, const std::vector<TCategory>& base,
                                       const std::vector<TCategory>& mine);
// Writes `list`'s changes since `base` (a serialized list) into "Cats.dat" under the file's lock
// (paths::changeSharedFile), read again there (MergeCategories); checked and told as
// SaveCategories. The file's new contents, nothing when it failed.
std::optional<std::string> ChangeCategories(const std::filesystem::path& dataDir, const std::string& base,
                                            const TCategoryList& list, IMessages* messages);
// Id 0 or an id not in the list: a new category under the lowest free id, returned in
// `category`; otherwise that category gets the name and description, its other bytes zero.
// Neither saves. False when every id is taken.
bool SetCategory(TCategoryList& list, TCategory& category, const std::string& name, const std::string& description);
// A copy of the category at the index; all zero when out of range.
TCategory GetCategory(const TCategoryList& list, int index);
// The name of an id; empty for 0 or an unknown id.
std::string GetCategoryName(const TCategoryList& list, std::uint8_t id);
// Empties the list and reads "Provider.dat"; a missing file is created empty. Returns false,
// after the file's message, when the file was damaged or could not be created or read.
bool LoadUserProviders(const std::filesystem::path& dataDir, TUserProviderList& list, IMessages* messages);
// With `write`, the file is written through it (no message when that fails).
bool SaveUserProviders(const std::filesystem::path& dataDir, const TUserProviderList& list, IMessages* messages,
                       const std::function<bool(const std::filesystem::path&, std::string_view)>& write = {});
inline void ClearUserProviders(TUserProviderList& list) { list.clear(); }

// The free seconds a month of an entry starts with (its provider's grant), by ProviderEntryKey.
using ProviderGrants = std::map<std::string, std::int32_t>;
// An entry is known by its user and its provider's name, in every program that shares the file.
std::string ProviderEntryKey(const TUserProviderEntry& e);
// Applies this program's changes to the entries (`mine` against `base`, what it last read or
// handed to the file) to the entries the file holds now (`now`), which another program may have
// changed meanwhile: an entry this program removed goes, one it added comes (or is merged with
// one of that key the other added too), one it left alone stays as the file has it; in one it
// changed, each setting it changed takes its value, and the free seconds left and the costs of
// each month it booked move by what it booked (a month still untouched counts as `grants`
// gives), so that two programs booking one entry both count. The order is the file's, the new
// entries after it; the entries are numbered anew.
void MergeUserProviders(TUserProviderList& now, const TUserProviderList& base, const TUserProviderList& mine,
                        const ProviderGrants& grants);
// Changes "Provider.dat" by `change` under the file's lock (paths::changeSharedFile), or, with
// `changer`, through it (the disk's thread's, no message when that fails). As SaveUserProviders
// does, a damaged file is first copied aside and one that cannot be read stays as it is.
using SharedFileChanger = std::function<bool(const std::filesystem::path& file, paths::FileChange change)>;
bool ChangeUserProviders(const std::filesystem::path& dataDir, paths::FileChange change, IMessages* messages,
                         const SharedFileChanger& changer = {});

} // namespace sidefiles
} // namespace kalmora
