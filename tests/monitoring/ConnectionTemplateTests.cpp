// "ConnTempEx.dat": reading against a test writer, the offered templates and the list rules.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>

#include "engine/PhoneFile.h"
#include "engine/TRateReaderClass.h"
#include "monitoring/ConnectionTemplates.h"
#include "platform/Paths.h"
#include "settings/THelpToolsClass.h"
#include "support/Fakes.h"

namespace kalmora::test {
namespace {

// Gives the fields distinct values, such as 0.1, 0.25 and 0.5 for the three discounts, so that a
// comparison after reading notices a field that was lost or swapped. ProviderActive follows from
// whether a provider is named.
TConnectionTemplate Tpl(const std::string& caption, const std::string& numbers, const std::string& file = "PHONE.T02",
                        const std::string& provider = "") {
    TConnectionTemplate t;
    t.Caption = caption;
    t.TariffFile = file;
    t.Numbers = numbers;
    t.Zone = "Fern";
    t.CityWeekend = true;
    t.ISDNDouble = true;
    t.Minutes = 600;
    t.Rabatt = 0.1;
    t.SRActive = true;
    t.WDRabatt = 0.25;
    t.FDRabatt = 0.5;
    t.Provider = provider;
    t.ProviderActive = !provider.empty();
    t.Text1 = "frei";
    t.Value2 = -7;
    t.Flag1 = 3;
    return t;
}

TEST(ConnectionTemplates, RoundTripAndTruncatedFiles) {
    const std::vector<TConnectionTemplate> two = {Tpl("Arcor Internet by Call", "0192070#01920700"),
                                                  Tpl("Müller-Net Zugang", "", "PHONE.T03", "Müller-Net")};
    const std::string bytes = SerializeConnectionTemplates(two);
    // Texts are Windows-1252 in the file: "ü" is one byte.
    EXPECT_NE(bytes.find("M\xFCller"), std::string::npos);

    // Starts as true so that the check for false proves that the parser sets it itself.
    bool truncated = true;
    EXPECT_EQ(ParseConnectionTemplates(bytes, &truncated), two);
    EXPECT_FALSE(truncated);

    // An empty file is a valid list without templates and does not count as truncated.
    EXPECT_TRUE(ParseConnectionTemplates("", &truncated).empty());
    EXPECT_FALSE(truncated);

    // The size of the first template written alone is the offset at which the second one begins,
    // and the cuts below are counted from there.
    const std::size_t first = SerializeConnectionTemplates({two[0]}).size();
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t kept;
    };
    // Each text has a two-byte length before it. The third cut passes the second template's
    // caption (2 + 17, "ü" being one byte), tariff file (2 + 9), empty numbers (2) and zone (2 +
    // 4), 38 bytes in all, and ends 10 bytes into the fixed part. A template that is not complete
    // to its last byte is dropped; those before it are kept.
    const std::vector<Case> cuts = {
        {"length of the second caption cut", first + 1, 1},
        {"text of the second caption cut", first + 5, 1},
        {"fixed part of the second cut", first + (2 + 17) + (2 + 9) + 2 + (2 + 4) + 10, 1},
        {"last flag byte missing", bytes.size() - 1, 1},
        {"first template cut", 10, 0},
    };
    for (const auto& c : cuts) {
        const auto got = ParseConnectionTemplates(std::string_view(bytes).substr(0, c.size), &truncated);
        EXPECT_TRUE(truncated) << c.what;
        ASSERT_EQ(got.size(), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(got[0], two[0]) << c.what;
        }
    }

    // A text length beyond the end of the file.
    std::string huge = bytes.substr(0, first);
    // The length says 65535 while three bytes follow, so the parser must check it against what is
    // left. "abc" stands in a literal of its own because its letters are hex digits and would
    // otherwise be taken into the escape before them.
    huge += std::string("\xFF\xFF", 2) + "abc";
    EXPECT_EQ(ParseConnectionTemplates(huge, &truncated).size(), 1u);
    EXPECT_TRUE(truncated);
}

TEST(ConnectionTemplates, FileIsReadOrReportedMissing) {
    QTemporaryDir dir;
    const std::filesystem::path p = dir.path().toStdString() + "/ConnTempEx.dat";
    std::vector<TConnectionTemplate> got;
    // A missing file is told by the return value, which sets it apart from a file that holds no
    // templates.
    EXPECT_FALSE(ReadConnectionTemplateFile(p, got));
    {
        // The braces close the stream, so the bytes are in the file before it is read.
        std::ofstream out(p, std::ios::binary);
        out << SerializeConnectionTemplates({Tpl("A", "1")});
    }
    // With read permission alone, opening the file for writing as well would fail for an ordinary
    // user. The reader must also leave the permissions as they are.
    std::filesystem::permissions(p, std::filesystem::perms::owner_read);
    EXPECT_TRUE(ReadConnectionTemplateFile(p, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::filesystem::status(p).permissions(), std::filesystem::perms::owner_read);
}

TEST(ConnectionTemplates, OnlyCompiledTariffsAndKnownProvidersAreOffered) {
    const std::vector<TConnectionTemplate> all = {Tpl("A", "1", "phone.t02"), Tpl("B", "1", "PHONE.T09"),
                                                  Tpl("C", "1", "PHONE.T02", "Weg-Net"),
                                                  Tpl("D", "1", "PHONE.T02", "Müller-Net")};
    // "A" passes although its tariff file is in lower case, and although the check answers false
    // for its empty provider: a template without a provider needs none. "B" fails by its tariff
    // file, "C" by its provider.
    const auto got = UsableTemplates(all, {"PHONE.T02"}, [](const std::string& p) { return p == "Müller-Net"; });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Caption, "A");
    EXPECT_EQ(got[1].Caption, "D");
}

// A template's number with a leading 0 also matches the number without it, but the template's
// number is never given a 0 it lacks. "#" separates several numbers, and one match among them is
// enough.
TEST(ConnectionTemplates, ZeroPrefixMatchesOneWayOnly) {
    EXPECT_TRUE(TemplateMatchesNumber(Tpl("A", "0192070"), "192070"));
    EXPECT_FALSE(TemplateMatchesNumber(Tpl("A", "192070"), "0192070"));
    EXPECT_TRUE(TemplateMatchesNumber(Tpl("A", "x#0191011#y"), "0191011"));
    EXPECT_FALSE(TemplateMatchesNumber(Tpl("A", "0191011"), ""));
    // "#" alone yields empty parts, and these must not match an empty number.
    EXPECT_FALSE(TemplateMatchesNumber(Tpl("A", "#"), ""));
}

TEST(ConnectionTemplates, ListFillingTable) {
    // Indexes: 0 "Zeta" matches 0191011, 1 "Arcor" matches nothing, 2 "Beta" matches 0191011.
    const std::vector<TConnectionTemplate> t = {Tpl("Zeta", "0191011"), Tpl("Arcor", "0192070"),
                                                Tpl("Beta", "#0191011")};
    struct Case {
        const char* what;
        std::string number, name;
        bool showAll;
        std::vector<int> shown;
        // An index into the templates, as in Shown, and not a row: in the first case the two rows
        // are {2, 0} and the selection is 2. -1 means that nothing is selected.
        int selected;
        bool showAllCaption, enabled;
    };
    // Rows are sorted by caption, so all three come as Arcor (1), Beta (2), Zeta (0). With
    // everything shown the last match in this order is selected, for 0191011 Zeta; without a match
    // the name decides. In the fallback the first row is selected whatever the name. The button is
    // off in the fallback and for an empty number.
    const std::vector<Case> cases = {
        {"matching only, first selected", "0191011", "Arcor", false, {2, 0}, 2, true, true},
        {"all, the last match selected", "0191011", "Arcor", true, {1, 2, 0}, 0, false, true},
        {"no match falls back to all, first selected", "0301", "Arcor", false, {1, 2, 0}, 1, true, false},
        {"all clicked without match: the name's template", "0301", "Zeta", true, {1, 2, 0}, 0, false, true},
        {"all without match and unknown name: none", "0301", "Unbekannt", true, {1, 2, 0}, -1, false, true},
        {"empty number: fallback, first, button off", "", "Zeta", false, {1, 2, 0}, 1, true, false},
        {"empty number and all", "", "Zeta", true, {1, 2, 0}, 0, false, false},
    };
    for (const auto& c : cases) {
        const auto s = FillTemplateList(t, c.number, c.name, c.showAll);
        EXPECT_EQ(s.Shown, c.shown) << c.what;
        EXPECT_EQ(s.Selected, c.selected) << c.what;
        EXPECT_EQ(s.ShowAllCaption, c.showAllCaption) << c.what;
        EXPECT_EQ(s.ButtonEnabled, c.enabled) << c.what;
    }
    EXPECT_TRUE(FillTemplateList({}, "0191011", "x", false).Shown.empty());
}

// The shipped "ConnTempEx.dat" is made for the shipped tariffs: every template names a shipped
// tariff file and one of its zones by the zone's own access numbers, charges no provider on top
// of a by-call zone, and every Internet zone with an access number has its template.
TEST(ConnectionTemplates, TheShippedFileFitsTheShippedTariffs) {
    namespace fs = std::filesystem;
    const fs::path resources = KALMORA_SOURCE_RESOURCES;
    std::vector<TConnectionTemplate> shipped;
    ASSERT_TRUE(ReadConnectionTemplateFile(resources / ConnTemplateFileName, shipped));
    ASSERT_FALSE(shipped.empty());
    // Zone name without "&" -> its access numbers, of every compiled shipped source.
    std::map<std::string, std::map<std::string, std::string>> zonesOf; // "PHONE.<EXT>" -> zone -> numbers
    std::set<std::string> internetZones;
    for (const auto& entry : fs::directory_iterator(resources)) {
        const std::string name = entry.path().filename().string();
        if (!IsRatesFileName(name)) continue;
        ScriptedMessages messages;
        const auto text = paths::readFile(entry.path());
        ASSERT_TRUE(text) << name;
        // The sources are compiled in memory and parsed again, so the templates are held against
        // the zones the program would really see, not against the source text.
        const auto image = TRateReaderClass::CompileImage(*text, {name, 0, 0}, &messages);
        ASSERT_TRUE(image) << name;
        TPhoneTables tables;
        // The span only points to the bytes of the image, which therefore has to live until they
        // are parsed.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image->data()), image->size());
        ASSERT_EQ(ParsePhoneImage(bytes, tables, true), PhoneImageStatus::Ok) << name;
        // Builds the key in the form the templates use: an extension ".t02" gives "PHONE.T02". The
        // lookup below applies the same upper-casing.
        const std::string compiled = THelpToolsClass::UpperCaseGerman("Phone" + TariffFileExtension(name));
        for (const auto& z : tables.Zones) {
            const std::string zone = THelpToolsClass::StripAmpersand(z.Name());
            zonesOf[compiled][zone] = z.PhoneNr();
            // Bit 9 of the relations picks the zones that need a template. A zone without an
            // access number is left out, as there is nothing a template could be matched by.
            if ((z.Relations() & (1u << 9)) && !z.PhoneNr().empty()) internetZones.insert(compiled + "/" + zone);
        }
    }
    std::set<std::string> covered;
    for (const auto& t : shipped) {
        SCOPED_TRACE(t.Caption);
        const auto file = zonesOf.find(THelpToolsClass::UpperCaseGerman(t.TariffFile));
        // Has to be an ASSERT: the next line goes through the iterator, which must not be the end.
        ASSERT_NE(file, zonesOf.end()) << t.TariffFile;
        const auto zone = file->second.find(t.Zone);
        ASSERT_NE(zone, file->second.end()) << t.Zone;
        // The whole text is compared, with separators and order, so a template listing only some
        // of the zone's numbers fails.
        EXPECT_EQ(t.Numbers, zone->second);
        EXPECT_TRUE(t.Provider.empty() && !t.ProviderActive);
        EXPECT_FALSE(t.TenPlusActive || t.SRActive || t.CityPlus || t.CityWeekend);
        EXPECT_DOUBLE_EQ(t.Minutes, 600);
        EXPECT_DOUBLE_EQ(t.Rabatt, 0.1);
        covered.insert(file->first + "/" + t.Zone);
    }
    // Equal sets check both directions: a zone without a template fails, and so does a template
    // for a zone that is not in the Internet set. Several templates for one zone count once.
    EXPECT_EQ(covered, internetZones);
}

} // namespace
} // namespace kalmora::test
