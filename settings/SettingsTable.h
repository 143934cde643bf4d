#pragma once
// The one table of the plain settings values: for each value its section, name, stored
// form, default, the fall-back for an unreadable text, its range rule and the field of
// TIniEntries it fills. The loader and the saver both walk this table; what cannot be a
// row (lists, the event names, the least-cost-routing tree, the list columns) is code in
// SettingsSections.cpp built from the same conversions.
//
// Values are texts in either store. Reading takes the raw text and converts it here, so
// the rules do not depend on a store's own number parsing.

#include "settings/TIniEntries.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalmora {

class TSettingsStore;

namespace settings {

// ---- stored forms -------------------------------------------------------------------

enum class Form : std::uint8_t {
    YesNo,     // "YES"/"NO"; true exactly for "YES"
    OneZero,   // "1"/"0"; true for "1", another whole number false, no number: fall-back
    Integer,   // decimal
    Real,      // decimal with a point, written with five decimals
    Fixed2,    // read as Real, written with two decimals
    Fixed4,    // read as Real, written with four decimals
    Text,
    Hex3,      // hexadecimal, written upper case with at least three digits
    Priority,  // thread-priority name, held as its position 0..6
    Percent,   // whole percent, held as a fraction
    Minutes,   // whole minutes, held in seconds
    ComPort,   // "COM n"
    Colour,    // a colour name ("clRed") or a number ("$000000FF", "255")
};

// What a text that is no number gives (integer-like forms).
enum class NotNumber : std::uint8_t {
    LeadingDigits,  // the value of its leading digits, 0 when it has none
    Default,        // the value's default
    Value,          // a fall-back of its own (ValueRow::notNumberValue)
};

// The range rule applied after reading a number.
enum class Range : std::uint8_t {
    None,
    Clamp,         // into lo..hi
    OutsideGives,  // outside lo..hi gives outsideValue
    ShowState,     // other than 2, 3 or 5 gives 5
};

// Defaults that depend on the moment or the source of the load.
enum class DynamicDefault : std::uint8_t {
    None,
    Now,            // the current date-time
    ScreenWide,     // true when the screen is wider than 640 pixels
    HomePageStart,  // the program's home page followed by "/welcome.htm"
    Tax,            // registry 19, INI file 16
    TimeServer,     // a public time server, one for each source
};

enum RowFlags : std::uint16_t {
    rfNone = 0,
    rfEmptyIsMissing = 1 << 0,      // an empty text gives the default too
    rfRequiredForStart = 1 << 1,    // missing: the configuration is incomplete
    rfRegistryOnlyLoad = 1 << 2,    // read from the registry only (an INI load keeps the field)
    rfNotInWholeSave = 1 << 3,      // written only by its own routine
    rfUpperFromRegistry = 1 << 4,   // turned to upper case when read from the registry
    rfRemoveBlanks = 1 << 5,        // blanks removed before the number is read
    rfIniZeroIsMissing = 1 << 6,    // a real of 0 read from an INI file gives the default
    rfRegistry16To19 = 1 << 7,      // a stored 16 from the registry becomes 19 (the tax)
    rfWholeNumberText = 1 << 8,     // a text that is no whole number gives the default
};

// Groups: the whole load and save, and the section routines, each walk one group.
enum class Group : std::uint8_t {
    StartUp, LastConfig, ShowTransparent, Program, CityWeekend, CityPlus, Log, Device,
    TelOptions, Holiday, Rabatte, ProgParams, Discount,
    StatusColors, DialUp, NTP, Toolbars, Display, LCR, Vermittla, TariffUpdates, RASDevice,
    Statistic,
};

using FieldRef = std::variant<bool*, std::uint8_t*, std::uint16_t*, std::int32_t*, double*, std::string*>;
using FieldFn = FieldRef (*)(TIniEntries&, int index);

struct ValueRow {
    Group group;
    std::string name;      // the value name
    std::string saveName;  // the name the save writes, when it differs in spelling
    Form form;
    std::string def;       // the default as stored text ("YES", "1000", "3f8", "Highest")
    DynamicDefault dynamicDefault = DynamicDefault::None;
    NotNumber notNumber = NotNumber::LeadingDigits;
    double notNumberValue = 0;  // in stored units (percent, minutes, ...)
    Range range = Range::None;
    std::int64_t lo = 0, hi = 0, outsideValue = 0;
    std::uint16_t flags = rfNone;
    std::size_t maxLength = 0;  // texts: cut to this many characters (0 = no limit)
    FieldFn field = nullptr;
    int index = 0;              // the index handed to `field` (holiday flag, step, slot)

    const std::string& writtenName() const { return saveName.empty() ? name : saveName; }
    bool has(RowFlags f) const { return (flags & f) != 0; }
};

// The rows of every group, each group in the order in which the save writes its values.
const std::vector<ValueRow>& valueTable();
// The rows of one group, in write order.
std::vector<const ValueRow*> rowsOf(Group group);
// The settings section of a group in the given store kind (the clock check lives in the
// registry section "Settings" of its own key and in the INI section "NTP").
std::string sectionOf(Group group, bool registry);

// ---- what a load needs besides the store ----------------------------------------------

struct LoadContext {
    bool registry = true;
    double now = 0;                 // current date-time, days since 30 December 1899
    bool screenWide = true;         // screen wider than 640 pixels
    bool isWinXP = true;            // the platform profile (design: Linux answers as XP and later)
    std::string homePage = "https://www.kalmora.de";
};

// The registry and INI defaults of the time server, and the one set when it is still
// empty after a load.
inline constexpr const char* kTimeServerRegistry = "time.nist.gov";
inline constexpr const char* kTimeServerIni = "time-a.nist.gov";
inline constexpr const char* kTimeServerFallback = "time-b.nist.gov";

// ---- conversions (shared by the table, the section routines and the tests) -------------

// ASCII letters to upper case (file names, value names).
std::string upperAscii(std::string s);
// A whole number: optional blanks, optional sign, decimal digits (or "$" and hex digits);
// nothing else; within 32 bits.
std::optional<std::int32_t> parseWholeNumber(std::string_view s);
// The value of the leading digits of a text (after optional blanks and sign), 0 when none.
std::int32_t leadingDigitsValue(std::string_view s);
// A decimal number with a point as separator, blanks around it allowed: the stores' own reading.
std::optional<double> parseReal(std::string_view s);
std::optional<std::int64_t> parseHex(std::string_view s);
// The thread-priority names "Idle" .. "TimeCritical" and their positions 0..6.
std::optional<std::uint8_t> parsePriority(std::string_view s);
const char* priorityName(std::uint8_t position);
// Colour names of the platform's table ("clRed", "clBtnFace"...) or numbers.
std::optional<std::int32_t> parseColour(std::string_view s);
std::string colourText(std::int32_t colour);
std::string yesNo(bool value);
std::string fixedText(double value, int decimals);

// The value of `row` as the save writes it.
std::string formatValue(const ValueRow& row, TIniEntries& ini);
std::string formatField(const ValueRow& row, const FieldRef& field);
// Converts a raw text (nullopt = missing) as the load does and stores it in the field.
void applyValue(const ValueRow& row, const std::optional<std::string>& raw, TIniEntries& ini,
                const LoadContext& ctx);
// The same for a field outside the settings object (mail accounts, old provider entries).
void convertInto(const ValueRow& row, const std::optional<std::string>& raw, const FieldRef& field,
                 const LoadContext& ctx);

// Reads the raw text of one value from the store's current section; nullopt when missing.
std::optional<std::string> readRaw(TSettingsStore& store, const std::string& name);

// Loads the rows of a group from the store (its section set by the caller) into `ini`.
// Returns false when a value flagged rfRequiredForStart was missing.
bool loadRows(Group group, TSettingsStore& store, TIniEntries& ini, const LoadContext& ctx);
// Writes the rows of a group in order into the store's current section; rows flagged
// rfNotInWholeSave only when `includeOwnRoutineRows`. False when a write failed (the
// remaining values are still written).
bool saveRows(Group group, TSettingsStore& store, TIniEntries& ini, bool includeOwnRoutineRows = false);
// Writes only the named rows of a group, in the order given.
bool saveNamedRows(Group group, std::initializer_list<const char*> names, TSettingsStore& store, TIniEntries& ini);
// Loads only the named rows of a group (the store's section set by the caller).
void loadNamedRows(Group group, std::initializer_list<const char*> names, TSettingsStore& store, TIniEntries& ini,
                   const LoadContext& ctx);
// Writes one text and tells whether the store took it.
bool writeValue(TSettingsStore& store, const std::string& name, const std::string& value);

} // namespace settings
} // namespace kalmora
