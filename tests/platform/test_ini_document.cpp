/*
 * Pins how IniDocument reads INI text and writes it back. A table drives single look-ups on
 * freshly parsed text; the tests after it change a document and compare text() byte for byte, and
 * several parse that text again, so reading and writing have to agree. Only the last test touches
 * the disk, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/IniDocument.h"
#include "platform/Paths.h"
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

struct ReadCase {
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, ValueAsRead) {
    const auto& c = GetParam();
    auto doc = IniDocument::parse(c.text);
    EXPECT_EQ(doc.value(c.section, c.key), c.expected) << c.what;
}

// Letters fold one to one: Ö matches ö, but ß is not SS, so [Größe] is not found as GRÖSSE.
// Trimming comes before one pair of quotes is taken off, so blanks inside them stay. The bytes 80
// and FC are not valid UTF-8 here and are read as € and ü.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"section and key case", "[StartUp]\nTAPISTART=YES\n", "STARTUP", "tapistart", "YES"},
        ReadCase{"umlauts fold", "[Größe]\nÄnderung=1\n", "GRÖSSE", "änderung", std::nullopt},
        ReadCase{"umlaut key", "[Ö]\nÄnderung=1\n", "ö", "ÄNDERUNG", "1"},
        ReadCase{"trimmed", "  [ A ]  \n  k  =  v w  \n", "A", "k", "v w"},
        ReadCase{"tabs trimmed", "[A]\n\tk\t=\tv\t\n", "A", "k", "v"},
        ReadCase{"double quotes stripped", "[A]\nk=\" v \"\n", "A", "k", " v "},
        ReadCase{"single quotes stripped", "[A]\nk='x'\n", "A", "k", "x"},
        ReadCase{"only one pair stripped", "[A]\nk=\"\"x\"\"\n", "A", "k", "\"x\""},
        ReadCase{"unmatched quote kept", "[A]\nk=\"x\n", "A", "k", "\"x"},
        ReadCase{"lone quote kept", "[A]\nk=\"\n", "A", "k", "\""},
        ReadCase{"first key wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
        ReadCase{"duplicate section read as one", "[A]\nx=1\n[B]\n[a]\nk=2\n", "A", "k", "2"},
        ReadCase{"first section wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
        ReadCase{"value keeps later equals", "[A]\nb=x=y\n", "A", "b", "x=y"},
        ReadCase{"empty value", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"comment is no entry", "[A]\n;k=1\n", "A", ";k", std::nullopt},
        ReadCase{"no section before the first header", "k=1\n[A]\n", "", "k", std::nullopt},
        ReadCase{"CR LF", "[A]\r\nk=v\r\n", "A", "k", "v"},
        ReadCase{"several CRs end the line", "[A]\r\r\nk=v\r\r\r\nj=w\r\r\n", "A", "k", "v"},
        ReadCase{"several CRs after a quoted value", "[A]\nk=\" v \"\r\r\n", "A", "k", " v "},
        ReadCase{"CRs without a final LF", "[A]\nk=v\r\r", "A", "k", "v"},
        ReadCase{"no final line break", "[A]\nk=v", "A", "k", "v"},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"Windows-1252 fall-back", "[A]\nk=\x80 f\xFCr\n", "A", "k", "€ für"},
        ReadCase{"missing key", "[A]\nk=v\n", "A", "x", std::nullopt},
        ReadCase{"missing section", "[A]\nk=v\n", "B", "k", std::nullopt}));

} // namespace

// Sections whose names differ only in case are listed once, at the place and in the spelling of
// the first. [b] therefore adds m to B, and Z=3 drops out behind z=1, which leaves z, a, m.
TEST(IniDocument, EnumeratesInFileOrderOnce) {
    auto doc = IniDocument::parse("[B]\nz=1\na=2\nZ=3\n[A]\n[b]\nm=4\n");
    EXPECT_EQ(doc.sectionNames(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(doc.keys("b"), (std::vector<std::string>{"z", "a", "m"}));
    auto e = doc.entries("B");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], (std::pair<std::string, std::string>{"z", "1"}));
    EXPECT_TRUE(doc.keys("A").empty());
    EXPECT_TRUE(doc.hasSection("a"));
}

TEST(IniDocument, KeepsCommentsAndUnknownLinesOnRewrite) {
    const std::string text = "report line\n; note\n[A]\nk=1 ; not a comment\nno equals here\n\n[B]\nx=2\n";
    auto doc = IniDocument::parse(text);
    EXPECT_EQ(doc.text(), text);
    EXPECT_EQ(doc.value("A", "k"), "1 ; not a comment");
    // K finds the existing k, whose spelling stays in the file. The text behind the semicolon goes
    // too, as it was part of the value.
    doc.setValue("A", "K", "5");
    // A new key goes behind the section's last line that is not blank, so the blank line before
    // [B] keeps separating the two.
    doc.setValue("A", "new", "n");
    doc.setValue("C", "c", "3");
    EXPECT_EQ(doc.text(),
              "report line\n; note\n[A]\nk=5\nno equals here\nnew=n\n\n[B]\nx=2\n\n[C]\nc=3\n");
    EXPECT_TRUE(doc.modified());
}

TEST(IniDocument, WritesNewSectionsBehindAReportLine) {
    auto doc = IniDocument::parse("14.12.2026 Fehler X");
    // The report lacks a final line break. Without an added one the header would be glued to it
    // and not be read as a section.
    doc.setValue("StartUp", "TAPISTART", "YES");
    EXPECT_EQ(doc.text(), "14.12.2026 Fehler X\n\n[StartUp]\nTAPISTART=YES\n");
    IniDocument empty;
    empty.setValue("A", "k", "v");
    EXPECT_EQ(empty.text(), "[A]\nk=v\n");
}

TEST(IniDocument, ValuesReadBackAsWritten) {
    IniDocument doc;
    // Written bare, the blank in front of "lead" and the quotes around "q" would be lost on
    // reading, so setValue has to write them in a form that parse undoes.
    for (std::string v : {"", " lead", "trail ", "\"q\"", "'q'", "a\"b", "x=y", "€ für"}) {
        doc.setValue("A", "k", v);
        auto again = IniDocument::parse(doc.text());
        EXPECT_EQ(again.value("A", "k"), v) << v;
    }
    // Kept as it is, the break would make "lines" a line of its own, so it becomes a blank.
    doc.setValue("A", "k", "two\nlines");
    EXPECT_EQ(IniDocument::parse(doc.text()).value("A", "k"), "two lines");
}

TEST(IniDocument, RefusesNamesThatWouldNotReadBack) {
    IniDocument doc;
    ASSERT_TRUE(doc.setValue("A", "k", "1"));
    const std::string before = doc.text();
    // Written out, such names would read back as something else: "a=b" with the value v becomes
    // key a with the value b=v, and ";k" becomes a comment.
    struct {
        const char* section;
        const char* key;
    } refused[] = {
        {"A", "x\n[Evil]\ny"}, {"A", "a=b"}, {"A", ";k"}, {"A", "[k]"}, {"A", "k\r"},
        {"B]\n[C", "k"},        {"B]", "k"},  {"", "k"},   {"A", " "},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(doc.setValue(r.section, r.key, "v")) << r.section << "/" << r.key;
        EXPECT_EQ(doc.text(), before) << r.section << "/" << r.key;
    }
    EXPECT_FALSE(IniDocument::parse(doc.text()).hasSection("Evil"));
}

TEST(IniDocument, KeepsCrLfAndWritesUtf8) {
    auto doc = IniDocument::parse("[A]\r\nk=\xE4\r\n");
    EXPECT_TRUE(doc.readAsWindows1252());
    doc.setValue("A", "n", "1");
    EXPECT_EQ(doc.text(), "[A]\r\nk=ä\r\nn=1\r\n");
}

// Every CR of a line break is written back as found, line by line; new lines take the break
// of the first line.
TEST(IniDocument, KeepsEveryCrOfALineBreak) {
    const std::string text = "[A]\r\r\nk=v\r\r\n;c\nx=1\r\n\r\r\n[B]\ny=2\r\r\r\n";
    auto doc = IniDocument::parse(text);
    EXPECT_EQ(doc.text(), text);
    EXPECT_EQ(doc.value("A", "x"), "1");
    EXPECT_EQ(doc.value("B", "y"), "2");
    doc.setValue("A", "k", "w");
    doc.setValue("A", "n", "3");
    doc.setValue("C", "c", "4");
    // k keeps its two CRs, while the added lines get one CR before the LF, although the first line
    // has two.
    EXPECT_EQ(doc.text(), "[A]\r\r\nk=w\r\r\n;c\nx=1\r\nn=3\r\n\r\r\n[B]\ny=2\r\r\r\n\r\n[C]\r\nc=4\r\n");
    auto again = IniDocument::parse(doc.text());
    EXPECT_EQ(again.value("a", "K"), "w");
    EXPECT_EQ(again.value("C", "c"), "4");
}

// A value or name handed over in Windows-1252 is stored as UTF-8: one stray byte made the whole
// file read back as Windows-1252, and every other umlaut with it.
TEST(IniDocument, TextThatIsNotUtf8IsWrittenAsUtf8) {
    auto doc = IniDocument::parse("[Größe]\nk=für\n");
    // The literal is split because a hex escape takes in every hex digit behind it, and the e
    // would be read as part of \xDF.
    ASSERT_TRUE(doc.setValue("Größe", "n\xE4me", "Stra\xDF" "e"));
    EXPECT_EQ(doc.text(), "[Größe]\nk=für\nnäme=Straße\n");
    auto again = IniDocument::parse(doc.text());
    EXPECT_FALSE(again.readAsWindows1252());
    EXPECT_EQ(again.value("Größe", "K"), "für");
}

TEST(IniDocument, EraseSectionAndRemoveKey) {
    auto doc = IniDocument::parse("[A]\nk=1\n[B]\nx=1\n[a]\nj=2\n");
    EXPECT_TRUE(doc.removeKey("b", "X"));
    EXPECT_FALSE(doc.removeKey("b", "X"));
    // Takes out [A] and [a] together, as they are read as one section. With [a] left standing, the
    // second call would still find something to erase.
    EXPECT_TRUE(doc.eraseSection("A"));
    EXPECT_FALSE(doc.eraseSection("A"));
    EXPECT_EQ(doc.text(), "[B]\n");
    EXPECT_FALSE(doc.value("A", "k"));
    doc.setValue("A", "k", "2");
    EXPECT_EQ(doc.value("a", "K"), "2");
}

TEST(IniDocument, SavesAtomicallyAndLoads) {
    test::TempDirs dirs;
    auto file = dirs.data / "x.ini";
    EXPECT_FALSE(IniDocument::load(file));
    IniDocument doc;
    doc.setValue("A", "k", "v");
    ASSERT_TRUE(doc.save(file, 0600));
    EXPECT_FALSE(doc.modified());
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = IniDocument::load(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("A", "k"), "v");
    // A missing folder is not created; save() reports failure instead.
    EXPECT_FALSE(doc.save(dirs.data / "missing" / "x.ini"));
}
