#pragma once
// The logic of the dialog "Voreinstellungen für Verbindungsziele": the current user's entries
// of "ConnDef.dat" with their index in the file, and new, change, delete, ignore and
// never-record on them. Entries are written at once; the programs of a connection live in
// "ConnApps.dat" under its name.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ConnDefFile.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "settings/TelTypes.h"

namespace kalmora {

class TFileIO;
class IMessages;

inline constexpr std::int32_t kMinOwnLeadTime = -90, kMaxOwnLeadTime = 90;

// What the editor holds for one entry.
struct ConnectionDefaultsEditorValues {
    std::string Name, User, TariffFile, Zone;
    bool ProviderTicked = false;
    std::int32_t ProviderIndex = -1;
    std::string ProviderName;
    bool CityPlus = false, CityWeekend = false, ISDNDouble = false;
    TDiscountBlock Discounts;
    bool OwnLeadTime = false;
    std::int32_t LeadTime = 0; // seconds, -90..90
    std::uint8_t Category = 0;
    TConnectionSpecificAppsContent Apps; // after-connect programs first
};

// The entry the editor's values make (never record 0); the lead time is held to -90..90.
TConnectionDefault BuildConnectionDefault(const ConnectionDefaultsEditorValues& v);
// The editor's values for a stored entry (without its programs).
ConnectionDefaultsEditorValues EditorValuesOf(const TConnectionDefault& e);
// "Tarifoptionen": "keine Aufzeichnung", "Ignorieren", "Provider", "CityPlus", "CityWeekend",
// "10plus", "SRabatt", "ISDNx2", those that apply, separated by ", ".
std::string ConnectionOptionText(const TConnectionDefault& e);

class TConnectionDefaultsList {
public:
    struct Row {
        TConnectionDefault Entry{};
        std::int32_t Index = -1;
    };

    // Hooks for the checks while filling; unset: every user exists, every provider is set up.
    struct Checks {
        std::function<bool(const std::string& user)> UserExists;
        std::function<std::string()> FirstUserName;
        std::function<bool(const std::string& user, std::int32_t providerIndex)> HasUserProvider;
    };

    TConnectionDefaultsList(TFileIO& io, IMessages* messages, std::string user, Checks checks = {});

    std::vector<Row> Rows;
    // Reads the entries of the current user; repairs a vanished user or provider (with a note).
    void Fill();
    // "Neu": false when an entry of that name exists (prefix matching); then nothing is stored,
    // not even the programs.
    bool AddNew(const ConnectionDefaultsEditorValues& v);
    // "Ändern": a new name must not exist (exact); the programs move with the name.
    // "Ändern", "Ignorieren" and "Niemals aufzeichnen" change their row only once the entry is
    // written: false, the row and the file keep what was stored (the store said why).
    bool Change(std::size_t row, const ConnectionDefaultsEditorValues& v);
    // "Löschen": removes the entry and its programs, then reads the list again (indexes shift).
    bool Delete(std::size_t row);
    bool ToggleIgnore(std::size_t row);
    // False (with a message) for "Manuelle Aufzeichnung".
    bool ToggleNeverRecord(std::size_t row);
    // The editor's programs of a stored entry, both phases.
    TConnectionSpecificAppsContent LoadApps(const std::string& name);

private:
    bool NameTaken(const std::string& name, const std::string& user, bool prefix);
    // Writes the row's entry changed; the row takes it only when it is written.
    bool store(std::size_t row, const TConnectionDefault& changed);
    // False, after the file's message, when the programs could not be written.
    bool SaveApps(const std::string& name, const TConnectionSpecificAppsContent& apps);
    void Message(const std::string& text, int kind);

    TFileIO& io_;
    IMessages* messages_;
    std::string user_;
    Checks checks_;
};

} // namespace kalmora
