#pragma once
// Tariff structures, zones and holidays: the layer of the engine object that holds every
// loaded tariff structure, the current structure and zone, and the holiday lists, and answers
// the questions of the charge calculation, the main window and least-cost routing about zones
// and bands.
//
// Zone names may carry an "&" as menu accelerator; zones are compared by name after the first
// "&" is removed, exactly and with regard to case (ZoneListContains ignores case).

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Holidays.h"
#include "engine/TBudgetClass.h"
#include "engine/TRateReaderClass.h"
#include "engine/TariffRecords.h"

namespace kalmora {

// The wait window "Vorbereitung der Tarifinformationen", shown while the stale tariff sources
// are compiled at start-up.
class IRateCompileWindow {
public:
    virtual ~IRateCompileWindow() = default;
    // Shows the window modally; once shown it compiles `sources` with CompileRateSources,
    // reporting to its progress bar, refuses to close meanwhile and closes by itself.
    virtual void ShowModal(TRateReaderClass& reader, const std::vector<std::string>& sources) = 0;
};

// Compiles each source "Rates.<ext>" into "Phone.<ext>". Before source i of n starts, the
// progress shows i * 100 / (n - 1) rounded (100 when n is 1) and the interface breathes. A
// source that fails, also by an exception, leaves no compiled file; the next one follows.
// Returns the number compiled.
int CompileRateSources(TRateReaderClass& reader, const std::vector<std::string>& sources, IProgress* progress);

class TTarifManagerClass : public TBudgetClass {
public:
    TTarifManagerClass(TIniEntries& ini, const CoreServices& services);
    ~TTarifManagerClass() override;

    // ---- structures ---------------------------------------------------------------------
    // Loaded structures in load order; each name is "PHONE.<EXT>" in upper case.
    std::vector<std::unique_ptr<TPhoneProviderInfo>> Structures;
    // Titles of every chosen file that exists, in load order, including files that failed.
    std::vector<std::string> TitleList;
    // The chosen compiled files that exist in the data folder, in the order of the settings.
    std::vector<std::string> ChosenFiles;

    // The current structure and zone; -1 / null when none.
    std::int32_t CurrentStructure = -1;
    std::int32_t CurrentZone = -1;
    TPhoneTables* CurrentTables = nullptr;
    const TPhoneFileInfo* CurrentFileInfo = nullptr;
    std::string CurrentZoneName;         // as stored (may hold "&")
    std::string CurrentZoneNameStripped; // first "&" removed
    const TTariffZoneRecord* CurrentZoneRecord = nullptr;
    std::string CurrentFileName;         // upper case
    // Last selected indexes; kept when a reload resets the current ones.
    std::int32_t LastSelectedStructure = 0;
    std::int32_t LastSelectedZone = 0;
    // The year the holiday lists were last built for; -1 before the first build.
    std::int32_t HolidayYear = -1;
    // Moves on with every change of the loaded structures, the current zone and the holiday
    // lists; the calculator renews its decoded tariffs when it moved.
    std::uint64_t TariffGeneration = 0;

    // Saves the setting TariffUpdatesAvail alone to the registry (wired by the settings layer).
    std::function<void()> SaveTariffUpdatesAvail;

    // The reader used for loading; created for the program folder and the current data folder.
    TRateReaderClass& RateReader();
    // Folders of the tariff files: the program folder (sources) and the data folder (compiled
    // files). Empty paths (the default) mean paths::programDir() and GetDataPath().
    void SetTariffFolders(std::filesystem::path programDir, std::filesystem::path dataDir);

    // The chosen-file list := entries of `settingsList` whose file exists in `folder`; the
    // missing ones are removed from `settingsList` (saving is the caller's).
    void CollectTarifFiles(std::vector<std::string>& settingsList, const std::filesystem::path& folder);
    // Frees every structure and loads the chosen files; true when at least one structure was
    // loaded and no chosen file proved damaged. A damaged or unreadable file gives no
    // structure (its fault is reported once, by the reader).
    bool LoadTarifStructures();
    void FreeStructures();
    // The start-up check of the sources: compiles the stale ones, through CompileWindow when
    // one is set (the start window is closed first), else with IProgress. True when none was stale.
    virtual bool CheckRateFiles();
    // The wait window of CheckRateFiles; null: compile without a window.
    IRateCompileWindow* CompileWindow = nullptr;

    bool SelectTarifZone(std::int32_t structure, std::int32_t zone);
    bool HasTarifZone(const std::string& fileName, const std::string& zoneName);
    void FindTarifZone(const std::string& fileName, const std::string& zoneName, std::int32_t& structure,
                       std::int32_t& zone) const;
    bool FindStructureForZone(const std::string& zoneName, std::string& fileName) const;
    bool GetZoneNames(const std::string& fileName, std::vector<std::string>& names) const;
    bool ZoneListContains(const std::string& fileName, const std::string& zoneName) const;
    // The structure's per-zone band lists; null when the structure is not loaded.
    bool GetBandLists(const std::string& fileName, const std::vector<TBandList>*& weekday,
                      const std::vector<TBandList>*& weekend) const;
    bool FindZoneBandLists(const std::string& fileName, const std::string& zoneName, const TBandList*& weekday,
                           const TBandList*& weekend) const;
    std::int32_t StructureIndex(const std::string& fileName) const;

    std::string GetPhoneFileTitle(const std::string& fileName);
    bool GetPhoneFileInfo(const std::string& fileName, TPhoneFileInfo& info);
    bool LoadPhoneFile(const std::string& fileName, TPhoneTables& tables, bool& error, TPhoneFileInfo& info,
                       bool readApplications);
    void FreeTables(TPhoneTables& tables);

    // ---- holidays -----------------------------------------------------------------------
    void BuildHolidayLists(const std::array<bool, kHolidaySwitches>& switches, std::int32_t year);

    // ---- queries ------------------------------------------------------------------------
    // Rounds a stored connection's charge up to whole cents when the zone asks for it.
    double RoundCosts(std::int32_t structure, std::int32_t zone, double amount) const;
    bool IsCurrentZoneFree() const;
    double GetZoneConnectPrice(std::int32_t structure, std::int32_t zone) const;
    bool HasWeekdaySpecialBand(std::int32_t structure, std::int32_t zone) const;
    bool HasWeekendSpecialBand(std::int32_t structure, std::int32_t zone) const;
    double GetCityWeekendPrice() const;
    double GetCityPlusUnitLength() const;
    double GetCityPlusUnitPrice() const;
    bool Is10plusActive(std::int32_t structure, std::int32_t zone, std::int32_t second, bool weekend) const;
    double GetFreeTimeValue(std::int32_t second, bool weekend) const;

    // The zone record (s, z); null when out of range.
    const TTariffZoneRecord* ZoneRecord(std::int32_t structure, std::int32_t zone) const;

protected:
    const TPhoneProviderInfo* structureAt(std::int32_t s) const; // null when out of range

private:
    // The first band of a zone's list whose first validity text is `code`; the walk stops at
    // the first empty band. Null when none.
    static const TTariffBandRecord* firstSpecialBand(const TBandList& list, const char* code);
    // The first band with the code in the weekday or weekend list of zone z of structure s.
    const TTariffBandRecord* zoneSpecialBand(std::int32_t s, std::int32_t z, bool weekend, const char* code) const;
    const TTariffBandRecord* findSpecialBand(const std::string& zone, const std::string& file, bool weekend,
                                             const char* code) const;
    void makeCurrent(std::int32_t s, std::int32_t z);

    std::unique_ptr<TRateReaderClass> reader_;
    std::filesystem::path programDir_, dataDir_;
};

} // namespace kalmora
