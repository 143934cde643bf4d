#pragma once
// The program's version record, the counterpart of a program file's version resource: a few
// string values under one translation ("040704E4": German, Windows-1252) and the fixed file
// version of four numbers. The program's own record is compiled in from the project's version.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kalmora {

struct VersionResource {
    bool valid = false;
    std::uint16_t language = 0x0407;
    std::uint16_t codePage = 0x04E4;
    std::map<std::string, std::string> strings; // "FileVersion", "ProductName", ...
    // The fixed file version: the high and low halves of the two 32-bit file-version words.
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
};

// The running program's record.
VersionResource ProgramVersionResource();

class TVersionInfo {
public:
    // The running program's version.
    TVersionInfo();
    explicit TVersionInfo(VersionResource resource);

    bool Valid() const { return res_.valid; }
    // Language and code page as eight hexadecimal digits, language first.
    std::string Translation() const;
    // A string value; empty when the record is not valid or lacks the value.
    std::string GetString(const std::string& name) const;
    // "FileVersion"; when that is empty (and the record valid) the fixed version "%d.%d.%d.%d".
    std::string GetFileVersion() const;
    // The fixed version's four numbers; none when the record is not valid.
    std::optional<std::array<int, 4>> FileVersionNumbers() const;

private:
    VersionResource res_;
};

} // namespace kalmora
