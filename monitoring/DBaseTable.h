#pragma once
// A reader of dBase III tables, as far as the FRITZ!web DSL event file needs it: the header,
// the field descriptors and one field of the last record. Nothing in the file is trusted: the
// record count is bounded by the file's size, every length by the header and the record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalmora {

struct DBaseField {
    std::string Name;
    char Type = 'C';
    std::uint32_t Offset = 0; // within the record, after the deletion flag
    std::uint32_t Length = 0;
};

class DBaseTable {
public:
    // Reads the header and the field descriptors; false for a missing or damaged file.
    bool Open(const std::filesystem::path& file);
    void Close();
    bool IsOpen() const { return open_; }
    // Records that are really in the file (the header's count, bounded by the file size).
    std::uint32_t RecordCount() const { return count_; }
    const std::vector<DBaseField>& Fields() const { return fields_; }
    // The text of a field of a record (0-based), Windows-1252 read as such, trailing blanks
    // removed; nullopt when the field or the record is not there.
    std::optional<std::string> FieldText(std::uint32_t record, const std::string& field) const;
    std::optional<std::string> LastRecordText(const std::string& field) const;

private:
    std::filesystem::path file_;
    bool open_ = false;
    std::uint32_t count_ = 0;
    std::uint32_t headerLength_ = 0;
    std::uint32_t recordLength_ = 0;
    std::vector<DBaseField> fields_;
};

} // namespace kalmora
