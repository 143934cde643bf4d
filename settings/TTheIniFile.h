#pragma once
// The INI-file settings store: the values of one section of an INI file, with the same
// operations and the same way of reporting as the registry store. The file is read when it is
// opened and written once, atomically, when it is flushed or closed (Open := false, a new
// IniFileName, destruction) and only when something was changed.
//
// Where the file lies (IniLocation):
//   loWinDir   the configuration folder (stands in for the system folder)
//   loProgDir  the program folder, which is read-only: a copy of the same name in DataFolder
//              is read first, and a changed file is written to DataFolder
//   loUser     IniFileName is the full path
//   loDefUser  the folder DefFilePath
// The file name is looked up without regard to case.
//
// ErrorCode after each operation:
//    0  success
//   -1  the value is missing; for the section reads: the section has no entries
//   -2  ReadInteger: the value is not a whole number (an empty value too)
//   -3  ReadFloat: the value is not a number, or missing
//   -4  a write after an open that failed: the write was dropped
//   -5  Flush: the file could not be written (the changes stay in memory)
//    2  after opening: the file did not exist (it can be created; nothing is left behind
//       until the first change is flushed)
//    5  after opening: the file is read-only (no owner write bit) and that could not be
//       changed, or it cannot be read; the message "Kann Schreibschutz von <path> nicht
//       entfernen!" is shown for the first case
//    3  after opening: the folder does not exist
//   other positive: after opening, the file could not be created (39 disk full, 31 other)
// After a failed open Open reads true but there is no document: reads give their default
// with their "missing" code, writes are dropped with -4, nothing is ever written.
//
// Every operation but the setters needs Section and IniFileName not empty and Open true;
// otherwise it shows "Bitte Dateiname angeben.", does nothing else, and a read returns its
// default.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/IniDocument.h"
#include "settings/TSettingsStore.h"

namespace kalmora {

enum TIniLocation : int { loWinDir = 0, loProgDir = 1, loUser = 2, loDefUser = 3 };

class TTheIniFile : public TSettingsStore {
public:
    static constexpr std::int32_t kWriteDropped = -4;
    static constexpr std::int32_t kFlushFailed = -5;

    explicit TTheIniFile(IMessages* messages = nullptr);
    ~TTheIniFile() override;

    const std::string& GetIniFileName() const { return IniFileName; }
    void SetIniFileName(const std::string& name);
    TIniLocation GetIniLocation() const { return IniLocation; }
    void SetIniLocation(TIniLocation location) { IniLocation = location; }
    const std::string& GetDefFilePath() const { return DefFilePath; }
    void SetDefFilePath(const std::string& path);
    bool GetOpen() const { return Open; }
    void SetOpen(bool open);
    // Runs the open steps; the result is the error code of the open.
    std::int32_t OpenFile();

    // Where loProgDir writes changed files and looks first (default: the default data folder).
    std::filesystem::path DataFolder;
    // The path of the open file ("" while closed or after a failed open).
    const std::filesystem::path& FullPath() const { return fullPath_; }

    bool ValueMissing() const override { return missing_; }
    bool IsRegistry() const override { return false; }

    std::string ReadString(const std::string& name, const std::string& def) override;
    void WriteString(const std::string& name, const std::string& value) override;
    std::int32_t ReadInteger(const std::string& name, std::int32_t def) override;
    // A stored 0 reads as the default (as an empty value does).
    double ReadFloat(const std::string& name, double def) override;
    bool ReadBool(const std::string& name, bool def) override;

    void ReadSection(std::vector<std::string>& list);
    // Lines "name=value"; with valuesOnly the text after the first '=' of each line.
    void ReadSectionValues(std::vector<std::string>& list, bool valuesOnly);
    void ReadNames(std::vector<std::string>& list) override { ReadSection(list); }
    void EraseSection() override;

    // Writes the file now when it was changed.
    bool Flush() override;

protected:
    std::string IniFileName;
    TIniLocation IniLocation = loUser;
    std::string DefFilePath;
    bool Open = false;

private:
    bool Ready();
    std::optional<std::string> Lookup(const std::string& name);
    bool CanWrite();
    void Close();
    std::filesystem::path ResolvePath(std::filesystem::path* readFrom) const;

    std::unique_ptr<IniDocument> doc_;
    std::filesystem::path fullPath_; // where the document is written
    bool missing_ = false;
};

} // namespace kalmora
