/*
 * Turns ini-style tariff sources, named "Rates" plus an extension, into binary tariff files, named
 * "Phone" plus the same extension, and reads those back into tables. CompileRateFile pairs the two
 * names, CompileRates loads the source, and CompileImage lets Compiler fill the tables that
 * BuildPhoneImage packs together with the source's size and time stamp. ListStaleRateFiles
 * compares that size and stamp with the sources on disk to tell which ones need compiling. The
 * reading methods share readCompiled and reportHeader. Sources are looked for in the data folder
 * before the program folder, while compiled files are written to and read from the data folder.
 */
#include "engine/TRateReaderClass.h"

#include "platform/Blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "engine/TFileIO.h"
#include "platform/Clock.h"
#include "platform/InFile.h"
#include "platform/IniDocument.h"
#include "platform/DataFolderGuard.h"
#include "platform/Paths.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

// A compiled file is at most a few hundred kilobytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxPhoneFileSize = 64u * 1024u * 1024u;
// The band sections and the zone index read at most this many lines.
constexpr std::size_t kMaxLines = 50;

const char* const kSyntaxCaption = "Syntax Fehler";

// Deletes every blank and cuts the value at its first ";".
std::string clean(std::string_view v) {
    // Inner blanks go too: "City Nord ; x" becomes "CityNord". A name that is to keep its blanks
    // must therefore be written with underscores, which the callers convert after this step.
    std::string out;
    for (char c : v) {
        if (c == ';') break;
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}


// A floating-point number with "." as decimal point; the whole text must be the number.
std::optional<double> parseFloat(std::string_view s) {
    // std::from_chars does not accept a leading "+", so it is taken off first. It does accept
    // "inf" and "nan", hence the isfinite test below. A decimal comma stops the parse early and
    // the text is rejected: "0,12" gives nullopt, not 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInt(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    // A number beyond 64 bits sets ec and so counts as unreadable; it is not clamped.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// "hh:mm": hours at characters 1-2, minutes at 4-5. Seconds since midnight, or nullopt.
std::optional<std::int32_t> parseTime(std::string_view s) {
    // The character between hours and minutes is not looked at, and text after the fifth character
    // is ignored. "24:00" is rejected, so the latest time is "23:59", 86340 seconds; callers add
    // 59 to an end time to cover its whole minute, giving 86399.
    if (s.size() < 5) return std::nullopt;
    const std::string_view hh = s.substr(0, 2), mm = s.substr(3, 2);
    if (!allDigits(hh) || !allDigits(mm)) return std::nullopt;
    const int h = (hh[0] - '0') * 10 + (hh[1] - '0');
    const int m = (mm[0] - '0') * 10 + (mm[1] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    return h * 3600 + m * 60;
}

// Takes the text up to the next `sep` from `rest`; the separator is consumed. Without one the
// whole rest is taken and `found` is false.
std::string_view takeUntil(std::string_view& rest, char sep, bool* found = nullptr) {
    // The result and `rest` are views into the caller's string, which must stay alive and
    // unchanged. Once `rest` is used up, further calls return empty parts, so missing fields at
    // the end of a line reach the number parsers as empty text and come out as nullopt.
    const auto p = rest.find(sep);
    std::string_view part = rest.substr(0, p);
    rest = p == std::string_view::npos ? std::string_view{} : rest.substr(p + 1);
    if (found) *found = p != std::string_view::npos;
    return part;
}

// "DDMM-DDMM" -> ("mmdd", "mmdd"), after removing the date separators.
std::pair<std::string, std::string> parseValidity(std::string_view v) {
    // "01.04-31.12" becomes "0104-3112" and then "0401" and "1231". With the month in front, plain
    // text comparison puts the dates in calendar order. The character at position 4 is skipped
    // whatever it is, and a half shorter than four characters is returned as it stands, so an
    // empty validity gives two empty texts.
    std::string s;
    for (char c : v)
        if (c != '.' && c != '/') s += c;
    auto half = [](std::string_view h) -> std::string {
        if (h.size() < 4) return std::string(h);
        return std::string(h.substr(2, 2)) + std::string(h.substr(0, 2));
    };
    const std::string_view sv(s);
    return {half(sv.substr(0, std::min<std::size_t>(4, sv.size()))),
            half(sv.size() > 5 ? sv.substr(5, std::min<std::size_t>(4, sv.size() - 5)) : std::string_view{})};
}

std::string hms(std::int32_t sec) {
    if (sec < 0) sec = 0;
    // Fixed width with leading zeros, so that the texts sort like the times in the band sort key.
    // Negative seconds count as 0 and hours wrap at 24.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (sec / 3600) % 24, (sec / 60) % 60, sec % 60);
    return buf;
}

// One zone while compiling.
struct TZoneKeyAndName {
    std::string Key, Name;
    // Copied by band() into the records of the zone's bands, so readZone has to run before the
    // bands are read.
    double ConnectPrice = 0, ConnectPrice2 = 0;
    TTariffZoneRecord Record; // relation set, 10plus, RoundTo and access data
};

// Holds the state of one compile. `src` is a reference, so the document must outlive this object.
// `messages` and `shell` may be null; faults in the source are then passed over without a box, and
// the result is the same.
struct Compiler {
    const IniDocument& src;
    IMessages* messages;
    IShell* shell;

    void syntaxError(const std::string& text) {
        if (shell) shell->CloseStartWindow(true);
        if (messages) messages->ProgMsgBox(text, kSyntaxCaption, mkFehler, mbOK);
    }

    std::string value(std::string_view section, std::string_view key, std::string_view def = {}) const {
        auto v = src.value(section, key);
        return v ? *v : std::string(def);
    }

    // The non-empty values of a list section in line order, at most `limit` lines looked at.
    // Keys only name a line: a key that stands twice gives two lines.
    std::vector<std::string> lines(const std::string& section, std::size_t limit = SIZE_MAX) const {
        // Empty values are left out of the result but still count towards `limit`.
        std::vector<std::string> out;
        std::size_t n = 0;
        for (auto& [k, v] : src.entryLines(section)) {
            if (n++ >= limit) break;
            if (!v.empty()) out.push_back(v);
        }
        return out;
    }

    static std::optional<std::string> holiday(std::string_view v) {
        // "24.12." gives "1224" and "24.12.2030" gives "20301224". A four-digit entry carries no
        // year. Only the number of digits is checked, not whether the day and month exist; other
        // lengths and stray letters make the entry drop out.
        std::string s;
        for (char c : v)
            if (c != '.' && c != '/' && c != '-' && c != ' ' && c != '\t') s += c;
        if (!allDigits(s)) return std::nullopt;
        if (s.size() == 4) return s.substr(2, 2) + s.substr(0, 2);
        if (s.size() == 8) return s.substr(4, 4) + s.substr(2, 2) + s.substr(0, 2);
        return std::nullopt;
    }

    void readZone(TZoneKeyAndName& z) const {
        // "0.06/0.03" gives both connect prices. Without a "/" nothing is left in `rest`, so the
        // second one is 0, and an unreadable price is 0 as well.
        const std::string prices = clean(value("ConnectPrice", z.Key, "0"));
        std::string_view rest(prices);
        z.ConnectPrice = parseFloat(takeUntil(rest, '/')).value_or(0);
        z.ConnectPrice2 = parseFloat(rest).value_or(0);

        // The relations are packed into a 16-bit set with one bit per number: "[1,3]" gives 2 + 8
        // = 10. Numbers outside 0..15 and unreadable parts are skipped without a message, because
        // they have no bit in the set.
        std::string rel = clean(value("RELATIONS", z.Key));
        if (auto p = rel.find('['); p != std::string::npos) rel.erase(p, 1);
        if (auto p = rel.find(']'); p != std::string::npos) rel.erase(p, 1);
        std::uint16_t set = 0;
        std::string_view r(rel);
        while (!r.empty()) {
            auto n = parseInt(takeUntil(r, ','));
            if (n && *n >= 0 && *n <= 15) set = static_cast<std::uint16_t>(set | (1u << *n));
        }
        z.Record.SetRelations(set);
        z.Record.SetTakes10plus(value("10plus", z.Key, "NO") == "YES");
        // The casts keep the low 32 bits of a larger number instead of converting it out of range.
        // A missing or unreadable value gives 0.
        z.Record.SetRoundTo(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(parseInt(value("RoundTo", z.Key)).value_or(0)))));

        // The access texts are trimmed at their ends rather than put through clean, which would
        // remove inner blanks and cut at a ";".
        const std::string access = "AccessInfos_" + z.Key;
        z.Record.SetPhoneNr(TFileIO::CutChars(blanks::trimmed(value(access, "PhoneNr")), 255));
        z.Record.SetUserName(TFileIO::CutChars(blanks::trimmed(value(access, "UserName")), 64));
        z.Record.SetPassword(TFileIO::CutChars(blanks::trimmed(value(access, "Password")), 64));
        // Registration counts as 1 when it is missing or unreadable, NichtBundesweit as 0; other
        // non-zero numbers are stored as 1.
        z.Record.SetRegistration(parseInt(value(access, "Registration", "1")).value_or(1) != 0 ? 1 : 0);
        z.Record.SetNichtBundesweit(parseInt(value(access, "NichtBundesweit", "0")).value_or(0) != 0 ? 1 : 0);
    }

    // One band line of a zone's WERKTAG or SASO section; nullopt when it is not a band line.
    std::optional<TTariffBandRecord> band(const TZoneKeyAndName& z, const std::string& section, std::string_view raw) {
        // Layout: days|price/step/threshold/from-to/unit/startUnits/validity,label, for example
        // "23456|0.12/60/0/08:00-17:59/60/1/0101-3112,City". There the first "-" is at position 21
        // and the "/" after the end time at 27, which is dash + 6. A line that fails this test is
        // reported and skipped, since its fields could not be split reliably.
        const std::string line = clean(raw);
        const auto dash = line.find('-');
        if (dash == std::string::npos || dash < 6 || dash + 6 >= line.size() || line[dash + 6] != '/') {
            syntaxError("Der Eintrag für Schlüssel " + z.Key + " ist fehlerhaft! Eintrag wird nicht gelesen!");
            return std::nullopt;
        }
        // The views taken from here on point into `line`, and the order of the calls is the order
        // of the fields. In the example, `from` is 28800, `to` is 64740 and the validity is "0101"
        // and "1231".
        std::string_view rest(line);
        const std::string_view days = takeUntil(rest, '|');
        const auto price = parseFloat(takeUntil(rest, '/'));
        const auto step = parseFloat(takeUntil(rest, '/'));
        const auto threshold = parseFloat(takeUntil(rest, '/'));
        const auto from = parseTime(takeUntil(rest, '-'));
        const auto to = parseTime(takeUntil(rest, '/'));
        const auto unit = parseFloat(takeUntil(rest, '/'));
        const auto startUnits = parseInt(takeUntil(rest, '/'));
        const auto validity = parseValidity(takeUntil(rest, ','));
        std::string label = THelpToolsClass::UnderscoreToSpace(std::string(rest));
        if (label.empty()) label = "Unbekannt";

        TTariffBandRecord b;
        b.SetDayMask(DayMaskOfDigits(days));
        b.SetUnitPrice(price.value_or(0));
        b.SetStep(std::max(0.0, step.value_or(0)));
        b.SetThreshold(std::max(0.0, threshold.value_or(0)));
        // An end time names its whole minute: "17:59" is stored as 64799. When either time is
        // unreadable, unit length and start units are both set to 0, and that is the mark by which
        // sortBands drops the record.
        const bool timesValid = from && to;
        b.SetFromSecond(from.value_or(0));
        b.SetToSecond(timesValid ? *to + 59 : to.value_or(0));
        b.SetUnitLength(timesValid ? unit.value_or(0) : 0);
        const std::int64_t su = startUnits.value_or(0);
        b.SetStartUnits(timesValid ? static_cast<std::int32_t>(static_cast<std::uint32_t>(su)) : 0);
        b.SetLabel(TFileIO::CutChars(label, 50));
        b.SetValidFrom(validity.first.substr(0, 4));
        b.SetValidTo(validity.second.substr(0, 4));
        b.SetConnectPrice(z.ConnectPrice);
        b.SetConnectPrice2(z.ConnectPrice2);
        // A bad number is reported but the record is still returned, with 0 in its place. One
        // faulty field therefore does not stop the compile.
        if (!price || !step || !threshold || !unit || !startUnits || !from || !to)
            syntaxError("Eintrag für " + label + " ( " + section + " ) ist nicht korrekt.");
        return b;
    }

    // "hh:mm-hh:mm/value[/...]": first and last second and the value; nullopt when invalid.
    static std::optional<std::tuple<std::int32_t, std::int32_t, double>> timeRange(std::string_view line) {
        // Blanks are not removed here as they are in band(): "08:00 - 09:00/5" fails because the
        // end time then starts with a blank. The "/" is required even for the sections whose value
        // is not used, while an unreadable value counts as 0. Rejected lines give no message.
        std::string_view rest = line;
        bool dash = false, slash = false;
        const auto from = parseTime(takeUntil(rest, '-', &dash));
        const auto to = parseTime(takeUntil(rest, '/', &slash));
        if (!dash || !slash || !from || !to) return std::nullopt;
        const double value = parseFloat(blanks::trimmed(takeUntil(rest, '/'))).value_or(0);
        return std::tuple{*from, *to + 59, value};
    }

    static void sortBands(TBandList& list) {
        // Removes bands that would charge nothing by time or by start units, among them those
        // band() zeroed because of an unreadable time.
        std::erase_if(list, [](const TTariffBandRecord& b) { return b.UnitLength() == 0 && b.StartUnits() == 0; });
        // A full key looks like "0101 1231 08:00:00 17:59:59": 4 + 1 + 4 + 1 + 8 + 1 + 8 = 27
        // characters. It orders by start of validity, end of validity, start time and end time.
        // Bands without dates come first, as a blank sorts before a digit.
        auto key = [](const TTariffBandRecord& b) {
            return (b.ValidFrom() + " " + b.ValidTo() + " " + hms(b.FromSecond()) + " " + hms(b.ToSecond()))
                .substr(0, 27);
        };
        std::vector<std::pair<std::string, TTariffBandRecord>> keyed;
        keyed.reserve(list.size());
        for (auto& b : list) keyed.emplace_back(key(b), b);
        // Stable, so bands with equal keys keep the order in which the source lists them. The keys
        // are built once beforehand rather than in each comparison.
        std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
        list.clear();
        for (auto& k : keyed) list.push_back(k.second);
    }

    // Reads the whole source into tables; returns false when it holds no zone.
    bool run(TPhoneTables& t) {
        t.clear();
        for (const auto& v : lines("FEIERTAGE"))
            if (auto d = holiday(v)) t.Holidays.push_back(*d);
        std::sort(t.Holidays.begin(), t.Holidays.end());

        // Here the key itself is data, the program's name, so the entries are read directly and
        // not through lines(), which returns values alone.
        for (auto& [k, v] : src.entryLines("APPLICATIONS")) {
            if (v.empty()) continue;
            TApplicationRecord a;
            a.SetProgram(TFileIO::CutChars(THelpToolsClass::UpperCaseGerman(k), 20));
            a.SetText(TFileIO::CutChars(v, 100));
            t.Applications.push_back(a);
        }

        std::vector<TZoneKeyAndName> zones;
        // "City_Nord,CN" gives the name and the key "CN", which leads to the zone's other sections
        // and entries. Without a comma the whole text is the key and the name stays empty.
        for (const auto& v : lines("REGIONENINDEX", kMaxLines)) {
            const std::string c = clean(v);
            TZoneKeyAndName z;
            if (auto comma = c.find(','); comma != std::string::npos) {
                z.Name = TFileIO::CutChars(THelpToolsClass::UnderscoreToSpace(c.substr(0, comma)), 100);
                z.Key = c.substr(comma + 1);
            } else {
                z.Key = c;
            }
            zones.push_back(std::move(z));
        }
        // CompileImage then returns nullopt and CompileRates writes nothing, so an existing
        // compiled file is left as it is.
        if (zones.empty()) return false;
        for (auto& z : zones) {
            readZone(z);
            z.Record.SetName(z.Name);
            t.Zones.push_back(z.Record);
        }

        // Appends exactly one list per zone to each of the three vectors, even when the section is
        // empty or absent. Position i in them therefore belongs to t.Zones[i]; skipping an empty
        // zone would shift the tariffs of the zones after it.
        auto pass = [&](const char* freeSuffix, const char* no10Suffix, const char* bandSuffix,
                        std::vector<TFreeTimeList>& freeLists, std::vector<TNo10plusList>& no10Lists,
                        std::vector<TBandList>& bandLists) {
            for (auto& z : zones) {
                freeLists.emplace_back();
                for (const auto& l : lines(z.Key + freeSuffix))
                    if (auto r = timeRange(l)) {
                        TFreeTimeRecord f;
                        f.SetFromSecond(std::get<0>(*r));
                        f.SetToSecond(std::get<1>(*r));
                        f.SetValue(std::get<2>(*r));
                        freeLists.back().push_back(f);
                    }
                no10Lists.emplace_back();
                for (const auto& l : lines(z.Key + no10Suffix))
                    if (auto r = timeRange(l)) {
                        TNo10plusRecord n;
                        n.SetFromSecond(std::get<0>(*r));
                        n.SetToSecond(std::get<1>(*r));
                        no10Lists.back().push_back(n);
                    }
                bandLists.emplace_back();
                const std::string section = z.Key + bandSuffix;
                for (const auto& l : lines(section, kMaxLines))
                    if (auto b = band(z, section, l)) bandLists.back().push_back(*b);
            }
        };
        pass("WFREETIMES", "WNO10PLUS", "WERKTAG", t.WeekdayFreeTimes, t.WeekdayNo10plus, t.WeekdayBands);
        pass("FFREETIMES", "FNO10PLUS", "SASO", t.WeekendFreeTimes, t.WeekendNo10plus, t.WeekendBands);
        // Sorting comes after both passes and changes the order inside a zone's list only, not
        // that of the lists, which must stay in step with the zones.
        for (auto& l : t.WeekdayBands) sortBands(l);
        for (auto& l : t.WeekendBands) sortBands(l);
        return true;
    }
};

std::string todayText() {
    const LocalDateTime now = clock().now();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", now.month, now.day, now.year);
    return buf;
}

} // namespace

TRateReaderClass::TRateReaderClass(fs::path programDir, fs::path dataDir, const CoreServices& services)
    : programDir_(std::move(programDir)), dataDir_(std::move(dataDir)), services_(services) {}

void TRateReaderClass::message(const std::string& text, const std::string& caption, int kind, bool closeStartWindow) {
    // The start window is closed before the box is shown. Both services are optional, and without
    // them the call does nothing.
    if (closeStartWindow && services_.shell) services_.shell->CloseStartWindow(true);
    if (services_.messages) services_.messages->ProgMsgBox(text, caption, kind, mbOK);
}

// Reports a header that is too short or of the wrong size; true when the header is sound.
bool TRateReaderClass::reportHeader(PhoneImageStatus status) {
    // PhoneImageStatus::Corrupt is not reported here and passes as a sound header. Callers that
    // need a good file must also compare with Ok, or handle Corrupt themselves as LoadPhoneFile
    // does.
    if (status == PhoneImageStatus::ShortHeader)
        message("Fehler beim Lesen der Tarifinformationen!", "MEMORY READ ERROR 1", mkFehler, true);
    else if (status == PhoneImageStatus::WrongSize)
        message("Fehler beim Lesen der Tarifinformationen!", "FILESIZE INCORRECT!", mkFehler, true);
    return status != PhoneImageStatus::ShortHeader && status != PhoneImageStatus::WrongSize;
}

fs::path TRateReaderClass::PhoneFilePath(const std::string& fileName) const {
    return paths::resolveNoCase(dataDir_, fileName);
}

std::optional<std::string> TRateReaderClass::readCompiled(const std::string& fileName) const {
    // The name is checked before a path is made of it, and the size before the content is loaded.
    // A wrong name, a missing file, an oversized one and a failed read all come back as nullopt.
    if (!IsPhoneFileName(fileName)) return std::nullopt;
    const fs::path file = PhoneFilePath(fileName);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxPhoneFileSize) return std::nullopt;
    return paths::readFile(file);
}

static std::span<const std::uint8_t> asBytes(const std::string& s) {
    // A view without a copy: the string has to outlive the span.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void TRateReaderClass::FreeTables(TPhoneTables& tables) { tables.clear(); }

bool TRateReaderClass::ReadFileInfo(const std::string& fileName, TPhoneFileInfo& info) {
    info = TPhoneFileInfo{};
    const auto image = readCompiled(fileName);
    if (!image) return false;
    const auto status = ParsePhoneFileInfo(asBytes(*image), info);
    return reportHeader(status) && status == PhoneImageStatus::Ok;
}

bool TRateReaderClass::LoadHolidays(const std::string& fileName, std::vector<std::string>& holidays) {
    holidays.clear();
    const auto image = readCompiled(fileName);
    if (!image) return false;
    const auto status = ParsePhoneHolidays(asBytes(*image), holidays);
    return reportHeader(status) && status == PhoneImageStatus::Ok;
}

bool TRateReaderClass::LoadPhoneFile(const std::string& fileName, TPhoneTables& tables, bool& error,
                                     TPhoneFileInfo& info, bool readApplications) {
    // The outcome is in two values. A file that cannot be read returns false with `error` still
    // false; a bad header returns false with `error` true; a corrupt body returns true with
    // `error` true. A caller must look at both before it uses the tables.
    FreeTables(tables);
    info = TPhoneFileInfo{};
    error = false;
    const auto image = readCompiled(fileName);
    if (!image) {
        message("Fehler beim Lesen der Tarife!", "", mkFehler, true);
        return false;
    }
    // The file is read once: its header is checked and reported once for the file info,
    // the holidays and the tables together.
    if (!reportHeader(ParsePhoneFileInfo(asBytes(*image), info))) {
        info = TPhoneFileInfo{};
        error = true;
        return false;
    }
    ParsePhoneHolidays(asBytes(*image), tables.Holidays);
    // The callback warns of a region without weekday or weekend bands; it does not end the load.
    const auto status = ParsePhoneImage(asBytes(*image), tables, readApplications, [&](const std::string& zone, bool weekend) {
        message("In Region " + zone +
                    (weekend ? " befinden sich keine Sa.- /So.- Feiertagstarifeinträge!"
                             : " befinden sich keine Werktagstarifeinträge!"),
                "", mkWarnung, false);
    });
    if (!reportHeader(status)) {
        error = true;
        FreeTables(tables);
        return false;
    }
    if (status == PhoneImageStatus::Corrupt) {
        // The damaged file is removed unless the data folder guard refuses. With no compiled file
        // to compare, ListStaleRateFiles lists its source again, and MarkTariffUpdates, if set, is
        // told at once.
        const fs::path file = PhoneFilePath(fileName);
        message("Die Tarifdatei ist fehlerhaft! Starten Sie Kalmora erneut!", file.string(), mkFehler, false);
        std::error_code ec;
        if (!paths::dataFolderRefuses(file, true)) fs::remove(file, ec);
        if (MarkTariffUpdates) MarkTariffUpdates();
        error = true;
    }
    return true;
}

std::optional<fs::path> TRateReaderClass::FindRateSource(const std::string& sourceName) const {
    if (!IsRatesFileName(sourceName)) return std::nullopt;
    // The first match wins, so a source in the data folder takes precedence over a delivered one
    // of the same name. ListStaleRateFiles walks the folders in the same order and must keep doing
    // so, or it would judge a different file from the one compiled.
    for (const auto& dir : {dataDir_, programDir_})
        if (auto p = paths::findFileNoCase(dir, sourceName); p && fs::is_regular_file(*p)) return p;
    return std::nullopt;
}

void TRateReaderClass::ListStaleRateFiles(std::vector<std::string>& out) {
    out.clear();
    // Sources by lower-case name; a source in the data folder hides one of the program folder.
    std::vector<std::pair<std::string, fs::path>> sources;
    // Names are stored with the spelling found on disk, so the comparison ignores case.
    auto known = [&](const std::string& name) {
        return std::any_of(sources.begin(), sources.end(),
                           [&](auto& s) { return paths::equalsNoCase(s.first, name); });
    };
    for (const auto& dir : {dataDir_, programDir_}) {
        // A folder that cannot be listed ends its own loop; sources already collected are kept.
        std::error_code ec;
        if (paths::dataFolderRefuses(dir, false)) continue; // nothing looked at in its place
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!IsRatesFileName(name) || known(name)) continue;
            std::error_code sec;
            if (!it->is_regular_file(sec)) continue;
            const auto size = it->file_size(sec);
            if (sec) continue;
            // An empty source is not recorded as known, so a delivered one of the same name can
            // still be picked up from the program folder.
            if (size == 0) {
                // An empty source is removed where we may write; the program folder is left alone.
                if (dir == dataDir_) fs::remove(it->path(), sec);
                continue;
            }
            sources.emplace_back(name, it->path());
        }
    }
    // Gives an order by name that does not depend on how the file system lists the folder.
    std::sort(sources.begin(), sources.end());
    for (const auto& [name, path] : sources) {
        // Stale until proved otherwise: a compiled file that is missing, refused or shorter than
        // its header leaves this true.
        bool stale = true;
        const fs::path target = paths::resolveNoCase(dataDir_, "Phone" + TariffFileExtension(name));
        InFile in(paths::dataFolderRefuses(target, false) ? fs::path() : target);
        std::string head(TPhoneFileHeader::Size, '\0');
        if (in && in.read(head.data(), static_cast<std::streamsize>(head.size()))) {
            TPhoneFileHeader h;
            std::copy(head.begin(), head.end(), h.data.begin());
            std::error_code ec;
            const auto size = fs::file_size(path, ec);
            const auto stamp = DosFileStamp(path);
            // Stamp, size and format must all match. The size is cut to 32 bits just as
            // CompileRates does it, so a source above 2 GB still compares equal to itself. A
            // change of kPhoneFileFormat makes the existing compiled files stale.
            stale = ec || !stamp || *stamp != h.SourceStamp() ||
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(size)) != h.SourceSize() ||
                    h.Format() != kPhoneFileFormat;
        }
        if (stale) out.push_back(name);
    }
}

void TRateReaderClass::ReadCommonSection(const IniDocument& src, TPhoneFileInfo& info) {
    auto get = [&](const char* section, const char* key, const char* def = "") {
        auto v = src.value(section, key);
        return v ? *v : std::string(def);
    };
    info = TPhoneFileInfo{};
    // The switches compare with "YES" exactly, so "yes" counts as off. A missing entry turns the
    // first one on and the second one off.
    info.CityWeekend24123112 = get("OPTIONS", "CITYWEEKEND24123112", "YES") == "YES" ? 1 : 0;
    info.Activate10plus = get("OPTIONS", "Activate10plus", "NO") == "YES" ? 1 : 0;
    const std::string version = get("COMMON", "VERSION");
    info.StrVersion = get("COMMON", "STRVERSION");
    if (info.StrVersion.empty())
        info.StrVersion = version.empty() ? "Kalmora version 3.75" : "Kalmora version" + version;
    info.Version = version.empty() ? "3.75" : version;
    info.FileDate = clean(get("COMMON", "FILEDATE"));
    // Without a FILEDATE the day of compiling is taken, as month/day/year.
    if (info.FileDate.empty()) info.FileDate = todayText();
    info.Title = THelpToolsClass::UnderscoreToSpace(clean(get("COMMON", "FILENAME")));
    if (info.Title.empty()) info.Title = "Unbekannte Datei - Keine Information";
    info.WWW = clean(get("COMMON", "WWW"));
    info.Hotline = THelpToolsClass::UnderscoreToSpace(clean(get("COMMON", "HOTLINE")));
    info.EMail = clean(get("COMMON", "EMAIL"));
    info.Comment = THelpToolsClass::UnderscoreToSpace(clean(get("COMMON", "COMMENT")));
    info.AccessCode = THelpToolsClass::UnderscoreToSpace(clean(get("COMMON", "ACCESSCODE")));
    info.Copyright = THelpToolsClass::UnderscoreToSpace(clean(get("COMMON", "COPYRIGHT")));
}

bool TRateReaderClass::ReadCommonSection(const std::string& sourceName, TPhoneFileInfo& info) {
    // `info` is reset before the source is looked for, so after false it holds defaults and
    // nothing from an earlier call.
    info = TPhoneFileInfo{};
    const auto path = FindRateSource(sourceName);
    if (!path) return false;
    const auto doc = IniDocument::load(*path);
    if (!doc) return false;
    ReadCommonSection(*doc, info);
    return true;
}

std::optional<std::string> TRateReaderClass::CompileImage(std::string_view sourceText, const TPhoneSourceStamp& stamp,
                                                          IMessages* messages, IShell* shell) {
    // `doc` is declared before `c` because the Compiler refers to it. Works on text alone and
    // touches no files. Syntax errors are shown but still give an image; nullopt means that the
    // source names no zone.
    const IniDocument doc = IniDocument::parse(sourceText);
    Compiler c{doc, messages, shell};
    TPhoneTables tables;
    if (!c.run(tables)) return std::nullopt;
    TPhoneFileInfo info;
    ReadCommonSection(doc, info);
    return BuildPhoneImage(info, stamp, tables);
}

bool TRateReaderClass::CompileRates(const std::string& sourceName, const std::string& targetName) {
    if (!IsRatesFileName(sourceName) || !IsPhoneFileName(targetName)) return false;
    const auto path = FindRateSource(sourceName);
    if (!path) return false;
    const auto text = paths::readFile(*path);
    if (!text) return false;
    TPhoneSourceStamp stamp;
    stamp.SourceName = sourceName;
    std::error_code ec;
    const auto size = fs::file_size(*path, ec);
    // A size that cannot be read is stored as -1, which does not match that of an ordinary file,
    // so the source is listed as stale next time.
    stamp.SourceSize = ec ? -1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
    stamp.SourceStamp = DosFileStamp(*path).value_or(0);

    std::optional<std::string> image;
    // An exception while compiling is treated like a source without zones: false, and the target
    // is not written.
    try {
        image = CompileImage(*text, stamp, services_.messages, services_.shell);
    } catch (const std::exception&) {
        image.reset();
    }
    if (!image) return false;
    if (!paths::writeFileAtomic(paths::resolveNoCase(dataDir_, targetName), *image)) {
        // The source is parsed again just to name the provider in the message, as CompileImage
        // does not hand out its file info.
        TPhoneFileInfo info;
        ReadCommonSection(IniDocument::parse(*text), info);
        message("Beim Vorbereiten der Tarifinformation für Telefonanbieter " + info.Title +
                    " trat ein Fehler auf.\nZu wenig Speicherplatz?",
                "MEMORY WRITE ERROR 3", mkFehler, true);
        return false;
    }
    return true;
}

bool TRateReaderClass::CompileRateFile(const std::string& fileName) {
    try {
        const std::string ext = TariffFileExtension(fileName);
        if (ext.empty()) return false;
        // Accepts either name of the pair: "Phone" plus extension is traced back to its "Rates"
        // source, and another name is taken as the source itself. CompileRates rejects it if it is
        // not a rates file name.
        if (IsPhoneFileName(fileName)) return CompileRates("Rates" + ext, fileName);
        return CompileRates(fileName, "Phone" + ext);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kalmora
