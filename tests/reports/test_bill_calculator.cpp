/*
 * Checks the figures of a bill computed from hand-made records. Charges, provider prices and
 * monthly prices go in with 19 percent VAT included, and the row amounts are expected net, so
 * inputs are often multiples of 1.19. A test adjusts ini, look and in.Period and then calls run(),
 * which swaps the records but keeps those settings for the next run of the same test. Most tests
 * look at the returned model, while the distribution test reads the calculator's own zone rows.
 * The last test covers the money texts alone.
 */
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers" // records named by the fields a case sets

#include "BillFixture.h"
#include "reports/ReportText.h"

namespace kalmora::test {
namespace {

using reports::BillCalculator;
using reports::BillModel;
using reports::BillOptions;
using reports::BillRowTotals;
using reports::PeriodRecords;

class BillTest : public ::testing::Test {
protected:
    // The 19 percent set here are assumed by net() and by the expected values below.
    void SetUp() override {
        ini.TAX = 19;
        ini.ExtendedCfg.CURRENCYBASE = 100;
        in.Period.Month = 3;
        in.Period.Year = 2005;
        in.Period.UserName = in.Period.UserText = "Anna";
    }
    // Drops the records of the run before, but leaves the period alone: a test that changes
    // in.Period changes it for its later runs too.
    BillModel run(const std::vector<Rec>& recs, BillOptions options = {}) {
        in.Records.clear();
        for (const auto& r : recs) in.Records.push_back(r.make());
        return calc.Compute(in, options);
    }
    // Reads the rows of the latest run, so run() must come first. A missing row fails the test but
    // still returns an empty static one, since the caller needs something to refer to.
    const BillRowTotals& zone(const std::string& name) const {
        for (const auto& z : calc.ZoneRows())
            if (z.Name == name) return z;
        static BillRowTotals none;
        ADD_FAILURE() << "no row " << name;
        return none;
    }
    // Takes the VAT out of a gross amount: 119 gives 100.
    double net(double g) const { return g / 119 * 100; }

    // ini and look must stay above calc, which is built from them. Tests change both after that
    // and rely on the calculator seeing the new values.
    TIniEntries ini;
    FakeLookups look;
    BillCalculator calc{ini, look};
    PeriodRecords in;
};

// The distribution of a record's units and charge over its zone row and the two fixed rows.
TEST_F(BillTest, DistributionCases) {
    // Amounts are gross, as in the record; the loop below converts them before comparing.
    struct Case {
        const char* what;
        Rec rec;
        int zoneUnits;
        double zoneAmount;
        int cpUnits, cwUnits;
        double cwAmount;
    };
    const double P = 0.03;
    // In the routine-flag case 6 of 10 units are covered and 1 of these belongs to the next
    // period: the zone keeps 10 - 6 = 4, CityPlus shows 6 - 1 = 5, and the odd unit appears in
    // neither row. With both flags the zone keeps 12 - 4 - 3 = 5 units, but the amount moved to
    // CityWeekend is that of all 7 units: 0.21, leaving 0.79.
    const Case cases[] = {
        {"plain", {.units = 5, .charge = 0.60}, 5, 0.60, 0, 0, 0},
        {"CityPlus label, charge 0, no count: all on CityPlus",
         {.units = 7, .charge = 0, .label = "CityPlus"}, 0, 0, 7, 0, 0},
        {"CityPlus label with charge, no count: all on the zone",
         {.units = 7, .charge = 0.84, .label = "CityPlus"}, 7, 0.84, 0, 0, 0},
        {"CityPlus routine flag, covered units minus next period",
         {.units = 10, .charge = 0.5, .cp = 6, .cpNext = 1, .flags = cfCityPlus}, 5 - 1, 0.5, 5, 0, 0},
        {"CityWeekend part of a record", {.units = 10, .charge = 1.00, .cw = 4, .flags = cfCityWeekend}, 6,
         1.00 - 4 * P, 0, 4, 4 * P},
        {"CityWeekend label, count 0: all on CityWeekend",
         {.units = 8, .charge = 0.24, .label = "CityWeekend"}, 0, 0, 0, 8, 0.24},
        {"CityWeekend count covers all units", {.units = 3, .charge = 0.09, .cw = 3, .flags = cfCityWeekend}, 0, 0,
         0, 3, 0.09},
        {"CityPlus and CityWeekend together",
         {.units = 12, .charge = 1.0, .cp = 4, .cw = 3, .flags = cfCityPlus | cfCityWeekend}, 5, 1.0 - 7 * P, 4, 3,
         7 * P},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run({c.rec});
        EXPECT_EQ(zone("Ortszone").Units, c.zoneUnits);
        EXPECT_NEAR(zone("Ortszone").Amount, net(c.zoneAmount), 1e-9);
        // The two fixed rows have to exist even when nothing fell on them, as zone() fails on a
        // missing name.
        EXPECT_EQ(zone("CityPlus").Units, c.cpUnits);
        EXPECT_EQ(zone("CityWeekend").Units, c.cwUnits);
        EXPECT_NEAR(zone("CityWeekend").Amount, net(c.cwAmount), 1e-9);
    }
}

TEST_F(BillTest, CityPlusRowShowsUnitsWithoutAmountAndCountsInSubtotal) {
    // Without a phone price the CityPlus item stands alone, and a single item gets no sum line.
    ini.PHONEPRICE = 0;
    auto m = run({{.units = 7, .charge = 0, .label = "CityPlus"}, {.units = 5, .charge = 1.19}});
    // The CityWeekend row exists in the calculator but is left out of the model, because nothing
    // fell on it.
    ASSERT_EQ(m.Phone.Rows.size(), 2u);
    EXPECT_EQ(m.Phone.Rows[0].Description, "CityPlus - Verbindungen");
    EXPECT_EQ(m.Phone.Rows[0].Amount, 0);
    ASSERT_TRUE(m.Phone.Subtotal);
    EXPECT_EQ(m.Phone.Subtotal->Units, 12);
    EXPECT_NEAR(m.Phone.Subtotal->Amount, 1.0, 1e-9);
    // The CityPlus option's monthly price is an item.
    ASSERT_EQ(m.Phone.Items.size(), 1u);
    EXPECT_EQ(m.Phone.Items[0].Caption, "Budgetpreis CityPlus");
}

// The first run has a positive sum but one row, the last has two rows but a sum of zero; only the
// middle one meets both conditions.
TEST_F(BillTest, SubtotalNeedsTwoRowsAndAPositiveSum) {
    EXPECT_FALSE(run({{.units = 5, .charge = 1.19}}).Phone.Subtotal);
    EXPECT_TRUE(run({{.units = 5, .charge = 1.19}, {.units = 1, .charge = 0.5, .zone = "Fern"}}).Phone.Subtotal);
    EXPECT_FALSE(run({{.units = 5, .charge = 0}, {.units = 1, .charge = 0, .zone = "Fern"}}).Phone.Subtotal);
}

// Net prices per month are 20 for the line, 10 for other costs and 5 for the zone's base amount.
// Over three months, with the line waived, that is 0 + 30 + 15 = 45, and the calls add 60 to make
// 105.
TEST_F(BillTest, MonthlyItemsAndSales7Waiver) {
    ini.PHONEPRICE = 23.8;
    ini.OTHERCOSTS = 11.9;
    // The array counts from 0, so index 6 is the entry called Sales7.
    ini.Discount[6].Sales = 50;
    look.zoneBase["Ortszone"] = 5.95;
    in.Period.MonthCount = 3;
    auto m = run({{.units = 100, .charge = 71.40}}); // 60 net
    // Three items and their sum line.
    ASSERT_EQ(m.Phone.Items.size(), 4u);
    EXPECT_EQ(m.Phone.Items[0].Caption, "Telefonanschluss");
    // A waived item still shows its monthly price; only its total is zero.
    EXPECT_NEAR(m.Phone.Items[0].PerMonth, 20, 1e-9);
    EXPECT_EQ(m.Phone.Items[0].Total, 0); // waived: zone amounts 60 >= Sales7 50
    EXPECT_EQ(m.Phone.Items[1].Caption, "Andere Kosten");
    EXPECT_NEAR(m.Phone.Items[1].Total, 30, 1e-9); // 10 net x 3 months
    EXPECT_EQ(m.Phone.Items[2].Caption, "Monatl. Grundbetrag(e) für Provider");
    EXPECT_NEAR(m.Phone.Items[2].Total, 15, 1e-9);
    EXPECT_TRUE(m.Phone.Items[3].IsSum);
    EXPECT_NEAR(m.Phone.Items[3].Total, 45, 1e-9);
    EXPECT_NEAR(m.Phone.BeforeVat, 105, 1e-9);
    EXPECT_NEAR(m.Phone.Net, 105, 1e-9);
    EXPECT_NEAR(m.Phone.Vat, 105 * 0.19, 1e-9);

    // Now 60 is below the limit, so the line costs 20 x 3 months.
    ini.Discount[6].Sales = 100; // not reached: charged
    m = run({{.units = 100, .charge = 71.40}});
    EXPECT_NEAR(m.Phone.Items[0].Total, 60, 1e-9);

    // Button up: no monthly item and no base amount at all.
    m = run({{.units = 100, .charge = 71.40}}, BillOptions{false});
    EXPECT_TRUE(m.Phone.Items.empty());
    EXPECT_NEAR(m.Phone.Net, 60, 1e-9);
}

// The step is compared with the net sum: 119 gross is 100 net, which reaches 50 and loses 7.5.
TEST_F(BillTest, VolumeDiscountTakenFromNetRowSum) {
    look.steps = {{50, 7.5}};
    auto m = run({{.units = 100, .charge = 119}});
    ASSERT_TRUE(m.Phone.Discount);
    EXPECT_EQ(m.Phone.Discount->Percent, 7.5);
    EXPECT_NEAR(m.Phone.Discount->Base, 100, 1e-9);
    EXPECT_NEAR(m.Phone.Discount->Discount, -7.5, 1e-9);
    EXPECT_NEAR(m.Phone.Net, 92.5, 1e-9);
    // A fraction gets two decimals and a blank before the sign, a whole number neither.
    EXPECT_EQ(reports::PercentText(LocaleFormats{}, 7.5), "7,50 %");
    EXPECT_EQ(reports::PercentText(LocaleFormats{}, 10), "10%");
    EXPECT_EQ(reports::PercentText(LocaleFormats{}, 19), "19%");
    look.steps = {{500, 5}};
    EXPECT_FALSE(run({{.units = 100, .charge = 119}}).Phone.Discount);
}

TEST_F(BillTest, ProviderPageSummaryAndCategories) {
    look.providers = {{"Net Surf", 5.95, 0, 3600, false, 1800}, {"DayNet", 0, 1.19, 0, false, 0}};
    look.categories[2] = "Privat";
    // Three ways to a provider: by name with an underscore, by index, and by index 7, which the
    // table lacks and which ends up as "Unbekannter Provider".
    auto m = run({{.units = 1, .charge = 0.119, .providerCharge = 2.38, .providerUnits = 10, .provider = "Net_Surf",
                   .start = 86340, .end = 60, .category = 2},
                  {.units = 0, .charge = 0, .providerCharge = 1.19, .providerUnits = 2, .providerIndex = 1},
                  {.units = 0, .charge = 0, .providerCharge = 0.5, .providerUnits = 1, .providerIndex = 7}});
    // Two more pages than the bill without provider costs at the end of this test.
    EXPECT_EQ(m.PageCount(), 4);
    ASSERT_TRUE(m.Provider);
    const auto& p = *m.Provider;
    // Sorted: DayNet, Net Surf, Unbekannter Provider; underscores became blanks.
    ASSERT_EQ(p.Rows.size(), 4u);
    EXPECT_EQ(p.Rows[0].Description, "Verbindungen mit DayNet");
    // The price per day replaces the recorded charge: 1.19 gross is 1.00 net, times the 30 days
    // the fake period has.
    EXPECT_EQ(p.Rows[0].UnitsText, "30 Tage");
    EXPECT_NEAR(p.Rows[0].Amount, 30, 1e-9);
    EXPECT_EQ(p.Rows[1].Description, "Verbindungen mit Net Surf");
    // The free time left, 1800 seconds, gets a row of its own right after its provider.
    EXPECT_EQ(p.Rows[2].RowKind, reports::BillRow::Kind::FreeHoursLeft);
    EXPECT_EQ(p.Rows[2].FreeTimeText, "00:30:00");
    EXPECT_EQ(p.Rows[3].Description, "Verbindungen mit Unbekannter Provider");
    // Net Surf alone: 2.38 gross is 2 net for calls and 5.95 is 5 net as monthly price, which the
    // summary lists apart before adding them up to 7.
    m = run({{.units = 0, .charge = 0, .providerCharge = 2.38, .providerUnits = 10, .provider = "Net_Surf"}});
    ASSERT_EQ(m.Provider->Items.size(), 1u);
    EXPECT_EQ(m.Provider->Items[0].Caption, "Monatlicher Pauschalpreis Net Surf");
    EXPECT_NEAR(m.Provider->Net, 2 + 5, 1e-9);
    ASSERT_TRUE(m.Summary);
    EXPECT_NEAR(m.Summary->Monthly.Net, 5, 1e-9);
    EXPECT_NEAR(m.Summary->Provider.Net, 2, 1e-9);
    EXPECT_NEAR(m.Summary->Total.Gross, 7 * 1.19, 1e-9);

    // The first call runs 60 seconds up to midnight and 60 after it. The second has category 0,
    // for which the look-up returns an empty name.
    m = run({{.units = 1, .charge = 0.119, .start = 86340, .end = 60, .category = 2}, {.units = 1, .charge = 0.5}});
    ASSERT_EQ(m.Categories.size(), 2u);
    EXPECT_EQ(m.Categories[0].Name, "Privat");
    EXPECT_EQ(m.Categories[0].Seconds, 120); // over midnight
    EXPECT_EQ(m.Categories[1].Name, "ohne Kategorie");
    EXPECT_EQ(m.CategoryTotal.Count, 2);
    EXPECT_EQ(m.PageCount(), 2);
    EXPECT_FALSE(m.Provider);
}

// Three months without range dates give no day count, so the row is marked and shows "0". Once
// both dates are set the days can be counted, although the period still spans several months.
TEST_F(BillTest, PerDayCostsNotComputableForSeveralMonths) {
    look.providers = {{"DayNet", 0, 1.19, 0, false, 0}};
    in.Period.SingleMonth = false;
    in.Period.MonthCount = 3;
    auto m = run({{.providerCharge = 1.19, .providerUnits = 2, .providerIndex = 0}});
    ASSERT_EQ(m.Provider->Rows.size(), 1u);
    EXPECT_EQ(m.Provider->Rows[0].RowKind, reports::BillRow::Kind::NotComputable);
    EXPECT_EQ(m.Provider->Rows[0].UnitsText, "0");
    in.Period.RangeFrom = "01.02.2004";
    in.Period.RangeTo = "29.02.2004";
    m = run({{.providerCharge = 1.19, .providerUnits = 2, .providerIndex = 0}});
    EXPECT_EQ(m.Provider->Rows[0].UnitsText, "29 Tage");
}

TEST_F(BillTest, EmptyPeriodGivesNoPages) {
    auto m = run({});
    EXPECT_TRUE(m.Phone.Rows.empty());
    EXPECT_TRUE(m.Categories.empty());
}

TEST(ReportText, MoneyTexts) {
    LocaleFormats de;
    EXPECT_EQ(reports::FormatMoney(de, 1234.565), "1.234,57");
    EXPECT_EQ(reports::FormatMoney(de, -7.5), "-7,50");
    EXPECT_EQ(reports::FormatMoney(de, 0), "0,00");
    EXPECT_EQ(reports::FormatMoney4(de, 0.12345), "0,1235");
    // The four decimals are for small positive amounts; a negative one gets two.
    EXPECT_EQ(reports::FormatMoney4(de, -0.12345), "-0,12");
}

} // namespace
} // namespace kalmora::test
