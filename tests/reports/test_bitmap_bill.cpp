// The bitmap bill on recording pages with fixed text metrics: frame and column heads, wrapping,
// page breaks with continuation and carry lines, the page kinds and the ten-page limit.
#include <gtest/gtest.h>

#include "RecordingCanvas.h"
#include "reports/BitmapBill.h"

using namespace kalmora;
using namespace kalmora::reports;
using kalmora::test::DrawnText;
using kalmora::test::RecordingPages;

namespace {

// Each call builds a fresh header, so a test may change its own copy. The tests rely on
// SingleMonth keeping its default, which gives "Abrechnungsmonat" with "März 2005".
BillHeader header() {
    BillHeader h;
    h.Today = "20.03.2005";
    h.MonthText = "März";
    h.YearText = "2005";
    h.UserText = "Anna";
    return h;
}

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// ASSERT_NE returns from this helper only, which is enough to keep the coordinate checks off a
// null pointer. The calling test goes on. The text is added to the message because many calls
// compare similar numbers.
void expectAt(const DrawnText* t, int x, int y) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, x) << t->text.toStdString();
    EXPECT_EQ(t->y, y) << t->text.toStdString();
}

// A bill with `rows` telephone rows of 2 units and 1.00 each.
BillModel phoneBill(int rows) {
    BillModel m;
    m.Period.SingleMonth = true;
    m.PeriodStart = "01.03.2005";
    m.PeriodEnd = "31.03.2005";
    m.TaxPercent = 19;
    // Every row has its own zone number, so a test can look up one row by its text. With 3 rows
    // the net is 3.00, the VAT 0.57 and the gross 3.57.
    for (int i = 0; i < rows; ++i)
        m.Phone.Rows.push_back(BillRow::Charge("Zone " + std::to_string(i) + " - Verbindungen", "2", 1.0));
    // A subtotal exists only from two rows on. A bill with one row has none.
    if (rows > 1) m.Phone.Subtotal = BillSubtotal{2 * rows, 1.0 * rows};
    m.Phone.BeforeVat = m.Phone.Net = rows;
    m.Phone.Vat = rows * 0.19;
    m.Phone.Gross = rows * 1.19;
    return m;
}

// Takes the bill by value, so the caller's telephone bill stays as it was. The telephone figures
// must be filled in before, because the summary copies them and adds them to its totals.
BillModel withProvider(BillModel m) {
    BillPage p;
    p.Items.push_back(BillItem{"Monatlicher Pauschalpreis Netz", false, 1, 5.0, 5.0});
    p.Rows.push_back(BillRow::Charge("Verbindungen mit Netz", "12", 2.5));
    BillRow note;
    // This row kind carries a time text in place of a quantity and an amount. The layout turns it
    // into the sentence about unused free hours.
    note.RowKind = BillRow::Kind::FreeHoursLeft;
    note.FreeTimeText = "01:30:00";
    p.Rows.push_back(note);
    p.BeforeVat = p.Net = 7.5;
    p.Vat = 1.425;
    p.Gross = 8.925;
    m.Provider = p;
    BillSummary sum;
    sum.Monthly = {5.0, 0.95, 5.95};
    sum.Phone = {m.Phone.Net, m.Phone.Vat, m.Phone.Gross};
    // The provider figures here are chosen independently of the provider page, whose net is 7.5.
    // The total adds up within the summary: 5.0 + 1.0 + telephone net, and 0.95 + 0.19 + telephone
    // VAT.
    sum.Provider = {1.0, 0.19, 1.19};
    sum.Total = {6.0 + m.Phone.Net, 1.14 + m.Phone.Vat, 7.14 + m.Phone.Gross};
    m.Summary = sum;
    return m;
}

BitmapBillInput input() {
    BitmapBillInput in;
    in.Header = header();
    return in;
}

// framesOf holds the page number of each frame in drawing order, so its last entry is the highest
// page reached. A recording without frames counts as 0 pages.
int pagesOf(const test::Recording& rec) { return rec.framesOf.empty() ? 0 : rec.framesOf.back(); }

} // namespace

TEST(BitmapBillLayout, FrameHeaderAndColumnHeads) {
    RecordingPages pages;
    BitmapBillLayout L(pages, header(), LocaleFormats{});
    L.DrawPageFrame(1, PageKind::Phone);
    const auto& rec = pages.rec;
    expectAt(rec.find("Kalmora"), 42, 22);
    EXPECT_EQ(rec.find("Kalmora")->family, "Times New Roman");
    EXPECT_EQ(rec.find("Kalmora")->points, 16);
    expectAt(rec.find(s("Monatsabrechnung - Telefongebühren")), 42, 44);
    expectAt(rec.find("Abrechnungsdatum"), 42, 106);
    // The values stand 2 pixels higher than their labels, here 104 against 106, and are set in
    // another font. The same offset holds for the month, page and user lines.
    expectAt(rec.find("20.03.2005"), 128, 104);
    expectAt(rec.find("Abrechnungsmonat"), 42, 127);
    expectAt(rec.find(s("März 2005")), 128, 125);
    expectAt(rec.find("Seite"), 42, 158);
    expectAt(rec.find("1"), 76, 156);
    expectAt(rec.find("Nutzer"), 42, 179);
    expectAt(rec.find("Anna"), 80, 177);
    expectAt(rec.find("Artikel oder Leistung"), 42, 243);
    expectAt(rec.find("Menge bzw."), 342, 243);
    expectAt(rec.find("Einheit"), 362, 257);
    expectAt(rec.find("Nettoeinzel-"), 430, 243);
    expectAt(rec.find("Nettogesamt-"), 527, 243);
    // The total column's head has two lines, and its second line is the last text of the frame.
    // The assertion makes sure of that before the position is checked.
    ASSERT_EQ(rec.texts.back().text, s("betrag €"));
    expectAt(&rec.texts.back(), 535, 257);
    // The right edges are the head's left edge plus its width: 342 + 48 = 390, 430 + 57 = 487 and
    // 527 + 57 = 584. Row values are right-aligned to these edges, so moving a head moves its
    // figures too.
    EXPECT_EQ(L.QtyRight, 390);
    EXPECT_EQ(L.QtyHeadWidth, 48);
    EXPECT_EQ(L.UnitRight, 487);
    EXPECT_EQ(L.TotalRight, 584);
    // Rows begin 14 pixels below the second head line at 257.
    EXPECT_EQ(L.LineY, 271);
    EXPECT_EQ(rec.find("Abrechnungsdatum")->points, 8);
    EXPECT_TRUE(rec.find("Abrechnungsdatum")->bold);
    EXPECT_EQ(rec.find("20.03.2005")->family, "MS Sans Serif");

    // The summary page's columns, and a period instead of a month.
    RecordingPages more;
    BillHeader h = header();
    // Clearing SingleMonth changes the label to "Abrechnungszeitraum" and also the title of the
    // summary, which reads "Abrechnungen" here and "Monatsabrechnungen" for a single month.
    h.SingleMonth = false;
    h.PeriodLabelFrom = "ausgewählte Monat(e)";
    BitmapBillLayout S(more, h, LocaleFormats{});
    S.DrawPageFrame(3, PageKind::Summary);
    expectAt(more.rec.find("Abrechnungszeitraum"), 42, 127);
    EXPECT_NE(more.rec.find(s("ausgewählte Monat(e) ")), nullptr) << "the label and one blank";
    EXPECT_NE(more.rec.find("Zusammenfassung der Abrechnungen"), nullptr);
    expectAt(more.rec.find("Nettogesamt-"), 239, 243);
    EXPECT_EQ(S.NetRight, 239 + 57);
    EXPECT_EQ(S.VatRight, 239 + 57 + 40 + 57);
    // The summary's heads take one line instead of two, so its rows start at 243 + 14 = 257.
    EXPECT_EQ(S.LineY, 257);
}

TEST(BitmapBillLayout, DescriptionsWrapWhenTheyReachTheQuantityHead) {
    RecordingPages pages;
    BitmapBillLayout L(pages, header(), LocaleFormats{});
    L.DrawPageFrame(1, PageKind::Phone);
    L.LineY = 400;
    // 49 characters are 294 pixels: 294 + 42 + 5 < 390 - 48.
    const QString fits(49, u'x');
    // The return value is the extra height the description needs: 0 for one line, 16 for a second
    // one. Row drawing has to allow for it, or the next row would run into the wrapped text.
    EXPECT_EQ(L.DrawDescription(fits), 0);
    EXPECT_EQ(pages.rec.texts.back().text, fits);
    const QString longer = QStringLiteral("Verbindungen in die Regionalzone mit sehr langem Namen");
    // 50 characters are the shortest text that wraps: 300 + 42 + 5 = 347 passes the limit of 342.
    // The guard keeps the test meaningful if the sample text is changed.
    ASSERT_GE(longer.size(), 50);
    EXPECT_EQ(L.DrawDescription(longer), 16);
    const auto& t = pages.rec.texts;
    // The first blank that leaves both parts at most 45 characters long.
    EXPECT_EQ(t[t.size() - 2].text, "Verbindungen");
    expectAt(&t[t.size() - 2], 42, 400);
    EXPECT_EQ(t.back().text, "in die Regionalzone mit sehr langem Namen");
    expectAt(&t.back(), 42, 416);
}

TEST(BitmapBillLayout, PageBreakRuleAndCarryLine) {
    // The two positions lie one row pitch apart, on either side of the limit: a line at 1016 stays
    // on the page, one at 1032 moves on.
    for (auto [lineY, breaks] : {std::pair{1032, true}, std::pair{1016, false}}) {
        RecordingPages pages;
        BitmapBillLayout L(pages, header(), LocaleFormats{});
        L.DrawPageFrame(1, PageKind::Phone);
        L.RowPitch = 16;
        L.LineY = lineY;
        // The carry holds the units and the amount summed so far. They are printed at the top of
        // the new page in the quantity and total columns.
        BitmapBillLayout::Carry carry{7, 3.5};
        L.BreakPageIfNeeded(6, PageKind::Phone, &carry);
        EXPECT_EQ(L.PageCount, breaks ? 2 : 1) << lineY;
        if (!breaks) continue;
        // The continuation note comes below the last line, at 1032 + 32 = 1064, and must be drawn
        // before the new page begins. The page check after it confirms that.
        expectAt(pages.rec.find("Fortsetzung auf Seite 2"), 42, lineY + 32);
        EXPECT_EQ(pages.rec.find("Fortsetzung auf Seite 2")->page, 1);
        const DrawnText* carried = pages.rec.find(s("Übertrag von Seite 1"));
        expectAt(carried, 42, 291);
        EXPECT_EQ(carried->page, 2);
        // Right alignment at 6 pixels a character: "7" starts at 390 - 6 = 384 and "3,50" at 584 -
        // 24 = 560.
        expectAt(pages.rec.find("7"), 390 - 6, 291);
        expectAt(pages.rec.find("3,50"), 584 - 24, 291);
        EXPECT_EQ(L.LineY, 291 + 32);
    }
}

TEST(BitmapBill, TelephoneOnlyIsOnePage) {
    RecordingPages pages;
    BillModel bill = phoneBill(3);
    bill.Phone.Items.push_back(BillItem{"Telefonanschluss", false, 1, 20.0, 20.0});
    BitmapBillInput in = input();
    in.PhonePrice = true;
    // The result is an optional page count. An empty one equals no number, so this comparison also
    // catches a failed bill.
    ASSERT_EQ(CreateBitmapBill(bill, in, pages), 1);
    const auto& rec = pages.rec;
    EXPECT_EQ(pagesOf(rec), 1);
    EXPECT_NE(rec.find(s("Monatliche Beträge")), nullptr);
    EXPECT_NE(rec.find("vom 01.03.2005 bis 31.03.2005"), nullptr);
    const DrawnText* row = rec.find("Zone 1 - Verbindungen");
    ASSERT_NE(row, nullptr);
    // The row's values at their columns on its line.
    bool units = false, amount = false;
    // All three rows show the same "2" and "1,00", so a search by text alone could hit another
    // row. Only texts at the height of "Zone 1" count, and their right edges must meet the columns
    // at 390 and 584.
    for (const auto& t : rec.texts) {
        if (t.y != row->y) continue;
        units = units || (t.text == "2" && t.x + 6 == 390);
        amount = amount || (t.text == "1,00" && t.x + 24 == 584);
    }
    EXPECT_TRUE(units && amount);
    EXPECT_NE(rec.find("Summe Verbindungsentgelt"), nullptr);
    const DrawnText* total = rec.find("Rechnungsbetrag");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->points, 11);
    EXPECT_NE(rec.find("3,57"), nullptr);
    EXPECT_NE(rec.find("Umsatzsteuer 19% auf"), nullptr);
    // Two closing lines under the amount, 3 pixels apart.
    ASSERT_GE(rec.lines.size(), 2u);
    const auto& l1 = rec.lines[rec.lines.size() - 2];
    const auto& l2 = rec.lines.back();
    EXPECT_EQ(l1.x1, 42);
    EXPECT_EQ(l1.x2, 584);
    EXPECT_EQ(l2.y1, l1.y1 + 3);
}

TEST(BitmapBill, HeadingRuleOfTheMonthlyItems) {
    {   // The heading without items: the telephone price is set, the base amounts are not shown.
        RecordingPages pages;
        BitmapBillInput in = input();
        // PhonePrice alone brings the heading, whether or not there are items. The next block
        // shows the reverse: an item is printed even when the heading is not.
        in.PhonePrice = true;
        ASSERT_TRUE(CreateBitmapBill(phoneBill(1), in, pages));
        EXPECT_NE(pages.rec.find(s("Monatliche Beträge")), nullptr);
        EXPECT_EQ(pages.rec.find("Telefonanschluss"), nullptr);
    }
    {   // The base-amount item without the heading.
        RecordingPages pages;
        BillModel bill = phoneBill(1);
        bill.Phone.Items.push_back(BillItem{s("Monatl. Grundbetrag(e) für Provider").toStdString(), false, 1, 2, 2});
        ASSERT_TRUE(CreateBitmapBill(bill, input(), pages));
        EXPECT_EQ(pages.rec.find(s("Monatliche Beträge")), nullptr);
        EXPECT_NE(pages.rec.find(s("Monatl. Grundbetrag(e) für Provider")), nullptr);
    }
}

TEST(BitmapBill, ProviderAndSummaryPagesNumberOn) {
    {
        RecordingPages pages;
        ASSERT_EQ(CreateBitmapBill(withProvider(phoneBill(2)), input(), pages), 3);
        const auto& rec = pages.rec;
        // Each page gets its frame once, and the numbers run on across the three page kinds
        // instead of starting again at 1.
        EXPECT_EQ(rec.framesOf, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(rec.find(s("Monatsabrechnung - Providergebühren"))->page, 2);
        EXPECT_EQ(rec.find("Zusammenfassung der Monatsabrechnungen")->page, 3);
        EXPECT_EQ(rec.find("Verbindungen mit Netz")->page, 2);
        EXPECT_NE(rec.find("Es wurden 01:30:00 Freistunde(n) nicht genutzt."), nullptr);
        EXPECT_NE(rec.find("Monatlicher Pauschalpreis Netz"), nullptr);
        // The summary: a VAT below 1 with four decimals, the total VAT with two.
        EXPECT_NE(rec.find("0,1900"), nullptr);
        EXPECT_NE(rec.find("0,9500"), nullptr);
        const DrawnText* sums = rec.find("Summen");
        ASSERT_NE(sums, nullptr);
        EXPECT_TRUE(sums->bold);
        EXPECT_NE(rec.find("1,52"), nullptr); // 1.14 + 2 × 0.19
    }
    {   // Telephone rows over two pages: 1 to 4.
        RecordingPages pages;
        // 60 rows fill two telephone pages, which moves the provider page to 3 and the summary to
        // 4.
        ASSERT_EQ(CreateBitmapBill(withProvider(phoneBill(60)), input(), pages), 4);
        EXPECT_EQ(pages.rec.find("Zusammenfassung der Monatsabrechnungen")->page, 4);
    }
}

TEST(BitmapBill, TelephoneRowsBreakWithContinuationAndCarry) {
    RecordingPages pages;
    ASSERT_EQ(CreateBitmapBill(phoneBill(60), input(), pages), 2);
    const auto& rec = pages.rec;
    const DrawnText* cont = rec.find("Fortsetzung auf Seite 2");
    ASSERT_NE(cont, nullptr);
    EXPECT_EQ(cont->page, 1);
    // The expected carry is worked out from the rows actually found on page 1, so the test doesn't
    // depend on the exact number that fits. With 40 rows there it would be 80 units and "40,00".
    int onFirst = 0;
    for (const auto& t : rec.texts)
        if (t.page == 1 && t.text.endsWith(" - Verbindungen")) ++onFirst;
    // The break must fall among the rows. Otherwise the carry would prove nothing.
    ASSERT_GT(onFirst, 10);
    ASSERT_LT(onFirst, 60);
    const DrawnText* carry = rec.find(s("Übertrag von Seite 1"));
    ASSERT_NE(carry, nullptr);
    EXPECT_EQ(carry->page, 2);
    bool units = false, amount = false;
    for (const auto& t : rec.texts) {
        if (t.page != 2 || t.y != carry->y) continue;
        units = units || t.text == QString::number(2 * onFirst);
        amount = amount || t.text == QStringLiteral("%1,00").arg(onFirst);
    }
    EXPECT_TRUE(units && amount);
}

TEST(BitmapBill, AnEleventhPageFails) {
    RecordingPages pages;
    EXPECT_FALSE(CreateBitmapBill(phoneBill(700), input(), pages).has_value());
    // Ten pages are framed before the bill fails, and the eleventh is not begun. A failed bill
    // therefore leaves drawn pages behind, so the caller must go by the result and not by the
    // pages.
    EXPECT_EQ(pagesOf(pages.rec), 10);
    EXPECT_TRUE(CreateBitmapBill(phoneBill(400), input(), pages).has_value());
}

TEST(BitmapBill, PageSizesFollowTheResolution) {
    EXPECT_EQ(BillPageSize(96), QSize(700, 1132));
    // Both sides grow with the resolution: 120 / 96 = 1.25, so 700 becomes 875 and 1132 becomes
    // 1415.
    EXPECT_EQ(BillPageSize(120), QSize(875, 1415));
    ImagePages images(120);
    ASSERT_NE(images.Page(1), nullptr);
    EXPECT_EQ(images.Image(1)->size(), QSize(875, 1415));
    EXPECT_EQ(images.Image(1)->format(), QImage::Format_RGB32);
    // The image pages keep the ten-page limit themselves and answer a request beyond it with null.
    EXPECT_EQ(images.Page(11), nullptr);
}
