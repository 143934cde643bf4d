// The office files: the workbook unzipped and read back, the Word document's table and escapes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include "reports/OfficeFiles.h"
#include "support/TempDirs.h"

using namespace kalmora::reports;

namespace {

QString unzipped(const std::filesystem::path& zip, const char* member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), QString::fromStdString(zip.string()), QString::fromLatin1(member)});
    if (!unzip.waitForFinished(20000)) return {};
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace

TEST(OfficeFiles, WorkbookHoldsEveryCellAsText) {
    kalmora::test::TempDirs dirs;
    const auto file = dirs.root / "export.xlsx";
    const std::vector<std::string> lines = {"Jörg\t15.03.2005\t1,5000 €\t=1+1", "Bär\t\t+49 30\t@home\t-2"};
    ASSERT_TRUE(WriteXlsxFile(file.string(), lines));
    const QString strings = unzipped(file, "xl/sharedStrings.xml");
    const QString sheet = unzipped(file, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(strings.isEmpty());
    ASSERT_FALSE(sheet.isEmpty());
    for (const char* cell : {"Jörg", "15.03.2005", "1,5000 €", "=1+1", "Bär", "+49 30", "@home", "-2"})
        EXPECT_TRUE(strings.contains(QStringLiteral("<t>%1</t>").arg(QString::fromUtf8(cell)))) << cell;
    EXPECT_FALSE(sheet.contains(QStringLiteral("<f>"))) << "no formula";
    // Every cell is a shared string at its column: A1..D1, then A2, C2, D2, E2 (B2 was empty).
    for (const char* ref : {"A1", "B1", "C1", "D1", "A2", "C2", "D2", "E2"})
        EXPECT_TRUE(sheet.contains(QStringLiteral("r=\"%1\" t=\"s\"").arg(QString::fromLatin1(ref)))) << ref;
    EXPECT_FALSE(sheet.contains(QStringLiteral("r=\"B2\"")));

    EXPECT_FALSE(WriteXlsxFile((dirs.root / "export.xlsx" / "x.xlsx").string(), lines));
}

TEST(OfficeFiles, RtfTableRowsAreFullAndTextIsEscaped) {
    const std::string first = "a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\tn\to"; // 14 tabs
    const std::string doc = RtfDocument({first, "{x}\\y\tä €\t𝄞", first}, true, true);
    EXPECT_EQ(doc.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(doc.find("Arial"), std::string::npos);
    // Three rows of 15 cells: the short middle row is filled up.
    EXPECT_EQ(count(doc, "\\row"), 3);
    EXPECT_EQ(count(doc, "\\cell "), 45);
    EXPECT_EQ(count(doc, "\\cellx"), 45);
    EXPECT_NE(doc.find("\\{x\\}\\\\y\\cell \\u228? \\u8364?\\cell \\u-10188?\\u-8930?\\cell "), std::string::npos);
    // The heading row alone is bold.
    EXPECT_EQ(count(doc, "\\b "), 1);
    EXPECT_LT(doc.find("\\b "), doc.find("\\row"));
    EXPECT_EQ(count(RtfDocument({first, first}, false, true), "\\b "), 0);

    const std::string plain = RtfDocument({"a\tb", "c"}, false, false);
    EXPECT_NE(plain.find("a\\tab b\\par"), std::string::npos);
    EXPECT_NE(plain.find(" c\\par"), std::string::npos);
    EXPECT_EQ(count(plain, "\\cell"), 0);
    EXPECT_EQ(count(RtfDocument({}, true, true), "\\row"), 0);
}
