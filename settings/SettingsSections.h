#pragma once
// The routines that load or save one settings section (or a few values) of the settings
// object. The whole load and save call most of them; dialogs and events call them alone so
// that only their section is written.
//
// Routines that take a TSettingsStore work on either store: the registry store
// (TTheRegIniFile; the routine sets Area and Section itself) or an open INI store
// (TTheIniFile; the routine sets Section). Routines that take a TTheRegIniFile work on the
// registry only. Savers return false when a write failed; the remaining values are still
// written.

#include "settings/SettingsTable.h"
#include "settings/TIniEntries.h"
#include "settings/TelTypes.h"

#include <functional>
#include <string>
#include <string_view>

namespace kalmora {

class TSettingsStore;
class TTheRegIniFile;

namespace settings {

// Registry key paths below the current user's root.
inline constexpr const char* kOstrelKey = "Software\\Ostrel Software";
inline constexpr const char* kKalmoraKey = "Software\\Ostrel Software\\Kalmora";
inline constexpr const char* kInitializationKey = "Software\\Ostrel Software\\Kalmora\\Initialization";
inline constexpr const char* kNTPKey = "Software\\Ostrel Software\\Kalmora\\NTP";
inline constexpr const char* kPOP3Key = "Software\\Ostrel Software\\Kalmora\\POP3";

// Points the store at one section: the registry store at Area (below the current user's
// root) and Section, an INI store at the INI section.
void selectSection(TSettingsStore& store, const std::string& registryArea, const std::string& registrySection,
                   const std::string& iniSection);
// Points the store at a section below the Initialization key (INI: the section of that name).
void selectInitSection(TSettingsStore& store, const std::string& section);
// Erases the current section; false only when it still exists afterwards.
bool eraseCurrentSection(TSettingsStore& store);
// Loads the table rows of a group from its section; false when a start-up value was missing.
bool loadSection(Group group, TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
// Saves the table rows of a group into its section; the rows that only their own routine
// writes (LastProvider) only with `includeOwnRoutineRows`.
bool saveSection(Group group, TIniEntries& ini, TSettingsStore& store, bool includeOwnRoutineRows);
// The load context for a load from this store.
LoadContext contextFor(const TSettingsStore& store, const LoadContext& base);

// Which shortcut-bar names the main window can show: true for the name of an action that
// qualifies (FindMenuAction). Empty: every name qualifies.
using ActionLookup = std::function<bool(const std::string& actionName)>;

// An item of the main window's menu bar as the shortcut bar sees it; the main window
// describes its menu bar with these and fills the ActionLookup with FindMenuAction over them.
struct MenuItemInfo {
    std::string actionName;  // the object name of the item's action; empty: no action
    bool hasHandler = false; // the action does something when triggered
    int groupIndex = 0;      // the action's group; 0: none
    bool hasImage = false;   // the item shows an icon
    bool visible = true;
    std::vector<MenuItemInfo> subItems;
};
// The top-level entries of the menu bar, each with its items.
using MenuBarInfo = std::vector<std::vector<MenuItemInfo>>;

// The first action of the menu bar that the shortcut bar may show under that name (compared
// exactly): an action with a handler, in no group, on a visible item with an icon, found
// among an entry's items or their sub-items; the entries Überwachung and Extras (the second and
// the sixth) are skipped. Null when there is none.
const MenuItemInfo* FindMenuAction(const MenuBarInfo& bar, const std::string& actionName);
// The cipher of the stored mailbox passwords.
using PasswordCipher = std::function<std::string(const std::string&)>;

// ---- one value or a few (registry) -------------------------------------------------------
bool SaveDataPath(TIniEntries& ini, TTheRegIniFile& reg);
bool SaveShowFirstCfg(TIniEntries& ini, TTheRegIniFile& reg);
bool SaveCategorySelection(TIniEntries& ini, TTheRegIniFile& reg);
bool SaveTipsTricks(TIniEntries& ini, TTheRegIniFile& reg);
bool SaveTariffOptions(TIniEntries& ini, TTheRegIniFile& reg);
bool SaveLastConfig(TIniEntries& ini, TTheRegIniFile& reg);
bool SavePhoneFiles(TIniEntries& ini, TTheRegIniFile& reg);
bool SaveNTPLastUpdate(TIniEntries& ini, TTheRegIniFile& reg);
// What some of these savers store, read back as stored (after a failed save).
void LoadShowFirstCfg(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx);
void LoadCategorySelection(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx);
void LoadTipsTricks(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx);
void LoadTariffOptions(TIniEntries& ini, TTheRegIniFile& reg, const LoadContext& ctx);

// ---- sections in either store ---------------------------------------------------------------
void LoadTariffUpdatesAvail(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveTariffUpdatesAvail(TIniEntries& ini, TSettingsStore& store);
void LoadRASDevice(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveRASDevice(TIniEntries& ini, TSettingsStore& store);
void LoadToolbars(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveToolbars(TIniEntries& ini, TSettingsStore& store);
void LoadStatisticSelection(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveStatisticSelection(TIniEntries& ini, TSettingsStore& store);
void LoadVermittlaSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveVermittlaSettings(TIniEntries& ini, TSettingsStore& store);
void LoadDisplaySettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveDisplaySettings(TIniEntries& ini, TSettingsStore& store);
void LoadPrograms(TIniEntries& ini, TSettingsStore& store);
bool SavePrograms(TIniEntries& ini, TSettingsStore& store);
// The registry falls back to the six default actions when the section has no values.
void LoadControlList(TIniEntries& ini, TSettingsStore& store, const ActionLookup& qualifies);
bool SaveControlList(TIniEntries& ini, TSettingsStore& store);
// The LCR tree is registry only: an INI load just empties the per-user lists, an INI save
// writes nothing.
void LoadLCRSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveLCRSettings(TIniEntries& ini, TSettingsStore& store);
void LoadNTPSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveNTPSettings(TIniEntries& ini, TSettingsStore& store);
void LoadDialUpSettings(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveDialUpSettings(TIniEntries& ini, TSettingsStore& store);
void LoadListColumns(TIniEntries& ini, TSettingsStore& store);
bool SaveListColumns(TIniEntries& ini, TSettingsStore& store);
void LoadStatusColors(TIniEntries& ini, TSettingsStore& store, const LoadContext& ctx);
bool SaveStatusColors(TIniEntries& ini, TSettingsStore& store);

// ---- mail accounts and old provider entries (registry) ---------------------------------------
void LoadPOP3Accounts(TTheRegIniFile& reg, TPOP3Check& check, TPOP3Accounts& accounts, const PasswordCipher& decrypt);
bool SavePOP3Accounts(TTheRegIniFile& reg, const TPOP3Check& check, const TPOP3Accounts& accounts,
                      const PasswordCipher& encrypt);
// Stores with every account on `server` that the server offered TLS (value "POP3TLS" of the
// account's key "Settings\<n>" under the POP3 key); false when the store failed.
bool RememberPOP3Tls(TTheRegIniFile& reg, const std::string& server);
// Whether two server names of mail accounts name the same server (compared without case).
bool SameMailServer(std::string_view a, std::string_view b);
void LoadProviderSettings(TTheRegIniFile& reg, TOwningStringList<TProviderForOneUser2x>& list);

// The six actions of the shortcut bar when none are stored.
const std::vector<std::string>& DefaultControlList();

} // namespace settings
} // namespace kalmora
