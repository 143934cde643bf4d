/*
 * Moves sections of the settings between the live settings object and a store, either the registry
 * or an INI file. A routine first selects its section in the store, then reads or writes table
 * rows or single values there. The selected section is state kept in the store: calling another
 * section's routine changes it, so a caller has to select again before it goes on with its own.
 * Saves of lists erase their section first, so that removed entries do not survive. A save goes on
 * after a failed write and reports the failure in its result.
 */
#include "settings/SettingsSections.h"

#include "platform/NameCase.h"
#include "settings/TTheRegIniFile.h"

#include <algorithm>

namespace kalmora::settings {

namespace {

// Null tells the caller that the store is no registry store. The cast is made on the pointer, so a
// mismatch gives null instead of an exception.
TTheRegIniFile* asRegistry(TSettingsStore& store) { return dynamic_cast<TTheRegIniFile*>(&store); }

// NTP is the one group here that sits under a registry key of its own and so needs both section
// names at once. The other groups share the initialization key and need just the name that fits
// the kind of store.
void selectGroup(TSettingsStore& store, Group group) {
    if (group == Group::NTP) selectSection(store, kNTPKey, sectionOf(group, true), sectionOf(group, false));
    else selectInitSection(store, sectionOf(group, store.IsRegistry()));
}

void loadGroup(Group group, TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadSection(group, ini, store, ctx);
}

bool saveGroup(Group group, TIniEntries& ini, TSettingsStore& store) { return saveSection(group, ini, store, true); }

std::vector<std::string> valueNames(TSettingsStore& store) {
    std::vector<std::string> names;
    store.ReadNames(names);
    return names;
}

// Lists the keys below the section selected at the moment of the call. The names are returned by
// value, so a caller may change reg.Section while it walks through them.
std::vector<std::string> subKeys(TTheRegIniFile& reg) {
    std::vector<std::string> names;
    reg.ReadSubKeys(names);
    return names;
}

// A row for a value outside the settings object.
ValueRow row(std::string name, Form form, std::string def, std::uint16_t flags = rfNone,
             NotNumber notNumber = NotNumber::Default) {
    ValueRow r;
    r.name = std::move(name);
    r.form = form;
    r.def = std::move(def);
    r.flags = flags;
    r.notNumber = notNumber;
    return r;
}

// Reads one value of the selected section into a field. The context built here carries only the
// registry flag, so a row used with this function must not need a default that depends on the
// moment or the screen.
void readInto(TSettingsStore& store, const ValueRow& r, const FieldRef& field) {
    LoadContext ctx;
    ctx.registry = store.IsRegistry();
    convertInto(r, readRaw(store, r.name), field, ctx);
}

} // namespace

// ---- store selection ------------------------------------------------------------------------

void selectSection(TSettingsStore& store, const std::string& registryArea, const std::string& registrySection,
                   const std::string& iniSection) {
    // A registry store is addressed by root, area and section together. All three are set each
    // time, so nothing of an earlier selection remains; an INI store has just the section name.
    if (TTheRegIniFile* reg = asRegistry(store)) {
        reg->RegKey = RegRoot::CurrentUser;
        reg->SetArea(registryArea);
        reg->Section = registrySection;
    } else {
        store.Section = iniSection;
    }
}

void selectInitSection(TSettingsStore& store, const std::string& section) {
    selectSection(store, kInitializationKey, section, section);
}

namespace {
// Deletes the keys below a key, deepest first, so that the store's erase meets no subkeys.
void deleteSubKeys(RegistryHive& hive, RegRoot root, const std::string& path) {
    // No list of subkeys means there is nothing below this key, and the recursion ends here. The
    // key named by path is itself left for the caller to erase.
    const auto subs = hive.subKeys(root, path);
    if (!subs) return;
    for (const std::string& sub : *subs) {
        const std::string child = path + "\\" + sub;
        deleteSubKeys(hive, root, child);
        hive.deleteKey(root, child);
    }
}
} // namespace

bool eraseCurrentSection(TSettingsStore& store) {
    if (TTheRegIniFile* reg = asRegistry(store))
        deleteSubKeys(reg->Hive(), reg->RegKey, reg->GetArea() + "\\" + reg->Section);
    store.EraseSection();
    if (store.GetErrorCode() == 0) return true;
    // Erasing a section that does not exist is no failure.
    if (TTheRegIniFile* reg = asRegistry(store))
        return !reg->Hive().keyExists(reg->RegKey, reg->GetArea() + "\\" + reg->Section);
    return false;
}

// Leaves the group's section selected in the store. The caller's context is passed through
// contextFor, so its registry flag need not be right.
bool loadSection(Group group, TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    selectGroup(store, group);
    return loadRows(group, store, ini, contextFor(store, ctx));
}

bool saveSection(Group group, TIniEntries& ini, TSettingsStore& store, bool includeOwnRoutineRows) {
    selectGroup(store, group);
    return saveRows(group, store, ini, includeOwnRoutineRows);
}

// Copies the base context and takes the registry flag from the store itself, so one context can
// serve loads from either kind of store.
LoadContext contextFor(const TSettingsStore& store, const LoadContext& base) {
    LoadContext ctx = base;
    ctx.registry = store.IsRegistry();
    return ctx;
}

// ---- single values (registry) ------------------------------------------------------------------

bool SaveDataPath(TIniEntries& ini, TTheRegIniFile& reg) {
    // saveNamedRows writes into the section selected at that moment, so the selection must stand
    // before it. Only the named row is written; the other values of the section stay as stored.
    // The other single-value saves below work the same way.
    selectInitSection(reg, sectionOf(Group::ProgParams, true));
    return saveNamedRows(Group::ProgParams, {"USERDEFDATAPATH"}, reg, ini);
}

bool SaveShowFirstCfg(TIniEntries& ini, TTheRegIniFile& reg) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    return saveNamedRows(Group::Program, {"ShowFirstCfgOnStartup"}, reg, ini);
}

bool SaveCategorySelection(TIniEntries& ini, TTheRegIniFile& reg) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    return saveNamedRows(Group::Program, {"ShowConnDiscDlg", "LastSelectedCategory"}, reg, ini);
}

bool SaveTipsTricks(TIniEntries& ini, TTheRegIniFile& reg) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    return saveNamedRows(Group::Program, {"ShowTipsTricks", "TipsTricksIndex"}, reg, ini);
}

// The ISDNDouble row must be written before the loop, because each saveGroup selects the section
// of its own group. In the loop the save stands to the left of &&, so it runs even when an earlier
// one failed.
bool SaveTariffOptions(TIniEntries& ini, TTheRegIniFile& reg) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    bool ok = saveNamedRows(Group::Program, {"ISDNDouble"}, reg, ini);
    for (Group g : {Group::CityWeekend, Group::CityPlus, Group::Rabatte}) ok = saveGroup(g, ini, reg) && ok;
    return ok;
}

// Touches three places in the store. The Program section is selected only after the LastConfig
// group was saved, since that save moved the selection. The display settings are saved last, and
// also when one of the earlier writes failed.
bool SaveLastConfig(TIniEntries& ini, TTheRegIniFile& reg) {
    bool ok = saveGroup(Group::LastConfig, ini, reg);  // the one save of LastProvider
    selectInitSection(reg, sectionOf(Group::Program, true));
    ok = saveNamedRows(Group::Program, {"ControlListVisible", "SortConnectListAscending"}, reg, ini) && ok;
    return SaveDisplaySettings(ini, reg) && ok;
}

bool SavePhoneFiles(TIniEntries& ini, TTheRegIniFile& reg) {
    selectInitSection(reg, "PhoneFiles");
    // Without the erase a shorter list would leave old entries behind: with five files stored and
    // three in the list, only "0" to "2" are written again and "3" and "4" would come back at the
    // next load.
    bool ok = eraseCurrentSection(reg);
    for (std::size_t i = 0; i < ini.PhoneFiles.size(); ++i)
        ok = writeValue(reg, std::to_string(i), ini.PhoneFiles[i]) && ok;
    return ok;
}

void LoadShowFirstCfg(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    loadNamedRows(Group::Program, {"ShowFirstCfgOnStartup"}, reg, ini, contextFor(reg, ctx));
}

void LoadCategorySelection(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    loadNamedRows(Group::Program, {"ShowConnDiscDlg", "LastSelectedCategory"}, reg, ini, contextFor(reg, ctx));
}

void LoadTipsTricks(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx) {
    selectInitSection(reg, sectionOf(Group::Program, true));
    loadNamedRows(Group::Program, {"ShowTipsTricks", "TipsTricksIndex"}, reg, ini, contextFor(reg, ctx));
}

void LoadTariffOptions(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx) {
    // Counterpart of SaveTariffOptions, with the same order: the single Program row first, then
    // the three groups, each of which changes the selected section.
    selectInitSection(reg, sectionOf(Group::Program, true));
    loadNamedRows(Group::Program, {"ISDNDouble"}, reg, ini, contextFor(reg, ctx));
    for (Group g : {Group::CityWeekend, Group::CityPlus, Group::Rabatte}) loadSection(g, ini, reg, ctx);
}

bool SaveNTPLastUpdate(TIniEntries& ini, TTheRegIniFile& reg) {
    // Uses selectGroup and not selectInitSection like the other single-value saves, because the
    // NTP values lie under their own registry key.
    selectGroup(reg, Group::NTP);
    return saveNamedRows(Group::NTP, {"LastUpdate", "LastDiff"}, reg, ini);
}

// ---- plain sections ---------------------------------------------------------------------------

void LoadTariffUpdatesAvail(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::TariffUpdates, ini, store, ctx);
}
bool SaveTariffUpdatesAvail(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::TariffUpdates, ini, store); }

void LoadRASDevice(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::RASDevice, ini, store, ctx);
}
bool SaveRASDevice(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::RASDevice, ini, store); }

void LoadToolbars(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::Toolbars, ini, store, ctx);
}
bool SaveToolbars(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::Toolbars, ini, store); }

void LoadStatisticSelection(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::Statistic, ini, store, ctx);
}
bool SaveStatisticSelection(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::Statistic, ini, store); }

void LoadVermittlaSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::Vermittla, ini, store, ctx);
}
bool SaveVermittlaSettings(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::Vermittla, ini, store); }

void LoadDisplaySettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::Display, ini, store, ctx);
    // The clock area of the task bar cannot show our state on this platform profile.
    if (ctx.isWinXP) ini.ShowTrayIconClockWnd = false;
}
bool SaveDisplaySettings(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::Display, ini, store); }

void LoadStatusColors(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::StatusColors, ini, store, ctx);
}
bool SaveStatusColors(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::StatusColors, ini, store); }

void LoadNTPSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::NTP, ini, store, ctx);
    // Runs after the load and looks at the field, so it covers a server stored as empty text as
    // well as one that is missing.
    if (ini.NTP.Server.empty()) ini.NTP.Server = kTimeServerFallback;
}
bool SaveNTPSettings(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::NTP, ini, store); }

void LoadDialUpSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    loadGroup(Group::DialUp, ini, store, ctx);
    // Both switches depend on a text that must be there: without a start address no browser is
    // started, and without ConnectWith the connect icon is not shown. The stored switch is
    // overruled in the live settings only; the store is not written here.
    if (ini.DialUp.StartUrl.empty()) ini.DialUp.StartBrowser = false;
    if (ini.DialUp.ConnectWith.empty()) ini.DialUp.ShowConnectTrayIcon = false;
}
bool SaveDialUpSettings(TIniEntries& ini, TSettingsStore& store) { return saveGroup(Group::DialUp, ini, store); }

// ---- programs ----------------------------------------------------------------------------------

void LoadPrograms(TIniEntries& ini, TSettingsStore& store) {
    // The list is rebuilt from the store, so old entries are dropped first. Value names serve only
    // to find the values; entries keep the order in which the store lists them, and an empty value
    // is skipped without leaving a gap.
    ini.ClearPrograms();
    selectInitSection(store, "Programs");
    for (const std::string& name : valueNames(store)) {
        std::optional<std::string> value = readRaw(store, name);
        if (!value || value->empty()) continue;
        // Four parts split at the first three "||".
        std::string parts[4];
        std::string rest = *value;
        // Example: "Mail||mail.exe||-n||3" gives three parts and leaves "3" as the rest. With too
        // few separators, as in "Mail||mail.exe", the second pass finds none, takes "mail.exe" as
        // the command line and empties the rest, so the parameters stay empty.
        for (int i = 0; i < 3; ++i) {
            std::size_t at = rest.find("||");
            if (at == std::string::npos) {
                parts[i] = rest;
                rest.clear();
                for (int j = i + 1; j < 3; ++j) parts[j].clear();
                break;
            }
            parts[i] = rest.substr(0, at);
            rest = rest.substr(at + 2);
        }
        parts[3] = rest;
        TProgramEntry entry;
        entry.Description = parts[0];
        entry.CommandLine = parts[1];
        entry.Parameters = parts[2];
        // A missing or unreadable last part gives 1, so an entry stored without it still loads.
        entry.Show = parseWholeNumber(parts[3]).value_or(1);
        ini.Programs.push_back(std::move(entry));
    }
}

// Writes the format that LoadPrograms splits: description, command line, parameters and Show,
// joined by "||". The parts must stay in this order. Values are named by position from "0", after
// the erase has removed entries beyond the present end of the list.
bool SavePrograms(TIniEntries& ini, TSettingsStore& store) {
    selectInitSection(store, "Programs");
    bool ok = eraseCurrentSection(store);
    for (std::size_t i = 0; i < ini.Programs.size(); ++i) {
        const TProgramEntry& p = ini.Programs[i];
        ok = writeValue(store, std::to_string(i),
                        p.Description + "||" + p.CommandLine + "||" + p.Parameters + "||" + std::to_string(p.Show)) &&
             ok;
    }
    return ok;
}

// ---- shortcut bar ------------------------------------------------------------------------------

const std::vector<std::string>& DefaultControlList() {
    static const std::vector<std::string> names = {
        "Monatsabrechnungzeigen1", "VoreinstellungenfrVerbindungen1", "Statistik",
        "Tarifvergleich1",         "GnstigsterProvider1",             "ProgrammKonfiguration1",
    };
    return names;
}

// Looks through the menu items and one level of subitems and returns the first match, an item
// before its own subitems. Menus are left out by their position in the bar, so changing the order
// of the menus changes what is found. The result points into bar and is valid only as long as bar
// lives unchanged; null means no such action.
const MenuItemInfo* FindMenuAction(const MenuBarInfo& bar, const std::string& actionName) {
    auto qualifies = [&](const MenuItemInfo& item) {
        return !item.actionName.empty() && item.actionName == actionName && item.hasHandler && item.groupIndex == 0 &&
               item.hasImage && item.visible;
    };
    for (std::size_t entry = 0; entry < bar.size(); ++entry) {
        if (entry == 1 || entry == 5) continue; // Überwachung and Extras
        for (const MenuItemInfo& item : bar[entry]) {
            if (qualifies(item)) return &item;
            for (const MenuItemInfo& sub : item.subItems)
                if (qualifies(sub)) return &sub;
        }
    }
    return nullptr;
}

// Fills the shortcut bar from the stored action names and drops those that qualifies refuses.
// Without a qualifies function every non-empty name is taken over.
void LoadControlList(TIniEntries& ini, TSettingsStore& store, const ActionLookup& qualifies) {
    ini.ClearControlList();
    selectInitSection(store, "ControlList");
    std::vector<std::string> actions;
    std::vector<std::string> names = valueNames(store);
    // The default list stands in only when the registry section holds no value names. An INI file
    // without the section gives an empty list instead.
    if (names.empty() && store.IsRegistry()) {
        actions = DefaultControlList();
    } else {
        for (const std::string& name : names) {
            std::optional<std::string> value = readRaw(store, name);
            if (value && !value->empty()) actions.push_back(*value);
        }
    }
    for (std::string& action : actions)
        if (!qualifies || qualifies(action)) ini.ControlList.push_back(std::move(action));
}

// Names the values "C0", "C1" and so on by position. The load does not interpret these names; it
// takes the values in the order the store lists them.
bool SaveControlList(TIniEntries& ini, TSettingsStore& store) {
    selectInitSection(store, "ControlList");
    bool ok = eraseCurrentSection(store);
    // Appended, not "C" + …: GCC 12 warns falsely of an overlapping copy there when optimising.
    for (std::size_t i = 0; i < ini.ControlList.size(); ++i)
        ok = writeValue(store, std::string("C").append(std::to_string(i)), ini.ControlList[i]) && ok;
    return ok;
}

// ---- least-cost routing ------------------------------------------------------------------------

namespace {
// The phonebook an entry was made from; an entry of unknown origin has no such value.
constexpr const char* kLCRPhonebookValue = "Phonebook";

const ValueRow& lcrActivatedRow() {
    static const ValueRow r = row("Activated", Form::YesNo, "NO");
    return r;
}
const ValueRow& lcrPriorityRow() {
    static const ValueRow r = [] {
        ValueRow p = row("Priority", Form::Integer, "0");
        p.range = Range::OutsideGives;  // a negative priority gives 0
        p.lo = 0;
        p.hi = INT32_MAX;
        p.outsideValue = 0;
        return p;
    }();
    return r;
}
} // namespace

// The registry tree has two levels below "LCR": a key for each user and below it a key for each
// entry, whose key name is the entry's name. For an INI store the list is cleared all the same and
// stays empty.
void LoadLCRSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx) {
    ini.ClearLCR();
    TTheRegIniFile* reg = asRegistry(store);
    if (!reg) return;  // an INI file carries no least-cost routing
    loadGroup(Group::LCR, ini, store, ctx);
    for (const std::string& user : subKeys(*reg)) {
        TLCRUser lcrUser{user, std::vector<TLCREntry>{}};
        // subKeys reads below the selected section, so the user's key has to be selected before
        // its entries are listed.
        reg->Section = "LCR\\" + user;
        for (const std::string& entryName : subKeys(*reg)) {
            reg->Section = "LCR\\" + user + "\\" + entryName;
            TLCREntry entry;
            entry.Name = entryName;
            readInto(*reg, lcrActivatedRow(), &entry.Active);
            readInto(*reg, lcrPriorityRow(), &entry.Priority);
            // The field is left as constructed when the value is missing, in line with the save,
            // which writes no value for an empty phonebook.
            if (auto from = readRaw(*reg, kLCRPhonebookValue)) entry.Phonebook = *from;
            lcrUser.Entries->push_back(std::move(entry));
        }
        ini.LCR.push_back(std::move(lcrUser));
        // Moves the selection from the last entry back to the group's own section, so that it does
        // not stay on a nested key after the loop.
        reg->Section = "LCR";
    }
}

bool SaveLCRSettings(TIniEntries& ini, TSettingsStore& store) {
    TTheRegIniFile* reg = asRegistry(store);
    // An INI store has nothing to store here, which counts as success so that it does not spoil
    // the result of a larger save.
    if (!reg) return true;
    selectGroup(*reg, Group::LCR);
    // The erase takes the user and entry keys with it, so removed users and entries disappear. It
    // must come before saveRows, whose values lie in the same section, and saveRows before the
    // loop, which moves the selection to the entry keys.
    bool ok = eraseCurrentSection(*reg);
    ok = saveRows(Group::LCR, *reg, ini, true) && ok;
    for (TLCRUser& user : ini.LCR) {
        // Entries may be null; such a user is skipped and gets no key. Keys arise only from the
        // entries' values, so a user with an empty list writes nothing either.
        if (!user.Entries) continue;
        for (TLCREntry& entry : *user.Entries) {
            reg->Section = "LCR\\" + user.UserName + "\\" + entry.Name;
            ok = writeValue(*reg, "Activated", formatField(lcrActivatedRow(), &entry.Active)) && ok;
            ok = writeValue(*reg, "Priority", formatField(lcrPriorityRow(), &entry.Priority)) && ok;
            if (!entry.Phonebook.empty()) ok = writeValue(*reg, kLCRPhonebookValue, entry.Phonebook) && ok;
        }
    }
    return ok;
}

// ---- list columns ------------------------------------------------------------------------------

namespace {
// One property of a list column: the section that holds it, its default as text, its form, and the
// member it fills. Load and save both run over the table of these, so a property added there is
// handled in both directions.
struct ColumnProperty {
    const char* section;
    const char* def;
    Form form;
    std::int32_t TCListColumn::*field;
};
constexpr ColumnProperty kColumnProperties[] = {
    {"Cols", "0", Form::Integer, &TCListColumn::Col},
    {"FixBGColorCol", "clBtnFace", Form::Colour, &TCListColumn::FixBGColor},
    {"FixFGColorCol", "clWindowText", Form::Colour, &TCListColumn::FixFGColor},
    {"BGColorCol", "clWindow", Form::Colour, &TCListColumn::BGColor},
    {"FGColorCol", "clWindowText", Form::Colour, &TCListColumn::FGColor},
    {"ColWidths", "0", Form::Integer, &TCListColumn::Width},
};

// In the registry the column sections lie together below "CoList"; in an INI file each is a
// section of its own.
void selectColumnSection(TSettingsStore& store, const char* section) {
    selectInitSection(store, store.IsRegistry() ? std::string("CoList\\") + section : std::string(section));
}
} // namespace

// Each property has its own section, with one value per column. The "Cols" section is read first
// because its value names determine how many columns there are.
void LoadListColumns(TIniEntries& ini, TSettingsStore& store) {
    ini.ListColumns.clear();
    selectColumnSection(store, "Cols");
    const std::vector<std::string> kinds = valueNames(store);
    // With nothing stored the list gets thirteen columns, numbered 1 to 13, with the standard
    // colours and a width of -1. This differs from a single missing width beside stored columns,
    // which takes the table's default "0".
    if (kinds.empty()) {
        for (std::int32_t kind = 1; kind <= 13; ++kind)
            ini.ListColumns.push_back(TCListColumn{kind, *parseColour("clBtnFace"), *parseColour("clWindowText"),
                                                   *parseColour("clWindow"), *parseColour("clWindowText"), -1});
        return;
    }
    // The size must be fixed before the loop, which fills the columns by index. With three names
    // in "Cols", the width of the last column is read from value "2" of "ColWidths".
    ini.ListColumns.resize(kinds.size());
    LoadContext ctx;
    ctx.registry = store.IsRegistry();
    for (const ColumnProperty& prop : kColumnProperties) {
        selectColumnSection(store, prop.section);
        const ValueRow r = row("", prop.form, prop.def, rfEmptyIsMissing);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // The kinds in the order the store lists them, the other properties by position.
            const std::string name = prop.field == &TCListColumn::Col ? kinds[i] : std::to_string(i);
            convertInto(r, readRaw(store, name), &(ini.ListColumns[i].*prop.field), ctx);
        }
    }
}

// Rewrites the section of each property with values named "0" upwards. A failed section does not
// stop the next ones, and the result is true only if all erases and writes succeeded.
bool SaveListColumns(TIniEntries& ini, TSettingsStore& store) {
    bool ok = true;
    for (const ColumnProperty& prop : kColumnProperties) {
        selectColumnSection(store, prop.section);
        ok = eraseCurrentSection(store) && ok;
        const ValueRow r = row("", prop.form, prop.def);
        for (std::size_t i = 0; i < ini.ListColumns.size(); ++i)
            ok = writeValue(store, std::to_string(i), formatField(r, &(ini.ListColumns[i].*prop.field))) && ok;
    }
    return ok;
}

// ---- mail accounts -----------------------------------------------------------------------------

namespace {
// The value rows of the mail settings, shared by load, save and RememberPOP3Tls so that names and
// forms agree. The first four belong to the mail check as a whole, the others to a single account.
struct POP3Rows {
    ValueRow check = row("POP3EMAILCHECK", Form::YesNo, "NO");
    ValueRow checkTime = [] {
        ValueRow r = row("POP3EMAILCHECKTIME", Form::Integer, "60");
        // Keeps the check time within 60 to 1800: a stored 20 loads as 60, and 5000 as 1800.
        r.range = Range::Clamp;
        r.lo = 60;
        r.hi = 1800;
        return r;
    }();
    ValueRow client = row("EMailClient", Form::Text, "");
    ValueRow newMail = row("NewMailMsg", Form::OneZero, "0");
    ValueRow server = row("POP3SERVERNAME", Form::Text, "");
    ValueRow port = row("POP3PORT", Form::Integer, "110");
    ValueRow retries = [] {
        ValueRow r = row("POP3SERVERRETRIES", Form::Integer, "1");
        r.range = Range::Clamp;
        r.lo = 1;
        r.hi = 10;
        return r;
    }();
    ValueRow account = row("POP3KONTONAME", Form::Text, "");
    ValueRow tls = row("POP3TLS", Form::YesNo, "NO");
};
const POP3Rows& pop3Rows() {
    static const POP3Rows rows;
    return rows;
}
constexpr const char* kPasswordValue = "POP3PASSWORD";
} // namespace

// Reads the general check values from "Settings" and one account from each key below it. The
// selection moves to the account's key for its values and back to "Settings" afterwards. The
// account list is replaced, not extended.
void LoadPOP3Accounts(TTheRegIniFile& reg, TPOP3Check& check, TPOP3Accounts& accounts, const PasswordCipher& decrypt) {
    const POP3Rows& r = pop3Rows();
    accounts.clear();
    selectSection(reg, kPOP3Key, "Settings", "Settings");
    readInto(reg, r.check, &check.CheckEnabled);
    readInto(reg, r.checkTime, &check.CheckTime);
    readInto(reg, r.client, &check.EMailClient);
    readInto(reg, r.newMail, &check.NewMailMsg);
    for (const std::string& key : subKeys(reg)) {
        reg.Section = "Settings\\" + key;
        TPOP3AccountSettings a;
        readInto(reg, r.server, &a.Server);
        readInto(reg, r.port, &a.Port);
        readInto(reg, r.retries, &a.Retries);
        readInto(reg, r.account, &a.AccountName);
        readInto(reg, r.tls, &a.TlsRequired);
        std::optional<std::string> stored = readRaw(reg, kPasswordValue);
        // Without a stored value or without a cipher the password comes back empty; the stored
        // bytes are never handed on undecrypted.
        a.Password = (stored && decrypt) ? decrypt(*stored) : std::string();
        accounts.push_back(std::move(a));
        reg.Section = "Settings";
    }
}

// Erases "Settings" with all account keys and writes everything anew. Accounts get keys by
// position, so after the second of three is removed, the former third moves from "2" to "1".
bool SavePOP3Accounts(TTheRegIniFile& reg, const TPOP3Check& check, const TPOP3Accounts& accounts,
                      const PasswordCipher& encrypt) {
    const POP3Rows& r = pop3Rows();
    selectSection(reg, kPOP3Key, "Settings", "Settings");
    bool ok = eraseCurrentSection(reg);
    // A FieldRef is also what the load writes through, so it needs a field that can be changed.
    // The copies here and in the loop provide one while the caller's data stay constant.
    TPOP3Check c = check;
    ok = writeValue(reg, r.check.name, formatField(r.check, &c.CheckEnabled)) && ok;
    ok = writeValue(reg, r.checkTime.name, formatField(r.checkTime, &c.CheckTime)) && ok;
    ok = writeValue(reg, r.client.name, c.EMailClient) && ok;
    ok = writeValue(reg, r.newMail.name, formatField(r.newMail, &c.NewMailMsg)) && ok;
    for (std::size_t n = 0; n < accounts.size(); ++n) {
        TPOP3AccountSettings a = accounts[n];
        reg.Section = "Settings\\" + std::to_string(n);
        ok = writeValue(reg, r.server.name, a.Server) && ok;
        ok = writeValue(reg, r.port.name, formatField(r.port, &a.Port)) && ok;
        ok = writeValue(reg, r.retries.name, formatField(r.retries, &a.Retries)) && ok;
        ok = writeValue(reg, r.account.name, a.AccountName) && ok;
        ok = writeValue(reg, r.tls.name, formatField(r.tls, &a.TlsRequired)) && ok;
        // Never store a password in the clear: without a cipher none is stored.
        reg.WriteBinary(kPasswordValue, encrypt ? encrypt(a.Password) : std::string());
        // The password is written directly and not through writeValue, so its error code has to be
        // fetched here, before another store call can replace it.
        ok = reg.GetErrorCode() == 0 && ok;
    }
    return ok;
}

// Switches POP3TLS on in the store for each account whose server matches, and leaves its other
// values alone. Several accounts on one server are all marked. When no account matches, nothing is
// written and the result is true.
bool RememberPOP3Tls(TTheRegIniFile& reg, const std::string& server) {
    const POP3Rows& r = pop3Rows();
    selectSection(reg, kPOP3Key, "Settings", "Settings");
    bool ok = true;
    for (const std::string& key : subKeys(reg)) {
        reg.Section = "Settings\\" + key;
        std::string stored;
        readInto(reg, r.server, &stored);
        if (SameMailServer(stored, server)) {
            bool yes = true;
            ok = writeValue(reg, r.tls.name, formatField(r.tls, &yes)) && ok;
        }
        reg.Section = "Settings";
    }
    return ok;
}

// Compares without regard to case. An empty name matches nothing, not even another empty one, so
// accounts without a server are not taken for one and the same.
bool SameMailServer(std::string_view a, std::string_view b) { return !a.empty() && names::equalNoCase(a, b); }

// ---- old provider entries ----------------------------------------------------------------------

void LoadProviderSettings(TTheRegIniFile& reg, TOwningStringList<TProviderForOneUser2x>& list) {
    // With rfEmptyIsMissing an empty stored text counts as a missing value and gives the default,
    // for instance -1 for ProviderID. The name row has no such flag, since its default is empty
    // anyway.
    static const ValueRow usePeriods = row("UsePhonePeriods", Form::YesNo, "YES", rfEmptyIsMissing);
    static const ValueRow fillDay = row("FillDay", Form::Integer, "1", rfEmptyIsMissing);
    static const ValueRow active = row("ACTIVE", Form::YesNo, "NO", rfEmptyIsMissing);
    static const ValueRow id = row("ProviderID", Form::Integer, "-1", rfEmptyIsMissing);
    static const ValueRow name = row("ProviderName", Form::Text, "");
    static const ValueRow isdn = row("ISDNDouble", Form::YesNo, "NO", rfEmptyIsMissing);
    selectInitSection(reg, "Provider");
    for (const std::string& user : subKeys(reg)) {
        reg.Section = "Provider\\" + user;
        auto entry = std::make_unique<TProviderForOneUser2x>();
        readInto(reg, usePeriods, &entry->UsePhonePeriods);
        readInto(reg, fillDay, &entry->FillDay);
        readInto(reg, active, &entry->ACTIVE);
        readInto(reg, id, &entry->ProviderID);
        readInto(reg, name, &entry->ProviderName);
        readInto(reg, isdn, &entry->ISDNDouble);
        // The entry is filed under the user's key name, and the list takes ownership of it. The
        // list is not cleared beforehand, so entries are added to what the caller passed in.
        list.Add(user, std::move(entry));
        reg.Section = "Provider";
    }
}

} // namespace kalmora::settings
