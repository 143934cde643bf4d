// The zone information, the holiday list and the tariff-file properties.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QComboBox>

#include <functional>

#include "components/Labels.h"
#include "dialogs/TTarifInfoDlg.h"
#include "dialogs/TariffFileDialogs.h"
#include "platform/qt/QtText.h"
#include "tariff_dialog_fixture.h"

namespace kalmora::test {
namespace {

// Checks the texts the tariff dialogs show and what their buttons set off. Pure text functions run
// through tables of input and expected output. For a modal window, a callback is queued with
// ModalAnswers::push before the call that opens it; the callback gets the open dialog, works its
// widgets and returns the result code. Functions of the shared context are replaced by lambdas
// that count calls or answer in place of a further window, so one window is tested at a time.
TTariffBandRecord bandRecord(int from, int to, double unitLength, std::int32_t startUnits, double price,
                             std::uint16_t mask, const char* validFrom, const char* validTo) {
    TTariffBandRecord b;
    b.SetFromSecond(from);
    b.SetToSecond(to);
    b.SetUnitLength(unitLength);
    b.SetStartUnits(startUnits);
    b.SetUnitPrice(price);
    b.SetDayMask(mask);
    b.SetLabel("Tagtarif");
    b.SetValidFrom(validFrom);
    b.SetValidTo(validTo);
    return b;
}

TEST_F(TariffDialogTest, ZoneInformationRowTexts) {
    using Row = std::array<std::string, 9>;
    // Same band as the first table row except for step and threshold, and only the last column of
    // its expected row differs: "zeitbezogen" instead of "taktbezogen".
    TTariffBandRecord timed = bandRecord(28800, 64799, 90, 0, 0.06, 0b0111'1100, "0101", "1231");
    timed.SetStep(1);
    timed.SetThreshold(60);
    struct Case {
        TTariffBandRecord band;
        Row row;
    };
    // The third and fourth columns depend on the unit length. With length 0 and one start unit,
    // the unit count moves into the third column and the fourth shows 0; with length 60 and two
    // start units, the third shows the seconds and the fourth the 2 units. Validity is stored as
    // month and day, so "0301" becomes "01.03.".
    for (const Case& c : std::vector<Case>{
             {bandRecord(28800, 64799, 90, 0, 0.06, 0b0111'1100, "0101", "1231"),
              {"08:00:00 Uhr", "17:59:59 Uhr", "90,0000 Sekunde(n)", "    0 Einheit(en)", "Tagtarif",
               "01.01. / 31.12.", "0,0600 €", "Mo Di Mi Do Fr ", "taktbezogen"}},
             {bandRecord(0, 86399, 0, 1, 0.12, 0b1'1000'0010, "0301", "0930"),
              {"00:00:00 Uhr", "23:59:59 Uhr", "    1 Einheit(en)", "    0 Einheit(en)", "Tagtarif",
               "01.03. / 30.09.", "0,1200 €", "Sa So Fei", "taktbezogen"}},
             {bandRecord(0, 86399, 60, 2, 0.05, 0b1000'0010, "8888", "8888"),
              {"00:00:00 Uhr", "23:59:59 Uhr", "60,0000 Sekunde(n)", "    2 Einheit(en)", "Tagtarif",
               "CityWeekend", "0,0500 €", "Sa So ", "taktbezogen"}},
             {timed,
              {"08:00:00 Uhr", "17:59:59 Uhr", "90,0000 Sekunde(n)", "    0 Einheit(en)", "Tagtarif",
               "01.01. / 31.12.", "0,0600 €", "Mo Di Mi Do Fr ", "zeitbezogen"}},
         })
        EXPECT_EQ(TariffInfoRow(c.band, *engine), c.row);
    // A band with neither a unit length nor start units gets no row, even though it has a price of
    // 0.1.
    EXPECT_FALSE(TariffInfoRowShown(bandRecord(0, 86399, 0, 0, 0.1, 2, "9999", "9999")));
    // Validity values of four equal digits are markers, not dates: 9999 gives "Feiertag" and 7777
    // "CityPlus", just as 8888 gives "CityWeekend" in the table above. Index 5 is the validity
    // column.
    EXPECT_EQ(TariffInfoRow(bandRecord(0, 1, 1, 0, 0, 0, "9999", "9999"), *engine)[5], "Feiertag");
    EXPECT_EQ(TariffInfoRow(bandRecord(0, 1, 1, 0, 0, 0, "7777", "7777"), *engine)[5], "CityPlus");
}

TEST(DayMaskText, NamesInWeekOrderSundayAfterSaturday) {
    // Bits 2 to 6 are Monday to Friday, bits 1 and 7 the weekend and bit 8 the holiday. Each
    // weekday name carries a trailing space but "Fei" does not, so a mask without the holiday bit
    // leaves a space at the end of the text.
    for (auto [mask, text] : std::vector<std::pair<std::uint16_t, const char*>>{
             {0b0111'1100, "Mo Di Mi Do Fr "}, {0b1000'0010, "Sa So "}, {1u << 8, "Fei"},
             {0b1'1111'1110, "Mo Di Mi Do Fr Sa So Fei"}, {0, ""}, {0b0000'1000, "Di "}})
        EXPECT_EQ(DayMaskText(mask), text) << mask;
}

TEST_F(TariffDialogTest, ZoneInformationFillsBothTablesAndSwitchesZones) {
    int graphs = 0, editors = 0;
    ctx.ShowTariffGraph = [&] { ++graphs; };
    ctx.StartTariffEditor = [&] { ++editors; };
    // Both names are passed by reference: they arrive with the zone the window shows at that
    // moment, "Pauschal" after the switch to index 2, and the changed zone counts because the
    // function returns true.
    ctx.SelectPhoneProviderTariffs = [](std::string& s, std::string& z, bool, bool) {
        EXPECT_EQ(s, "PHONE.LCR");
        EXPECT_EQ(z, "Pauschal");
        z = "Tagtarif";
        return true;
    };
    ModalAnswers::push([&](QDialog& d) {
        // The cast to a reference throws if another kind of dialog has opened, so the callback
        // never works on the wrong window.
        auto& info = dynamic_cast<TTarifInfoDlg&>(d);
        EXPECT_EQ(info.windowTitle(), "Tarifzoneninformation - LCR Test");
        EXPECT_EQ(info.TarifComboBox->currentText(), "Nachttarif");
        EXPECT_EQ(info.TarifList1->topLevelItemCount(), 3);
        EXPECT_EQ(info.TarifList1->headerItem()->text(3), "zusätzl. TE");
        EXPECT_EQ(info.TarifList1->topLevelItem(0)->text(0), "00:00:00 Uhr");
        EXPECT_EQ(info.TarifList1->topLevelItem(0)->text(6), "0,0100 €");
        EXPECT_EQ(info.TarifList2->topLevelItemCount(), 1);
        // A failed EXPECT does not end the callback, and topLevelItem(0) is null in an empty tree,
        // so the row is read only when it exists.
        if (info.TarifList2->topLevelItemCount() == 1) {
            EXPECT_EQ(info.TarifList2->topLevelItem(0)->text(4), "Wochenende");
            EXPECT_EQ(info.TarifList2->topLevelItem(0)->text(7), "Sa So Fei");
        }

        info.TarifComboBox->setCurrentIndex(2);
        // The change handler is called directly, so the tables are refilled whether or not setting
        // the index in code triggers it.
        info.TarifComboBoxChange();
        EXPECT_EQ(info.TarifList1->topLevelItemCount(), 1);
        EXPECT_EQ(info.TarifList1->topLevelItem(0)->text(4), "Immer");
        info.TarifSelectBtn->click(); // the zone tree answers Tagtarif
        // The text is what proves the switch to the new zone: Tagtarif fills the first table with
        // three rows, the same number as Nachttarif did.
        EXPECT_EQ(info.TarifComboBox->currentText(), "Tagtarif");
        EXPECT_EQ(info.TarifList1->topLevelItemCount(), 3);
        EXPECT_EQ(info.StructureFile(), "PHONE.LCR");
        info.GraphBtn->click();
        info.KMXEditExecute->click();
        return int(QDialog::Rejected);
    });
    ShowTariffInfo(ctx, "PHONE.LCR", "Nachttarif");
    EXPECT_EQ(graphs, 1);
    EXPECT_EQ(editors, 1);
}

TEST_F(TariffDialogTest, ZoneInformationOutlivesAReloadOfTheStructures) {
    // The zone tree and the graph, opened from the window, may load the structures again and be
    // cancelled: the window still shows its zones from what it holds (under the address
    // sanitizer a read of the freed lists fails the run).
    struct Case {
        const char* opened;
        std::function<void(TTarifInfoDlg&)> open;
    };
    ctx.SelectPhoneProviderTariffs = [this](std::string&, std::string&, bool, bool) {
        // The reload comes before the refusal, so the window gets no new choice and yet the
        // engine's lists have been replaced underneath it.
        EXPECT_TRUE(engine->LoadTarifStructures());
        return false; // cancelled
    };
    ctx.ShowTariffGraph = [this] { EXPECT_TRUE(engine->LoadTarifStructures()); };
    const Case cases[] = {{"zone tree", [](TTarifInfoDlg& d) { d.TarifSelectBtn->click(); }},
                          {"graph", [](TTarifInfoDlg& d) { d.GraphBtn->click(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        ModalAnswers::push([&](QDialog& d) {
            auto& info = dynamic_cast<TTarifInfoDlg&>(d);
            c.open(info);
            // The window opens on Pauschal, which is index 2, so the first step leaves the index
            // as it is and only the direct handler call fills the tables again. The round ends on
            // index 1, Nachttarif, whose values are checked below.
            for (int zone : {2, 0, 1}) {
                info.TarifComboBox->setCurrentIndex(zone);
                info.TarifComboBoxChange();
            }
            EXPECT_EQ(info.TarifComboBox->currentText(), "Nachttarif");
            EXPECT_EQ(info.TarifList1->topLevelItemCount(), 3);
            EXPECT_EQ(info.TarifList1->topLevelItem(0)->text(6), "0,0100 €");
            EXPECT_EQ(info.TarifList2->topLevelItemCount(), 1);
            return int(QDialog::Rejected);
        });
        ShowTariffInfo(ctx, "PHONE.LCR", "Pauschal");
    }
}

TEST_F(TariffDialogTest, HolidayListCaptionCarriesTheYear) {
    // The year in the caption comes from the clock of the fixture, not from the system date.
    clk.t.year = 2025;
    ModalAnswers::push([&](QDialog& d) {
        auto& h = dynamic_cast<TShowHolidaysDlg&>(d);
        EXPECT_EQ(h.windowTitle(), "Feiertage 2025");
        std::vector<std::string> lines;
        engine->FillHolidayList(lines, 2025);
        EXPECT_EQ(h.HLB->count(), int(lines.size()));
        return int(QDialog::Rejected);
    });
    ShowHolidays(ctx);
    EXPECT_EQ(engine->HolidayYear, 2025);
    // Housekeeping is switched off once and then on again; a missing second entry would mean it
    // stayed off after the window closed.
    EXPECT_EQ(housekeepingCalls, (std::vector<bool>{false, true}));
}

TEST_F(TariffDialogTest, FilePropertiesFillEmptyFieldsAndLinkOnlyMailAndWeb) {
    TPhoneFileInfo info;
    info.Title = "LCR_Test";
    // The file stores month before day; the window turns this into "14.12.2026".
    info.FileDate = "12.14.2026";
    info.EMail = "tarife@example.org";
    info.WWW = "file:///etc/passwd";
    info.Copyright = "Ostrel";
    ModalAnswers::push([&](QDialog& d) {
        auto& p = dynamic_cast<TPhoneFilePropertyDlg&>(d);
        EXPECT_EQ(p.windowTitle(), "Eigenschaften von LCR_Test");
        EXPECT_EQ(p.FileDate->text(), "14.12.2026");
        // Hotline and comment were left unset above, so both show the placeholder text.
        EXPECT_EQ(p.Hotline->text(), "keine Angabe");
        EXPECT_EQ(p.Comment->toPlainText(), "keine Angabe");
        EXPECT_EQ(p.Copyright->text(), "Ostrel");
        EXPECT_EQ(p.EMail->Url(), "mailto:tarife@example.org");
        EXPECT_EQ(p.WWW->text(), "file:///etc/passwd");
        EXPECT_EQ(p.WWW->Url(), ""); // shown as text, never opened
        return int(QDialog::Accepted);
    });
    ShowPhoneFileProperties(info, *engine, nullptr);
}

TEST(TariffFileLink, OnlyMailAndWebAddresses) {
    struct Case {
        const char* text;
        bool mail;
        const char* url;
    };
    for (const Case& c : std::vector<Case>{{"info@example.org", true, "mailto:info@example.org"},
                                           {"mailto:info@example.org", true, "mailto:info@example.org"},
                                           {"http://example.org", true, ""},
                                           {"www.example.org", false, "http://www.example.org"},
                                           {"https://example.org/tarife", false, "https://example.org/tarife"},
                                           {"mailto:info@example.org", false, ""},
                                           {"file:/tmp/x", false, ""},
                                           {"javascript:alert(1)", false, ""},
                                           {"", false, ""}})
        EXPECT_EQ(TariffFileLink(QString::fromUtf8(c.text), c.mail), QString::fromUtf8(c.url)) << c.text;
}

} // namespace
} // namespace kalmora::test
