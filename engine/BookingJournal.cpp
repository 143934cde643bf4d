/*
 * Turns a TBookingJournal into INI text and back. One table of record fields drives both
 * directions, so a connection value is written and read under the same key. Bookings travel as
 * space-separated items that the reader splits into words and checks by count. Both directions are
 * all or nothing: one refused value makes the writer return an empty text, and one missing record
 * field, malformed item or unknown booking key makes the reader return nothing. Only the two flags
 * in their own sections may be absent.
 */
#include "engine/BookingJournal.h"

#include <charconv>
#include <functional>
#include <type_traits>
#include <system_error>

#include "engine/CrashFilesAside.h"
#include "platform/IniDocument.h"

namespace kalmora {

namespace {

constexpr const char* kRecord = "Record";
constexpr const char* kBookings = "Bookings";
constexpr const char* kEnd = "End";
constexpr const char* kStored = "Stored";
constexpr const char* kFormat = "Format";
// Compared for equality when reading, so changing it makes every journal written before the change
// unreadable.
constexpr const char* kFormatValue = "1";

std::string numberText(double v) {
    char buf[64];
    // The result code needs no check: the shortest form of a double has at most 24 characters,
    // well within the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
    return std::string(buf, r.ptr);
}
std::string numberText(std::int32_t v) { return std::to_string(v); }

bool parseNumber(std::string_view s, double& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The pointer test demands that the whole text is the number: "12x" stops at the x and is
    // refused, as is an empty text.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool parseNumber(std::string_view s, std::int32_t& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The fields of the record, each with its writer and reader.
struct Field {
    const char* name;
    std::function<std::string(const ConnectionValues&)> get;
    // Returns false when the text is no valid value for the member, which ends the parse.
    std::function<bool(ConnectionValues&, std::string_view)> set;
};

// Builds the table entry from the member's type. The byte case needs its own branch because
// parseNumber has no overload that can write into a byte.
template <class T>
Field field(const char* name, T ConnectionValues::*member) {
    if constexpr (std::is_same_v<T, std::string>) {
        return {name, [member](const ConnectionValues& v) { return v.*member; },
                [member](ConnectionValues& v, std::string_view s) {
                    v.*member = std::string(s);
                    return true;
                }};
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return {name, [member](const ConnectionValues& v) { return std::to_string(v.*member); },
                [member](ConnectionValues& v, std::string_view s) {
                    std::int32_t n = 0;
                    // Parsed wide and then checked, so that "256" is refused instead of wrapping
                    // to 0 in the cast.
                    if (!parseNumber(s, n) || n < 0 || n > 255) return false;
                    v.*member = static_cast<std::uint8_t>(n);
                    return true;
                }};
    } else {
        return {name, [member](const ConnectionValues& v) { return numberText(v.*member); },
                [member](ConnectionValues& v, std::string_view s) { return parseNumber(s, v.*member); }};
    }
}

// The names are the keys in the file and the reader requires each of them, so adding or renaming
// an entry makes existing journals unreadable.
const std::vector<Field>& recordFields() {
    using V = ConnectionValues;
    static const std::vector<Field> fields = {
        field("UserName", &V::userName),       field("Date", &V::date),
        field("Start", &V::start),             field("End", &V::end),
        field("Medium", &V::medium),           field("Units", &V::units),
        field("CityWeekendUnits", &V::cityWeekendUnits), field("ZoneName", &V::zoneName),
        field("BandLabel", &V::bandLabel),     field("Charge", &V::charge),
        field("CityPlusUnits", &V::cityPlusUnits), field("CityPlusUnitsNext", &V::cityPlusUnitsNext),
        field("UnspentPercent", &V::unspentPercent), field("Flags", &V::flags),
        field("ProviderCharge", &V::providerCharge), field("ProviderUnits", &V::providerUnits),
        field("ProviderIndex", &V::providerIndex), field("FreeSecondsThis", &V::freeSecondsThis),
        field("FreeSecondsNext", &V::freeSecondsNext), field("ProviderName", &V::providerName),
        field("LeadTime", &V::leadTime),       field("Sofortrabatt", &V::sofortrabatt),
        field("TariffName", &V::tariffName),   field("Target", &V::target),
        field("CategoryId", &V::categoryId),
    };
    return fields;
}

// "period year value" items, and for free times the date after them.
std::string item(std::int32_t p, std::int32_t y, const std::string& value, const std::string& date = {}) {
    // For example period 3, year 2001 and value "12.5" give "3 2001 12.5".
    std::string s = numberText(p) + " " + numberText(y) + " " + value;
    if (!date.empty()) s += " " + date;
    return s;
}
// The words are views into the argument, which must outlive them. Several spaces in a row separate
// like one.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        // Trailing spaces leave i and j both at the end of the text; the test keeps that from
        // adding an empty word.
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

std::string SerializeBookingJournal(const TBookingJournal& j) {
    IniDocument doc;
    bool ok = doc.setValue(kRecord, kFormat, kFormatValue);
    // The call stands before "&& ok", so each value is still written after a failure while the
    // failure itself sticks.
    for (const auto& f : recordFields()) ok = doc.setValue(kRecord, f.name, f.get(j.Values)) && ok;
    if (j.Budget) ok = doc.setValue(kBookings, "Budget", item(j.Budget->Period, j.Budget->Year, numberText(j.Budget->Used))) && ok;
    ok = doc.setValue(kBookings, "ProviderIndex", numberText(j.ProviderIndex)) && ok;
    for (std::size_t i = 0; i < j.FreeTimes.size(); ++i) {
        const auto& f = j.FreeTimes[i];
        // The number only keeps the keys distinct; the reader goes by the prefix. An empty date is
        // written as "-", since the reader insists on four words.
        ok = doc.setValue(kBookings, "FreeTime" + std::to_string(i),
                          item(f.Period, f.Year, numberText(f.FreeLeft), f.Date.empty() ? "-" : f.Date)) &&
             ok;
    }
    if (j.Month) ok = doc.setValue(kBookings, "MonthCosts", item(j.Month->Period, j.Month->Year, numberText(j.Month->Costs))) && ok;
    for (std::size_t i = 0; i < j.CityPlusValues.size(); ++i) {
        const auto& c = j.CityPlusValues[i];
        ok = doc.setValue(kBookings, "CityPlus" + std::to_string(i), item(c.Period, c.Year, numberText(c.Value))) && ok;
    }
    // Both flags are written only when set; a missing key reads back as false.
    if (j.EndedOnAccessError) ok = doc.setValue(kEnd, "AccessError", "1") && ok;
    if (j.RecordStored) ok = doc.setValue(kStored, "Record", "1") && ok;
    // A value that would not read back as written (a line break in a text) gives no journal.
    return ok ? doc.text() : std::string();
}

std::optional<TBookingJournal> ParseBookingJournal(std::string_view text) {
    const IniDocument doc = IniDocument::parse(text);
    // A missing format key fails this comparison just as a different value does.
    if (doc.value(kRecord, kFormat) != std::optional<std::string>(kFormatValue)) return std::nullopt;
    TBookingJournal j;
    for (const auto& f : recordFields()) {
        auto v = doc.value(kRecord, f.name);
        if (!v || !f.set(j.Values, *v)) return std::nullopt;
    }
    for (const auto& [key, value] : doc.entries(kBookings)) {
        const auto w = words(value);
        std::int32_t p = 0, y = 0;
        // The word count is tested first, so the indexing stays in range. For "ProviderIndex", a
        // single number, this is false and not used.
        const bool head = w.size() >= 3 && parseNumber(w[0], p) && parseNumber(w[1], y);
        if (key == "ProviderIndex") {
            if (!parseNumber(value, j.ProviderIndex)) return std::nullopt;
        } else if (key == "Budget") {
            TBookingJournal::BudgetUse b{p, y, 0};
            // Testing head first also guarantees that w[2] exists; a fourth word is refused.
            if (!head || w.size() != 3 || !parseNumber(w[2], b.Used)) return std::nullopt;
            j.Budget = b;
        } else if (key.starts_with("FreeTime")) {
            TBookingJournal::FreeTime f{p, y, 0, {}};
            if (!head || w.size() != 4 || !parseNumber(w[2], f.FreeLeft)) return std::nullopt;
            f.Date = w[3] == "-" ? std::string() : std::string(w[3]);
            j.FreeTimes.push_back(f);
        } else if (key == "MonthCosts") {
            TBookingJournal::MonthCosts m{p, y, 0};
            if (!head || w.size() != 3 || !parseNumber(w[2], m.Costs)) return std::nullopt;
            j.Month = m;
        } else if (key.starts_with("CityPlus")) {
            TBookingJournal::CityPlus c{p, y, 0};
            if (!head || w.size() != 3 || !parseNumber(w[2], c.Value)) return std::nullopt;
            j.CityPlusValues.push_back(c);
        } else {
            // Skipping an unknown key would silently lose a booking, so the whole journal is
            // refused. New information that older readers may ignore therefore belongs in a
            // section of its own, like the two flags below.
            return std::nullopt;
        }
    }
    // Anything but "1" counts as not set and does not reject the journal.
    j.EndedOnAccessError = doc.value(kEnd, "AccessError") == std::optional<std::string>("1");
    j.RecordStored = doc.value(kStored, "Record") == std::optional<std::string>("1");
    return j;
}

std::filesystem::path BookingJournalPath(const std::filesystem::path& crashFile) {
    return ProtectingFileOf(crashFile, "bookings");
}

} // namespace kalmora
