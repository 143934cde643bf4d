#pragma once
// The whole settings load and save, the INI export and import, and the settings appendix
// of the exception report.
//
// The load fills the live settings object from the registry store or from an INI file and
// tells whether the configuration is complete. The save writes the whole object to the
// registry (as one hive transaction: all of it or nothing) or to an INI file, and tells
// whether every value was stored.

#include "settings/SettingsSections.h"
#include "settings/SettingsTable.h"
#include "settings/TIniEntries.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kalmora {

class IMessages;
class RegistryHive;
class TSettingsStore;
class TTheIniFile;
class TTheRegIniFile;

namespace settings {

// What the whole load and save need besides the settings object and the stores.
struct SettingsEnvironment {
    // The registry store (the main window's KalmoraIniFile). The INI import writes the new
    // data folder to it, and every registry load and save goes through it.
    TTheRegIniFile* Registry = nullptr;
    // The one year list ("YEARS", settings/YearList.h), normally &ini.Years; null: the years
    // are neither loaded nor saved.
    TYearList* Years = nullptr;
    IMessages* Messages = nullptr;

    // Defaults that depend on the moment and the screen.
    LoadContext Defaults;
    std::int32_t CurrentYear = 0;  // 0: taken from the clock

    // The program folder written as HKLM "InstallPath"; empty: paths::programDir().
    std::string ProgramFolder;
    // The data folder of a settings object (GetDataPath); empty: an absolute USERDEFDATAPATH,
    // else the default data folder.
    std::function<std::filesystem::path(const TIniEntries&)> DataPath;
    // The application-data folder "Kalmora" (GetAppDataFolder); empty: paths::defaultDataDir().
    std::function<std::string()> AppDataFolder;
    // Moves the data files into a newly chosen data folder (MoveDataFilesToDataPath).
    std::function<void(const std::string& dataFolder)> MoveDataFiles;
    // Which shortcut-bar actions exist (FindMenuAction); used by the INI import.
    ActionLookup FindMenuAction;
    // The provider check that follows an INI import (TProviderClass.ValidateUserProviders).
    std::function<void()> ValidateUserProviders;
};

// The message that callers show when a save that makes a change permanent failed.
inline constexpr const char* kSaveFailedMessage = "Fehler beim Speichern der Einstellungen!";
// The message instead when the settings hive could only be opened for reading.
inline constexpr const char* kSaveReadOnlyMessage =
    "Die Einstellungen können nicht gespeichert werden: Der Konfigurationsordner kann nicht beschrieben "
    "werden. Die bisher gespeicherten Einstellungen bleiben erhalten.";
// The message instead when another instance held the settings hive's write lock too long.
inline constexpr const char* kSaveBusyMessage =
    "Die Einstellungen wurden nicht gespeichert: Eine andere Kalmora-Instanz schreibt gerade ihre "
    "Einstellungen. Keine der Änderungen wurde übernommen; bitte speichern Sie sie später erneut.";
// Which of the three messages a failed save of `hive` shows.
const char* SaveFailedMessage(const RegistryHive& hive);
// That message with the cause of the failure ("…\rUrsache: auf dem Datenträger ist kein Platz
// mehr frei."), where the message does not name it already.
std::string SaveFailedText(const RegistryHive& hive);
// A save that found another instance holding the hive's lock returns at once; the hive's
// writer stores it when the lock goes. When that fails (the lock held past the busy timeout, a
// full disk), it is told as a failed save is: SaveFailedMessage, kind "Fehler", on the window's
// thread (`post` hands a function to its event loop from any thread). Until
// StopTellingSaveFailures(hive).
void TellSaveFailuresLater(RegistryHive& hive, IMessages& messages, std::function<void(std::function<void()>)> post);
void StopTellingSaveFailures(RegistryHive& hive);

// Loads the whole settings. `store` is the registry store or an INI store; for an INI store
// `fileName` is the file, opened here. Returns true when the configuration is complete.
bool LoadSettings(TIniEntries& ini, TSettingsStore& store, const std::string& fileName, SettingsEnvironment& env);

// The start-up section ("StartUp": the monitor chosen at the start, its serial port and
// switches) in a whole save: written, or left as the store has it. Only what chooses the start-up
// (the program configuration, an import, the first start) writes it; every other save leaves it,
// so a value the program deleted (a failed telephone-line start) stays deleted.
enum class StartUpSection { Write, Keep };

// Saves the whole settings to the registry store or, for an INI store, into `fileName`
// (the sections are added to what the file holds). False when a value could not be stored;
// a failed registry save leaves the stored settings as they were.
bool SaveSettings(TIniEntries& ini, TSettingsStore& store, const std::string& fileName, SettingsEnvironment& env,
                  StartUpSection startUp = StartUpSection::Write);

// SaveSettings to the registry; a failure shows SaveFailedText (kind "Fehler"): at once, or
// when the hive's writer gave up (TellSaveFailuresLater).
bool SaveSettingsOrReport(TIniEntries& ini, SettingsEnvironment& env, StartUpSection startUp = StartUpSection::Write);

// A save of a part of the settings (a section, a few values) into the registry, as one group:
// stored whole or not at all. When it fails, `reload` (when given) reads the part back from the
// store, so that the live settings hold what is stored, and then the failure is told once with
// its cause (SaveFailedText, kind "Fehler"; without `messages` on stderr). A group the hive hands
// to its writer is told when the writer gives up (TellSaveFailuresLater). True when stored.
bool SavePartOrReport(TTheRegIniFile& reg, IMessages* messages, const std::function<bool()>& save,
                      const std::function<void()>& reload = {});

// The INI export: the file is replaced by the live settings. False when it failed.
bool ExportSettingsToIni(TIniEntries& ini, TTheIniFile& iniStore, const std::string& fileName,
                         SettingsEnvironment& env);

enum class ImportResult { Declined, Imported };
// The INI import: asks before everything is overwritten, loads the file into the live
// settings (least-cost-routing lists come back empty) and runs the provider check. The
// caller then saves the settings to the registry and has the program restarted.
ImportResult ImportSettingsFromIni(TIniEntries& ini, TTheIniFile& iniStore, const std::string& fileName,
                                   SettingsEnvironment& env);

// The exception report, a file of the data folder.
inline constexpr const char* kErrorReportFileName = "Kalmora.err";

// Appends the settings to the exception report, behind its report line; nothing while the
// main window is being destroyed.
bool AppendSettingsToErrorReport(TIniEntries& ini, TTheIniFile& iniStore, const std::filesystem::path& reportFile,
                                 bool mainWindowDestroying, SettingsEnvironment& env);

// The text of the import question.
inline constexpr const char* kImportQuestion =
    "Damit ÜBERSCHREIBEN Sie ALLE derzeitigen Einstellungen, Abrechnungsperioden usw.!\r\r"
    "Möchten Sie wirklich fortfahren?";

} // namespace settings
} // namespace kalmora
