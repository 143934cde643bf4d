/*
 * Keeps one user's connection defaults as rows beside the stored records and carries edits between
 * the editor, the rows and the file layer. Fill reads the records, repairs those that name a
 * missing user or provider, and pairs each row with its record index, through which later changes
 * are written. Editor values become a record in BuildConnectionDefault and come back through
 * EditorValuesOf. A change is written first and taken into the row only if that succeeded. The
 * programs of a connection are stored apart from its record, under its name, so adding, renaming
 * and deleting have to keep both in step.
 */
#include "monitoring/ConnectionDefaultsList.h"

#include <algorithm>

#include "engine/TFileIO.h"
#include "settings/Services.h"

namespace kalmora {

// The record starts zeroed and is filled through the view v, which writes into e. The option bits
// are gathered in opts and set in one go.
TConnectionDefault BuildConnectionDefault(const ConnectionDefaultsEditorValues& in) {
    TConnectionDefault e{};
    auto v = ConnDef(e);
    v.SetUser(in.User);
    v.SetName(in.Name);
    v.SetZone(in.Zone);
    v.SetTariffFile(in.TariffFile);
    std::uint8_t opts = 0;
    if (in.ProviderTicked) {
        opts |= conndef::OptProvider;
        v.SetProviderIndex(in.ProviderIndex);
        v.SetProviderName(in.ProviderName);
    } else {
        // -1 marks an entry without a provider; Fill skips its provider check for it.
        v.SetProviderIndex(-1);
    }
    // Either city option rules out the Sofortrabatt. With SRACTIVE and CityPlus both ticked, the
    // option bit stays clear and SetSofortrabattActive gets false, so bit and field agree.
    const bool cityOption = in.CityPlus || in.CityWeekend;
    if (in.CityPlus) opts |= conndef::OptCityPlus;
    if (in.CityWeekend) opts |= conndef::OptCityWeekend;
    if (in.Discounts.RabatteActive) opts |= conndef::Opt10plus;
    if (in.Discounts.SRACTIVE && !cityOption) opts |= conndef::OptSofortrabatt;
    if (in.ISDNDouble) opts |= conndef::OptBundling;
    v.SetOptions(opts);
    v.SetRabatt(in.Discounts.RABATT);
    v.SetMinutes(in.Discounts.MINUTES);
    v.SetTenPlusActive(in.Discounts.RabatteActive);
    v.SetSofortrabattActive(in.Discounts.SRACTIVE && !cityOption);
    v.SetWDRabatt(in.Discounts.WDRabatt);
    v.SetWERabatt(in.Discounts.WERabatt);
    v.SetFDRabatt(in.Discounts.FDRabatt);
    // An own lead time is forced into the allowed range; without one the marker kNoOwnLeadTime is
    // stored, by which EditorValuesOf tells the two cases apart.
    v.SetLeadTime(in.OwnLeadTime ? std::clamp(in.LeadTime, kMinOwnLeadTime, kMaxOwnLeadTime) : kNoOwnLeadTime);
    v.SetCategory(in.Category);
    return e;
}

// Apps is not filled here, as the programs are not part of the record; LoadApps fetches them by
// name.
ConnectionDefaultsEditorValues EditorValuesOf(const TConnectionDefault& e) {
    const auto v = ConnDef(e);
    ConnectionDefaultsEditorValues out;
    out.Name = v.Name();
    out.User = v.User();
    out.TariffFile = v.TariffFile();
    out.Zone = v.Zone();
    out.ProviderTicked = v.Has(conndef::OptProvider);
    out.ProviderIndex = v.ProviderIndex();
    out.ProviderName = v.ProviderName();
    out.CityPlus = v.Has(conndef::OptCityPlus);
    out.CityWeekend = v.Has(conndef::OptCityWeekend);
    out.ISDNDouble = v.Has(conndef::OptBundling);
    // Filled by position, so the order must match that of the fields in the Discounts type.
    out.Discounts = {v.Rabatt(), v.Minutes(), v.TenPlusActive(), v.SofortrabattActive(),
                     v.WDRabatt(), v.WERabatt(), v.FDRabatt()};
    out.OwnLeadTime = v.LeadTime() != kNoOwnLeadTime;
    out.LeadTime = out.OwnLeadTime ? v.LeadTime() : 0;
    out.Category = v.Category();
    return out;
}

// Joins the names of the set options with ", ", in the order of the table and with the recording
// mark in front: Provider and CityPlus give "Provider, CityPlus". No option gives an empty text.
std::string ConnectionOptionText(const TConnectionDefault& e) {
    const auto v = ConnDef(e);
    std::vector<const char*> parts;
    if (v.NeverRecord()) parts.push_back("keine Aufzeichnung");
    const std::pair<std::uint8_t, const char*> bits[] = {
        {conndef::OptIgnore, "Ignorieren"},     {conndef::OptProvider, "Provider"}, {conndef::OptCityPlus, "CityPlus"},
        {conndef::OptCityWeekend, "CityWeekend"}, {conndef::Opt10plus, "10plus"},   {conndef::OptSofortrabatt, "SRabatt"},
        {conndef::OptBundling, "ISDNx2"}};
    for (const auto& [bit, text] : bits)
        if (v.Has(bit)) parts.push_back(text);
    std::string out;
    for (const char* p : parts) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

TConnectionDefaultsList::TConnectionDefaultsList(TFileIO& io, IMessages* messages, std::string user, Checks checks)
    : io_(io), messages_(messages), user_(std::move(user)), checks_(std::move(checks)) {}

// Without a message service the text is dropped and the caller goes on as usual.
void TConnectionDefaultsList::Message(const std::string& text, int kind) {
    if (messages_) messages_->ProgMsgBox(text, "", kind, mbOK);
}

void TConnectionDefaultsList::Fill() {
    Rows.clear();
    TConnectionDefault e{};
    // Records are numbered from 0 and the first failed read ends the list. Each repair is written
    // back under the same i.
    for (std::int32_t i = 0; io_.ReadConnectionDefault(i, e); ++i) {
        auto v = ConnDef(e);
        if (v.User() != user_) continue;
        if (checks_.UserExists && !checks_.UserExists(v.User()) && checks_.FirstUserName) {
            const std::string old = v.User(), first = checks_.FirstUserName();
            v.SetUser(first);
            io_.ChangeConnectionDefault(i, e);
            Message("Der Nutzer \"" + old + "\" existiert nicht, daher wurde die Voreinstellung für \"" + v.Name() +
                        "\" auf den Nutzer \"" + first + "\" geändert.",
                    mkInformation);
        }
        // Comes after the user check, so the provider is looked up for the user the entry now has.
        // The message has to precede the clearing below, because it quotes the provider name.
        if (v.ProviderIndex() != -1 && checks_.HasUserProvider && !checks_.HasUserProvider(v.User(), v.ProviderIndex())) {
            if (!v.ProviderName().empty())
                Message("Der Provider \"" + v.ProviderName() + "\" für die Voreinstellung \"" + v.Name() +
                            "\" existiert nicht mehr, daher wurde der Provider aus diesem Eintrag entfernt.",
                        mkInformation);
            v.SetProviderName("");
            v.SetProviderIndex(-1);
            // Name, index and option bit go together; a bit left set would still show the entry as
            // having a provider.
            v.SetOptions(v.Options() & ~conndef::OptProvider);
            io_.ChangeConnectionDefault(i, e);
        }
        // Records of other users are skipped, so a row's position differs from its record index,
        // which is therefore kept with it.
        Rows.push_back({e, i});
    }
}

// Only whether a record was found counts; the index the search may set is dropped.
bool TConnectionDefaultsList::NameTaken(const std::string& name, const std::string& user, bool prefix) {
    TConnectionDefault probe = NewConnectionDefault(name, user);
    std::int32_t index = -1;
    return io_.FindConnectionDefault(index, probe, prefix);
}

bool TConnectionDefaultsList::SaveApps(const std::string& name, const TConnectionSpecificAppsContent& apps) {
    return io_.SaveConnectionApps(TConnectionSpecificApps{name, apps});
}

// The load result is not checked; apps starts out default-constructed, and the caller gets what
// the load left in it.
TConnectionSpecificAppsContent TConnectionDefaultsList::LoadApps(const std::string& name) {
    TConnectionSpecificApps apps;
    io_.LoadConnectionApps(name, 0, apps);
    return apps.Apps;
}

bool TConnectionDefaultsList::AddNew(const ConnectionDefaultsEditorValues& in) {
    // The programs are stored only with an accepted entry: a refused name must not overwrite
    // the programs of the entry that already has it.
    if (NameTaken(in.Name, in.User, true)) {
        Message("Eine Verbindung mit diesem Namen existiert bereits!", mkFehler);
        return false;
    }
    ConnectionDefaultsEditorValues v = in;
    // A new entry starts in category 0, whatever the editor holds.
    v.Category = 0;
    const TConnectionDefault e = BuildConnectionDefault(v);
    const std::int32_t index = io_.AddConnectionDefault(e);
    // A negative index means that nothing was stored, so neither programs nor a row are added.
    if (index < 0) return false;
    SaveApps(in.Name, in.Apps);
    if (ConnDef(e).User() == user_) Rows.push_back({e, index});
    return true;
}

bool TConnectionDefaultsList::Change(std::size_t row, const ConnectionDefaultsEditorValues& in) {
    if (row >= Rows.size()) return false;
    Row& r = Rows[row];
    // Copied now because r.Entry is overwritten below, while the old name is still needed to clear
    // its programs. An unchanged name skips the search, which could find this very entry.
    const std::string oldName = ConnDef(r.Entry).Name();
    if (in.Name != oldName && NameTaken(in.Name, in.User, false)) {
        Message("Eine Verbindung mit diesem Namen existiert bereits!", mkFehler);
        return false;
    }
    TConnectionDefault e = BuildConnectionDefault(in);
    // The editor values carry no such mark, so it is taken over from the old entry; otherwise each
    // edit would clear it.
    ConnDef(e).SetNeverRecord(ConnDef(r.Entry).NeverRecord());
    // The entry first: when it cannot be written, the row and the programs stay as stored.
    if (!io_.ChangeConnectionDefault(r.Index, e)) return false;
    r.Entry = e;
    // The new name's programs first: while they cannot be written, the old name keeps them.
    if (SaveApps(in.Name, in.Apps) && in.Name != oldName) SaveApps(oldName, {});
    return true;
}

bool TConnectionDefaultsList::Delete(std::size_t row) {
    if (row >= Rows.size()) return false;
    // Taken before Fill empties Rows, as the programs are cleared by name.
    const std::string name = ConnDef(Rows[row].Entry).Name();
    if (!io_.DeleteConnectionDefault(Rows[row].Index)) return false;
    SaveApps(name, {});
    // Reads all rows anew, so that none keeps a record index from before the deletion.
    Fill();
    return true;
}

// The caller must have checked row. If the write fails, the row keeps its old entry.
bool TConnectionDefaultsList::store(std::size_t row, const TConnectionDefault& changed) {
    if (!io_.ChangeConnectionDefault(Rows[row].Index, changed)) return false;
    Rows[row].Entry = changed;
    return true;
}

bool TConnectionDefaultsList::ToggleIgnore(std::size_t row) {
    if (row >= Rows.size()) return false;
    TConnectionDefault e = Rows[row].Entry;
    auto v = ConnDef(e);
    // XOR flips this one bit and leaves the other options alone; it works on a copy, which store
    // takes over only once written.
    v.SetOptions(v.Options() ^ conndef::OptIgnore);
    return store(row, e);
}

bool TConnectionDefaultsList::ToggleNeverRecord(std::size_t row) {
    if (row >= Rows.size()) return false;
    TConnectionDefault e = Rows[row].Entry;
    auto v = ConnDef(e);
    // Refused before anything is changed, so the entry for manual recordings cannot get the mark
    // here.
    if (v.Name() == kManualRecordingName) {
        Message("Manuelle Aufzeichnungen werden immer erfasst!", mkFehler);
        return false;
    }
    v.SetNeverRecord(!v.NeverRecord());
    return store(row, e);
}

} // namespace kalmora
