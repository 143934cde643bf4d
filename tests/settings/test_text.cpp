/*
 * Checks the text helpers for money, charges, durations, numbers, splitting and padding, along
 * with percentages and a delay driven by a fake clock. Tests change ini.ExtendedCfg or h.Locale
 * between calls and expect the next call to follow, so the helper must not keep settings from its
 * construction. The default locale has a decimal comma, dots for thousands and the euro sign last.
 * MyTools is shared between tests, so what one sets on it must be cleared again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"
#include "tests/support/Fakes.h"

using namespace kalmora;

namespace {

class TextTest : public ::testing::Test {
protected:
    TIniEntries ini;
    CoreServices services;
    THelpToolsClass h{ini, services};
};

} // namespace

TEST_F(TextTest, MoneyTextsRoundHalvesAwayFromZero) {
    // 1.005 and 2.675 are held in binary slightly below their written value, so plain rounding
    // would give 1,00 and 2,67. 999.995 carries into a new thousands group, and -0.001 loses its
    // sign when it rounds to zero.
    struct {
        double amount;
        const char* text;
    } cases[] = {
        {0.125, "0,13 €"},   {-0.125, "-0,13 €"},  {1.005, "1,01 €"},     {0.1, "0,10 €"},
        {0, "0,00 €"},       {-0.001, "0,00 €"},   {1234567.891, "1.234.567,89 €"},
        {999.995, "1.000,00 €"}, {2.675, "2,68 €"}, {0.0049, "0,00 €"},
    };
    for (const auto& c : cases) EXPECT_EQ(h.MoneyText(c.amount), c.text) << c.amount;
    EXPECT_EQ(h.MoneyToText(true, 1234.5), "1.234,50");
    EXPECT_EQ(h.MoneyTextPadded(1.5), "         1,50 €"); // 15 characters, the euro sign is one
    EXPECT_EQ(h.MoneyToText4(false, 0.12345), "0,1235 €");
    EXPECT_EQ(h.MoneyToText4(true, -1234.00005), "-1234,0001");
}

TEST_F(TextTest, CurrencyFormatPlacesTheCurrency) {
    const char* expected[] = {"€0,1000", "0,1000€", "€ 0,1000", "0,1000 €"};
    for (int format = 0; format <= 3; ++format) {
        h.Locale.CurrencyFormat = format;
        EXPECT_EQ(h.MoneyToText4(false, 0.1), expected[format]) << format;
    }
    h.Locale.CurrencyFormat = 2;
    EXPECT_EQ(h.MoneyText(-5), "-€ 5,00");
    // From here the dot is the decimal sign and the comma groups thousands, for writing and for
    // parsing.
    h.Locale = LocaleFormats{"$", 0, 2, '.', ',', '/', ':'};
    EXPECT_EQ(h.MoneyText(1234.5), "$1,234.50");
    EXPECT_EQ(h.TextToMoney("$1,234.50"), 1234.5);
}

TEST_F(TextTest, ChargeTextWithFourDecimalsKeepsTwoToFour) {
    ini.ExtendedCfg.DECIMALPLACES4 = true;
    // Four decimals are the maximum and two the minimum; zeros at the end are dropped in between,
    // so 1.234 shows three. With the setting off, CostText rounds to two while CostText4 still
    // gives four.
    struct {
        double amount;
        const char* text;
    } cases[] = {{0.1, "0,10 €"}, {0.12346, "0,1235 €"}, {1.5, "1,50 €"}, {1.234, "1,234 €"},
                 {1.2345, "1,2345 €"}, {1, "1,00 €"}, {-0.05, "-0,05 €"}};
    for (const auto& c : cases) EXPECT_EQ(h.CostText(c.amount), c.text) << c.amount;
    h.Locale.CurrencyFormat = 1;
    EXPECT_EQ(h.CostText(0.1), "0,10€");
    ini.ExtendedCfg.DECIMALPLACES4 = false;
    EXPECT_EQ(h.CostText(0.12346), "0,12€");
    EXPECT_EQ(h.CostText4(0.12346), "0,1235€");
}

TEST_F(TextTest, ChargeTextsOfAColumnShareOneNumberOfDecimals) {
    // The amount that needs the most decimals sets them for the column: 1.234 needs three, so 0.1
    // becomes 0,100 and 0 becomes 0,000. With the setting off there are two, and thousands are
    // grouped.
    struct {
        bool fourDecimals;
        std::vector<double> amounts;
        std::vector<std::string> texts;
    } cases[] = {
        // The tariff tools' list: a rounded cost beside an unrounded router price.
        {true, {0.099, 0.2505}, {"0,0990 €", "0,2505 €"}},
        {true, {0.1, 0.12, 1.5}, {"0,10 €", "0,12 €", "1,50 €"}},
        {true, {0.1, 1.234, 0}, {"0,100 €", "1,234 €", "0,000 €"}},
        {true, {0.12346, -0.05}, {"0,1235 €", "-0,0500 €"}},
        {true, {1234.5}, {"1234,50 €"}}, // as CostText: no thousands separator
        {true, {}, {}},
        {false, {0.099, 0.2505, 1234.5}, {"0,10 €", "0,25 €", "1.234,50 €"}},
    };
    for (const auto& c : cases) {
        ini.ExtendedCfg.DECIMALPLACES4 = c.fourDecimals;
        EXPECT_EQ(h.CostColumnTexts(c.amounts), c.texts) << c.amounts.size() << " " << c.fourDecimals;
        // One amount alone reads as its charge text.
        for (double a : c.amounts) EXPECT_EQ(h.CostColumnTexts({a}).front(), h.CostText(a)) << a;
    }
}

TEST_F(TextTest, TextToMoney) {
    // Without a decimal comma the last two digits are the cents, so 1250 is 12.5, while a lone
    // digit counts as tenths and 5 gives 0.5. Text that does not parse to its end, such as 12,5x,
    // gives 0.
    struct {
        const char* text;
        double amount;
    } cases[] = {{"12,50 €", 12.5}, {"1.234,5", 1234.5}, {"1250", 12.5}, {"abc", 0},  {"5", 0.5},
                 {"", 0},           {"-3,25", -3.25},    {"12,5x", 0},   {"1 €", 0.1}, {"7,00€", 7}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(h.TextToMoney(c.text), c.amount) << c.text;
}

TEST_F(TextTest, DurationTexts) {
    // The switch to hours falls at exactly 3600 seconds, and hours run past 99 instead of turning
    // into days. 3725 is 1 hour, 2 minutes and 5 seconds, of which HoursMinutesText drops the 5.
    EXPECT_EQ(h.DurationText(3599), "59:59 Min.");
    EXPECT_EQ(h.DurationText(3600), "01:00:00 Std.");
    EXPECT_EQ(h.DurationText(360000), "100:00:00 Std.");
    EXPECT_EQ(h.DurationText(125), "02:05 Min.");
    EXPECT_EQ(h.DurationTextWithUnit(3725), "01:02:05 Std.");
    EXPECT_EQ(h.HoursText(true, 3725), "01:02:05 Stunden");
    EXPECT_EQ(h.HoursText(false, 59), "00:00:59");
    EXPECT_EQ(h.HoursMinutesText(3725), "01:02 Std.");
}

TEST_F(TextTest, NumberTexts) {
    EXPECT_EQ(THelpToolsClass::IntToStr2(0), "00");
    EXPECT_EQ(THelpToolsClass::IntToStr2(5), "05");
    EXPECT_EQ(THelpToolsClass::IntToStr2(100), "100");
    EXPECT_EQ(THelpToolsClass::IntToStr2(-5), "-5");
    EXPECT_EQ(THelpToolsClass::IntToStrTrim(-42), "-42");
    EXPECT_EQ(h.IntToStrThousands(1234567), "1.234.567");
    EXPECT_EQ(h.IntToStrThousands(999), "999");
    EXPECT_EQ(h.IntToStrThousands(0), "0");
    EXPECT_EQ(h.IntToStrThousandsPadded(1234), "     1.234");
    EXPECT_EQ(THelpToolsClass::FloatToStrDecimals(2, 3.14159), "3.14");
    EXPECT_EQ(THelpToolsClass::FloatToStrDecimals(0, 2.5), "3");
    EXPECT_EQ(THelpToolsClass::FloatToStrDecimals(3, -0.0005), "-0.001");
    EXPECT_EQ(THelpToolsClass::FloatToStrDecimals(2, 1e-20), "0.00");
    // Only 15 significant digits are kept; zeros fill the places after them.
    EXPECT_EQ(THelpToolsClass::FloatToStrDecimals(1, 12345678901234567.0), "12345678901234600.0");
    EXPECT_EQ(MyTools.IntToStr4(7), "0007");
    EXPECT_EQ(MyTools.IntToStr4(12345), "12345");
    EXPECT_EQ(MyTools.Spaces(3), "   ");
    EXPECT_EQ(MyTools.Spaces(-1), "");
}

TEST_F(TextTest, PercentRoundsHalvesToEven) {
    // The result is the value's place between two bounds: (15 - 10) / (20 - 10) is 50. Equal
    // bounds, a value below the lower one and NaN give 100. Values above the upper bound are not
    // capped at 100, but the result stops at the largest 32-bit int.
    EXPECT_EQ(MyTools.Percent(50, 0, 0), 100);
    EXPECT_EQ(MyTools.Percent(5, 10, 20), 100);
    EXPECT_EQ(MyTools.Percent(15, 10, 20), 50);
    EXPECT_EQ(MyTools.Percent(2.5, 0, 100), 2);
    EXPECT_EQ(MyTools.Percent(3.5, 0, 100), 4);
    EXPECT_EQ(MyTools.Percent(30, 10, 20), 200);
    EXPECT_EQ(MyTools.Percent(1e300, 0, 1e-300), 2147483647);
    EXPECT_EQ(MyTools.Percent(std::nan(""), 0, 10), 100);
}

TEST_F(TextTest, SplitString) {
    // Leading and doubled separators give empty parts, a trailing one adds none, so a;b; has two
    // parts.
    struct {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {{"a;b;c", {"a", "b", "c"}}, {"a;b;", {"a", "b"}},   {";a", {"", "a"}},
                 {"a;;b", {"a", "", "b"}},   {"", {}},               {"abc", {"abc"}},
                 {";", {""}}};
    for (const auto& c : cases) EXPECT_EQ(THelpToolsClass::SplitString(c.text, ";"), c.parts) << c.text;
}

TEST_F(TextTest, SmallTextOperations) {
    EXPECT_EQ(THelpToolsClass::UpperCaseGerman("straße äöü xyz"), "STRAßE ÄÖÜ XYZ");
    EXPECT_EQ(THelpToolsClass::StripAmpersand("&Datei & mehr"), "Datei & mehr");
    EXPECT_EQ(THelpToolsClass::StripMenuCaption("&Öffnen..."), "Öffnen");
    EXPECT_EQ(THelpToolsClass::UnderscoreToSpace("Tarif_Nord_1"), "Tarif Nord 1");
    // Lengths count characters: the three taken here are five bytes in UTF-8.
    EXPECT_EQ(THelpToolsClass::RightStr("Größe", 3), "öße");
    EXPECT_EQ(THelpToolsClass::RightStr("ab", 5), "ab");
    EXPECT_EQ(THelpToolsClass::BoolToYesNo(true), "YES");
    EXPECT_EQ(THelpToolsClass::PriorityToText(3), "Normal");
    EXPECT_EQ(THelpToolsClass::PriorityToText(6), "TimeCritical");
    // A number out of range and an unknown name both end up at TimeCritical, 6.
    EXPECT_EQ(THelpToolsClass::PriorityToText(-1), "TimeCritical");
    std::vector<std::string> names{"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "TimeCritical"};
    EXPECT_EQ(THelpToolsClass::TextToPriority("normal", names), 3);
    EXPECT_EQ(THelpToolsClass::TextToPriority("TimeCritical", names), 6);
    EXPECT_EQ(THelpToolsClass::TextToPriority("x", names), 6);

    EXPECT_EQ(MyTools.RemoveSpaces(" a b  c "), "abc");
    EXPECT_EQ(MyTools.LeftStr("äöü", 2), "äö");
    EXPECT_EQ(MyTools.MidStr("Straße", 5, 2), "ße");
    EXPECT_EQ(MyTools.MidStr("abc", 3, 10), "c");
    EXPECT_EQ(MyTools.RepeatText("ab", 3), "abab");
    EXPECT_EQ(MyTools.RepeatText("-", 0), "-");
    EXPECT_EQ(MyTools.RepeatText("", 5), "");
}

TEST_F(TextTest, CenterText) {
    // The padded text is one character wider than the width: 5 puts two blanks on each side, 6 in
    // all. Text longer than the width stays unchanged, and the length stops at 255.
    EXPECT_EQ(MyTools.CenterText("ab", 5), "  ab  ");
    EXPECT_EQ(MyTools.CenterText("ab", 4), "  ab ");
    EXPECT_EQ(MyTools.CenterText("abcdef", 4), "abcdef");
    EXPECT_EQ(MyTools.CenterText("ä", 2), " ä "); // characters, not bytes
    EXPECT_EQ(MyTools.CenterText("x", 1000).size(), 255u);
}

TEST_F(TextTest, SplitTextIntoTwoLines) {
    // A break at a blank drops the blank. Otherwise the first line is cut one short of the width
    // to leave room for a hyphen, so Telefonverbindung at 10 keeps nine letters. The second line
    // is limited as well: in the third row the words after bbbb are lost.
    struct {
        const char* text;
        int width;
        const char* first;
        const char* second;
    } cases[] = {
        {"Hallo Welt", 10, "Hallo", "Welt"},
        {"Telefonverbindung", 10, "Telefonve-", "rbindung"},
        {"aaaa bbbb cccc dddd eeee", 5, "aaaa-", " bbbb"},
        {"a bcd efgh", 6, "a bcd", "efgh"},
        {"ab cdefgh ijk", 9, "ab cdefg-", "h ijk"},
        {"", 5, "", ""},
        {"Größe Maß", 6, "Größe", "Maß"},
    };
    for (const auto& c : cases) {
        std::string first = "x", second = "y";
        MyTools.SplitText(c.text, c.width, first, second);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

TEST(MyToolsDelay, WaitsOnTheInjectedClockAndPumps) {
    kalmora::test::FixedClock clk;
    // The sleeper moves the fake clock on, so the delay ends without real time passing.
    kalmora::test::RecordingSleeper sl(&clk);
    setClock(&clk);
    setSleeper(&sl);
    int pumps = 0;
    MyTools.setPump([&] { ++pumps; });
    MyTools.Delay(25);
    EXPECT_EQ(clk.tick, 25);
    EXPECT_GE(pumps, 2);
    pumps = 0;
    sl.waits.clear();
    // A zero delay still pumps once but does not sleep.
    MyTools.Delay(0);
    EXPECT_EQ(pumps, 1);
    EXPECT_TRUE(sl.waits.empty());
    // the tick counter wrapping around does no harm
    clk.tick = -5;
    MyTools.Delay(10);
    EXPECT_EQ(clk.tick, 5);
    // The pump captures a local by reference, and clock and sleeper are locals too, so all three
    // must be unset before the test returns.
    MyTools.setPump(nullptr);
    setClock(nullptr);
    setSleeper(nullptr);
}
