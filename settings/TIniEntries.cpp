/*
 * Copies one settings object into another while the target keeps its own data key and year list,
 * and reads single warnings with a range check.
 */
#include "settings/TIniEntries.h"

#include <algorithm>

namespace kalmora {

TIniEntries::TIniEntries() { Vermittla.Port = "4300"; }

void TIniEntries::Assign(const TIniEntries& source) {
    if (&source == this) return;
    // Both members are set aside here because the member-wise copy below overwrites every field.
    std::string ownKey = std::move(VolumetraDataKey);
    TYearList ownYears = std::move(Years);  // the live list is no setting that a copy edits
    *this = source;
    VolumetraDataKey = std::move(ownKey);
    Years = std::move(ownYears);
    std::erase_if(LCR, [](const TLCRUser& user) { return !user.Entries.has_value(); });
}

TWarningEntry TIniEntries::GetWarning(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Warnings.size()) return {};
    return Warnings[static_cast<std::size_t>(index)];
}

} // namespace kalmora
