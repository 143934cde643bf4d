/*
 * Turns the connection records of one period into a finished bill. Compute makes one pass over the
 * records, sharing out units and charges over zone, CityPlus, CityWeekend, provider and category
 * rows. Only then are the rows sorted and the pages built, because the pass addresses two rows by
 * fixed position. Charges and monthly prices go through Net before they reach a page, and VAT is
 * put back on the page sums, while category amounts stay as recorded. The summary is built last
 * from the monthly and connection sums of both pages.
 */
#include "reports/BillCalculator.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_map>

#include "engine/ConnectionRecord.h"
#include "platform/NameCase.h"
#include "reports/ReportText.h"
#include "settings/THelpToolsClass.h"

namespace kalmora::reports {

namespace {

// Rows matched by name without regard to case, in the order of first appearance.
template <class Row>
class NamedRows {
public:
    std::vector<Row> rows;
    // A new name is stored with the current row count, and its row is then added at exactly that
    // position. The first spelling seen becomes Name. Adding a row can move the others, so a
    // reference from an earlier call may no longer hold.
    Row& get(const std::string& name) {
        auto [it, added] = index_.try_emplace(names::fold(name), rows.size());
        if (added) {
            rows.push_back({});
            rows.back().Name = name;
        }
        return rows[it->second];
    }
    int find(const std::string& name) const {
        auto it = index_.find(names::fold(name));
        return it == index_.end() ? -1 : static_cast<int>(it->second);
    }

private:
    std::unordered_map<std::string, std::size_t> index_;
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A range without width counts as finished, which also avoids dividing by zero for a single
// record. Index 100 of 401 records gives 100 * 100 / 400 = 25.
int percentOf(double value, double low, double high) {
    if (high <= low) return 100;
    return static_cast<int>((value - low) * 100 / (high - low));
}

} // namespace

std::string EmptyBillText(const BillPeriod& p) {
    return p.SingleMonth ? "Für " + p.MonthText + " " + p.YearText +
                               " kann keine Monatsabrechnung erstellt werden, da keine Verbindungen in dieser "
                               "Periode gespeichert sind!"
                         : "Es kann keine Abrechnung erstellt werden, da keine Verbindungen in der angegebenen "
                           "Periode gespeichert wurden!";
}

BillModel BillCalculator::Compute(const PeriodRecords& input, const BillOptions& options) {
    BillModel m;
    m.Period = input.Period;
    m.TaxPercent = ini_.TAX;
    // Emptied before the early return, so that a period without records does not keep the rows of
    // an earlier call.
    zones_.clear();
    providers_.clear();
    const auto& records = input.Records;
    const BillPeriod& period = input.Period;
    if (records.empty()) return m;
    if (input.Period.SingleMonth) {
        m.PeriodStart = lookups_.PeriodStartDate(input.Period.Month, input.Period.Year);
        m.PeriodEnd = lookups_.PeriodEndDate(input.Period.Month, input.Period.Year);
    }

    NamedRows<BillRowTotals> zones, providerRows;
    NamedRows<CategoryLine> categories;
    // Created first so that they are rows[0] and rows[1], the positions the pass relies on. Page 1
    // drops them again if they get neither units nor an amount.
    zones.get("CityPlus");
    zones.get("CityWeekend");
    const double P = lookups_.CityWeekendPrice();
    double providerGross = 0;
    std::int64_t providerUnits = 0;
    bool cityWeekendUsed = false, cityPlusUsed = false;
    const int count = static_cast<int>(records.size());

    for (int i = 0; i < count; ++i) {
        if (Progress && i % 100 == 0)
            Progress("Lese Verbindungswerte " + std::to_string(i) + "...", percentOf(i, 0, count - 1));
        ConstConnView r(records[static_cast<std::size_t>(i)]);
        const std::int64_t u = r.Units();
        const double c = r.Charge();
        const std::int64_t a = r.CityPlusUnits(), a2 = r.CityPlusUnitsNext(), w = r.CityWeekendUnits();
        const std::uint8_t f = r.Flags();
        const std::string label = r.BandLabel();
        const double providerCharge = r.ProviderCharge();

        std::string category = lookups_.CategoryName(r.CategoryId());
        if (category.empty()) category = "ohne Kategorie";
        CategoryLine& cat = categories.get(DisplayName(category));
        cat.Amount += c + providerCharge;
        cat.Count += 1;
        cat.Seconds += r.Duration();

        const std::string zoneName = r.ZoneName();
        const std::size_t zi = static_cast<std::size_t>(&zones.get(zoneName) - zones.rows.data());

        std::int64_t cp = 0;
        // A CityPlus label with a = 0 takes all units, but only when nothing was charged.
        // Otherwise the share is a - a2: a = 30 and a2 = 5 give 25. Without the label, the flag
        // and a positive a are needed.
        if (contains(label, "CityPlus")) {
            if (c == 0 || a != 0) cp = a == 0 ? u : a - a2;
        } else if ((f & cfCityPlus) && a > 0) {
            cp = a - a2;
        }
        std::int64_t cw = 0;
        if (contains(label, "CityWeekend") && w == 0)
            cw = u;
        else if ((f & cfCityWeekend) && w > 0)
            cw = w;

        auto& rows = zones.rows; // references into rows stay valid: no row is added below
        BillRowTotals& Z = rows[zi];
        BillRowTotals& CP = rows[0];
        BillRowTotals& CW = rows[1];
        // In the two branches that add to CW.Units, cw changes its meaning: from the CityWeekend
        // units to the units left for the zone, with 0 for none. The amount step after the
        // branches reads it in this second sense.
        if (cp == 0 && cw == 0) {
            Z.Units += static_cast<std::int32_t>(u);
        } else if (cp == 0) {
            CW.Units += static_cast<std::int32_t>(cw);
            cityWeekendUsed = true;
            // With u = 10, cw = 4, P = 0.05 and c = 0.80, the zone gets 6 units and Net(0.60), and
            // cw becomes 6. The amount step then adds Net((10 - 6) * 0.05) = Net(0.20) to
            // CityWeekend, so both parts make up Net(c).
            if (u > cw) {
                const std::int64_t rest = u - cw;
                Z.Units += static_cast<std::int32_t>(rest);
                Z.Amount += Net(c - static_cast<double>(u - rest) * P);
                cw = rest;
            } else {
                cw = 0;
            }
        } else if (u <= cp) {
            CP.Units += static_cast<std::int32_t>(cp);
            cityPlusUsed = true;
        } else if (cw == 0) {
            CP.Units += static_cast<std::int32_t>(cp);
            cityPlusUsed = true;
            // Here cp is a - a2, so this is u - a: u = 50, a = 30 and a2 = 5 give CityPlus 25
            // units and the zone 20.
            Z.Units += static_cast<std::int32_t>(u - cp - a2);
        } else {
            CP.Units += static_cast<std::int32_t>(cp);
            cityPlusUsed = true;
            const std::int64_t rest = u - cp - a2;
            CW.Units += static_cast<std::int32_t>(cw);
            cityWeekendUsed = true;
            if (cw < rest) {
                cw = rest - cw;
                Z.Units += static_cast<std::int32_t>(cw);
                Z.Amount += Net(c - static_cast<double>(u - cw) * P);
            } else {
                cw = 0;
            }
        }
        // The charge is booked on the CityWeekend or the zone row; units covered by CityPlus bring
        // no amount to the CityPlus row. With cw at 0 the whole charge lands here.
        const bool toWeekend = contains(label, "CityWeekend") || ((f & cfCityWeekend) && w > 0);
        BillRowTotals& T = toWeekend ? CW : Z;
        T.Amount += cw != 0 ? Net(static_cast<double>(u - cw) * P) : Net(c);
        double base = 0;
        // Assigned, not added: the amount is monthly, so many connections to one zone count it
        // once. An unknown tariff or zone leaves the value of an earlier record.
        if (lookups_.ZoneBaseAmount(r.TariffName(), zoneName, base)) T.BaseAmount = base;

        providerGross += providerCharge;
        providerUnits += r.ProviderUnits();
        // The name comes from the record, else from the provider index unless that is -1, else
        // from a fixed text, so a charge without a name still gets a row.
        if (r.ProviderUnits() > 0 || providerCharge > 0) {
            std::string name = r.ProviderName();
            if (name.empty() && r.ProviderIndex() != -1) name = lookups_.ProviderName(r.ProviderIndex());
            if (name.empty()) name = "Unbekannter Provider";
            name = THelpToolsClass::UnderscoreToSpace(name);
            BillRowTotals& row = providerRows.get(name);
            row.Units += r.ProviderUnits();
            row.Amount += Net(providerCharge);
        }
    }
    if (Progress) Progress("Lese Verbindungswerte " + std::to_string(count - 1) + "...", 100);

    auto sortRows = [](std::vector<BillRowTotals>& rows) {
        std::stable_sort(rows.begin(), rows.end(), [](const BillRowTotals& x, const BillRowTotals& y) {
            return names::fold(x.Name) < names::fold(y.Name);
        });
    };
    m.CityWeekendUsed = cityWeekendUsed;
    m.CityPlusUsed = cityPlusUsed;
    // Sorting waits until the pass is over, since it would break the fixed positions of the first
    // two rows and those kept in NamedRows.
    zones_ = std::move(zones.rows);
    providers_ = std::move(providerRows.rows);
    sortRows(zones_);
    sortRows(providers_);

    // ---- Page 1: telephone charges
    if (Progress) Progress("Erstelle Abrechnung Telefongebühren...", 0);
    const int months = period.MonthCount;
    const bool base = options.MonthlyBaseAmounts;
    double zoneAmountSum = 0, baseSum = 0;
    for (const auto& z : zones_) {
        zoneAmountSum += z.Amount;
        if (base) baseSum += z.BaseAmount;
    }
    BillPage& phone = m.Phone;
    double monthlySum = 0;
    // An item that is not charged still shows its monthly price, but its total is 0: 10.00 over 3
    // months adds 30.00 or nothing to the sum.
    auto addItem = [&](std::vector<BillItem>& items, std::string caption, double perMonth, double& sum,
                       bool charged = true) {
        BillItem item{std::move(caption), false, months, perMonth, charged ? perMonth * months : 0};
        sum += item.Total;
        items.push_back(std::move(item));
    };
    if (base) {
        // Once the net zone sum reaches this limit, the telephone connection is listed without
        // charge: a limit of 100 and a sum of 120 waive it, a limit of 0 never does.
        const double sales7 = ini_.Discount[6].Sales;
        // Values below 1 fall back to 100, so the divisions below cannot divide by zero. A month
        // price of 990 then becomes 9.90.
        const int currencyBase = ini_.ExtendedCfg.CURRENCYBASE < 1 ? 100 : ini_.ExtendedCfg.CURRENCYBASE;
        if (ini_.PHONEPRICE > 0)
            addItem(phone.Items, "Telefonanschluss", Net(ini_.PHONEPRICE), monthlySum,
                    !(sales7 > 0 && sales7 <= zoneAmountSum));
        if (ini_.OTHERCOSTS > 0) addItem(phone.Items, "Andere Kosten", Net(ini_.OTHERCOSTS), monthlySum);
        if (baseSum > 0) addItem(phone.Items, "Monatl. Grundbetrag(e) für Provider", Net(baseSum), monthlySum);
        if (cityWeekendUsed)
            addItem(phone.Items, "Grundpreis CityWeekend",
                    Net(static_cast<double>(ini_.CityWeekend.CWMonthPrice) / currencyBase), monthlySum);
        if (cityPlusUsed)
            addItem(phone.Items, "Budgetpreis CityPlus",
                    Net(static_cast<double>(ini_.CityPlus.CPMonthPrice) / currencyBase), monthlySum);
        // Pushed directly, because addItem would add the sum to itself.
        if (monthlySum > 0 && phone.Items.size() >= 2)
            phone.Items.push_back(BillItem{"Summe monatliche Beträge", true, 0, 0, monthlySum});
    }
    double rowSum = 0;
    std::int64_t unitSum = 0;
    int shownRows = 0;
    for (const auto& z : zones_) {
        if (!(z.Units > 0 || z.Amount > 0)) continue;
        // CityPlus rows show amount 0 and stay out of rowSum, though their units count in the
        // subtotal.
        const bool cityPlus = contains(z.Name, "CityPlus");
        phone.Rows.push_back(
            BillRow::Charge(DisplayName(z.Name) + " - Verbindungen", std::to_string(z.Units), cityPlus ? 0.0 : z.Amount));
        if (!cityPlus) rowSum += z.Amount;
        unitSum += z.Units;
        ++shownRows;
    }
    if (rowSum > 0 && shownRows > 1) phone.Subtotal = BillSubtotal{unitSum, rowSum};
    phone.BeforeVat = rowSum + monthlySum;
    {
        // The discount is looked up with the gross sum, but its percentage is taken from the net
        // sum: with a TAX of 16, 100 net is looked up as 116, and 5 percent leaves 95. Monthly
        // items are not discounted.
        const double gross = rowSum + rowSum * ini_.TAX / 100;
        double discount = 0, percent = 0;
        const double discounted = lookups_.ApplyVolumeDiscount(gross, discount, percent);
        if (discounted != gross && percent > 0 && discount > 0) {
            const double d = rowSum * percent / 100;
            phone.Discount = BillDiscount{percent, rowSum, -d};
            rowSum -= d;
        }
    }
    phone.Net = rowSum + monthlySum;
    phone.Vat = phone.Net * ini_.TAX / 100;
    phone.Gross = phone.Net + phone.Vat;
    const double phoneMonthly = monthlySum, phoneNet = rowSum;

    // ---- Page 2: provider charges
    if (providerGross > 0 || providerUnits > 0) {
        if (Progress) Progress("Erstelle Abrechnung Providergebühren...", 0);
        BillPage page;
        double providerMonthly = 0;
        if (base) {
            for (const auto& p : providers_) {
                const double fee = lookups_.BaseFee(lookups_.IndexOfProvider(p.Name), period.UserName);
                if (fee > 0)
                    addItem(page.Items, "Monatlicher Pauschalpreis " + DisplayName(p.Name), Net(fee), providerMonthly);
            }
        }
        double providerNet = Net(providerGross);
        for (const auto& p : providers_) {
            const int index = lookups_.IndexOfProvider(p.Name);
            const std::string description = "Verbindungen mit " + DisplayName(p.Name);
            if (lookups_.CostsPerDay(index) > 0) {
                // A range may have its dates in either order, hence the abs below. Without both
                // dates the row is marked as not computable and adds nothing.
                std::int32_t days = 0;
                bool computable = true;
                if (period.SingleMonth)
                    days = lookups_.DaysBetween(lookups_.PeriodStartDate(period.Month, period.Year),
                                                lookups_.PeriodEndDate(period.Month, period.Year));
                else if (!period.RangeFrom.empty() && !period.RangeTo.empty())
                    days = std::abs(lookups_.DaysBetween(period.RangeFrom, period.RangeTo));
                else
                    computable = false;
                if (computable) {
                    // The day price is made net first: with a TAX of 16, 0.58 becomes 0.50, and 30
                    // days give 15.00.
                    const double amount = Net(lookups_.CostsPerDay(index)) * days;
                    page.Rows.push_back(BillRow::Charge(description, std::to_string(days) + " Tage", amount));
                    providerNet += amount;
                } else {
                    page.Rows.push_back(BillRow::Charge(description, "0", 0, BillRow::Kind::NotComputable));
                }
            } else {
                page.Rows.push_back(BillRow::Charge(description, std::to_string(p.Units), p.Amount));
            }
            // Free time is noted only for one user in a single month, and not where it is granted
            // per day. Nothing left gives the used-up note without a time text.
            if (period.SingleMonth && !period.AllUsers && lookups_.FreeHours(index, period.UserName) > 0 &&
                !lookups_.FreeHoursPerDay(index)) {
                const std::int32_t left =
                    lookups_.RemainingFreeSeconds(period.Month, period.Year, period.UserText, p.Name,
                                                  lookups_.PeriodStartDate(period.Month, period.Year));
                BillRow note;
                note.RowKind = left != 0 ? BillRow::Kind::FreeHoursLeft : BillRow::Kind::FreeHoursUsedUp;
                note.FreeSeconds = left;
                if (left != 0) note.FreeTimeText = lookups_.SecondsToTimeText(left);
                page.Rows.push_back(std::move(note));
            }
        }
        page.BeforeVat = providerNet + providerMonthly;
        page.Net = providerNet + providerMonthly;
        page.Vat = page.Net * ini_.TAX / 100;
        page.Gross = page.Net + page.Vat;
        m.Provider = std::move(page);

        if (Progress) Progress("Erstelle Gesamtabrechnung...", 0);
        auto line = [&](double net) { return BillSummaryLine{net, net * ini_.TAX / 100, net + net * ini_.TAX / 100}; };
        BillSummary s;
        // Monthly items of both pages share one line, and phoneNet and providerNet leave them out,
        // so the total counts no amount twice.
        s.Monthly = line(phoneMonthly + providerMonthly);
        s.Phone = line(phoneNet);
        s.Provider = line(providerNet);
        s.Total.Net = s.Monthly.Net + s.Phone.Net + s.Provider.Net;
        s.Total.Vat = s.Monthly.Vat + s.Phone.Vat + s.Provider.Vat;
        s.Total.Gross = s.Total.Net + s.Total.Vat;
        m.Summary = s;
    }

    // ---- Categories
    m.Categories = std::move(categories.rows);
    for (auto& c : m.Categories) {
        c.SecondsText = lookups_.HoursText(c.Seconds);
        m.CategoryTotal.Count += c.Count;
        m.CategoryTotal.Seconds += c.Seconds;
        m.CategoryTotal.Amount += c.Amount;
    }
    m.CategoryTotal.SecondsText = lookups_.HoursText(m.CategoryTotal.Seconds);
    return m;
}

} // namespace kalmora::reports
