// Month summaries and the year evaluation printout against a memory sink.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "BillFixture.h"
#include "reports/YearEvaluation.h"
#include "settings/TIniEntries.h"

// Checks the year report at both ends: summing connections per month, and printing those sums as
// text. The YearEval fixture fills four equal months, and each of its tests alters a few prices or
// sums, prints into a memory sink and looks up figures by their label. The last two tests need no
// fixture and check how month summaries and yearly prices are derived from their sources. The
// PrintTo overload sits in Qt's namespace so that GoogleTest finds it by argument-dependent lookup
// and shows readable strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace kalmora;
using namespace kalmora::reports;
using kalmora::test::FakeLookups;
using kalmora::test::Rec;

namespace {

struct YearEval : ::testing::Test {
    FakeLookups lookups;
    MemoryTextSink sink;
    YearEvaluationContext ctx;
    // Month n lives at index n - 1. All twelve start value-initialised, and SetUp fills months 3
    // to 6 only.
    std::vector<TMonthSummary> months = std::vector<TMonthSummary>(12);
    void SetUp() override {
        // The context keeps a pointer, so a test may still change lookups after SetUp.
        ctx.Lookups = &lookups;
        ctx.UserName = "Anna";
        ctx.Today = "14.12.2026";
        for (int i = 1; i <= 12; ++i) ctx.MonthNames.push_back("Monat " + std::to_string(i));
        ctx.Prices.PhonePrice = 15;
        ctx.Prices.OtherCosts = 1;
        ctx.Prices.CityPlusUnitLength = 90;
        for (int i = 3; i <= 6; ++i) {
            TMonthSummary& m = months[static_cast<std::size_t>(i - 1)];
            m.ConnectionCount = 2;
            m.DurationSum = 3600;
            m.UnitSum = 10;
            m.UtilisationSum = 150;
            m.PhoneChargeSum = 10;
            m.PeriodBudget = 40;
        }
    }
    // Prints with whatever ctx and months hold at the call, and returns the newest job's lines.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    QStringList print(bool detail, int from, int to) {
        EXPECT_TRUE(PrintYearEvaluation(sink, months, 2005, detail, from, to, ctx));
        EXPECT_EQ(sink.Jobs.back().Title, "Kalmora druckt Auswertung");
        return sink.Jobs.back().Lines;
    }
    // Text after the label in the nth matching line, counted from 0. nth drops only on a match, as
    // && stops early otherwise. Labels must carry their exact padding, and "<missing>" keeps an
    // absent line apart from an empty value.
    static QString valueOf(const QStringList& lines, const QString& label, int nth = 0) {
        for (const QString& l : lines)
            if (l.startsWith(label) && nth-- == 0) return l.mid(label.size());
        return "<missing>";
    }
};

} // namespace

TEST_F(YearEval, RangeThreeToFivePrintsThoseBlocksAndTotalsThemOnly) {
    const QStringList lines = print(true, 3, 5);
    EXPECT_EQ(lines[0], "Kalmora - Jahresauswertung");
    EXPECT_EQ(sink.Jobs[0].Styled[0].Font.Family, "Times New Roman");
    EXPECT_EQ(sink.Jobs[0].Styled[0].Font.Rgb, 0x808080u);
    EXPECT_EQ(lines[2], "Nutzer           : Anna");
    EXPECT_EQ(lines[3], "Abrechnungsjahr  : 2005");
    EXPECT_EQ(lines[4], "Erstellungsdatum : 14.12.2026");
    EXPECT_EQ(lines[6], QString(75, QChar(0x2014)));
    // The anchored pattern takes only block titles and leaves out lines such as "Monatliche
    // Grundgebühr(en)".
    EXPECT_EQ(lines.filter(QRegularExpression("^Monat \\d+$")), (QStringList{"Monat 3", "Monat 4", "Monat 5"}));
    // One form feed follows each of the three month blocks, none the year's.
    EXPECT_EQ(lines.count("\f"), 3);
    const int year = static_cast<int>(lines.indexOf("Gesamtauswertung"));
    ASSERT_GT(year, 0);
    EXPECT_EQ(lines[year - 1], ""); // the line end after the form feed: an empty first line
    EXPECT_EQ(lines[year - 2], "\f");
    // The month blocks use some of the same labels, so the search for yearly values must start at
    // the year's title.
    const QStringList block = lines.mid(year);
    EXPECT_EQ(valueOf(block, "Summe Verbindungen    : "), "6");
    EXPECT_EQ(valueOf(block, "Summe Verbindungszeit : "), "03:00:00 Stunde(n)");
    // Three months at 15 + 1 each.
    EXPECT_EQ(valueOf(block, "    Monatliche Grundgebühr(en)        : "), "48,00 €");
    // Weighted by connections: 3 * 150 over 3 * 2 connections gives 75.
    EXPECT_EQ(valueOf(block, "    ØEinheitenausnutzung              : "), "75,00 %");
    // 3 * 10 used of 3 * 40 budgeted is 30 of 120, or 25 %.
    EXPECT_EQ(valueOf(block, "       davon benutzt: "), "30,00 € (25,00 %)");
    // 48 of base fees plus 30 of charges.
    EXPECT_EQ(valueOf(block, "Gesamtkosten des Jahres               : "), "78,00 €");
    // the month block's budget line has no empty line after it
    const int used = static_cast<int>(lines.indexOf(QRegularExpression("       davon benutzt: .*")));
    EXPECT_EQ(lines[used], "       davon benutzt: 10,00 € (25,00 %)");
    EXPECT_EQ(lines[used + 1], "");
    EXPECT_EQ(lines[used + 2], QString(75, QChar(0x2014)));
}

TEST_F(YearEval, Sales7WaivesTheBaseFeeAndEmptyMonthsAreNeverCharged) {
    ctx.Prices.Sales7 = 10; // every month reaches it
    // Month 4 now falls just short of the limit of 10, so it alone pays the base fee.
    months[3].PhoneChargeSum = 9.99;
    const QStringList lines = print(true, 1, 12);
    EXPECT_EQ(lines.filter("Monatliche Grundgebühr(en)").size(), 2); // month 4 and the year
    // Only month 4 adds to the year: 15 + 1. The eight empty months also stay below the limit but
    // must add nothing.
    EXPECT_EQ(valueOf(lines.mid(lines.indexOf("Gesamtauswertung")), "    Monatliche Grundgebühr(en)        : "),
              "16,00 €");
    EXPECT_EQ(lines.filter(QRegularExpression("^Monat \\d+$")).size(), 4); // months without connections print nothing
}

TEST_F(YearEval, CityPlusFeeAndHoursAndTheDiscountLines) {
    months[2].CityPlusUnitSum = 40; // 40 * 90 s = 1 hour
    months[2].CityPlusBalance = 1800;
    // This step takes 10 % off the month's charge of 10,00, which gives the -1,00 below.
    lookups.steps = {{5, 10}};
    ctx.Prices.CityPlusFee = 2399 / 100.0;
    const QStringList lines = print(true, 3, 3);
    EXPECT_EQ(valueOf(lines, "    Grundgebühr CityPlus              : "), "23,99 €");
    EXPECT_EQ(valueOf(lines, "    genutzte CityPlus Stunden         : "), "01:00:00 Stunde(n)");
    EXPECT_EQ(valueOf(lines, "    CityPlus Stunden übrig            : "), "00:30:00 Stunde(n)");
    // The padding before the colon tells this label from the one ending in "gesamt".
    EXPECT_EQ(valueOf(lines, "Monatliche Verbindungskosten          : "), "10,00 €");
    EXPECT_EQ(valueOf(lines, "Abschlag auf Verbindungskosten        : "), "-1,00 €");
    EXPECT_EQ(valueOf(lines, "Monatliche Verbindungskosten gesamt   : "), "9,00 €");
    // 9,00 after the discount, 16,00 base fee and 23,99 CityPlus fee.
    EXPECT_EQ(valueOf(lines, "Gesamtkosten des Monats               : "), "48,99 €");
}

TEST_F(YearEval, FromAboveToPrintsZerosWithHundredPercent) {
    // A reversed range selects no month, yet the year block is still printed; its percentages read
    // 100 instead of dividing by zero.
    const QStringList lines = print(true, 5, 3);
    EXPECT_EQ(lines.count("\f"), 0);
    EXPECT_EQ(valueOf(lines, "Summe Verbindungen    : "), "0");
    EXPECT_EQ(valueOf(lines, "    ØEinheitenausnutzung              : "), "100,00 %");
    EXPECT_EQ(valueOf(lines, "       davon benutzt: "), "0,00 € (100,00 %)");
    // Emptied first, so that the next check sees only what the call without months adds: it
    // succeeds but starts no job.
    sink.Jobs.clear();
    EXPECT_TRUE(PrintYearEvaluation(sink, {}, 2005, true, 1, 12, ctx));
    EXPECT_TRUE(sink.Jobs.empty());
}

TEST(MonthSummaries, SumsPeriodsAndPutsProviderFeesInTheTwelfth) {
    Rec a;
    // The end lies before the start, so the connection runs past midnight: 86400 - 86000 + 400 =
    // 800 seconds.
    a.start = 86000;
    a.end = 400;
    a.units = 3;
    a.charge = 0.5;
    a.cp = 4;
    a.flags = cfCityPlus;
    a.providerIndex = 1;
    a.providerUnits = 2;
    a.providerCharge = 0.2;
    Rec b = a;
    b.flags = 0; // CityPlus units without the flag do not count
    b.providerIndex = 2;
    YearSources src;
    // Only period 3 has connections; the other sources answer for every period.
    src.Entries = [&](int p) {
        return p == 3 ? std::vector<TConnectionRecord>{a.make(), b.make()} : std::vector<TConnectionRecord>{};
    };
    src.Budget = [](int p) { return p * 1.0; };
    src.CityPlusValue = [](int p) { return p == 3 ? -5 : 60; };
    src.FreeTimeLeft = [](int, int provider) { return provider * 100; };
    src.BaseFee = [](int provider) { return provider * 1.5; };
    const auto months = BuildMonthSummaries(src);
    ASSERT_EQ(months.size(), 12u);
    const TMonthSummary& m = months[2];
    EXPECT_EQ(m.ConnectionCount, 2);
    // Two connections of 800 seconds each.
    EXPECT_EQ(m.DurationSum, 1600);
    EXPECT_EQ(m.UnitSum, 6);
    EXPECT_EQ(m.CityPlusUnitSum, 4);
    // The source gives -5 for this period, and a negative balance is held at 0.
    EXPECT_EQ(m.CityPlusBalance, 0);
    EXPECT_EQ(m.FreeTimeLeft, 200); // the last connection's provider
    EXPECT_DOUBLE_EQ(m.PhoneChargeSum, 1.0);
    EXPECT_EQ(m.ProviderUnitSum, 4);
    EXPECT_EQ(m.PeriodBudget, 3);
    // The balance is taken over even for a month without connections.
    EXPECT_EQ(months[0].CityPlusBalance, 60);
    EXPECT_EQ(m.ProviderBaseFees, 0);
    // Each provider used in the year counts once: 1 * 1.5 + 2 * 1.5. Month 3, where the
    // connections are, carries none of it.
    EXPECT_DOUBLE_EQ(months[11].ProviderBaseFees, 4.5);
}

TEST(YearPricesFromSettings, DividesOptionPricesByTheCurrencyBase) {
    TIniEntries ini;
    ini.CityPlus.CPMonthPrice = 2399;
    ini.CityWeekend.CWMonthPrice = 504;
    ini.ExtendedCfg.CURRENCYBASE = 0; // below 1 reads as 100
    // Index 6 is the seventh discount entry, the source of Sales7.
    ini.Discount[6].Sales = 50;
    const YearPrices p = YearPrices::FromSettings(ini, 90);
    EXPECT_DOUBLE_EQ(p.CityPlusFee, 23.99);
    EXPECT_DOUBLE_EQ(p.CityWeekendFee, 5.04);
    EXPECT_EQ(p.Sales7, 50);
}
