// The user store: the user list "KM-User.dat", the year summaries "USR<yyyy>.dat", the user
// cache, their repairs and the conversion of the older list.

#include <filesystem>
#include <new>
#include <unordered_set>

#include "engine/TFileIO.h"
#include "engine/TFileIO_DataFile.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

std::string passwordText(const TUserPasswordField& f) {
    std::size_t n = 0;
    while (n < f.size() && f[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(f.data()), n);
}

// At most one byte less than the field is copied and the rest stays zero, so passwordText finds an
// end in what this builds. A longer value is cut without notice.
TUserPasswordField passwordArray(std::string_view raw) {
    TUserPasswordField f{};
    std::size_t n = std::min(raw.size(), f.size() - 1);
    std::copy_n(raw.begin(), n, f.begin());
    return f;
}

std::string recordBytes(const auto& records) {
    std::string out;
    for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), r.size());
    return out;
}

// The users of a user list's records: each record that names a user, each name once (the first
// spelling, compared without regard to case), at most MaxUsers + 1 of them.
struct ListReading {
    std::vector<TUserRecord> kept;
    std::size_t unreadable = 0; // records that do not read right
    std::size_t noUser = 0;     // records without a name, or with a name kept already
    std::size_t beyond = 0;     // users past the most the list holds
};

// The checks run in a fixed order: readable, then named and new, then room. Each record lands in
// exactly one place, so kept.size() + unreadable + noUser + beyond equals the number of records
// read. "Meier", an unreadable record and "MEIER" give one kept, one unreadable and one in noUser.
ListReading readList(const std::vector<TUserRecord>& all) {
    ListReading out;
    std::unordered_set<std::string> names;
    for (const auto& r : all) {
        if (!ReadsRight(r)) {
            ++out.unreadable;
            continue;
        }
        // A nameless record puts nothing into the set. The name goes in before the check for room,
        // so a second spelling of a user who found no room counts in noUser, not in beyond.
        if (!NamesAUser(r) || !names.insert(THelpToolsClass::UpperCaseGerman(User(r).Name())).second) {
            ++out.noUser;
            continue;
        }
        // One more than addUser lets in: that method refuses once MaxUsers records are there, but
        // a list that already holds MaxUsers + 1 users is kept whole here.
        if (out.kept.size() >= static_cast<std::size_t>(MaxUsers + 1)) {
            ++out.beyond;
            continue;
        }
        out.kept.push_back(r);
    }
    return out;
}

// "ein Eintrag war ..." / "<n> Einträge waren ..."
std::string entriesWere(std::size_t n, const std::string& what) {
    return n == 1 ? "ein Eintrag war " + what : std::to_string(n) + " Einträge waren " + what;
}

// "a", "a und b", "a, b und c"
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : i + 1 == parts.size() ? " und " : ", ") + parts[i];
    return out;
}

// A name as a box shows it in a list of names: a long one shortened.
std::string shownName(const std::string& name) {
    constexpr std::size_t Longest = 40; // characters
    std::size_t chars = 0, at = 0;
    for (; at < name.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The loop
        // stops on the first byte of the 41st character, so the cut does not split one; a name of
        // exactly 40 characters runs to the end and is returned as it is.
        if ((static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) continue;
        if (chars++ == Longest) break;
    }
    if (at == name.size()) return name;
    while (at > 0 && name[at - 1] == ' ') --at;
    return name.substr(0, at) + "…";
}

} // namespace

std::string TFileIO::UserListFullCause() { return "full:" + UserListPath(); }

std::string TFileIO::TrimRight(const std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

bool TFileIO::SameNameNoCase(const std::string& a, const std::string& b) {
    return UpperCaseGerman(a) == UpperCaseGerman(b);
}

// The object stays owned by the cache, and loadUsers clears that before refilling it. The pointer
// must not be kept across a call that may load the users again; look the user up afresh instead.
TInternalInfoClass* TFileIO::FindCachedUser(const std::string& name, bool ignoreCase) {
    for (auto& e : *UserCache)
        if (ignoreCase ? SameNameNoCase(e.Key, name) : e.Key == name) return e.Object.get();
    return nullptr;
}

// One LoadUsers or AddUser under way; the outermost tells what the repairs of the user list did.
class TFileIO::UserOperation {
public:
    // Nesting is counted because loadUsers calls AddUser for the first user: the count is then 2,
    // AddUser tells nothing, and the report waits until LoadUsers is back at 1.
    explicit UserOperation(TFileIO& io) : io_(io) { ++io_.UserOperations; }
    ~UserOperation() { --io_.UserOperations; }
    UserOperation(const UserOperation&) = delete;
    UserOperation& operator=(const UserOperation&) = delete;
    bool Outermost() const { return io_.UserOperations == 1; }

private:
    TFileIO& io_;
};

// Gathers what the repairs left in the damage fields into one box and returns at once when there
// is nothing. Users taken back count as list damage for the title even when MendUserList reported
// none, because the list lacked them.
void TFileIO::TellUserListRepair() {
    if (UserListDamage.empty() && YearFileDamage.empty() && UsersReAdded.empty()) return;
    const bool listDamaged = !UserListDamage.empty() || !UsersReAdded.empty();
    std::string text = UserListDamage;
    if (text.empty() && !UsersReAdded.empty())
        text = "Die Nutzerliste " + UserListPath() + " war beschädigt: es fehlten Nutzer, die in " + UsersReAddedFrom +
               " stehen.";
    if (!YearFileDamage.empty()) text += (text.empty() ? "" : "\r") + YearFileDamage;
    if (!UsersReAdded.empty()) {
        // A box names a few of them: the user management lists them all.
        constexpr std::size_t Named = 5;
        std::string list;
        for (std::size_t i = 0; i < UsersReAdded.size() && i < Named; ++i)
            list += (i == 0 ? "\"" : ", \"") + shownName(UsersReAdded[i]) + "\"";
        if (UsersReAdded.size() > Named) list += " und " + std::to_string(UsersReAdded.size() - Named) + " weitere";
        text += UsersReAdded.size() == 1
                    ? "\rDer Nutzer " + list + " wurde aus der Jahresdatei wieder aufgenommen, als Administrator ohne "
                      "Kennwort. Bitte vergeben Sie ihm in der Benutzerverwaltung ein Kennwort und seine Rechte."
                    : "\rDie Nutzer " + list + " wurden aus der Jahresdatei wieder aufgenommen, als Administratoren "
                      "ohne Kennwort. Bitte vergeben Sie ihnen in der Benutzerverwaltung Kennwörter und ihre Rechte.";
    }
    // Emptied before the box opens: the text is complete by now, and a load that comes while the
    // box is up does not find the same report again.
    UserListDamage.clear();
    YearFileDamage.clear();
    UsersReAdded.clear();
    UsersReAddedFrom.clear();
    ShowMessage(text, mkWarnung, listDamaged ? "Nutzerliste beschädigt" : "Jahresdatei beschädigt");
}

// The repairs are told after the load, also when it failed, because the list's damage and the
// users brought back from a year file are found in different steps but belong in one message.
bool TFileIO::LoadUsers(int period, int year) {
    const UserOperation operation(*this);
    const bool loaded = loadUsers(period, year);
    if (operation.Outermost()) TellUserListRepair();
    return loaded;
}

bool TFileIO::AddUser(int year, const std::string& rawName, const std::string& pw, std::uint8_t admin,
                      const TUserRights& rights) {
    const UserOperation operation(*this);
    const bool added = addUser(year, rawName, pw, admin, rights);
    if (operation.Outermost()) TellUserListRepair();
    return added;
}

// Works in three stages: get a readable, non-empty list, bring the year file into line with it,
// then fill the cache, with the records from the year file and password, rights and marker from
// the list. A cache loaded for the same period and year is used as it is, so code that changes the
// files must update it or reset its keys.
bool TFileIO::loadUsers(int period, int year) {
    if (UserCache->year == year && UserCache->period == period) return true;
    const std::string listPath = UserListPath();
    std::int64_t listSize = 0;
    // Each round accepts the list, gives up, or changes it and starts again. Rounds 0 to 3 may add
    // a first user or mend the list; the fifth opening returns false, so a repair that does not
    // hold cannot keep the loop going.
    for (int attempt = 0;; ++attempt) {
        auto list = OpenDataFile(listPath, Access::ReadWriteCreate);
        if (!list) return false;
        listSize = list->Size();
        if (attempt > 3) return false; // a list that no repair makes readable
        if (listSize == 0) {
            list.reset();
            // A list that could not be written a moment ago (a full disk): nobody is asked for
            // a first user again until a user could be stored.
            if (Told(UserListFullCause())) return false;
            if (Services.shell) Services.shell->CloseStartWindow(true);
            std::string name, password;
            if (AskNewUser) {
                // Its window lets the event loop run: what comes meanwhile waits for the list.
                const Walk asking(*this, Walk::Drain::AfterReturn);
                // Ended unanswered (the session or the machine ends under it): nobody chose a
                // name or a password, and no user is made.
                if (!AskNewUser(name, password, true)) return false;
            }
            // Without an AskNewUser callback, or with a blank answer, the first user is "Default".
            // The 1 below makes this user an administrator, and the next round reads the list with
            // the new record in it.
            if (TrimRight(name).empty()) name = "Default";
            if (!AddUser(year, name, password, 1, DefaultRights())) return false;
            continue;
        }
        list.reset();
        // A list is believed as far as it reads right: one that does not is put right first,
        // and read again.
        bool rewritten = false;
        if (!MendUserList(rewritten)) return false;
        // The size read above no longer holds after a repair. The mended list may even be empty,
        // and the next round then asks for a first user.
        if (rewritten) continue;
        break;
    }
    const std::int64_t users = listSize / static_cast<std::int64_t>(UserRecordSize);

    const std::string yearPath = YearFilePath(year);
    std::error_code ec;
    if (!fs::exists(yearPath, ec) && !CreateYearFile(year, "Default", 1, DefaultRights(), "")) return false;
    auto yearFile = OpenDataFile(yearPath, Access::ReadWriteCreate);
    if (!yearFile) return false;
    std::int64_t size = yearFile->Size();
    auto records = ReadRecords<UserYearRecordSize>(*yearFile);
    // A record that does not read right is nobody's: its user, if the list holds one, gets a
    // record of its own from the rebuild.
    bool unreadable = false;
    for (const auto& r : records) unreadable = unreadable || !ReadsRight(r);
    // The year file must hold as many records as the list. After addUser has appended a fifth user
    // to the list, an existing year file still has four records; 4 differs from 5, and the rebuild
    // appends the missing one.
    if (size % static_cast<std::int64_t>(UserYearRecordSize) != 0 ||
        size / static_cast<std::int64_t>(UserYearRecordSize) != users || unreadable) {
        // RebuildYearUsers opens the file itself and may cut or extend it, so the handle is given
        // up first and the records are read again afterwards.
        yearFile.reset();
        if (!RebuildYearUsers(yearPath, false)) return false;
        yearFile = OpenDataFile(yearPath, Access::ReadWriteCreate);
        if (!yearFile) return false;
        records = ReadRecords<UserYearRecordSize>(*yearFile);
    }

    Step("Lese Nutzer...");
    UserCache->Clear();
    // Until the cache is filled its year matches no real request, so a load that comes in between
    // does not take a half-filled cache for a finished one.
    UserCache->year = -1;
    bool memoryReported = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A record that does not read right is no user, whatever its name field holds.
        if (!NamesAUser(records[i])) continue;
        std::string name = TrimRight(Year(records[i]).Name());
        if (name.empty()) continue;
        try {
            auto info = std::make_unique<TInternalInfoClass>();
            info->record = records[i];
            // The position in the year file, where WriteYearRecord puts the record back, not the
            // position in the cache. With A, a nameless record and B in the file, B is the second
            // user added but gets index 2.
            info->index = static_cast<std::int32_t>(i);
            UserCache->Add(name, std::move(info));
        } catch (const std::bad_alloc&) {
            if (!memoryReported)
                ShowMessage("Nicht genügend Speicher, um alle Nutzerdaten einzulesen. Löschen Sie Nutzer und / oder "
                            "Verbindungen.",
                            mkFehler);
            memoryReported = true;
        }
    }
    yearFile.reset();
    Gauge(100);
    UserCache->year = year;
    UserCache->period = period;

    auto list = OpenDataFile(listPath, Access::Read);
    if (!list) return false;
    auto userRecords = ReadRecords<UserRecordSize>(*list);
    // The files are joined by name, not by position, since the rebuild appends missing users at
    // the end of the year file and the orders can differ. The first list record of a name wins, as
    // in readList. An entry without a list record keeps the values it was made with.
    for (auto& entry : *UserCache) {
        for (const auto& u : userRecords) {
            auto v = User(u);
            std::string name = v.Name();
            if (name.empty() || !SameNameNoCase(name, entry.Key)) continue;
            entry.Object->password = passwordArray(v.PasswordField());
            entry.Object->administrator = v.Admin();
            entry.Object->rights = v.Rights();
            entry.Object->marker = v.CompletionMarker();
            break;
        }
    }
    Step("Lese Daten...");
    return true;
}

// Resetting the keys makes the next load read the files again. The user entries themselves stay
// until then, while the entry cache is replaced at once.
void TFileIO::InvalidateCaches() {
    UserCache->year = 0;
    UserCache->period = 0;
    EntryCache = std::make_unique<TCacheClass>();
}

void TFileIO::ListUserNames(int period, int year, std::vector<std::string>* list) {
    if (!list) return;
    LoadUsers(period, year);
    list->clear();
    for (const auto& e : *UserCache) list->push_back(e.Key);
}

// The name goes in as typed and comes back in the stored spelling, which methods that compare
// exactly, such as CheckUserPassword, need. A name that is not found is left as it was.
bool TFileIO::FindUserName(int period, int year, std::string& name) {
    LoadUsers(period, year);
    const std::string* stored = CachedUserName(name);
    if (stored) name = *stored;
    return stored != nullptr;
}

bool TFileIO::UserExists(const std::string& name) {
    LoadCurrentUsers();
    return FindCachedUser(name, true) != nullptr;
}

std::string TFileIO::GetFirstUserNameOfYear(int period, int year) {
    LoadUsers(period, year);
    return UserCache->Empty() ? std::string() : UserCache->Strings(0);
}

void TFileIO::GetUserNames(std::vector<std::string>& list) {
    int period = 0, year = 0;
    CurrentPeriodKey(period, year);
    ListUserNames(period, year, &list);
}

std::string TFileIO::GetFirstUserName() {
    std::vector<std::string> names;
    GetUserNames(names);
    return names.empty() ? std::string() : names.front();
}

std::string TFileIO::GetUserNameByIndex(int index) {
    std::vector<std::string> names;
    GetUserNames(names);
    return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                          : std::string();
}

int TFileIO::GetUserCount() {
    LoadCurrentUsers();
    return UserCache->Count();
}

// Gives the field as stored, which may be a hash and not the typed password. The name must have
// its exact spelling, and an empty result can mean an empty field or no such user.
std::string TFileIO::GetUserPassword(const std::string& name) {
    LoadCurrentUsers();
    auto* info = FindCachedUser(name, false);
    return info ? passwordText(info->password) : std::string();
}

std::string TFileIO::GetUserPasswordByIndex(int index) {
    LoadCurrentUsers();
    if (index < 0 || index >= UserCache->Count()) return {};
    return passwordText(UserCache->Objects(index)->password);
}

// The administrator check comes before the range check, so for an administrator even a number
// outside 0 to RightsCount - 1 gives true. For others such a number gives false, as does an
// unknown name; GetUserRights, in contrast, answers an unknown name with the default rights.
bool TFileIO::UserHasRight(const std::string& name, int right) {
    LoadCurrentUsers();
    auto* info = FindCachedUser(name, true);
    if (!info) return false;
    if (info->administrator) return true;
    return right >= 0 && right < RightsCount && info->rights[static_cast<std::size_t>(right)] != 0;
}

TUserRights TFileIO::GetUserRights(const std::string& name) {
    LoadCurrentUsers();
    auto* info = FindCachedUser(name, true);
    return info ? info->rights : DefaultRights();
}

bool TFileIO::IsUserAdmin(const std::string& name) {
    LoadCurrentUsers();
    auto* info = FindCachedUser(name, true);
    return info && info->administrator != 0;
}

// After a match, a field still in plain form is replaced by its hash, first in the list and then
// in the cache. The log-on does not depend on that write: if it fails the result is still true,
// and the next log-on tries again.
bool TFileIO::CheckUserPassword(const std::string& name, const std::string& typed) {
    LoadCurrentUsers();
    auto* info = FindCachedUser(name, false);
    if (!info) return false;
    const std::string field = passwordText(info->password);
    if (!password::Matches(field, typed)) return false;
    if (password::KindOf(field) != password::Kind::Plain) return true;
    // The first successful log-on replaces a field of an older version by its hash.
    const std::string hashed = password::FieldFor(typed);
    const auto written = ChangeUserListRecord([&](const TUserRecord& r) { return User(r).Name() == name; },
                                              [&](TUserRecord& r) {
                                                  User(r).SetPasswordField(hashed);
                                                  return true;
                                              });
    if (written.value_or(false)) info->password = passwordArray(hashed);
    return true;
}

// Changes the first record that matches, in place. The result has three values: none when the list
// did not open, false when no record matched, change declined or the write failed, and true when
// the record was written. UpdateUserRecord and WriteBudgets tell the first two apart.
std::optional<bool> TFileIO::ChangeUserListRecord(const std::function<bool(const TUserRecord&)>& match,
                                                  const std::function<bool(TUserRecord&)>& change) {
    auto list = OpenDataFile(UserListPath(), Access::ReadWriteCreate);
    if (!list) return std::nullopt;
    auto records = ReadRecords<UserRecordSize>(*list);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!match(records[i])) continue;
        return change(records[i]) &&
               list->WriteAt(static_cast<std::int64_t>(i * UserRecordSize), records[i].data(), UserRecordSize);
    }
    return false;
}

// True means that the caller may go on; rewritten says that the list was replaced and must be read
// anew. On damage a copy is set aside first, then the records that readList keeps replace the
// list, and the text waits in UserListDamage for TellUserListRepair.
bool TFileIO::MendUserList(bool& rewritten) {
    rewritten = false;
    const std::string listPath = UserListPath();
    std::error_code ec;
    const auto bytes = fs::file_size(listPath, ec);
    // A missing or empty list is not damage: loadUsers answers it by asking for a first user.
    if (ec || bytes == 0) return true;
    const auto size = static_cast<std::int64_t>(bytes);
    // The layouts are told apart by the file size alone. A size that divides by both record
    // lengths is taken as the current layout, so conversion starts only when the current length
    // does not fit and the older one does.
    if (size % static_cast<std::int64_t>(UserRecordSize) != 0 &&
        size % static_cast<std::int64_t>(OldUserRecordSize) == 0) {
        rewritten = true;
        return ConvertUserFile();
    }
    auto list = OpenDataFile(listPath, Access::Read);
    if (!list) return false;
    bool complete = false;
    const auto all = ReadRecords<UserRecordSize>(*list, &complete);
    const bool cut = list->Size() % static_cast<std::int64_t>(UserRecordSize) != 0;
    list.reset();
    // A failed read is not damage either. Mending from a part of the records would drop the users
    // that were not read, so the list stays untouched.
    if (!complete) return CheckOpenResult(EIO, listPath);
    const ListReading reading = readList(all);
    // Records without a name and second spellings the rebuild drops, as it always has; a cut
    // record and records that do not read right are damage, put right and told.
    if (!cut && reading.unreadable == 0) return true;
    std::vector<std::string> found;
    if (cut) found.push_back("der letzte Eintrag war unvollständig");
    if (reading.unreadable > 0) found.push_back(entriesWere(reading.unreadable, "unlesbar"));
    if (reading.noUser > 0) found.push_back(entriesWere(reading.noUser, "leer oder doppelt"));
    if (reading.beyond > 0) found.push_back(entriesWere(reading.beyond, "über der Höchstzahl der Nutzer"));
    // Without a copy nothing is cut away.
    const fs::path aside = paths::copyAside(listPath);
    if (aside.empty()) {
        ShowMessage("Die Nutzerliste " + listPath + " ist beschädigt (" + joined(found) + ") und es konnte keine "
                    "Sicherungskopie angelegt werden. Die Anwendung kann nicht fortgesetzt werden.",
                    mkFehler);
        return CheckOpenResult(EIO, listPath);
    }
    if (!ReplaceFile(listPath, recordBytes(reading.kept))) return CheckOpenResult(EACCES, listPath);
    rewritten = true;
    const std::size_t removed = (cut ? 1 : 0) + reading.unreadable + reading.noUser + reading.beyond;
    const std::size_t kept = reading.kept.size();
    // A list whose only damage was its cut last record keeps its whole records.
    const bool onlyCut = removed == 1 && cut;
    // A stem that gets its ending below: with three records kept and nothing but a cut one
    // removed, the text reads "Die 3 vollständigen Einträge wurden übernommen."
    const std::string whole = onlyCut ? "vollständig" : "lesbar";
    const std::string keptText = kept == 0   ? "Es war kein " + whole + "er Eintrag vorhanden."
                                 : kept == 1 ? "Der eine " + whole + "e Eintrag wurde übernommen."
                                             : "Die " + std::to_string(kept) + " " + whole +
                                                   "en Einträge wurden übernommen.";
    // Told with the users that a year file brings back, once the list is read.
    UserListDamage = "Die Nutzerliste " + listPath + " war beschädigt: " + joined(found) +
                     (onlyCut ? " und wurde entfernt. " : removed == 1 ? "; er wurde entfernt. " : "; sie wurden entfernt. ") +
                     keptText + "\rEine Kopie der beschädigten Datei liegt unter " + aside.string() + ".";
    return true;
}

// Checks the characters, puts the list in order, looks for the name and for room, and then writes
// the record at the end of the list. The list comes before the year file, because the rebuild
// takes its users from the list.
bool TFileIO::addUser(int year, const std::string& rawName, const std::string& pw, std::uint8_t admin,
                      const TUserRights& rights) {
    const std::string name = CutString(TrimRight(rawName), 129);
    // The list keeps names in Windows-1252: a name with other characters would be stored as
    // question marks and could never log on.
    if (!cp1252::canEncode(name)) {
        ShowMessage("Der Nutzername \"" + name + "\" enthält Zeichen, die nicht gespeichert werden können.\r"
                    "Bitte verwenden Sie nur Buchstaben, Ziffern und Zeichen des westeuropäischen Zeichensatzes.",
                    mkFehler, "Nutzer anlegen");
        return false;
    }
    const std::string listPath = UserListPath();
    const std::string yearPath = YearFilePath(year);
    std::error_code ec;
    const bool listEmpty = !fs::exists(listPath, ec) || fs::file_size(listPath, ec) == 0;
    // With an empty list the year file may still name users. They go back into the list first, so
    // the new user is stored after them and a name among them is found to be taken.
    if (fs::exists(yearPath, ec) && listEmpty) RebuildYearUsers(yearPath, true);
    // A list of the older layout or one that does not read right is put right before a record is
    // added.
    bool rewritten = false;
    if (!listEmpty && !MendUserList(rewritten)) return false;

    auto list = OpenDataFile(listPath, Access::ReadWriteCreate);
    if (!list) {
        // A refused list was told once at the start; the user who is not added is told now.
        if (!Refusal.empty())
            ShowMessage("Der Nutzer \"" + name + "\" kann nicht angelegt werden und erscheint nicht in der "
                        "Anmeldeliste. " + Refusal,
                        mkFehler, "Nutzer anlegen");
        return false;
    }
    BackupFiles(listPath);
    bool complete = false;
    auto records = ReadRecords<UserRecordSize>(*list, &complete);
    // The new record goes after the records read: over unread ones it would destroy them.
    if (!complete) return CheckOpenResult(EIO, listPath);
    // A name that differs from a stored one in case alone is taken; the caller gets false without
    // a message. The cache keys are reset so that the next load reads the list in which the name
    // was found.
    for (const auto& r : records)
        if (SameNameNoCase(User(r).Name(), name)) {
            UserCache->year = UserCache->period = -1;
            return false;
        }
    if (records.size() >= static_cast<std::size_t>(MaxUsers)) {
        ShowMessage("Es können keine weiteren Nutzer aufgenommen werden! Diese Anwendung kann \"nur\" 200 Nutzer "
                    "verwalten!",
                    mkFehler);
        UserCache->year = UserCache->period = -1;
        return false;
    }
    auto rec = NewUserRecord(name, password::FieldFor(pw), admin, rights);
    // With four records read, end is 4 * UserRecordSize. The new record goes there and Truncate
    // sets the size to five records, so nothing remains behind it.
    const auto end = static_cast<std::int64_t>(records.size() * UserRecordSize);
    bool added = list->WriteAt(end, rec.data(), rec.size()) &&
                 list->Truncate(end + static_cast<std::int64_t>(UserRecordSize));
    if (!added) {
        // A write that stopped half-way (a full disk) is cut back: the list never keeps a
        // partial record.
        const bool cut = list->Truncate(end);
        list.reset();
        if (FirstTelling(UserListFullCause()))
            ShowMessage("Der Nutzer " + name + " konnte nicht in " + listPath +
                            " gespeichert werden. Ist der Datenträger voll?" +
                            (cut ? "" : "\rDie Nutzerliste konnte nicht wiederhergestellt werden."),
                        mkFehler, "Nutzer anlegen");
        UserCache->year = UserCache->period = -1;
        return false;
    }
    list.reset();
    CauseGone(UserListFullCause());

    BackupFiles(yearPath);
    auto yearFile = OpenDataFile(yearPath, Access::ReadWriteCreate);
    if (!yearFile) return false;
    // Only an empty year file is filled here. One that has records already is left a record short
    // of the list; the reset keys below make the next loadUsers compare the two and start the
    // rebuild.
    const bool yearEmpty = yearFile->Size() == 0;
    yearFile.reset();
    if (yearEmpty) RebuildYearUsers(yearPath, true);
    UserCache->year = UserCache->period = -1;
    return added;
}

// N is the record length of the file at hand, the list or a year file. Names are compared as
// stored bytes, so case counts, and each record with that name is dropped. A path without a file
// gets an empty one.
template <std::size_t N>
bool TFileIO::FilterUserFromFile(const std::string& path, const std::string& nameBytes) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return ReplaceFile(path, {});
    auto f = OpenDataFile(path, Access::Read);
    if (!f) return false;
    std::string kept;
    const bool complete = ForEachRecord<N>(*f, [&](std::int64_t, const std::array<std::uint8_t, N>& rec) {
        // Both files keep the name at offset 0 in a 129-byte field.
        if (bytes::getZBytes(rec, 0, 129) != nameBytes) kept.append(reinterpret_cast<const char*>(rec.data()), N);
        return true;
    });
    f.reset();
    // The file is replaced by the records kept: every other record must have been read.
    if (!complete) return CheckOpenResult(EIO, path);
    // The ".bak" of the older version stays as a copy; the new contents replace the file in one step.
    const std::string bak = BakName(path);
    if (InGoneDataFolder(bak)) return false;
    fs::remove(bak, ec);
    paths::copyToNewFile(path, bak);
    bool ok = ReplaceFile(path, kept);
    if (!Ini.CREATEBAK) fs::remove(bak, ec);
    return ok;
}

// The user must leave the year files as well as the list: RebuildYearUsers would put a name left
// in a year file with surplus records back into the list. A name that no file holds is not an
// error.
bool TFileIO::DeleteUser(int period, int year, const std::string& rawName) {
    if (!LoadUsers(period, year)) return false;
    const std::string name = TrimRight(rawName);
    // The files keep names in Windows-1252, so the comparison needs that encoding; "ü" is one byte
    // there but two in UTF-8.
    const std::string nameBytes = cp1252::fromUtf8(name);
    const std::string listPath = UserListPath();
    std::error_code ec;
    if (!fs::exists(listPath, ec)) {
        // Nothing to remove the user from; an empty list makes the next load ask for a first user.
        if (!ReplaceFile(listPath, {})) return CheckOpenResult(EACCES, listPath);
    }
    Gauge(0);
    bool ok = FilterUserFromFile<UserRecordSize>(listPath, nameBytes);
    // The call stands left of ok: the other way round the first failure would skip the remaining
    // years, and the user would stay in their files.
    for (const std::int32_t y : YearList) ok = FilterUserFromFile<UserYearRecordSize>(YearFilePath(y), nameBytes) && ok;
    Gauge(100);
    UserCache->year = UserCache->period = -1;
    return ok;
}

// Matches the exact stored name. The cache is marked stale and loaded again even when the write
// failed, so pointers into it from before this call may no longer hold. A list that did not open
// returns early and leaves the cache alone.
bool TFileIO::UpdateUserRecord(const std::string& name, const std::string& pw, std::uint8_t admin,
                               const TUserRights& rights) {
    const auto written = ChangeUserListRecord([&](const TUserRecord& r) { return User(r).Name() == name; },
                                              [&](TUserRecord& r) {
                                                  auto u = User(r);
                                                  u.SetPasswordField(password::FieldFor(pw));
                                                  u.SetAdmin(admin);
                                                  u.SetRights(rights);
                                                  return true;
                                              });
    if (!written) return false;
    UserCache->year = UserCache->period = -1;
    LoadCurrentUsers();
    return *written;
}

// Brings the list and one year file into line in both directions: the list is reduced to its
// users, the year file gets the users it lacks, and if it then has more records than the list, its
// extra users join the list. With A, B in the list and A, C in the year file, B is appended, three
// records stand against two, and C goes into the list.
bool TFileIO::RebuildYearUsers(const std::string& yearFilePath, bool showProgress) {
    const DataAccessShown busy(*this, showProgress);
    if (showProgress) Step("Übernehme Nutzer...");
    // Marks the cache stale on the way out, whichever return is taken, since either file may have
    // changed by then and the record positions with it.
    struct Stale {
        TInternalList& cache;
        ~Stale() { cache.year = cache.period = -1; }
    } stale{*UserCache};

    const std::string listPath = UserListPath();
    auto list = OpenDataFile(listPath, Access::ReadWriteCreate);
    if (!list) return false;
    const bool partialList = list->Size() % static_cast<std::int64_t>(UserRecordSize) != 0;
    bool complete = false;
    const auto all = ReadRecords<UserRecordSize>(*list, &complete);
    list.reset();
    // The list and the year file are rewritten from what was read: nothing may be missing.
    if (!complete) return CheckOpenResult(EIO, listPath);
    ListReading reading = readList(all);
    std::vector<TUserRecord>& kept = reading.kept;
    if ((partialList || kept.size() != all.size()) && !ReplaceFile(listPath, recordBytes(kept)))
        return CheckOpenResult(EACCES, listPath);

    auto yearFile = OpenDataFile(yearFilePath, Access::ReadWriteCreate);
    if (!yearFile) return false;
    const std::int64_t size = yearFile->Size();
    auto yearRecords = ReadRecords<UserYearRecordSize>(*yearFile, &complete);
    if (!complete) return CheckOpenResult(EIO, yearFilePath);
    // The file is believed as far as it names users: what follows its last user names nobody
    // (records that do not read right, empty ones, a cut record).
    std::size_t users = yearRecords.size();
    while (users > 0 && !NamesAUser(yearRecords[users - 1])) --users;
    // Nameless records between users stay where they are. With A, empty, B, empty, empty in the
    // file, users becomes 3, the file is to end after B, and wholeAfter is 2.
    const std::int64_t usersEnd = static_cast<std::int64_t>(users * UserYearRecordSize);
    const std::size_t wholeAfter = yearRecords.size() - users;
    // Records as a list's record without a name makes them hold nothing; a cut record is one
    // whose write stopped half-way. Neither is damage.
    const TUserYearRecord nobody = NewYearRecordRaw("");
    bool damaged = false;
    // The comparison covers the whole record, so one without a name but with other contents counts
    // as damage.
    for (std::size_t i = users; i < yearRecords.size(); ++i) damaged = damaged || yearRecords[i] != nobody;
    bool tailKept = false;
    if (!damaged) {
        // New records go after the users' ones.
        if (usersEnd != size) yearFile->Truncate(usersEnd);
        // The vector must match the file record for record, because its size gives the offset of
        // the next appended record below.
        yearRecords.resize(users);
    } else {
        const std::size_t n = wholeAfter + (size % static_cast<std::int64_t>(UserYearRecordSize) != 0 ? 1 : 0);
        const std::string entries = n == 1 ? "Der letzte Eintrag der Jahresdatei " + yearFilePath + " war"
                                           : "Die letzten " + std::to_string(n) + " Einträge der Jahresdatei " +
                                                 yearFilePath + " waren";
        const std::string nobodyNamed = n == 1 ? " unlesbar oder leer und nannte keinen Nutzer"
                                               : " unlesbar oder leer und nannten keinen Nutzer";
        // Without a copy nothing is cut away: the records stay, and are no users.
        const fs::path aside = paths::copyAside(yearFilePath);
        if (!aside.empty() && yearFile->Truncate(usersEnd)) {
            yearRecords.resize(users);
            YearFileDamage = entries + nobodyNamed + (n == 1 ? "; er wurde" : "; sie wurden") +
                             " entfernt. Eine Kopie der beschädigten Datei liegt unter " + aside.string() + ".";
        } else {
            // The tail stays in yearRecords too, so new records are appended behind it and not
            // over it.
            tailKept = true;
            if (FirstTelling("yeartail:" + yearFilePath))
                YearFileDamage = entries + nobodyNamed + "; " +
                                 (aside.empty() ? "es konnte keine Sicherungskopie angelegt werden, "
                                                : "die Datei konnte nicht gekürzt werden, ") +
                                 (n == 1 ? "er bleibt darin und wird" : "sie bleiben darin und werden") +
                                 " nicht als Nutzer gelesen.";
        }
    }

    std::unordered_set<std::string> inYearFile; // the stored names of its users
    for (const auto& y : yearRecords)
        if (NamesAUser(y)) inYearFile.insert(Year(y).NameBytes());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (showProgress) Gauge(Percent(static_cast<double>(i), 0, static_cast<double>(kept.size())));
        // The raw bytes are passed on, so the year file gets the name exactly as the list stores
        // it, and FindYearRecord, which compares bytes, can find it.
        const std::string nameBytes = bytes::getZBytes(kept[i], userrec::Name, userrec::NameWidth);
        if (inYearFile.contains(nameBytes)) continue;
        auto rec = NewYearRecordRaw(nameBytes);
        if (!yearFile->WriteAt(static_cast<std::int64_t>(yearRecords.size() * UserYearRecordSize), rec.data(),
                               rec.size()))
            break;
        yearRecords.push_back(rec);
        inYearFile.insert(nameBytes);
    }

    // The loop above gave the file the list's users, so surplus records may belong to users the
    // list lacks. Names are collected once each without regard to case, in their first spelling.
    if (yearRecords.size() > kept.size()) {
        std::vector<std::string> collected; // names as stored
        std::unordered_set<std::string> known;
        for (const auto& y : yearRecords) {
            if (collected.size() >= static_cast<std::size_t>(MaxUsers + 1)) break;
            if (!NamesAUser(y)) continue;
            if (known.insert(UpperCaseGerman(Year(y).Name())).second) collected.push_back(Year(y).NameBytes());
        }
        if (collected.empty()) {
            if (!tailKept) yearFile->Truncate(0);
        } else {
            std::unordered_set<std::string> inList;
            for (const auto& k : kept) inList.insert(bytes::getZBytes(k, userrec::Name, userrec::NameWidth));
            std::vector<TUserRecord> added;
            // Password, rights and the administrator flag are kept in the list, not in the year
            // file. A user brought back therefore starts with an empty password, as administrator,
            // with the default rights, and TellUserListRepair asks for new settings.
            for (const auto& c : collected)
                if (!inList.contains(c)) added.push_back(NewUserRecord(cp1252::toUtf8(c), "", 1, DefaultRights()));
            if (!added.empty()) {
                kept.insert(kept.end(), added.begin(), added.end());
                if (!ReplaceFile(listPath, recordBytes(kept))) return CheckOpenResult(EACCES, listPath);
                // Noted after the list has been replaced, so the message names no user whose
                // return failed.
                for (const auto& rec : added) UsersReAdded.push_back(User(rec).Name());
                UsersReAddedFrom = yearFilePath;
            }
        }
    }
    return true;
}

// Makes the year file from the user list. The user passed in matters just when the list is still
// empty and is then stored first. A year file that already has contents is left as it is and
// counts as success.
bool TFileIO::CreateYearFile(int year, const std::string& firstUser, std::uint8_t admin, const TUserRights& rights,
                             const std::string& pw) {
    const std::string listPath = UserListPath();
    {
        auto list = OpenDataFile(listPath, Access::ReadWriteCreate);
        if (!list) return false;
        const bool empty = list->Size() == 0;
        list.reset();
        if (empty && !TrimRight(firstUser).empty()) AddUser(year, firstUser, pw, admin, rights);
    }
    const std::string yearPath = YearFilePath(year);
    BackupFiles(yearPath);
    auto yearFile = OpenDataFile(yearPath, Access::ReadWriteCreate);
    if (!yearFile) return false;
    // AddUser above may already have filled the year file through RebuildYearUsers; writing at
    // offset 0 would go over those records.
    if (yearFile->Size() != 0) return true;
    auto list = OpenDataFile(listPath, Access::Read);
    if (!list) return false;
    std::string data;
    // Nameless list records get a record too, so the year file ends up with as many records as the
    // list, which is what loadUsers compares.
    for (const auto& u : ReadRecords<UserRecordSize>(*list)) {
        auto rec = NewYearRecordRaw(bytes::getZBytes(u, userrec::Name, userrec::NameWidth));
        data.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return yearFile->WriteAt(0, data.data(), data.size());
}

// Reads the older layout, closes the file and replaces it with the converted records in their old
// order. Nameless ones are left out, so the result can be empty; loadUsers then asks for a first
// user.
bool TFileIO::ConvertUserFile() {
    const std::string listPath = UserListPath();
    auto list = OpenDataFile(listPath, Access::ReadWriteCreate);
    if (!list) return false;
    // Whole old records only; a trailing partial one holds nothing that could be read.
    bool complete = false;
    const auto oldRecords = ReadRecords<OldUserRecordSize>(*list, &complete);
    list.reset();
    if (!complete) return CheckOpenResult(EIO, listPath);
    std::vector<TUserRecord> converted;
    for (const auto& old : oldRecords)
        if (!bytes::getZBytes(old, olduserrec::Name, olduserrec::NameWidth).empty())
            converted.push_back(ConvertOldUserRecord(old));
    const std::string data = recordBytes(converted);
    if (!ReplaceFile(listPath, data)) return CheckOpenResult(EACCES, listPath);
    return true;
}

// Returns the record's position from 0. The lambda ends the search at the first hit by returning
// false. Without a hit the result is -1 and record is zeroed, so nothing of an earlier user
// remains in it.
int TFileIO::FindYearRecord(DataFile& f, const std::string& userName, TUserYearRecord& record) {
    const std::string nameBytes = cp1252::fromUtf8(userName);
    int found = -1;
    ForEachRecord<UserYearRecordSize>(f, [&](std::int64_t i, const TUserYearRecord& r) {
        // A record that does not read right is nobody's.
        if (Year(r).NameBytes() != nameBytes || !ReadsRight(r)) return true;
        record = r;
        found = static_cast<int>(i);
        return false;
    });
    if (found < 0) record = TUserYearRecord{};
    return found;
}

bool TFileIO::WriteYearRecord(DataFile& f, int index, const TUserYearRecord& record) {
    if (index < 0) return false;
    // With three records in the file, index 2 ends exactly at the file size and is written; index
    // 3 would end one record later and is refused. The casts make the product a 64-bit one.
    const std::int64_t off = static_cast<std::int64_t>(index) * static_cast<std::int64_t>(UserYearRecordSize);
    // Only over a record that is there: an index from a stale cache never writes past the end.
    if (off + static_cast<std::int64_t>(UserYearRecordSize) > f.Size()) return false;
    const bool written = f.WriteAt(off, record.data(), record.size());
    if (!written) WriteFailure = f.Error();
    return written;
}

// A missing or empty year file is first made from the user list, so WriteYearRecord finds records
// to write over. On a true result f holds the open file and belongs to the caller.
bool TFileIO::OpenYearFileForWriting(int year, const std::string& firstUser, std::unique_ptr<DataFile>& f) {
    const std::string path = YearFilePath(year);
    std::error_code ec;
    if ((!fs::exists(path, ec) || fs::file_size(path, ec) == 0) &&
        !CreateYearFile(year, firstUser, 1, DefaultRights(), ""))
        return false;
    f = OpenDataFile(YearFilePath(year), Access::ReadWriteCreate);
    return f != nullptr;
}

void TFileIO::UpdateCachedYearRecord(const std::string& userName, const TUserYearRecord& record) {
    if (auto* info = FindCachedUser(TrimRight(userName), false)) info->record = record;
}

// Periods run from 1 to 12, the arrays from 0 to 11: period 12 goes to position 11.
// PutTotalsIntoUserCache makes the same shift the other way.
void TFileIO::CopyYearTotals(const TUserYearRecord& record, TPeriodCounts& counts, TPeriodSums& sums) {
    for (int p = 1; p <= 12; ++p) {
        counts[static_cast<std::size_t>(p - 1)] = Year(record).EntryCount(p);
        sums[static_cast<std::size_t>(p - 1)] = Year(record).ChargeSum(p);
    }
}

void TFileIO::PutTotalsIntoUserCache(const std::string& userName, const TPeriodCounts& counts,
                                     const TPeriodSums& sums) {
    auto* info = FindCachedUser(TrimRight(userName), false);
    if (!info) return;
    // The setters work on the cached record itself, so nothing has to be copied back. No file is
    // written here.
    auto y = Year(info->record);
    for (int p = 1; p <= 12; ++p) {
        y.SetEntryCount(p, counts[static_cast<std::size_t>(p - 1)]);
        y.SetChargeSum(p, sums[static_cast<std::size_t>(p - 1)]);
    }
}

// DeleteUser walks this list, so a year has to be in it for its file to be covered. The settings
// are saved when Add returns true and a SaveSettings callback is set.
void TFileIO::AddYearToList(int year) {
    if (YearList.Add(year) && SaveSettings) SaveSettings();
}

// A null array leaves its values as they are. The cached record is changed and written whole to
// its place in the year file; after that the completion marker in the user list may follow. A
// marker that stays where it is does not count as a failure.
bool TFileIO::WriteBudgets(int period, int year, const std::string& userName, const std::array<double, 12>* budgets,
                           const std::array<double, 12>* used, const std::array<std::uint8_t, 13>* flags) {
    if (!LoadUsers(period, year)) return false;
    const auto* found = FindCachedUser(userName, true);
    if (!found) {
        ShowMessage("Es ist ein Fehler beim Schreiben der Budgetinformationen für Nutzer " + userName + " aufgetreten.",
                    mkFehler);
        return false;
    }
    // A copy, because found points into the cache, and CreateYearFile can go through AddUser and
    // RebuildYearUsers, after which the cache may be loaded anew.
    TInternalInfoClass first = *found;

    const std::string yearPath = YearFilePath(year);
    BackupFiles(yearPath);
    std::error_code ec;
    if (!fs::exists(yearPath, ec) &&
        !CreateYearFile(year, Year(first.record).Name(), first.administrator, first.rights, passwordText(first.password)))
        return false;
    auto f = OpenDataFile(yearPath, Access::ReadWrite);
    if (!f) return false;
    // Each step above may tell something: the user is looked up again once they have returned.
    TInternalInfoClass* info = LoadUsers(period, year) ? FindCachedUser(userName, true) : nullptr;
    if (!info) return false;
    auto y = Year(info->record);
    for (int p = 1; p <= 12; ++p) {
        if (budgets) y.SetBudget(p, (*budgets)[static_cast<std::size_t>(p - 1)]);
        if (used) y.SetBudgetUsed(p, (*used)[static_cast<std::size_t>(p - 1)]);
    }
    if (flags) y.SetCompletionFlags(*flags);
    if (!WriteYearRecord(*f, info->index, info->record)) return false;
    f.reset();

    // The range check guards the index into flags, where period p sits at position p and not at p
    // - 1. Taking a flag back leaves the marker alone.
    if (flags && period >= 1 && period <= 12 && (*flags)[static_cast<std::size_t>(period)]) {
        // The stored spelling of the name, as the cache found it.
        const std::string stored = *CachedUserName(userName);
        const auto written = ChangeUserListRecord(
            [&](const TUserRecord& r) { return TrimRight(User(r).Name()) == stored; },
            [&](TUserRecord& r) {
                auto u = User(r);
                const std::int32_t m = u.CompletionMarker();
                const int mp = MarkerPeriod(m), my = MarkerYear(m);
                // The marker moves forward only; an unset one, or one without period or year, is
                // replaced. With 5/2023 stored, 3/2024 is taken because its year is later, while
                // 4/2023 is refused: the lambda returns false and the list is not written.
                if (!(m == 0 || mp == 0 || my == 0 || year > my || (year == my && period > mp))) return false;
                u.SetCompletionMarker(CompletionMarkerOf(period, year));
                return true;
            });
        if (!written) return false;
        if (*written)
            if (auto* again = FindCachedUser(userName, true)) again->marker = CompletionMarkerOf(period, year);
    }
    return true;
}

// Returns the user's position in the cache, which can differ from the index in the year file, or
// -1. Both arrays are zeroed first, so after -1 they hold no old values.
int TFileIO::GetBudgets(int period, int year, const std::string& user, std::array<double, 12>& budgets,
                        std::array<double, 12>& used) {
    budgets.fill(0);
    used.fill(0);
    if (!LoadUsers(period, year)) return -1;
    for (int i = 0; i < UserCache->Count(); ++i) {
        if (!SameNameNoCase(UserCache->Strings(i), user)) continue;
        auto y = Year(UserCache->Objects(i)->record);
        for (int p = 1; p <= 12; ++p) {
            budgets[static_cast<std::size_t>(p - 1)] = y.Budget(p);
            used[static_cast<std::size_t>(p - 1)] = y.BudgetUsed(p);
        }
        return i;
    }
    return -1;
}

// When the load fails, the period lies outside 1 to 12 or the user is unknown, the period counts
// as completed (1) and marker is 0. GetCompletionFlags gives zeros for a failed load or an unknown
// user. The marker comes from the list, the flag from the year file.
std::uint8_t TFileIO::GetPeriodCompleted(int period, int year, const std::string& user, std::int32_t& marker) {
    marker = 0;
    if (!LoadUsers(period, year) || period < 1 || period > 12) return 1;
    auto* info = FindCachedUser(user, true);
    if (!info) return 1;
    marker = info->marker;
    return Year(info->record).Completed(period);
}

void TFileIO::GetCompletionFlags(int period, int year, const std::string& user, std::array<std::uint8_t, 13>& flags) {
    flags.fill(0);
    if (!LoadUsers(period, year)) return;
    if (auto* info = FindCachedUser(user, true)) flags = Year(info->record).CompletionFlags();
}

bool TFileIO::SetPeriodCompleted(int period, int year, const std::string& user, std::uint8_t flag) {
    if (!LoadUsers(period, year) || period < 1 || period > 12) return false;
    auto* info = FindCachedUser(user, true);
    std::array<std::uint8_t, 13> flags{};
    if (info) {
        Year(info->record).SetCompleted(period, flag);
        flags = Year(info->record).CompletionFlags();
    }
    // For an unknown user the flags are still zero, and the call is made all the same so that
    // WriteBudgets shows its error and returns false. For a known one the full set is passed,
    // because WriteBudgets replaces it as a whole.
    return WriteBudgets(period, year, user, nullptr, nullptr, &flags);
}

std::int32_t TFileIO::GetCityPlusValue(int period, int year, const std::string& user) {
    if (!LoadUsers(period, year) || period < 1 || period > 12) return -1;
    auto* info = FindCachedUser(user, true);
    return info ? Year(info->record).CityPlusValue(period) : -1;
}

// The named user must exist even when CITYPLUSFORALLUSERS spreads the value over the whole cache;
// otherwise nothing is written.
bool TFileIO::SetCityPlusValue(int period, int year, const std::string& user, std::int32_t value) {
    if (!LoadUsers(period, year) || period < 1 || period > 12) return false;
    if (!FindCachedUser(user, true)) {
        ShowMessage("Es ist ein Fehler beim Schreiben der CityPlus - Informationen für Nutzer " + user + " aufgetreten.",
                    mkFehler);
        return false;
    }
    const std::string yearPath = YearFilePath(year);
    BackupFiles(yearPath);
    std::unique_ptr<DataFile> f;
    if (!OpenYearFileForWriting(year, user, f)) return false;
    // Each step above may tell something: the user is looked up again once they have returned.
    TInternalInfoClass* info = LoadUsers(period, year) ? FindCachedUser(user, true) : nullptr;
    if (!info) return false;
    Year(info->record).SetCityPlusValue(period, value);
    bool ok = true;
    if (Ini.CityPlus.CITYPLUSFORALLUSERS) {
        for (auto& e : *UserCache) {
            Year(e.Object->record).SetCityPlusValue(period, value);
            // The write stands left of ok, so one failure does not keep the following users from
            // being written, yet the result still reports it.
            ok = WriteYearRecord(*f, e.Object->index, e.Object->record) && ok;
        }
    } else {
        ok = WriteYearRecord(*f, info->index, info->record);
    }
    return ok;
}

} // namespace kalmora
