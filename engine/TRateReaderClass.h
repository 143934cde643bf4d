#pragma once
// Compiles tariff sources ("Rates.<ext>", INI text) into compiled tariff files ("Phone.<ext>"
// in the data folder), loads compiled files into the tables of a structure and finds the
// sources that must be compiled again.
//
// Sources are looked up in the data folder first, then in the (read-only) program folder.
// Only names of the form "Phone.<ext>" / "Rates.<ext>" with letters and digits in the
// extension are compiled, loaded or written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/PhoneFile.h"
#include "engine/TariffRecords.h"
#include "settings/Services.h"

namespace kalmora {

class IniDocument;

class TRateReaderClass {
public:
    TRateReaderClass(std::filesystem::path programDir, std::filesystem::path dataDir, const CoreServices& services);

    // Called when a compiled file proved damaged and was deleted: the owner switches the
    // setting TariffUpdatesAvail on and saves it, so that the next start compiles the sources.
    std::function<void()> MarkTariffUpdates;

    // Loads one compiled file (name relative to the data folder) into `tables`.
    //   true, error false: complete; true, error true: damaged file (reported, deleted);
    //   false: unreadable header, wrong size or unreadable file (reported once; tables and
    //   info empty; error true for a header or size fault).
    bool LoadPhoneFile(const std::string& fileName, TPhoneTables& tables, bool& error, TPhoneFileInfo& info,
                       bool readApplications);
    bool ReadFileInfo(const std::string& fileName, TPhoneFileInfo& info);
    bool LoadHolidays(const std::string& fileName, std::vector<std::string>& holidays);
    void FreeTables(TPhoneTables& tables);
    // File names (without folder) of the sources whose compiled file is missing or stale, sorted.
    void ListStaleRateFiles(std::vector<std::string>& out);

    // Accepts either name of a pair ("Phone.<ext>" or "Rates.<ext>"). False when the name is
    // not a tariff file name, the source cannot be read, it yields no zone, or the write fails.
    bool CompileRateFile(const std::string& fileName);
    bool CompileRates(const std::string& sourceName, const std::string& targetName);
    // The OPTIONS and COMMON sections of a source.
    bool ReadCommonSection(const std::string& sourceName, TPhoneFileInfo& info);
    static void ReadCommonSection(const IniDocument& source, TPhoneFileInfo& info);

    // Compiles source text held in memory into the bytes of a compiled file; nullopt when the
    // source yields no zone. Syntax errors are reported through `messages` (may be null).
    static std::optional<std::string> CompileImage(std::string_view sourceText, const TPhoneSourceStamp& stamp,
                                                   IMessages* messages, IShell* shell = nullptr);

    // The existing source for a "Rates.<ext>" name: data folder first, then the program folder.
    std::optional<std::filesystem::path> FindRateSource(const std::string& sourceName) const;
    std::filesystem::path PhoneFilePath(const std::string& fileName) const;

    const std::filesystem::path& ProgramDir() const { return programDir_; }
    const std::filesystem::path& DataDir() const { return dataDir_; }

private:
    void message(const std::string& text, const std::string& caption, int kind, bool closeStartWindow);
    bool reportHeader(PhoneImageStatus status);
    std::optional<std::string> readCompiled(const std::string& fileName) const;

    std::filesystem::path programDir_;
    std::filesystem::path dataDir_;
    CoreServices services_;
};

} // namespace kalmora
