/*
 * Packs the four build-time version numbers into two 32-bit words beside the version texts, and
 * reads them back on request. A TVersionInfo keeps its own copy of the record, so its answers do
 * not change later. An invalid record gives empty strings and no numbers instead of an error.
 */
#include "shell/main/VersionInfo.h"

#include <cstdio>

#include "VersionInfoValues.h"

namespace kalmora {

VersionResource ProgramVersionResource() {
    VersionResource r;
    r.valid = true;
    r.strings = {
        {"CompanyName", "Ostrel Software"},
        {"FileDescription", "Kalmora"},
        {"FileVersion", KALMORA_FILE_VERSION_TEXT},
        {"ProductName", "Kalmora"},
        {"ProductVersion", KALMORA_PRODUCT_VERSION_TEXT},
    };
    // Two numbers share a word, the first in the high half: 3.2 gives 0x00030002. The low one is
    // not masked, so it must stay below 65536 or it would spill into its neighbour.
    r.fileVersionMS = (std::uint32_t{KALMORA_FILE_VERSION_MAJOR} << 16) | KALMORA_FILE_VERSION_MINOR;
    r.fileVersionLS = (std::uint32_t{KALMORA_FILE_VERSION_RELEASE} << 16) | KALMORA_FILE_VERSION_BUILD;
    return r;
}

TVersionInfo::TVersionInfo() : TVersionInfo(ProgramVersionResource()) {}

TVersionInfo::TVersionInfo(VersionResource resource) : res_(std::move(resource)) {}

std::string TVersionInfo::Translation() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X%04X", unsigned{res_.language}, unsigned{res_.codePage});
    return buf;
}

std::string TVersionInfo::GetString(const std::string& name) const {
    if (!res_.valid) return {};
    const auto it = res_.strings.find(name);
    return it == res_.strings.end() ? std::string() : it->second;
}

std::string TVersionInfo::GetFileVersion() const {
    std::string text = GetString("FileVersion");
    if (!text.empty() || !res_.valid) return text;
    // The optional surely holds a value here, as an invalid record has returned above.
    const auto n = *FileVersionNumbers();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    return buf;
}

std::optional<std::array<int, 4>> TVersionInfo::FileVersionNumbers() const {
    if (!res_.valid) return std::nullopt;
    return std::array<int, 4>{static_cast<int>(res_.fileVersionMS >> 16), static_cast<int>(res_.fileVersionMS & 0xFFFF),
                              static_cast<int>(res_.fileVersionLS >> 16), static_cast<int>(res_.fileVersionLS & 0xFFFF)};
}

} // namespace kalmora
