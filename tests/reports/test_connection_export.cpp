// The export files: text lines in both character sets, the dBase table to the byte (re-read with
// a reader of the test's own), the office lines, and files that cannot be written.
#include <gtest/gtest.h>

#include <QBuffer>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BillFixture.h"
#include "reports/ConnectionExport.h"
#include "reports/OfficeFiles.h"
#include "support/FileModes.h"
#include "support/TempDirs.h"

using namespace kalmora;
using namespace kalmora::reports;
using kalmora::test::Rec;

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An entry of Jörg: 23:00:00 to midnight (end second 86400), 7 units for 1.5, 25 %, target and
// category with umlauts.
TConnectionRecord entry(const std::string& user = "Jörg", std::uint8_t category = 1) {
    Rec r;
    r.start = 82800;
    r.end = 86400;
    r.units = 7;
    r.charge = 1.5;
    r.providerUnits = 2;
    r.providerCharge = 0.25;
    r.zone = "Fern";
    r.label = "Mondschein";
    r.category = category;
    TConnectionRecord rec = r.make();
    ConnView v(rec);
    v.SetUserName(user);
    v.SetMedium("ISDN");
    v.SetUtilisation(25);
    v.SetTarget("Müller");
    return rec;
}

ExportFormats formats() {
    ExportFormats f;
    f.CategoryName = [](std::uint8_t id) { return id == 1 ? std::string("Bäckerei") : std::string(); };
    return f;
}

// A dBase III reader of the test's own: header, descriptors, records by their offsets.
struct DbfFile {
    struct Field {
        std::string name;
        char type = 0;
        int length = 0, decimals = 0, offset = 0;
    };
    std::string bytes;
    std::uint32_t count = 0;
    int headerLength = 0, recordLength = 0;
    std::vector<Field> fields;

    explicit DbfFile(std::string b) : bytes(std::move(b)) {
        auto u16 = [&](int at) { return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8; };
        count = static_cast<std::uint32_t>(u16(4) | u16(6) << 16);
        headerLength = u16(8);
        recordLength = u16(10);
        int offset = 1;
        for (int at = 32; bytes[static_cast<std::size_t>(at)] != '\x0D'; at += 32) {
            Field f;
            f.name = std::string(bytes.c_str() + at);
            f.type = bytes[static_cast<std::size_t>(at + 11)];
            f.length = static_cast<unsigned char>(bytes[static_cast<std::size_t>(at + 16)]);
            f.decimals = static_cast<unsigned char>(bytes[static_cast<std::size_t>(at + 17)]);
            f.offset = offset;
            offset += f.length;
            fields.push_back(f);
        }
    }
    std::string field(std::uint32_t record, const std::string& name) const {
        for (const auto& f : fields)
            if (f.name == name)
                return bytes.substr(static_cast<std::size_t>(headerLength) + record * static_cast<std::size_t>(recordLength) +
                                        static_cast<std::size_t>(f.offset),
                                    static_cast<std::size_t>(f.length));
        ADD_FAILURE() << "no field " << name;
        return {};
    }
};

std::string hexDump(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

} // namespace

TEST(TextExport, LinesHoldTheFifteenFieldsInTheirCharacterSet) {
    std::string ansi, oem;
    AppendTextLine(ansi, entry(), formats(), ExportCharset::Ansi);
    AppendTextLine(oem, entry(), formats(), ExportCharset::Oem);
    EXPECT_EQ(ansi, "J\xF6rg\t15.03.2005\t23:00:00\t00:00:00\t01:00:00\tISDN\tFern\tMondschein\t7\t1,5000\t25%\t2\t"
                    "0,2500\tM\xFCller\tB\xE4\x63kerei\r\n");
    // Target and category in code page 850 too: one file, one character set.
    EXPECT_EQ(oem, "J\x94rg\t15.03.2005\t23:00:00\t00:00:00\t01:00:00\tISDN\tFern\tMondschein\t7\t1,5000\t25%\t2\t"
                   "0,2500\tM\x81ller\tB\x84\x63kerei\r\n");

    // A character without a DOS code, and one across midnight, without category.
    Rec r;
    r.start = 86000;
    r.end = 400;
    TConnectionRecord rec = r.make();
    ConnView(rec).SetTarget("5 €");
    std::string line;
    AppendTextLine(line, rec, ExportFormats{}, ExportCharset::Oem);
    ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(SplitCells(line.substr(0, line.size() - 2)), (std::vector<std::string>{"Anna", "15.03.2005", "23:53:20", "00:06:40", "00:13:20",
                                                           "", "Ortszone", "Normal", "0", "0,0000", "0%", "0",
                                                           "0,0000", "5 ?", ""}));
}

TEST(TextExport, OfficeLinesCarryTheCurrencyAndWordGetsABlankCategory) {
    const std::string excel = OfficeLine(entry(), formats(), OfficeTarget::Excel);
    EXPECT_EQ(excel, "Jörg\t15.03.2005\t23:00:00\t00:00:00\t01:00:00\tISDN\tFern\tMondschein\t7\t1,5000 €\t25%\t2\t"
                     "0,2500 €\tMüller\tBäckerei");
    const std::string word = OfficeLine(entry("Jörg", 0), formats(), OfficeTarget::Word);
    EXPECT_EQ(word.substr(word.size() - 2), "\t ");
    const std::string excelNoCategory = OfficeLine(entry("Jörg", 0), formats(), OfficeTarget::Excel);
    EXPECT_EQ(excelNoCategory.back(), '\t');
}

TEST(TextExport, FileIsWrittenWholeOrNotAtAll) {
    test::TempDirs dirs;
    const auto file = dirs.root / "export.txt";
    std::vector<int> gauge;
    std::vector<TConnectionRecord> records(41, entry());
    ASSERT_TRUE(WriteTextExport(QString::fromStdString(file.string()), records, formats(), ExportCharset::Ansi,
                                [&](int p) { gauge.push_back(p); }));
    std::string line;
    AppendTextLine(line, entry(), formats(), ExportCharset::Ansi);
    EXPECT_EQ(readAll(file), [&] {
        std::string all;
        for (int i = 0; i < 41; ++i) all += line;
        return all;
    }());
    EXPECT_EQ(gauge, (std::vector<int>{0, 50, 100, 100})); // entries 0, 20, 40, then before saving

    // The parent is a file: nothing can be written, and nothing is left.
    const auto blocked = dirs.root / "export.txt" / "x.txt";
    EXPECT_FALSE(WriteTextExport(QString::fromStdString(blocked.string()), records, formats(), ExportCharset::Ansi));
    EXPECT_FALSE(WriteDbfExport(QString::fromStdString(blocked.string()), records, formats(), {}) ==
                 DbfResult::Written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dirs.root), {}), 5); // the four folders and the file
}

// An export is written as the data files are: never through a link planted at its name (another
// user's, or to nowhere), which stays as it was with its target; through a link of the user's to
// a file of the user's it replaces that file, and the link stays.
TEST(TextExport, ALinkAtTheNameLeadsTheExportOnlyToTheUsersOwnFile) {
    struct Row {
        const char* what;
        bool ownTarget;   // the link and its target are the user's
        bool targetThere; // the link leads to an existing file (else nowhere)
    };
    const Row rows[] = {
        {"a link of the user's to a file of the user's", true, true},
        {"a link to another user's file", false, true},
        {"a link to nowhere", true, false},
    };
    const std::vector<TConnectionRecord> records(3, entry());
    for (const Row& row : rows) {
        for (const bool dbf : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (dbf ? ", dBase" : ", text"));
            test::TempDirs dirs;
            const auto file = dirs.root / "export.txt", target = dirs.data / "Ziel.txt";
            ::chmod(dirs.data.c_str(), 0700); // a folder of the user's alone: the file becomes so too
            if (row.targetThere) {
                std::ofstream(target) << "old";
                ::chmod(target.c_str(), 0644);
                if (!row.ownTarget && !test::GiveAway(target)) {
                    std::cout << "skipped (another user's file needs the superuser): " << row.what << "\n";
                    continue;
                }
            }
            std::filesystem::create_symlink(target, file);
            const QString name = QString::fromStdString(file.string());
            const bool written = dbf ? WriteDbfExport(name, records, formats(), {}) == DbfResult::Written
                                     : WriteTextExport(name, records, formats(), ExportCharset::Ansi);
            const bool followed = row.ownTarget && row.targetThere;
            EXPECT_EQ(written, followed);
            EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file)))
                << "the link stays";
            EXPECT_EQ(std::filesystem::exists(target), row.targetThere);
            if (row.targetThere) {
                EXPECT_EQ(readAll(target) != "old", followed);
                EXPECT_EQ(test::ModeOf(target), followed ? 0600u : 0644u);
            }
        }
    }
}

TEST(DbfExport, TableIsByteExact) {
    test::TempDirs dirs;
    const auto file = dirs.root / "export.dbf";
    Rec other;
    other.units = 12345;
    other.charge = -0.005;
    const std::vector<TConnectionRecord> records = {entry("Bär"), entry("Anna", 0), other.make()};
    ASSERT_EQ(WriteDbfExport(QString::fromStdString(file.string()), records, formats(), ExportDate{2026, 3, 5}),
              DbfResult::Written);
    const std::string bytes = readAll(file);
    ASSERT_EQ(bytes.size(), 5056u); // 513 + 3 * 1514 + 1
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x03\x7E\x03\x05\x03\x00\x00\x00\x01\x02\xEA\x05", 12));
    // Reserved bytes, but byte 29: the language driver names code page 850, the code page of the
    // text fields, so that other programs read "ä" as "ä".
    EXPECT_EQ(bytes.substr(12, 17), std::string(17, '\0'));
    EXPECT_EQ(bytes[DbfLanguageDriverByte], '\x02');
    EXPECT_EQ(bytes.substr(30, 2), std::string(2, '\0'));
    EXPECT_EQ(bytes[512], '\x0D');
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(hexDump(bytes.substr(32, 480)), readAll(KALMORA_TEST_DATA "/dbase-descriptors.hex"));

    const DbfFile dbf(bytes);
    EXPECT_EQ(dbf.count, 3u);
    EXPECT_EQ(dbf.headerLength, 513);
    EXPECT_EQ(dbf.recordLength, 1514);
    ASSERT_EQ(dbf.fields.size(), 15u);
    for (std::uint32_t r = 0; r < 3; ++r) EXPECT_EQ(bytes[513 + r * 1514], ' ') << "record " << r;
    EXPECT_EQ(dbf.field(0, "USERNAME"), "B\x84r" + std::string(125, ' '));
    EXPECT_EQ(dbf.field(0, "DATUM"), "20050315");
    EXPECT_EQ(dbf.field(0, "VON"), "23:00:00");
    EXPECT_EQ(dbf.field(0, "BIS"), "00:00:00");
    EXPECT_EQ(dbf.field(0, "DAUER"), "01:00:00");
    EXPECT_EQ(dbf.field(0, "MEDIUM"), "ISDN" + std::string(250, ' '));
    EXPECT_EQ(dbf.field(0, "TEINH"), std::string(19, ' ') + "7");
    EXPECT_EQ(dbf.field(0, "TEENTGELT"), std::string(14, ' ') + "1.5000");
    EXPECT_EQ(dbf.field(0, "AUSNUTZ"), " 25");
    EXPECT_EQ(dbf.field(0, "PENTGELT"), std::string(14, ' ') + "0.2500");
    EXPECT_EQ(dbf.field(0, "ZIEL"), "M\x81ller" + std::string(248, ' '));
    EXPECT_EQ(dbf.field(0, "KATEGORIE"), "B\x84" "ckerei" + std::string(246, ' '));
    EXPECT_EQ(dbf.field(1, "KATEGORIE"), std::string(254, ' '));
    EXPECT_EQ(dbf.field(2, "TEINH"), std::string(15, ' ') + "12345");
    EXPECT_EQ(dbf.field(2, "TEENTGELT"), std::string(13, ' ') + "-0.0050");

    // The ANSI text file writes the same name with the Windows byte.
    std::string ansi;
    AppendTextLine(ansi, records[0], formats(), ExportCharset::Ansi);
    EXPECT_EQ(ansi.substr(0, 4), "B\xE4r\t");
}

TEST(DbfExport, FieldsTooWideKeepTheRecordLength) {
    Rec r;
    r.units = 2000000000;
    r.charge = 1e300;
    TConnectionRecord rec = r.make();
    ConnView v(rec);
    v.SetUtilisation(1000);
    v.SetUserName(std::string(200, 'x'));
    std::string out;
    DbfRecord(rec, ExportFormats{}, out);
    ASSERT_EQ(out.size(), 1514u);
    EXPECT_EQ(out.substr(1 + 128 + 32 + 762, 20), std::string(10, ' ') + "2000000000");
    EXPECT_EQ(out.substr(1 + 128 + 32 + 762 + 20, 20), std::string(20, '*'));
    EXPECT_EQ(out.substr(1 + 128 + 32 + 762 + 40, 3), "***");
}

TEST(DbfExport, MissingTemplateWritesNothing) {
    test::TempDirs dirs;
    const auto file = dirs.root / "export.dbf";
    std::ofstream(dirs.root / "short") << "\x03 too short";
    for (const auto& path : {dirs.root / "absent", dirs.root / "short"})
        EXPECT_EQ(WriteDbfExport(QString::fromStdString(file.string()), {entry()}, formats(), {}, {},
                                 QString::fromStdString(path.string())),
                  DbfResult::NoTemplate);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(LoadDbfTemplate().has_value()); // the program's own resource
}

TEST(DbfExport, WriterStreamsRecordByRecord) {
    // The writer hands bytes on in chunks: what it holds stays small however long the table.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const ExportFormats f = formats();
    DbfWriter writer(sink, f);
    ASSERT_TRUE(writer.Begin(*LoadDbfTemplate(), {}, 200));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.Add(entry()));
    EXPECT_GE(sink.size(), 513 + 64 * 1024 - 1514);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.Add(entry()));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(sink.size(), 513 + 200 * 1514 + 1);
}
