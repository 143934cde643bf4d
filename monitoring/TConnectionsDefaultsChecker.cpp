/*
 * Names a starting connection from its source bits, looks the name up among the user's entries and
 * lets a matching entry replace the live tariff settings until the connection ends.
 * CheckConnection comes first: it clears the flags, then either snapshots the settings into
 * SavedDefaults and applies the entry, or runs the wizard. ConfirmNewDefaults belongs at the end,
 * because it builds the wizard's entry from the settings still live and puts the snapshot back
 * afterwards. RestoreSettings and NewDefaults carry the state between the two calls. The lookups
 * share Classify and findNamed, while FillDefaults and ApplyDefaults convert between live settings
 * and a record.
 */
#include "monitoring/TConnectionsDefaultsChecker.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "engine/TFileIO.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TICSMonitor.h"
#include "monitoring/TTAPIClass.h"
#include "platform/Clock.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
constexpr const char* kProgramCaption = "Kalmora 3.75";

// Accepts one optional sign followed by at least one ASCII digit: "+49" and "007" pass, while "",
// "-" and "0 30" do not. There is no range check, so a digit string too long for an integer passes
// too; the caller uses it as text only.
bool isWholeNumber(const std::string& s) {
    if (s.empty()) return false;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}
} // namespace

// ---- names over the hub ----------------------------------------------------------------------

namespace {
// Turns a getter that fills an out parameter into a return value. The string starts empty, so a
// getter that writes nothing yields "", which NameBySource takes as the signal to try its next
// fallback.
template <class F>
std::string ask(F&& f) {
    std::string s;
    f(s);
    return s;
}
} // namespace

std::string HubConnectionNames::RASConnectionName() {
    return ask([&](std::string& s) { hub_.GetRASConnectionName(s); });
}
bool HubConnectionNames::IsOneTarget(const std::string& name) { return hub_.IsOneTargetName(name); }
std::string HubConnectionNames::CalledNumber() {
    return ask([&](std::string& s) { hub_.GetCalledNumber(s); });
}
std::string HubConnectionNames::RASNumber() {
    return ask([&](std::string& s) { hub_.GetRASNumber(s); });
}
std::string HubConnectionNames::FritzName() {
    return ask([&](std::string& s) { hub_.GetFRITZName(s); });
}
std::string HubConnectionNames::RouterName() {
    return ask([&](std::string& s) { hub_.GetRouterName(s); });
}
std::string HubConnectionNames::TapiCallNumber() { return line_.CallNumber; }
std::string HubConnectionNames::TapiCallApp() { return line_.CallApp; }
std::string HubConnectionNames::VermittlaName() { return remote_.ConnectionName; }

// ---- store over the file layer ---------------------------------------------------------------

bool FileIOConnDefStore::Find(std::int32_t& index, TConnectionDefault& record, bool prefix) {
    return io_.FindConnectionDefault(index, record, prefix);
}

std::int32_t FileIOConnDefStore::Add(const TConnectionDefault& record) { return io_.AddConnectionDefault(record); }

// Replaces the base class fallback, which would go through Find; DefaultsAtStart depends on this
// separate path.
bool FileIOConnDefStore::FindAsRead(std::int32_t& index, TConnectionDefault& record, bool prefix) {
    return io_.FindConnectionDefaultAsRead(index, record, prefix);
}

// ---- discount block ----------------------------------------------------------------------------

TDiscountBlock TDiscountBlock::Of(const TIniEntries& ini) {
    // The values are matched by position, so this list, the one in blockOf and the one in
    // ApplyTemplate must follow the member order of TDiscountBlock. Two swapped doubles would
    // still compile.
    return {ini.RABATT, ini.MINUTES, ini.RabatteActive, ini.SRACTIVE, ini.WDRabatt, ini.WERabatt, ini.FDRabatt};
}

// Overwrites exactly these seven settings. CityWeekend, CityPlus and ISDNDouble are not part of
// the block, so callers that switch a whole set of options have to set those three themselves.
void TDiscountBlock::StoreTo(TIniEntries& ini) const {
    ini.RABATT = RABATT;
    ini.MINUTES = MINUTES;
    ini.RabatteActive = RabatteActive;
    ini.SRACTIVE = SRACTIVE;
    ini.WDRabatt = WDRabatt;
    ini.WERabatt = WERabatt;
    ini.FDRabatt = FDRabatt;
}

namespace {
TDiscountBlock blockOf(const TConnectionDefault& e) {
    const auto v = ConnDef(e);
    return {v.Rabatt(), v.Minutes(), v.TenPlusActive(), v.SofortrabattActive(), v.WDRabatt(), v.WERabatt(),
            v.FDRabatt()};
}
} // namespace

// ---- classifier ------------------------------------------------------------------------------

TConnectionsDefaultsChecker::TConnectionsDefaultsChecker(TIniEntries& ini, IClassifierHost& host,
                                                         IConnectionNameSource& names, IConnDefStore& store,
                                                         INewConnectionWizard* wizard)
    : ini_(ini), host_(host), names_(names), store_(store), wizard_(wizard) {}

// Each matching bit replaces the name found before it, so the order of the blocks is a ranking.
// With TAPI and COM both set (1 + 4 = 5) and no dial-up name, the telephone number found first is
// overwritten by "COM - Überwachung". The result is empty when no known bit is set, or for TAPI
// alone when the dial-up name, call number and call application are all empty.
std::string TConnectionsDefaultsChecker::NameBySource(std::uint16_t src, bool log) {
    std::string name, ras;
    // Asks afresh on every call and keeps the answer in ras for the test at the end. With logging
    // on, a source with several bits adds the monitor line once for each block that asks for it.
    auto rasName = [&](bool logIt) {
        ras = names_.RASConnectionName();
        if (logIt && !ras.empty()) host_.AddMonitorLine("RAS - Verbindung zu " + ras);
        return ras;
    };
    // The dial-up link that a telephone or serial-port connection may belong to is looked up as
    // the dial-up watch knows it now: a wait here would hold the window and the watch alike.
    if (src & source::TAPI) {
        name = rasName(log);
        if (name.empty()) name = names_.TapiCallNumber();
        if (name.empty()) name = names_.TapiCallApp();
    }
    // Passes false instead of log, so this source by itself adds no monitor line.
    if (src & source::RAS) {
        name = rasName(false);
        if (name.empty()) name = "DFÜ-Netzwerk";
    }
    if (src & source::Vermittla) {
        name = names_.VermittlaName();
        if (name.empty()) name = "DFÜ-Netzwerk";
    }
    for (std::uint16_t bit : {source::CAPIProxy, source::CAPITrace}) {
        if (!(src & bit)) continue;
        name = rasName(log);
        if (name.empty()) name = names_.CalledNumber();
        if (name.empty()) name = "CAPI - Überwachung";
    }
    if (src & source::COM) {
        name = rasName(log);
        if (name.empty()) name = "COM - Überwachung";
    }
    if (src & source::Manual) {
        name = rasName(log);
        if (name.empty()) name = kManualRecordingName;
    }
    if (src & source::FritzWeb) {
        name = names_.FritzName();
        if (name.empty()) name = "AVM FRITZ!web DSL";
    }
    if (src & source::Router) {
        name = names_.RouterName();
        if (name.empty()) name = "Router";
    }
    // Only a name that came from the dial-up lookup is remembered; the fixed texts and telephone
    // numbers normally differ from ras. The set lets findNamed still recognise the target when
    // ConfirmNewDefaults runs and the names source may no longer know it.
    if (!name.empty() && name == ras && names_.IsOneTarget(name)) oneTargets_.insert(name);
    return name;
}

bool TConnectionsDefaultsChecker::isOneTarget(const std::string& name) {
    return oneTargets_.count(name) != 0 || names_.IsOneTarget(name);
}

// The search record doubles as the result: it goes in with name and user and comes back as the
// entry found. After a false return it may hold another target's entry, so callers must test the
// result before reading it.
bool TConnectionsDefaultsChecker::findNamed(const std::string& name, const std::string& user,
                                            TConnectionDefault& found, bool asRead) {
    std::int32_t index = -1;
    found = NewConnectionDefault(TFileIO::CutString(name, kNameChars + 1), user);
    // Read back from the record, not taken from the parameter, so that the comparison below is
    // between two names in the form a record holds them.
    const std::string searched = ConnDef(found).Name();
    if (!(asRead ? store_.FindAsRead(index, found, true) : store_.Find(index, found, true))) return false;
    // The name of one connection target shares no entry with another through its number: every
    // mobile profile dials "*99#", so only the entry of its own name is its entry.
    return ConnDef(found).Name() == searched || !isOneTarget(name);
}

// The catch-all entry is searched first and ends the search whenever it exists, even if it is
// ignored or belongs to another user; the named entry is then never looked at. Decided with usable
// false therefore means: leave the settings alone and do not open the wizard. Only NotFound leads
// CheckConnection on to the wizard.
TConnectionsDefaultsChecker::Lookup TConnectionsDefaultsChecker::Classify(const std::string& name, bool& usable,
                                                                          TConnectionDefault& found, bool asRead) {
    const std::string user = TFileIO::CutString(host_.CurrentUser(), kUserChars + 1);
    std::int32_t index = -1;

    found = NewConnectionDefault(ConnDefCatchAllName, user);
    if (asRead ? store_.FindAsRead(index, found, true) : store_.Find(index, found, true)) {
        const auto v = ConnDef(found);
        usable = !v.Has(conndef::OptIgnore) && v.User() == user;
        return Lookup::Decided;
    }
    if (findNamed(name, user, found, asRead)) {
        const auto v = ConnDef(found);
        // Without a current user a named entry counts whoever owns it. The catch-all above has no
        // such exception and needs an equal user.
        usable = !v.Has(conndef::OptIgnore) && (v.User() == user || user.empty());
        return Lookup::Decided;
    }
    usable = false;
    return Lookup::NotFound;
}

// True only if a usable entry forbids recording. In all other cases the result is false, and
// leadTime keeps kNoLeadTime unless a usable entry supplied its own value.
bool TConnectionsDefaultsChecker::GetRecordingOptions(std::uint16_t src, std::int32_t& leadTime,
                                                      const std::string& seenName) {
    leadTime = kNoLeadTime;
    if (!ini_.UseDefaultsForConnections) return false;
    // Called for its effect in the hub, the CAPI log, and not for the number. A source that
    // contains the COM or Manual bit skips it, whatever other bits are set.
    if (!(src & (source::COM | source::Manual))) (void)names_.CalledNumber();
    const std::string name = seenName.empty() ? NameBySource(src, true) : seenName;
    if (name.empty()) return false;
    bool usable = false;
    TConnectionDefault entry{};
    if (Classify(name, usable, entry) == Lookup::NotFound || !usable) return false;
    const auto v = ConnDef(entry);
    leadTime = v.LeadTime();
    return v.NeverRecord();
}

// Searches with asRead set and hands the entry back instead of applying it, since the live
// settings still belong to the connection under way. An ignored entry is treated like a missing
// one: the user's own settings, no lead time of its own and recording allowed. The snapshot counts
// only while its user is still the current one; otherwise the live settings are taken.
TConnectionsDefaultsChecker::StartDefaults TConnectionsDefaultsChecker::DefaultsAtStart(const std::string& name) {
    StartDefaults out;
    bool usable = false;
    TConnectionDefault entry{};
    if (ini_.UseDefaultsForConnections && !name.empty() &&
        Classify(name, usable, entry, true) == Lookup::Decided && usable) {
        const auto v = ConnDef(entry);
        out.settings = entry;
        out.leadTime = v.LeadTime();
        out.neverRecord = v.NeverRecord();
        return out;
    }
    // No entry of its own: the settings as they are once the connection under way has given back
    // what its entry hid (ConfirmNewDefaults).
    if (RestoreSettings && ConnDef(SavedDefaults).User() == host_.CurrentUser())
        out.settings = SavedDefaults;
    else
        FillDefaults(out.settings, 0);
    return out;
}

// True means the connection must not be recorded. False covers the rest: defaults switched off, no
// name, an ignored entry, an entry just applied, or a wizard that did not choose to forbid
// recording.
bool TConnectionsDefaultsChecker::CheckConnection(std::uint16_t src, std::int32_t& leadTime, bool logToMonitor,
                                                  const std::string& seenName) {
    leadTime = kNoLeadTime;
    // Cleared before the first return, so that ConfirmNewDefaults cannot act on the flags or the
    // name of the connection before this one.
    RestoreSettings = false;
    NewDefaults = false;
    NewConnectionName.clear();
    ConnectionName.clear();
    if (!ini_.UseDefaultsForConnections) return false;

    if (!(src & (source::COM | source::Manual))) (void)names_.CalledNumber();
    ConnectionName = seenName.empty() ? NameBySource(src, logToMonitor) : seenName;
    if (ConnectionName.empty()) return false;

    bool usable = false;
    TConnectionDefault entry{};
    if (Classify(ConnectionName, usable, entry) == Lookup::Decided) {
        // An entry that may not be used still answers the question: no wizard opens, the live
        // settings stay, and there is nothing to restore.
        if (!usable) return false;
        const auto v = ConnDef(entry);
        leadTime = v.LeadTime();
        const bool never = v.NeverRecord();
        if (!never) {
            // The snapshot must come before ApplyDefaults; the other way round the entry's values
            // would be saved as the user's own. For a forbidden connection nothing is applied, so
            // RestoreSettings stays false.
            FillDefaults(SavedDefaults, 0);
            ApplyDefaults(entry);
            RestoreSettings = true;
        }
        return never;
    }

    if (AskNobody) return false;
    // Set before the wizard runs; RunWizard takes it back where no entry may follow at the end. If
    // the wizard returns neither a manual choice nor a template, it stays set, and
    // ConfirmNewDefaults builds the entry from the settings live at that time.
    NewDefaults = true;
    NewConnectionName = ConnectionName;
    return RunWizard(src, ConnectionName);
}

// True only when the user chose never to record this connection. The other choices go straight
// into the live settings, and their entry is left to ConfirmNewDefaults.
bool TConnectionsDefaultsChecker::RunWizard(std::uint16_t src, const std::string& name) {
    if (!wizard_) return false;
    NewConnectionWizardInput in;
    in.ConnectionName = name;
    if (src & source::Vermittla) {
        // The number is the part before the first " - ", provided it is a whole number: "0123 -
        // Heim" gives "0123", while "Heim - 2" leaves Number empty. A name without the separator
        // is tested as a whole.
        const auto cut = name.find(" - ");
        const std::string head = cut == std::string::npos ? name : name.substr(0, cut);
        if (isWholeNumber(head)) in.Number = head;
    } else {
        in.Number = names_.RASNumber();
    }
    // A copy, so edits in the wizard reach the live settings only through StoreTo below.
    in.Discounts = TDiscountBlock::Of(ini_);
    in.NeverRecordAllowed = !(src & source::Manual);

    NewConnectionWizardResult r = wizard_->Run(in);
    host_.ProcessMessages();
    // The end of the program closed the wizard: nobody answered it. The connection is metered
    // with the settings as they are and no entry is added (the next start asks again).
    if (AskNobody) {
        NewDefaults = false;
        return false;
    }
    // The result carries no zone, so this asks the host about the zone that is current after the
    // wizard closed. The question comes at most once, and only for a manual choice without a
    // ticked provider box.
    if (!r.NeverRecord && r.Manual && !r.ProviderBoxTicked && host_.IsCurrentZoneFree()) {
        const std::string text =
            "Die gewählte Tarifzone ist mit 0 " + host_.CurrencySymbol() +
            " Beträgen gefüllt. Wahrscheinlich muss ein Provider eingestellt und aktiviert werden (ausser XXL und "
            "Flat Tarife)!\r\rMöchten Sie den Dialog \"Neue Verbindung\" nochmals anzeigen lassen, um den Provider "
            "einzustellen oder eine andere Tarifzone zu wählen?";
        if (host_.MessageBox(text, "", mkWarnung, mbYesNo) == mrYes) {
            // The second result replaces the first completely and is not checked for a free zone
            // again. The input is unchanged, so the discounts start again from the live settings.
            r = wizard_->Run(in);
            host_.ProcessMessages();
        }
        // Checked again because the program may have begun to end while the question or the second
        // wizard was open.
        if (AskNobody) {
            NewDefaults = false;
            return false;
        }
    }

    const std::string user = host_.CurrentUser();
    // This entry is stored at once instead of at the end of the connection, and NewDefaults is
    // cleared so that ConfirmNewDefaults adds no second one.
    if (r.NeverRecord) {
        TConnectionDefault e{};
        // Must run before the setters, because it clears the whole record and resets the lead
        // time.
        FillDefaults(e, 0);
        auto v = ConnDef(e);
        v.SetName(name);
        v.SetLeadTime(ini_.CT);
        v.SetNeverRecord(true);
        NewDefaults = false;
        TConnectionDefault stored{};
        if (!findNamed(name, v.User(), stored)) store_.Add(e);
        return true;
    }
    if (r.Manual) {
        // Has to precede the switches below: the block carries its own SRACTIVE, and the wizard's
        // separate Sofortrabatt value is meant to be the last one written.
        r.Discounts.StoreTo(ini_);
        if (!r.Provider.empty() && r.ProviderBoxTicked && r.ProviderBoxEnabled) {
            // The provider has to be set up for the user before it can be selected by name; the
            // check avoids adding it twice.
            if (!host_.HasUserProviderByName(user, r.Provider)) host_.AddUserProvider(user, r.Provider);
            host_.SelectUserProviderByName(user, true, r.Provider);
        }
        ini_.CityWeekend.ACTIVE = r.CityWeekend;
        ini_.CityPlus.ACTIVE = false;
        ini_.ISDNDouble = r.ISDNDouble;
        ini_.SRACTIVE = r.Sofortrabatt;
    } else if (r.Template) {
        ApplyTemplate(*r.Template, r.AutoISDNDouble);
    } else {
        return false;
    }
    host_.UpdateTariffMenus();
    // RestoreSettings stays false on this path, so this snapshot is not put back: the wizard's
    // choices remain the live settings after the connection has ended.
    FillDefaults(SavedDefaults, 0);
    return false;
}

// The order matters. The new entry is read from the live settings, so it must be built before the
// snapshot overwrites them, and the message comes last so that an open box does not hold up the
// restore.
void TConnectionsDefaultsChecker::ConfirmNewDefaults() {
    try {
        const std::string user = host_.CurrentUser();
        if (NewDefaults) {
            TConnectionDefault e{};
            // Here the category is the one the host reports at the end of the connection; the
            // other callers of FillDefaults pass 0.
            FillDefaults(e, host_.ConnectionCategory());
            auto v = ConnDef(e);
            v.SetName(NewConnectionName);
            v.SetLeadTime(ini_.CT);
            TConnectionDefault stored{};
            // Searched again because an entry may have appeared since the start. An existing entry
            // is kept unchanged, and no message is shown.
            if (findNamed(NewConnectionName, v.User(), stored))
                NewDefaults = false;
            else
                NewDefaults = store_.Add(e) >= 0;
        }
        // If the user has changed since the start, the snapshot belongs to someone else and is not
        // applied.
        if (RestoreSettings && ConnDef(SavedDefaults).User() == user) {
            ApplyDefaults(SavedDefaults);
            // Goes directly to the host: the live values are the user's own again, so the exchange
            // done by this class's SaveTariffOptions is not needed.
            host_.SaveTariffOptions();
        }
        // By now the flag means that the entry was really appended; index 0 counts as success, -1
        // does not.
        if (NewDefaults) {
            host_.MessageBox("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"" + NewConnectionName +
                                 "\" angelegt.\r\rKalmora wird ab sofort die eingestellten Tarifeinstellungen, "
                                 "Rabatteinstellungen und Providereinstellungen für diese Verbindung verwenden.\r\r"
                                 "Die Einstellungen für diese Verbindung können Sie im Dialog \"Voreinstellungen für "
                                 "Verbindungsziele\", Menü Konfiguration ändern.",
                             kProgramCaption, mkInformation, mbOK);
        }
    } catch (const std::exception&) {
        // the connection is stored all the same
    }
}

// Writes the current user, zone, provider, discounts and switches into a record cleared
// beforehand. The name stays empty and recording stays allowed; callers that store the record set
// the name and lead time themselves.
void TConnectionsDefaultsChecker::FillDefaults(TConnectionDefault& entry, std::uint8_t category) {
    entry.fill(0);
    auto v = ConnDef(entry);
    // Zero is a possible provider index, so the cleared record needs -1 to say that there is none.
    // The lead time likewise needs its own marker.
    v.SetProviderIndex(-1);
    v.SetLeadTime(kNoLeadTime);
    v.SetUser(host_.CurrentUser());
    v.SetZone(host_.CurrentZoneName());
    v.SetTariffFile(host_.CurrentTariffFile());
    std::uint8_t opts = 0;
    std::int32_t index = -1;
    std::string provider;
    if (host_.CurrentProvider(index, provider)) {
        opts |= conndef::OptProvider;
        v.SetProviderIndex(index);
        v.SetProviderName(provider);
    }
    if (ini_.CityWeekend.ACTIVE) opts |= conndef::OptCityWeekend;
    if (ini_.CityPlus.ACTIVE) opts |= conndef::OptCityPlus;
    if (ini_.ISDNDouble) opts |= conndef::OptBundling;
    // The two discount switches are kept twice, as option bits here and as fields below. blockOf
    // reads the fields, so both forms have to be written together.
    if (ini_.RabatteActive) opts |= conndef::Opt10plus;
    if (ini_.SRACTIVE) opts |= conndef::OptSofortrabatt;
    v.SetOptions(opts);
    v.SetRabatt(ini_.RABATT);
    v.SetMinutes(ini_.MINUTES);
    v.SetTenPlusActive(ini_.RabatteActive);
    v.SetSofortrabattActive(ini_.SRACTIVE);
    v.SetWDRabatt(ini_.WDRabatt);
    v.SetWERabatt(ini_.WERabatt);
    v.SetFDRabatt(ini_.FDRabatt);
    v.SetCategory(category);
}

// Each part is applied even if an earlier one failed: after a missing zone the message appears,
// and discounts, provider and switches still follow. The return value is true in that case as
// well, and also after a caught exception.
bool TConnectionsDefaultsChecker::ApplyDefaults(const TConnectionDefault& entry, bool byRouter) {
    try {
        const auto v = ConnDef(entry);
        if (!host_.SelectZone(v.TariffFile(), v.Zone(), byRouter))
            host_.MessageBox("Der Tarif \"" + v.Zone() +
                                 "\" konnte nicht gefunden werden! Überprüfen Sie im Dialog Tarifstrukturen (Menü "
                                 "Konfiguration), ob alle benötigten Tarifstrukturen geladen und vorhanden sind!",
                             "", mkFehler, mbOK);
        blockOf(entry).StoreTo(ini_);
        const std::string user = host_.CurrentUser();
        // An entry without OptProvider passes active as false, which switches the provider off
        // instead of leaving the previous one in force.
        host_.SelectUserProviderByName(user, v.Has(conndef::OptProvider), v.ProviderName());
        std::int32_t index = -1;
        std::string current;
        // Asked after the selection, so it tells whether any provider is current now. An entry
        // without a provider name stays silent.
        if (!host_.CurrentProvider(index, current) && !v.ProviderName().empty())
            host_.MessageBox("Kalmora konnte den Provider \"" + v.ProviderName() +
                                 "\" nicht finden! Dieser ist für den Nutzer nicht eingerichtet, Sie haben diesen aus "
                                 "der Konfiguration entfernt oder dieser ist nicht mehr vorhanden.",
                             "", mkFehler, mbOK);
        ini_.CityWeekend.ACTIVE = v.Has(conndef::OptCityWeekend);
        ini_.CityPlus.ACTIVE = v.Has(conndef::OptCityPlus);
        ini_.ISDNDouble = v.Has(conndef::OptBundling);
        // For the least-cost router the menus and the category of the connection are left as they
        // are.
        if (!byRouter) {
            host_.UpdateTariffMenus();
            host_.SetConnectionCategory(v.Category());
        }
    } catch (const std::exception&) {
        // what was applied stays applied
    }
    return true;
}

// Follows the same order as Classify, catch-all first, but for the user passed in and without
// changing any settings. The user must match exactly here, even when it is empty. An ignored or
// foreign entry gives kNoLeadTime.
std::int32_t TConnectionsDefaultsChecker::GetLeadTime(const std::string& connectionName, const std::string& user) {
    std::int32_t index = -1;
    TConnectionDefault e = NewConnectionDefault(ConnDefCatchAllName, user);
    if (store_.Find(index, e, true)) {
        const auto v = ConnDef(e);
        return !v.Has(conndef::OptIgnore) && v.User() == user ? v.LeadTime() : kNoLeadTime;
    }
    if (!findNamed(connectionName, user, e)) return kNoLeadTime;
    const auto v = ConnDef(e);
    return !v.Has(conndef::OptIgnore) && v.User() == user ? v.LeadTime() : kNoLeadTime;
}

void TConnectionsDefaultsChecker::ApplyTemplate(const TConnectionTemplate& t, bool autoISDNDouble) {
    host_.ShowDefaultsInfo(true);
    // The destructor takes the info window away on every way out, including an exception from a
    // host call.
    struct Hide {
        IClassifierHost& h;
        ~Hide() { h.ShowDefaultsInfo(false); }
    } hide{host_};
    auto sameNoCase = [](const std::string& a, const std::string& b) {
        // The casts are required: toupper is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    const bool chosen = std::any_of(ini_.PhoneFiles.begin(), ini_.PhoneFiles.end(),
                                    [&](const std::string& f) { return sameNoCase(f, t.TariffFile); });
    if (!chosen) {
        // Added before the file is provided so that SavePhoneFiles and ReloadTariffs run with the
        // new name already in the list. The removal in the failure branch relies on it still being
        // the last element.
        ini_.PhoneFiles.push_back(t.TariffFile);
        if (host_.EnsurePhoneFile(t.TariffFile)) {
            host_.SavePhoneFiles();
            if (!host_.ReloadTariffs())
                host_.MessageBox("Beim Laden der notwendigen Tarifstruktur für diese Verbindung ist ein Fehler aufgetreten!",
                                 "", mkFehler, mbOK);
        } else {
            // not kept in the list: a file that cannot be provided must not break the next start
            ini_.PhoneFiles.pop_back();
            host_.MessageBox("Kalmora konnte die benötigte Tarifstruktur nicht laden, wahrscheinlich fehlt Ihnen ein "
                             "Tarifupdate, laden Sie dieses von der Webseite!",
                             "", mkFehler, mbOK);
        }
    }
    // The result is not used: if the zone is not loaded, the current one stays and the rest of the
    // template is still applied.
    host_.SelectZone(t.TariffFile, t.Zone, false);

    const std::string user = host_.CurrentUser();
    if (!t.Provider.empty() && t.ProviderActive) {
        if (host_.ProviderExists(t.Provider)) {
            if (!host_.HasUserProviderByName(user, t.Provider)) host_.AddUserProvider(user, t.Provider);
            host_.SelectUserProviderByName(user, true, t.Provider);
        } else {
            // Deselects with an empty name, so that the provider used before is not charged for
            // this connection.
            host_.SelectUserProviderByName(user, false, "");
            host_.MessageBox("Der für diese Verbindung notwendige Provider ist nicht vorhanden, verwende daher keinen "
                             "Provider, laden Sie sich das Tarifupdate von der Webseite!",
                             "", mkFehler, mbOK);
        }
    } else {
        host_.SelectUserProviderByName(user, false, "");
    }

    TDiscountBlock{t.Rabatt, t.Minutes, t.TenPlusActive, t.SRActive, t.WDRabatt, t.WERabatt, t.FDRabatt}.StoreTo(ini_);
    // Either source is enough: the template's own switch or the wizard's automatic choice.
    ini_.ISDNDouble = t.ISDNDouble || autoISDNDouble;
    ini_.CityWeekend.ACTIVE = t.CityWeekend;
    ini_.CityPlus.ACTIVE = t.CityPlus;
}

// Exchanges values only while an entry is applied. If the user's RABATT is 5 and the entry set 10,
// then 5 is live while the host saves, and 10 is back when the method returns. Only the discount
// block and the three switches are exchanged; zone and provider stay as they are.
void TConnectionsDefaultsChecker::SaveTariffOptions() {
    if (!RestoreSettings) {
        host_.SaveTariffOptions();
        return;
    }
    // Write the user's own values, keep the entry's values live.
    const TDiscountBlock live = TDiscountBlock::Of(ini_);
    const bool cw = ini_.CityWeekend.ACTIVE, cp = ini_.CityPlus.ACTIVE, isdn = ini_.ISDNDouble;
    const auto saved = ConnDef(SavedDefaults);
    blockOf(SavedDefaults).StoreTo(ini_);
    ini_.CityWeekend.ACTIVE = saved.Has(conndef::OptCityWeekend);
    ini_.CityPlus.ACTIVE = saved.Has(conndef::OptCityPlus);
    ini_.ISDNDouble = saved.Has(conndef::OptBundling);
    // Holds copies of the entry's values and writes them back in its destructor, so they return
    // even if the host's save throws.
    struct Restore {
        TIniEntries& ini;
        TDiscountBlock live;
        bool cw, cp, isdn;
        ~Restore() {
            live.StoreTo(ini);
            ini.CityWeekend.ACTIVE = cw;
            ini.CityPlus.ACTIVE = cp;
            ini.ISDNDouble = isdn;
        }
    } restore{ini_, live, cw, cp, isdn};
    host_.SaveTariffOptions();
}

} // namespace kalmora
