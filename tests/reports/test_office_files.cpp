// The office files: the workbook unzipped and read back, the Word document's table and escapes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <map>

#include "reports/OfficeFiles.h"
#include "support/TempDirs.h"

using namespace kalmora::reports;

namespace {

// Runs the external unzip program, whose -p option writes one archive member to standard output,
// and decodes the bytes as UTF-8. The result is empty when the program cannot start or takes
// longer than 20 seconds, so a caller must check for emptiness before relying on a text being
// absent.
QString unzipped(const std::filesystem::path& zip, const char* member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), QString::fromStdString(zip.string()), QString::fromLatin1(member)});
    if (!unzip.waitForFinished(20000)) return {};
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// Counts matches that do not overlap, since the search resumes behind each hit. The part must not
// be empty: the position would then never move and the loop would not end.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace

TEST(OfficeFiles, CellTextsAreReadInTheProgramsFormats) {
    // The default formats act as the German ones: comma for decimals, dot for thousands, euro sign
    // behind the amount.
    const kalmora::LocaleFormats german;
    using K = SheetCell;
    struct Case {
        const char* text;
        SheetCell::Kind kind;
        // The unit depends on the kind: a percentage is a fraction (87% is 0.87), a date a day
        // count, a time a fraction of a day, so 25:00:00 gives 25/24, more than one. Text leaves
        // 0.
        double value;
        // Digits written behind the decimal separator, trailing zeros included: "1,5000 €" has 4
        // although its value is 1.5.
        int decimals;
    } cases[] = {
        {"7", K::Number, 7, 0},
        {"-2", K::Number, -2, 0},
        {"1.234.567", K::Number, 1234567, 0},
        {"1,5", K::Number, 1.5, 1},
        {"1,5000 €", K::Money, 1.5, 4},
        {"-0,0050 €", K::Money, -0.005, 4},
        {"1.234,50 €", K::Money, 1234.5, 2},
        {"87%", K::Percent, 0.87, 0},
        {"15.03.2005", K::Date, 38426, 0},
        {"29.02.2004", K::Date, 38046, 0},
        {"00:02:00", K::Time, 120.0 / 86400, 0},
        {"25:00:00", K::Time, 25.0 / 24, 0},
        // Text that only looks like a number, a date or a time stays text.
        {"0301234567", K::Text, 0, 0},  // a telephone number keeps its zero
        {"+49 30", K::Text, 0, 0},
        {"4930123456789", K::Text, 0, 0},
        {"30.02.2005", K::Text, 0, 0},
        {"1.5", K::Text, 0, 0},
        {"12:60:00", K::Text, 0, 0},
        {"=1+1", K::Text, 0, 0},
        {"Jörg", K::Text, 0, 0},
        {"(unbekannt)", K::Text, 0, 0},
        {"€", K::Text, 0, 0},
        {"%", K::Text, 0, 0},
    };
    for (const Case& c : cases) {
        const SheetCell cell = ReadSheetCell(c.text, german);
        EXPECT_EQ(cell.kind, c.kind) << c.text;
        EXPECT_NEAR(cell.value, c.value, 1e-9) << c.text;
        EXPECT_EQ(cell.decimals, c.decimals) << c.text;
    }

    // Another locale's separators and currency.
    kalmora::LocaleFormats us;
    us.DecimalSeparator = '.';
    us.ThousandSeparator = ',';
    us.DateSeparator = '/';
    us.CurrencyString = "$";
    us.CurrencyFormat = 0;
    EXPECT_EQ(ReadSheetCell("$1,234.50", us).kind, K::Money);
    EXPECT_NEAR(ReadSheetCell("$1,234.50", us).value, 1234.5, 1e-9);
    // Only the separator follows the locale here; the day still comes first, as 15 cannot be a
    // month.
    EXPECT_EQ(ReadSheetCell("15/03/2005", us).kind, K::Date);
    // The format string groups with a comma and marks decimals with a dot for both locales. The
    // currency sign, its place and the number of decimals are what changes.
    EXPECT_EQ(SheetNumberFormat(ReadSheetCell("$1,234.50", us), us), "\"$\"#,##0.00");
    EXPECT_EQ(SheetNumberFormat(ReadSheetCell("1,5000 €", german), german), "#,##0.0000 \"€\"");
}

TEST(OfficeFiles, WorkbookHoldsNumbersAndDatesAsSpreadsheetValues) {
    kalmora::test::TempDirs dirs;
    const auto file = dirs.root / "export.xlsx";
    // Tabs part the fields. The last line has an empty second field and stops after the fifth, so
    // its row is shorter than the heading.
    const std::vector<std::string> lines = {"Nutzer\tDatum\tGebühr\tEinh.\tZiel\tAusnutzung\tDauer",
                                            "Jörg\t15.03.2005\t1,5000 €\t7\t0301234\t87%\t00:02:00",
                                            "Bär\t\t=1+1\t-2\t+49 30"};
    ASSERT_TRUE(WriteXlsxFile(file.string(), lines));
    const QString strings = unzipped(file, "xl/sharedStrings.xml");
    const QString sheet = unzipped(file, "xl/worksheets/sheet1.xml");
    const QString styles = unzipped(file, "xl/styles.xml");
    ASSERT_FALSE(sheet.isEmpty());
    for (const char* cell : {"Nutzer", "Gebühr", "Jörg", "0301234", "Bär", "=1+1", "+49 30"})
        EXPECT_TRUE(strings.contains(QStringLiteral("<t>%1</t>").arg(QString::fromUtf8(cell)))) << cell;
    EXPECT_FALSE(sheet.contains(QStringLiteral("<f>"))) << "no formula";
    // Text cells are shared strings; numbers hold their value, dates their day count, times the
    // fraction of a day, each with a number format so the spreadsheet shows them as before.
    const QRegularExpression cellRe(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"( s=\"([0-9]+)\")?( t=\"s\")?>"
                                                   "<v>([^<]*)</v></c>"));
    std::map<std::string, std::pair<bool, QString>> cells; // ref -> (text, value)
    std::map<std::string, int> styleOf;
    for (auto it = cellRe.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        // Group 4 is the t="s" mark. The value of such a cell is an index into the shared strings
        // and not the text itself, which is why values are compared for numbers only.
        cells[m.captured(1).toStdString()] = {!m.captured(4).isEmpty(), m.captured(5)};
        styleOf[m.captured(1).toStdString()] = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    }
    struct Expect {
        const char* ref;
        bool text;
        const char* value; // for numbers
    } expected[] = {{"A1", true, ""},  {"C1", true, ""},     {"A2", true, ""},      {"B2", false, "38426"},
                    {"C2", false, "1.5"}, {"D2", false, "7"}, {"E2", true, ""},      {"F2", false, "0.87"},
                    {"G2", false, "1.3888888888888889E-3"}, {"C3", true, ""},        {"D3", false, "-2"},
                    {"E3", true, ""}};
    for (const Expect& e : expected) {
        // Must come before the lookups below, because operator[] would add a missing cell as an
        // empty number.
        ASSERT_TRUE(cells.count(e.ref)) << e.ref << "\n" << sheet.toStdString();
        EXPECT_EQ(cells[e.ref].first, e.text) << e.ref;
        if (!e.text) {
            EXPECT_NEAR(cells[e.ref].second.toDouble(), QString::fromLatin1(e.value).toDouble(), 1e-12) << e.ref;
        }
    }
    // The empty field of the third line leaves no cell at all, not a cell with empty text.
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"B3\"")));
    for (const char* format : {"dd.mm.yyyy", "#,##0.0000 &quot;€&quot;", "[hh]:mm:ss"})
        EXPECT_TRUE(styles.contains(QString::fromUtf8(format))) << format << "\n" << styles.toStdString();
    // The date and the amount carry different formats, the percentage one too; a plain integer none.
    EXPECT_NE(styleOf["F2"], 0);
    EXPECT_NE(styleOf["B2"], 0);
    EXPECT_NE(styleOf["C2"], 0);
    EXPECT_NE(styleOf["B2"], styleOf["C2"]);
    EXPECT_EQ(styleOf["D2"], 0);

    // A regular file stands where the path needs a directory, so writing has to report failure.
    EXPECT_FALSE(WriteXlsxFile((dirs.root / "export.xlsx" / "x.xlsx").string(), lines));
}

TEST(OfficeFiles, RtfTableRowsAreFullAndTextIsEscaped) {
    const std::string first = "a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\tn\to"; // 14 tabs
    const std::string doc = RtfDocument({first, "{x}\\y\tä €\t𝄞", first}, true, true);
    EXPECT_EQ(doc.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(doc.find("Arial"), std::string::npos);
    // Three rows of 15 cells: the short middle row is filled up.
    EXPECT_EQ(count(doc, "\\row"), 3);
    // The blank at the end keeps "\cellx" out of this count. 3 rows of 15 cells give 45 of each.
    EXPECT_EQ(count(doc, "\\cell "), 45);
    EXPECT_EQ(count(doc, "\\cellx"), 45);
    EXPECT_NE(doc.find("\\{x\\}\\\\y\\cell \\u228? \\u8364?\\cell \\u-10188?\\u-8930?\\cell "), std::string::npos);
    // The heading row alone is bold.
    EXPECT_EQ(count(doc, "\\b "), 1);
    EXPECT_LT(doc.find("\\b "), doc.find("\\row"));
    EXPECT_EQ(count(RtfDocument({first, first}, false, true), "\\b "), 0);

    // With both flags off there is no table: a tab becomes \tab and a line ends in \par.
    const std::string plain = RtfDocument({"a\tb", "c"}, false, false);
    EXPECT_NE(plain.find("a\\tab b\\par"), std::string::npos);
    EXPECT_NE(plain.find(" c\\par"), std::string::npos);
    EXPECT_EQ(count(plain, "\\cell"), 0);
    EXPECT_EQ(count(RtfDocument({}, true, true), "\\row"), 0);
}
