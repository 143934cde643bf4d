/*
 * Makes connection-default records, converts them from the older layout and finds them by name and
 * user. A record is a block of bytes with fixed-width, zero-terminated text fields, and both a new
 * and a converted record begin as all zeros. The search runs its texts through
 * NewConnectionDefault first, so they are compared in the form in which they would be stored.
 * Nothing is kept between calls; the conversion reaches provider data only through the settings
 * and callbacks it is given.
 */
#include "engine/ConnDefFile.h"

#include <algorithm>
#include <cstring>

#include "engine/SideFiles.h"
#include "settings/THelpToolsClass.h"
#include "settings/TelTypes.h"

namespace kalmora {

std::string ConnDefZoneName(std::string_view zone) { return THelpToolsClass::StripAmpersand(std::string(zone)); }

TConnectionDefault NewConnectionDefault(std::string_view name, std::string_view user) {
    TConnectionDefault r{};
    auto v = ConnDef(r);
    v.SetName(name);
    v.SetUser(user);
    v.SetLeadTime(kNoOwnLeadTime);
    v.SetProviderIndex(-1);
    return r;
}

TConnectionDefault ConvertOldConnectionDefault(std::span<const std::uint8_t> old,
                                               const TProviderForOneUser2x* providerSettings,
                                               const ConnDefProviderLookup& lookup) {
    // The copies below use fixed offsets without further checks, so a short record has to stop
    // here. Extra bytes at the end are ignored.
    if (old.size() < OldConnDefRecordSize) throw RecordError("old connection-defaults record too short");
    TConnectionDefault r{};
    // The texts are copied as their bytes: a field of the same width keeps its terminator.
    auto copy = [&](std::size_t from, std::size_t to, std::size_t n) {
        std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(from), n, r.begin() + static_cast<std::ptrdiff_t>(to));
    };
    copy(oldconndef::Name, conndef::Name, conndef::NameWidth);
    copy(oldconndef::TariffFile, conndef::TariffFile, conndef::TariffFileWidth);
    copy(oldconndef::Zone, conndef::Zone, conndef::ZoneWidth);
    copy(oldconndef::Options, conndef::Options, 1);
    copy(oldconndef::SettingsBlock, conndef::SettingsBlock, conndef::SettingsBlockWidth);
    copy(oldconndef::User, conndef::User, conndef::UserWidth);
    copy(oldconndef::NeverRecord, conndef::NeverRecord, 1);
    // Every field keeps a terminator, whatever the old bytes held.
    for (auto [off, width] : {std::pair{conndef::Name, conndef::NameWidth}, {conndef::TariffFile, conndef::TariffFileWidth},
                              {conndef::Zone, conndef::ZoneWidth}, {conndef::User, conndef::UserWidth}})
        r[off + width - 1] = 0;
    auto v = ConnDef(r);
    v.SetLeadTime(kNoOwnLeadTime);
    v.SetProviderIndex(-1);
    v.SetProviderName("");
    v.SetCategory(0);

    if (providerSettings && v.Has(conndef::OptProvider) && lookup.IndexOfProvider) {
        const int index = lookup.IndexOfProvider(providerSettings->ProviderName);
        v.SetProviderIndex(index);
        v.SetProviderName(lookup.GetProviderName ? lookup.GetProviderName(index) : std::string(index < 0 ? "n/a" : ""));
        const std::string user = v.User();
        // An entry is added only for a provider that was found (index 0 or above) and that the
        // user does not have yet, so the conversion adds no duplicate. User and provider name are
        // read back from the new record, so the entry carries them as stored. The callback
        // receives ownership of the entry.
        if (index >= 0 && lookup.HasUserProvider && lookup.AppendUserProvider && !lookup.HasUserProvider(user, index)) {
            auto entry = std::make_unique<TUserProviderEntry>();
            entry->UserName = user;
            entry->ProviderName = v.ProviderName();
            entry->ProviderIndex = index;
            entry->EntryNo = -1;
            entry->FollowBillingPeriods = providerSettings->UsePhonePeriods ? 1 : 0;
            entry->RefillDay = providerSettings->FillDay;
            entry->DoubleWhenBundled = providerSettings->ISDNDouble ? 1 : 0;
            entry->FreeHoursAssigned = !providerSettings->ISDNDouble;
            lookup.AppendUserProvider(std::move(entry));
        }
    }
    return r;
}

namespace {

// A zero-terminated text field as its bytes (compared with regard to case, byte for byte).
std::string_view fieldText(std::string_view record, std::size_t off, std::size_t width) {
    std::string_view f = record.substr(off, width);
    // A field with no terminator is used at its full width: find then gives npos, and min picks
    // the size.
    return f.substr(0, std::min(f.find('\0'), f.size()));
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

int FindConnectionDefaultIn(std::string_view image, const std::string& nameUtf8, const std::string& userUtf8,
                            bool prefix, TConnectionDefault& last) {
    // The searched texts as they would be stored.
    TConnectionDefault probe = NewConnectionDefault(nameUtf8, userUtf8);
    const std::string_view probeBytes(reinterpret_cast<const char*>(probe.data()), probe.size());
    std::string name(fieldText(probeBytes, conndef::Name, conndef::NameWidth));
    const std::string user(fieldText(probeBytes, conndef::User, conndef::UserWidth));
    // Integer division leaves out an incomplete record at the end of the image.
    const std::size_t count = image.size() / ConnDefRecordSize;

    auto pass = [&](auto&& nameTest) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view rec = image.substr(i * ConnDefRecordSize, ConnDefRecordSize);
            // The record is copied before it is tested, so after a miss the caller's record holds
            // the final one of the image, not a cleared one. With no records it is untouched.
            std::copy(rec.begin(), rec.end(), last.begin());
            if (!nameTest(fieldText(rec, conndef::Name, conndef::NameWidth))) continue;
            // An empty user matches the records of all users.
            if (user.empty() || fieldText(rec, conndef::User, conndef::UserWidth) == user) return static_cast<int>(i);
        }
        return -1;
    };
    auto exact = [&](std::string_view n) { return n == name; };

    int found = pass(exact);
    if (found < 0 && count > 0) {
        // When no full name matches, "Office - Berlin" is cut to "Office" and tried again. The
        // exact test refers to name itself, so it sees the shortened text.
        if (auto cut = name.find(" - "); cut != std::string::npos) {
            name.resize(cut);
            found = pass(exact);
        }
    }
    // A name cut above stays cut here. "Office" accepts "Office-2" and "Office - Berlin" but not
    // "Office2", and the first match in image order wins.
    if (found < 0 && prefix && count > 0)
        found = pass([&](std::string_view n) {
            return n == name || startsWith(n, name + "-") || startsWith(n, name + " - ");
        });
    return found;
}

} // namespace kalmora
