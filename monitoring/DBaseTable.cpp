/*
 * Reads single fields from a dBase table on disk. Open checks the header, builds the field list
 * and keeps only the layout and the path; FieldText then opens the file again for each call and
 * seeks straight to the field. Open must have succeeded before a field can be read, and a failed
 * Open leaves the table closed.
 */
#include "monitoring/DBaseTable.h"

#include "platform/Cp1252.h"
#include "platform/InFile.h"
#include "platform/NameCase.h"

namespace kalmora {

namespace {
std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    // The top byte is cast first because shifting it by 24 as an int could reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
} // namespace

void DBaseTable::Close() {
    open_ = false;
    count_ = headerLength_ = recordLength_ = 0;
    fields_.clear();
}

bool DBaseTable::Open(const std::filesystem::path& file) {
    Close();
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size < 33) return false;
    InFile in(file);
    if (!in) return false;
    unsigned char head[32];
    if (!in.read(reinterpret_cast<char*>(head), 32)) return false;
    const std::uint32_t declared = le32(head + 4);
    headerLength_ = le16(head + 8);
    recordLength_ = le16(head + 10);
    // A record needs its deletion flag and at least one data byte; this also keeps the division
    // below from dividing by zero.
    if (headerLength_ < 33 || headerLength_ > size || recordLength_ < 2) return false;

    // Field descriptors of 32 bytes each, up to the terminator 0x0D, within the header.
    std::uint32_t offset = 1;
    // Reads one byte first, since the terminator may be the header's last byte: with a header of
    // 65 bytes, one descriptor lies at 32 and 0x0D at 64.
    for (std::uint32_t at = 32; at + 1 <= headerLength_; at += 32) {
        unsigned char d[32];
        if (!in.read(reinterpret_cast<char*>(d), 1)) return false;
        if (d[0] == 0x0D) break;
        if (at + 32 > headerLength_ || !in.read(reinterpret_cast<char*>(d + 1), 31)) return false;
        DBaseField f;
        std::size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        f.Name.assign(reinterpret_cast<const char*>(d), n);
        f.Type = static_cast<char>(d[11]);
        f.Length = d[16];
        if (f.Type == 'C') f.Length |= static_cast<std::uint32_t>(d[17]) << 8; // long character fields
        f.Offset = offset;
        offset += f.Length;
        // Fields of 8 and 20 bytes get offsets 1 and 9 and leave offset at 29, which just fits a
        // record length of 29.
        if (offset > recordLength_) return false;
        fields_.push_back(std::move(f));
    }
    // With 1000 bytes, a header of 65 and records of 29, there is room for 32 records, so a
    // declared 40 becomes 32.
    const std::uint64_t room = (size - headerLength_) / recordLength_;
    count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, room));
    file_ = file;
    open_ = true;
    return true;
}

std::optional<std::string> DBaseTable::FieldText(std::uint32_t record, const std::string& field) const {
    if (!open_ || record >= count_) return std::nullopt;
    const DBaseField* f = nullptr;
    for (const DBaseField& candidate : fields_)
        if (names::equalNoCase(candidate.Name, field)) {
            f = &candidate;
            break;
        }
    if (f == nullptr) return std::nullopt;
    InFile in(file_);
    // Record 2 with header 65, record length 29 and field offset 9 is read at 65 + 58 + 9 = 132.
    // The deletion flag is not looked at, so records marked as deleted are returned too.
    in.seekg(static_cast<std::streamoff>(headerLength_) + static_cast<std::streamoff>(record) * recordLength_ +
             f->Offset);
    std::string raw(f->Length, '\0');
    if (!in || !in.read(raw.data(), static_cast<std::streamsize>(raw.size()))) return std::nullopt;
    // Cut at the first zero byte before trimming, so blanks in front of that zero go as well.
    const auto zero = raw.find('\0');
    if (zero != std::string::npos) raw.resize(zero);
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    return cp1252::toUtf8(raw);
}

std::optional<std::string> DBaseTable::LastRecordText(const std::string& field) const {
    // Without this check, count_ - 1 would wrap to the largest 32-bit value.
    if (count_ == 0) return std::nullopt;
    return FieldText(count_ - 1, field);
}

} // namespace kalmora
