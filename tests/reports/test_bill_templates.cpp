/*
 * Checks the way from a template to the finished HTML bill. The text helpers and the conversion to
 * UTF-8 are tested on plain strings. The document tests put small templates into a temporary
 * folder, or use the shipped ones, and have BillDocumentWriter fill them from a model set by hand,
 * so no calculation takes part. Most results are compared as whole texts, so blanks and markers
 * left over count as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "reports/BillTemplates.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

using namespace reports;

// The helpers act on the first match only. When a marker is missing, or the end stands before the
// start, the text comes back unchanged, which for ExtractSection means all of it.
TEST(BillTemplateText, Operations) {
    struct Case {
        const char* what;
        std::string got, want;
    };
    // HtmlValue also turns the dollar sign into an entity, so that a filled-in value cannot look
    // like a marker to the replacements that follow.
    const Case cases[] = {
        {"tag: first only", ReplaceTag("$A$", "x$A$y$A$", "1"), "x1y$A$"},
        {"tag missing", ReplaceTag("$B$", "x$A$", "1"), "x$A$"},
        {"remove", RemoveSection("<s>", "<e>", "a<s>b<e>c<s>d<e>"), "ac<s>d<e>"},
        {"remove, end before start", RemoveSection("<s>", "<e>", "a<e>b<s>c"), "a<e>b<s>c"},
        {"remove, no end", RemoveSection("<s>", "<e>", "a<s>b"), "a<s>b"},
        {"extract", ExtractSection("<s>", "<e>", "a<s>b<e>c"), "b"},
        {"extract, missing: whole text", ExtractSection("<s>", "<e>", "a<s>b"), "a<s>b"},
        {"replace", ReplaceSection("<s>", "<e>", "X", "a<s>b<e>c"), "aXc"},
        {"replace, empty value removes", ReplaceSection("<s>", "<e>", "", "a<s>b<e>c"), "ac"},
        {"replace, missing", ReplaceSection("<s>", "<e>", "X", "abc"), "abc"},
        {"escape", HtmlValue("<b>A&B \"q\" 'x' $CC$</b>"),
         "&lt;b&gt;A&amp;B &quot;q&quot; &#39;x&#39; &#36;CC&#36;&lt;/b&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

class BillDocumentTest : public ::testing::Test {
protected:
    // The date is fixed, so the output does not depend on the day of the run. The figures agree
    // with each other: rows 10, items 25, together 35, less 1 discount is 34, plus 6.46 VAT is
    // 40.46.
    void SetUp() override {
        settings.Folder = dirs.data.string();
        settings.Today = "15.03.2005";
        settings.CurrentYear = 2005;
        m.Period.MonthText = "März";
        m.Period.YearText = "2005";
        m.Period.UserText = "Anna";
        m.PeriodStart = "01.03.2005";
        m.PeriodEnd = "31.03.2005";
        m.TaxPercent = 19;
        // Caption, sum flag, months, price per month, total. For the sum line only caption and
        // total reach the page.
        m.Phone.Items = {{"Telefonanschluss", false, 1, 20, 20}, {"Andere Kosten", false, 1, 5, 5},
                         {"Summe monatliche Beträge", true, 0, 0, 25}};
        m.Phone.Rows = {BillRow::Charge("CityPlus - Verbindungen", "7", 0),
                        BillRow::Charge("Fern - Verbindungen", "12", 10)};
        m.Phone.Subtotal = BillSubtotal{19, 10};
        m.Phone.Discount = BillDiscount{10, 10, -1};
        m.Phone.BeforeVat = 35;
        m.Phone.Net = 34;
        m.Phone.Vat = 6.46;
        m.Phone.Gross = 40.46;
        m.Categories = {{"Privat", 2, 120, "00:02:00", 1.19}};
        m.CategoryTotal = {"", 2, 120, "00:02:00", 1.19};
    }
    // Binary mode keeps the bytes as given, which the Windows-1252 template needs. The temporary
    // stream closes at the end of the statement, so the file is complete before a writer reads it.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dirs.data / name, std::ios::binary) << text;
    }
    TempDirs dirs;
    TemplateSettings settings;
    BillModel m;
};

// Sections marked as a line are repeated for each item, row or category. $SNG$ stands both in the
// subtotal section, as 10,00, and in the footer, as 34,00, so that section has to be filled on its
// own.
TEST_F(BillDocumentTest, EveryMarkerFilled) {
    write("monatsab.htm",
          "<html><body>[$TYP$|$Date$|$Month$|Abrechnungsmonat|$Page$|$User$|$COMMENT$|$Curr$|Arial|$CurrYear$]"
          "<!--MONATL_START-->M:<!--MONATL_EINZELN_START-->($MC$;$MU$;$MNE$;$MNG$)<!--MONATL_EINZELN_END-->"
          "<!--MONATL_END-->"
          "[$DATEAT$-$DATETO$]<!--EINZEL_START-->R:<!--VZEILE_START-->($CD$;$CU$;$CN$;$CNG$)<!--VZEILE_END-->"
          "<!--ZWSUMME_START-->Z($SU$;$SNG$)<!--ZWSUMME_END--><!--EINZEL_END-->"
          "[$ZS$]<!--R_START-->D($RPERC$;$RV$;$R$)<!--R_END-->[$USTPERC$;$SNG$;$U$;$B$]</body></html>");
    write("kateg.htm", "<html><body>K$Page$<!--ZEILE_START-->($Category$;$CC$;$CT$;$CM$)<!--ZEILE_END-->"
                       "[$SCC$;$SCT$;$SCM$]</body></html>");
    // This setting is why "Arial" in the template is expected as "Tahoma".
    settings.TahomaFont = true;
    BillDocumentWriter w(settings);
    // The pages become one document: the end tags of the first and the start tags of the second
    // are gone, and a page break stands between them. With neither provider nor summary in the
    // model there are two pages.
    EXPECT_EQ(w.Document(m),
              "<html><body>[Monatsabrechnung - Telefongebühren|15.03.2005|März 2005|Abrechnungsmonat|1 von 2|Anna||€|"
              "Tahoma|2005]<!--MONATL_START-->M:(Telefonanschluss;1;20,00;20,00)(Andere Kosten;1;5,00;5,00)"
              "(Summe monatliche Beträge;;;25,00)<!--MONATL_END-->[01.03.2005-31.03.2005]"
              "<!--EINZEL_START-->R:(CityPlus - Verbindungen;7;;0,00)(Fern - Verbindungen;12;;10,00)Z(19;10,00)"
              "<!--EINZEL_END-->[35,00]<!--R_START-->D(10%;10,00;-1,00)<!--R_END-->[19%;34,00;6,46;40,46]"
              "<p>&nbsp;</p><p style=\"page-break-after:always\">&nbsp;</p>K2 von 2(Privat;2;00:02:00;1,19)"
              "[2;00:02:00;1,19]</body></html>");
}

// The category is named like the marker for its count. Were its dollar signs kept, the count 2
// would land inside the name, since replacing takes the first match.
TEST_F(BillDocumentTest, ValuesAreEscapedAndCannotCaptureAPlaceholder) {
    write("kateg.htm", "<body>$User$ $Month$<!--ZEILE_START-->$Category$:$CC$<!--ZEILE_END--></body>");
    m.Period.UserText = "<i>Eve</i>";
    m.Categories[0].Name = "$CC$ & Co";
    BillDocumentWriter w(settings);
    EXPECT_EQ(w.CategoryPage(m), "<body>&lt;i&gt;Eve&lt;/i&gt; März 2005&#36;CC&#36; &amp; Co:2</body>");
}

TEST_F(BillDocumentTest, HeaderRulesForSeveralMonthsAndPages) {
    // Each marker occurs more often than it is replaced, which pins the limits: the label once,
    // $Page$ twice, and $COMMENT$ twice, first with "Position" and then with nothing.
    write("zusammen.htm", "<body>$TYP$|$Month$|Abrechnungsmonat Abrechnungsmonat|$Page$ $Page$ $Page$|"
                          "$COMMENT$|$COMMENT$|$COMMENT$</body>");
    m.Period.SingleMonth = false;
    m.Period.PeriodLabelFrom = "ausgewählte Monat(e)";
    BillDocumentWriter w(settings);
    // $toPage$ is still open here; in the whole document it has become the page count, as in "1
    // von 2".
    EXPECT_EQ(w.FillPageHeader(2, 2, m),
              "<body>Zusammenfassung der Abrechnungen|ausgewählte Monat(e) |Abrechnungszeitraum Abrechnungsmonat|"
              "2 von $toPage$ 2 von $toPage$ $Page$|Position||$COMMENT$</body>");
}

// No template is written, so loading fails. ShowError must be set before Document() runs, and the
// returned error text takes the place of the bill.
TEST_F(BillDocumentTest, MissingTemplateGivesMessageAndErrorDocument) {
    BillDocumentWriter w(settings);
    std::vector<std::string> shown;
    w.ShowError = [&](const std::string& t) { shown.push_back(t); };
    EXPECT_EQ(w.Document(m), TemplateErrorDocument);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], TemplateLoadError);
}

// The bytes decide, not the declaration: valid UTF-8 is kept even if the tag says windows-1252,
// and other text is read as Windows-1252, where 0x80 is the euro sign even under an iso-8859-1
// tag. Quotes and spacing of the declaration stay as they were.
TEST(BillTemplateText, TemplatesBecomeUtf8WithTheirDeclarationsToo) {
    struct Case {
        const char* what;
        std::string in, want;
    };
    const Case cases[] = {
        {"http-equiv, Windows-1252 bytes",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">Geb\xFChr",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">Gebühr"},
        {"meta charset, quoted", "<meta charset=\"iso-8859-1\"><p>\x80</p>", "<meta charset=\"utf-8\"><p>€</p>"},
        {"meta charset, bare and single-quoted", "<meta charset=cp1252 ><meta charset = 'latin1'>",
         "<meta charset=utf-8 ><meta charset = 'utf-8'>"},
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><html>\xE4</html>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><html>ä</html>"},
        {"already UTF-8: text kept, declaration set", "<meta charset=\"windows-1252\">ä",
         "<meta charset=\"utf-8\">ä"},
        {"the word outside a tag stays", "<p>charset=windows-1252</p>", "<p>charset=windows-1252</p>"},
        {"no declaration", "<p>Bär</p>", "<p>Bär</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8Html(c.in), c.want) << c.what;
}

// The user name is UTF-8 and the template is not, so the template must be converted before the two
// are joined; otherwise the file would mix encodings. The text is read back from disk to check
// what was really written.
TEST_F(BillDocumentTest, OldWindowsTemplateIsWrittenAsWhatItIs) {
    write("monatsab.htm", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                          "</head><body>Geb\xFChren $User$</body></html>");
    m.Period.UserText = "Jörg";
    const std::string doc = BillDocumentWriter(settings).Document(m);
    const std::string file = (dirs.data / "bill.htm").string();
    ASSERT_TRUE(WriteDocument(file, doc));
    std::ifstream in(file, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(written.find("charset=utf-8"), std::string::npos) << written;
    EXPECT_EQ(written.find("windows-1252"), std::string::npos) << written;
    EXPECT_NE(written.find("Gebühren Jörg"), std::string::npos) << written;
}

// Runs on the templates in the source tree, whose folder the build passes in as a macro. The body
// tags must be there in just this form, with no attributes.
TEST_F(BillDocumentTest, ShippedTemplatesCarryEveryMarker) {
    const std::string folder = KALMORA_SOURCE_RESOURCES;
    for (const char* name : {"monatsab.htm", "zusammen.htm", "kateg.htm"}) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        const std::string t{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(t.find("<body>"), std::string::npos) << name;
        EXPECT_NE(t.find("</body>"), std::string::npos) << name;
        EXPECT_NE(t.find("$Page$"), std::string::npos) << name;
    }
    settings.Folder = folder;
    // The phone figures serve as provider page too. In the summary each group is net, VAT and
    // gross, and the last one is the sum of the other three: 5 + 10 + 1 = 16.
    m.Provider = m.Phone;
    m.Summary = BillSummary{{5, 0.95, 5.95}, {10, 1.9, 11.9}, {1, 0.19, 1.19}, {16, 3.04, 19.04}};
    const std::string doc = BillDocumentWriter(settings).Document(m);
    // Dollar signs in values are written as entities, so one found here is a marker that nobody
    // filled.
    EXPECT_EQ(doc.find("$"), std::string::npos);
    EXPECT_NE(doc.find("Seite 1 von 4"), std::string::npos);
    EXPECT_NE(doc.find("Seite 4 von 4"), std::string::npos);
    EXPECT_NE(doc.find("0,1900"), std::string::npos); // provider VAT below 1: four decimals
}

} // namespace
} // namespace kalmora::test
