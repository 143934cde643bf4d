#pragma once
// The computed bill of a period: what both bill windows (HTML and bitmap) show. Amounts are
// net unless named gross; nothing is rounded before it is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/TelTypes.h"

namespace kalmora::reports {

// Which period a bill covers and for whom (filled by ReadPeriodRecords).
struct BillPeriod {
    bool SingleMonth = true;
    int Month = 0;                 // billing month 1..12 (one billing month)
    int Year = 0;
    std::string MonthText, YearText; // as the window's lists show them
    bool AllUsers = false;
    std::string UserName;          // the chosen user; empty when AllUsers
    std::string UserText;          // the user list's text (a name or the all-users entry)
    int MonthCount = 1;
    std::string PeriodLabelFrom, PeriodLabelTo;
    std::string RangeFrom, RangeTo; // date texts of a range, empty otherwise
};

// The records of a bill, copied by value in reading order.
struct PeriodRecords {
    BillPeriod Period;
    std::vector<TConnectionRecord> Records;
};

// One monthly item ("Telefonanschluss", ...). The sum item has no months and no per-month amount.
struct BillItem {
    std::string Caption;
    bool IsSum = false;
    int Months = 0;
    double PerMonth = 0;
    double Total = 0;
};

// One charge row, or a note on the free hours of a provider (no units and amount).
struct BillRow {
    enum class Kind { Charge, NotComputable, FreeHoursLeft, FreeHoursUsedUp };
    Kind RowKind = Kind::Charge;
    std::string Description; // the plain name text (UTF-8)
    std::string UnitsText;
    double Amount = 0;
    std::int64_t FreeSeconds = 0; // FreeHoursLeft
    std::string FreeTimeText;     // FreeHoursLeft: the seconds as a time text

    static BillRow Charge(std::string description, std::string units, double amount, Kind kind = Kind::Charge) {
        BillRow r;
        r.RowKind = kind;
        r.Description = std::move(description);
        r.UnitsText = std::move(units);
        r.Amount = amount;
        return r;
    }
};

struct BillSubtotal {
    std::int64_t Units = 0;
    double Amount = 0;
};

struct BillDiscount {
    double Percent = 0;
    double Base = 0;     // the row sum before the discount
    double Discount = 0; // negative
};

struct BillPage {
    std::vector<BillItem> Items;
    std::vector<BillRow> Rows;
    std::optional<BillSubtotal> Subtotal;
    std::optional<BillDiscount> Discount;
    double BeforeVat = 0; // the amount before discount and VAT
    double Net = 0, Vat = 0, Gross = 0;
};

struct BillSummaryLine {
    double Net = 0, Vat = 0, Gross = 0;
};

struct BillSummary {
    BillSummaryLine Monthly, Phone, Provider, Total;
};

struct CategoryLine {
    std::string Name;
    std::int64_t Count = 0;
    std::int64_t Seconds = 0;
    std::string SecondsText; // hours, minutes and seconds
    double Amount = 0; // gross
};

struct BillModel {
    BillPeriod Period;
    std::string PeriodStart, PeriodEnd; // first and last day of one billing month
    double TaxPercent = 0;
    // CityWeekend or CityPlus units were billed (their monthly items depend on it).
    bool CityWeekendUsed = false, CityPlusUsed = false;
    BillPage Phone;
    std::optional<BillPage> Provider; // only with provider charges
    std::optional<BillSummary> Summary;
    std::vector<CategoryLine> Categories;
    CategoryLine CategoryTotal;
    int PageCount() const { return Provider ? 4 : 2; }
};

// The zone rows, kept for tests and the bitmap bill (sorted by name after the pass).
struct BillRowTotals {
    std::string Name;
    std::int32_t Units = 0;
    double Amount = 0;
    double BaseAmount = 0;
};

} // namespace kalmora::reports
