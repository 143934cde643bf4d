/*
 * Loads provider tariffs from two ini files into vectors that share one index, and keeps the
 * users' provider entries, which refer to that catalogue by name and index. Free time and month
 * costs are booked per year in these entries, and connections are priced by handing options, bands
 * and callbacks to WalkProviderCosts. A save builds a change from stored_ and memory and applies
 * it to what the file holds; on success changeStaged brings memory and stored_ up to date, and
 * HandedToDisk adds the disk mark afterwards. The tariff texts read CurrentEntry, so a user's
 * provider must be selected first.
 */
#include "engine/TProviderClass.h"

#include "platform/Blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/ChargeWalk.h"
#include "engine/DateText.h"
#include "engine/TFileIO.h"
#include "engine/TariffRecords.h"
#include "platform/IniDocument.h"
#include "platform/NumberRules.h"
#include "platform/Paths.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// Both line limits are applied before a line is looked at, so empty or malformed lines use up
// places as well.
constexpr std::size_t kMaxProviderLines = 1025;
constexpr std::size_t kMaxBandLines = 21;
constexpr std::size_t kMaxNameChars = 100;


std::string underscoreToSpace(const std::string& s) { return THelpToolsClass::UnderscoreToSpace(s); }

std::string upper(const std::string& s) { return THelpToolsClass::UpperCaseGerman(s); }

// A number with a period as decimal separator. Returns whether the whole text read; `value`
// holds what was read up to the first character that does not belong to a number.
bool readNumber(std::string_view text, double& value) {
    // from_chars takes no leading plus, hence the step over it below. The fixed format stops at an
    // exponent: "1e3" leaves 1 in `value` and returns false, just as "1.5x" leaves 1.5.
    value = 0;
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+') ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::fixed);
    if (r.ec != std::errc()) {
        auto r2 = std::from_chars(b, e, v, std::chars_format::general);
        if (r2.ec != std::errc()) return false;
        r = r2;
    }
    value = v;
    return r.ptr == e;
}

bool readInt(std::string_view text, std::int64_t& value) {
    // `value` may be written although the text is refused: "12x" stores 12 and returns false, so
    // the result has to be tested first.
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

// "ddmmyyyy" with any separators removed; false when it is not eight digits.
bool splitDate(const std::string& date, int& d, int& m, int& y) {
    const std::string digits = RemoveDateSeparatorsOf(date);
    // "02.03.2024" gives d = 2, m = 3, y = 2024. After false the outputs are unset or out of range
    // and must not be used.
    if (digits.size() != 8) return false;
    d = std::stoi(digits.substr(0, 2));
    m = std::stoi(digits.substr(2, 2));
    y = std::stoi(digits.substr(4, 4));
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}


// A number in a field of 5 with the given decimals, trimmed, with the locale's decimal separator.
std::string fixedText(double v, int decimals, char sep) {
    return text::fixedNumber(v, decimals, sep);
}

} // namespace

int ProviderDayOfWeek(const std::string& date) {
    int d, m, y;
    // 0 marks a date that does not split. In this numbering 1 and 7 are the weekend, as
    // GetBandsOfDay uses them.
    return splitDate(date, d, m, y) ? DayOfWeekOf(y, m, d) : 0;
}

ProviderContext ProviderContextFor(THelpToolsClass& tools, std::filesystem::path programDir) {
    // The callbacks for holidays and online time are not filled in here; the methods test them
    // before a call. `tools` is kept as a pointer, so the helpers must outlive the provider
    // object.
    ProviderContext c;
    c.tools = &tools;
    c.programDir = std::move(programDir);
    c.dataDir = tools.GetDataPath();
    return c;
}

// ---- construction ---------------------------------------------------------------------------

TProviderClass::TProviderClass(ProviderContext context) : ctx_(std::move(context)) {
    // Later code dereferences `tools` without asking again, so a null one has to stop here.
    if (!ctx_.tools) throw std::invalid_argument("TProviderClass needs the helpers");
    // Values below 1 read as 100.
    const std::int32_t base = ctx_.tools->Ini.ExtendedCfg.CURRENCYBASE;
    currencyBase_ = base < 1 ? 100 : base;
    bool first = true;
    for (const char* name : {"Provider.ini", "UserProv.ini"}) {
        std::optional<IniDocument> doc;
        // The data folder is searched first. If its copy is missing or cannot be loaded, `doc`
        // stays empty and the program folder's copy is tried.
        for (const auto& dir : {ctx_.dataDir, ctx_.programDir}) {
            if (dir.empty()) continue;
            if (auto f = paths::findFileNoCase(dir, name)) {
                doc = IniDocument::load(*f);
                if (doc) break;
            }
        }
        if (doc) LoadTariffs(*doc, !first);
        // Cleared even if Provider.ini was not found: UserProv.ini then still loads as the second
        // file, but with KeysAndNames empty none of its names gets a suffix.
        first = false;
    }
    if (KeysAndNames.empty())
        message("Kalmora konnte keine Providertarife finden, bitte stellen Sie unbedingt die entsprechenden Tarife "
                "zur Verfügung. Sie können die Tarife von der Webseite " +
                    ctx_.homepageUrl + " laden!",
                "Kalmora 3.75");
    userProvidersReadOk_ = sidefiles::LoadUserProviders(ctx_.dataDir, UserProviders, messages());
    // The entries as just read are the base of the first save: changeSinceStored compares memory
    // with this text to find what this program changed.
    stored_ = sidefiles::SerializeUserProviders(UserProviders);
}

TProviderClass::~TProviderClass() {
    // CurrentEntry points into UserProviders and owns nothing, so it is dropped before the entries
    // go.
    CurrentEntry = nullptr;
    sidefiles::ClearUserProviders(UserProviders);
}

IMessages* TProviderClass::messages() const { return ctx_.tools->Services.messages; }

void TProviderClass::message(const std::string& text, const std::string& caption) const {
    // Without a message service the text is dropped silently; callers carry on the same way in
    // both cases.
    if (IMessages* m = messages()) m->ProgMsgBox(text, caption, mkFehler, mbOK);
}

std::string TProviderClass::StripValue(std::string_view value) {
    // Everything from the first semicolon on is a remark, and all blanks go, not just the outer
    // ones: "Alpha Net, AN1 ; old" becomes "AlphaNet,AN1". A name that needs a blank is therefore
    // written with an underscore, which underscoreToSpace turns back for display.
    std::string s(value.substr(0, value.find(';')));
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

std::string TProviderClass::RemoveBlanks(std::string_view value) {
    std::string s(value);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

bool TProviderClass::ParseProviderTime(std::string_view text, std::int32_t& seconds) {
    seconds = 0;
    auto part = [&](std::size_t pos, std::int64_t max, std::int64_t& out) {
        // Reads two characters at positions 0 and 3; the separator between them is not looked at.
        // "08:30" gives 8 * 3600 + 30 * 60 = 30600. A minus in front of a pair is skipped, so
        // "-8:30" gives the same. "24:00" fails on the hour, and on failure `seconds` stays 0.
        if (text.size() < pos + 2) return false;
        std::string_view p = text.substr(pos, 2);
        if (!p.empty() && p[0] == '-') p.remove_prefix(1);
        return readInt(p, out) && out >= 0 && out <= max;
    };
    std::int64_t h = 0, m = 0;
    if (!part(0, 23, h) || !part(3, 59, m)) return false;
    seconds = static_cast<std::int32_t>(h * 3600 + m * 60);
    return seconds <= 86399;
}

std::uint16_t TProviderClass::DigitsToDayMask(std::string_view digits) { return DayMaskOfDigits(digits); }

// ---- catalogue ------------------------------------------------------------------------------

void TProviderClass::LoadTariffs(const IniDocument& ini, bool secondFile) {
    // New providers are gathered and sorted in `fresh` first and joined to the catalogue only
    // after their options and bands are read. Until then KeysAndNames holds just the providers
    // loaded earlier, which the duplicate test below relies on.
    std::vector<TKeyAndName> fresh;
    auto lines = ini.entries("PROVIDER");
    if (lines.size() > kMaxProviderLines) lines.resize(kMaxProviderLines);
    for (const auto& [name, raw] : lines) {
        std::string v = StripValue(raw);
        if (v.empty()) continue;
        TKeyAndName kn;
        auto comma = v.find(',');
        // "Alpha_Net,AN1" gives the name "Alpha_Net" and the key "AN1", the stem of the provider's
        // section names. Without a comma the whole value is the key and the name stays empty; such
        // a provider can be reached by index but not through IndexOfProvider.
        if (comma == std::string::npos) {
            kn.Key = v;
        } else {
            kn.Name = TFileIO::CutChars(v.substr(0, comma), kMaxNameChars);
            kn.Key = RemoveBlanks(v.substr(comma + 1));
        }
        if (kn.Key.empty()) continue;
        fresh.push_back(std::move(kn));
    }
    // Equal names keep their order in the file.
    std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });

    if (secondFile && !KeysAndNames.empty()) {
        for (auto& kn : fresh) {
            // IndexOfProvider returns the first match, so a second provider of the same name could
            // not be reached by name. If "Alpha" is taken, "Alpha_0" is tried, then "Alpha_1" and
            // so on. Names are compared with the providers already in the catalogue, not with the
            // rest of `fresh`.
            std::string suffix;
            int n = 0;
            auto taken = [&](const std::string& candidate) {
                return std::any_of(KeysAndNames.begin(), KeysAndNames.end(),
                                   [&](const TKeyAndName& c) { return c.Name == candidate; });
            };
            while (taken(kn.Name + suffix)) suffix = "_" + std::to_string(n++);
            kn.Name = TFileIO::CutChars(kn.Name + suffix, kMaxNameChars);
        }
    }

    for (const auto& kn : fresh) {
        // Runs after the renaming because readBands copies kn.Name into the bands. The three lists
        // get exactly one element per provider, even an empty band list; otherwise the shared
        // index would slip for all providers behind it.
        TProviderOptions opt;
        readOptions(ini, kn, opt);
        readFreeHoursRanges(ini, kn, opt);
        ProviderBandList weekday, weekend;
        readBands(ini, kn, "WERKTAG", weekday);
        readBands(ini, kn, "SASO", weekend);
        Options.push_back(std::move(opt));
        WeekdayBands.push_back(std::move(weekday));
        WeekendBands.push_back(std::move(weekend));
    }
    // Goes over all lists, including those of an earlier file; these are already in order and come
    // out unchanged.
    for (auto& list : WeekdayBands) sortBands(list);
    for (auto& list : WeekendBands) sortBands(list);
    KeysAndNames.insert(KeysAndNames.end(), fresh.begin(), fresh.end());

    if (secondFile && !fresh.empty()) {
        // `order` holds old positions in their new sequence: names A, C from the first file and B
        // from the second give {0, 2, 1}. The same order is applied to all four vectors, so an
        // index keeps meaning one provider. In the constructor this happens before the users'
        // entries are loaded, so no ProviderIndex goes stale.
        std::vector<std::size_t> order(KeysAndNames.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return KeysAndNames[a].Name < KeysAndNames[b].Name; });
        auto permute = [&](auto& v) {
            std::remove_reference_t<decltype(v)> out;
            out.reserve(v.size());
            for (auto i : order) out.push_back(std::move(v[i]));
            v = std::move(out);
        };
        permute(KeysAndNames);
        permute(Options);
        permute(WeekdayBands);
        permute(WeekendBands);
    }
}

void TProviderClass::readOptions(const IniDocument& ini, const TKeyAndName& kn, TProviderOptions& opt) const {
    // Amounts in the file are divided by the currency base: with a base of 100, a GRUNDBETRAG of
    // 995 becomes 9.95. Times and flags are taken undivided.
    const double cb = currencyBase_;
    auto cleaned = [&](const char* key, const char* def) {
        std::string v = StripValue(ini.value(kn.Key, key).value_or(""));
        return v.empty() ? std::string(def) : v;
    };
    // `def` stands in for a key that is missing or empty, `fallback` for a text that does not read
    // completely as a number, such as "5,00" with a comma.
    auto number = [&](const char* key, const char* def, double fallback) {
        double v;
        return readNumber(cleaned(key, def), v) ? v : fallback;
    };
    std::int64_t freeTime = 0;
    // Whole numbers only, and in seconds, since GetRemainingFreeTime hands the value out as
    // seconds: 36000 is ten hours. A text with decimals or a value beyond 32 bits counts as 0, no
    // free time.
    opt.FreeTime = readInt(cleaned("FREISTUNDEN", "0"), freeTime) && freeTime >= INT32_MIN && freeTime <= INT32_MAX
                       ? static_cast<std::int32_t>(freeTime)
                       : 0;
    opt.HolidayEvesAsWeekend = cleaned("OPTIONS", "YES") == "YES";
    opt.BaseFee = number("GRUNDBETRAG", "0", 0) / cb;
    opt.BaseConnectPrice = number("BASECONNECTPRICE", "0", 0) / cb;
    double limit = number("NOCOSTS", "-1", -1);
    // -1 means no limit and is kept undivided, because costLimitReachedToday tests for exactly -1.
    // Divided by a base of 100 it would be -0.01, a limit that is reached at once.
    opt.CostLimit = limit == -1 ? -1 : limit / cb;
    opt.CostsPerDay = std::max(0.0, number("COSTSPERDAY", "-1", 0)) / cb;
    opt.FreeHoursCosts = number("FreeHoursCosts", "0", 0) / cb;
    // These two flags are compared as they stand, without cleaning.
    opt.FreeHoursPerDay = ini.value(kn.Key, "FreeHoursPerDay").value_or("NO") == "YES";
    opt.ISDNDoubleCosts = ini.value(kn.Key, "ISDNDoubleCosts").value_or("NO") == "YES";
    // Values below -1 are raised to -1, which stands for not set in both of these fields;
    // GetTiming and GetTariffDetails act on a minimum time only if it is above 0.
    opt.Timing = std::max(-1.0, number("TIMING", "-1", -1));
    opt.MinConnectTime = std::max(-1.0, number("MinConnectTime", "-1", -1));
}

void TProviderClass::readBands(const IniDocument& ini, const TKeyAndName& kn, const char* suffix,
                               ProviderBandList& bands) const {
    // The key and the suffix form the section name, "AN1WERKTAG" for example. A line such as
    // "08:00-17:59/60/0.05" gives From 28800, To 64799, unit length 60 and unit price 0.05. The
    // fixed positions 5 and 11 are tested first, so the substr calls below stay within the text.
    auto lines = ini.entries(kn.Key + suffix);
    if (lines.size() > kMaxBandLines) lines.resize(kMaxBandLines);
    for (const auto& [name, raw] : lines) {
        std::string v = StripValue(raw);
        if (v.empty()) continue;
        if (v.size() < 12 || v[5] != '-' || v[11] != '/') {
            message("Der Providereintrag für Schlüssel " + kn.Key + " ist fehlerhaft! Providereintrag wird nicht gelesen!",
                    "Syntax Fehler");
            continue;
        }
        ProviderBand band;
        band.ProviderName = kn.Name;
        bool ok = ParseProviderTime(std::string_view(v).substr(0, 5), band.From);
        // The call stands left of && so that the end time is read even when the start time failed.
        ok = ParseProviderTime(std::string_view(v).substr(6, 5), band.To) && ok;
        if (ok) {
            // Makes the last minute count in full: 17:59 is 64740 and becomes 64799, one second
            // before a band that starts at 18:00. Without it 59 seconds would belong to neither
            // band.
            band.To += 59;
            std::string rest = v.substr(12);
            auto slash = rest.find('/');
            std::string unit = rest.substr(0, slash);
            std::string price = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            ok = readNumber(unit, band.UnitLength);
            ok = readNumber(price, band.UnitPrice) && ok;
        } else {
            band.From = band.To = 0;
        }
        // A reported line is still appended. If its unit length is 0, sortBands takes it out; a
        // unit of "60x" is reported but goes on as 60.
        if (!ok)
            message("Eintrag für Provider " + kn.Name + " ( " + kn.Key + suffix + " ) ist nicht korrekt.", "Syntax Fehler");
        bands.push_back(std::move(band));
    }
}

void TProviderClass::readFreeHoursRanges(const IniDocument& ini, const TKeyAndName& kn, TProviderOptions& opt) const {
    for (const auto& [name, v] : ini.entries(kn.Key + "FREEHOURSRANGE")) {
        // Expected is an optional list of day digits with a bar, then times and a value, as in
        // "23|08:00-17:59/0.5"; a second slash ends the value. Without a bar the range keeps its
        // default day mask. Unlike band lines, these are not run through StripValue, and a range
        // that does not read is left out without a message.
        ProviderFreeHoursRange r;
        auto bar = v.find('|');
        std::string after = v;
        if (bar != std::string::npos) {
            r.DayMask = DigitsToDayMask(std::string_view(v).substr(0, bar));
            after = v.substr(bar + 1);
        }
        auto dash = after.find('-');
        auto slash1 = after.find('/');
        if (dash == std::string::npos || slash1 == std::string::npos || slash1 < dash) continue;
        auto slash2 = after.find('/', slash1 + 1);
        bool ok = ParseProviderTime(std::string_view(after).substr(0, dash), r.From);
        ok = ParseProviderTime(std::string_view(after).substr(dash + 1, slash1 - dash - 1), r.To) && ok;
        std::string value = after.substr(slash1 + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash1 - 1);
        if (!ok || !readNumber(value, r.Value)) continue;
        // Both ends of a range are inclusive in IsInFreeHoursRange, so the end is moved to the
        // last second of its minute, as for bands.
        r.To += 59;
        opt.FreeHoursRanges.push_back(r);
    }
}

void TProviderClass::sortBands(ProviderBandList& bands) const {
    // A unit length of 0 gives nothing to charge by, so such bands must be gone before anything
    // looks up a band. The rest are ordered by the text of their start and end times; equal keys
    // keep the order of the file.
    std::erase_if(bands, [](const ProviderBand& b) { return b.UnitLength == 0; });
    for (auto& b : bands) b.SortKey = ctx_.tools->SecondsToTimeText(false, b.From) + " " + ctx_.tools->SecondsToTimeText(false, b.To);
    std::stable_sort(bands.begin(), bands.end(), [](const auto& a, const auto& b) { return a.SortKey < b.SortKey; });
}

std::vector<std::pair<std::string, int>> TProviderClass::FillProviderNames() const {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < ProviderCount(); ++i) out.emplace_back(underscoreToSpace(KeysAndNames[i].Name), i);
    return out;
}

bool TProviderClass::ProviderExists(const std::string& name) const {
    // Takes the name in its display form, with blanks; just the catalogue's side is converted from
    // underscores.
    std::string wanted = upper(name);
    return std::any_of(KeysAndNames.begin(), KeysAndNames.end(),
                       [&](const TKeyAndName& kn) { return upper(underscoreToSpace(kn.Name)) == wanted; });
}

int TProviderClass::IndexOfProvider(const std::string& name) const {
    if (name.empty()) return -1;
    // Both sides are brought to blanks and capitals, so "alpha_net" and "Alpha Net" find the same
    // provider. -1 for an empty or unknown name is also what an entry carries whose provider is
    // gone.
    std::string wanted = upper(underscoreToSpace(name));
    for (int i = 0; i < ProviderCount(); ++i)
        if (upper(underscoreToSpace(KeysAndNames[i].Name)) == wanted) return i;
    return -1;
}

std::string TProviderClass::GetProviderName(int index) const {
    return CheckProviderIndex(index) ? underscoreToSpace(KeysAndNames[index].Name) : "n/a";
}

std::int32_t TProviderClass::GetFreeHours(int index, const std::string& user) const {
    if (!CheckProviderIndex(index)) return 0;
    std::int32_t free = Options[index].FreeTime;
    // A user who shares the provider gets a part of the grant: 36000 seconds at 25 percent are
    // 9000, fractions of a second cut off. The product is formed in 64 bits because it can exceed
    // 32 bits before the division. GetGrantedFreeHours returns the undivided grant, and GetBaseFee
    // applies the same share to the fee.
    if (auto* e = FindUserProvider(user, index); e && e->ShareActive && e->SharePercent > 0)
        free = static_cast<std::int32_t>(static_cast<std::int64_t>(free) * e->SharePercent / 100);
    return free;
}

std::int32_t TProviderClass::GetGrantedFreeHours(int index) const {
    return CheckProviderIndex(index) ? Options[index].FreeTime : 0;
}

double TProviderClass::GetBaseFee(int index, const std::string& user) const {
    if (!CheckProviderIndex(index)) return 0;
    double fee = Options[index].BaseFee;
    if (auto* e = FindUserProvider(user, index); e && e->ShareActive && e->SharePercent > 0)
        fee = fee * e->SharePercent / 100;
    return fee;
}

double TProviderClass::GetBaseConnectPrice(int i) const { return CheckProviderIndex(i) ? Options[i].BaseConnectPrice : 0; }
double TProviderClass::GetCostsPerDay(int i) const { return CheckProviderIndex(i) ? Options[i].CostsPerDay : 0; }
double TProviderClass::GetFreeHoursCosts(int i) const { return CheckProviderIndex(i) ? Options[i].FreeHoursCosts : 0; }
bool TProviderClass::GetFreeHoursPerDay(int i) const { return CheckProviderIndex(i) && Options[i].FreeHoursPerDay; }
bool TProviderClass::GetISDNDoubleCosts(int i) const { return CheckProviderIndex(i) && Options[i].ISDNDoubleCosts; }
// An unknown index gives -1 here and not 0: a limit of 0 would count as reached at once.
double TProviderClass::GetCostLimit(int i) const { return CheckProviderIndex(i) ? Options[i].CostLimit : -1; }

double TProviderClass::GetTiming(int index, double duration) const {
    if (!CheckProviderIndex(index)) return -1;
    const auto& o = Options[index];
    // With a minimum of 60, a connection of 45 seconds has no timing (-1), one of 60 seconds has
    // it. A duration of 0 or less skips the test and returns the timing as configured.
    if (duration > 0 && o.MinConnectTime > 0 && duration < o.MinConnectTime) return -1;
    return o.Timing;
}

void TProviderClass::GetTaktInfo(int index, double duration, double& timing, double& unitLength) const {
    timing = GetTiming(index, duration);
    // The first of today's bands in sort order supplies the unit length; a day without bands gives
    // 0.
    ProviderBandList today;
    GetBandsOfDay(DateTextOf(clock().now()), index, today);
    unitLength = today.empty() ? 0 : today.front().UnitLength;
}

void TProviderClass::GetBandsOfDay(const std::string& date, int index, ProviderBandList& bands) const {
    bands.clear();
    if (!CheckProviderIndex(index)) return;
    int d = 0, m = 0, y = 0;
    // A date that does not read has day number 0 and is treated as a weekday, unless one of the
    // holiday callbacks says otherwise.
    const bool valid = splitDate(date, d, m, y);
    const int dow = valid ? DayOfWeekOf(y, m, d) : 0;
    const bool weekend = dow == 1 || dow == 7;
    bool holiday = (ctx_.isHoliday && ctx_.isHoliday(date)) || (ctx_.holidaySwitch && ctx_.holidaySwitch());
    // Each step fills `bands` only if the one before left it empty. 24 December on a Tuesday takes
    // the weekend bands if the option is on, and the weekday bands if the provider has no weekend
    // ones. On a Saturday, Sunday or holiday there is no such way back: the list stays empty and
    // the callers have to cope with that.
    if (valid && m == 12 && (d == 24 || d == 31) && Options[index].HolidayEvesAsWeekend) bands = WeekendBands[index];
    if (bands.empty() && (holiday || weekend)) bands = WeekendBands[index];
    if (bands.empty() && !holiday && !weekend) bands = WeekdayBands[index];
}

bool TProviderClass::IsInFreeHoursRange(int index, const std::string& date, std::int32_t second, bool holiday) const {
    // A provider without ranges grants its free hours at any time, so the answer is true and not
    // false; an unknown index gets the same answer.
    if (!CheckProviderIndex(index) || Options[index].FreeHoursRanges.empty()) return true;
    bool listed = ctx_.isHoliday && ctx_.isHoliday(date);
    // Holidays are looked up as day number 8. If the caller passed `holiday` and no such range
    // fits, the ranges of day 1 count as well. The mask is tested by bit number, so day 3 needs
    // the bit with the value 8.
    int day = (holiday || listed) ? 8 : ProviderDayOfWeek(date);
    auto matches = [&](int dayNo) {
        for (const auto& r : Options[index].FreeHoursRanges)
            if ((r.DayMask & (1u << dayNo)) && r.From <= second && second <= r.To) return true;
        return false;
    };
    if (matches(day)) return true;
    return holiday && matches(1);
}

// ---- users' entries ---------------------------------------------------------------------------

TUserProviderEntry* TProviderClass::FindUserProvider(const std::string& user, int index) const {
    // The user name must match exactly, capitals included. The pointer belongs to UserProviders;
    // since the list holds unique_ptrs, it survives other entries being added or removed and ends
    // with its own entry.
    for (const auto& e : UserProviders)
        if (e->UserName == user && e->ProviderIndex == index) return e.get();
    return nullptr;
}

TUserProviderEntry* TProviderClass::FindUserProviderByName(const std::string& user, const std::string& name) const {
    return FindUserProvider(user, IndexOfProvider(name));
}

namespace {

// The year values (free time left, month costs) of `text`'s entries as `from` holds them, for the
// entries and years both have.
std::string withValuesOf(const std::string& text, const std::optional<std::string>& from) {
    // Without file content there are no values to take over, and `text` goes back as it is.
    // Otherwise its set of entries and years stays, and just the figures of matching ones are
    // replaced.
    if (!from) return text;
    TUserProviderList entries, values;
    sidefiles::ParseUserProviders(text, entries);
    sidefiles::ParseUserProviders(*from, values);
    for (auto& e : entries)
        for (const auto& v : values)
            if (sidefiles::ProviderEntryKey(*v) == sidefiles::ProviderEntryKey(*e))
                for (auto& y : e->Years)
                    for (const auto& w : v->Years)
                        if (w.Year == y.Year) {
                            y.FreeLeft = w.FreeLeft;
                            y.MonthCosts = w.MonthCosts;
                        }
    return sidefiles::SerializeUserProviders(entries);
}

} // namespace

paths::FileChange TProviderClass::changeSinceStored() const {
    // The grants, the base and memory's text are copied into the function, so it reads nothing of
    // this object's lists when it runs. handing_ is shared with it: that is how the staged change
    // gets back to changeStaged.
    sidefiles::ProviderGrants grants;
    for (const auto& e : UserProviders) grants[sidefiles::ProviderEntryKey(*e)] = GetFreeHours(e->ProviderIndex, e->UserName);
    // Made where the change is staged (the calling thread), with what the file holds then.
    return [base = stored_, mine = sidefiles::SerializeUserProviders(UserProviders), grants = std::move(grants),
            handing = handing_](const std::optional<std::string>& now) -> std::optional<std::string> {
        // What this program's changes so far left in the file: the base of this one. A change
        // that never reached the file (failed on the disk's thread) leaves its bookings in
        // memory, still to be written: the base is what the file held before it.
        std::string from = base;
        std::optional<std::string> rollback;
        if (handing->last) {
            const HandedChange& last = *handing->last;
            const bool holds = now && *now == last.result;
            // A last change without a mark counts as landed. So there are three cases: landed
            // keeps `base`; not landed and not in `now` means it was lost, and its rollback
            // becomes the base; not landed but present in `now` means it is still waiting, and
            // this change builds on it.
            const bool landed = !last.mark || last.mark->Passed(DiskState::InPlace);
            if (!holds && !landed) from = last.rollback;
            // Staged behind the last one, which this one makes needless: neither landed yet.
            if (holds && !landed) rollback = last.rollback;
        }
        // In the other cases the rollback describes the file just before this change: the base's
        // entries with the figures the file holds now.
        if (!rollback) rollback = withValuesOf(from, now);
        // `entries` starts from the file and not from memory, so bookings by another program are
        // in it before the merge. With no file it starts empty.
        TUserProviderList entries, before, after;
        // A damaged file keeps what could be read of it (a copy of it lies aside).
        if (now) sidefiles::ParseUserProviders(*now, entries);
        sidefiles::ParseUserProviders(from, before);
        sidefiles::ParseUserProviders(mine, after);
        sidefiles::MergeUserProviders(entries, before, after, grants);
        std::string result = sidefiles::SerializeUserProviders(entries);
        // Parked as staged, with no mark yet. It becomes `last` in changeStaged, after
        // ChangeUserProviders has reported success; a failed save leaves `last` untouched.
        handing->staged = HandedChange{mine, result, std::move(*rollback), nullptr};
        return result;
    };
}

void TProviderClass::changeStaged() {
    // `staged` is filled when the change function runs; without it there is no result to take
    // over.
    if (!handing_->staged) return;
    HandedChange change = std::move(*handing_->staged);
    handing_->staged.reset();
    // What another program booked meanwhile is in the file now: memory takes it, so that the
    // free time and costs this program meters next are what is left. A value this program
    // changed since the change was made stays as it is.
    TUserProviderList mine, result;
    sidefiles::ParseUserProviders(change.mine, mine);
    sidefiles::ParseUserProviders(change.result, result);
    auto find = [](const TUserProviderList& list, const std::string& key) -> const TUserProviderEntry* {
        for (const auto& e : list)
            if (sidefiles::ProviderEntryKey(*e) == key) return e.get();
        return nullptr;
    };
    auto yearIn = [](const TUserProviderEntry& e, std::int16_t year) -> const TUserProviderEntryForYear* {
        for (const auto& y : e.Years)
            if (y.Year == year) return &y;
        return nullptr;
    };
    for (auto& e : UserProviders) {
        const std::string key = sidefiles::ProviderEntryKey(*e);
        const TUserProviderEntry* m = find(mine, key);
        const TUserProviderEntry* r = find(result, key);
        // Entries and years are only matched here, never added or removed: what is missing on
        // either side leaves memory as it is.
        if (!m || !r) continue;
        for (auto& y : e->Years) {
            const TUserProviderEntryForYear* my = yearIn(*m, y.Year);
            const TUserProviderEntryForYear* ry = yearIn(*r, y.Year);
            if (!my || !ry) continue;
            for (std::size_t i = 0; i < 12; ++i) {
                // If 5.00 was handed over, the result holds 6.50 and memory still 5.00, memory
                // takes 6.50. If memory has moved on to 5.20 meanwhile, it keeps 5.20, and the
                // next save carries the difference.
                if (y.FreeLeft[i] == my->FreeLeft[i]) y.FreeLeft[i] = ry->FreeLeft[i];
                if (y.MonthCosts[i] == my->MonthCosts[i]) y.MonthCosts[i] = ry->MonthCosts[i];
            }
        }
    }
    // Comes after the loop on purpose: stored_ is written from the updated memory, so figures
    // taken over from the file are not counted as this program's own changes next time.
    handing_->last = std::move(change);
    // Handed to the disk: the next change is what this program changes after this one.
    stored_ = sidefiles::SerializeUserProviders(UserProviders);
}

void TProviderClass::HandedToDisk(DiskMarkRef mark) {
    // Has to be called after the save the mark belongs to, because `last` is set there. A second
    // mark for the same change is ignored.
    if (handing_->last && !handing_->last->mark) handing_->last->mark = std::move(mark);
}

bool TProviderClass::SaveUserProviders(bool tell) {
    if (ctx_.tools->InGoneDataFolder(ctx_.dataDir.string())) return false; // told once there
    // Entry numbers follow the list position and are renewed before the text is made:
    // AddUserProvider leaves -1, and a removed entry leaves a gap.
    for (std::size_t i = 0; i < UserProviders.size(); ++i) UserProviders[i]->EntryNo = static_cast<std::int32_t>(i);
    // A change staged by an earlier attempt that failed must not be taken for the result of this
    // one.
    handing_->staged.reset();
    // On failure stored_ stays as it was, so the unsaved differences are part of the next save.
    if (!sidefiles::ChangeUserProviders(ctx_.dataDir, changeSinceStored(), tell ? messages() : nullptr)) return false;
    changeStaged();
    return true;
}

bool TProviderClass::SaveMonthUsage(const FileWriter& write) {
    // Same steps as SaveUserProviders, but through the caller's writer and without messages: the
    // caller learns of a failure from the result alone.
    for (std::size_t i = 0; i < UserProviders.size(); ++i) UserProviders[i]->EntryNo = static_cast<std::int32_t>(i);
    handing_->staged.reset();
    if (!sidefiles::ChangeUserProviders(ctx_.dataDir, changeSinceStored(), nullptr, write)) return false;
    changeStaged();
    return true;
}

std::vector<int> TProviderClass::ProviderEntriesOf(const std::string& userName) const {
    std::vector<int> out;
    for (const auto& e : UserProviders)
        if (e->UserName == userName) out.push_back(e->ProviderIndex);
    return out;
}

void TProviderClass::AddUserProvider(const std::string& user, const std::string& providerName) {
    // A user has a provider once at most by this way; a repeated call changes and saves nothing.
    if (providerName.empty() || HasUserProviderByName(user, providerName)) return;
    auto e = std::make_unique<TUserProviderEntry>();
    e->UserName = user;
    e->ProviderName = providerName;
    e->ProviderIndex = IndexOfProvider(providerName);
    // Replaced by the list position when the save below runs. The entry starts without years;
    // yearItem adds one when it is first needed.
    e->EntryNo = -1;
    e->FollowBillingPeriods = 1;
    e->RefillDay = 1;
    e->DoubleWhenBundled = 1;
    UserProviders.push_back(std::move(e));
    SaveUserProviders();
}

void TProviderClass::AppendUserProvider(std::unique_ptr<TUserProviderEntry> entry) {
    // Takes ownership of `entry`, which must not be null. Name, index and duplicates are not
    // checked, so the caller has to set them up.
    entry->EntryNo = static_cast<std::int32_t>(UserProviders.size());
    UserProviders.push_back(std::move(entry));
    SaveUserProviders();
}

void TProviderClass::RemoveUserProvider(const TUserProviderEntry* entry) {
    // The entry is found by its address, not its contents. If it is not in the list nothing is
    // saved; afterwards the caller's pointer is dead, which is why CurrentEntry is cleared before
    // the erase.
    auto it = std::find_if(UserProviders.begin(), UserProviders.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == UserProviders.end()) return;
    if (CurrentEntry == entry) CurrentEntry = nullptr;
    UserProviders.erase(it);
    SaveUserProviders();
}

void TProviderClass::DeleteUserProviders(const std::string& user) {
    std::erase_if(UserProviders, [&](const auto& e) {
        if (e->UserName != user) return false;
        // Done inside the predicate, while the entry still exists and its address can be compared.
        if (CurrentEntry == e.get()) CurrentEntry = nullptr;
        return true;
    });
    SaveUserProviders();
}

void TProviderClass::ValidateUserProviders() {
    // Without a catalogue (tariff files missing or unreadable) nothing can be resolved: every
    // entry stays as it is. An entry whose provider is gone keeps its history with index -1.
    if (KeysAndNames.empty()) return;
    bool changed = false;
    for (auto& e : UserProviders) {
        // The name is the lasting reference: indexes follow the sorted catalogue and shift when a
        // provider is added or dropped in the ini files.
        int index = IndexOfProvider(e->ProviderName);
        if (index != e->ProviderIndex) {
            e->ProviderIndex = index;
            changed = true;
        }
    }
    // A damaged "Provider.dat" is not overwritten at start-up.
    if (changed && userProvidersReadOk_) SaveUserProviders();
}

void TProviderClass::SelectUserProvider(const std::string& user, bool select, int index) {
    // Deselecting and a failed search both leave CurrentEntry null, so a caller cannot go on with
    // the entry selected before.
    CurrentEntry = select ? FindUserProvider(user, index) : nullptr;
}

void TProviderClass::SelectUserProviderByName(const std::string& user, bool select, const std::string& name) {
    CurrentEntry = select ? FindUserProviderByName(user, name) : nullptr;
}

bool TProviderClass::IsCurrentUserProvider(const std::string& user, int index) const {
    // An index of -1 accepts whichever provider of this user is selected.
    return CurrentEntry && CurrentEntry->UserName == user && (index == -1 || CurrentEntry->ProviderIndex == index);
}

int TProviderClass::GetUserProviderIndex(const std::string& user, int n) const {
    // `n` counts from 0 and falls only on this user's entries, since && stops at another user's
    // name. With entries of A, B, A the call (A, 1) returns the third. A negative `n` never
    // reaches 0 and gives -1.
    for (const auto& e : UserProviders)
        if (e->UserName == user && n-- == 0) return e->ProviderIndex;
    return -1;
}

std::string TProviderClass::GetUserProviderName(const std::string& user, int index) const {
    auto* e = FindUserProvider(user, index);
    return e ? e->ProviderName : std::string();
}

std::vector<TUserProviderEntry*> TProviderClass::GetUserProviderList(const std::string& user) const {
    std::vector<TUserProviderEntry*> out;
    for (const auto& e : UserProviders)
        if (e->UserName == user) out.push_back(e.get());
    return out;
}

std::vector<std::pair<std::string, int>> TProviderClass::GetUserProviders(const std::string& user) const {
    std::vector<std::pair<std::string, int>> out;
    for (auto* e : GetUserProviderList(user)) out.emplace_back(e->ProviderName, e->ProviderIndex);
    return out;
}

int TProviderClass::CountUserProviders(const std::string& user) const {
    return static_cast<int>(GetUserProviderList(user).size());
}

bool TProviderClass::HasUserProviderByName(const std::string& user, const std::string& name) const {
    return FindUserProviderByName(user, name) != nullptr;
}

bool TProviderClass::GetChannelBundling(const std::string& user, int index) const {
    auto* e = FindUserProvider(user, index);
    return e && e->DoubleWhenBundled;
}

void TProviderClass::SetChannelBundling(const std::string& user, int index, bool value) {
    if (auto* e = FindUserProvider(user, index)) {
        e->DoubleWhenBundled = value ? 1 : 0;
        SaveUserProviders();
    }
}

void TProviderClass::SetRefillDay(const std::string& user, int index, std::int32_t day) {
    // Saves only if the day differs, so setting the same value again does not touch the file.
    if (auto* e = FindUserProvider(user, index); e && e->RefillDay != day) {
        e->RefillDay = day;
        SaveUserProviders();
    }
}

void TProviderClass::SetPeriodsAsPhoneBill(const std::string& user, int index, bool value) {
    // Compared as a yes or no: any stored value other than 0 counts as true and is left alone when
    // `value` is true.
    if (auto* e = FindUserProvider(user, index); e && (e->FollowBillingPeriods != 0) != value) {
        e->FollowBillingPeriods = value ? 1 : 0;
        SaveUserProviders();
    }
}

bool TProviderClass::GetFreeHoursAssigned(const std::string& user, int index) const {
    auto* e = FindUserProvider(user, index);
    return e && e->FreeHoursAssigned;
}

// ---- free time and monthly costs ----------------------------------------------------------------

TUserProviderEntryForYear& TProviderClass::yearItem(TUserProviderEntry& e, int year, bool saveWhenNew, bool* added) {
    // The reference returned points into e.Years and holds until another year is added to this
    // entry. A save in between does no harm, since changeStaged alters figures in place. `added`
    // tells AddMonthUsage that the figures are still untouched.
    if (added) *added = false;
    for (auto& y : e.Years)
        if (y.Year == year) return y;
    e.Years.push_back(TUserProviderEntryForYear::New(static_cast<std::int16_t>(year)));
    if (added) *added = true;
    TUserProviderEntry* keep = &e;
    // A new year's entry holds nothing yet: one that cannot be written now loses nothing, and the
    // save that books on it (a store, a change) tells its own failure, once.
    if (saveWhenNew) SaveUserProviders(false);
    return keep->Years.back();
}

bool TProviderClass::freeTimePeriod(const TUserProviderEntry& e, int month, int year, const std::string& date,
                                    int& outMonth, int& outYear) const {
    // Either the billing period passed in is used, or the period is named after the month in which
    // it ends. With RefillDay 15, 10.12.2024 belongs to 12/2024 and 20.12.2024 to 1/2025. True
    // guarantees a month from 1 to 12, so callers may index with month - 1.
    if (e.FollowBillingPeriods) {
        outMonth = month;
        outYear = year;
    } else {
        int d, m, y;
        if (!splitDate(date, d, m, y)) return false;
        if (d >= e.RefillDay) {
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
        outMonth = m;
        outYear = y;
    }
    return outMonth >= 1 && outMonth <= 12;
}

void TProviderClass::GetRemainingFreeTime(int month, int year, const std::string& user, int index,
                                          std::int32_t& freeSeconds, const std::string& date) {
    freeSeconds = 0;
    auto* e = FindUserProvider(user, index);
    if (!e) return;
    if (GetFreeHoursPerDay(index)) {
        // A grant per day is worked out from today's online time and not stored: 3600 granted and
        // 4000 used leave 0, not -400. Without the callback nothing counts as used.
        std::int32_t grant = GetFreeHours(index, user);
        std::int32_t used = ctx_.onlineTimeOfDay ? ctx_.onlineTimeOfDay(user, index, date, grant) : 0;
        freeSeconds = std::max(0, grant - used);
        return;
    }
    int m, y;
    if (!freeTimePeriod(*e, month, year, date, m, y)) return;
    // Asking about a year the entry does not have yet adds it and saves, so this is not a pure
    // query. A stored -1 means that nothing was metered in that period, and the full grant, after
    // sharing, is still there.
    std::int32_t left = yearItem(*e, y, true).FreeLeft[m - 1];
    freeSeconds = left == -1 ? GetFreeHours(index, user) : left;
}

void TProviderClass::GetRemainingFreeTimeByName(int month, int year, const std::string& user, const std::string& name,
                                                std::int32_t& freeSeconds, const std::string& date) {
    GetRemainingFreeTime(month, year, user, IndexOfProvider(name), freeSeconds, date);
}

void TProviderClass::GetRemainingFreeTimeAt(int month, int year, const std::string& user, int index,
                                            std::int32_t& freeSeconds, const LocalDateTime& date) {
    GetRemainingFreeTime(month, year, user, index, freeSeconds, DateTextOf(date));
}

void TProviderClass::SetPeriodValue(int month, int year, const std::string& user, int index, std::int32_t freeLeft,
                                    const std::string& date, bool save) {
    auto* e = FindUserProvider(user, index);
    // With a grant per day there is no period value to store; GetRemainingFreeTime would not read
    // it.
    if (!e || GetFreeHoursPerDay(index)) return;
    int m, y;
    if (!freeTimePeriod(*e, month, year, date, m, y)) return;
    yearItem(*e, y, false).FreeLeft[m - 1] = freeLeft;
    if (save) SaveUserProviders();
}

void TProviderClass::SetPeriodValueByName(int month, int year, const std::string& user, const std::string& name,
                                          std::int32_t freeLeft, const std::string& date) {
    SetPeriodValue(month, year, user, IndexOfProvider(name), freeLeft, date);
}

void TProviderClass::AddMonthUsage(int month, int year, const std::string& user, int index, double amount, bool save) {
    auto* e = FindUserProvider(user, index);
    if (!e || month < 1 || month > 12) return;
    bool added = false;
    auto& item = yearItem(*e, year, false, &added);
    // Touches just the month booked on, and just in a year added by this call: its free time is
    // set to the full grant. In a year that was there already, the free time is left alone.
    if (added) item.FreeLeft[month - 1] = GetFreeHours(index, user);
    // `month` and `year` are used as passed, without freeTimePeriod, so costs and free time of one
    // connection can lie in different months. `amount` may be negative to take a booking back, but
    // a total never goes below 0: 2.00 less 3.00 gives 0. With `save` false the booking waits in
    // memory for a later save.
    item.MonthCosts[month - 1] += amount;
    if (item.MonthCosts[month - 1] < 0) item.MonthCosts[month - 1] = 0;
    if (save) SaveUserProviders();
}

void TProviderClass::GetMonthValues(int /*month*/, int year, const std::string& user, std::array<double, 12>& values,
                                    int index) const {
    values.fill(0);
    for (const auto& e : UserProviders) {
        // -1 adds up all providers of the user: 3.00 and 4.50 in March give values[2] = 7.50. The
        // whole year is returned whatever month is passed.
        if (e->UserName != user || (index != -1 && e->ProviderIndex != index)) continue;
        for (const auto& y : e->Years) {
            if (y.Year != year) continue;
            for (int m = 0; m < 12; ++m) values[m] += y.MonthCosts[m];
            break;
        }
    }
}

double TProviderClass::GetMonthValue(int month, int year, const std::string& user, int index) const {
    std::array<double, 12> v;
    GetMonthValues(month, year, user, v, index);
    return month >= 1 && month <= 12 ? v[month - 1] : 0;
}

void TProviderClass::ClearYearValues(int year, const std::string& user, int index) {
    for (auto& e : UserProviders) {
        if (e->UserName != user || (index != -1 && e->ProviderIndex != index)) continue;
        for (auto& y : e->Years) {
            if (y.Year != year) continue;
            // Clears costs only; the free time left stays. Nothing is saved here, so the file
            // keeps the old figures until the next save.
            y.MonthCosts.fill(0);
            break;
        }
    }
}

// ---- tariff texts -----------------------------------------------------------------------------

bool TProviderClass::costLimitReachedToday(const std::string& user, int index, double amount) const {
    double limit = GetCostLimit(index);
    // Must come first: a limit of -1 would otherwise be reached by any amount.
    if (limit == -1) return false;
    auto now = clock().now();
    std::int32_t period = 0, year = 0;
    ctx_.tools->GetPeriodOfDate(DateTextOf(now), period, year);
    std::array<double, 12> values;
    // This provider's limit is held against what the user spent with all providers in the current
    // period, hence the -1. Reaching the limit exactly is enough: 48 spent and 2 more against a
    // limit of 50 gives true.
    GetMonthValues(period, year, user, values, -1);
    double month = period >= 1 && period <= 12 ? values[period - 1] : 0;
    return month + amount >= limit;
}

const ProviderBand* TProviderClass::bandNow(const std::string& user, int index, double amount, const char* limitText,
                                            ProviderBandList& today, std::string& text) const {
    // The limit comes before the search for a band, so the limit text also appears on a day
    // without one. `text` is set only when null is returned. The band lies inside `today`, which
    // the caller must therefore keep alive and unchanged while using it.
    if (costLimitReachedToday(user, index, amount)) {
        text = limitText;
        return nullptr;
    }
    auto now = clock().now();
    GetBandsOfDay(DateTextOf(now), index, today);
    int b = FindBand(today, now.secondOfDay());
    if (b < 0) {
        text = "ERROR";
        return nullptr;
    }
    return &today[b];
}

void TProviderClass::GetTariffText(const std::string& user, bool bundling, double amount, std::string& text) const {
    text.clear();
    if (!CurrentEntry) return;
    const int index = CurrentEntry->ProviderIndex;
    const int factor = bundling && CurrentEntry->DoubleWhenBundled ? 2 : 1;
    ProviderBandList today;
    const ProviderBand* band = bandNow(user, index, amount, "gebührenfrei", today, text);
    if (!band) return;
    const double freeCosts = GetFreeHoursCosts(index);
    const auto& tools = *ctx_.tools;
    // The price per day is shown only if nothing is charged per unit, that is with neither a unit
    // price nor free hours costs. Otherwise free hours costs, if set, take the place of the band's
    // price; 0.03 with bundling is shown as 0.06.
    if (!(GetCostsPerDay(index) > 0) || band->UnitPrice > 0 || freeCosts > 0) {
        double price = freeCosts > 0 ? freeCosts : band->UnitPrice;
        text = fixedText(band->UnitLength, 2, tools.Locale.DecimalSeparator) + " Sek./" + tools.CostText4(factor * price);
    } else {
        text = tools.MoneyToText(false, GetCostsPerDay(index)) + " pro Tag";
    }
}

void TProviderClass::GetTariffDetails(const std::string& user, bool bundling, double amount, std::string& text) const {
    text.clear();
    if (!CurrentEntry) return;
    const int index = CurrentEntry->ProviderIndex;
    const bool doubled = bundling && CurrentEntry->DoubleWhenBundled && !GetISDNDoubleCosts(index);
    const int factor = doubled ? 2 : 1;
    const auto& tools = *ctx_.tools;
    const char sep = tools.Locale.DecimalSeparator;
    const std::string bundlingText = doubled ? "(ISDN Kanalbündelung)" : "";
    // A duration of -1 skips the minimum time in GetTiming, so the timing is described even though
    // no connection length is known here.
    const double timing = GetTiming(index, -1);
    const double connect = GetBaseConnectPrice(index);
    const std::string startText =
        connect != 0 ? blanks::trimmed(tools.MoneyToText(false, connect)) + " zu Beginn der Verbindung" : "";
    ProviderBandList today;
    const ProviderBand* band = bandNow(user, index, amount, "gebührenfrei, da Gebührengrenze überschritten.", today, text);
    if (!band) return;
    const double freeCosts = GetFreeHoursCosts(index);
    // The same choice as in GetTariffText, put the other way round: price per day first, price per
    // unit after it.
    if (GetCostsPerDay(index) > 0 && !(band->UnitPrice > 0) && !(freeCosts > 0)) {
        text = tools.MoneyToText(false, GetCostsPerDay(index)) + " pro Tag " + startText;
        return;
    }
    const double price = freeCosts > 0 ? freeCosts : band->UnitPrice;
    std::string timingText;
    if (timing > 0) {
        timingText = "im " + fixedText(timing, 4, sep) + " Sekundentakt";
        const double minTime = CheckProviderIndex(index) ? Options[index].MinConnectTime : -1;
        if (minTime > 0) timingText += " ab der " + fixedText(minTime, 4, sep) + " Sekunde";
    }
    text = fixedText(band->UnitLength, 4, sep) + " Sek./" + tools.MoneyToText4(false, factor * price) + " " +
           bundlingText + " " + timingText + " " + startText;
}

// ---- cost computation -------------------------------------------------------------------------

bool TProviderClass::CalcConnectionCosts(const std::string& user, const std::string& startDate,
                                         const std::string& nextDate, bool holiday, std::int32_t startSecond,
                                         std::int32_t endSecond, double& total, double& singleChannel,
                                         std::int32_t& units, std::int32_t& providerIndex, std::int32_t& freeUsed,
                                         std::int32_t& freeUsedBeforeMidnight, std::int32_t freeAvailable,
                                         std::int32_t freeNextPeriod, std::int32_t& secondsLeft, std::int32_t& percent,
                                         std::string& displayName, bool bundling, double monthCosts,
                                         bool& limitReached, ProviderBandList& bands, std::int32_t& bandIndex,
                                         bool secondChannel) {
    // All results are reset before the first return, so a caller who gets true for a missing
    // provider finds zero costs and not old values. -99 and -1 mark seconds left and free time
    // before midnight as not worked out.
    bands.clear();
    bandIndex = -1;
    // The selection stays after the call, so the tariff texts then speak of this provider.
    // `providerIndex` is read here and written back below from the entry actually used.
    if (!IsCurrentUserProvider(user, providerIndex)) SelectUserProvider(user, true, providerIndex);
    freeUsedBeforeMidnight = -1;
    displayName.clear();
    total = singleChannel = 0;
    units = freeUsed = 0;
    secondsLeft = -99;
    percent = 0;
    limitReached = false;
    if (!CurrentEntry) return true;
    providerIndex = CurrentEntry->ProviderIndex;
    // An entry whose provider left the catalogue is priced like no entry.
    if (!CheckProviderIndex(providerIndex)) return true;
    const int index = providerIndex;

    // An end before the start lies on the next day: 86000 to 100 ends at 86500, a length of 500
    // seconds. This serves the minimum time in GetTiming; the walk gets the original seconds
    // together with both dates.
    std::int32_t end = endSecond < startSecond ? endSecond + 86400 : endSecond;
    ProviderCostInput in;
    in.Options = &Options[index];
    in.DoubleWhenBundled = CurrentEntry->DoubleWhenBundled != 0;
    in.StartDate = startDate;
    in.NextDate = nextDate;
    in.StartSecond = startSecond;
    in.EndSecond = endSecond;
    in.FreeAvailable = freeAvailable;
    in.FreeNextPeriod = freeNextPeriod;
    in.Bundling = bundling;
    in.MonthCosts = monthCosts;
    in.SecondChannel = secondChannel;
    in.Timing = GetTiming(index, std::abs(static_cast<double>(end) - startSecond));
    in.CostLimit = GetCostLimit(index);
    // Bands are looked up by date because the two sides of midnight can differ, Friday and
    // Saturday for example. The callbacks refer to this object and are meant for the call below.
    in.BandsOfDay = [this, index](const std::string& date) {
        ProviderBandList list;
        GetBandsOfDay(date, index, list);
        return list;
    };
    in.InFreeHoursRange = [this, index, holiday](const std::string& date, std::int32_t second) {
        return IsInFreeHoursRange(index, date, second, holiday);
    };

    ProviderCostResult r = WalkProviderCosts(in);
    // These three are handed out even if the walk fails; the costs and times then keep the reset
    // values from above.
    bands = std::move(r.Bands);
    bandIndex = r.BandIndex;
    limitReached = r.LimitReached;
    if (!r.Ok) {
        const auto& tools = *ctx_.tools;
        // The remainder turns seconds counted past midnight back into a time of day: 86500 becomes
        // 100, that is 00:01:40.
        message("Für den Bereich " + tools.SecondsToTimeText(true, startSecond % 86400) + " - " +
                    tools.SecondsToTimeText(true, r.EffectiveEnd % 86400) +
                    " existiert kein gültiger Provider - Tarifeintrag. Eintrag wird nicht gespeichert.",
                "Fehler in Tarifstruktur");
        return false;
    }
    total = r.Total;
    singleChannel = r.SingleChannel;
    units = r.Units;
    freeUsed = r.FreeUsed;
    freeUsedBeforeMidnight = r.FreeUsedBeforeMidnight;
    secondsLeft = r.SecondsLeft;
    percent = r.Percent;
    displayName = r.DisplayName;
    return true;
}

} // namespace kalmora
